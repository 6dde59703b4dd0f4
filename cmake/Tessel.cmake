# Build helpers shared by every folder. Folders are found, not listed, so that
# adding a component never means editing a file that others edit too.

# Adds every folder below DIR that holds a CMakeLists.txt, parents before children.
function(tessel_add_subdirectories dir)
  if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${dir})
    return()
  endif()
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/${dir}
       CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${dir}/${child})
      tessel_add_subdirectories(${dir}/${child})
    endif()
  endforeach()
endfunction()

# tessel_library(NAME [SHARED] DEPS lib...): a library from every .cpp/.h of the
# current folder.
function(tessel_library name)
  cmake_parse_arguments(L "SHARED" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(L_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Qt6::Core ${L_DEPS})
endfunction()

# tessel_test(NAME SOURCES file... LIBS lib... [POSTGRES]): one GoogleTest
# executable registered with CTest. POSTGRES tests get the throwaway cluster
# that the postgres fixture starts; without it they fail, never skip.
function(tessel_test name)
  cmake_parse_arguments(T "POSTGRES" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock tessel_testmain ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TESSEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};TESSEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;TESSEL_TEST_PG_FILE=${CMAKE_BINARY_DIR}/testpg/uri")
  if(T_POSTGRES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED postgres)
  endif()
endfunction()
