# The window: shell (frame, menu, quit rules), the shared components, the pages and the executable.
# QML and C++ files are picked up by folder, so a page added under pages/<page>/ needs no edit here.

pkg_check_modules(MD4C REQUIRED IMPORTED_TARGET md4c)
# The window's desktop entry is named in its X11 properties through Qt's xcb connection.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
find_package(Qt6 6.4 REQUIRED COMPONENTS Network Svg Widgets DBus)

# The file manager is asked over D-Bus to show a downloaded launcher package.
target_link_libraries(CorvanePlatform PRIVATE Qt6::DBus)

file(GLOB CORVANE_SHELL_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/shell/*.h
  ${CMAKE_CURRENT_SOURCE_DIR}/components/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/components/*.h)
list(FILTER CORVANE_SHELL_SOURCES EXCLUDE REGEX "/shell/main\\.cpp$")
file(GLOB_RECURSE CORVANE_PAGE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/pages/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/pages/*.h)

file(GLOB_RECURSE CORVANE_QML_ABSOLUTE CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/*.qml ${CMAKE_CURRENT_SOURCE_DIR}/components/*.qml
  ${CMAKE_CURRENT_SOURCE_DIR}/pages/*.qml)
set(CORVANE_QML_FILES)
foreach(file ${CORVANE_QML_ABSOLUTE})
  file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${file})
  list(APPEND CORVANE_QML_FILES ${rel})
endforeach()

file(GLOB_RECURSE CORVANE_RESOURCE_ABSOLUTE CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/icons/*.svg
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/images/*.svg
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/images/*.png
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/images/*.jpg
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/fonts/*.ttf
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/fonts/*.otf)
set(CORVANE_RESOURCE_FILES)
foreach(file ${CORVANE_RESOURCE_ABSOLUTE})
  file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${file})
  list(APPEND CORVANE_RESOURCE_FILES ${rel})
endforeach()

# The model's type is used from QML under its own name; its metatypes come from its library.
if(NOT TARGET CorvaneModel_metatypes_done)
  qt_extract_metatypes(CorvaneModel)
  add_custom_target(CorvaneModel_metatypes_done)
endif()

add_library(CorvaneViews STATIC ${CORVANE_SHELL_SOURCES} ${CORVANE_PAGE_SOURCES})
target_include_directories(CorvaneViews PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/shell
  ${CMAKE_CURRENT_SOURCE_DIR}/components ${CMAKE_CURRENT_SOURCE_DIR}/pages)
target_compile_definitions(CorvaneViews PUBLIC CORVANE_VERSION="${PROJECT_VERSION}")
# The QML type registrations name a page's view-model header by its bare file name.
file(GLOB CORVANE_PAGE_FOLDERS LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/pages/*)
foreach(folder ${CORVANE_PAGE_FOLDERS})
  if(IS_DIRECTORY ${folder})
    target_include_directories(CorvaneViews PRIVATE ${folder})
  endif()
endforeach()
# The settings page's open-source credit line names the versions this build found.
set(CORVANE_CREDIT_VERSIONS
  CORVANE_LIBZIP_VERSION="${LIBZIP_VERSION}"
  CORVANE_QT_VERSION="${Qt6_VERSION}"
  CORVANE_QCORO_VERSION="${QCoro6_VERSION}"
  CORVANE_QTKEYCHAIN_VERSION="${Qt6Keychain_VERSION}"
  CORVANE_CURL_VERSION="${CURL_VERSION_STRING}"
  CORVANE_OPENSSL_VERSION="${OPENSSL_VERSION}"
  CORVANE_ZLIB_VERSION="${ZLIB_VERSION_STRING}"
  CORVANE_NLOHMANN_JSON_VERSION="${nlohmann_json_VERSION}"
  CORVANE_PLIST_VERSION="${PLIST_VERSION}"
  CORVANE_UTF8PROC_VERSION="${UTF8PROC_VERSION}"
  CORVANE_MD4C_VERSION="${MD4C_VERSION}")
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/pages/settings/OpenSourceCredits.cpp PROPERTIES
  COMPILE_DEFINITIONS "${CORVANE_CREDIT_VERSIONS}")
target_link_libraries(CorvaneViews PUBLIC CorvaneModel Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick
  Qt6::QuickControls2 Qt6::Network Qt6::Svg Qt6::Widgets QCoro6::Core
  PRIVATE PkgConfig::MD4C PkgConfig::XCB)

# qmlcachegen compiles the bindings it can type to C++ ahead of time (the rest stay bytecode).
qt_add_qml_module(CorvaneViews
  URI Corvane
  VERSION 1.0
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/Corvane
  DEPENDENCIES QtQuick QtQuick.Controls
  QML_FILES ${CORVANE_QML_FILES}
  RESOURCES ${CORVANE_RESOURCE_FILES}
)

qt_add_executable(corvane ${CMAKE_CURRENT_SOURCE_DIR}/shell/main.cpp)
target_link_libraries(corvane PRIVATE CorvaneViews CorvaneViewsplugin)
set_target_properties(corvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# qmllint over every QML file of the module, as one test.
add_test(NAME CorvaneQmlLint
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
    /usr/lib/qt6/bin/qmllint -I ${CMAKE_BINARY_DIR}/qml ${CORVANE_QML_ABSOLUTE})

install(TARGETS corvane RUNTIME DESTINATION bin)

# Desktop integration: the launcher in the desktop's application list, with its icon. The entry
# names the installed executable by its full path, worked out when installing (the prefix may be
# given to cmake --install).
include(GNUInstallDirs)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/images/LauncherLogo.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME cn.tolv.Corvane.svg)
install(CODE "set(CORVANE_EXECUTABLE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvane\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/resources/cn.tolv.Corvane.desktop.in\"
    \"${CMAKE_CURRENT_BINARY_DIR}/cn.tolv.Corvane.desktop\" @ONLY)")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cn.tolv.Corvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
