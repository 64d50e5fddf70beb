# Debian packages, made by CPack's DEB generator from the install rules
# (scripts/package.sh runs it):
#
#   kro-e-player  the player and its layers' libraries, the desktop entry,
#                 file types and icons, the demo project, the kiosk session
#                 (kro-e-kiosk.service) and the backlight rule: the install
#                 component "player", the default of every install rule
#   kro-e-tools   kroe_deploy, project_server with its service, and
#                 controller_sim: the component "tools" (tools/CMakeLists.txt)
#
# Programs and libraries are stripped; their debug information goes into
# -dbgsym packages (.ddeb) beside them. Depends comes from the shared
# libraries (dpkg-shlibdeps) plus what the player loads at run time (QML
# modules, Qt's platform plugins). Lintian checks the result
# (tests/packaging/lintian_test.sh) and finds no error and no warning. Of
# its notes (-I), these remain: hardening-no-bindnow and
# hardening-no-fortify-functions where the build does not take Debian's
# flags (scripts/package.sh passes dpkg-buildflags, the test build does
# not), and with them the second for libkro_platform.so, which calls no
# function that fortify guards; binary-has-unneeded-section .comment (the
# compiler's name, kept by the debug-information step's --strip-unneeded);
# desktop-entry-lacks-keywords-entry; package-supports-alternative-init-
# but-no-init.d-script (the kiosk needs systemd's logind session and
# watchdog).

set(KRO_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KRO_PACKAGE_MAINTAINER "KRO-E Player maintainers <maintainers@kro-e-player.example>"
  CACHE STRING "Maintainer field of the Debian packages")

# System files: under / for the packages, under the prefix otherwise (see
# install_system_files.cmake).
function(kro_install_system_file component source destination name)
  install(CODE "set(KRO_SYSTEM_FILE \"${KRO_PACKAGING_DIR}/${source}\")
set(KRO_SYSTEM_DESTINATION \"${destination}\")
set(KRO_SYSTEM_NAME \"${name}\")" COMPONENT ${component})
  install(SCRIPT ${KRO_PACKAGING_DIR}/install_system_files.cmake COMPONENT ${component})
endfunction()
kro_install_system_file(player kro-e-kiosk.service lib/systemd/system kro-e-kiosk.service)
kro_install_system_file(player kiosk-user.conf etc/systemd/system/kro-e-kiosk.service.d user.conf)
kro_install_system_file(player 70-kro-e-backlight.rules lib/udev/rules.d 70-kro-e-backlight.rules)
kro_install_system_file(tools kro-e-project-server.service lib/systemd/system kro-e-project-server.service)
kro_install_system_file(tools kro-e-project-server.default etc/default kro-e-project-server)

# Each package's copyright and changelog (compressed as Debian wants it:
# the most, without a time stamp).
find_program(KRO_GZIP gzip REQUIRED)
set(KRO_PACKAGE_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${KRO_PACKAGE_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND ${KRO_GZIP} -9nc ${KRO_PACKAGING_DIR}/changelog > ${KRO_PACKAGE_CHANGELOG}
  DEPENDS ${KRO_PACKAGING_DIR}/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${KRO_PACKAGE_CHANGELOG})
foreach(component player tools)
  set(package kro-e-${component})
  install(FILES ${KRO_PACKAGING_DIR}/copyright ${KRO_PACKAGE_CHANGELOG}
    DESTINATION share/doc/${package} COMPONENT ${component})
endforeach()

# Manual pages, made from each program's --help by help2man (Debian:
# help2man) after the program is built; it runs with a bare name from PATH
# so that its usage line names the program, not the build folder. Not in a
# sanitizer build, which is never packaged.
if(NOT KRO_SANITIZE)
  find_program(KRO_HELP2MAN help2man REQUIRED)
  set(KRO_MAN_DIR ${PROJECT_BINARY_DIR}/packaging/man)
  function(kro_manual_page target component summary)
    set(page ${KRO_MAN_DIR}/${target}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KRO_MAN_DIR}
      COMMAND ${CMAKE_COMMAND} -E env PATH=$<TARGET_FILE_DIR:${target}>:/usr/bin:/bin
              ${KRO_HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
              --name=${summary} --output=${page} ${target}
      COMMAND ${KRO_GZIP} -9nf ${page}
      DEPENDS ${target}
      VERBATIM)
    add_custom_target(${target}_manual_page ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION share/man/man1 COMPONENT ${component})
  endfunction()
  kro_manual_page(kro_e_player player "player for KRO-E touch-panel projects")
  kro_manual_page(kroe_deploy tools "find KRO-E players and push a project to one")
  kro_manual_page(project_server tools "list project files to KRO-E players")
  kro_manual_page(controller_sim tools "stand-in automation controller for KRO-E projects")
endif()

# Maintainer scripts, under the names CPack takes them by. (With a postinst
# and a postrm of the player's own, CPack adds none that run ldconfig,
# which the player's libraries do not need: they are found by run path.)
configure_file(${KRO_PACKAGING_DIR}/postinst.player ${PROJECT_BINARY_DIR}/packaging/player/postinst COPYONLY)
configure_file(${KRO_PACKAGING_DIR}/postrm.player ${PROJECT_BINARY_DIR}/packaging/player/postrm COPYONLY)
configure_file(${KRO_PACKAGING_DIR}/postrm.tools ${PROJECT_BINARY_DIR}/packaging/tools/postrm COPYONLY)
# /etc's files are the administrator's: dpkg keeps their changes.
file(WRITE ${PROJECT_BINARY_DIR}/packaging/player/conffiles "/etc/systemd/system/kro-e-kiosk.service.d/user.conf\n")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/tools/conffiles "/etc/default/kro-e-project-server\n")
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA
  ${PROJECT_BINARY_DIR}/packaging/tools/postrm ${PROJECT_BINARY_DIR}/packaging/tools/conffiles)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL player tools)
