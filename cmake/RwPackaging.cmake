# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package (cpack -G DEB, or the "package" target). Its run-time dependencies are
# computed by dpkg-shlibdeps from the libraries the program links; what the program loads
# only at run time is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rechtewart)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Rechtewart")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Rechteprofile der Zelvo-Programme pflegen")
# The long description (dist/description, paragraphs separated by an empty line); CPack puts
# the summary above it and indents it as Debian wants.
file(READ ${PROJECT_SOURCE_DIR}/dist/description CPACK_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/dist/description)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Rechtewart-Entwicklung <entwicklung@rechtewart.de>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The report is set in Liberation Sans, which Qt finds through fontconfig at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
# Qt's own dialogs (the folder dialog, for one) speak German with these.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
