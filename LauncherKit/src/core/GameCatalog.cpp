/*
 * Finds the catalog entry for one game in a platform reply and turns it into a GameCatalog.
 * catalogRows() digs the rows out of the reply's "data" member, which may be JSON text, an array,
 * or an object wrapping the array. fromReply() scans those rows for a fixed English or Chinese
 * game name and hands the first match to fromJSON().
 */
#include <LauncherKit/GameCatalog.h>

namespace LauncherKit {

namespace {

bool isRow(const JSONValue& value)
{
    return value.kind() == JSONValue::Kind::object;
}

// The rows that a catalog reply's "data" holds, as the platform writes them.
JSONArray catalogRows(const JSONObject& reply)
{
    auto found = reply.find("data");
    if (found == reply.end())
        return {};
    JSONValue data = found->second;
    if (data.kind() == JSONValue::Kind::string) {
        // A string "data" holds JSON text; text that fails to decode throws DecodingError instead
        // of reading as an empty catalog.
        auto parsed = JSONValue::decode(data.text());
        if (!parsed)
            throw DecodingError(DecodingError::Reason::malformed, "data");
        data = std::move(*parsed);
    }
    if (data.kind() == JSONValue::Kind::array)
        return data.array();
    if (data.kind() == JSONValue::Kind::object) {
        // An object wraps the list under one of the keys "data", "items" or "rows".
        const JSONValue inner = Dictionary::value(data.object(), {"data", "items", "rows"});
        return inner.array();
    }
    return {};
}

} // namespace

GameCatalog GameCatalog::fromJSON(const JSONObject& row)
{
    GameCatalog catalog;
    catalog.appID = Dictionary::text(row, {"应用ID", "Appid", "app_id"});
    catalog.version = Dictionary::text(row, {"应用版本", "Version", "version"});
    catalog.description = Dictionary::text(row, {"软件说明", "Description", "description"});
    catalog.notes = Dictionary::text(row, {"更新说明", "update_notes"});
    // Each switch prefers its Chinese key and falls back to the English one; the app defaults to
    // on and maintenance to off, so a row with neither key is enabled.
    const bool switchedOn = Dictionary::boolValue(row, "应用开关", Dictionary::boolValue(row, "application_switch", true));
    const bool maintenance = Dictionary::boolValue(row, "维护开关", Dictionary::boolValue(row, "maintenance_switch", false));
    catalog.enabled = switchedOn && !maintenance;
    return catalog;
}

std::optional<GameCatalog> GameCatalog::fromReply(const JSONObject& reply)
{
    static const JSONObject emptyRow;
    for (const JSONValue& element : catalogRows(reply)) {
        // A non-object element is read as an empty row, which matches no name and is passed over.
        const JSONObject& row = isRow(element) ? element.object() : emptyRow;
        if (Dictionary::text(row, {"英文名", "EnglishName", "english_name", "LetterName"}) == "Ampervale"
            || Dictionary::text(row, {"中文名", "ChineseName", "chinese_name"}) == "澜川能城")
            return fromJSON(row);
    }
    return std::nullopt;
}

} // namespace LauncherKit
