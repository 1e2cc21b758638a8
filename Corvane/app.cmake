# The window, floor by floor: what every view shares (the model's handle for QML), the shared
# components, the pages, and the shell with the executable. Each floor is a library and a QML
# module of its own that sees only the include folders and modules of the floors below it, so a
# wrong-way include or type use fails to build (or to pass qmllint):
#   Corvane (shell/)  ->  Corvane.Pages (pages/)  ->  Corvane.Components (components/)
#   ->  Corvane.Shared (shared/)  ->  the model and platform libraries.
# QML and C++ files are picked up by folder, so a page added under pages/<page>/ needs no edit here.

pkg_check_modules(MD4C REQUIRED IMPORTED_TARGET md4c)
# The window's desktop entry is named in its X11 properties through Qt's xcb connection.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
find_package(Qt6 6.4 REQUIRED COMPONENTS Network Svg Widgets DBus)

# The file manager is asked over D-Bus to show a downloaded launcher package.
target_link_libraries(CorvanePlatform PRIVATE Qt6::DBus)

# The QML files of one floor, relative to this folder as qt_add_qml_module wants them.
function(corvane_qml_files out)
  file(GLOB_RECURSE absolute CONFIGURE_DEPENDS ${ARGN})
  set(relative)
  foreach(file ${absolute})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${file})
    list(APPEND relative ${rel})
  endforeach()
  set(${out} ${relative} PARENT_SCOPE)
endfunction()

# qt_add_qml_module puts the folder of the CMakeLists on the include path of the module's
# library; here that is Corvane/, from which a floor would reach "shell/..." or "pages/...". The
# type registrations name each header by its bare file name and need it not.
function(corvane_keep_floor_includes target)
  get_target_property(folders ${target} INCLUDE_DIRECTORIES)
  list(REMOVE_ITEM folders ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${target} PROPERTIES INCLUDE_DIRECTORIES "${folders}")
endfunction()

# The model's type is used from QML under its own name; its metatypes come from its library.
qt_extract_metatypes(CorvaneModel)

