/*
 * Backs the window frame with a LauncherModel: the model's signals are relayed as the frame's
 * coarser notify signals, and each property is read straight from the model on demand, with no
 * cached copy. Without a model every getter falls back to a default (the game page, signed out, no
 * unread messages). Actions check their input and the model pointer, then hand the work to the
 * model. The static rule functions take plain values, so they can be called without any model.
 */
#include "FrameViewModel.h"
#include "model/DashboardMembers.h"

#include <LauncherKit/UserSession.h>

#include <climits>

namespace {
// Page is stored as an int so that QML can compare it with the int `page` property.
QVariantMap entry(FrameViewModel::Page page)
{
    return QVariantMap{
        {QStringLiteral("page"), int(page)},
        {QStringLiteral("title"), Corvane::LauncherModel::pageTitle(page)},
        {QStringLiteral("symbol"), FrameViewModel::symbolOf(page)},
    };
}
} // namespace

FrameViewModel::FrameViewModel(QObject* parent) : QObject(parent) {}

// Returns early on the same model, so connections are never doubled. The old model's connections
// to this object, the lambda included, are dropped before the new ones are made.
void FrameViewModel::setModel(Corvane::LauncherModel* model)
{
    if (model_ == model)
        return;
    if (model_)
        disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model) {
        using M = Corvane::LauncherModel;
        connect(model, &M::pageChanged, this, &FrameViewModel::pageChanged);
        connect(model, &M::sessionChanged, this, &FrameViewModel::sessionChanged);
        // restoringSession depends on this flag, so it shares the session signal.
        connect(model, &M::sessionRestoringChanged, this, &FrameViewModel::sessionChanged);
        connect(model, &M::dashboardChanged, this, &FrameViewModel::dashboardChanged);
        // Both signals feed signOutEnabled and activityBusy.
        connect(model, &M::activityChanged, this, &FrameViewModel::operationChanged);
        connect(model, &M::gameRunningChanged, this, &FrameViewModel::operationChanged);
        // Every sign-in and sign-out closes the messages sheet.
        connect(model, &M::accountTaskIDChanged, this, [this] { setMessagesOpen(false); });
    }
    // Every derived property may change with the model, including when it becomes null, so all
    // five signals fire.
    emit modelChanged();
    emit pageChanged();
    emit sessionChanged();
    emit dashboardChanged();
    emit operationChanged();
}

// A value outside the listed pages falls through the switch to an empty string.
QString FrameViewModel::symbolOf(Page page)
{
    switch (page) {
    case Page::game: return QStringLiteral("square.grid.2x2");
    case Page::rankings: return QStringLiteral("chart.bar.xaxis");
    case Page::profile: return QStringLiteral("person.crop.circle");
    case Page::quiz: return QStringLiteral("lightbulb");
    case Page::career: return QStringLiteral("person.text.rectangle");
    case Page::versions: return QStringLiteral("clock.arrow.circlepath");
    case Page::settings: return QStringLiteral("gearshape");
    }
    return {};
}

QString FrameViewModel::titleOf(int page)
{
    // Only ints from game through settings in enum order pass; any other int gives an empty
    // string.
    return page >= int(Page::game) && page <= int(Page::settings) ? Corvane::LauncherModel::pageTitle(Page(page))
                                                                  : QString();
}

QString FrameViewModel::symbolOfPage(int page)
{
    return page >= int(Page::game) && page <= int(Page::settings) ? symbolOf(Page(page)) : QString();
}

QVariantList FrameViewModel::navigationEntries()
{
    // Profile and settings are left out here; accountEntries lists them.
    return {entry(Page::game), entry(Page::rankings), entry(Page::quiz), entry(Page::career),
        entry(Page::versions)};
}

QVariantList FrameViewModel::accountEntries()
{
    return {entry(Page::profile), entry(Page::settings)};
}

int FrameViewModel::page() const
{
    return int(model_ ? model_->page() : Page::game);
}

QString FrameViewModel::pageTitle() const
{
    return Corvane::LauncherModel::pageTitle(model_ ? model_->page() : Page::game);
}

bool FrameViewModel::signedIn() const
{
    return model_ && model_->signedIn();
}

bool FrameViewModel::restoringSession() const
{
    // Once signed in this is false, even while the model still reports restoring.
    return model_ && !model_->signedIn() && model_->sessionRestoring();
}

QString FrameViewModel::playerName() const
{
    if (!model_)
        return {};
    const auto session = model_->session();
    return session ? QString::fromStdString(session->name()) : QString();
}

QString FrameViewModel::avatarURL() const
{
    if (!model_)
        return {};
    const auto session = model_->session();
    return session ? QString::fromStdString(session->avatarURL) : QString();
}

std::int64_t FrameViewModel::unreadCount(const LauncherKit::JSONObject& dashboard)
{
    return Corvane::Dashboard::unreadCount(dashboard);
}

int FrameViewModel::unreadCount() const
{
    if (!model_)
        return 0;
    const std::int64_t n = unreadCount(model_->dashboard());
    // The label writes the count in full; the property only needs its sign beyond int range.
    return n > INT_MAX ? INT_MAX : (n < INT_MIN ? INT_MIN : int(n));
}

QString FrameViewModel::messagesText(std::int64_t unread)
{
    // An unread count of 0 or below gives the bare label; 3 gives "消息 3".
    return unread <= 0 ? QStringLiteral("消息") : QStringLiteral("消息 ") + QString::number(unread);
}

QString FrameViewModel::messagesSymbol(std::int64_t unread)
{
    return unread <= 0 ? QStringLiteral("bell") : QStringLiteral("bell.badge.fill");
}

bool FrameViewModel::signOutEnabled(bool gameRunning, Activity activity)
{
    // Sign-out is allowed only when no game is running and the activity is idle or paused.
    return !gameRunning && (activity == Activity::idle || activity == Activity::paused);
}

bool FrameViewModel::signOutEnabled() const
{
    return model_ && signOutEnabled(model_->gameRunning(), model_->activity());
}

bool FrameViewModel::activityBusy(Activity activity)
{
    return activity != Activity::idle && activity != Activity::paused;
}

bool FrameViewModel::activityBusy() const
{
    return model_ && activityBusy(model_->activity());
}

void FrameViewModel::setMessagesOpen(bool open)
{
    if (messagesOpen_ == open)
        return;
    messagesOpen_ = open;
    emit messagesOpenChanged();
}

void FrameViewModel::selectPage(int page)
{
    // An out-of-range page, or a missing model, is ignored silently.
    if (model_ && page >= int(Page::game) && page <= int(Page::settings))
        model_->setPage(Page(page));
}

void FrameViewModel::showSignIn()
{
    if (model_)
        model_->setShowLogin(true);
}

void FrameViewModel::openPlayerCenter()
{
    if (model_)
        model_->setPage(Page::profile);
}

void FrameViewModel::signOut()
{
    // The model refuses with a notice while the game runs or files are installed.
    if (model_)
        model_->requestSignOut();
}

void FrameViewModel::clearNotice()
{
    if (model_)
        model_->setNotice(std::nullopt);
}
