// The launcher started outside a graphical session, or with a DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM whose server has gone or whose platform is not installed: it ends at once with
// one line that says so, instead of Qt's abort that suggests reinstalling.
#include "Eventually.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct Case {
    const char* name;
    // The display variables as the start finds them; the others are removed.
    QList<std::pair<QString, QString>> variables;
    // What the line names besides the missing session, if anything.
    QString names = {};
};

// A display number no X server on this machine listens on, and a Wayland socket name no
// compositor does.
const QString goneDisplay = QStringLiteral(":4093");
const QString goneWayland = QStringLiteral("corvane-gone-wayland-0");

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class StartWithoutDisplay : public testing::TestWithParam<Case> {};

TEST_P(StartWithoutDisplay, SaysAGraphicalSessionIsNeeded)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        environment.remove(QString::fromLatin1(name));
    for (const auto& [name, value] : GetParam().variables)
        environment.insert(name, value);

    ASSERT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + goneDisplay.mid(1)))
        << "an X server listens on " << goneDisplay.toStdString();
    ASSERT_FALSE(QFileInfo::exists(environment.value(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/nonexistent"))
        + u'/' + goneWayland))
        << "a compositor listens on " << goneWayland.toStdString();

    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.start(QStringLiteral(CORVANE_EXECUTABLE), {});
    ASSERT_TRUE(launcher.waitForFinished(TestSupport::generousWait));
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.exitCode(), 1);
    const QStringList lines = QString::fromUtf8(launcher.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("graphical session"))) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(GetParam().names)) << lines.first().toStdString();
    EXPECT_FALSE(lines.first().contains(QStringLiteral("Reinstalling"))) << lines.first().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Display, StartWithoutDisplay,
    testing::Values(Case{"NoVariables", {}},
        Case{"EmptyVariables", {{QStringLiteral("DISPLAY"), QString()}, {QStringLiteral("WAYLAND_DISPLAY"), QString()}}},
        // The session has ended, its variable has not (run.sh from an old terminal).
        Case{"XServerGone", {{QStringLiteral("DISPLAY"), goneDisplay}}, QStringLiteral("DISPLAY=") + goneDisplay},
        Case{"WaylandServerGone", {{QStringLiteral("WAYLAND_DISPLAY"), goneWayland}},
            QStringLiteral("WAYLAND_DISPLAY=") + goneWayland},
        // A platform chosen on purpose whose server has gone, or whose plugin is not installed.
        Case{"WaylandChosenServerGone",
            {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland")},
                {QStringLiteral("WAYLAND_DISPLAY"), goneWayland}},
            QStringLiteral("QT_QPA_PLATFORM=wayland, WAYLAND_DISPLAY=") + goneWayland},
        Case{"XcbChosenServerGone",
            {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}, {QStringLiteral("DISPLAY"), goneDisplay}},
            QStringLiteral("QT_QPA_PLATFORM=xcb, DISPLAY=") + goneDisplay},
        Case{"ChosenPlatformNotInstalled", {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("corvane-none")}},
            QStringLiteral("QT_QPA_PLATFORM=corvane-none")}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
