# cmake -DSOURCE_DIR=... -DTARGET_DIR=... -DFILES=a;b -P ZdCopyIconFonts.cmake
# Copies the icon font faces and their licence when they are there; says so once per build when they are not.
foreach(face ${FILES})
  if(NOT EXISTS ${SOURCE_DIR}/${face})
    message(STATUS "Icon font face ${face} missing (run scripts/install-deps.sh)")
    return()
  endif()
endforeach()
file(MAKE_DIRECTORY ${TARGET_DIR})
foreach(face ${FILES})
  file(COPY_FILE ${SOURCE_DIR}/${face} ${TARGET_DIR}/${face} ONLY_IF_DIFFERENT)
endforeach()