set(CPACK_PACKAGE_NAME kro-e-player)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KRO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KRO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install rules run with the prefix /usr and DESTDIR at the staging
# folder: the desktop entry names /usr/bin/kro_e_player, and the files
# under /lib and /etc land beside /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Stripped: CPack's debug-information step moves the debug sections into
# the -dbgsym packages and strips what it took them from. Without those
# packages (OFF) CPack strips the files itself.
option(KRO_PACKAGE_DEBUG_SYMBOLS "Put the debug information into -dbgsym packages (.ddeb)" ON)
if(KRO_PACKAGE_DEBUG_SYMBOLS)
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
else()
  set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools load the player's libraries (from kro-e-player, named below).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)

set(CPACK_DEBIAN_PLAYER_PACKAGE_NAME kro-e-player)
set(CPACK_DEBIAN_PLAYER_PACKAGE_SECTION video)
set(CPACK_COMPONENT_PLAYER_DESCRIPTION "player for KRO-E touch-panel projects
The KRO-E Player shows a touch-panel project (.vede, .ekro or .tpxproj)
full screen: it draws its pages, carries out their actions on touch and
exchanges values with the automation controller over a WebSocket.
Projects come from a file, from an upload over FTP or from a project
server.
.
The package also holds a kiosk session for wall panels
(kro-e-kiosk.service: the player alone under cage on the first console,
started again when it ends or stops answering) and a udev rule that lets
the group video set the backlight's brightness.")
# Loaded at run time, so dpkg-shlibdeps cannot see them: the QML modules of
# the user interface, Qt's platform plugins and the on-screen keyboard.
set(CPACK_DEBIAN_PLAYER_PACKAGE_DEPENDS
  "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-templates, qml6-module-qtquick-dialogs, qml6-module-qt-labs-folderlistmodel, qml6-module-qtqml-workerscript, qml6-module-qtquick-virtualkeyboard, qt6-virtualkeyboard-plugin, qt6-qpa-plugins")
# The kiosk session: cage, which needs Xwayland, and Qt's Wayland platform.
set(CPACK_DEBIAN_PLAYER_PACKAGE_RECOMMENDS "cage, xwayland, qt6-wayland, libgl1-mesa-dri")
set(CPACK_DEBIAN_PLAYER_PACKAGE_SUGGESTS "kro-e-tools")
set(CPACK_DEBIAN_PLAYER_PACKAGE_CONTROL_EXTRA
  ${PROJECT_BINARY_DIR}/packaging/player/postinst ${PROJECT_BINARY_DIR}/packaging/player/postrm
  ${PROJECT_BINARY_DIR}/packaging/player/conffiles)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME kro-e-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "integrator's tools for KRO-E touch-panel players
kroe_deploy finds KRO-E players on the local network and pushes a project
to one. project_server lists the project files of a folder to the panels
(kro-e-project-server.service, its folder set in
/etc/default/kro-e-project-server). controller_sim stands in for the
automation controller when trying a project.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "kro-e-player (= ${PROJECT_VERSION})")

include(CPack)
