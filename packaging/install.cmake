# Installation of the program, the board simulator, desktop entry, icons and AppStream file,
# and the Debian package built from them by CPack. Included at the end of the top CMakeLists.
include(GNUInstallDirs)

set(MORVANE_APP_ID fr.morvane.Morvane)
set(MORVANE_ICON_SIZES 16 24 32 48 64 128 256)

if(MORVANE_WITH_QT)
    if(TARGET morvane-board)
        install(TARGETS morvane-board RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
    # The recorder without a window, its systemd template (installed, not enabled) and an
    # example of its configuration file.
    install(TARGETS morvane-record RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The unit names the recorder by its absolute path, which is known only at install time:
    # /usr for the package, /usr/local or another --prefix for cmake --install.
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/packaging/morvane-record@.service)
    install(CODE "
        set(MORVANE_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        set(MORVANE_DOCDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
        configure_file(\"${CMAKE_CURRENT_LIST_DIR}/morvane-record@.service.in\" \"${unit}\" @ONLY)")
    install(FILES ${unit} DESTINATION lib/systemd/system)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/morvane-record.conf.example
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/${MORVANE_APP_ID}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    # The site archive, its systemd unit (installed, not enabled) and an example configuration.
    install(TARGETS morvane-archive RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set(archive_unit ${CMAKE_CURRENT_BINARY_DIR}/packaging/morvane-archive.service)
    install(CODE "
        set(MORVANE_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        set(MORVANE_DOCDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
        configure_file(\"${CMAKE_CURRENT_LIST_DIR}/morvane-archive.service.in\" \"${archive_unit}\" @ONLY)")
    install(FILES ${archive_unit} DESTINATION lib/systemd/system)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/morvane-archive.conf.example
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
    # The viewer of recordings, offered by the desktop for text files.
    install(TARGETS morvane-view RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/${MORVANE_APP_ID}.Relecture.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

    # The lab view, its desktop entry and an example of its configuration file.
    install(TARGETS morvane-labo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/fr.morvane.MorvaneLabo.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/morvane-labo.conf.example
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/${MORVANE_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

    # The icon is drawn in code; the theme's PNGs are drawn from the same code at build time.
    add_executable(morvane-write-icons ${CMAKE_CURRENT_LIST_DIR}/write_icons.cpp
                                       ${PROJECT_SOURCE_DIR}/src/widgets_shared/app_icon.cpp)
    target_include_directories(morvane-write-icons PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(morvane-write-icons PRIVATE Qt6::Gui)
    set_target_properties(morvane-write-icons PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                         ${CMAKE_CURRENT_BINARY_DIR}/packaging)
    set(icon_root ${CMAKE_CURRENT_BINARY_DIR}/packaging/hicolor)
    set(icon_files "")
    foreach(size IN LISTS MORVANE_ICON_SIZES)
        list(APPEND icon_files ${icon_root}/${size}x${size}/apps/${MORVANE_APP_ID}.png)
    endforeach()
    # A sanitized build runs the tool too; Qt's one-off allocations are not leaks of ours.
    add_custom_command(
        OUTPUT ${icon_files}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
                $<TARGET_FILE:morvane-write-icons> ${icon_root} ${MORVANE_APP_ID}
                ${MORVANE_ICON_SIZES}
        DEPENDS morvane-write-icons
        COMMENT "Drawing the application icon at ${MORVANE_ICON_SIZES} px")
    add_custom_target(morvane_icons ALL DEPENDS ${icon_files})
    install(DIRECTORY ${icon_root} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()

# The Debian package: library dependencies come from dpkg-shlibdeps on the installed binaries;
# the fonts are data packages that no binary links, so they are named here: Liberation Sans for
# the window's layout, DejaVu Sans for every other text (Debian's usual sans face, which also has
# the arrows and signs that Liberation lacks).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VENDOR "Morvane")
set(CPACK_PACKAGE_CONTACT "Morvane maintainers <maintainers@morvane.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "monitor and logger for a seven-channel 10-bit acquisition board")
set(CPACK_PACKAGE_DESCRIPTION
    "Morvane polls a seven-channel, 10-bit, 0-5 V data-acquisition board on an RS-232 serial\n\
port, shows the latest voltage of each channel, plots one channel as a roll-over chart\n\
recorder and records the averaged voltages to a tab-separated text file. Its interface is in\n\
French. The package also holds morvane-record, the same acquisition without a window (a\n\
systemd template runs one per board and can publish the values on an MQTT broker), and\n\
morvane-board, a simulated board on a pseudo-terminal.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://morvane.example.org/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its display plugins and its translations at run time, which dpkg-shlibdeps cannot
# see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-dejavu-core, fonts-liberation2, qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
include(CPack)
