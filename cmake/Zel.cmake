# zel_library(NAME DIR [DEPS ...]): a static library of every .cpp/.c under DIR.
function(zel_library name dir)
  cmake_parse_arguments(ZL "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.c)
  if(_src)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${ZEL_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ZL_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ZL_DEPS})
  endif()
endfunction()

# zel_tests(NAME LABEL DIR [DEPS ...] [ENV VAR=VALUE ...] [SUBSET SUBLABEL FILTER]
#           [PROPERTIES ...]):
# one GoogleTest program of every *.cpp under tests/DIR, with the shared test
# main, registered with CTest under LABEL, each test run with the given
# environment and the further test properties. With SUBSET, the tests that the
# gtest FILTER selects also carry SUBLABEL (so a preset can run just them).
function(zel_tests name label dir)
  cmake_parse_arguments(ZT "" "" "DEPS;ENV;SUBSET;PROPERTIES" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
  add_executable(${name} ${_src} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${ZEL_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    ZEL_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  target_link_libraries(${name} PRIVATE zel_test_support ${ZT_DEPS} GTest::gtest GTest::gmock)
  # DISCOVERY_TIMEOUT is an option of the discovery, not a test property: kept
  # out of the list, or the properties after it are lost.
  set(_props LABELS ${label})
  list(APPEND _props ${ZT_PROPERTIES})
  if(ZT_SUBSET)
    list(GET ZT_SUBSET 0 _sublabel)
    list(GET ZT_SUBSET 1 _filter)
    gtest_discover_tests(${name} TEST_FILTER "${_filter}" TEST_LIST ${name}_${_sublabel} DISCOVERY_TIMEOUT 60
      PROPERTIES ${_props})
    gtest_discover_tests(${name} TEST_FILTER "-${_filter}" DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
    # A list does not survive discovery's properties: add the second label
    # when CTest has read the discovered tests.
    set(_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_${_sublabel}_labels.cmake")
    file(WRITE "${_script}"
      "foreach(_t IN LISTS ${name}_${_sublabel})\n"
      "  set_tests_properties(\"\${_t}\" PROPERTIES LABELS \"${label};${_sublabel}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_script}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
  endif()
  # The environment is set once CTest has read the discovered tests: a list
  # given through discovery's properties keeps only its first variable.
  if(ZT_ENV)
    set(_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
    file(WRITE "${_script}"
      "foreach(_t IN LISTS ${name}_TESTS ${name}_${_sublabel})\n"
      "  set_tests_properties(\"\${_t}\" PROPERTIES ENVIRONMENT \"${ZT_ENV}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_script}")
  endif()
endfunction()

# zel_module(NAME SOURCES... [DEPS ...]): a shared object that the program loads
# by absolute path from modules/ beside its executable.
function(zel_module name)
  cmake_parse_arguments(ZM "" "" "DEPS" ${ARGN})
  add_library(${name} MODULE ${ZM_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
                        LIBRARY_OUTPUT_DIRECTORY ${ZEL_MODULE_DIR}
                        C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${ZEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ZM_DEPS})
endfunction()
