# Packages made by CPack from the install rules. On Linux: a Debian package,
#   cpack -G DEB          (in the build folder; scripts/package does all steps)
# holding what `cmake --install` installs by default, not the developer's component chipsim.

set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VENDOR Morvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "STM32-Mikrocontroller über ihren UART-Bootlader programmieren")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Morvane programmiert STM32-Mikrocontroller über ihren eingebauten UART-Bootlader: DTR und "
  "RTS der seriellen Schnittstelle führen zum Reset-Pin und zu BOOT0 des Chips.\n"
  "Es löscht, prüft auf leer, programmiert und verifiziert Intel-HEX-, S-Record- und "
  "Binärdateien, liest den Flash aus und zeigt in einem Terminal die Ausgaben der Applikation.\n"
  "Dazu gehören das Fenster morvane, das Kommandozeilenprogramm morvane-cli für Skripte und "
  "Fertigungslinien und ein eingebauter simulierter Chip zum Ausprobieren ohne Platine.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CONTACT "Morvane <morvane@example.org>" CACHE STRING
  "Maintainer of the packages, as Name <address>")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

# Only the default component: the simulated chip's pty program stays a developer's tool.
set(CPACK_COMPONENTS_ALL Unspecified)

if(UNIX AND NOT APPLE)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # morvane_1.04_amd64.deb
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The dependencies come from the shared libraries the programs link (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Qt's German texts for the file dialogs; the fonts the window asks for after Tahoma.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-liberation")
endif()

include(CPack)
