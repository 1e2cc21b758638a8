/*
 * Checks relative paths and guards install locations. isValid accepts a relative path only if it
 * is short and uses '/' as its sole separator. It must also be well-formed UTF-8 without control
 * characters, and every part must be a real name. rejectSymlinkAncestors walks an absolute
 * location up towards the root and throws LauncherError on any symbolic link except three fixed
 * system aliases. contained compares two paths after lexical normalisation, so neither it nor
 * standardized follows links.
 */
#include <LauncherKit/SafePath.h>

#include <LauncherKit/LauncherError.h>

#include "UnicodeText.h"

#include <cstdint>
#include <string>
#include <system_error>

namespace LauncherKit::SafePath {
namespace {

// Counted in bytes, so a path of multibyte characters reaches it with fewer characters.
constexpr std::size_t maxPathBytes = 1024;

// Walks the UTF-8 text; false on malformed encoding or any control scalar
// (below U+0020, or U+007F). C1 controls (U+0080..U+009F) are allowed.
bool wellFormedWithoutControls(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto scalar = UnicodeText::scalarAt(text, i);
        if (!scalar || scalar->value < 0x20 || scalar->value == 0x7F)
            return false;
        i += scalar->length;
    }
    return true;
}

bool validPart(std::string_view part)
{
    // Refusing a trailing space or dot keeps out names such as "a." and "a ", along with the empty
    // parts of "a//b".
    if (part.empty() || part == "." || part == "..")
        return false;
    const char last = part.back();
    return last != ' ' && last != '.';
}

// Removes "." and ".." lexically (links are not resolved) and any trailing separator,
// so "/a/b/" and "/a/b" compare equal.
std::string standardized(const std::filesystem::path& path)
{
    std::string text = path.lexically_normal().generic_string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

bool isValid(std::string_view relativePath)
{
    if (relativePath.empty() || relativePath.size() > maxPathBytes)
        return false;
    if (relativePath.front() == '/')
        return false;
    // Backslashes and colons are refused outright, so drive letters and the other separator never
    // reach the part checks.
    if (relativePath.find('\\') != std::string_view::npos || relativePath.find(':') != std::string_view::npos)
        return false;
    if (!wellFormedWithoutControls(relativePath))
        return false;

    std::string_view rest = relativePath;
    // One trailing slash is allowed, so "a/b/" checks as "a/b", but "a/b//" still fails on its
    // empty last part.
    if (rest.back() == '/')
        rest.remove_suffix(1);
    while (true) {
        const auto slash = rest.find('/');
        if (!validPart(rest.substr(0, slash)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        rest.remove_prefix(slash + 1);
    }
}

void rejectSymlinkAncestors(const std::filesystem::path& location)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // If the absolute form cannot be built, the location is checked as given.
    fs::path absolute = location.is_absolute() ? location : fs::absolute(location, ec);
    if (ec)
        absolute = location;
    std::string path = standardized(absolute);

    // The root folder itself is never examined.
    while (!path.empty() && path != "/") {
        // An error, such as a part that does not exist, skips that level instead of failing; the
        // location itself is checked first.
        const auto status = fs::symlink_status(path, ec);
        if (!ec && status.type() == fs::file_type::symlink) {
            std::error_code linkError;
            std::string destination = fs::read_symlink(path, linkError).generic_string();
            const bool allowed = !linkError
                && [&] {
                       // A relative link target gets a leading slash before comparison, so only
                       // the three exact aliases below pass.
                       if (destination.empty() || destination.front() != '/')
                           destination.insert(destination.begin(), '/');
                       return (path == "/var" && destination == "/private/var")
                           || (path == "/tmp" && destination == "/private/tmp")
                           || (path == "/etc" && destination == "/private/etc");
                   }();
            if (!allowed)
                throw LauncherError("安装路径不能包含符号链接。");
        }
        const auto slash = path.rfind('/');
        if (slash == std::string::npos)
            break; // a relative remainder: nothing above it to examine
        // Cuts off the last part; "/var" becomes "/", which ends the loop.
        path.erase(slash == 0 ? 1 : slash);
    }
}

bool contained(const std::filesystem::path& path, const std::filesystem::path& base)
{
    const std::string candidate = standardized(path);
    const std::string root = standardized(base);
    if (candidate == root)
        return true;
    // Every absolute path lies inside "/"; appending "/" to it would test for "//".
    if (root == "/")
        return !candidate.empty() && candidate.front() == '/';
    // The character after the prefix must be a separator, so "/a/bc" is not inside "/a/b".
    return candidate.size() > root.size() && candidate.compare(0, root.size(), root) == 0
        && candidate[root.size()] == '/';
}

} // namespace LauncherKit::SafePath
