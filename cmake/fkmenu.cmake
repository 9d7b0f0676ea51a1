# One place for the standard and the warnings of every target.
function(fkmenu_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wconversion -Werror
    # GCC 12 at -O2 reports std::string copies as overlapping memcpy (a known false
    # positive of its restrict check); it would break optimised builds at random.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
    # Each function and object in a section of its own, so that the executable's
    # link can drop what nothing calls (see src/CMakeLists.txt).
    -ffunction-sections -fdata-sections)
endfunction()

# A subsystem library: every .cpp of the calling folder (and its private/).
function(fkmenu_library name)
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/private/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  fkmenu_defaults(${name})
  # The program's own code keeps signed and unsigned apart too; tests index their
  # tables with plain ints.
  target_compile_options(${name} PRIVATE -Wsign-conversion)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# One test executable per library, from every .cpp of the calling folder.
function(fkmenu_test name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  fkmenu_defaults(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} fkmenu_testing GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "FKMENU_BINARY=${PROJECT_BINARY_DIR}/src/fkmenu")
endfunction()

# The pseudo-terminal child of the tests' terminal harness and of the benchmarks
# (tests/support/pty_child.cpp), a library of its own so that the benchmarks need
# neither GoogleTest nor libvterm.
function(fkmenu_pty_library)
  if(TARGET fkmenu_pty)
    return()
  endif()
  add_library(fkmenu_pty STATIC ${PROJECT_SOURCE_DIR}/tests/support/pty_child.cpp)
  fkmenu_defaults(fkmenu_pty)
  target_include_directories(fkmenu_pty PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(fkmenu_pty PUBLIC util)
endfunction()
