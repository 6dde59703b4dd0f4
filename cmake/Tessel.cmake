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

# Test programs. Each folder below tests/ builds one console and one window
# test program (the entries of the sanitizer's parser scope, named in
# scripts/sanitize, one more of their own, so that that stage builds nothing
# else), its files compiled in unity batches: a program per entry cost a
# compile of the headers, a moc step and a link each. Every entry keeps its
# CTest name, properties and a target of its name (add_dependencies on it
# still builds what the entry runs) and runs the folder's program with
# --tessel-sources=, which selects the tests of its own files. An entry
# ALONE keeps a program of its own named after it, e.g. one whose files are
# compiled with definitions of its own. A folder's entries share a program:
# two of their files must not define the same helpers or test names.
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/sanitize TESSEL_PARSER_ENTRIES REGEX "^parsers='.*'$")
string(REGEX REPLACE "^parsers='(.*)'$" "\\1" TESSEL_PARSER_ENTRIES "${TESSEL_PARSER_ENTRIES}")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/sanitize)

# The CTest names of entry NAME run in PARTS parts (NAME alone without).
function(_tessel_entry_names name parts out)
  set(names ${name})
  if(parts)
    set(names)
    foreach(i RANGE 1 ${parts})
      list(APPEND names ${name}_${i})
    endforeach()
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The option that selects part INDEX (from 0) of PARTS; empty without parts.
function(_tessel_part_option parts index out)
  set(option)
  if(parts)
    math(EXPR number "${index} + 1")
    set(option --tessel-part=${number}/${parts})
  endif()
  set(${out} ${option} PARENT_SCOPE)
endfunction()

# Adds entry NAME of KIND (console or gui) and sets OUT to its program.
function(_tessel_test_entry name kind main sources libs alone out)
  if(alone)
    set(program ${name})
  else()
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" program "${folder}")
    if(TESSEL_PARSER_ENTRIES AND name MATCHES "${TESSEL_PARSER_ENTRIES}")
      string(APPEND program "_parsers")
    endif()
    if(kind STREQUAL "gui")
      string(APPEND program "_gui")
    endif()
  endif()
  if(NOT TARGET ${program})
    add_executable(${program})
    target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${program} PRIVATE GTest::gtest GTest::gmock ${main})
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    if(NOT alone)
      set_property(GLOBAL APPEND PROPERTY TESSEL_TEST_PROGRAMS ${program})
    endif()
  endif()
  target_sources(${program} PRIVATE ${sources})
  target_link_libraries(${program} PRIVATE ${libs})
  # PARTS (an optional last argument): entries NAME_1..NAME_PARTS share the tests.
  set(parts)
  if(ARGC GREATER 7)
    set(parts ${ARGV7})
  endif()
  _tessel_entry_names(${name} "${parts}" names)
  set(part 0)
  if(alone)
    foreach(entry IN LISTS names)
      _tessel_part_option("${parts}" ${part} option)
      add_test(NAME ${entry} COMMAND ${program} ${option})
      math(EXPR part "${part} + 1")
    endforeach()
  else()
    set(selection)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
      file(RELATIVE_PATH source ${CMAKE_SOURCE_DIR} ${source})
      list(APPEND selection ${source})
    endforeach()
    list(JOIN selection "," selection)
    foreach(entry IN LISTS names)
      _tessel_part_option("${parts}" ${part} option)
      add_test(NAME ${entry} COMMAND ${program} --tessel-sources=${selection} ${option})
      math(EXPR part "${part} + 1")
    endforeach()
    add_custom_target(${name} ALL)
    add_dependencies(${name} ${program})
    set_target_properties(${name} PROPERTIES TESSEL_TEST_PROGRAM ${program})
  endif()
  set(${out} ${program} PARENT_SCOPE)
endfunction()

# tessel_test(NAME SOURCES file... LIBS lib... [POSTGRES] [ALONE] [TIMEOUT s]
# [PARTS n]): a GoogleTest entry registered with CTest. POSTGRES tests get the
# throwaway cluster that the postgres fixture starts; without it they fail,
# never skip. A long entry of mostly waiting tests runs in PARTS entries side
# by side, NAME_1..NAME_n, each every nth of its tests (--tessel-part).
function(tessel_test name)
  cmake_parse_arguments(T "POSTGRES;ALONE" "TIMEOUT;PARTS" "SOURCES;LIBS" ${ARGN})
  _tessel_test_entry(${name} console tessel_testmain "${T_SOURCES}" "${T_LIBS}" "${T_ALONE}" program "${T_PARTS}")
  _tessel_entry_names(${name} "${T_PARTS}" names)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${names} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TESSEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};TESSEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;TESSEL_TEST_PG_FILE=${CMAKE_BINARY_DIR}/testpg/uri")
  if(T_POSTGRES)
    set_tests_properties(${names} PROPERTIES FIXTURES_REQUIRED postgres)
  endif()
endfunction()

