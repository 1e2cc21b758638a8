/*
 * Presents the model's dashboard messages to the sheet and sends the mark-read request. Every
 * readable property is computed on demand from model()->dashboard(), so the view learns of changes
 * only through contentChanged, which the constructor ties to the dashboard, its error and a model
 * swap. The only local state is error_, the sheet's own failure, which errorLine puts ahead of the
 * dashboard's. markAllRead takes the identifier from the static rule markMessageID and hands it to
 * markRead, whose task posts it and, on success, refreshes the dashboard so the count and the dots
 * update.
 */
#include "GameMessagesViewModel.h"

#include "PageRequests.h"

#include <QPointer>

#include <LauncherKit/JSONValue.h>

using Corvane::LauncherModel;
namespace Dashboard = Corvane::Dashboard;

GameMessagesViewModel::GameMessagesViewModel(QObject* parent) : PageViewModel(parent)
{
    // All properties share contentChanged, so a dashboard update, a dashboard error change and a
    // model swap each make the view re-read every property.
    followModel(&LauncherModel::dashboardChanged, this, &GameMessagesViewModel::contentChanged);
    followModel(&LauncherModel::dashboardErrorChanged, this, &GameMessagesViewModel::contentChanged);
    connect(this, &PageViewModel::modelChanged, this, &GameMessagesViewModel::contentChanged);
}

std::int64_t GameMessagesViewModel::unreadCount() const
{
    // Without a model the count is 0, so the subtitle then reads zero unread.
    return model() ? Dashboard::unreadCount(model()->dashboard()) : 0;
}

std::vector<Dashboard::PlatformMessage> GameMessagesViewModel::messages() const
{
    return model() ? Dashboard::messages(model()->dashboard()) : std::vector<Dashboard::PlatformMessage>{};
}

// Example: unread count 2 and message ids 4, 9, 7 give 9. An unread count of 0 gives no id
// whatever the ids are, and so does a largest id of 0 or below.
std::optional<std::int64_t> GameMessagesViewModel::markMessageID(const LauncherKit::JSONObject& dashboard)
{
    // With nothing unread there is no button, even when some cards show the dot.
    if (Dashboard::unreadCount(dashboard) <= 0)
        return std::nullopt;
    const auto largest = Dashboard::largestMessageID(Dashboard::messages(dashboard));
    if (!largest || *largest <= 0)
        return std::nullopt;
    return largest;
}

std::optional<std::int64_t> GameMessagesViewModel::markMessageID() const
{
    return model() ? markMessageID(model()->dashboard()) : std::nullopt;
}

QString GameMessagesViewModel::subtitle(std::int64_t unread)
{
    // Example: subtitle(3) gives 游戏公告 · 3 条未读.
    return QStringLiteral("游戏公告 · ") + QString::number(unread) + QStringLiteral(" 条未读");
}

QString GameMessagesViewModel::subtitle() const
{
    return subtitle(unreadCount());
}

QVariantList GameMessagesViewModel::messagesValue() const
{
    // The list is rebuilt on each read, one plain map per message with the four keys the delegates
    // read.
    QVariantList list;
    for (const auto& message : messages()) {
        list.append(QVariantMap{
            {QStringLiteral("title"), QString::fromStdString(message.title)},
            {QStringLiteral("body"), QString::fromStdString(message.body)},
            {QStringLiteral("updatedAt"), QString::fromStdString(message.updatedAt)},
            {QStringLiteral("isUnread"), message.isUnread},
        });
    }
    return list;
}

bool GameMessagesViewModel::showEmptyState() const
{
    // An empty list caused by a failed refresh is not presented as "no messages".
    if (model() && model()->dashboardError())
        return false;
    return messages().empty();
}

QString GameMessagesViewModel::errorLine() const
{
    // The sheet's own error comes first; a new mark request clears it when it starts.
    if (error_)
        return *error_;
    if (model() && model()->dashboardError())
        return *model()->dashboardError();
    return {};
}

void GameMessagesViewModel::setError(std::optional<QString> text)
{
    // An unchanged value returns early, so it causes no contentChanged and no re-read of every
    // property.
    if (error_ == text)
        return;
    error_ = std::move(text);
    emit contentChanged();
}

void GameMessagesViewModel::refresh()
{
    startTask([this] { return refreshTask(); });
}

QCoro::Task<> GameMessagesViewModel::refreshTask()
{
    // With no model the task ends before any request is made.
    QPointer<LauncherModel> m = model();
    if (!m)
        co_return;
    QCoro::Task<> refresh = m->refreshDashboard();
    co_await std::move(refresh);
}

void GameMessagesViewModel::markAllRead()
{
    // Does nothing when markMessageID offers no id, which is exactly when markAvailable is false.
    if (const auto id = markMessageID())
        markRead(*id);
}

void GameMessagesViewModel::markRead(std::int64_t messageId)
{
    startTask([this, messageId] { return markReadTask(messageId); });
}

QCoro::Task<> GameMessagesViewModel::markReadTask(std::int64_t messageId)
{
    QPointer<LauncherModel> m = model();
    // A request while one already runs, or one without a model, returns without sending anything.
    if (busy() || !m)
        co_return;
    const auto session = m->session();
    // Signed out: nothing is sent, and busy is never taken.
    if (!session)
        co_return;
    // The account key is read before the await so the reply can be matched to the account that
    // sent it.
    const QString key = m->accountTaskID();
    beginBusy();
    // Clears the previous failure so it does not stay on screen while the new request runs.
    setError(std::nullopt);

    std::exception_ptr failure;
    try {
        LauncherKit::JSONObject body{{"messageId", LauncherKit::JSONValue::fromLong(messageId)}};
        auto request = PageRequests::gameRequest(*m, markReadRoute, *session, std::move(body));
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // Another account, or none, since the request left: its result belongs to nobody here.
    if (!m || m->accountTaskID() != key || (failure && Corvane::isCancellation(failure))) {
        endBusy();
        co_return;
    }
    if (!failure) {
        // On success the dashboard refresh is awaited before endBusy, so busy stays set until the
        // new unread count has arrived.
        QCoro::Task<> refresh = m->refreshDashboard();
        co_await std::move(refresh);
        endBusy();
        co_return;
    }
    // Only a failure for the same account that is not a cancellation reaches here: its text goes
    // into error_ and the failure is also passed to the model's handleError.
    setError(Corvane::errorText(failure));
    m->handleError(failure);
    endBusy();
}
