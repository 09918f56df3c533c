# Installing and packaging the program: `cmake --install` lays it out, CPack wraps it up.
#   Linux:   cpack -G DEB   → orvalis_<version>_<arch>.deb (program in /usr/bin, the views module in
#            /usr/lib/orvalis, read-only files in /usr/share/orvalis, desktop entry and icon, udev rule
#            for the instrument's USB interface)
#   Windows: cpack -G NSIS  → Orvalis-<version>-win64.exe (one folder, as in the build folder, with the
#            Qt and MSYS2 libraries the program needs beside it); WiX works the same with -G WIX.
# Included from the top-level CMakeLists.txt after the targets and the read-only file lists.

if(WIN32)
  # One folder: the program finds its read-only files beside itself, as in the build folder.
  set(ORVALIS_BIN_DESTINATION .)
  set(ORVALIS_RESOURCE_DESTINATION .)
else()
  # The executable's ../share/orvalis, where resource_path looks when nothing lies beside it.
  set(ORVALIS_BIN_DESTINATION bin)
  set(ORVALIS_RESOURCE_DESTINATION share/orvalis)
endif()

if(WIN32)
  # The views module (charts and report) lies beside the program, where the page looks for it.
  install(TARGETS orvalis orvalis_views RUNTIME_DEPENDENCY_SET orvalis_libraries
    RUNTIME DESTINATION ${ORVALIS_BIN_DESTINATION} LIBRARY DESTINATION ${ORVALIS_BIN_DESTINATION})
  # The libraries of an MSYS2 build (hidapi, libserialport, the compiler's
  # run-time) lie beside Qt's; Windows' own stay out.
  install(RUNTIME_DEPENDENCY_SET orvalis_libraries DESTINATION ${ORVALIS_BIN_DESTINATION}
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
    POST_EXCLUDE_REGEXES "[Ss][Yy][Ss][Tt][Ee][Mm]32"
    DIRECTORIES $<TARGET_FILE_DIR:Qt6::Core>)
  # Qt's plugins (platform, SQLite driver, image formats for the icon, style) and its own
  # translations (`translations/` beside the program: its buttons and dialogs in Chinese)
  # through windeployqt.
  if(Qt6_VERSION VERSION_GREATER_EQUAL 6.5)
    # windeployqt looks at the module as well: Qt Charts and PrintSupport (with the print
    # plug-in) are linked by the module only, not by the program. Not tried on Windows here.
    qt_generate_deploy_script(TARGET orvalis OUTPUT_SCRIPT orvalis_deploy CONTENT "
qt_deploy_runtime_dependencies(
    EXECUTABLE \"$<TARGET_FILE:orvalis>\"
    ADDITIONAL_MODULES \"$<TARGET_FILE:orvalis_views>\"
    GENERATE_QT_CONF)")
  else()
    qt_generate_deploy_app_script(TARGET orvalis FILENAME_VARIABLE orvalis_deploy)
  endif()
  install(SCRIPT ${orvalis_deploy})
else()
  install(TARGETS orvalis RUNTIME DESTINATION ${ORVALIS_BIN_DESTINATION})
  # ../lib/orvalis from the program, the second place the page looks for it.
  install(TARGETS orvalis_views LIBRARY DESTINATION lib/orvalis)
endif()

# The same read-only files as beside the built programs, in the same sub-folders.
foreach(rel IN LISTS ORVALIS_RESOURCE_FILES ORVALIS_PSBLACK ORVALIS_IMAGES)
  get_filename_component(folder ${rel} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/src/${rel} DESTINATION ${ORVALIS_RESOURCE_DESTINATION}/${folder})
endforeach()

if(NOT WIN32)
  install(FILES packaging/linux/orvalis.desktop DESTINATION share/applications)
  install(FILES src/image/app_icon_256.png DESTINATION share/icons/hicolor/256x256/apps RENAME orvalis.png)
  # The logged-in user reaches the instrument's hidraw node without root.
  install(FILES packaging/linux/70-orvalis.rules DESTINATION lib/udev/rules.d)
  install(FILES packaging/linux/copyright DESTINATION share/doc/orvalis)
  # Debian keeps the changelog and the manual page compressed, without time stamps (gzip -n).
  find_program(ORVALIS_GZIP gzip)
  if(ORVALIS_GZIP)
    foreach(pair "changelog;share/doc/orvalis" "orvalis.1;share/man/man1")
      list(GET pair 0 name)
      list(GET pair 1 destination)
      set(compressed ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
      add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
        COMMAND ${ORVALIS_GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/linux/${name} > ${compressed}
        DEPENDS ${CMAKE_SOURCE_DIR}/packaging/linux/${name})
      list(APPEND ORVALIS_COMPRESSED_DOCS ${compressed})
      install(FILES ${compressed} DESTINATION ${destination})
    endforeach()
    add_custom_target(orvalis_packaging_docs ALL DEPENDS ${ORVALIS_COMPRESSED_DOCS})
    add_dependencies(orvalis orvalis_packaging_docs)
  endif()
endif()

set(ORVALIS_PACKAGE_CONTACT "Orvalis developers <maintainers@orvalis.invalid>"
  CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME orvalis)
set(CPACK_PACKAGE_VENDOR "Orvalis developers")
set(CPACK_PACKAGE_CONTACT ${ORVALIS_PACKAGE_CONTACT})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for coating-thickness gauges and hardness testers")
set(CPACK_PACKAGE_DESCRIPTION
  "Finds the instrument on USB HID or a serial port, identifies it, stores every
live measurement in a per-instrument SQLite database, imports the instrument's
stored records, judges values Pass/NG against limits with statistics and
exports them to Excel 97-2003 workbooks. Chinese and English interface.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Orvalis)
set(CPACK_PACKAGE_EXECUTABLES orvalis Orvalis)
set(CPACK_STRIP_FILES ON)

# Debian: the libraries' packages come from dpkg-shlibdeps; what is loaded at run time is named.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SQLite driver is a Qt plugin; the Chinese texts need a CJK font.
# The report's Chinese needs a font whose glyphs read back as the ideographs (WenQuanYi); Qt's
# buttons and dialogs are in Chinese with its translations, and stay English without them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, fonts-wqy-microhei | fonts-wqy-zenhei")
# A station that sends its values to a central database does so through Qt's PostgreSQL plugin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n, libqt6sql6-psql")

# Windows: an NSIS installer (MSYS2: pacman -S mingw-w64-ucrt-x86_64-nsis) with a start-menu entry.
set(CPACK_NSIS_DISPLAY_NAME "Orvalis ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "Orvalis")
set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/src/image/app_icon_trimmed.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME orvalis.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# WiX (cpack -G WIX): a fixed upgrade code keeps later versions replacing earlier ones.
set(CPACK_WIX_UPGRADE_GUID "6F1E3C52-9A4D-4C0B-8E27-3D5B1A7F2C94")
set(CPACK_WIX_PRODUCT_ICON ${CMAKE_SOURCE_DIR}/src/image/app_icon_trimmed.ico)

if(WIN32)
  set(CPACK_GENERATOR NSIS)
else()
  set(CPACK_GENERATOR DEB)
endif()
include(CPack)
