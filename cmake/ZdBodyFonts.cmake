# The faces of the two body font families, "daveruznotesSans" and "daveruznotesLatin", made from
# Debian's font packages (fonts-noto-cjk, fonts-inter) with Debian's fontTools by
# scripts/make-body-fonts.py into the folder "fonts" beside the App library, where the editor
# registers them the first time it sets body text. Made once; remade only when a source face
# or the script changes. Without the packages the editor logs the missing faces and sets body
# text in the platform's default font.
set(ZD_BODY_FONTS_DIR ${CMAKE_BINARY_DIR}/bin/fonts)
set(ZD_BODY_FONT_SOURCES
  /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
  /usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc
  /usr/share/fonts/opentype/inter/Inter-Regular.otf
  /usr/share/fonts/opentype/inter/Inter-Bold.otf
  /usr/share/fonts/opentype/inter/Inter-Italic.otf
  /usr/share/fonts/opentype/inter/Inter-BoldItalic.otf
  /usr/share/doc/fonts-noto-cjk/copyright
  /usr/share/doc/fonts-inter/copyright)
set(ZD_BODY_FONT_FILES
  daveruznotesSans-Regular.otf daveruznotesSans-Bold.otf
  daveruznotesLatin-Regular.otf daveruznotesLatin-Bold.otf
  daveruznotesLatin-Italic.otf daveruznotesLatin-BoldItalic.otf
  daveruznotesSans-LICENSE.txt daveruznotesLatin-LICENSE.txt)

set(_zd_body_missing)
foreach(source ${ZD_BODY_FONT_SOURCES})
  if(NOT EXISTS ${source})
    list(APPEND _zd_body_missing ${source})
  endif()
endforeach()
set(ZD_BODY_FONTS_PYTHON /usr/bin/python3)
if(NOT _zd_body_missing)
  execute_process(COMMAND ${ZD_BODY_FONTS_PYTHON} -c "import fontTools.subset"
    RESULT_VARIABLE _zd_body_python OUTPUT_QUIET ERROR_QUIET)
  if(NOT _zd_body_python EQUAL 0)
    list(APPEND _zd_body_missing "fontTools for ${ZD_BODY_FONTS_PYTHON}")
  endif()
endif()

if(_zd_body_missing)
  message(WARNING "The body font faces cannot be made, missing: ${_zd_body_missing} "
    "(run scripts/install-deps.sh); body text uses the platform's default font.")
else()
  set(_zd_body_outputs)
  foreach(file ${ZD_BODY_FONT_FILES})
    list(APPEND _zd_body_outputs ${ZD_BODY_FONTS_DIR}/${file})
  endforeach()
  add_custom_command(OUTPUT ${_zd_body_outputs}
    COMMAND ${ZD_BODY_FONTS_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/make-body-fonts.py ${ZD_BODY_FONTS_DIR}
      ${ZD_BODY_FONT_SOURCES}
    DEPENDS ${ZD_BODY_FONT_SOURCES} ${PROJECT_SOURCE_DIR}/scripts/make-body-fonts.py ${PROJECT_SOURCE_DIR}/scripts/font_files.py
    COMMENT "Making the body font faces"
    VERBATIM)
  add_custom_target(zd_body_fonts ALL DEPENDS ${_zd_body_outputs})
  set_property(GLOBAL APPEND PROPERTY ZD_SHIPPED_SYSTEM_FILES ${ZD_BODY_FONT_SOURCES})
endif()
