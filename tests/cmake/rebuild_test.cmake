# A key programmed into the built fkmenu survives the next build: after a source
# is touched, and after a key run has stamped the file 1991 (both relink it).
include(${CMAKE_CURRENT_LIST_DIR}/menu_check.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/source)
file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^(build|\\.git)$")
    file(COPY ${SOURCE_DIR}/${entry} DESTINATION ${WORK_DIR}/source)
  endif()
endforeach()
set(build ${WORK_DIR}/build)
set(fkmenu ${build}/src/fkmenu)
run_or_fail(${CMAKE_COMMAND} -S ${WORK_DIR}/source -B ${build} -G ${GENERATOR}
            -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
            -DFKMENU_TESTS=OFF -DFKMENU_BENCHMARKS=OFF)
run_or_fail(${CMAKE_COMMAND} --build ${build} --target fkmenu --parallel 4)

# A fresh tree gets the menu of a new build.
expect_menu_holds(${fkmenu} "[keys.Escape]\ndescription = \"Exit to DOS\"\nsteps = [\"CLS\"]\n"
                  "the first build")
write_programmed_menu(${WORK_DIR}/menu.toml key)
run_or_fail(${fkmenu} --import ${WORK_DIR}/menu.toml)

file(TOUCH ${WORK_DIR}/source/src/main.cpp)
run_or_fail(${CMAKE_COMMAND} --build ${build} --target fkmenu --parallel 4)
if(NOT run_output MATCHES "Linking")
  message(FATAL_ERROR "touching main.cpp did not relink fkmenu:\n${run_output}")
endif()
expect_menu_holds(${fkmenu} "${key}" "the build after a source was touched")

run_or_fail(touch -d "1991-05-05 03:33:00" ${fkmenu})
run_or_fail(${CMAKE_COMMAND} --build ${build} --target fkmenu --parallel 4)
if(NOT run_output MATCHES "Linking")
  message(FATAL_ERROR "a file stamped 1991 was not relinked:\n${run_output}")
endif()
expect_menu_holds(${fkmenu} "${key}" "the build after the file was stamped 1991")
if(EXISTS ${build}/src/fkmenu.kept-menu)
  message(FATAL_ERROR "the kept copy of the old file was left behind")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
