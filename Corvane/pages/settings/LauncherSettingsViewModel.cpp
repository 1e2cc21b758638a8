#include "LauncherSettingsViewModel.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <QPointer>

#include <LauncherKit/APIClient.h>
#include <LauncherKit/DownloadService.h>
#include <LauncherKit/HTTPSession.h>
#include <LauncherKit/PackageInstaller.h>

#include "Launcher.h"
#include "LauncherUpdate.h"
#include "OpenSourceCredits.h"

namespace fs = std::filesystem;
using Corvane::LauncherModel;
using Activity = Corvane::LauncherModel::GameActivity;

namespace {

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool idleOrPaused(const LauncherModel& model)
{
    return model.activity() == Activity::idle || model.activity() == Activity::paused;
}

} // namespace

LauncherSettingsViewModel::LauncherSettingsViewModel(QObject* parent) : PageViewModel(parent)
{
    for (auto signal : {&LauncherModel::activityChanged, &LauncherModel::gameRunningChanged,
                        &LauncherModel::installRootChanged})
        followModel(signal, this, &LauncherSettingsViewModel::stateChanged);
    connect(this, &PageViewModel::modelChanged, this, &LauncherSettingsViewModel::stateChanged);
    connect(this, &PageViewModel::busyChanged, this, [this] {
        emit updateChanged();
        emit stateChanged();
    });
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

bool LauncherSettingsViewModel::chooseLocationEnabled() const
{
    const LauncherModel* model = this->model();
    return model && idleOrPaused(*model) && !model->gameRunning();
}

bool LauncherSettingsViewModel::clearCacheEnabled() const
{
    const LauncherModel* model = this->model();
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
    const std::optional<LauncherKit::URL> updateURL = model->config().launcherUpdateURL;
    if (!updateURL) {
        setUpdateStatus(qs(LauncherUpdate::notPublishedText));
        co_return;
    }
    if (!beginBusy())
        co_return;
    setLauncherRelease(std::nullopt);

    // A client of its own for this one request: the update address's host and port, the
    // model's HTTPS session (its trust and limits), no device identifier.
    const std::string version = model->launcherVersion().toStdString();
    auto client = std::make_shared<const LauncherKit::APIClient>(
        LauncherUpdate::clientConfiguration(*updateURL), std::string(), version, model->api().httpSession());
    const std::string route = LauncherUpdate::requestRoute(*updateURL);
    const std::stop_token stop = model->lifetimeStopToken();
    auto fetch = [client, route, stop] {
        return client->request(route, std::nullopt, std::nullopt, std::nullopt, stop);
    };
    LauncherKit::JSONObject manifest;
    std::exception_ptr failure;
    try {
        manifest = co_await LauncherModel::run(model->networkPool(), std::move(fetch));
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        if (!Corvane::isCancellation(failure))
            setUpdateStatus(Corvane::errorText(failure));
    } else {
        LauncherUpdate::CheckOutcome outcome = LauncherUpdate::readManifest(manifest, version);
        if (outcome.release)
            setLauncherRelease(std::move(outcome.release));
        setUpdateStatus(qs(outcome.status));
    }
    endBusy();
}

QCoro::Task<> LauncherSettingsViewModel::downloadLauncherUpdate()
{
    QPointer<LauncherModel> model = this->model();
    if (!model || !launcherRelease_)
        co_return;
    if (!beginBusy())
        co_return;
    const LauncherKit::GameRelease release = *launcherRelease_;
    const fs::path folder = model->environment().folders->launcherUpdates();
    // The download's own limits (a package takes longer than a request), with the trust the
    // model's transfers use.
    std::shared_ptr<const LauncherKit::HTTPSession> session;
    if (const auto& authority = model->environment().transferCertificateAuthority) {
        LauncherKit::HTTPSessionOptions options = LauncherKit::DownloadService::defaultSessionOptions();
        options.caFile = *authority;
        session = std::make_shared<const LauncherKit::HTTPSession>(options);
    }
    const std::stop_token stop = model->lifetimeStopToken();
    auto transfer = [release, folder, session, stop] {
        const LauncherKit::TransferProgressHandler ignored = [](const LauncherKit::TransferProgress&) {};
        return LauncherKit::DownloadService::download(release, folder, ignored, stop, session);
    };
    fs::path archive;
    std::exception_ptr failure;
    try {
        archive = co_await LauncherModel::run(model->transferPool(), std::move(transfer));
    } catch (...) {
        failure = std::current_exception();
    }

    std::string digest;
    if (!failure && model) {
        // Hashing a large package takes a while: off the main thread, on the model's file pool.
        auto hash = [archive, stop] { return LauncherKit::PackageInstaller::hash(archive, stop); };
        try {
            digest = co_await LauncherModel::run(model->filePool(), std::move(hash));
        } catch (...) {
            failure = std::current_exception();
        }
    }

    if (failure) {
        if (!Corvane::isCancellation(failure))
            setUpdateStatus(Corvane::errorText(failure));
    } else if (!model) {
        // The launcher is closing: nothing is shown any more.
    } else if (digest != release.sha256) {
        std::error_code ignored;
        fs::remove(archive, ignored);
        setUpdateStatus(qs(LauncherUpdate::digestMismatchText));
    } else {
        setUpdateStatus(qs(LauncherUpdate::verifiedText));
        // Without a file manager the text must say where the package is.
        const QString folder = QString::fromStdString(archive.parent_path().string());
        model->environment().fileRevealer->reveal(archive, [self = QPointer(this), folder](bool shown) {
            if (self && !shown)
                self->setUpdateStatus(qs(LauncherUpdate::verifiedText) + u'\n' + qs(LauncherUpdate::folderNotShownPrefix)
                                      + folder);
        });
    }
    endBusy();
}
