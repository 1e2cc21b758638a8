/*
 * Runs at most one launcher-package download per model. of() finds or makes the single instance as
 * a direct child of the model. run() marks it running through setRunning, which page instances
 * follow via runningChanged. It then downloads on the model's transfer pool, hashes on its file
 * pool and compares the digest with the release's SHA-256. Finally it emits finished with the
 * outcome and clears the running state. A verified package is then revealed, followed by a second
 * finished carrying its folder if no file manager showed it.
 */
#include "LauncherUpdateDownload.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <LauncherKit/DownloadService.h>
#include <LauncherKit/HTTPSession.h>
#include <LauncherKit/PackageInstaller.h>

#include "LauncherUpdate.h"

namespace fs = std::filesystem;
using Corvane::LauncherModel;

LauncherUpdateDownload& LauncherUpdateDownload::of(LauncherModel& model)
{
    // Only direct children are searched; the constructor parents the new instance to the model, so
    // the next call finds it and the model deletes it.
    if (auto* found = model.findChild<LauncherUpdateDownload*>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new LauncherUpdateDownload(model);
}

LauncherUpdateDownload::LauncherUpdateDownload(LauncherModel& model) : QObject(&model), model_(&model) {}

void LauncherUpdateDownload::setRunning(std::optional<LauncherKit::GameRelease> release, QString startStatus)
{
    release_ = std::move(release);
    startStatus_ = std::move(startStatus);
    emit runningChanged();
}

QCoro::Task<> LauncherUpdateDownload::run(LauncherKit::GameRelease release, QString startStatus)
{
    QPointer<LauncherModel> model = model_;
    // A call while a download runs, or after the model has gone, ends at once without touching the
    // running state.
    if (!model || running())
        co_return;
    // After each co_await this object or the model may have been destroyed; these guarded pointers
    // are tested before either is used again.
    QPointer<LauncherUpdateDownload> self(this);
    // The release is copied into release_ because the parameter is still needed below for the
    // transfer and the digest comparison.
    setRunning(release, std::move(startStatus));

    const fs::path folder = model->environment().folders->launcherUpdates();
    // The download's own limits (a package takes longer than a request), with the trust the
    // model's transfers use.
    std::shared_ptr<const LauncherKit::HTTPSession> session;
    // Without an authority the session stays null and is passed to the download as such.
    if (const auto& authority = model->environment().transferCertificateAuthority) {
        LauncherKit::HTTPSessionOptions options = LauncherKit::DownloadService::defaultSessionOptions();
        options.caFile = *authority;
        session = std::make_shared<const LauncherKit::HTTPSession>(options);
    }
    // The model's lifetime token reaches both the transfer and the hash, so closing the model
    // cancels either; a cancellation later emits no finished.
    const std::stop_token stop = model->lifetimeStopToken();
    auto transfer = [release, folder, session, stop] {
        const LauncherKit::TransferProgressHandler ignored = [](const LauncherKit::TransferProgress&) {};
        return LauncherKit::DownloadService::download(release, folder, ignored, stop, session);
    };
    fs::path archive;
    // Failures are captured instead of propagating, so the code below still reports them and
    // clears the running state.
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
    if (!self || !model)
        co_return; // the launcher is closing: nothing is shown any more

    std::optional<QString> outcome;
    std::optional<fs::path> revealed;
    if (failure) {
        if (!Corvane::isCancellation(failure))
            outcome = Corvane::errorText(failure);
    } else if (digest != release.sha256) {
        std::error_code ignored;
        fs::remove(archive, ignored);
        outcome = QString::fromUtf8(LauncherUpdate::digestMismatchText.data(), qsizetype(LauncherUpdate::digestMismatchText.size()));
    } else {
        outcome = QString::fromUtf8(LauncherUpdate::verifiedText.data(), qsizetype(LauncherUpdate::verifiedText.size()));
        revealed = archive;
    }
    // The status first, then the end of the busy state, as a page shows them.
    if (outcome)
        emit finished(*outcome);
    // Cleared on every path that gets this far, whether or not an outcome was produced.
    setRunning(std::nullopt, QString());
    if (revealed) {
        // Without a file manager the text must say where the package is.
        const QString text = *outcome + u'\n'
            + QString::fromUtf8(LauncherUpdate::folderNotShownPrefix.data(), qsizetype(LauncherUpdate::folderNotShownPrefix.size()))
            + QString::fromStdString(revealed->parent_path().string());
        // The callback may run later, so it holds only the guarded pointer and the text built
        // beforehand: the verified text, a newline, the prefix and the package's folder.
        model->environment().fileRevealer->reveal(*revealed, [self, text](bool shown) {
            if (self && !shown)
                emit self->finished(text);
        });
    }
}
