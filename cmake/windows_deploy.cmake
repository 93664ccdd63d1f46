# Windows: the install folder holds everything the programs need, so it (and the installer made from
# it) runs on a Windows without Qt or the compiler's runtime. There is no windeployqt for a Linux
# host, so this does its job: the programs, qt.conf, the Qt plugins and QML modules the app loads
# at run time, and every DLL all of those import (found by reading their import tables), flat in
# the install folder.
#
#   ORVANTO_DEPLOY_QML_ROOTS   folders whose QML files name the QML modules to deploy (the app's
#                              screens; a test run adds its driver scripts)
#   ORVANTO_DEPLOY_DLL_DIRS    where the imported DLLs are looked up (Qt's bin folder and the
#                              compiler's runtime by default)

set(ORVANTO_DEPLOY_QML_ROOTS ${PROJECT_SOURCE_DIR}/src CACHE STRING
    "Folders whose QML files name the QML modules to deploy")

get_filename_component(orvanto_qt_prefix "${QT6_INSTALL_PREFIX}" ABSOLUTE)
set(orvanto_runtime_dirs ${orvanto_qt_prefix}/${QT6_INSTALL_BINS})
if(MINGW)
    # The compiler's runtime DLLs, which the Qt DLLs import (the programs link it statically).
    foreach(runtime_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime_dll}
            OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(IS_ABSOLUTE "${runtime_path}")
            get_filename_component(runtime_dir "${runtime_path}" DIRECTORY)
            list(APPEND orvanto_runtime_dirs ${runtime_dir})
        endif()
    endforeach()
    foreach(runtime_dir /usr/${CMAKE_CXX_COMPILER_TARGET}/lib /usr/x86_64-w64-mingw32/lib)
        if(EXISTS ${runtime_dir}/libwinpthread-1.dll)
            list(APPEND orvanto_runtime_dirs ${runtime_dir})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES orvanto_runtime_dirs)
endif()
set(ORVANTO_DEPLOY_DLL_DIRS "${orvanto_runtime_dirs}" CACHE STRING
    "Where the DLLs the programs import are looked up")

set(orvanto_programs orvanto-cli)
if(TARGET orvanto)
    list(APPEND orvanto_programs orvanto)
endif()
install(TARGETS ${orvanto_programs} RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/assets/fonts/Inter-OFL.txt
    ${PROJECT_SOURCE_DIR}/assets/fonts/MaterialIcons-Apache-2.0.txt DESTINATION licenses)

# Qt looks for its plugins and QML modules relative to the program, not to the folder Qt was
# built for.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/qt.conf
    "[Paths]\nPrefix = .\nPlugins = plugins\nQmlImports = qml\n")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qt.conf DESTINATION .)

set(orvanto_deploy_qml OFF)
set(orvanto_qmlimportscanner "")
if(TARGET orvanto)
    set(orvanto_deploy_qml ON)
    set(orvanto_qmlimportscanner "$<TARGET_FILE:Qt6::qmlimportscanner>")
endif()

# Reads the import tables of the programs and DLLs (MinGW's binutils; an MSVC build without them
# deploys everything but the DLLs, which windeployqt can add).
find_program(ORVANTO_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump)
if(NOT ORVANTO_OBJDUMP)
    message(WARNING "objdump not found: the install folder will lack the DLLs the programs import")
endif()

install(CODE "
set(ORVANTO_QT_PREFIX \"${orvanto_qt_prefix}\")
set(ORVANTO_QT_PLUGINS \"${orvanto_qt_prefix}/${QT6_INSTALL_PLUGINS}\")
set(ORVANTO_QT_QML \"${orvanto_qt_prefix}/${QT6_INSTALL_QML}\")
set(ORVANTO_DEPLOY_QML ${orvanto_deploy_qml})
set(ORVANTO_QMLIMPORTSCANNER \"${orvanto_qmlimportscanner}\")
set(ORVANTO_DEPLOY_QML_ROOTS \"${ORVANTO_DEPLOY_QML_ROOTS}\")
set(ORVANTO_DEPLOY_DLL_DIRS \"${ORVANTO_DEPLOY_DLL_DIRS}\")
set(ORVANTO_OBJDUMP \"${ORVANTO_OBJDUMP}\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/windows_deploy_install.cmake)
