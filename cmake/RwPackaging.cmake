# The Debian package (cpack -G DEB, or the "package" target). Its run-time dependencies are
# computed by dpkg-shlibdeps from the libraries the program links; what the program loads
# only at run time is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rechtewart)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Rechtewart")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Rechteprofile der Zelvo-Programme pflegen")
# The long description; CPack puts the summary above it and indents it as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION
    "Rechtewart ist das Werkzeug des Administrators für die benannten Rechteprofile \
von Zelvo kurat, Zelvo ambor, Zelvo fennik und Zelvo loram. Es zeigt das Menü \
jedes Programms als Baum, vergibt Zugriffsstufen, legt Profile an und löscht \
sie, direkt in den Paradox-Tabellen der Programme.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Rechtewart-Entwicklung <entwicklung@rechtewart.de>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialogs (the folder dialog, for one) speak German with these.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
