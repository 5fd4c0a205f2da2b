include(${CMAKE_CURRENT_LIST_DIR}/TestSuites.cmake)

# Sources are collected per folder so that a new type is one new file, with
# no shared list to edit.
function(pellmoor_collect_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# Test files whose file-local helpers share a name with a neighbour's but
# differ from it; they compile alone when the tests are built in batches. A
# folder named here keeps all its files apart.
set(PELLMOOR_TEST_UNITY_SKIP
  TarnwickCore/AdaptivePrep/FeedbackEvaluatorTests.cpp
  TarnwickCore/AdaptivePrep/LocalContextSelectorTests.cpp
  TarnwickCore/MeetingBriefs/BriefStalenessTests.cpp
  TarnwickCore/MeetingBriefs/MeetingContextSnapshotAssemblyTests.cpp
  TarnwickCore/PreparationContract/AssistantCallPolicyTests.cpp
  TarnwickCore/TimelineGeometry/AllDayBlockerPolicyTests.cpp
  TarnwickCore/TimelineGeometry/OverlapStackTests.cpp
  TarnwickCore/TimelineGeometry/TimelineEngineTests.cpp
  TarnwickCore/TimelineGeometry/TimelineStatusTests.cpp
  TarnwickUnified/CalendarSources
  TarnwickUnified/MeetingDetailViews/MeetingPopoverViewTests.cpp
  TarnwickUnified/TimelineViews/MorningShortcutTests.cpp
  TarnwickUnified/TimelineViews/TimelineCanvasTests.cpp
  TarnwickUnified/Windows/PanelTransitionCoordinatorTests.cpp
  TarnwickUnified/Windows/PrepWindowControllerTests.cpp
  TarnwickUnified/Windows/StatusNotifierItemTests.cpp
  TarnwickUnified/Windows/WidgetHoverPreviewTests.cpp
  TarnwickUnified/Windows/WidgetPointerXTests.cpp
  TarnwickUnified/main/LaunchDispatchTests.cpp
)

# Suites that share something of the machine run one at a time: "suite=what".
# Setting the system clock, even to the time it shows, wakes every alarm on
# the wall clock, which rings it early.
set(PELLMOOR_TEST_LOCKS
  ClockSetSource=wall-clock RealtimeAlarm=wall-clock NativeBriefReminderCenter=wall-clock)

# One test program per folder under tests/<module>/<folder>, named
# test_<module>_<folder>, run through CTest.
function(pellmoor_add_test_folders module_dir link_libs)
  file(GLOB _folders LIST_DIRECTORIES true "${module_dir}/*")
  get_filename_component(_module ${module_dir} NAME)
  if(PELLMOOR_TEST_UNITY)
    list(TRANSFORM PELLMOOR_TEST_UNITY_SKIP PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE _skip)
    set_source_files_properties(${_skip} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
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
    if(PELLMOOR_TEST_UNITY AND NOT "${_module}/${_name}" IN_LIST PELLMOOR_TEST_UNITY_SKIP)
      set_target_properties(${_target} PROPERTIES UNITY_BUILD ON
        UNITY_BUILD_BATCH_SIZE ${PELLMOOR_TEST_UNITY_BATCH_SIZE})
      # A batch includes its test files, and GCC warns about a fixture in an
      # anonymous namespace as soon as it comes from an included file.
      target_compile_options(${_target} PRIVATE -Wno-subobject-linkage)
      set_target_properties(${_target} PROPERTIES JOB_POOL_COMPILE pellmoor_test_compile)
    endif()
    pellmoor_rescan_moc(${_target})
    target_link_libraries(${_target} PRIVATE ${link_libs} pellmoor_test_support GTest::gtest GTest::gmock)
    target_include_directories(${_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    if(PELLMOOR_PCH)
      if(NOT TARGET pch_${_module})
        if(link_libs MATCHES "TarnwickUnifiedApp|pellmoor_tested_app")
          pellmoor_test_pch(pch_${_module} "${link_libs}" ${PELLMOOR_PCH_TESTS})
        else()
          pellmoor_test_pch(pch_${_module} "${link_libs}" ${PELLMOOR_PCH_CORE_TESTS})
        endif()
      endif()
      target_precompile_headers(${_target} REUSE_FROM pch_${_module})
    endif()
    # The morning history filled to its limits is sealed, exported and checked
    # twice under the sanitizers, which takes minutes on a busy two-core machine.
    # The process tests drive whole programs through set-ups and the sync's
    # back-off under the sanitizers; their drivers give each step a minute.
    if(_target STREQUAL "test_TarnwickUnified_Morning" OR _target STREQUAL "test_TarnwickUnified_main")
      set(_timeout 900)
    else()
      set(_timeout 300)
    endif()
    pellmoor_add_test_suites(${_target} TIMEOUT ${_timeout} LOCKS ${PELLMOOR_TEST_LOCKS}
      ENVIRONMENT QT_QPA_PLATFORM=offscreen PELLMOOR_SOURCE_DIR=${CMAKE_SOURCE_DIR})
  endforeach()
endfunction()

# A shared library made of whole static libraries, for the tests to link.
# Some twenty test programs each linking their own static copy of the
# sanitized application took about a gigabyte of disk apiece. The static
# libraries stay what the programs link; `shared_deps` are the shared twins
# this one's code calls into.
function(pellmoor_shared_twin name)
  cmake_parse_arguments(PARSE_ARGV 1 _twin "" "" "ARCHIVES;SHARED_DEPS")
  set(_stub ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${_stub})
    file(WRITE ${_stub} "// Holds the whole static libraries as one shared library for the tests.\n")
  endif()
  add_library(${name} SHARED ${_stub})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  set(_files)
  foreach(_archive ${_twin_ARCHIVES})
    add_dependencies(${name} ${_archive})
    list(APPEND _files $<TARGET_FILE:${_archive}>)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${_archive}>)
    target_include_directories(${name} PUBLIC $<TARGET_PROPERTY:${_archive},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PUBLIC $<TARGET_PROPERTY:${_archive},INTERFACE_COMPILE_DEFINITIONS>)
    # Outside libraries pass on to the tests; the project's own are the
    # archives themselves or come from the shared dependencies.
    get_target_property(_uses ${_archive} INTERFACE_LINK_LIBRARIES)
    foreach(_use ${_uses})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _bare "${_use}")
      if(NOT _bare MATCHES "^Tarnwick")
        target_link_libraries(${name} PUBLIC ${_use})
      endif()
    endforeach()
  endforeach()
  target_link_libraries(${name} PRIVATE -Wl,--whole-archive ${_files} -Wl,--no-whole-archive)
  target_link_libraries(${name} PUBLIC ${_twin_SHARED_DEPS})
endfunction()

# Sources are globbed, and the moc step does not notice a file that a
# re-configure added. Each configure therefore asks it to scan again; it only
# re-runs moc where something changed.
function(pellmoor_rescan_moc target)
  file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
endfunction()

# Precompiled headers: the heavy, stable headers from outside the project that
# most sources include. The project's own headers stay out, so editing one of
# them rebuilds only the sources that include it.
set(PELLMOOR_PCH_STD
  <algorithm> <array> <chrono> <cmath> <functional> <map> <memory> <optional>
  <set> <string> <utility> <variant> <vector>)
set(PELLMOOR_PCH_QT_CORE
  <QByteArray> <QDateTime> <QLocale> <QObject> <QPointer> <QRectF> <QRegularExpression>
  <QSet> <QString> <QStringList> <QTimeZone> <QUrl> <QUuid>)
set(PELLMOOR_PCH_CORE ${PELLMOOR_PCH_STD} ${PELLMOOR_PCH_QT_CORE} <nlohmann/json.hpp> <QCoro/QCoroTask>)
set(PELLMOOR_PCH_APP ${PELLMOOR_PCH_CORE}
  <QCoreApplication> <QDir> <QElapsedTimer> <QFile> <QTimer>
  <QApplication> <QColor> <QFont> <QFontMetricsF> <QGuiApplication> <QImage> <QKeyEvent>
  <QLabel> <QMenu> <QPainter> <QPainterPath> <QScreen> <QVBoxLayout> <QWidget> <QWindow>)
set(PELLMOOR_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
set(PELLMOOR_PCH_CORE_TESTS ${PELLMOOR_PCH_CORE} ${PELLMOOR_PCH_GTEST}
  <QCoreApplication> <QDir> <QElapsedTimer> <QFile> <QTemporaryDir> <QTimer>)
set(PELLMOOR_PCH_TESTS ${PELLMOOR_PCH_APP} ${PELLMOOR_PCH_GTEST} <QTemporaryDir>)

# One precompiled header serves every test program of a module: a tiny
# library compiled with the same flags builds it, and the tests reuse it.
function(pellmoor_test_pch name link_libs)
  set(_headers ${ARGN})
  set(_stub ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${_stub})
    file(WRITE ${_stub} "// Builds the shared precompiled header of the tests.\n")
  endif()
  add_library(${name} STATIC ${_stub})
  target_link_libraries(${name} PRIVATE ${link_libs} pellmoor_test_support GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_precompile_headers(${name} PRIVATE ${_headers})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
endfunction()
