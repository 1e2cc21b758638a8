// The ledger sheet against the loopback platform: the shape checks of a page, paging by cursor
// with the window sent back as received, the continuity of later pages, retry, and replies that
// arrive after the account changed.
#include "ViewModelTest.h"
#include "profile/WalletLedgerViewModel.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using LauncherKit::JSONObject;
using LauncherKit::JSONValue;
using ModelTest::Harness;
using ModelTest::jsonObject;
using TestSupport::Reply;

constexpr const char* ledgerRoute = "/wp-json/tarvo/v1/launcher/revenue-wallet/ledger";

// A valid page: two rows, more to come behind cursor "c2", window end given as a number.
std::string pageJSON(const std::string& overrides = "")
{
    // The base page is valid but holds fallback cases. The second row has an empty description, an
    // amount that is not a number and no occurredAtUtc, and the summary's expense is not a number.
    // So one page covers both the normal and the fallback display paths.
    JSONObject page = jsonObject(R"({"retentionHours":72,"currency":"earned_grid_vouchers",
        "items":[{"description":"售电收入","occurredAtUtc":"2026-12-16 08:00","amount":"120.5","direction":"income","balanceAfter":"1620.5"},
                 {"description":"","source":"grid_fee","amount":"abc","direction":"expense","balanceAfter":"1500"}],
        "ledgerEpoch":4,"walletRevision":9,"windowEndUnixSeconds":1765872000,"hasMore":true,"nextCursor":"c2",
        "earnedVoucherBalance":"1500","summary":{"income":"120.5","expense":"oops"}})");
    // Each top-level key of the overrides replaces the base key whole, so an override of "summary"
    // or "items" replaces the whole value rather than merging into it. An empty string skips the
    // parse entirely.
    if (!overrides.empty())
        for (auto& [key, value] : jsonObject(overrides))
            page[key] = value;
    return LauncherKit::encode(page);
}

// Wraps a page with Reply::envelope, as every successful ledger reply in these tests is.
Reply page(const std::string& overrides = "")
{
    return Reply::envelope(pageJSON(overrides));
}

// Each test gets the fixture's harness and loopback platform through ViewModelTest, and the sheet
// is made by open().
class WalletLedgerTest : public PageTesting::ViewModelTest<WalletLedgerViewModel> {
protected:
    void SetUp() override
    {
        ViewModelTest::SetUp();
        // Every test begins signed in as user 1, which the launcherUserId checks rely on. A fatal
        // failure here stops the test before its body runs.
        ASSERT_TRUE(harness.signIn(1));
    }

    std::vector<TestSupport::RecordedRequest> ledgerRequests() const
    {
        // Returns only POSTs to the ledger route, in the order sent, so the counts and indexes
        // below ignore other traffic. clearLog empties it between cases.
        return harness.platform.requests("POST", ledgerRoute);
    }
};

TEST_F(WalletLedgerTest, FirstPageIsAskedForAFreshWindowAndShown)
{
    // The standing reply serves each ledger request that no enqueued reply takes.
    harness.platform.on("POST", ledgerRoute, page());
    auto* sheet = open();
    ASSERT_TRUE(settled(sheet));

    const auto sent = ledgerRequests();
    ASSERT_EQ(sent.size(), 1u);
    const JSONObject body = sent[0].json().value();
    // A fresh first page asks for 30 rows with an empty cursor and window end 0. The window end is
    // 0 because no window has been received yet.
    EXPECT_EQ(body.at("limit"), JSONValue::fromInt(30));
    EXPECT_EQ(body.at("cursor"), JSONValue::string(""));
    EXPECT_EQ(body.at("windowEndUnixSeconds"), JSONValue::fromInt(0));
    EXPECT_EQ(body.at("launcherUserId"), JSONValue::fromInt(1));

    EXPECT_FALSE(sheet->error());
    EXPECT_TRUE(sheet->hasData());
    EXPECT_TRUE(sheet->hasMore());
    // The balance text "1500" is shown grouped as "1,500". Income "120.5" is shown as is, and the
    // expense "oops" falls back to the dash.
    EXPECT_EQ(sheet->balanceText(), QStringLiteral("1,500"));
    EXPECT_EQ(sheet->incomeText(), QStringLiteral("120.5"));
    EXPECT_EQ(sheet->expenseText(), QStringLiteral("—"));

    auto& rows = sheet->entries();
    ASSERT_EQ(rows.rowCount(), 2);
    // Reads one role of one row of the entries model.
    auto role = [&](int row, int role) { return rows.data(rows.index(row), role); };
    EXPECT_EQ(role(0, WalletLedgerEntries::TitleRole).toString(), QStringLiteral("售电收入"));
    EXPECT_EQ(role(0, WalletLedgerEntries::TimeRole).toString(), QStringLiteral("2026-12-16 08:00"));
    EXPECT_EQ(role(0, WalletLedgerEntries::AmountRole).toString(), QStringLiteral("120.5"));
    EXPECT_TRUE(role(0, WalletLedgerEntries::IncomeRole).toBool());
    // The running balance is grouped the same way as the total, behind a fixed prefix: "1620.5"
    // becomes "1,620.5".
    EXPECT_EQ(role(0, WalletLedgerEntries::BalanceRole).toString(), QStringLiteral("余额 1,620.5"));
    // An empty description gives the source; an amount that is not a number shows "—" and
    // keeps the server's text as its help.
    EXPECT_EQ(role(1, WalletLedgerEntries::TitleRole).toString(), QStringLiteral("grid_fee"));
    EXPECT_EQ(role(1, WalletLedgerEntries::AmountRole).toString(), QStringLiteral("—"));
    EXPECT_EQ(role(1, WalletLedgerEntries::AmountHelpRole).toString(), QStringLiteral("abc"));
    // The direction "expense" gives a false IncomeRole.
    EXPECT_FALSE(role(1, WalletLedgerEntries::IncomeRole).toBool());
}

