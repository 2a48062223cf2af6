# What `cmake --install` puts in place: the executable, the desktop entry,
# its icon and the NC program file type, the systemd units of the headless
# service (system and user), D-Bus activation files for both buses and the
# system bus policy.
include(GNUInstallDirs)
set(TOLVANE_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${PROJECT_BINARY_DIR}/packaging)
configure_file(${packaging}/systemd/system/tolvane.service.in ${generated}/system/tolvane.service @ONLY)
configure_file(${packaging}/systemd/user/tolvane.service.in ${generated}/user/tolvane.service @ONLY)
configure_file(${packaging}/dbus/org.quenby.Tolvane.service.in
               ${generated}/session/org.quenby.Tolvane.service @ONLY)
configure_file(${packaging}/dbus/org.quenby.Tolvane.system.service.in
               ${generated}/system-services/org.quenby.Tolvane.service @ONLY)

install(TARGETS tolvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging}/desktop/org.quenby.Tolvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/icons/org.quenby.Tolvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${packaging}/mime/org.quenby.Tolvane.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${generated}/system/tolvane.service DESTINATION lib/systemd/system)
install(FILES ${generated}/user/tolvane.service DESTINATION lib/systemd/user)
install(FILES ${generated}/session/org.quenby.Tolvane.service DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/services)
install(FILES ${generated}/system-services/org.quenby.Tolvane.service
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system-services)
# Who may call automation on the system bus (tolvane --headless --system-bus).
install(FILES ${packaging}/dbus/org.quenby.Tolvane.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system.d)
