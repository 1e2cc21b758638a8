#pragma once
// The home page's rules: everything the page shows is derived here from the one model, and
// every action the page offers goes through here. The page keeps one state of its own, the
// reinstall confirmation; its page task refreshes the leaderboards whenever the account key
// changes (the model decides which boards are actually reloaded).
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "PageViewModel.h"

class GameCenterViewModel : public PageViewModel {
    Q_OBJECT
    QML_ELEMENT

public:
    // Which body the release card shows.
    enum ReleaseCardBody { ReleaseRows, SignInMessage, ErrorMessage, LoadingState };
    Q_ENUM(ReleaseCardBody)

    // Layout: the width the frame gives the page, and what follows from it.
    Q_PROPERTY(double contentWidth READ contentWidth WRITE setContentWidth NOTIFY contentWidthChanged)
    Q_PROPERTY(double playerCardWidth READ playerCardWidth NOTIFY contentWidthChanged)
    Q_PROPERTY(double heroWidth READ heroWidth NOTIFY contentWidthChanged)
    Q_PROPERTY(bool compactCommunity READ compactCommunity NOTIFY contentWidthChanged)

    // The page's one state: the reinstall confirmation is shown.
    Q_PROPERTY(bool confirmReinstall READ confirmReinstall WRITE setConfirmReinstall NOTIFY confirmReinstallChanged)