# lld links the programs and tests in about half the CPU time of GNU ld (a
# sample of test executables: 0.55 s against 1.05 s each). GNU ld stays the
# linker where lld is missing.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TESSEL_HAVE_LLD)
if(TESSEL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Test code is compiled at -O1 in a Release build: the code under test lives in
# the libraries, which keep -O2, and a test file costs about a tenth less to
# compile this way. Every target defined below tests/ gets it.
set(TESSEL_TEST_OPTIMIZE $<$<CONFIG:Release>:-O1>)
function(_tessel_optimize_tests)
  _tessel_targets_of_type("EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY" targets)
  set(tests_dir ${CMAKE_SOURCE_DIR}/tests)
  foreach(target IN LISTS targets)
    get_target_property(source_dir ${target} SOURCE_DIR)
    cmake_path(IS_PREFIX tests_dir "${source_dir}" NORMALIZE inside)
    if(inside)
      target_compile_options(${target} PRIVATE ${TESSEL_TEST_OPTIMIZE})
    endif()
  endforeach()
endfunction()

# Precompiled headers. Nearly every file includes Qt Core and the standard
# library, and every test GoogleTest; parsing them once per build instead of
# once per file is most of what a clean build saves. Each set is compiled once,
# in a small target of its own, and reused by every target that sees the same
# libraries, so a target added the usual way gets it without edits. A target
# with compile options or symbol visibility of its own keeps plain includes: a
# header compiled with other settings must not be mixed in (-Winvalid-pch
# reports any that GCC still refuses). Off by default for now: on this
# machine loading the 130 MB header image costs each file about as much time
# in page faults as it saves in parsing (a cold build of a fifth of the
# tree took 39% less user time but 2.5 times the system time, 9% less in
# all), and the whole suite has not yet run on such a build.
option(TESSEL_PCH "Precompile the headers that most files include" OFF)
set(TESSEL_PCH_CORE
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash>
    <QList> <QObject> <QPointer> <QRegularExpression> <QString> <QStringList>
    <QTimer> <QVariant>
    <functional> <memory> <optional> <string> <vector>)
set(TESSEL_PCH_TEST ${TESSEL_PCH_CORE} <gtest/gtest.h>)

# Sets OUT to TRUE when TARGET compiles with the usage requirements of WANTED
# (its own link libraries and, through them, their interface libraries).
function(_tessel_sees target wanted out)
  set(queue)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND queue ${direct})
    endif()
  endif()
  set(seen)
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<LINK_ONLY:" OR NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(real ${item} ALIASED_TARGET)
    if(real)
      set(item ${real})
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(item STREQUAL wanted)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(more ${item} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND queue ${more})
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Every target defined in DIR and the folders below it.
function(_tessel_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    _tessel_targets_below(${child} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every target of the tree whose type is one of TYPES ("A|B").
function(_tessel_targets_of_type types out)
  _tessel_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(kept)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(${types})$")
      list(APPEND kept ${target})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# The target that compiles header set NAME (CORE or TEST) for the others.
function(_tessel_pch_owner name out)
  string(TOLOWER "tessel_pch_${name}" owner)
  if(NOT TARGET ${owner})
    set(anchor ${CMAKE_BINARY_DIR}/pch/${owner}.cpp)
    file(CONFIGURE OUTPUT ${anchor} CONTENT "// Compiles the precompiled headers that other targets reuse.\n")
    add_library(${owner} OBJECT ${anchor})
    set_target_properties(${owner} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_link_libraries(${owner} PRIVATE Qt6::Core)
    if(name STREQUAL "TEST")
      target_link_libraries(${owner} PRIVATE GTest::gtest)
      target_compile_options(${owner} PRIVATE ${TESSEL_TEST_OPTIMIZE})
    endif()
    target_precompile_headers(${owner} PRIVATE ${TESSEL_PCH_${name}})
  endif()
  set(${out} ${owner} PARENT_SCOPE)
endfunction()

# The file in which moc gathers the moc code of TARGET, or nothing where moc
# does not run.
function(_tessel_mocs_file target out)
  set(${out} "" PARENT_SCOPE)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  get_target_property(autogen ${target} AUTOGEN_BUILD_DIR)
  if(NOT autogen)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(autogen ${binary_dir}/${target}_autogen)
  endif()
  set(${out} ${autogen}/mocs_compilation.cpp PARENT_SCOPE)
endfunction()

function(_tessel_precompile_all)
  if(NOT TESSEL_PCH)
    return()
  endif()
  get_property(options DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
  _tessel_targets_of_type("EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY" targets)
  foreach(target IN LISTS targets)
    get_target_property(own_headers ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(own_options ${target} COMPILE_OPTIONS)
    list(REMOVE_ITEM own_options ${TESSEL_TEST_OPTIMIZE})
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    if(own_headers OR reused OR visibility OR NOT "${own_options}" STREQUAL "${options}")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    if(NOT sources)
      continue()
    endif()
    _tessel_sees(${target} Qt6::Core qt)
    _tessel_sees(${target} GTest::gtest gtest)
    if(gtest AND qt)
      _tessel_pch_owner(TEST owner)
    elseif(qt)
      _tessel_pch_owner(CORE owner)
    else()
      continue()
    endif()
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${owner})
    target_compile_options(${target} PRIVATE -Winvalid-pch)
    # Most targets' moc file is empty, and loading the headers costs far
    # more than compiling such a file.
    _tessel_mocs_file(${target} mocs)
    if(mocs)
      set_source_files_properties(${mocs} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _tessel_optimize_tests)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _tessel_precompile_all)

# Target "programs": every program and plug-in of src/ and tools/, without the
# tests and benchmarks, for scripts/run.
function(_tessel_programs_target)
  _tessel_targets_of_type("EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY" targets)
  set(deliverables)
  foreach(target IN LISTS targets)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(dir src tools)
      set(prefix ${CMAKE_SOURCE_DIR}/${dir})
      cmake_path(IS_PREFIX prefix "${source_dir}" NORMALIZE inside)
      if(inside)
        list(APPEND deliverables ${target})
      endif()
    endforeach()
  endforeach()
  add_custom_target(programs)
  if(deliverables)
    add_dependencies(programs ${deliverables})
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _tessel_programs_target)

include(${CMAKE_CURRENT_LIST_DIR}/Unity.cmake)