TEST_F(WalletLedgerTest, FirstPageShapeChecks)
{
    struct Case {
        const char* name;
        const char* overrides;
        bool accepted;
    };
    // The accepted cases mark where the rules stop. A walletRevision of 0 or below passes, but a
    // fractional one or one sent as text does not. An epoch as text passes, yet an epoch of 0
    // fails. A missing cursor is refused only while hasMore is true.
    const Case cases[] = {
        {"retention 48", R"({"retentionHours":48})", false},
        {"other currency", R"({"currency":"gold"})", false},
        {"items as object", R"({"items":{}})", false},
        {"epoch 0", R"({"ledgerEpoch":0})", false},
        {"revision as text", R"({"walletRevision":"5"})", false},
        {"revision fractional", R"({"walletRevision":5.5})", false},
        {"window end 0", R"({"windowEndUnixSeconds":0})", false},
        {"hasMore as text", R"({"hasMore":"true"})", false},
        {"hasMore without cursor", R"({"hasMore":true,"nextCursor":""})", false},
        {"revision 0", R"({"walletRevision":0})", true},
        {"revision negative", R"({"walletRevision":-3})", true},
        {"epoch as text", R"({"ledgerEpoch":"3"})", true},
        {"last page without cursor", R"({"hasMore":false,"nextCursor":""})", true},
    };
    // Each case opens a new sheet after replacing the standing reply, and SCOPED_TRACE names the
    // case in any failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.platform.on("POST", ledgerRoute, page(c.overrides));
        auto* sheet = open();
        ASSERT_TRUE(settled(sheet));
        if (c.accepted) {
            EXPECT_FALSE(sheet->error());
            EXPECT_TRUE(sheet->hasData());
            EXPECT_EQ(sheet->entryCount(), 2);
        } else {
            EXPECT_EQ(sheet->error(), QStringLiteral("收益券账本格式不兼容。"));
            EXPECT_FALSE(sheet->hasData());
            EXPECT_EQ(sheet->entryCount(), 0);
        }
    }
    // "items" missing entirely is refused too.
    JSONObject withoutItems = jsonObject(pageJSON());
    // Removing the key is a different case from the "items as object" override, which still sends
    // the key.
    withoutItems.erase("items");
    harness.platform.on("POST", ledgerRoute, Reply::envelope(LauncherKit::encode(withoutItems)));
    auto* sheet = open();
    ASSERT_TRUE(settled(sheet));
    EXPECT_EQ(sheet->error(), QStringLiteral("收益券账本格式不兼容。"));
}

TEST_F(WalletLedgerTest, EmptyLastPageShowsTheSummaryAndNoMore)
{
    harness.platform.on("POST", ledgerRoute, page(R"({"items":[],"hasMore":false})"));
    auto* sheet = open();
    ASSERT_TRUE(settled(sheet));
    // hasData is true with zero rows: it means a page was accepted, not that rows exist.
    EXPECT_TRUE(sheet->hasData());
    EXPECT_FALSE(sheet->hasMore());
    EXPECT_EQ(sheet->entryCount(), 0);
    EXPECT_FALSE(sheet->error());
}

