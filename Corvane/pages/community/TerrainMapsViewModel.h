#pragma once
// "我的地图": the player's terrain maps from the website's map service, loaded by the sheet
// itself through the model's client. A result is applied only while the account key it was
// asked for is still the current one.
#include <optional>
#include <string>

#include <QString>
#include <QVariantList>

#include <LauncherKit/JSONValue.h>

#include "PageViewModel.h"

// One map card as the sheet shows it.
struct TerrainMapCard {
    std::string name;
    std::string sizeLine;   // "<width> × <height> · <area_km2> km² · <format>"
    std::string statusLine; // "已有游戏存档" or "暂无游戏存档", " · " and the date
    std::string thumbnail;  // the https address of the picture, "" when refused
    std::string mapKey;

    static TerrainMapCard from(const LauncherKit::JSONObject& map);
    bool operator==(const TerrainMapCard&) const = default;
};

class TerrainMapsViewModel : public PageViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY dataChanged)
    // Each card: name, sizeLine, statusLine, thumbnail, mapKey, canView.
    Q_PROPERTY(QVariantList maps READ mapsValue NOTIFY dataChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(bool showEmptyState READ showEmptyState NOTIFY stateChanged)

public:
    explicit TerrainMapsViewModel(QObject* parent = nullptr);

    const LauncherKit::JSONObject& data() const { return data_; }
    const std::optional<QString>& error() const { return error_; }
    QString errorText() const { return error_.value_or(QString()); }
    bool hasError() const { return error_.has_value(); }
    QString subtitle() const { return subtitle(data_); }
    QVariantList mapsValue() const;
    bool showEmptyState() const;

    static QString subtitle(const LauncherKit::JSONObject& data);
    // The website's map page; with a key, one query item "map_key" carrying it, encoded.
    static std::string mapViewerURL(std::string_view key);

    // "刷新": the load again, in a task of its own.
    Q_INVOKABLE void refresh();
    // "创建地图 ↗" and "查看地图 ↗".
    Q_INVOKABLE void openCreateMap();
    Q_INVOKABLE void openMap(int index);

signals:
    void dataChanged();
    void errorChanged();
    void stateChanged();

protected:
    QCoro::Task<> load(std::stop_token stop) override;

private:
    QCoro::Task<> loadMaps(std::stop_token stop, bool keyed);
    void setError(std::optional<QString> text);

    LauncherKit::JSONObject data_;
    std::optional<QString> error_;
};
