/*
 * Describes the machine for sign-in: the processor model from cpuinfo, the name of the primary
 * graphics card, and the physical memory size. The graphics name comes from the card's PCI vendor
 * and device IDs in sysfs, looked up in the listed pci.ids files in order. deviceInfo makes the
 * texts valid UTF-8 and writes the memory as a decimal JSON number. A source that is missing or
 * unreadable gives an empty name or zero memory, never an error.
 */
#include "HardwareInfo.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <system_error>

#include <unistd.h>

#include <QString>

namespace Corvane {

namespace {

std::string trimmed(std::string_view text)
{
    // Only these four characters count as blank, so other whitespace such as a form feed is kept.
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string lowerASCII(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::optional<std::string> firstLine(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::string line;
    // An empty file fails getline and gives nullopt, just as a file that cannot be opened does.
    if (!file || !std::getline(file, line))
        return std::nullopt;
    return trimmed(line);
}

// "0x10de" -> "10de"
std::optional<std::string> pciID(const std::filesystem::path& path)
{
    auto text = firstLine(path);
    if (!text)
        return std::nullopt;
    std::string id = lowerASCII(*text);
    // "0x10DE" is lowered to "0x10de", then loses its prefix to give "10de"; anything not four
    // characters long after that is rejected.
    if (id.rfind("0x", 0) == 0)
        id.erase(0, 2);
    if (id.size() != 4)
        return std::nullopt;
    return id;
}

bool isHex4(std::string_view text)
{
    // Accepts lowercase digits only, so the IDs from pciID and the database lines must both be
    // lowercase for the exact comparisons below to match.
    return text.size() >= 4 && std::all_of(text.begin(), text.begin() + 4, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// The device's name in a pci.ids file: a vendor line "vvvv  Name", then its device
// lines "\tdddd  Name".
std::optional<std::string> lookUpDevice(const std::filesystem::path& database, const std::string& vendor,
                                        const std::string& device)
{
    std::ifstream file(database);
    if (!file)
        return std::nullopt;
    std::string line;
    bool inVendor = false;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Each unindented line is a vendor line: it ends the matched vendor's block, or it decides
        // whether the device lines after it are searched.
        if (line[0] != '\t') {
            if (inVendor)
                return std::nullopt; // the vendor's block ended without the device
            if (line[0] == 'C' && line.size() > 1 && line[1] == ' ')
                return std::nullopt; // device classes follow the vendors
            inVendor = isHex4(line) && line.compare(0, 4, vendor) == 0;
            continue;
        }
        // Two tabs mark a subsystem line, which is skipped.
        if (!inVendor || line.size() < 2 || line[1] == '\t')
            continue;
        std::string_view rest(line);
        rest.remove_prefix(1);
        // "\t10de  GeForce" gives rest "10de  GeForce"; its first four characters are compared and
        // the rest is trimmed to "GeForce".
        if (isHex4(rest) && rest.compare(0, 4, device) == 0)
            return trimmed(rest.substr(4));
    }
    return std::nullopt;
}

// The system's bytes as UTF-8 text: up to the first zero byte, invalid sequences replaced by
// U+FFFD, so the sign-in body always encodes.
std::string utf8Text(const std::string& bytes)
{
    // Without a zero byte, find returns npos and the minimum keeps the whole string; "ab\0c" keeps
    // "ab".
    const std::string_view text(bytes.data(), std::min(bytes.find('\0'), bytes.size()));
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

} // namespace

std::string SystemHardwareProbe::cpuName() const
{
    std::ifstream file(sources_.cpuinfo);
    std::string line;
    // The first "model name" line wins. If the file cannot be opened, the loop does not run and
    // the result is empty.
    while (std::getline(file, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        if (trimmed(std::string_view(line).substr(0, colon)) == "model name")
            return trimmed(std::string_view(line).substr(colon + 1));
    }
    return {};
}

std::string SystemHardwareProbe::gpuName() const
{
    std::error_code error;
    std::vector<std::filesystem::path> cards;
    // An iteration error ends the loop, and the cards found so far are kept.
    for (std::filesystem::directory_iterator it(sources_.drm, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // "card0" is a device; "card0-HDMI-A-1" is one of its connectors.
        if (name.rfind("card", 0) == 0 && name.size() > 4
            && std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            cards.push_back(it->path());
    }
    // The sort is by path text, so card10 comes before card2. stable_partition keeps this order
    // inside each group.
    std::sort(cards.begin(), cards.end());
    // The primary device (the one the firmware booted with) comes first.
    std::stable_partition(cards.begin(), cards.end(), [](const std::filesystem::path& card) {
        // A card without a readable boot_vga file counts as not primary.
        return firstLine(card / "device" / "boot_vga").value_or("0") == "1";
    });
    for (const auto& card : cards) {
        const auto vendor = pciID(card / "device" / "vendor");
        const auto device = pciID(card / "device" / "device");
        if (!vendor || !device)
            continue;
        // Only the first card with both IDs readable is looked up. If no database names it, the
        // result is empty and later cards are not tried.
        for (const auto& database : sources_.pciIDs) {
            if (auto name = lookUpDevice(database, *vendor, *device))
                return *name;
        }
        return {};
    }
    return {};
}

std::uint64_t SystemHardwareProbe::physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 when it cannot tell, so memory counts as 0 then.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // The product is taken in 64 bits, so it cannot overflow a 32-bit long.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

HardwareDescription SystemHardwareProbe::describe() const
{
    return HardwareDescription{cpuName(), gpuName(), physicalMemory()};
}

LauncherKit::JSONObject deviceInfo(const HardwareDescription& hardware, const std::string& launcherVersion)
{
    using LauncherKit::JSONValue;
    LauncherKit::JSONObject object;
    object["cpu"] = JSONValue::string(utf8Text(hardware.cpu));
    object["gpu"] = JSONValue::string(utf8Text(hardware.gpu));
    char digits[24];
    // 24 characters hold the 20 digits of the largest 64-bit value, so to_chars cannot run out of
    // room.
    const auto written = std::to_chars(digits, digits + sizeof digits, hardware.memoryBytes);
    // If the digits are not accepted as a number, the field falls back to 0.
    object["memory_bytes"] = JSONValue::number(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)))
                                 .value_or(JSONValue::fromLong(0));
    object["launcher_name"] = JSONValue::string("Corvane Mac");
    object["launcher_version"] = JSONValue::string(launcherVersion);
    return object;
}

} // namespace Corvane
