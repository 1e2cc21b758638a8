// The window tests of the floors below the shell open the launcher's real window through the
// window fixtures (WindowTest.h, QmlWindow.h), and that window is the shell's QML module. Its
// static plugin is registered here, beside those fixtures, for every test program that opens
// the window: the tests of a floor import no module above their own.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(CorvanePlugin)
