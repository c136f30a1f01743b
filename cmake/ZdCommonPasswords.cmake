# The common-password list behind the password strength rating, made at build time from the
# word list Debian's john-data package installs (scripts/install-deps.sh), placed where the
# application looks for its assets (bin/assets). Without the word list the application runs
# with no list (the rating then counts every password as uncommon) and says so in its log.
set(ZD_COMMON_PASSWORDS_SOURCE "/usr/share/john/password.lst" CACHE FILEPATH
    "Word list the common-password asset is made from")
find_package(Python3 COMPONENTS Interpreter)
set(ZD_COMMON_PASSWORDS_ASSET ${CMAKE_BINARY_DIR}/bin/assets/security/common_passwords.txt CACHE INTERNAL "Where the common-password list is made")
if(EXISTS "${ZD_COMMON_PASSWORDS_SOURCE}" AND Python3_Interpreter_FOUND)
  add_custom_command(
    OUTPUT ${ZD_COMMON_PASSWORDS_ASSET}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/assets/security
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/make-common-passwords.py
            ${ZD_COMMON_PASSWORDS_SOURCE} ${ZD_COMMON_PASSWORDS_ASSET}
    DEPENDS ${ZD_COMMON_PASSWORDS_SOURCE} ${CMAKE_SOURCE_DIR}/scripts/make-common-passwords.py
    COMMENT "Making the common-password list"
    VERBATIM)
  add_custom_target(zd_common_passwords ALL DEPENDS ${ZD_COMMON_PASSWORDS_ASSET})
  set_property(GLOBAL APPEND PROPERTY ZD_SHIPPED_SYSTEM_FILES ${ZD_COMMON_PASSWORDS_SOURCE})
else()
  message(WARNING "No common-password word list at ${ZD_COMMON_PASSWORDS_SOURCE}: "
                  "run scripts/install-deps.sh; the application will run without the list")
  add_custom_target(zd_common_passwords)
endif()
