// Showing a file in the file manager over a private D-Bus: the freedesktop ShowItems call with
// the file's address, and the folder opened instead when no file manager answers.
#include <memory>
#include <optional>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "Eventually.h"
#include "platform/FileReveal.h"

namespace {

// A private bus for one test: its own dbus-daemon, ended with the test. It knows no
// activatable services, so a real file manager on the machine is never started by a test.
class PrivateBus {
public:
    PrivateBus()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() || !folder_.isValid())
            return;
        const QString config = folder_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                      QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted(TestSupport::generousWait))
            return;
        // A daemon that never prints its address leaves it empty, and the tests skip.
        (void)QTest::qWaitFor([&] { return daemon_.canReadLine() || daemon_.state() != QProcess::Running; },
                              TestSupport::generousWait);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            daemon_.waitForFinished(TestSupport::generousWait);
        }
    }
    const QString& address() const { return address_; }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
};

// A stand-in file manager: answers ShowItems and remembers what it was asked to show.
class FakeFileManager final : public QDBusVirtualObject {
public:
    std::vector<QStringList> shown;
    std::vector<QString> startupIDs;

    QString introspect(const QString&) const override
    {
        return QStringLiteral(R"(<interface name="org.freedesktop.FileManager1">)"
                              R"(<method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>)"
                              R"(</interface>)");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QStringLiteral("org.freedesktop.FileManager1")
            || message.member() != QStringLiteral("ShowItems") || message.arguments().size() != 2)
            return false;
        shown.push_back(message.arguments().at(0).toStringList());
        startupIDs.push_back(message.arguments().at(1).toString());
        connection.send(message.createReply());
        return true;
    }
};

TEST(FileReveal, AsksTheFileManagerToShowExactlyThatFile)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-file-manager"));
    ASSERT_TRUE(service.isConnected());
    FakeFileManager manager;
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    std::vector<QUrl> opened;
    Corvane::DesktopFileRevealer revealer(bus.address(), [&](const QUrl& folder, const Corvane::FileRevealer::Outcome&) {
        opened.push_back(folder);
    });
    std::optional<bool> outcome;
    revealer.reveal("/tmp/Launcher Updates/ab#c.zip", [&](bool shown) { outcome = shown; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.shown.empty(); }, TestSupport::generousWait));
    EXPECT_EQ(manager.shown[0], QStringList{QStringLiteral("file:///tmp/Launcher%20Updates/ab%23c.zip")});
    EXPECT_EQ(manager.startupIDs[0], QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, TestSupport::generousWait));
    EXPECT_TRUE(*outcome);
    EXPECT_TRUE(opened.empty());

    service.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
}

TEST(FileReveal, WithoutAFileManagerTheFolderIsOpened)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    // The folder's handler answers for the whole request, here that it could not open it.
    std::vector<QUrl> opened;
    Corvane::DesktopFileRevealer revealer(bus.address(), [&](const QUrl& folder, const Corvane::FileRevealer::Outcome& done) {
        opened.push_back(folder);
        done(false);
    });
    std::optional<bool> outcome;
    revealer.reveal("/tmp/updates/package.zip", [&](bool shown) { outcome = shown; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, TestSupport::generousWait));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/updates"))});
    EXPECT_EQ(outcome, std::optional<bool>(false));
}

TEST(FileReveal, WithoutABusTheFolderIsOpened)
{
    std::vector<QUrl> opened;
    Corvane::DesktopFileRevealer revealer(QStringLiteral("unix:path=/nonexistent/corvane-bus"),
                                          [&](const QUrl& folder, const Corvane::FileRevealer::Outcome& done) {
                                              opened.push_back(folder);
                                              done(true);
                                          });
    std::optional<bool> outcome;
    revealer.reveal("/tmp/updates/package.zip", [&](bool shown) { outcome = shown; });
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/updates"))});
    EXPECT_EQ(outcome, std::optional<bool>(true));

    // A folder goes to the same handler.
    revealer.openFolder("/tmp/games/macOS", [&](bool shown) { outcome = shown; });
    EXPECT_EQ(opened.back(), QUrl::fromLocalFile(QStringLiteral("/tmp/games/macOS")));
}

// The desktop's own handler: xdg-open's exit status is the answer. A PATH whose xdg-open fails
// (as the real one does when no application handles folders) reads as not shown.
TEST(FileReveal, DesktopHandlerThatFailsReportsNotShown)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    QFile script(bin.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 3\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8());
    std::optional<bool> outcome;
    Corvane::DesktopFileRevealer::openWithDesktop(QUrl::fromLocalFile(QStringLiteral("/tmp")), [&](bool shown) { outcome = shown; });
    qputenv("PATH", path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, TestSupport::generousWait));
    EXPECT_FALSE(*outcome);
}

} // namespace
