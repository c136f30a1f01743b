# Helpers that every area's CMakeLists.txt uses, so the targets look alike.

set(ZD_WARNINGS -Wall -Wextra -Wpedantic)

# zd_include_root(<target> <root>)
# Gives <target> an include path that holds its own folder only, at the place the folder has
# below <root>, so a header is still named "services/notes/note_service.h": a target that
# names a header of an area it does not link fails to compile, and the include path follows
# the link graph (and with it the layers).
function(zd_include_root target root)
  file(RELATIVE_PATH rel ${root} ${CMAKE_CURRENT_SOURCE_DIR})
  set(dir ${CMAKE_BINARY_DIR}/include-roots/${target})
  get_filename_component(parent ${dir}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(REMOVE ${dir}/${rel})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${dir}/${rel} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${dir})
endfunction()

# zd_add_area(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per area of App. Every area is linked whole into the App shared
# library; tests link the areas they test directly.
function(zd_add_area target)
  cmake_parse_arguments(A "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} STATIC ${A_SOURCES})
  target_compile_options(${target} PRIVATE ${ZD_WARNINGS})
  zd_include_root(${target} ${ZD_APP_ROOT})
  target_link_libraries(${target} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZD_APP_AREAS ${target})
endfunction()

# zd_add_plugin_library(<target> SOURCES ...)
# A library of the App loaded on first use, lib<target>.so: built beside the App library,
# where its loader looks, with only its entry point visible and the static areas it links
# kept inside.
function(zd_add_plugin_library target)
  cmake_parse_arguments(P "" "" "SOURCES" ${ARGN})
  add_library(${target} SHARED ${P_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${target}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE ${ZD_WARNINGS})
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  # It ships with the program: the open-source notices cover what it links.
  set_property(GLOBAL APPEND PROPERTY ZD_PLUGIN_LIBRARIES ${target})
endfunction()

# zd_add_test(<name> SOURCES ... LIBS ... [GUI])
# One GoogleTest executable per area, run by CTest. GUI tests get a QApplication on the
# offscreen platform; the others a QCoreApplication.
function(zd_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${ZD_WARNINGS})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE zd_test_main_gui)
    if(TARGET zd_icon_fonts)
      add_dependencies(${name} zd_icon_fonts)
    endif()
    if(TARGET zd_body_fonts)
      add_dependencies(${name} zd_body_fonts)
    endif()
  else()
    target_link_libraries(${name} PRIVATE zd_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Qt6::Test)
  target_compile_definitions(${name} PRIVATE ZD_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  # tests/CMakeLists.txt names the entries that take longest, with their cost and time-out.
  if(DEFINED ZD_TEST_TIMEOUT_${name})
    set(T_TIMEOUT ${ZD_TEST_TIMEOUT_${name}})
  elseif(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false")
  if(DEFINED ZD_TEST_COST_${name})
    set_tests_properties(${name} PROPERTIES COST ${ZD_TEST_COST_${name}})
  endif()
endfunction()

# zd_add_bench(<name> SOURCES ... LIBS ...)
function(zd_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_compile_options(${name} PRIVATE ${ZD_WARNINGS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  # Screens in benchmarks draw with the App's own faces (bench/support/screen_bench.h).
  target_compile_definitions(${name} PRIVATE ZD_BENCH_FONTS_DIR="${CMAKE_BINARY_DIR}/bin/fonts")
  foreach(fonts zd_icon_fonts zd_body_fonts)
    if(TARGET ${fonts})
      add_dependencies(${name} ${fonts})
    endif()
  endforeach()
endfunction()

# Adds every direct sub-folder of the current folder that has a CMakeLists.txt.
function(zd_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# zd_add_fuzz_entry(<name> SOURCES ... LIBS ... CORPUS <folder> [DICT <file>] [MAX_LEN <n>]
#                   [TIMEOUT <s>])
# One fuzz entry point (a file defining LLVMFuzzerTestOneInput). CI replays the kept corpus
# through it as the test <name>_replay; with -DZD_FUZZ=ON and clang it is also built as the
# libFuzzer program <name>_fuzzer, which scripts/fuzz.sh finds in the build's fuzz_entries.txt.
function(zd_add_fuzz_entry name)
  cmake_parse_arguments(F "" "CORPUS;DICT;MAX_LEN;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT F_TIMEOUT)
    set(F_TIMEOUT 300)
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/fuzz/fuzz_replay_main.cpp)
  target_compile_options(${name}_replay PRIVATE ${ZD_WARNINGS})
  target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
  target_include_directories(${name}_replay PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name}_replay COMMAND ${name}_replay ${F_CORPUS})
  set_tests_properties(${name}_replay PROPERTIES TIMEOUT ${F_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false")
  if(ZD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name}_fuzzer ${F_SOURCES})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer,address)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer,address)
    target_link_libraries(${name}_fuzzer PRIVATE ${F_LIBS})
    target_include_directories(${name}_fuzzer PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    if(NOT TARGET zd_fuzzers)
      add_custom_target(zd_fuzzers)
    endif()
    add_dependencies(zd_fuzzers ${name}_fuzzer)
    set(dict "-")
    if(F_DICT)
      set(dict ${F_DICT})
    endif()
    set_property(GLOBAL APPEND PROPERTY ZD_FUZZ_ENTRIES
      "${name}\t$<TARGET_FILE:${name}_fuzzer>\t${F_CORPUS}\t${dict}\t${F_MAX_LEN}")
  endif()
endfunction()

# Writes the list of fuzz programs (name, program, corpus, dictionary, longest input) that
# scripts/fuzz.sh runs. Called once, at the end of the top-level CMakeLists.txt.
function(zd_write_fuzz_entries)
  get_property(entries GLOBAL PROPERTY ZD_FUZZ_ENTRIES)
  if(entries)
    list(JOIN entries "\n" text)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_entries.txt CONTENT "${text}\n")
  endif()
endfunction()
