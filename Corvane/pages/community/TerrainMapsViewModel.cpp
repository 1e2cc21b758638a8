/*
 * Loads the player's terrain maps through the model's shared API and exposes them to QML as cards,
 * a subtitle and an error. loadMaps is the one path for both the page's own load and refresh. It
 * records the account task ID before the request and discards the reply when the account changed,
 * the stop token fired, the model went away or the failure was a cancellation. data_ holds the
 * last accepted reply and error_ the last failure text. showEmptyState reads both, so stateChanged
 * re-fires whenever busy, data or error change. Map links come from the configured website
 * address, with the key query-encoded.
 */
#include "TerrainMapsViewModel.h"

#include <QPointer>
#include <QUrl>

#include <LauncherKit/HexText.h>
#include <LauncherKit/LauncherConfiguration.h>
#include <LauncherKit/URLSafety.h>

#include "UrlOpener.h"

using Corvane::LauncherModel;
using LauncherKit::JSONObject;
namespace Dictionary = LauncherKit::Dictionary;

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Query-value encoding that leaves only the unreserved characters as they are: "+" would
// read as a space and "&" or "#" would cut the value on the website's side.
std::string encodeQueryValue(std::string_view value)
{
    std::string encoded;
    // Each byte is handled on its own, so a multi-byte UTF-8 character becomes several %XX groups;
    // for example "a b" becomes "a%20b".
    for (unsigned char c : value) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += char(c);
        } else {
            encoded += '%';
            // The first hex digit comes from the byte's high four bits, the second from the byte
            // itself.
            encoded += LauncherKit::upperHexDigit(c >> 4);
            encoded += LauncherKit::upperHexDigit(c);
        }
    }
    return encoded;
}

} // namespace

TerrainMapCard TerrainMapCard::from(const JSONObject& map)
{
    TerrainMapCard card;
    card.name = Dictionary::text(map, "name");
    card.sizeLine = Dictionary::text(map, "width") + " × " + Dictionary::text(map, "height") + " · "
        + Dictionary::text(map, "area_km2") + " km² · " + Dictionary::text(map, "format");
    // The date is looked up with the keys "updated_at" and "created_at", in that order.
    card.statusLine = std::string(Dictionary::boolValue(map, "has_game_save", false) ? "已有游戏存档" : "暂无游戏存档")
        + " · " + Dictionary::text(map, {"updated_at", "created_at"});
    // A thumbnail address that httpsIfValid refuses leaves thumbnail empty, and QML receives "".
    if (const auto url = LauncherKit::URLSafety::httpsIfValid(Dictionary::text(map, "thumb_url")))
        card.thumbnail = url->text();
    // An empty mapKey makes the card's canView false, and openMap refuses that index.
    card.mapKey = Dictionary::text(map, "map_key");
    return card;
}

TerrainMapsViewModel::TerrainMapsViewModel(QObject* parent) : PageViewModel(parent)
{
    // showEmptyState depends on busy, data and error together, so a change to any of the three
    // re-announces it.
    connect(this, &PageViewModel::busyChanged, this, &TerrainMapsViewModel::stateChanged);
    connect(this, &TerrainMapsViewModel::dataChanged, this, &TerrainMapsViewModel::stateChanged);
    connect(this, &TerrainMapsViewModel::errorChanged, this, &TerrainMapsViewModel::stateChanged);
}

QString TerrainMapsViewModel::subtitle(const JSONObject& data)
{
    // With three maps and a limit of 5 this gives "已创建 3 张 · 上限 5 张". A limit below 1 adds no
    // limit part.
    QString text = QStringLiteral("已创建 ") + QString::number(Dictionary::rows(data, "maps").size()) + QStringLiteral(" 张");
    const std::int64_t limit = Dictionary::intValue(data, "limit");
    if (limit >= 1)
        text += QStringLiteral(" · 上限 ") + QString::number(limit) + QStringLiteral(" 张");
    return text;
}

std::string TerrainMapsViewModel::mapViewerURL(std::string_view key)
{
    // The path is replaced and any query or fragment from the configured address is cleared, so
    // only map_key can appear. An empty key, as openCreateMap passes, leaves no query at all.
    LauncherKit::URL url = LauncherKit::LauncherConfiguration::website();
    url.path = "/terrain-download/";
    url.query.reset();
    url.fragment.reset();
    if (!key.empty())
        url.query = "map_key=" + encodeQueryValue(key);
    return url.text();
}

