// Signed out, several buttons read "登录账号" at once (the header's, the sign-in prompt of a page,
// a leaderboard's, one on every preview card of a board that needs an account). A screen reader
// that lists the buttons must tell them apart: each is named by where it stands, and its name
// still holds the text it shows, so a spoken "登录账号" finds it.
#include "PageWindowTest.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace PageTesting;
using Page = Corvane::LauncherModel::LauncherPage;

class SignInButtonNamesWindowTest : public PageWindowTest {
protected:
    // The accessible names of the shown buttons that read "登录账号".
    QStringList signInButtonNames()
    {
        QStringList names;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->inherits("QQuickAbstractButton") && at->property("text").toString() == QStringLiteral("登录账号")
                && shown(at)) {
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(at);
                names << (face ? face->text(QAccessible::Name) : QString());
            }
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        walk(TestSupport::windowRoot(window));
        return names;
    }
};

TEST_F(SignInButtonNamesWindowTest, ButtonsThatReadTheSameAreNamedApart)
{
    ASSERT_NO_FATAL_FAILURE(openLauncher());
    struct Place {
        const char* name;
        Page page;
        const char* metric; // the board the rankings page opens, when it is the page
        int atLeast;        // buttons that read "登录账号" there
    };
    // The home page: the header's and those of the four preview cards of boards that need an account.
    const Place places[] = {{"home page", Page::game, nullptr, 5}, {"player center", Page::profile, nullptr, 2},
        {"knowledge challenge", Page::quiz, nullptr, 2}, {"careers", Page::career, nullptr, 2},
        {"a leaderboard that needs an account", Page::rankings, "knowledge", 2}};
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        if (place.metric)
            model->setProperty("rankingMetric", QString::fromLatin1(place.metric));
        model->setPage(place.page);
        QStringList names;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            names = signInButtonNames();
            return names.size() >= place.atLeast;
        }, generousWait)) << names.join(u" | ").toStdString();
        for (const QString& name : names)
            EXPECT_TRUE(name.contains(QStringLiteral("登录账号"))) << name.toStdString();
        QStringList distinct = names;
        distinct.removeDuplicates();
        EXPECT_EQ(distinct.size(), names.size()) << names.join(u" | ").toStdString();
        // More than the shown text: each says where it stands.
        EXPECT_FALSE(names.contains(QStringLiteral("登录账号"))) << names.join(u" | ").toStdString();
    }
}

} // namespace
