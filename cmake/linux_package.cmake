# The Debian package, made by CPack (./dev package; checked by tools/package-check.sh). The Windows
# installer is cmake/windows_installer.cmake.
set(CPACK_PACKAGE_NAME orvanto)
set(CPACK_PACKAGE_VENDOR "The Orvanto developers")
set(CPACK_PACKAGE_CONTACT "The Orvanto developers <dev@orvanto.app>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://orvanto.app")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop chat client for language-model services")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvanto is a chat client for OpenAI chat completions and Google Gemini.
Answers stream in and are shown as Markdown; every message carries an
estimated token count and cost, a monthly budget warns before its limit,
and an analytics page breaks spending down by service, model and day.
Chats stay in a local database and API keys in the system keyring.")
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Installing and packaging take the build as it is (./dev builds first), so that the package check
# never starts a build of every test in a tree that is only partly built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_STRIP_FILES ON)
# Packages must not depend on the umask of whoever builds them.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(UNIX AND NOT APPLE)
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION net)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # Libraries the programs link come from the shared-library scan. The scan cannot see what Qt
    # loads at run time: the QML modules the screens import are named here, and the folder list
    # the toolkit's own save dialog is built on where the desktop offers no dialog of its own.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, \
qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, \
qml6-module-qtquick-shapes, qml6-module-qtquick-templates, qml6-module-qtquick-window, \
qml6-module-qtquick-dialogs, qml6-module-qt-labs-folderlistmodel")
    # Keys need a Secret Service; answers in Chinese, Japanese, Korean, Arabic and emoji need fonts
    # that cover them (the bundled Inter is Latin, Greek and Cyrillic only).
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
        "gnome-keyring | kwalletmanager | keepassxc, fonts-noto-cjk, fonts-noto-core, \
fonts-noto-color-emoji, qt6-wayland")
endif()

include(CPack)
