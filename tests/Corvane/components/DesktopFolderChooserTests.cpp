// The desktop's folder chooser over D-Bus, against a stand-in of the XDG desktop portal on a
// private bus of the test's own: what the launcher asks (a folder, one, with its texts and where
// to start), and each answer: a folder, a cancel, a failure, a refused call, no portal at all.
#include "CaseNames.h"
#include "DesktopFolderChooser.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// One minute, used for the daemon's start, for reading its address and for the chooser's answer.
constexpr int generousWait = 60'000;
// The XDG desktop portal's bus name and object path; the portal registers them only in cases that
// have a portal.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// A bus daemon that activates nothing, for this test alone.
class PrivateBus {
public:
    // Writes a session-type config that listens in the temporary directory and allows every send
    // and ownership, then starts dbus-daemon and reads the address it prints; any failure leaves
    // address empty, which the test asserts against.
    PrivateBus()
    {
        if (!scratch.isValid())
            return;
        const QString config = scratch.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)").arg(scratch.path()).toUtf8());
        file.close();
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon.waitForStarted(generousWait))
            return;
        QByteArray line;
        // Collects output until the first newline; the wait's result is dropped because an empty
        // or partial address fails the test's own check.
        static_cast<void>(QTest::qWaitFor([&] { line += daemon.readAllStandardOutput(); return line.contains('\n'); }, generousWait));
        address = QString::fromUtf8(line.trimmed());
    }
    // Stops the daemon only if it is still running and waits for it, so no daemon outlives the
    // test.
    ~PrivateBus()
    {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(generousWait);
        }
    }

    QString address;

private:
    QTemporaryDir scratch;
    QProcess daemon;
};

// folder sends response 0 with a uris result, cancel sends 1, failure sends 2, and errorReply
// answers the OpenFile call itself with a D-Bus error.
enum class Answer { folder, cancel, failure, errorReply };

// The portal's FileChooser as far as the launcher uses it.
class FakePortal : public QDBusVirtualObject {
public:
    explicit FakePortal(QDBusConnection bus) : bus(bus) {}

    // Returns no introspection data; plain method calls are dispatched to handleMessage without
    // it.
    QString introspect(const QString&) const override { return {}; }

    // Returns false for anything but FileChooser.OpenFile; otherwise it records the arguments and
    // replies either with an error or with a request handle whose Response signal follows later.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.portal.FileChooser")
            || message.member() != QLatin1String("OpenFile"))
            return false;
        asked = message.arguments();
        if (answer == Answer::errorReply) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"), QStringLiteral("no")));
            return true;
        }
        const QVariantMap options = qdbus_cast<QVariantMap>(asked.value(2));
        // Builds the request path from the caller's unique name: for example ":1.42" loses its
        // colon and its dots become underscores, giving ".../request/1_42/" followed by the
        // caller's handle_token.
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString handle = portalPath + QStringLiteral("/request/") + sender + u'/'
            + options.value(QStringLiteral("handle_token")).toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        // The player answers a moment later, on the request object.
        QMetaObject::invokeMethod(qApp, [this, handle] { respond(handle); }, Qt::QueuedConnection);
        return true;
    }

    void respond(const QString& handle)
    {
        QDBusMessage signal = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        QVariantMap results;
        uint response = 0;
        if (answer == Answer::cancel)
            response = 1;
        else if (answer == Answer::failure)
            response = 2;
        else
            results.insert(QStringLiteral("uris"), QStringList{chosen});
        // Response carries the uint code first and then the a{sv} results, in that order.
        signal << response << results;
        bus.send(signal);
    }

    QDBusConnection bus;
    Answer answer = Answer::folder;
    // Percent-encoded, so the test also checks that the chooser hands back the decoded local path.
    QString chosen = QStringLiteral("file:///home/player/%E6%B8%B8%E6%88%8F%E5%BA%93");
    // The last OpenFile arguments: parent window, title and options.
    QVariantList asked;
};

struct AnswerCase {
    const char* name;
    Answer answer;
    bool portalPresent;
    const char* expected; // "chosen", "cancelled" or "unavailable"
};

class DesktopFolderChooserTest : public ::testing::TestWithParam<AnswerCase> {};

