# What keeps the build cheap: a fast linker, unity builds in the test configuration and
# precompiled headers shared between targets.
#
# Include this right after project(); call zd_apply_precompiled_headers() once every
# target exists (at the end of the top-level CMakeLists.txt).

# --- Linker ------------------------------------------------------------------------------
# Linking the home-page tests here: GNU ld 3.1 s, lld 0.7-1.1 s, mold 0.5 s; take the
# fastest one installed. mold runs without forking so that its CPU time counts where the
# build's is measured.
option(ZD_FAST_LINKER "Link with mold, or lld, when installed" ON)
if(ZD_FAST_LINKER AND NOT ZD_LINKER_FLAG)
  find_program(ZD_MOLD mold)
  find_program(ZD_LLD ld.lld)
  if(ZD_MOLD)
    set(ZD_LINKER_FLAG -fuse-ld=mold -Wl,--no-fork)
  elseif(ZD_LLD)
    set(ZD_LINKER_FLAG -fuse-ld=lld)
  endif()
endif()
if(ZD_FAST_LINKER AND ZD_LINKER_FLAG)
  add_link_options(${ZD_LINKER_FLAG})
  message(STATUS "Linker: ${ZD_LINKER_FLAG}")
endif()

# --- Unity builds ------------------------------------------------------------------------
# The test configuration compiles every source once and throws the objects away after the
# run, so it joins sources into batches: each batch parses the common headers once.
# Measured on a clean build (3 jobs, ccache off): 4 sources per batch cost 717 CPU seconds,
# 8 cost 679; touching one source rebuilt in 5-20 s with 4 and 7-24 s with 8 (a batch of
# four codec tests is the slowest). 4 keeps a one-file change under 20 s for about 5 % more
# on a clean build.
if(CMAKE_BUILD_TYPE STREQUAL "Check")
  set(zd_unity_default ON)
else()
  set(zd_unity_default OFF)