    // Hero card and main button.
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY stateChanged)
    Q_PROPERTY(bool maintenance READ maintenance NOTIFY stateChanged)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY stateChanged)
    Q_PROPERTY(QString primarySymbol READ primarySymbol NOTIFY stateChanged)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool gameRunning READ gameRunning NOTIFY stateChanged)
    Q_PROPERTY(QString installedText READ installedText NOTIFY stateChanged)
    Q_PROPERTY(QString releaseText READ releaseText NOTIFY stateChanged)

    // The error line under the options bar.
    Q_PROPERTY(bool errorVisible READ errorVisible NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)

    // Options bar.
    Q_PROPERTY(QString platformText READ platformText CONSTANT)
    Q_PROPERTY(QString releaseSizeText READ releaseSizeText NOTIFY stateChanged)
    Q_PROPERTY(bool checkUpdatesEnabled READ checkUpdatesEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool verifyVisible READ verifyVisible NOTIFY stateChanged)
    Q_PROPERTY(bool verifyEnabled READ verifyEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool reinstallEnabled READ reinstallEnabled NOTIFY stateChanged)

    // Progress panel.
    Q_PROPERTY(bool progressVisible READ progressVisible NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString percentText READ percentText NOTIFY stateChanged)
    Q_PROPERTY(bool pauseVisible READ pauseVisible NOTIFY stateChanged)
    Q_PROPERTY(QString downloadDetail READ downloadDetail NOTIFY stateChanged)

    // Release card.
    Q_PROPERTY(ReleaseCardBody releaseCardBody READ releaseCardBody NOTIFY stateChanged)
    Q_PROPERTY(QString releaseVersionText READ releaseVersionText NOTIFY stateChanged)
    Q_PROPERTY(QString releaseChannelText READ releaseChannelText NOTIFY stateChanged)
    Q_PROPERTY(QString releaseNotesText READ releaseNotesText NOTIFY stateChanged)
    Q_PROPERTY(QString releaseErrorText READ releaseErrorText NOTIFY stateChanged)

    // Player card.
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY stateChanged)
    Q_PROPERTY(QString avatarURL READ avatarURL NOTIFY stateChanged)
    Q_PROPERTY(QString greeting READ greeting NOTIFY stateChanged)
    Q_PROPERTY(QString greetingHelp READ greetingHelp NOTIFY stateChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
    // Four maps {title, value, symbol, tone}; tone is "warning", "accent" or "info".
    Q_PROPERTY(QVariantList figures READ figures NOTIFY stateChanged)
    Q_PROPERTY(QString cloudStatus READ cloudStatus NOTIFY stateChanged)
    Q_PROPERTY(bool refreshAccountEnabled READ refreshAccountEnabled NOTIFY stateChanged)

public:
    explicit GameCenterViewModel(QObject* parent = nullptr);

    // P = min(max(W × 0.29, 280), 320); H = W − P − 16; compact community entries when H < 680.
    static double playerCardWidthFor(double contentWidth);
    static double heroWidthFor(double contentWidth);
    static bool compactCommunityFor(double contentWidth);
    // The release notes as the release card shows them: at most four cleaned lines.
    static QString releaseNotesExcerpt(const QString& notes);
    // The progress as a whole percentage, truncated toward zero, followed by "%".
    static QString percentTextFor(double progress);

    double contentWidth() const { return contentWidth_; }
    void setContentWidth(double width);
    double playerCardWidth() const { return playerCardWidthFor(contentWidth_); }
    double heroWidth() const { return heroWidthFor(contentWidth_); }
    bool compactCommunity() const { return compactCommunityFor(contentWidth_); }

    bool confirmReinstall() const { return confirmReinstall_; }
    void setConfirmReinstall(bool shown);

    bool signedIn() const;
    bool maintenance() const;
    QString primaryTitle() const;
    QString primarySymbol() const;
    bool primaryEnabled() const;
    bool gameRunning() const;
    QString installedText() const;
    QString releaseText() const;

    bool errorVisible() const;
    QString errorText() const;

    QString platformText() const;
    QString releaseSizeText() const;
    bool checkUpdatesEnabled() const;
    bool verifyVisible() const;
    bool verifyEnabled() const;
    bool reinstallEnabled() const;

    bool progressVisible() const;
    QString statusText() const;
    double progress() const;
    QString percentText() const { return percentTextFor(progress()); }
    bool pauseVisible() const;
    QString downloadDetail() const;

    ReleaseCardBody releaseCardBody() const;
    QString releaseVersionText() const;
    QString releaseChannelText() const;
    QString releaseNotesText() const;
    QString releaseErrorText() const;

    QString avatarName() const;
    QString avatarURL() const;
    QString greeting() const;
    QString greetingHelp() const;
    QString subtitle() const;
    QVariantList figures() const;
    QString cloudStatus() const;
    bool refreshAccountEnabled() const;

    // ---- Actions ----
    // Switches the window to the page, nothing else.
    Q_INVOKABLE void openPage(Corvane::LauncherModel::LauncherPage page);
    // Writes the leaderboard first, then switches to the rankings page.
    Q_INVOKABLE void showRanking(const QString& metric);
    Q_INVOKABLE void performPrimaryAction();
    // The confirmation's "重新安装"; either answer closes it.
    Q_INVOKABLE void confirmReinstallAccepted();
    Q_INVOKABLE void pauseDownload();
    Q_INVOKABLE void openInstallFolder();
    Q_INVOKABLE void verifyInstallation();
    // "检查更新": the refresh, then a forced reload of the leaderboards; runs on after the page goes.
    Q_INVOKABLE void checkForUpdates();
    // The player card's refresh button; runs on after the page goes.
    Q_INVOKABLE void refreshAccount();
    Q_INVOKABLE void signIn();
    // The website's home page (the "官方社区" tile).
    Q_INVOKABLE void openWebsite();
    // The "玩家服务" links: "community", "dlc", "mods", "market" and "feedback".
    Q_INVOKABLE void openServiceLink(const QString& link);
    // The address of a "玩家服务" link; empty for an unknown name.
    static QString serviceLinkAddress(const QString& link);

signals:
    void contentWidthChanged();
    void confirmReinstallChanged();
    // Any model field the page reads has changed.
    void stateChanged();

protected:
    QCoro::Task<> load(std::stop_token stop) override;

private:
    bool operationBusy() const;
    QCoro::Task<> checkForUpdatesTask();
    QCoro::Task<> refreshAccountTask();

    double contentWidth_ = 1000;
    bool confirmReinstall_ = false;
};
