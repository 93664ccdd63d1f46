# The Windows installer, made by CPack with NSIS (makensis; Debian's nsis package on a Linux build
# machine): installs the deployed folder into Program Files\Orvanto, adds a Start-menu shortcut and
# an uninstaller entry with the version and the program's icon, and installs silently with /S.
# Uninstalling removes what was installed and nothing else: the chats (Documents\orvanto_data) and
# the keys (%APPDATA%\orvanto\keys.dat) are the user's.
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_VENDOR "The Orvanto developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME orvanto-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Orvanto)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Orvanto)
set(CPACK_NSIS_PACKAGE_NAME Orvanto)
set(CPACK_NSIS_DISPLAY_NAME Orvanto)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/runner/win32/resources/orvanto.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/runner/win32/resources/orvanto.ico)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
if(TARGET orvanto)
    # The uninstaller entry's icon: the program's own.
    set(CPACK_NSIS_INSTALLED_ICON_NAME orvanto.exe)
    # Start menu: "Orvanto" starts orvanto.exe, which sits at the top of the install folder.
    set(CPACK_PACKAGE_EXECUTABLES orvanto Orvanto)
endif()
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# A 64-bit installer, like the program: it also runs where only 64-bit programs can (wine64).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
include(CPack)
