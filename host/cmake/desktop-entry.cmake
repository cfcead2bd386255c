# The desktop entry of the application. It declares the "vedadav-desktop" scheme, so that the browser hands
# the sign-in link back to Morvo AI; the link reaches the running window through its single-instance name.
# The entry written into the build folder starts the executable built there; to let the desktop use it:
#   cp build/host/app.vedadav.desktop.desktop ~/.local/share/applications/
#   xdg-mime default app.vedadav.desktop.desktop x-scheme-handler/vedadav-desktop
set(MORVO_DESKTOP_EXEC "${CMAKE_BINARY_DIR}/morvo-ai-desktop")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux/app.vedadav.desktop.desktop.in
               ${CMAKE_BINARY_DIR}/app.vedadav.desktop.desktop @ONLY)
