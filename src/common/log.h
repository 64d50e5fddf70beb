#pragma once
// One logging category per tag of the player's debug output. Messages carry
// their bracketed tag ("[kro-e] ...") so the lines read the same in any sink.
// Every category of the player is declared here and defined in log.cpp.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcShell)       // [kro-e]: shell, loader, fonts, single instance
Q_DECLARE_LOGGING_CATEGORY(lcVideo)       // [kro-e] video playback start-up
Q_DECLARE_LOGGING_CATEGORY(lcBrightness)  // [Brightness]
Q_DECLARE_LOGGING_CATEGORY(lcWs)          // [WS]
Q_DECLARE_LOGGING_CATEGORY(lcCanvas)      // [Canvas]
Q_DECLARE_LOGGING_CATEGORY(lcScreensaver) // [Screensaver]
Q_DECLARE_LOGGING_CATEGORY(lcSlider)      // [slider]
Q_DECLARE_LOGGING_CATEGORY(lcSliderTouch) // [slider-touch]
Q_DECLARE_LOGGING_CATEGORY(lcStream)      // [stream]
Q_DECLARE_LOGGING_CATEGORY(lcMpv)         // [mpv] the player
Q_DECLARE_LOGGING_CATEGORY(lcMpvGl)       // [mpv] its OpenGL output
Q_DECLARE_LOGGING_CATEGORY(lcScreen)      // [EmulatorScreen]
Q_DECLARE_LOGGING_CATEGORY(lcPick)        // [pick] the start screen's file dialog
Q_DECLARE_LOGGING_CATEGORY(lcUdp)         // [UDP] discovery, and the services' start-up
Q_DECLARE_LOGGING_CATEGORY(lcTcp)         // [TCP] the services' start-up
Q_DECLARE_LOGGING_CATEGORY(lcTcpNotify)   // [TCP notify]
Q_DECLARE_LOGGING_CATEGORY(lcFtp)         // [FTP] the upload server and its folder watcher
Q_DECLARE_LOGGING_CATEGORY(lcTcpClient)   // [TCP client] project servers' lists, the registry
Q_DECLARE_LOGGING_CATEGORY(lcSftp)        // [SFTP] project downloads
Q_DECLARE_LOGGING_CATEGORY(lcDeviceSync)  // [device-sync]
Q_DECLARE_LOGGING_CATEGORY(lcStatus)      // [status] the status service
