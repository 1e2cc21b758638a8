#pragma once
// The download of a newer launcher package: the transfer, the SHA-256 check, and the reveal (or
// the deletion of a package that fails the check). One per model, shared by every settings page
// instance: it runs on after the page that started it has gone, and a page made meanwhile shows
// it running instead of starting a second one into the same file.
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <LauncherKit/GameRelease.h>

#include "model/LauncherModel.h"

class LauncherUpdateDownload : public QObject {
    Q_OBJECT

public:
    // The model's one instance, made on first use (a child of the model, gone with it).
    static LauncherUpdateDownload& of(Corvane::LauncherModel& model);

    bool running() const { return release_.has_value(); }
    // While running: the release being downloaded, and the status line the page showed when the
    // download started (it keeps that text until the end).
    const std::optional<LauncherKit::GameRelease>& release() const { return release_; }
    const QString& startStatus() const { return startStatus_; }

    // Downloads the release's package, checks its digest and reveals it; returns once that has
    // ended. Does nothing while a download runs. The outcome arrives through finished().
    QCoro::Task<> run(LauncherKit::GameRelease release, QString startStatus);

signals:
    void runningChanged();
    // The status text a download ended with; not emitted when it was cancelled.
    void finished(const QString& status);

private:
    explicit LauncherUpdateDownload(Corvane::LauncherModel& model);
    void setRunning(std::optional<LauncherKit::GameRelease> release, QString startStatus);

    QPointer<Corvane::LauncherModel> model_;
    std::optional<LauncherKit::GameRelease> release_;
    QString startStatus_;
};