// The next page carries the previous cursor and the window end exactly as the server wrote it,
// and its rows are appended without resetting the list.
TEST_F(WalletLedgerTest, NextPageSendsCursorAndWindowAsReceived)
{
    struct Case {
        const char* name;
        const char* window;
    };
    // The window end runs once as a number and once as text. The sheet has to send back the same
    // JSON kind it received, not a normalised one.
    for (const Case c : {Case{"number", "1765872000"}, Case{"text", R"("1765872000")"}}) {
        SCOPED_TRACE(c.name);
        // Clearing the log lets sent[1] below mean this case's second request.
        harness.platform.clearLog();
        const std::string window = std::string(R"({"windowEndUnixSeconds":)") + c.window + "}";
        harness.platform.enqueue("POST", ledgerRoute, page(window));
        // Page 2 repeats the same window, so the continuity check passes. It ends the list with
        // one row that has no occurredAtUtc.
        harness.platform.on("POST", ledgerRoute,
                            page(std::string(R"({"windowEndUnixSeconds":)") + c.window
                                 + R"(,"hasMore":false,"nextCursor":"","items":[{"description":"第三笔","amount":"1"}]})"));
        auto* sheet = open();
        ASSERT_TRUE(settled(sheet));
        ASSERT_EQ(sheet->entryCount(), 2);
        // The spies start after page 1, so they count only what page 2 does to the model.
        QSignalSpy resets(&sheet->entries(), &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&sheet->entries(), &QAbstractItemModel::rowsInserted);

        // Page 2 is held at the platform, so it is surely still loading when asked again.
        auto gate = harness.platform.hold("POST", ledgerRoute);
        sheet->loadMore();
        EXPECT_TRUE(sheet->busy());
        sheet->loadMore(); // ignored while the page loads
        // The gate is released and then the hold removed, so later requests in the loop are not
        // parked.
        gate->release();
        harness.platform.unhold("POST", ledgerRoute);
        ASSERT_TRUE(settled(sheet));

        const auto sent = ledgerRequests();
        // Exactly two requests show that the second loadMore sent nothing.
        ASSERT_EQ(sent.size(), 2u);
        const JSONObject body = sent[1].json().value();
        EXPECT_EQ(body.at("cursor"), JSONValue::string("c2"));
        const JSONValue expected = *JSONValue::decode(c.window);
        EXPECT_EQ(body.at("windowEndUnixSeconds"), expected);
        // The kind is compared on its own, so a window that comes back with the wrong kind fails
        // the case.
        EXPECT_EQ(body.at("windowEndUnixSeconds").kind(), expected.kind());

        EXPECT_FALSE(sheet->error());
        EXPECT_EQ(sheet->entryCount(), 3);
        EXPECT_FALSE(sheet->hasMore());
        EXPECT_EQ(resets.count(), 0);
        ASSERT_EQ(inserts.count(), 1);
        // Argument 1 of rowsInserted is the first new row. A value of 2 means the page was
        // appended after the two existing rows.
        EXPECT_EQ(inserts[0][1].toInt(), 2);
    }
}

