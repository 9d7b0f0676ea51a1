# Carries the menu of an fkmenu executable into the file that replaces it, so that
# a rebuild or a reinstall never loses a programmed menu. Run with cmake -P:
#   -DMODE=keep    -DEXECUTABLE=<file> -DKEPT=<copy>   before the file is replaced
#   -DMODE=restore -DEXECUTABLE=<file> -DKEPT=<copy>   after it: the new file takes
#                                                      the kept copy's menu
# Where there was no file before, there is nothing to carry and the new file keeps
# the menu of a new build.
cmake_minimum_required(VERSION 3.25)

if(MODE STREQUAL "keep")
  # A copy still there is from a carry that failed: it holds the menu, keep it.
  if(EXISTS "${EXECUTABLE}" AND NOT EXISTS "${KEPT}")
    file(COPY_FILE "${EXECUTABLE}" "${KEPT}")
  endif()
elseif(MODE STREQUAL "restore")
  if(EXISTS "${KEPT}")
    execute_process(COMMAND "${EXECUTABLE}" --import-from "${KEPT}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "The menu of the fkmenu that was replaced could not be carried "
        "into ${EXECUTABLE}; it is kept in ${KEPT}, and the next build or install tries "
        "again. Remove that file to start from the menu of a new build.")
    endif()
    file(REMOVE "${KEPT}")
  endif()
else()
  message(FATAL_ERROR "MODE must be keep or restore")
endif()
