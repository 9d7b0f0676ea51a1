# Helpers of the build-rule tests: running fkmenu and checking what its menu holds.

# Runs a command; a failure fails the test with its output.
function(run_or_fail)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${result}):\n${output}")
  endif()
  set(run_output "${output}" PARENT_SCOPE)
endfunction()

# The menu of `executable` as text, in `variable`.
function(export_menu executable variable)
  run_or_fail(${executable} --export)
  set(${variable} "${run_output}" PARENT_SCOPE)
endfunction()

# Fails unless the menu of `executable` holds `text`; `when` says at which point.
function(expect_menu_holds executable text when)
  export_menu(${executable} menu)
  string(FIND "${menu}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${when}: the menu of ${executable} lacks\n${text}\nit is:\n${menu}")
  endif()
endfunction()

# A menu of one key, written to `file`; its key's lines in `variable`.
function(write_programmed_menu file variable)
  set(key "[keys.Ctrl-F7]\ndescription = \"Programmed\"\nsteps = [\"echo kept\"]\n")
  file(WRITE ${file} "format = 1\n${key}")
  set(${variable} "${key}" PARENT_SCOPE)
endfunction()