TEST_F(WalletLedgerTest, LaterPageOfAnotherRevisionEmptiesTheListAndRetryStartsOver)
{
    struct Case {
        const char* name;
        const char* overrides;
    };
    const Case cases[] = {
        {"revision", R"({"walletRevision":10})"},
        {"epoch", R"({"ledgerEpoch":5})"},
        {"window", R"({"windowEndUnixSeconds":1765872001})"},
        {"window as text", R"({"windowEndUnixSeconds":"1765872000"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.platform.clearLog();
        harness.platform.enqueue("POST", ledgerRoute, page());
        harness.platform.enqueue("POST", ledgerRoute, page(c.overrides));
        // The standing reply only serves the retry after the mismatch.
        harness.platform.on("POST", ledgerRoute, page(R"({"hasMore":false})"));
        auto* sheet = open();
        ASSERT_TRUE(settled(sheet));
        sheet->loadMore();
        ASSERT_TRUE(settled(sheet));
        EXPECT_EQ(sheet->error(), QStringLiteral("账本已更新，请重新刷新收支记录。"));
        // On a mismatch the rows already shown are emptied as well, not just the new page refused.
        EXPECT_EQ(sheet->entryCount(), 0);
        EXPECT_FALSE(sheet->hasData());
        EXPECT_FALSE(sheet->hasMore());

        sheet->retry();
        ASSERT_TRUE(settled(sheet));
        const auto sent = ledgerRequests();
        ASSERT_EQ(sent.size(), 3u);
        const JSONObject body = sent[2].json().value();
        // The retry restarts from a fresh window, with an empty cursor and a window end of 0,
        // rather than repeating page 2.
        EXPECT_EQ(body.at("cursor"), JSONValue::string(""));
        EXPECT_EQ(body.at("windowEndUnixSeconds"), JSONValue::fromInt(0));
        EXPECT_FALSE(sheet->error());
        // The two rows come from the standing page alone, not appended to the earlier list.
        EXPECT_EQ(sheet->entryCount(), 2);
    }
}

TEST_F(WalletLedgerTest, FailedLaterPageKeepsTheListAndRetryRepeatsThatPage)
{
    harness.platform.enqueue("POST", ledgerRoute, page());
    // A numeric error code gives a plain failure. The server's message becomes the sheet's error
    // and the session is kept.
    harness.platform.enqueue("POST", ledgerRoute, Reply::json(R"({"code":503,"message":"账本维护中"})"));
    harness.platform.on("POST", ledgerRoute, page(R"({"hasMore":false})"));
    auto* sheet = open();
    ASSERT_TRUE(settled(sheet));
    sheet->loadMore();
    ASSERT_TRUE(settled(sheet));
    EXPECT_EQ(sheet->error(), QStringLiteral("账本维护中"));
    EXPECT_EQ(sheet->entryCount(), 2);
    EXPECT_TRUE(sheet->hasData());
    EXPECT_TRUE(harness.model->signedIn());

    sheet->retry();
    ASSERT_TRUE(settled(sheet));
    const auto sent = ledgerRequests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].json()->at("cursor"), JSONValue::string("c2"));
    // The retry repeats the failed request: cursor "c2" and the window from page 1.
    EXPECT_EQ(sent[2].json()->at("windowEndUnixSeconds"), JSONValue::fromInt(1765872000));
    EXPECT_FALSE(sheet->error());
    // The count is 4: the 2 rows kept after the failure plus the 2 rows of the standing page.
    EXPECT_EQ(sheet->entryCount(), 4);
}

TEST_F(WalletLedgerTest, InvalidSessionSignsOutAndShowsTheMessage)
{
    // The string code launcher_session_invalid is the one reply among these tests that signs the
    // account out.
    harness.platform.on("POST", ledgerRoute,
                        Reply::json(R"({"code":"launcher_session_invalid","message":"登录已失效"})"));
    auto* sheet = open();
    // The sign-out is awaited before the sheet, so the error is read only after the flow has
    // ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.model->signedIn(); }, TestSupport::generousWait));
    ASSERT_TRUE(settled(sheet));
    EXPECT_EQ(sheet->error(), QStringLiteral("登录已失效"));
}

TEST_F(WalletLedgerTest, SignOutWhileAPageLoadsDropsItSilently)
{
    // The hold is placed before open(), so the first request parks at the platform.
    auto gate = harness.platform.hold("POST", ledgerRoute);
    harness.platform.on("POST", ledgerRoute, page());
    auto* sheet = open();
    // waitForArrivals confirms that the request reached the platform before the sign-out.
    ASSERT_TRUE(gate->waitForArrivals(1));
    EXPECT_TRUE(sheet->busy());

    harness.model->signOutLocally();
    ASSERT_TRUE(settled(sheet));
    gate->release();
    // The wait gives the released reply time to arrive. It must change nothing: no error, no rows,
    // no second request.
    QTest::qWait(100);
    EXPECT_FALSE(sheet->busy());
    EXPECT_FALSE(sheet->error());
    EXPECT_FALSE(sheet->hasData());
    EXPECT_EQ(sheet->entryCount(), 0);
    EXPECT_EQ(ledgerRequests().size(), 1u);
}

