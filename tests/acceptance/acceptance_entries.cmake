# zd_add_acceptance_entries(<target> [TIMES <Suite.Case>=<seconds> ...])
#
# One CTest entry per GoogleTest case of <target>, named acceptance.<Suite>.<Case>, each running
# the executable with --gtest_filter for its case only, so that CTest can run them side by
# side. The names come from scanning the target's *_test.cpp sources for TEST, TEST_F and
# TEST_P at configure time; a changed source configures again. A value-parameterised case is
# one entry for all its instances. One more entry, acceptance.not_found_by_the_scan, runs
# whatever case the scan did not find (none while the scan finds them all), so none is skipped.
#
# TIMES gives the seconds each case's entry was seen to take at most when the entries ran side
# by side (eight at once, and two at once on two cores); the entry may take three times that,
# at least two minutes. A case without a measured time gets 600 s. The times also order the
# run: CTest starts the longest entries first, so that the longest does not start last.
#
# Each entry runs through on_display.sh. Configured with ZD_ACCEPTANCE_ON_DISPLAY off (the
# default when the configure had no DISPLAY), each starts an X server of its own, whatever the
# test run's DISPLAY is; with it on, they run on the test run's DISPLAY and take the lock
# acceptance_display, so that CTest runs only one of them at a time on it.
function(zd_add_acceptance_entries target)
  cmake_parse_arguments(A "" "" "TIMES" ${ARGN})
  set(default_display OFF)
  if(NOT "$ENV{DISPLAY}" STREQUAL "")
    set(default_display ON)
  endif()
  option(ZD_ACCEPTANCE_ON_DISPLAY
    "Run the acceptance entries one at a time on the DISPLAY of the test run instead of each on an Xvfb of its own"
    ${default_display})

  foreach(pair IN LISTS A_TIMES)
    if(NOT pair MATCHES "^([A-Za-z0-9_]+\\.[A-Za-z0-9_]+)=([0-9]+)$")
      message(FATAL_ERROR "zd_add_acceptance_entries: TIMES wants <Suite.Case>=<seconds>, not '${pair}'")
    endif()
    set(measured_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endforeach()

  set(id "[A-Za-z_][A-Za-z0-9_]*")
  set(space "[ \t\r\n]*")
  set(declaration "TEST(_F|_P)?${space}\\(${space}(${id})${space},${space}(${id})${space}\\)")
  get_target_property(sources ${target} SOURCES)
  set(cases)
  set(filters)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "_test\\.cpp$")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    file(READ "${path}" text)
    # A declaration starts its line; one inside a // comment does not count.
    string(REGEX MATCHALL "(^|\n)[ \t]*${declaration}" found "${text}")
    foreach(match IN LISTS found)
      string(REGEX MATCH "${declaration}" match "${match}")
      set(case "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
      if(case IN_LIST cases)
        message(FATAL_ERROR "zd_add_acceptance_entries: ${case} is declared twice (${path})")
      endif()
      list(APPEND cases "${case}")
      if(CMAKE_MATCH_1 STREQUAL "_P")
        # Instances are named <prefix>/<Suite>.<Case>/<value>.
        set(filter_${case} "*/${case}/*")
      else()
        set(filter_${case} "${case}")
      endif()
      list(APPEND filters "${filter_${case}}")
    endforeach()
  endforeach()
  if(NOT cases)
    message(FATAL_ERROR "zd_add_acceptance_entries: no TEST, TEST_F or TEST_P found in the sources of ${target}")
  endif()
  foreach(pair IN LISTS A_TIMES)
    string(REGEX REPLACE "=.*" "" case "${pair}")
    if(NOT case IN_LIST cases)
      message(AUTHOR_WARNING "zd_add_acceptance_entries: a time is given for ${case}, which the sources do not declare")
    endif()
  endforeach()

  set(environment "QT_QPA_PLATFORM=xcb" "QT_LOGGING_RULES=*.debug=false")
  if(NOT ZD_ACCEPTANCE_ON_DISPLAY)
    list(APPEND environment "ZD_ACCEPT_OWN_DISPLAY=1")
  endif()
  set(run bash "${CMAKE_CURRENT_SOURCE_DIR}/on_display.sh" "$<TARGET_FILE:${target}>")
  foreach(case IN LISTS cases)
    set(timeout 600)
    set(cost 150)
    if(DEFINED measured_${case})
      set(cost ${measured_${case}})
      math(EXPR timeout "${cost} * 3")
      if(timeout LESS 120)
        set(timeout 120)
      endif()
    endif()
    add_test(NAME acceptance.${case} COMMAND ${run} "--gtest_filter=${filter_${case}}")
    # COST starts the longest entries first, even without the times of an earlier run.
    set_tests_properties(acceptance.${case} PROPERTIES TIMEOUT ${timeout} COST ${cost} ENVIRONMENT "${environment}")
  endforeach()
  list(JOIN filters ":" negative)
  add_test(NAME acceptance.not_found_by_the_scan COMMAND ${run} "--gtest_filter=-${negative}")
  set_tests_properties(acceptance.not_found_by_the_scan PROPERTIES TIMEOUT 900 COST 0 ENVIRONMENT "${environment}")
  if(ZD_ACCEPTANCE_ON_DISPLAY)
    list(TRANSFORM cases PREPEND "acceptance.")
    set_tests_properties(${cases} acceptance.not_found_by_the_scan PROPERTIES RESOURCE_LOCK acceptance_display)
  endif()
endfunction()
