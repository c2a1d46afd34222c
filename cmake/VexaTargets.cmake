# Helpers that keep each source and test folder's build file short.

# vexa_glob_sources(<var> <dir>): the .cpp files of one folder (not recursive).
function(vexa_glob_sources var dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${var} ${_src} PARENT_SCOPE)
endfunction()

# vexa_add_tests(LIBS <libs...>): one test program per *_test.cpp file in the
# calling folder, each registered with CTest through gtest_discover_tests.
function(vexa_add_tests)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  get_filename_component(_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(_file ${_tests})
    get_filename_component(_name ${_file} NAME_WE)
    set(_target ${_folder}_${_name})
    add_executable(${_target} ${_file})
    target_link_libraries(${_target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
    # The header-only helpers of tests/support serve every test folder.
    target_include_directories(${_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    # Tests find the source tree and the build tree through these, not through the environment.
    target_compile_definitions(${_target} PRIVATE VEXA_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VEXA_BINARY_DIR="${CMAKE_BINARY_DIR}")
    # A folder of its own for each test process, for the program's log (which comes with the
    # program's libraries and with the test support) and the runtime folder: a main of its own,
    # which also runs when ctest only lists the program's tests.
    target_sources(${_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/process/own_log_folder.cpp)
    target_compile_definitions(${_target} PRIVATE VEXA_TEST_PROGRAM_DIR="$<TARGET_FILE_DIR:${_target}>")
    foreach(_lib vexa services test_support)
      if(_lib IN_LIST T_LIBS)
        target_compile_definitions(${_target} PRIVATE VEXA_TEST_HAS_LOG=1)
        break()
      endif()
    endforeach()
    set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${_folder})
    gtest_discover_tests(${_target}
      TEST_PREFIX "${_folder}."
      DISCOVERY_MODE PRE_TEST
      # Listing takes a fraction of a second, but a loaded machine must never turn it into a
      # timed-out step that runs no test at all.
      DISCOVERY_TIMEOUT 600
      PROPERTIES
        TIMEOUT 120
        LABELS ${_folder}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()