endif()
option(ZD_UNITY_BUILD "Join sources into batches (default in the Check configuration)" ${zd_unity_default})
set(ZD_UNITY_BATCH_SIZE 4 CACHE STRING "Sources per unity batch (when ZD_UNITY_BATCH_LINES is 0)")
# Counting sources treats a 40-line test and a 1,500-line codec alike: small sources left in
# batches of their own each pay the precompiled header and the shared project headers again,
# while four large ones make a batch that a one-file change waits for. Batches are therefore
# filled in source order up to a number of lines (and at most 8 sources): fewer compiler runs
# on a clean build, and no batch above the limit (see zd_group_unity_batches). With 2,000
# lines 210 batches became 163; together with the JSON header out of the library headers a
# clean build (2 jobs, ccache off, a loaded machine) went from 1,238 to 1,141 CPU seconds,
# and a one-file change still rebuilds in 15-18 s.
set(ZD_UNITY_BATCH_LINES 2000 CACHE STRING "Source lines per unity batch (0: fixed batch size)")
set(ZD_UNITY_BATCH_SOURCES 8 CACHE STRING "Sources per unity batch at most (with ZD_UNITY_BATCH_LINES)")
set(CMAKE_UNITY_BUILD ${ZD_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${ZD_UNITY_BATCH_SIZE})
if(ZD_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC takes every joined source for a header and then reports each test fixture or
  # coroutine frame that uses a type of the source's anonymous namespace.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# --- Compiler memory ---------------------------------------------------------------------
# GCC collects its garbage whenever its heap has grown by a share that it sizes from the
# machine's memory; an unoptimised unit of the tests spent 7-9 % of its time there
# (-ftime-report). The test configuration lets the heap grow to 512 MB and double before
# collecting: about a tenth less CPU for about a fifth more memory per compiler.
if(CMAKE_BUILD_TYPE STREQUAL "Check" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:--param=ggc-min-expand=100>
                      $<$<COMPILE_LANGUAGE:CXX>:--param=ggc-min-heapsize=524288>)
endif()

# --- Precompiled headers -----------------------------------------------------------------
# GCC can use one precompiled header in every target compiled with the same code-generation
# flags and the same definitions of the macros the header looks at. Executables are
# compiled with -fPIC like the libraries (instead of -fPIE, which GCC records in the header)
# so that libraries, tests and benchmarks can share them. The Qt module macros that the Gui
# and Widgets headers test (QT_GUI_LIB, QT_WIDGETS_LIB) split the targets into families;
# QtTest stays out of the headers since it tests the per-target QT_TESTCASE_BUILDDIR.
#
# A header costs every unit that loads it, used or not: GCC walks what the header declares
# at the end of each unit. <nlohmann/json.hpp> alone adds 0.6-0.8 CPU-s to an empty unit
# (Qt and the standard library 0.3 s) and saves 0.3-0.5 s where a unit includes it itself.
# Two in five units of the libraries include it and none of Folivane's, so their headers
# carry only its forward declarations; half the test units use it (their fixtures do), so
# the test headers keep it.
option(ZD_PCH "Precompile the common heavy headers" ON)
set(CMAKE_CXX_COMPILE_OPTIONS_PIE ${CMAKE_CXX_COMPILE_OPTIONS_PIC})

set(ZD_PCH_CORE_HEADERS
  <algorithm> <cmath> <functional> <map> <memory> <optional> <stdexcept> <string>
  <utility> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QDir> <QFile> <QFileInfo> <QHash>
  <QList> <QObject> <QPointer> <QRegularExpression> <QString> <QStringList> <QTimer>
  <QVariant>
  <QCoro/QCoroTask>
  <nlohmann/json_fwd.hpp>)
set(ZD_PCH_GUI_HEADERS
  <QColor> <QFont> <QFontMetricsF> <QGuiApplication> <QImage> <QKeyEvent> <QPainter>
  <QTextLayout>)
set(ZD_PCH_WIDGETS_HEADERS
  <QApplication> <QLabel> <QMainWindow> <QWidget>)
set(ZD_PCH_TEST_HEADERS
  <gtest/gtest.h> <gmock/gmock.h> <QTemporaryDir>
  <nlohmann/json.hpp>)

# One provider target per family compiles the header; the others reuse it.
function(zd_add_pch_provider name libs headers)
  set(anchor ${CMAKE_BINARY_DIR}/zd_pch/${name}.cpp)
  if(NOT EXISTS ${anchor})
    file(WRITE ${anchor} "// Anchor of the precompiled header ${name}.\n")
  endif()
  add_library(${name} OBJECT ${anchor})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
  # -Wpedantic changes what GCC predefines (__cpp_runtime_arrays), so the warning flags
  # are part of what a header must match.
  target_compile_options(${name} PRIVATE ${ZD_WARNINGS})
  target_link_libraries(${name} PRIVATE ${libs})
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# Whether <target> sees the compile definitions of <lib>, through its own links or through
# the usage requirements of what it links.
function(zd_sees_library target lib out)
  set(seen "")
  set(queue ${target})
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
      continue()
    endif()
    set(deps "")
    get_target_property(type ${t} TYPE)
    if(t STREQUAL target)
      get_target_property(deps ${t} LINK_LIBRARIES)
    endif()
    get_target_property(ideps ${t} INTERFACE_LINK_LIBRARIES)
    foreach(d ${deps} ${ideps})
      # $<LINK_ONLY:...> carries no compile definitions.
      if(d MATCHES "^\\$<LINK_ONLY:" OR d MATCHES "NOTFOUND$")
        continue()
      endif()
      if(d STREQUAL lib)
        set(found TRUE)
      endif()
      list(APPEND queue ${d})
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(zd_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    zd_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Turns AUTOMOC off for targets that have nothing to moc: AUTOMOC still compiles an empty
# mocs_compilation.cpp for them, and with a precompiled header that costs the header's load.
# Looks where AUTOMOC looks: each source and the header of the same base name.
function(zd_trim_automoc targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(automoc ${t} AUTOMOC)
    if(NOT automoc OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    set(needs_moc FALSE)
    foreach(src ${sources})
      if(src MATCHES "^\\$<")
        set(needs_moc TRUE)
        break()
      endif()
      if(NOT IS_ABSOLUTE ${src})
        set(src ${dir}/${src})
      endif()
      get_filename_component(stem ${src} NAME_WLE)
      get_filename_component(src_dir ${src} DIRECTORY)
      foreach(f ${src} ${src_dir}/${stem}.h ${src_dir}/${stem}.hpp)
        if(EXISTS ${f})
          file(STRINGS ${f} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA")
          if(hits)
            set(needs_moc TRUE)
            break()
          endif()
        endif()
      endforeach()
      if(needs_moc)
        break()
      endif()
    endforeach()
    if(NOT needs_moc)
      set_target_properties(${t} PROPERTIES AUTOMOC OFF)
    endif()
  endforeach()
endfunction()

# Groups the C++ sources of each unity-built target into batches of at most
# ZD_UNITY_BATCH_LINES lines and 8 sources, in the order the target lists them. A source that
# is larger than the limit forms a batch alone. A source listed by two targets carries the
# group of the last one; in the other it then compiles on its own.
function(zd_group_unity_batches targets)
  if(NOT ZD_UNITY_BUILD OR NOT ZD_UNITY_BATCH_LINES)
    return()
  endif()
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(unity ${t} UNITY_BUILD)
    if(NOT unity OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    set(batch 0)
    set(lines 0)
    set(count 0)
    foreach(src ${sources})
      if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${src})
        set(src ${dir}/${src})
      endif()
      if(NOT EXISTS ${src})
        continue()
      endif()
      get_source_file_property(skip ${src} TARGET_DIRECTORY ${t} SKIP_UNITY_BUILD_INCLUSION)
      if(skip)
        continue()
      endif()
      file(READ ${src} content)
      string(REGEX REPLACE "[^\n]" "" content "${content}")
      string(LENGTH "${content}" n)
      math(EXPR with "${lines} + ${n}")
      if(count GREATER 0 AND (count GREATER_EQUAL ZD_UNITY_BATCH_SOURCES OR with GREATER ZD_UNITY_BATCH_LINES))
        math(EXPR batch "${batch} + 1")
        set(with ${n})
        set(count 0)
      endif()
      set(lines ${with})
      math(EXPR count "${count} + 1")
      set_property(SOURCE ${src} TARGET_DIRECTORY ${t} PROPERTY UNITY_GROUP "${t}_${batch}")
    endforeach()
    set_target_properties(${t} PROPERTIES UNITY_BUILD_MODE GROUP)
  endforeach()
endfunction()

function(zd_apply_precompiled_headers)
  zd_collect_targets(${PROJECT_SOURCE_DIR} targets)
  zd_trim_automoc("${targets}")
  zd_group_unity_batches("${targets}")
  if(NOT ZD_PCH)
    return()
  endif()
  set(core ${ZD_PCH_CORE_HEADERS})
  set(gui ${core} ${ZD_PCH_GUI_HEADERS})
  set(widgets ${gui} ${ZD_PCH_WIDGETS_HEADERS})
  set(core_libs Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)

  # GCC accepts one header across targets whose definitions differ only in macros the
  # header does not test; other compilers are stricter, so each target compiles its own.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    zd_add_pch_provider(zd_pch_core "${core_libs}" "${core}")
    zd_add_pch_provider(zd_pch_gui "${core_libs};Qt6::Gui" "${gui}")
    zd_add_pch_provider(zd_pch_widgets "${core_libs};Qt6::Widgets" "${widgets}")
    zd_add_pch_provider(zd_pch_test_core "${core_libs};GTest::gtest;GTest::gmock" "${core};${ZD_PCH_TEST_HEADERS}")
    zd_add_pch_provider(zd_pch_test_widgets "${core_libs};Qt6::Widgets;GTest::gtest;GTest::gmock"
      "${widgets};${ZD_PCH_TEST_HEADERS}")
  endif()

  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$" OR t MATCHES "^zd_pch_")
      continue()
    endif()
    get_target_property(skip ${t} ZD_NO_PCH)
    if(skip)
      continue()
    endif()
    zd_sees_library(${t} Qt6::Widgets has_widgets)
    zd_sees_library(${t} Qt6::Gui has_gui)
    zd_sees_library(${t} GTest::gtest has_gtest)
    if(has_gtest AND has_widgets)
      set(family test_widgets)
      set(headers ${widgets} ${ZD_PCH_TEST_HEADERS})
    elseif(has_gtest)
      set(family test_core)
      set(headers ${core} ${ZD_PCH_TEST_HEADERS})
    elseif(has_widgets)
      set(family widgets)
      set(headers ${widgets})
    elseif(has_gui)
      set(family gui)
      set(headers ${gui})
    else()
      set(family core)
      set(headers ${core})
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_precompile_headers(${t} REUSE_FROM zd_pch_${family})
      # A header that cannot be used would silently cost its full parse again.
      target_compile_options(${t} PRIVATE -Winvalid-pch)
    else()
      target_link_libraries(${t} PRIVATE ${core_libs})
      target_precompile_headers(${t} PRIVATE ${headers})
    endif()
  endforeach()
endfunction()