// Runs the chooser against a private bus with separate launcher and portal connections and
// requires exactly one of the three signals, the one that matches the case; when a portal exists
// it also checks what was asked.
TEST_P(DesktopFolderChooserTest, AsksForOneFolderAndAnswersOnce)
{
    const AnswerCase& c = GetParam();
    PrivateBus privateBus;
    ASSERT_FALSE(privateBus.address.isEmpty()) << "no private bus";
    // Two named connections give the launcher and portal different unique names, so the request
    // handle depends on a real sender.
    QDBusConnection launcherBus = QDBusConnection::connectToBus(privateBus.address, QStringLiteral("launcher"));
    QDBusConnection portalBus = QDBusConnection::connectToBus(privateBus.address, QStringLiteral("portal"));
    ASSERT_TRUE(launcherBus.isConnected() && portalBus.isConnected());
    FakePortal portal(portalBus);
    portal.answer = c.answer;
    // Without registration the portal name has no owner, and the chooser must report unavailable.
    if (c.portalPresent) {
        ASSERT_TRUE(portalBus.registerService(portalService));
        ASSERT_TRUE(portalBus.registerVirtualObject(portalPath, &portal));
    }

    {
        // Scoped so that the chooser and its spies are destroyed before the named connections are
        // dropped below.
        DesktopFolderChooser chooser(launcherBus, nullptr);
        QSignalSpy chosen(&chooser, &DesktopFolderChooser::chosen);
        QSignalSpy cancelled(&chooser, &DesktopFolderChooser::cancelled);
        QSignalSpy unavailable(&chooser, &DesktopFolderChooser::unavailable);
        const QString message = QStringLiteral("启动器将在所选文件夹中创建 CorvaneGames；现有安装不会自动移动。");
        chooser.open(message, QStringLiteral("选择安装位置"), QUrl::fromLocalFile(QStringLiteral("/home/player/下载")));
        const auto answers = [&] { return chosen.size() + cancelled.size() + unavailable.size(); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers() > 0; }, generousWait)) << "no answer";
        // One answer only, and the chooser may be asked again.
        QTest::qWait(0);
        EXPECT_EQ(answers(), 1);
        EXPECT_FALSE(chooser.busy());
        // A zero size counts as false, so the first spy with a signal names the outcome.
        const std::string got = chosen.size() ? "chosen" : cancelled.size() ? "cancelled" : "unavailable";
        EXPECT_EQ(got, c.expected);
        if (chosen.size()) {
            EXPECT_EQ(chosen.first().first().toUrl().toLocalFile(), QStringLiteral("/home/player/游戏库"));
        }

        if (c.portalPresent) {
            // The question: one folder, no files, with the texts, starting where asked.
            ASSERT_EQ(portal.asked.size(), 3);
            // The second argument, the title, must be the first text passed to open().
            EXPECT_EQ(portal.asked.at(1).toString(), message);
            const QVariantMap options = qdbus_cast<QVariantMap>(portal.asked.at(2));
            EXPECT_TRUE(options.value(QStringLiteral("directory")).toBool());
            EXPECT_FALSE(options.value(QStringLiteral("multiple")).toBool());
            EXPECT_EQ(options.value(QStringLiteral("accept_label")).toString(), QStringLiteral("选择安装位置"));
            // current_folder is compared as bytes including a terminating NUL, because sizeof on
            // the literal counts its trailing zero.
            EXPECT_EQ(options.value(QStringLiteral("current_folder")).toByteArray(), QByteArray("/home/player/下载", sizeof("/home/player/下载")));
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("launcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
}

const AnswerCase answers[] = {
    {"FolderChosen", Answer::folder, true, "chosen"},
    {"Cancelled", Answer::cancel, true, "cancelled"},
    {"PortalFailed", Answer::failure, true, "unavailable"},
    {"PortalRefusesTheCall", Answer::errorReply, true, "unavailable"},
    {"NoPortal", Answer::folder, false, "unavailable"},
};
INSTANTIATE_TEST_SUITE_P(Portal, DesktopFolderChooserTest, ::testing::ValuesIn(answers), TestSupport::ByCaseName());

// A platform without a desktop (the offscreen one of the tests) has no chooser of its own: the
// launcher's panel is asked for at once.
TEST(DesktopFolderChooserPlatform, OffscreenDrawsTheLaunchersOwnPanel)
{
    // Built without a bus; unavailable is counted right after open() with no wait, so on the
    // offscreen platform it has to be emitted synchronously.
    DesktopFolderChooser chooser;
    QSignalSpy unavailable(&chooser, &DesktopFolderChooser::unavailable);
    chooser.open(QStringLiteral("t"), QStringLiteral("a"), QUrl());
    EXPECT_EQ(unavailable.size(), 1);
    EXPECT_FALSE(chooser.busy());
}

} // namespace
