# Installs the player's desktop entry with Exec naming the installed player,
# under the prefix of this install (so `cmake --install --prefix DIR` is
# right too). KRO_DESKTOP_ENTRY_TEMPLATE is set by the install rules in
# src/CMakeLists.txt.

# (No variable here may be named like an install component: cmake_install.cmake
# runs without the project's policies, and a later `CMAKE_INSTALL_COMPONENT
# STREQUAL "player"` would read such a variable instead of the text.)
set(kro_player_exe "${CMAKE_INSTALL_PREFIX}/bin/kro_e_player")
if(kro_player_exe MATCHES "[\n\r\t]")
  message(FATAL_ERROR "The install prefix holds a line break or a tab: ${CMAKE_INSTALL_PREFIX}")
endif()

# Exec as desktop environments read a .desktop file: a path with a reserved
# character goes in double quotes, in which \ " ` $ take a backslash; the
# key's string escaping then doubles every backslash, and a % is written %%.
set(exec "${kro_player_exe}")
if(kro_player_exe MATCHES "[] \"'\\\\><~|&;$*?#()`[]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")

file(READ "${KRO_DESKTOP_ENTRY_TEMPLATE}" entry)
string(REPLACE "@KRO_PLAYER_EXEC@" "${exec}" entry "${entry}")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/kro-e-player.desktop")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/share/applications/kro-e-player.desktop")
