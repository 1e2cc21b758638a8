#pragma once
#include <QUrl>

class QCoreApplication;
class QGuiApplication;
class QQmlEngine;
class QWindow;

namespace Corvane {
class LauncherModel;
}

// The application's set-up, shared by the launcher, the development harness and the window
// tests, so each opens the very same window.
namespace Shell {

// The main window's QML.
QUrl mainWindowUrl();

// Name, version, the CJK application font, the controls' style, and the rule that closing the
// window does not end the launcher.
void configureApplication(QGuiApplication& application);

// Qt's own Chinese texts (qtbase) for the dialogs' standard buttons; part of
// configureApplication.
void installQtTranslations(QCoreApplication& application);

// On X11, names the window's desktop entry (the desktop file name) in the window properties
// that docks read to match a window to its entry; elsewhere nothing.
void linkToDesktopEntry(QWindow& window);

// The symbol icons, a network access that refuses every remote address (the window's pictures
// come through their one loader), password inputs that never show assistive technology their
// text, and controls that tell it when they are disabled. Every engine that builds the
// launcher's QML is configured here.
void configureEngine(QQmlEngine& engine);

// Hands the one model to the views and the quit rules, and routes the session manager's quit
// request through them.
void attachModel(QGuiApplication& application, Corvane::LauncherModel* model);

} // namespace Shell
