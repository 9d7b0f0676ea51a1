# An install over a programmed fkmenu keeps its menu, twice over, stripped too.
include(${CMAKE_CURRENT_LIST_DIR}/menu_check.cmake)

file(REMOVE_RECURSE ${PREFIX})
set(installed ${PREFIX}/bin/fkmenu)
run_or_fail(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
# The build tree's file may hold a menu of its own: start from a known one.
run_or_fail(${installed} --reset)
write_programmed_menu(${PREFIX}/menu.toml key)
run_or_fail(${installed} --import ${PREFIX}/menu.toml)

run_or_fail(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
expect_menu_holds(${installed} "${key}" "the second install")
run_or_fail(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --strip)
expect_menu_holds(${installed} "${key}" "the third install, stripped")
if(EXISTS ${PREFIX}/bin/.fkmenu.kept-menu)
  message(FATAL_ERROR "the kept copy of the old file was left behind")
endif()
file(REMOVE_RECURSE ${PREFIX})
