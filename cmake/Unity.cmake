# Unity builds. Most of the time to compile a file goes to reading the Qt (in
# tests also the GoogleTest) headers it includes. The targets named here
# compile their files in batches, one compiler run a batch, so the headers are
# read once per batch; the last batch also takes the target's moc code.
# A batch of twelve files takes about a fifth less compile time than two of
# six (the test programs' batches, measured), and a whole build still has
# work for every processor. The files of such a target share a batch with
# each other:
# two of them must not define helpers of the same name, anonymous namespaces
# and static functions included. -DTESSEL_UNITY=OFF compiles every file on its
# own, e.g. to check that a file includes what it uses.
#
# CMake's own UNITY_BUILD names each file by its absolute path, which the
# compiler cache cannot make relative: a clone in another folder would miss
# the cache on every batch. The batches here name their files relative to the
# batch file instead.
option(TESSEL_UNITY "Compile the files of the larger targets in batches" ON)
set(TESSEL_UNITY_BATCH 12 CACHE STRING "Files a batch of a unity build")
set(TESSEL_UNITY_TARGETS
    tessel_ui tessel_modemixengine tessel_monitor tessel_modemcodec tessel_installsettings tessel_router
    tessel_rpc tessel_managerui tessel_directoryui tessel_routingui tessel_manageraccounts tessel_transportui
    tessel_modemconfig tessel_modemconfigui tessel_modemsim tessel_dataaccess tessel_settingsstore tessel_service
    tessel_drawbox tessel_serverhandler tessel_mailparse tessel_dropbay tessel_fetchel tessel_sendrel
    tessel_handlink tessel_foundry tessel_foundryui tessel_senders tessel_consoleui tessel_userlists
    tessel_accounts_ldap tessel_carrow tessel_log
    tessel_accounts_odbc tessel_addressbook tessel_arbiter tessel_crypto tessel_filequeue tessel_home
    tessel_linkwellinbound tessel_linkwelloutbound tessel_linkwellservice tessel_linkwellsettings tessel_net
    tessel_accountsourceui tessel_managerrules tessel_modemdiscovery tessel_modemdiscoveryui modemix
    tessel_modemixserial tessel_modemixserver tessel_modemixsettings tessel_pallor0 tessel_pallor0ui
    tessel_pallor1 tessel_pallor1ui tessel_pallor2 tessel_pallor2ui tessel_ruleframe tessel_ruleloader
    tessel_rulewindow tessel_phoneadaptor tessel_portway tessel_segments tessel_settings tessel_text
    tessel-modemsim bench-mail bench-soak tessel_data
    # tests and benchmarks (the test programs of tessel_test join by themselves)
    tessel_guitestmain tessel_fetchel_testpeers tessel_soakrun
    bench-transport bench-queue bench-modem bench-roads)

# The .cpp files of TARGET, absolute, that no other target of its folder
# compiles too (a file taken into a batch stops being compiled on its own in
# the whole folder).
function(_tessel_unity_sources target out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_property(neighbours DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  list(REMOVE_ITEM neighbours ${target})
  set(shared)
  foreach(neighbour IN LISTS neighbours)
    get_target_property(files ${neighbour} SOURCES)
    foreach(file IN LISTS files)
      cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${dir} NORMALIZE)
      list(APPEND shared ${file})
    endforeach()
  endforeach()
  get_target_property(files ${target} SOURCES)
  set(kept)
  foreach(file IN LISTS files)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${dir} NORMALIZE)
    if(file MATCHES "\\.cpp$" AND NOT file IN_LIST shared)
      get_source_file_property(generated ${file} TARGET_DIRECTORY ${target} GENERATED)
      if(NOT generated)
        list(APPEND kept ${file})
      endif()
    endif()
  endforeach()
  # Two entries of one test program may name the same helper file.
  list(REMOVE_DUPLICATES kept)
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

function(_tessel_unity target)
  _tessel_unity_sources(${target} sources)
  list(LENGTH sources count)
  if(count LESS 2)
    return()
  endif()
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(batch_dir ${binary_dir}/${target}_unity)
  # The last batch also compiles the moc code, which then costs no second
  # reading of the headers. With a file per configuration it cannot.
  _tessel_mocs_file(${target} mocs)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(mocs)
  endif()
  # As many batches as the batch size needs, their sizes as even as can be.
  math(EXPR batches "(${count} + ${TESSEL_UNITY_BATCH} - 1) / ${TESSEL_UNITY_BATCH}")
  math(EXPR last "${batches} - 1")
  foreach(index RANGE ${last})
    math(EXPR size "(${count} + ${batches} - 1 - ${index}) / ${batches}")
    set(batch)
    set(content "// Generated: one compiler run for these files of ${target}.\n")
    foreach(i RANGE 1 ${size})
      list(POP_FRONT sources file)
      list(APPEND batch ${file})
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${batch_dir} OUTPUT_VARIABLE relative)
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    if(mocs AND index EQUAL last)
      cmake_path(RELATIVE_PATH mocs BASE_DIRECTORY ${batch_dir} OUTPUT_VARIABLE relative)
      string(APPEND content "#include \"${relative}\"\n")
    endif()
    set(batch_file ${batch_dir}/batch${index}.cpp)
    # Written only when it changes, so a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${batch_file} CONTENT "${content}")
    set_source_files_properties(${batch} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    set_source_files_properties(${batch_file} TARGET_DIRECTORY ${target} PROPERTIES SKIP_AUTOGEN ON)
    target_sources(${target} PRIVATE ${batch_file})
  endforeach()
  if(mocs)
    # The batch's depfile names the moc files it read; before the first build
    # there is none, hence the edge to the file moc writes.
    set_source_files_properties(${mocs} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    set_source_files_properties(${batch_file} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${mocs})
  endif()
endfunction()

function(_tessel_unity_builds)
  if(NOT TESSEL_UNITY)
    return()
  endif()
  get_property(test_programs GLOBAL PROPERTY TESSEL_TEST_PROGRAMS)
  foreach(target IN LISTS TESSEL_UNITY_TARGETS test_programs)
    if(TARGET ${target})
      _tessel_unity(${target})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _tessel_unity_builds)
