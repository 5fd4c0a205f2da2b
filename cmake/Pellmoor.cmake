# Sources are collected per folder so that a new type is one new file, with
# no shared list to edit.
function(pellmoor_collect_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# One test program per folder under tests/<module>/<folder>, named
# test_<module>_<folder>, run through CTest.
function(pellmoor_add_test_folders module_dir link_libs)
  file(GLOB _folders LIST_DIRECTORIES true "${module_dir}/*")
  get_filename_component(_module ${module_dir} NAME)
  foreach(_folder ${_folders})
    if(NOT IS_DIRECTORY ${_folder})
      continue()
    endif()
    get_filename_component(_name ${_folder} NAME)
    file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${_folder}/*.cpp" "${_folder}/*.h")
    if(NOT _srcs)
      continue()
    endif()
    set(_target test_${_module}_${_name})
    add_executable(${_target} ${_srcs})
    pellmoor_rescan_moc(${_target})
    target_link_libraries(${_target} PRIVATE ${link_libs} pellmoor_test_support GTest::gtest GTest::gmock)
    target_include_directories(${_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    gtest_discover_tests(${_target} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PELLMOOR_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endforeach()
endfunction()

# Sources are globbed, and the moc step does not notice a file that a
# re-configure added. Each configure therefore asks it to scan again; it only
# re-runs moc where something changed.
function(pellmoor_rescan_moc target)
  file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
endfunction()
