/*
 * Backs the quiz history sheet. loadHistory fetches either the paper list or one attempt's
 * wrong-answer review on the network pool, and the property readers turn the stored JSON rows into
 * QML maps through historyRow and reviewItem. Both fetches share one busy guard and one error
 * slot. They also share one staleness check, keyed by the account task id taken before the await.
 * A review result fills wrong_, which keeps the sheet in review mode until backToList clears it. A
 * list result replaces history_. load fetches the list only on the sheet's first appearance, while
 * refresh and review each start a task of their own.
 */
#include "QuizHistoryViewModel.h"

#include <set>
#include <string>

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <LauncherKit/APIClient.h>
#include <LauncherKit/GameFigures.h>

using Corvane::LauncherModel;
using LauncherKit::JSONObject;
namespace Dictionary = LauncherKit::Dictionary;

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// The texts of the elements of an id array; none when the member is absent or no array.
std::optional<std::set<std::string>> idSet(const JSONObject& item, std::string_view key)
{
    const auto member = item.find(key);
    if (member == item.end() || member->second.kind() != LauncherKit::JSONValue::Kind::array)
        return std::nullopt;
    std::set<std::string> ids;
    // Duplicates collapse, since callers only test membership.
    for (const auto& element : member->second.array())
        ids.insert(element.text());
    return ids;
}

} // namespace

QuizHistoryViewModel::QuizHistoryViewModel(QObject* parent) : PageViewModel(parent) {}

QVariantMap QuizHistoryViewModel::historyRow(const JSONObject& row)
{
    // Only a submitted row gets score and reward lines; any other status leaves both as empty
    // strings.
    const bool submitted = Dictionary::text(row, "status") == "submitted";
    QString score;
    QString reward;
    if (submitted) {
        // For score 8, possibleScore 10 and wrongCount 2 the line reads "8 / 10 分 · 2 道错题"; the
        // two scores pass through as text, while wrongCount goes through intValue.
        score = qs(Dictionary::text(row, "score")) + QStringLiteral(" / ") + qs(Dictionary::text(row, "possibleScore"))
            + QStringLiteral(" 分 · ") + QString::number(Dictionary::intValue(row, "wrongCount"))
            + QStringLiteral(" 道错题");
        reward = qs(LauncherKit::GameFigures::compact(Dictionary::text(row, "rewardPoints"))) + QStringLiteral(" 积分");
        // The voucher part is added only when the row's target is the grid-voucher one, the same
        // key KnowledgeViewModel holds as rewardTarget.
        if (Dictionary::text(row, "rewardTarget") == "earned_grid_vouchers")
            reward += QStringLiteral(" · ")
                + qs(LauncherKit::GameFigures::compact(Dictionary::text(row, "earnedGridVouchers")))
                + QStringLiteral(" 收益电网券");
    }
    return QVariantMap{{QStringLiteral("title"), qs(Dictionary::text(row, {"contextLabel", "context"}))},
                       {QStringLiteral("time"), qs(Dictionary::text(row, {"submittedAt", "createdAt"}))},
                       {QStringLiteral("submitted"), submitted},
                       {QStringLiteral("scoreLine"), score},
                       {QStringLiteral("rewardLine"), reward},
                       {QStringLiteral("attemptId"), qs(Dictionary::text(row, "attemptId"))}};
}

QVariantMap QuizHistoryViewModel::reviewItem(const JSONObject& item)
{
    // A missing or non-array id list counts as empty, so with no correct ids every unselected
    // option shows the neutral circle.
    const auto correct = idSet(item, "correctOptionIds").value_or(std::set<std::string>{});
    const auto selected = idSet(item, "selectedOptionIds").value_or(std::set<std::string>{});
    QVariantList options;
    for (const JSONObject& option : Dictionary::rows(item, "options")) {
        const std::string id = Dictionary::text(option, {"optionId", "option_id", "id"});
        // A correct option shows as correct even when it was chosen; a chosen wrong one warns.
        const char* icon = "circle";
        const char* tone = "secondary";
        if (correct.contains(id)) {
            icon = "checkmark.circle.fill";
            tone = "success";
        } else if (selected.contains(id)) {
            icon = "xmark.circle.fill";
            tone = "warning";
        }
        options.append(QVariantMap{{QStringLiteral("label"), qs(Dictionary::text(option, "text"))},
                                   {QStringLiteral("icon"), QString::fromLatin1(icon)},
                                   {QStringLiteral("tone"), QString::fromLatin1(tone)},
                                   {QStringLiteral("selected"), selected.contains(id)}});
    }
    return QVariantMap{{QStringLiteral("stem"), qs(Dictionary::text(item, "stem"))},
                       {QStringLiteral("explanation"), qs(Dictionary::text(item, "explanation"))},
                       {QStringLiteral("options"), options}};
}

