/*
 * Builds a version record from a server JSON object and orders a list of records by version
 * number.
 */
#include <LauncherKit/VersionNumber.h>
#include <LauncherKit/VersionRecord.h>

#include <algorithm>

namespace LauncherKit {

VersionRecord VersionRecord::fromJSON(const JSONObject& json)
{
    VersionRecord record;
    record.version = Dictionary::text(json, "version");
    record.title = Dictionary::text(json, "updateTitle");
    record.time = Dictionary::text(json, "updateTime");
    record.notes = Dictionary::text(json, "updateDescription");
    return record;
}

void VersionRecord::sortNewestFirst(std::vector<VersionRecord>& records)
{
    // The sort is stable, so records whose versions compare equal, such as "1.0" and "1.0.0", keep
    // their incoming order.
    std::stable_sort(records.begin(), records.end(), [](const VersionRecord& a, const VersionRecord& b) {
        return VersionNumber::compare(a.version, b.version) == std::strong_ordering::greater;
    });
}

} // namespace LauncherKit