// A new account while the previous account's page still holds the busy flag: its first page is
// loaded once that flow has ended, not lost.
TEST_F(WalletLedgerTest, AccountChangeWhileBusyLoadsTheNewAccountOnce)
{
    auto gate = harness.platform.hold("POST", ledgerRoute);
    harness.platform.on("POST", ledgerRoute, page());
    auto* sheet = open();
    ASSERT_TRUE(gate->waitForArrivals(1));

    // The account switches while user 1's first page is still held.
    ASSERT_TRUE(harness.signIn(2));
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->hasData() && !sheet->busy(); }, TestSupport::generousWait));
    // The extra wait lets any duplicate load show up before the requests are counted.
    QTest::qWait(100);

    int first = 0;
    int second = 0;
    for (const auto& request : ledgerRequests()) {
        // A request without a JSON body reads as an empty object and counts for neither account.
        const std::string user = LauncherKit::Dictionary::text(request.json().value_or(JSONObject{}), "launcherUserId");
        first += user == "1";
        second += user == "2";
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(sheet->entryCount(), 2);
}

// A page that "加载更多" asked for one account and that arrives after another account has signed
// in belongs to nobody: neither its rows nor its failure reach the sheet, and its invalid
// session signs the new account out neither. The sheet then shows the new account's first page.
TEST_F(WalletLedgerTest, APageForThePreviousAccountIsDroppedAfterASwitch)
{
    struct Case {
        const char* name;
        Reply reply; // what the previous account's second page gets
    };
    const Case cases[] = {
        {"rows", page(R"({"items":[{"description":"上一个账号的记录","amount":"1"}],"hasMore":false})")},
        {"invalid session", Reply::json(R"({"code":"launcher_session_invalid","message":"登录已失效"})")},
        {"failure", Reply::json(R"({"code":503,"message":"账本维护中"})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case signs user 1 back in, since the previous case ended signed in as user 2.
        ASSERT_TRUE(harness.signIn(1));
        auto gate = std::make_shared<TestSupport::Gate>();
        harness.platform.enqueue("POST", ledgerRoute, page());
        // Only the second reply is gated, so page 1 returns at once and loadMore has a cursor to
        // send.
        harness.platform.enqueue("POST", ledgerRoute, Reply(c.reply).heldBy(gate));
        // User 2's first page has one distinct row, which lets the wait below tell the accounts
        // apart.
        harness.platform.on("POST", ledgerRoute,
                            page(R"({"items":[{"description":"第二个账号的记录","amount":"2"}],"hasMore":false})"));
        auto* sheet = open();
        ASSERT_TRUE(settled(sheet));
        ASSERT_EQ(sheet->entryCount(), 2);

        // Everything the sheet shows from here on.
        QStringList titles;
        QStringList errors;
        // The watching object is the context of both connections. They end when it is destroyed at
        // the end of the iteration, so no lambda outlives titles, errors or sheet.
        QObject watching;
        QObject::connect(&sheet->entries(), &QAbstractItemModel::rowsInserted, &watching, [&](const QModelIndex&, int first, int last) {
            for (int row = first; row <= last; ++row)
                titles << sheet->entries().data(sheet->entries().index(row), WalletLedgerEntries::TitleRole).toString();
        });
        // Every non-empty error the sheet shows is recorded, including ones that are replaced
        // again before the checks.
        QObject::connect(sheet, &WalletLedgerViewModel::errorChanged, &watching, [&] {
            if (sheet->error())
                errors << *sheet->error();
        });

        sheet->loadMore();
        ASSERT_TRUE(gate->waitForArrivals(1));
        ASSERT_TRUE(harness.signIn(2));
        // The previous account's page 2 is released only after user 2 has signed in.
        gate->release();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The wait also needs runningTasks at 0, so a late reply still being handled
                // cannot slip past the checks.
                return !sheet->busy() && sheet->runningTasks() == 0 && sheet->entryCount() == 1
                    && sheet->entries().data(sheet->entries().index(0), WalletLedgerEntries::TitleRole).toString()
                    == QStringLiteral("第二个账号的记录");
            },
            TestSupport::generousWait));

        // Only user 2's row was ever inserted, so no row from user 1 appeared even briefly.
        EXPECT_EQ(titles, QStringList{QStringLiteral("第二个账号的记录")});
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u' ').toStdString();
        // The session is still user 2's, so the stale invalid-session reply signed no one out.
        ASSERT_TRUE(harness.model->session());
        EXPECT_EQ(harness.model->session()->userID, 2);
        EXPECT_FALSE(harness.model->notice());
        // Closed, so that it loads nothing for the next case's accounts.
        sheet->release();
        opened.clear();
    }
}

} // namespace
