# Writes the stubs of a library bound on its first call (see ZdFirstCallLibrary.cmake).
# cmake -DLIBRARY=<file> -DID=<id> -DOUT=<file.S> -DNM=<nm> -DREADELF=<readelf> -P ZdFirstCallStubs.cmake
get_filename_component(file "${LIBRARY}" REALPATH)
if(NOT EXISTS "${file}")
  message(FATAL_ERROR "first-call stubs for ${ID}: no library at ${LIBRARY}")
endif()
execute_process(COMMAND ${READELF} -d --wide "${file}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
  message(FATAL_ERROR "first-call stubs for ${ID}: cannot read the soname of ${file}")
endif()
set(soname "${CMAKE_MATCH_1}")
execute_process(COMMAND ${NM} -D --defined-only --format=posix "${file}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "first-call stubs for ${ID}: cannot list the symbols of ${file}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  # Functions (T) and functions chosen at load time (i), by their default version. Weak ones
  # are inline code that every user has a copy of, and stay the user's own.
  if(NOT line MATCHES "^([^ ]+) [Ti] ")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  if(name MATCHES "^([^@]+)@@")
    set(name "${CMAKE_MATCH_1}")
  elseif(name MATCHES "@")
    continue()
  endif()
  if(name STREQUAL "_init" OR name STREQUAL "_fini")
    continue()
  endif()
  list(APPEND names "${name}")
endforeach()
list(REMOVE_DUPLICATES names)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "first-call stubs for ${ID}: ${file} exports no function")
endif()

set(stubs "")
set(binders "")
set(targets "")
set(strings "")
set(table "")
set(i 0)
foreach(name IN LISTS names)
  string(APPEND stubs "    .globl ${name}\n    .hidden ${name}\n    .type ${name}, @function\n${name}:\n    endbr64\n    jmp *zd_first_call_${ID}_targets+${i}*8(%rip)\n    .size ${name}, .-${name}\n")
  string(APPEND binders ".Lbind_${i}:\n    endbr64\n    pushq $${i}\n    jmp .Lenter\n")
  string(APPEND targets "    .quad .Lbind_${i}\n")
  string(APPEND strings ".Lname_${i}: .asciz \"${name}\"\n")
  string(APPEND table "    .quad .Lname_${i}\n")
  math(EXPR i "${i} + 1")
endforeach()
# The descriptor is laid out as ZdFirstCallLibrary: soname, names, targets, count, handle.
set(source "/* Made by the build from ${file}: do not edit. */
    .text
${stubs}
${binders}.Lenter:
    leaq zd_first_call_${ID}(%rip), %r11
    jmp zd_first_call_enter

    .data
    .p2align 3
zd_first_call_${ID}_targets:
${targets}
    .globl zd_first_call_${ID}
    .hidden zd_first_call_${ID}
zd_first_call_${ID}:
    .quad .Lsoname
    .quad .Lnames
    .quad zd_first_call_${ID}_targets
    .long ${count}
    .long 0
    .quad 0

    .section .data.rel.ro, \"aw\"
    .p2align 3
.Lnames:
${table}
    .section .rodata
.Lsoname: .asciz \"${soname}\"
${strings}
    .section .note.GNU-stack, \"\", @progbits
")
file(WRITE "${OUT}.new" "${source}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
