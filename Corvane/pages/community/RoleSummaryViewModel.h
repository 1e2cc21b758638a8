#pragma once
// The role summary strip: the player's current role, two figures of that role as tiles that
// open the matching leaderboards, and the expert level, all read afresh from the dashboard.
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <LauncherKit/JSONValue.h>
#include <LauncherKit/RankingMetric.h>

#include "ModelSignals.h"
#include "model/LauncherModel.h"

// What the strip shows for one dashboard.
struct RoleSummary {
    struct Tile {
        LauncherKit::RankingMetric metric;
        std::string value; // the grouped figure, or "—"

        std::string figure() const;  // the compact figure, a space and the unit
        std::string tooltip() const; // the full figure, a space and the unit
        bool operator==(const Tile&) const = default;
    };

    bool shown = false;
    std::string title;
    std::vector<Tile> tiles;
    bool hasLevel = false;
    std::string levelText;    // "Lv.<currentLevel>  <title>"
    std::string levelTooltip; // "专家经验  <totalXp> XP"

    static RoleSummary from(const LauncherKit::JSONObject& dashboard);
};

class RoleSummaryViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Corvane::LauncherModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY summaryChanged)
    Q_PROPERTY(QString title READ title NOTIFY summaryChanged)
    // Each tile: metric (raw value), label (short title), figure, tooltip.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY summaryChanged)
    Q_PROPERTY(bool hasLevel READ hasLevel NOTIFY summaryChanged)
    Q_PROPERTY(QString levelText READ levelText NOTIFY summaryChanged)
    Q_PROPERTY(QString levelTooltip READ levelTooltip NOTIFY summaryChanged)

public:
    explicit RoleSummaryViewModel(QObject* parent = nullptr);

    Corvane::LauncherModel* model() const { return model_; }
    void setModel(Corvane::LauncherModel* model);

    RoleSummary summary() const;
    bool shown() const { return summary().shown; }
    QString title() const;
    QVariantList tiles() const;
    bool hasLevel() const { return summary().hasLevel; }
    QString levelText() const;
    QString levelTooltip() const;

    // A tile was pressed: the board first, then the rankings page, so the page opens on it.
    Q_INVOKABLE void openBoard(const QString& metric);

signals:
    void modelChanged();
    void summaryChanged();

private:
    QPointer<Corvane::LauncherModel> model_;
    ModelSignals modelSignals_;
};
