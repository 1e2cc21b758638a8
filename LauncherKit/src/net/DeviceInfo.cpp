/*
 * Works out a readable name for this machine, sent by the API client with login and session
 * checks. localDeviceName reads /etc/machine-info and the system host name; deviceName then
 * prefers a non-blank PRETTY_HOSTNAME, then a non-blank host name, and otherwise the fixed "Mac".
 */
#include <LauncherKit/DeviceInfo.h>

#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

namespace LauncherKit {

namespace {

// CR counts as blank so lines from CRLF files trim cleanly.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// One value of an env-style file: quotes removed, backslash escapes resolved.
std::string unquoted(std::string_view value)
{
    // Only a value wrapped in the same quote at both ends is unwrapped; single-quoted text is kept
    // literally, while double-quoted and bare text drop each backslash and keep the next
    // character.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        if (quote == '\'')
            return std::string(value);
    }
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone trailing backslash has no next character and is kept as it is.
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        result += value[i];
    }
    return result;
}

std::optional<std::string> prettyHostName(std::string_view machineInfo)
{
    std::optional<std::string> found;
    while (!machineInfo.empty()) {
        auto end = machineInfo.find('\n');
        std::string_view line = trimmed(machineInfo.substr(0, end));
        machineInfo = end == std::string_view::npos ? std::string_view() : machineInfo.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        auto equals = line.find('=');
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != "PRETTY_HOSTNAME")
            continue;
        found = unquoted(trimmed(line.substr(equals + 1))); // the last assignment wins, as in a shell
    }
    return found;
}

} // namespace

std::string deviceName(std::optional<std::string_view> machineInfo, std::optional<std::string_view> hostName)
{
    if (machineInfo) {
        auto pretty = prettyHostName(*machineInfo);
        // A PRETTY_HOSTNAME of only blanks is skipped, but a usable one is returned untrimmed.
        if (pretty && !trimmed(*pretty).empty())
            return *pretty;
    }
    if (hostName && !trimmed(*hostName).empty())
        return std::string(*hostName);
    return "Mac";
}

std::string localDeviceName()
{
    std::optional<std::string> machineInfo;
    if (std::ifstream file("/etc/machine-info"); file) {
        std::ostringstream text;
        text << file.rdbuf();
        machineInfo = text.str();
    }
    std::optional<std::string> hostName;
    char buffer[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the zeroed buffer leaves a terminator in place even if the name
    // is truncated.
    if (gethostname(buffer, sizeof buffer - 1) == 0)
        hostName = std::string(buffer);
    return deviceName(machineInfo, hostName);
}

} // namespace LauncherKit
