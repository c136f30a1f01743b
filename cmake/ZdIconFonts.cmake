# The icon font faces: scripts/install-deps.sh makes them in third_party/npm/generated; the
# build copies them, with the font's licence, to the folder "fonts" beside the App library,
# where App looks for them.
set(ZD_ICON_FONTS_SOURCE_DIR ${PROJECT_SOURCE_DIR}/third_party/npm/generated)
set(ZD_ICON_FONTS_DIR ${CMAKE_BINARY_DIR}/bin/fonts)
set(ZD_ICON_FONT_FILES MaterialSymbolsOutlined.ttf MaterialSymbolsOutlinedFilled.ttf LICENSE)

set_property(GLOBAL APPEND PROPERTY ZD_SHIPPED_NPM_PACKAGES "@material-symbols/font-400=Material Symbols")

set(_zd_icon_sources)
set(_zd_icon_outputs)
set(_zd_icon_all_present ON)
foreach(face ${ZD_ICON_FONT_FILES})
  list(APPEND _zd_icon_sources ${ZD_ICON_FONTS_SOURCE_DIR}/${face})
  list(APPEND _zd_icon_outputs ${ZD_ICON_FONTS_DIR}/${face})
  if(NOT EXISTS ${ZD_ICON_FONTS_SOURCE_DIR}/${face})
    set(_zd_icon_all_present OFF)
  endif()
endforeach()

if(_zd_icon_all_present)
  add_custom_command(OUTPUT ${_zd_icon_outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZD_ICON_FONTS_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_zd_icon_sources} ${ZD_ICON_FONTS_DIR}
    DEPENDS ${_zd_icon_sources}
    COMMENT "Copying the icon font faces"
    VERBATIM)
  add_custom_target(zd_icon_fonts ALL DEPENDS ${_zd_icon_outputs})
else()
  # Made after this configuration ran: copied by every build that finds them.
  message(WARNING "The icon font faces are missing from ${ZD_ICON_FONTS_SOURCE_DIR} "
    "(run scripts/install-deps.sh); until then icons show their drawn stand-ins.")
  add_custom_target(zd_icon_fonts ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${ZD_ICON_FONTS_SOURCE_DIR} -DTARGET_DIR=${ZD_ICON_FONTS_DIR}
      "-DFILES=${ZD_ICON_FONT_FILES}" -P ${CMAKE_CURRENT_LIST_DIR}/ZdCopyIconFonts.cmake
    VERBATIM)
endif()