QVariantList QuizHistoryViewModel::historyValue() const
{
    QVariantList list;
    for (const JSONObject& row : history_)
        list.append(historyRow(row));
    return list;
}

QVariantList QuizHistoryViewModel::reviewItemsValue() const
{
    QVariantList list;
    // Outside review mode this yields an empty list rather than null.
    if (wrong_)
        for (const JSONObject& item : *wrong_)
            list.append(reviewItem(item));
    return list;
}

void QuizHistoryViewModel::setError(std::optional<QString> value)
{
    // An equal value emits nothing, so the clear at the start of every load does not re-notify QML
    // when no error was shown.
    if (error_ == value)
        return;
    error_ = std::move(value);
    emit errorChanged();
}

void QuizHistoryViewModel::refresh()
{
    // Button tasks pass no stop token; while another load holds busy, beginBusy refuses and the
    // new call returns without a request.
    startTask([this] { return loadHistory(std::nullopt); });
}

void QuizHistoryViewModel::review(const QString& attempt)
{
    startTask([this, attempt] { return loadHistory(attempt); });
}

void QuizHistoryViewModel::backToList()
{
    // Clearing wrong_ leaves review mode; history_ is untouched, so the list reappears without a
    // new request.
    wrong_.reset();
    emit wrongChanged();
    setError(std::nullopt);
}

void QuizHistoryViewModel::spaceLines(QQuickTextDocument* document, qreal spacing)
{
    if (!document || !document->textDocument())
        return;
    QTextBlockFormat format;
    // LineDistanceHeight makes the value a gap between lines rather than a total line height.
    format.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
    // The format is merged into each block, so other block properties such as alignment are kept.
    for (QTextBlock block = document->textDocument()->begin(); block.isValid(); block = block.next())
        QTextCursor(block).mergeBlockFormat(format);
}

QCoro::Task<> QuizHistoryViewModel::load(std::stop_token stop)
{
    // The sheet belongs to one account: a key change closes it, so only the first run loads.
    if (loadedOnce_)
        co_return;
    // The flag is set before the await, so a second load started while the first is pending
    // returns at once.
    loadedOnce_ = true;
    co_await loadHistory(std::nullopt, stop);
}

QCoro::Task<> QuizHistoryViewModel::loadHistory(std::optional<QString> attempt, std::stop_token stop)
{
    if (!model())
        co_return;
    const auto session = model()->session();
    if (!session)
        co_return;
    if (!beginBusy())
        co_return;
    // The account key is read before the request; a different key afterwards means the reply
    // belongs to another account.
    const QString key = model()->accountTaskID();
    setError(std::nullopt);

    auto api = model()->sharedAPI();
    const LauncherKit::UserSession user = *session;
    // Without a page stop token the request falls back to the model's lifetime token, so it still
    // ends when the model does.
    const std::stop_token requestStop = stop.stop_possible() ? stop : model()->lifetimeStopToken();
    std::exception_ptr failure;
    std::vector<JSONObject> rows;
    try {
        if (attempt) {
            const std::string id = attempt->toStdString();
            auto call = [api, user, id, requestStop] { return api->quizReview(user, id, requestStop); };
            rows = co_await LauncherModel::run(model()->networkPool(), std::move(call));
        } else {
            auto call = [api, user, requestStop] { return api->quizHistory(user, requestStop); };
            rows = co_await LauncherModel::run(model()->networkPool(), std::move(call));
        }
    } catch (...) {
        // The failure is only stored here, so a failure from a stale load is dropped like a stale
        // success.
        failure = std::current_exception();
    }
    // A gone model, a stopped page task, a changed account or a cancellation all end busy quietly,
    // with no error line.
    if (!model() || stop.stop_requested() || model()->accountTaskID() != key || Corvane::isCancellation(failure)) {
        endBusy();
        co_return;
    }
    if (failure) {
        // A real failure sets the sheet's own error line and also goes to the model's shared error
        // handling.
        setError(Corvane::errorText(failure));
        model()->handleError(failure);
        endBusy();
        co_return;
    }
    // The attempt argument, not the reply's shape, decides which store is filled.
    if (attempt) {
        wrong_ = std::move(rows);
        emit wrongChanged();
    } else {
        history_ = std::move(rows);
        emit historyChanged();
    }
    endBusy();
}
