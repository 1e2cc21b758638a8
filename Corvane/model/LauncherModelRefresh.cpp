/*
 * Refreshes the model's server data in coroutines: the catalog and versions lists, and, for a
 * signed-in session, the account check, release, summary and dashboard. Each blocking call runs on
 * the network pool through run() and is awaited on the model's thread, so the setters are only
 * called there. Every coroutine holds a QPointer to the model and stops without touching it once
 * the model is gone. Account results apply only while generation_ still equals the value taken at
 * the start.
 */
#include "LauncherModel.h"
#include "LauncherModelShared.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <QCoroSignal>
#include <QDateTime>

#include <LauncherKit/Cancellation.h>
#include <LauncherKit/GameFigures.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/PackageInstaller.h>

#include "model/SessionKeychain.h"
#include "platform/BootClock.h"

namespace Corvane {

using LauncherKit::LauncherError;
using LauncherKit::RankingMetric;
using namespace ModelShared;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Data refresh

QCoro::Task<> LauncherModel::refresh()
{
    // A refresh asked for while one runs is dropped, not queued.
    if (refreshBusy_)
        co_return;
    setRefreshBusy(true);
    QPointer<LauncherModel> self(this);
    // All three tasks are created before any is awaited, so the catalog, versions and account
    // requests run side by side; the awaits only collect them.
    auto catalog = refreshCatalog();
    auto versions = refreshVersions();
    auto account = refreshAccount();
    co_await std::move(catalog);
    co_await std::move(versions);
    co_await std::move(account);
    if (self)
        setRefreshBusy(false);
}

QCoro::Task<> LauncherModel::refreshCatalog()
{
    QPointer<LauncherModel> self(this);
    try {
        auto call = [api = api_, stop = lifetimeStopToken()] { return api->catalog(stop); };
        auto catalog = co_await run(networkPool_, std::move(call));
        if (!self)
            co_return;
        setCatalog(std::move(catalog));
        setCatalogError(std::nullopt);
    } catch (...) {
        if (self)
            setCatalogError(errorText(std::current_exception()));
    }
}

QCoro::Task<> LauncherModel::refreshVersions()
{
    QPointer<LauncherModel> self(this);
    try {
        auto call = [api = api_, stop = lifetimeStopToken()] { return api->versions(stop); };
        auto versions = co_await run(networkPool_, std::move(call));
        if (!self)
            co_return;
        setVersions(std::move(versions));
        setVersionsError(std::nullopt);
    } catch (...) {
        if (self)
            setVersionsError(errorText(std::current_exception()));
    }
}

QCoro::Task<> LauncherModel::refreshAccount()
{
    // Without a session there is nothing to check, and a second check while accountBusy_ is set
    // would send the requests twice.
    if (!session_ || accountBusy_)
        co_return;
    QPointer<LauncherModel> self(this);
    // Session and generation are copied now because both members can change during the awaits; the
    // copies name the sign-in this run belongs to.
    const LauncherKit::UserSession session = *session_;
    const QUuid generation = generation_;
    const std::stop_token stop = lifetimeStopToken();
    setAccountBusy(true);

    std::exception_ptr failure;
    try {
        auto call = [api = api_, session, stop] { api->validate(session, stop); };
        co_await run(networkPool_, std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A validation that succeeded still counts as failed when ensureCurrent throws for this run's
    // generation.
    if (!failure) {
        try {
            ensureCurrent(generation);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // A stale run reports nothing and leaves accountBusy_ to the run of the current
        // generation.
        if (generation_ == generation) {
            setSummaryError(errorText(failure));
            handleError(failure);
        }
        if (generation_ == generation)
            setAccountBusy(false);
        co_return;
    }

    // The installed version is copied out so the pool call reads only its own copy.
    std::optional<std::string> installedVersion;
    if (installed_)
        installedVersion = installed_->version;
    auto releaseTask = run(networkPool_, [api = api_, session, installedVersion, stop] {
        return api->release(session, installedVersion, stop);
    });
    auto summaryTask = run(networkPool_, [api = api_, session, stop] {
        return api->gameRequest(accountSummaryRoute, session, {}, stop);
    });
    // Release, summary and dashboard requests are all under way before the first await; their
    // results are then collected in this order.
    auto dashboardTask = refreshDashboard();

    failure = nullptr;
    try {
        auto release = co_await std::move(releaseTask);
        if (!self)
            co_return;
        ensureCurrent(generation);
        setRelease(std::move(release));
        setReleaseError(std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && generation_ == generation) {
        const QString text = errorText(failure);
        setRelease(std::nullopt);
        setReleaseError(text);
        setStatus(text);
        handleError(failure);
    }

    failure = nullptr;
    try {
        auto summary = co_await std::move(summaryTask);
        if (!self)
            co_return;
        ensureCurrent(generation);
        setSummary(std::move(summary));
        setSummaryError(std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && generation_ == generation) {
        setSummary({});
        setSummaryError(errorText(failure));
        handleError(failure);
    }

    // accountBusy_ is cleared only after the dashboard, so the busy state covers all four
    // requests.
    co_await std::move(dashboardTask);
    if (self && generation_ == generation)
        setAccountBusy(false);
}

QCoro::Task<> LauncherModel::refreshDashboard()
{
    if (!session_)
        co_return;
    QPointer<LauncherModel> self(this);
    const LauncherKit::UserSession session = *session_;
    const QUuid generation = generation_;
    const QUuid token = QUuid::createUuid();
    // Each call marks itself as the latest dashboard request, and a reply applies only while its
    // token is still the latest. Example: call A starts, call B starts, then A's reply arrives;
    // dashboardRequest_ holds B's token, so A's reply is dropped.
    dashboardRequest_ = token;

    std::exception_ptr failure;
    try {
        auto call = [api = api_, session, stop = lifetimeStopToken()] {
            return api->gameRequest(dashboardRoute, session, {}, stop);
        };
        auto dashboard = co_await run(networkPool_, std::move(call));
        if (!self)
            co_return;
        if (generation_ == generation && dashboardRequest_ == token) {
            setDashboard(std::move(dashboard));
            setDashboardError(std::nullopt);
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled request is not shown as an error.
    if (!self || isCancellation(failure))
        co_return;
    if (generation_ == generation && dashboardRequest_ == token) {
        setDashboardError(errorText(failure));
        handleError(failure);
    }
}

} // namespace Corvane
