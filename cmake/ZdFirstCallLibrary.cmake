# zd_add_first_call_library(<target> ID <id> LIBRARY <file> [DEPENDS <target or file>]
#                           [INCLUDES <dirs or generator expressions>...])
#
# A static library standing in for the shared library <file> (a path or a generator
# expression such as $<TARGET_FILE:...>): one stub for each function the library exports,
# named as the function, so that what links <target> calls the library without loading it
# with the App. The library is opened when one of its functions is first called
# (app/utils/first_call/first_call_library.h); ZD_FIRST_CALL_LIBRARY(<id>) names its
# descriptor. The stubs are written at build time from the library's symbol table
# (ZdFirstCallStubs.cmake), again whenever the library changes. INCLUDES are the library's
# header folders, for the code that calls it.
#
# Only functions have stubs: code that uses a data object of the library, or takes the
# address of a signal of a class the library defines (which Qt compares with the library's
# own), does not link or does not connect, and fetches or connects by name instead.
set(ZD_FIRST_CALL_STUBS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ZdFirstCallStubs.cmake)

function(zd_add_first_call_library target)
  cmake_parse_arguments(F "" "ID;LIBRARY" "DEPENDS;INCLUDES" ${ARGN})
  set(depends ${F_DEPENDS})
  if(NOT depends)
    get_filename_component(real "${F_LIBRARY}" REALPATH)
    set(depends "${real}")
  endif()
  # A system library the program binds on first use ships as much as one it links: its
  # notice is gathered with theirs (app/CMakeLists.txt).
  if(IS_ABSOLUTE "${F_LIBRARY}" AND EXISTS "${F_LIBRARY}")
    set_property(GLOBAL APPEND PROPERTY ZD_SHIPPED_SYSTEM_FILES "${F_LIBRARY}")
  endif()
  set(out "${CMAKE_BINARY_DIR}/first_call/${F_ID}_stubs.S")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/first_call"
    COMMAND ${CMAKE_COMMAND} "-DLIBRARY=${F_LIBRARY}" -DID=${F_ID} "-DOUT=${out}" "-DNM=${CMAKE_NM}"
      "-DREADELF=${CMAKE_READELF}" -P ${ZD_FIRST_CALL_STUBS_SCRIPT}
    DEPENDS ${depends} ${ZD_FIRST_CALL_STUBS_SCRIPT}
    COMMENT "Writing the first-call stubs of ${F_ID}"
    VERBATIM)
  add_library(${target} STATIC "${out}")
  set_target_properties(${target} PROPERTIES ZD_NO_PCH ON UNITY_BUILD OFF LINKER_LANGUAGE C)
  target_link_libraries(${target} PUBLIC zd_first_call)
  if(F_INCLUDES)
    target_include_directories(${target} SYSTEM INTERFACE ${F_INCLUDES})
  endif()
endfunction()