QVariantList TerrainMapsViewModel::mapsValue() const
{
    QVariantList list;
    // The cards are rebuilt from data_ on every read; nothing is cached.
    for (const JSONObject& map : Dictionary::rows(data_, "maps")) {
        const TerrainMapCard card = TerrainMapCard::from(map);
        list.append(QVariantMap{
            {QStringLiteral("name"), qs(card.name)},
            {QStringLiteral("sizeLine"), qs(card.sizeLine)},
            {QStringLiteral("statusLine"), qs(card.statusLine)},
            {QStringLiteral("thumbnail"), qs(card.thumbnail)},
            {QStringLiteral("mapKey"), qs(card.mapKey)},
            {QStringLiteral("canView"), !card.mapKey.empty()},
        });
    }
    return list;
}

bool TerrainMapsViewModel::showEmptyState() const
{
    // The placeholder stays hidden while a load runs or an error shows, so it never flashes during
    // a request.
    return Dictionary::rows(data_, "maps").empty() && !busy() && !error_;
}

void TerrainMapsViewModel::setError(std::optional<QString> text)
{
    // An unchanged value emits nothing.
    if (error_ == text)
        return;
    error_ = std::move(text);
    emit errorChanged();
}

QCoro::Task<> TerrainMapsViewModel::load(std::stop_token stop)
{
    // The page's own load passes its stop token and keyed true. refresh passes an empty token and
    // keyed false.
    return loadMaps(stop, true);
}

void TerrainMapsViewModel::refresh()
{
    startTask([this] { return loadMaps({}, false); });
}

QCoro::Task<> TerrainMapsViewModel::loadMaps(std::stop_token stop, bool keyed)
{
    // The QPointer lets the check after the co_await notice a model destroyed while the request
    // was out.
    QPointer<LauncherModel> m = model();
    if (!m)
        co_return;
    // Without a session this returns before beginBusy, so busy and error are left as they were.
    const auto session = m->session();
    if (!session)
        co_return;
    // A keyed load that finds the previous account's load still running runs once that ends.
    if (!beginBusy(keyed))
        co_return;
    // The key is captured before the request so the reply can be matched to the account that asked
    // for it.
    const QString key = m->accountTaskID();
    setError(std::nullopt);

    std::optional<JSONObject> reply;
    std::exception_ptr failure;
    try {
        // The lambda captures the API, a copy of the session user and the stop token by value, and
        // it runs on the network pool.
        auto call = [api = m->sharedAPI(), user = *session, stop] { return api->terrainMaps(user, stop); };
        reply = co_await LauncherModel::run(m->networkPool(), std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    // Another account since the request left, a closed sheet, or a stopped load: dropped.
    if (!m || stop.stop_requested() || m->accountTaskID() != key || (failure && Corvane::isCancellation(failure))) {
        endBusy();
        co_return;
    }
    if (reply) {
        // A successful reply replaces data_ whole; error_ was already cleared when the load began.
        data_ = std::move(*reply);
        emit dataChanged();
        endBusy();
        co_return;
    }
    // Without a reply, the failure is shown on the sheet and also handed to the model's
    // handleError.
    setError(Corvane::errorText(failure));
    m->handleError(failure);
    endBusy();
}

void TerrainMapsViewModel::openCreateMap()
{
    UrlOpener::open(QUrl(qs(mapViewerURL({})), QUrl::StrictMode));
}

void TerrainMapsViewModel::openMap(int index)
{
    const auto maps = Dictionary::rows(data_, "maps");
    // The index is checked against the current data_, and the key is read from the raw row, the
    // same field the card's mapKey uses.
    if (index < 0 || std::size_t(index) >= maps.size())
        return;
    const std::string key = Dictionary::text(maps[std::size_t(index)], "map_key");
    if (key.empty())
        return;
    // StrictMode makes QUrl reject a malformed address rather than repair it.
    UrlOpener::open(QUrl(qs(mapViewerURL(key)), QUrl::StrictMode));
}
