/*
 * Backs the launcher settings page: install location, clearing the download cache, version and
 * credits, and the launcher's own update check and download. stateChanged fires on model activity,
 * game-running and install-root changes so the enabled flags re-read the model. Update busyness
 * has two sources: the page's own busy task (the check) and the model's shared
 * LauncherUpdateDownload, which followDownload() subscribes to on every model change. updateBusy()
 * combines them, and updateBusyChanged() re-emits both signals. The check fills launcherRelease_
 * and updateStatus_; the download runs from launcherRelease_ and reports its final status through
 * finished.
 */
#include "LauncherSettingsViewModel.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <QPointer>

#include <LauncherKit/APIClient.h>
#include <LauncherKit/HTTPSession.h>

#include "Launcher.h"
#include "LauncherUpdate.h"
#include "LauncherUpdateDownload.h"
#include "OpenSourceCredits.h"

namespace fs = std::filesystem;
using Corvane::LauncherModel;
using Activity = Corvane::LauncherModel::GameActivity;

namespace {

QString qs(std::string_view text)
{
    // Uses the explicit length, so a view that is not null-terminated converts correctly.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool idleOrPaused(const LauncherModel& model)
{
    // Only these two activities allow moving the install location or clearing the cache.
    return model.activity() == Activity::idle || model.activity() == Activity::paused;
}

} // namespace

LauncherSettingsViewModel::LauncherSettingsViewModel(QObject* parent) : PageViewModel(parent)
{
    // Each of these model signals can change the enabled flags, so each one re-emits stateChanged.
    for (auto signal : {&LauncherModel::activityChanged, &LauncherModel::gameRunningChanged,
                        &LauncherModel::installRootChanged})
        followModel(signal, this, &LauncherSettingsViewModel::stateChanged);
    connect(this, &PageViewModel::modelChanged, this, &LauncherSettingsViewModel::stateChanged);
    connect(this, &PageViewModel::busyChanged, this, &LauncherSettingsViewModel::updateBusyChanged);
    connect(this, &PageViewModel::modelChanged, this, &LauncherSettingsViewModel::followDownload);
}

void LauncherSettingsViewModel::updateBusyChanged()
{
    emit updateChanged();
    emit stateChanged();
}

void LauncherSettingsViewModel::followDownload()
{
    // The previous download is disconnected first, so a former model's download no longer drives
    // this page.
    if (download_)
        download_->disconnect(this);
    LauncherModel* model = this->model();
    download_ = model ? &LauncherUpdateDownload::of(*model) : nullptr;
    if (!download_)
        return;
    connect(download_, &LauncherUpdateDownload::runningChanged, this, &LauncherSettingsViewModel::updateBusyChanged);
    connect(download_, &LauncherUpdateDownload::finished, this, &LauncherSettingsViewModel::setUpdateStatus);
    // The release and status are copied only while a download runs; otherwise the page starts
    // empty until a check fills them.
    if (download_->running()) {
        // Made while a download runs: show it as the page that started it does.
        launcherRelease_ = download_->release();
        updateStatus_ = download_->startStatus();
    }
    updateBusyChanged();
}

bool LauncherSettingsViewModel::updateBusy() const
{
    // True during this page's check task or while the shared download runs, even if another page
    // started that download.
    return busy() || (download_ && download_->running());
}

void LauncherSettingsViewModel::setConfirmClear(bool value)
{
    if (confirmClear_ == value)
        return;
    confirmClear_ = value;
    emit confirmClearChanged();
}

void LauncherSettingsViewModel::setUpdateStatus(const QString& text)
{
    if (updateStatus_ == text)
        return;
    updateStatus_ = text;
    emit updateChanged();
}

void LauncherSettingsViewModel::setLauncherRelease(std::optional<LauncherKit::GameRelease> release)
{
    launcherRelease_ = std::move(release);
    emit updateChanged();
}

QString LauncherSettingsViewModel::checkTitle() const
{
    return updateBusy() ? QStringLiteral("正在检查…") : QStringLiteral("检查启动器更新");
}

QString LauncherSettingsViewModel::installRoot() const
{
    const LauncherModel* model = this->model();
    return model ? QString::fromStdString(model->installRoot().string()) : QString();
}

QUrl LauncherSettingsViewModel::installLocationFolder() const
{
    // Choosing the folder the dialog opens in keeps the location as it is. A folder removed
    // since gives its nearest remaining parent.
    const LauncherModel* model = this->model();
    fs::path folder = model ? model->gamesDirectory().parent_path() : fs::path();
    std::error_code error;
    // The error_code overload makes a missing or unreadable path count as not a directory instead
    // of throwing. The loop stops at the root, whose parent is itself. Example: with /a/b/c gone
    // and /a/b present, /a/b is returned.
    while (!folder.empty() && !fs::is_directory(folder, error) && folder != folder.parent_path())
        folder = folder.parent_path();
    // No existing directory at all gives an empty URL.
    if (folder.empty() || !fs::is_directory(folder, error))
        return {};
    return QUrl::fromLocalFile(QString::fromStdString(folder.string()));
}

bool LauncherSettingsViewModel::chooseLocationEnabled() const
{
    const LauncherModel* model = this->model();
    // Changing location also needs the game not to be running.
    return model && idleOrPaused(*model) && !model->gameRunning();
}

bool LauncherSettingsViewModel::clearCacheEnabled() const
{
    const LauncherModel* model = this->model();
    // Clearing the cache also waits for any update check or download.
    return model && idleOrPaused(*model) && !updateBusy();
}

QString LauncherSettingsViewModel::versionText() const
{
    const LauncherModel* model = this->model();
    return QStringLiteral("版本 ") + (model ? model->launcherVersion() : qs(Corvane::currentLauncherVersion()));
}

QString LauncherSettingsViewModel::creditLine() const
{
    return OpenSourceCredits::line();
}

bool LauncherSettingsViewModel::requestInstallLocation() const
{
    const LauncherModel* model = this->model();
    return model && model->canChooseInstallLocation();
}

void LauncherSettingsViewModel::chooseInstallLocation(const QUrl& folder)
{
    // A non-local URL is passed on as an empty string.
    if (LauncherModel* model = this->model())
        model->chooseInstallLocation(folder.isLocalFile() ? folder.toLocalFile() : QString());
}

void LauncherSettingsViewModel::openInstallFolder()
{
    if (LauncherModel* model = this->model())
        model->openInstallFolder();
}

void LauncherSettingsViewModel::askClearCache()
{
    if (clearCacheEnabled())
        setConfirmClear(true);
}

void LauncherSettingsViewModel::clearCache()
{
    // The confirmation closes even when there is no model.
    setConfirmClear(false);
    if (LauncherModel* model = this->model())
        model->clearDownloadCache();
}

void LauncherSettingsViewModel::openWebsite()
{
    Launcher::openWebsite();
}

void LauncherSettingsViewModel::startUpdateCheck()
{
    if (updateBusy())
        return;
    startTask([this] { return checkLauncherUpdate(); });
}

void LauncherSettingsViewModel::startUpdateDownload()
{
    if (updateBusy() || !launcherRelease_)
        return;
    startTask([this] { return downloadLauncherUpdate(); });
}

QCoro::Task<> LauncherSettingsViewModel::checkLauncherUpdate()
{
    QPointer<LauncherModel> model = this->model();
    if (!model)
        co_return;
    // Without an update address, only a status is set; busy state is never entered.
    const std::optional<LauncherKit::URL> updateURL = model->config().launcherUpdateURL;
    if (!updateURL) {
        setUpdateStatus(qs(LauncherUpdate::notPublishedText));
        co_return;
    }
    // Checked again inside the task; a false beginBusy() also stops the check.
    if (updateBusy() || !beginBusy())
        co_return;
    // Cleared before the request, so a failed check leaves no release to download.
    setLauncherRelease(std::nullopt);

    // A client of its own for this one request: the update address's host and port, the
    // model's HTTPS session (its trust and limits), no device identifier.
    const std::string version = model->launcherVersion().toStdString();
    // A client of its own for this one request.
    auto client = std::make_shared<const LauncherKit::APIClient>(
        LauncherUpdate::clientConfiguration(*updateURL), std::string(), version, model->api().httpSession());
    const std::string route = LauncherUpdate::requestRoute(*updateURL);
    const std::stop_token stop = model->lifetimeStopToken();
    // The lambda holds its own shared pointer, so the client lives while the request runs on the
    // network pool.
    auto fetch = [client, route, stop] {
        return client->request(route, std::nullopt, std::nullopt, std::nullopt, stop);
    };
    LauncherKit::JSONObject manifest;
    std::exception_ptr failure;
    // The failure is kept and handled after the try, so endBusy() is reached on success and on
    // failure alike.
    try {
        manifest = co_await LauncherModel::run(model->networkPool(), std::move(fetch));
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        // A cancellation leaves the previous status unchanged.
        if (!Corvane::isCancellation(failure))
            setUpdateStatus(Corvane::errorText(failure));
    } else {
        LauncherUpdate::CheckOutcome outcome = LauncherUpdate::readManifest(manifest, version);
        // A release is stored only when the manifest yields one; the status is always set.
        if (outcome.release)
            setLauncherRelease(std::move(outcome.release));
        setUpdateStatus(qs(outcome.status));
    }
    endBusy();
}

QCoro::Task<> LauncherSettingsViewModel::downloadLauncherUpdate()
{
    LauncherModel* model = this->model();
    // The download never calls beginBusy(); its busyness comes from the shared download's running
    // state through followDownload().
    if (!model || !launcherRelease_ || updateBusy())
        co_return;
    // The download belongs to the model's shared instance, so that it outlives this page and a
    // page made meanwhile shows it running; its outcome comes back through followDownload().
    co_await LauncherUpdateDownload::of(*model).run(*launcherRelease_, updateStatus_);
}
