#pragma once
// The settings page: install location, download cache, the about panel and the launcher's own
// update check and download. The game operations are the model's; the check belongs to the page
// instance that started it, the download to the model's shared LauncherUpdateDownload, which
// every page instance follows; both report only through the page's three fields.
#include <optional>

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <LauncherKit/GameRelease.h>

#include "LauncherUpdateDownload.h"
#include "PageViewModel.h"

class LauncherSettingsViewModel : public PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // The clear-cache confirmation is shown.
    Q_PROPERTY(bool confirmClear READ confirmClear WRITE setConfirmClear NOTIFY confirmClearChanged)
    // A launcher update check or download runs (the page's busy flag).
    Q_PROPERTY(bool updateBusy READ updateBusy NOTIFY updateChanged)
    Q_PROPERTY(QString updateStatus READ updateStatus NOTIFY updateChanged)
    // A newer launcher was found by the last check: the download button is shown.
    Q_PROPERTY(bool releaseFound READ releaseFound NOTIFY updateChanged)
    Q_PROPERTY(QString checkTitle READ checkTitle NOTIFY updateChanged)

    Q_PROPERTY(QString installRoot READ installRoot NOTIFY stateChanged)
    Q_PROPERTY(bool chooseLocationEnabled READ chooseLocationEnabled NOTIFY stateChanged)
    // Where the folder dialog opens: the folder the games directory was made in.
    Q_PROPERTY(QUrl installLocationFolder READ installLocationFolder NOTIFY stateChanged)
    Q_PROPERTY(bool clearCacheEnabled READ clearCacheEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString versionText READ versionText NOTIFY modelChanged)
    Q_PROPERTY(QString creditLine READ creditLine CONSTANT)

public:
    explicit LauncherSettingsViewModel(QObject* parent = nullptr);

    bool confirmClear() const { return confirmClear_; }
    void setConfirmClear(bool value);
    // The page's own check, or the shared download, runs.
    bool updateBusy() const;
    QString updateStatus() const { return updateStatus_; }
    const std::optional<LauncherKit::GameRelease>& launcherRelease() const { return launcherRelease_; }
    bool releaseFound() const { return launcherRelease_.has_value(); }
    QString checkTitle() const;

    QString installRoot() const;
    bool chooseLocationEnabled() const;
    QUrl installLocationFolder() const;
    bool clearCacheEnabled() const;
    QString versionText() const;
    QString creditLine() const;

    // "选择安装位置…": true when the folder dialog may open now (the model's guard).
    Q_INVOKABLE bool requestInstallLocation() const;
    // The folder dialog's answer; the model tests its guard again.
    Q_INVOKABLE void chooseInstallLocation(const QUrl& folder);
    Q_INVOKABLE void openInstallFolder();
    // The cache panel's "清理缓存": asks for confirmation (only while it is enabled).
    Q_INVOKABLE void askClearCache();
    // The confirmation's "清理缓存".
    Q_INVOKABLE void clearCache();
    Q_INVOKABLE void openWebsite();

    // The two update buttons: each starts its operation as a task of this page instance.
    Q_INVOKABLE void startUpdateCheck();
    Q_INVOKABLE void startUpdateDownload();

    // The operations themselves (awaitable from tests).
    QCoro::Task<> checkLauncherUpdate();
    QCoro::Task<> downloadLauncherUpdate();

signals:
    void confirmClearChanged();
    void updateChanged();
    void stateChanged();

private:
    void updateBusyChanged();
    void followDownload();
    void setUpdateStatus(const QString& text);
    void setLauncherRelease(std::optional<LauncherKit::GameRelease> release);

    bool confirmClear_ = false;
    QString updateStatus_;
    std::optional<LauncherKit::GameRelease> launcherRelease_;
    QPointer<LauncherUpdateDownload> download_;
};