# ---- What every view floor shares: the model's handle, its QML type, opening web pages ----
file(GLOB CORVANE_SHARED_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/shared/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/shared/*.h)
add_library(CorvaneShared STATIC ${CORVANE_SHARED_SOURCES})
target_include_directories(CorvaneShared PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/shared)
target_compile_definitions(CorvaneShared PUBLIC CORVANE_VERSION="${PROJECT_VERSION}")
target_link_libraries(CorvaneShared PUBLIC CorvaneModel Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick)
qt_add_qml_module(CorvaneShared
  URI Corvane.Shared
  VERSION 1.0
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/Corvane/Shared
)
corvane_keep_floor_includes(CorvaneShared)

# ---- The remote pictures' decoding: Qt's image readers and nothing of the window, a floor of its
# own below the components that the window and the fuzz target link alike ----
file(GLOB CORVANE_DECODING_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/components/decoding/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/components/decoding/*.h)
add_library(CorvanePictureDecoding STATIC ${CORVANE_DECODING_SOURCES})
target_include_directories(CorvanePictureDecoding PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/components/decoding)
target_link_libraries(CorvanePictureDecoding PUBLIC Qt6::Gui PRIVATE ZLIB::ZLIB)
# Qt's include root is on every path, so a header named by its module's folder (<QtQuick/QQuickItem>)
# is found though the library links Qt Gui alone. Every header of such a module includes the
# module's global header: in this library's own sources, that header stops the build.
set(CORVANE_DECODING_FENCE ${CMAKE_BINARY_DIR}/include/decoding-fence)
foreach(module Qml Quick Widgets Network Svg DBus)
  string(TOLOWER ${module} lower)
  file(CONFIGURE OUTPUT ${CORVANE_DECODING_FENCE}/Qt${module}/qt${lower}global.h
    CONTENT "#error \"The picture decoding uses Qt Core and Qt Gui alone, not Qt ${module}.\"\n")
endforeach()
target_include_directories(CorvanePictureDecoding BEFORE PRIVATE ${CORVANE_DECODING_FENCE})

# ---- The shared components ----
file(GLOB CORVANE_COMPONENT_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/components/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/components/*.h)
corvane_qml_files(CORVANE_COMPONENT_QML ${CMAKE_CURRENT_SOURCE_DIR}/components/*.qml)
add_library(CorvaneComponents STATIC ${CORVANE_COMPONENT_SOURCES})
target_include_directories(CorvaneComponents PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/components)
target_link_libraries(CorvaneComponents PUBLIC CorvaneShared CorvaneSharedplugin CorvanePictureDecoding Qt6::Quick
  Qt6::QuickControls2 Qt6::Network Qt6::Svg Qt6::DBus QCoro6::Core PRIVATE PkgConfig::MD4C)
# The pictures, symbols and fonts every floor shows, at :/Corvane/resources/.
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
qt_add_resources(CorvaneComponents corvane_resources PREFIX /Corvane FILES ${CORVANE_RESOURCE_FILES})
# qmlcachegen compiles the bindings it can type to C++ ahead of time (the rest stay bytecode).
qt_add_qml_module(CorvaneComponents
  URI Corvane.Components
  VERSION 1.0
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/Corvane/Components
  IMPORTS Corvane.Shared
  DEPENDENCIES QtQuick QtQuick.Controls Corvane.Shared
  QML_FILES ${CORVANE_COMPONENT_QML}
)
corvane_keep_floor_includes(CorvaneComponents)

# ---- The pages ----
file(GLOB_RECURSE CORVANE_PAGE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/pages/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/pages/*.h)
corvane_qml_files(CORVANE_PAGE_QML ${CMAKE_CURRENT_SOURCE_DIR}/pages/*.qml)
add_library(CorvanePages STATIC ${CORVANE_PAGE_SOURCES})
target_include_directories(CorvanePages PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/pages)
# The QML type registrations name a page's view-model header by its bare file name.
file(GLOB CORVANE_PAGE_FOLDERS LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/pages/*)
foreach(folder ${CORVANE_PAGE_FOLDERS})
  if(IS_DIRECTORY ${folder})
    target_include_directories(CorvanePages PRIVATE ${folder})
  endif()
endforeach()
# The settings page's open-source credit line names the versions this build found.
set(CORVANE_CREDIT_VERSIONS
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
target_link_libraries(CorvanePages PUBLIC CorvaneComponents CorvaneComponentsplugin)
qt_add_qml_module(CorvanePages
  URI Corvane.Pages
  VERSION 1.0
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/Corvane/Pages
  IMPORTS Corvane.Components
  DEPENDENCIES QtQuick QtQuick.Controls Corvane.Components
  QML_FILES ${CORVANE_PAGE_QML}
)
corvane_keep_floor_includes(CorvanePages)

# ---- The shell: window, frame, menus, quit rules ----
file(GLOB CORVANE_SHELL_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/shell/*.h)
list(FILTER CORVANE_SHELL_SOURCES EXCLUDE REGEX "/shell/main\\.cpp$")
corvane_qml_files(CORVANE_SHELL_QML ${CMAKE_CURRENT_SOURCE_DIR}/shell/*.qml)
add_library(CorvaneViews STATIC ${CORVANE_SHELL_SOURCES})
target_include_directories(CorvaneViews PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/shell)
target_link_libraries(CorvaneViews PUBLIC CorvanePages CorvanePagesplugin Qt6::Widgets
  PRIVATE PkgConfig::XCB)
qt_add_qml_module(CorvaneViews
  URI Corvane
  VERSION 1.0
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/Corvane
  IMPORTS Corvane.Pages
  DEPENDENCIES QtQuick QtQuick.Controls Corvane.Pages
  QML_FILES ${CORVANE_SHELL_QML}
)

qt_add_executable(corvane ${CMAKE_CURRENT_SOURCE_DIR}/shell/main.cpp)
target_link_libraries(corvane PRIVATE CorvaneViews CorvaneViewsplugin ${CMAKE_DL_LIBS})
set_target_properties(corvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# qmllint over every QML file of the window, as one test: a type used from a floor above the
# file's own is not found there.
add_test(NAME CorvaneQmlLint
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
    /usr/lib/qt6/bin/qmllint -I ${CMAKE_BINARY_DIR}/qml
    ${CORVANE_SHELL_QML} ${CORVANE_PAGE_QML} ${CORVANE_COMPONENT_QML}
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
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
