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

# zel_tests(NAME LABEL DIR [DEPS ...] [SUBSET SUBLABEL FILTER]): one GoogleTest
# program of every *.cpp under tests/DIR, with the shared test main, registered
# with CTest under LABEL. With SUBSET, the tests that the gtest FILTER selects
# also carry SUBLABEL (so a preset can run just them).
function(zel_tests name label dir)
  cmake_parse_arguments(ZT "" "" "DEPS;SUBSET" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
  add_executable(${name} ${_src} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${ZEL_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    ZEL_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  target_link_libraries(${name} PRIVATE zel_test_support ${ZT_DEPS} GTest::gtest GTest::gmock)
  if(ZT_SUBSET)
    list(GET ZT_SUBSET 0 _sublabel)
    list(GET ZT_SUBSET 1 _filter)
    gtest_discover_tests(${name} TEST_FILTER "${_filter}" TEST_LIST ${name}_${_sublabel}
      PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
    gtest_discover_tests(${name} TEST_FILTER "-${_filter}"
      PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
    # A list does not survive discovery's properties: add the second label
    # when CTest has read the discovered tests.
    set(_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_${_sublabel}_labels.cmake")
    file(WRITE "${_script}"
      "foreach(_t IN LISTS ${name}_${_sublabel})\n"
      "  set_tests_properties(\"\${_t}\" PROPERTIES LABELS \"${label};${_sublabel}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_script}")
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
