#pragma once
// The player center: the signed-in account's profile card, the figures of its account summary
// and the three sheets it opens. The page keeps no data of its own: every text is derived from
// the model's session and summary each time it is read, and the page's task only asks the model
// to refresh the account.
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <LauncherKit/JSONValue.h>

#include "PageViewModel.h"

class PlayerCenterViewModel : public PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // The sheets; an account change closes all three.
    Q_PROPERTY(bool showMaps READ showMaps WRITE setShowMaps NOTIFY showMapsChanged)
    Q_PROPERTY(bool showLedger READ showLedger WRITE setShowLedger NOTIFY showLedgerChanged)
    Q_PROPERTY(bool showAchievements READ showAchievements WRITE setShowAchievements NOTIFY showAchievementsChanged)

    // The profile card (empty texts while nobody is signed in).
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY profileChanged)
    Q_PROPERTY(QString name READ name NOTIFY profileChanged)
    Q_PROPERTY(QString username READ username NOTIFY profileChanged)
    Q_PROPERTY(QString email READ email NOTIFY profileChanged)
    Q_PROPERTY(QString avatarURL READ avatarURL NOTIFY profileChanged)
    Q_PROPERTY(QString userIDText READ userIDText NOTIFY profileChanged)
    Q_PROPERTY(QString devicesText READ devicesText NOTIFY profileChanged)
    Q_PROPERTY(bool refreshEnabled READ refreshEnabled NOTIFY figuresChanged)

    // The figures column.
    Q_PROPERTY(Content content READ content NOTIFY figuresChanged)
    Q_PROPERTY(QString summaryErrorText READ summaryErrorText NOTIFY figuresChanged)
    Q_PROPERTY(QString goldBalance READ goldBalance NOTIFY figuresChanged)
    Q_PROPERTY(QString earnedVoucherBalance READ earnedVoucherBalance NOTIFY figuresChanged)
    Q_PROPERTY(QString nexoVoucherBalance READ nexoVoucherBalance NOTIFY figuresChanged)
    Q_PROPERTY(QString loanOutstanding READ loanOutstanding NOTIFY figuresChanged)
    // One map per tax tile, in the order total, resident, grid: title, value, caption, help.
    Q_PROPERTY(QVariantList taxTiles READ taxTiles NOTIFY figuresChanged)
    Q_PROPERTY(QString cloudStatus READ cloudStatus NOTIFY figuresChanged)
    Q_PROPERTY(bool layoutSaved READ layoutSaved NOTIFY figuresChanged)
    Q_PROPERTY(QString nuclearLevelText READ nuclearLevelText NOTIFY figuresChanged)
    Q_PROPERTY(QString gameDateText READ gameDateText NOTIFY figuresChanged)
    Q_PROPERTY(QString playerDataText READ playerDataText NOTIFY figuresChanged)
    Q_PROPERTY(QString missionsText READ missionsText NOTIFY figuresChanged)
    Q_PROPERTY(QString playHoursText READ playHoursText NOTIFY figuresChanged)
    Q_PROPERTY(QString closingNote READ closingNote NOTIFY figuresChanged)
    Q_PROPERTY(QString pendingRewardText READ pendingRewardText NOTIFY figuresChanged)
    Q_PROPERTY(QString lifetimeRevenueText READ lifetimeRevenueText NOTIFY figuresChanged)

public:
    // What the figures column shows; the error is tested first.
    enum Content { Unavailable, Syncing, Figures };
    Q_ENUM(Content)

    explicit PlayerCenterViewModel(QObject* parent = nullptr);

    bool showMaps() const { return showMaps_; }
    void setShowMaps(bool value);
    bool showLedger() const { return showLedger_; }
    void setShowLedger(bool value);
    bool showAchievements() const { return showAchievements_; }
    void setShowAchievements(bool value);

    bool signedIn() const;
    QString name() const;
    QString username() const;
    QString email() const;
    QString avatarURL() const;
    QString userIDText() const;
    QString devicesText() const;
    bool refreshEnabled() const;

    Content content() const;
    QString summaryErrorText() const;
    QString goldBalance() const;
    QString earnedVoucherBalance() const;
    QString nexoVoucherBalance() const;
    QString loanOutstanding() const;
    QVariantList taxTiles() const;
    QString cloudStatus() const;
    bool layoutSaved() const;
    QString nuclearLevelText() const;
    QString gameDateText() const;
    QString playerDataText() const;
    QString missionsText() const;
    QString playHoursText() const;
    QString closingNote() const;
    QString pendingRewardText() const;
    QString lifetimeRevenueText() const;

    // The rules behind the texts, on a given summary.
    static QString nuclearLevelText(const LauncherKit::JSONObject& summary);
    static QString gameDateText(const LauncherKit::JSONObject& summary);
    static QString missionsText(const LauncherKit::JSONObject& summary);
    static QString playHoursText(const LauncherKit::JSONObject& summary);
    static QString lifetimeRevenueText(const LauncherKit::JSONObject& summary);
    static QString closingNote(const LauncherKit::JSONObject& summary);

    // Layout rules: the page width W decides the body's arrangement and the column's width w;
    // w decides the asset grid's columns and the card row's arrangement.
    Q_INVOKABLE static bool sideBySide(double pageWidth) { return pageWidth >= 850; }
    Q_INVOKABLE static double figuresWidth(double pageWidth) { return sideBySide(pageWidth) ? pageWidth - 326 : pageWidth; }
    Q_INVOKABLE static int assetColumns(double columnWidth) { return columnWidth >= 700 ? 4 : 2; }
    Q_INVOKABLE static bool cardsSideBySide(double columnWidth) { return columnWidth >= 520; }

    // Opens a leaderboard: the board first, then the page. `metric` is the board's raw value.
    Q_INVOKABLE void showRanking(const QString& metric);
    // Asks the model to refresh the account; runs on after the page goes.
    Q_INVOKABLE void refreshProfile();
    // The website's account page in the browser.
    Q_INVOKABLE void openAccountPage();

signals:
    void showMapsChanged();
    void showLedgerChanged();
    void showAchievementsChanged();
    void profileChanged();
    void figuresChanged();

protected:
    QCoro::Task<> load(std::stop_token stop) override;
    void accountChanged() override;

private:
    QCoro::Task<> refreshAccount();

    bool showMaps_ = false;
    bool showLedger_ = false;
    bool showAchievements_ = false;
};
