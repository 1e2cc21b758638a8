/*
 * Scripts the player-centre routes with fixed JSON, each wrapped by envelope in a code 0 object.
 * The account summary and the achievements answer the same to every request. The ledger handler
 * picks one of two wallet pages by the cursor in the request body.
 */
#include "PlayerSamples.h"

#include <LauncherKit/JSONValue.h>

#include <string>

namespace DevHarness {
namespace {

using TestSupport::Reply;

// Amounts are strings, some with fractions, and each figure that may be missing has a matching
// Known flag set to true.
constexpr const char* summary = R"({"goldBalance":"1288000.5","earnedVoucherBalance":"4200.125","nexoVoucherBalance":"35",
"loanOutstanding":"12000000","loanOutstandingKnown":true,"loanCurrency":"grid_local_vouchers",
"hasLayoutSave":true,"hasLayoutSaveKnown":true,"hasPlayerData":true,"hasPlayerDataKnown":true,
"earnedVoucherPending":"12.5","taxPaid":"356000","residentTaxPaid":"120000","gridTaxPaid":"236000","completedMissions":12,
"profile":{"nuclearLevel":7,"gameYear":3,"gameMonth":11,"gameDay":2,"totalElapsedGameHours":"86.5","totalLifetimeRevenue":"98765432.1"}})";

// Two pages of one window: the first asks for more behind the cursor "p2".
constexpr const char* firstPage = R"({"retentionHours":72,"currency":"earned_grid_vouchers","ledgerEpoch":1,"walletRevision":42,
"windowEndUnixSeconds":1765872000,"hasMore":true,"nextCursor":"p2","earnedVoucherBalance":"4200.125",
"summary":{"income":"520.5","expense":"140"},"items":[
{"description":"售电收入","occurredAtUtc":"2026-12-16T08:00:00Z","amount":"320.5","direction":"income","balanceAfter":"4200.125"},
{"description":"","source":"电网维护费","occurredAtUtc":"2026-12-15T20:00:00Z","amount":"40","direction":"expense","balanceAfter":"3879.625"},
{"description":"知识挑战奖励","occurredAtUtc":"2026-12-15T12:30:00Z","amount":"200","direction":"income","balanceAfter":"3919.625"}]})";

constexpr const char* secondPage = R"({"retentionHours":72,"currency":"earned_grid_vouchers","ledgerEpoch":1,"walletRevision":42,
"windowEndUnixSeconds":1765872000,"hasMore":false,"nextCursor":"","earnedVoucherBalance":"4200.125",
"summary":{"income":"520.5","expense":"140"},"items":[
{"description":"城市供电合同","occurredAtUtc":"2026-12-14T09:00:00Z","amount":"100","direction":"expense","balanceAfter":"3719.625"}]})";

// The summary's 2 of 4 matches the list. The locked entries are one visible with progress and a
// locked text, and one hidden.
constexpr const char* achievements = R"({"achievementSystem":{"summary":{"unlocked":2,"total":4,"achievementPoints":140},"achievements":[
{"unlocked":true,"displayName":"首度并网","description":"第一次把电站接入电网"},
{"unlocked":false,"displayName":"满载运行","lockedDescription":"让电网满负荷运行一小时","progressPercent":40},
{"hidden":true,"unlocked":false,"displayName":"暗线","description":"找到隐藏线路"},
{"hidden":true,"unlocked":true,"displayName":"夜班调度","description":"在深夜完成一次调度"}]}})";

// Inserts `data` as it stands, unescaped, so it must already be one JSON value.
std::string envelope(const char* data)
{
    return std::string(R"({"code":0,"data":)") + data + "}";
}

} // namespace

void scriptPlayerCenter(TestSupport::TestPlatform& platform)
{
    platform.on("POST", "/wp-json/tarvo/v1/launcher/account-summary", Reply::json(envelope(summary)));
    platform.on("POST", "/wp-json/tarvo/v1/launcher/revenue-wallet/ledger",
                [](const httplib::Request& request, httplib::Response& response) {
                    auto body = LauncherKit::decodeObject(request.body);
                    // Only the cursor "p2" gives the second page. A missing cursor, any other
                    // value, or a body that does not decode gives the first.
                    const bool next = body && LauncherKit::Dictionary::text(*body, "cursor") == "p2";
                    response.set_content(envelope(next ? secondPage : firstPage), "application/json");
                });
    platform.on("POST", "/wp-json/tarvo/v1/launcher/achievements", Reply::json(envelope(achievements)));
}

} // namespace DevHarness
