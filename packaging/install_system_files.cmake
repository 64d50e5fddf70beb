# Installs a file where Debian 12 keeps system files: the root's /etc and
# /lib when the install prefix is /usr (the packages: CPack installs with
# that prefix and DESTDIR at its staging folder), and under the prefix
# otherwise, so that `cmake --install --prefix DIR` writes nothing outside
# DIR. packaging/packaging.cmake sets KRO_SYSTEM_FILE (the source),
# KRO_SYSTEM_DESTINATION (such as "etc/default") and KRO_SYSTEM_NAME.

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(root "")
else()
  set(root "${CMAKE_INSTALL_PREFIX}")
endif()
file(INSTALL DESTINATION "${root}/${KRO_SYSTEM_DESTINATION}" TYPE FILE
  RENAME "${KRO_SYSTEM_NAME}" FILES "${KRO_SYSTEM_FILE}")
