# Window tests: GoogleTest inside a QApplication on the offscreen platform,
# with snapshots into TESSEL_SNAPSHOT_DIR (default: snapshots/ in the build folder).
# Entries share programs like those of tessel_test (cmake/Tessel.cmake).
include_guard(GLOBAL)

function(tessel_gui_test name)
  cmake_parse_arguments(T "ALONE" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET tessel_guitestmain)
    file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/ui/support/*.cpp ${CMAKE_SOURCE_DIR}/tests/ui/support/*.h)
    add_library(tessel_guitestmain STATIC ${support} ${CMAKE_SOURCE_DIR}/tests/support/testenv.cpp
                ${CMAKE_SOURCE_DIR}/tests/support/testselect.cpp)
    target_include_directories(tessel_guitestmain PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(tessel_guitestmain PUBLIC Qt6::Widgets Qt6::Network Qt6::Test GTest::gtest tessel_ui
                          tessel_loopclient)
    target_compile_definitions(tessel_guitestmain PRIVATE TESSEL_DEFAULT_SNAPSHOT_DIR="${CMAKE_BINARY_DIR}/snapshots")
  endif()
  _tessel_test_entry(${name} gui tessel_guitestmain "${T_SOURCES}" "${T_LIBS}" "${T_ALONE}" program)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TESSEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};TESSEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()
