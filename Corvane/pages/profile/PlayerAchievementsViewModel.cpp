/*
 * Loads the signed-in account's achievement system from the game route and turns it into rows and
 * a tally line for the sheet. loadAchievements takes the page's busy flag, remembers the account
 * key, awaits the request, and applies the reply only if the same account is still signed in and
 * the request was not cancelled. system_ holds the reply's achievementSystem object; tally and
 * rows read it afresh on each call and are both announced by systemChanged. A reply without an
 * achievements array is treated as a failure, so system_ is either empty or holds that array.
 */
#include "PlayerAchievementsViewModel.h"

#include <LauncherKit/LauncherError.h>

#include "PageRequests.h"

using LauncherKit::JSONObject;
using LauncherKit::JSONValue;
namespace Dictionary = LauncherKit::Dictionary;

namespace {

QString qs(std::string_view value)
{
    // Built from the pointer and the size, so a view that is not null-terminated is read
    // correctly.
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace

PlayerAchievementsViewModel::PlayerAchievementsViewModel(QObject* parent) : PageViewModel(parent) {}

QString PlayerAchievementsViewModel::tally() const
{
    if (!system_)
        return {};
    const JSONObject summary = Dictionary::object(*system_, "summary");
    // Example: a summary with unlocked 3, total 20 and achievementPoints 150 gives 已解锁 3 / 20 ·
    // 成就积分 150.
    return QStringLiteral("已解锁 ") + qs(Dictionary::text(summary, "unlocked")) + QStringLiteral(" / ")
        + qs(Dictionary::text(summary, "total")) + QStringLiteral(" · 成就积分 ")
        + qs(Dictionary::text(summary, "achievementPoints"));
}

QVariantMap PlayerAchievementsViewModel::row(const JSONObject& achievement)
{
    const bool unlocked = Dictionary::boolValue(achievement, "unlocked", false);
    // An unlocked achievement is never concealed, even when it is marked hidden.
    const bool concealed = Dictionary::boolValue(achievement, "hidden", false) && !unlocked;
    QVariantMap row{
        {QStringLiteral("icon"), unlocked ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("lock")},
        {QStringLiteral("unlocked"), unlocked},
        {QStringLiteral("concealed"), concealed},
    };
    // The concealed row gets fixed values for name, text and progress and returns before any of
    // the achievement's own texts is read.
    if (concealed) {
        row.insert(QStringLiteral("name"), QStringLiteral("隐藏成就"));
        row.insert(QStringLiteral("text"), QString());
        row.insert(QStringLiteral("progress"), QString());
        return row;
    }
    row.insert(QStringLiteral("name"), qs(Dictionary::text(achievement, {"displayName", "title"})));
    // A locked row passes lockedDescription ahead of description to Dictionary::text; an unlocked
    // row asks for description alone.
    row.insert(QStringLiteral("text"), unlocked ? qs(Dictionary::text(achievement, "description"))
                                                : qs(Dictionary::text(achievement, {"lockedDescription", "description"})));
    // Example: a locked row with progressPercent 40 shows 40%; every unlocked row shows the same
    // fixed text.
    row.insert(QStringLiteral("progress"), unlocked ? QStringLiteral("已解锁")
                                                    : qs(Dictionary::text(achievement, "progressPercent")) + QStringLiteral("%"));
    return row;
}

QVariantList PlayerAchievementsViewModel::rows() const
{
    QVariantList list;
    if (system_)
        for (const JSONObject& achievement : Dictionary::rows(*system_, "achievements"))
            list.append(row(achievement));
    return list;
}

QVariant PlayerAchievementsViewModel::errorValue() const
{
    // A QVariant holding nullptr rather than an empty string, so the view can tell no error apart
    // from an empty message.
    return error_ ? QVariant(*error_) : QVariant::fromValue(nullptr);
}

void PlayerAchievementsViewModel::setSystem(std::optional<JSONObject> system)
{
    system_ = std::move(system);
    // Emits even when the value is unchanged, unlike setError, so each completed load repaints the
    // tally and the rows.
    emit systemChanged();
}

void PlayerAchievementsViewModel::setError(std::optional<QString> error)
{
    if (error_ != error) {
        error_ = std::move(error);
        emit errorChanged();
    }
}

QCoro::Task<> PlayerAchievementsViewModel::load(std::stop_token stop)
{
    // This path passes the page's stop token and keyed as true; refresh loads with an empty token
    // and unkeyed.
    co_await loadAchievements(stop, true);
}

void PlayerAchievementsViewModel::refresh()
{
    startTask([this]() -> QCoro::Task<> { return loadAchievements(); });
}

QCoro::Task<> PlayerAchievementsViewModel::loadAchievements(std::stop_token stop, bool keyed)
{
    QPointer<Corvane::LauncherModel> launcher(model());
    const auto session = launcher ? launcher->session() : std::nullopt;
    // Without a session the previous system is dropped, so a signed-out sheet shows none of the
    // old account's achievements; the busy flag is not taken.
    if (!session) {
        setSystem(std::nullopt);
        co_return;
    }
    // When beginBusy refuses, nothing is requested and the current error stays as it was.
    if (!beginBusy(keyed))
        co_return;
    // The account key is read before the await so the reply can be checked against the account
    // that is signed in when it arrives.
    const QString key = launcher->accountTaskID();
    setError(std::nullopt);

    std::exception_ptr failure;
    JSONObject reply;
    try {
        auto request = PageRequests::gameRequest(*launcher, route, *session, JSONObject{}, stop);
        reply = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // A load whose account went away while it waited applies nothing. It still gives up the busy
    // flag, which runs the new account's load if that one was held back.
    if (!launcher || launcher->accountTaskID() != key || (failure && Corvane::isCancellation(failure))) {
        endBusy();
        co_return;
    }
    if (!failure) {
        JSONObject system = Dictionary::object(reply, "achievementSystem");
        const auto list = system.find("achievements");
        // The reply counts only when achievementSystem contains an achievements array; otherwise a
        // LauncherError with a fixed message is made and handled like any other failure.
        if (list != system.end() && list->second.kind() == JSONValue::Kind::array) {
            setSystem(std::move(system));
            endBusy();
            co_return;
        }
        failure = std::make_exception_ptr(LauncherKit::LauncherError("官网暂未返回成就列表。"));
    }
    // Any failure clears system_, so hasSystem turns false and the rows go empty while the error
    // text is shown and the failure goes to the model's handleError.
    setSystem(std::nullopt);
    setError(Corvane::errorText(failure));
    launcher->handleError(failure);
    endBusy();
}
