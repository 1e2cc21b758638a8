#pragma once
// The achievements sheet: the website account's achievements as the platform keeps them. A
// hidden achievement that is still locked is concealed here, before anything reaches the view:
// its name, texts and progress never leave this object.
#include <optional>

#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <LauncherKit/JSONValue.h>

#include "PageViewModel.h"

class PlayerAchievementsViewModel : public PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool hasSystem READ hasSystem NOTIFY systemChanged)
    Q_PROPERTY(QString tally READ tally NOTIFY systemChanged)
    // One map per achievement: icon, name, text, progress, unlocked, concealed.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY systemChanged)
    // null, or the sheet's error line.
    Q_PROPERTY(QVariant error READ errorValue NOTIFY errorChanged)

public:
    static constexpr const char* route = "/wp-json/tarvo/v1/launcher/achievements";

    explicit PlayerAchievementsViewModel(QObject* parent = nullptr);

    bool hasSystem() const { return system_.has_value(); }
    QString tally() const;
    QVariantList rows() const;
    const std::optional<QString>& error() const { return error_; }

    // One row as the view shows it.
    static QVariantMap row(const LauncherKit::JSONObject& achievement);

    // "刷新".
    Q_INVOKABLE void refresh();

    // Loads the signed-in account's achievements; `keyed` marks the sheet's own task, which
    // runs again once a load of the previous account has ended.
    QCoro::Task<> loadAchievements(std::stop_token stop = {}, bool keyed = false);

signals:
    void systemChanged();
    void errorChanged();

protected:
    QCoro::Task<> load(std::stop_token stop) override;

private:
    QVariant errorValue() const;
    void setSystem(std::optional<LauncherKit::JSONObject> system);
    void setError(std::optional<QString> error);

    std::optional<LauncherKit::JSONObject> system_;
    std::optional<QString> error_;
};
