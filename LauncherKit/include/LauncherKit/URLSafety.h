#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LauncherKit {

// A parsed absolute address (RFC 3986 syntax, read strictly: no blanks, no backslashes,
// no stray characters). The scheme is kept in lower case; everything else as written,
// except that non-ASCII bytes in the path, query and fragment are percent-encoded.
struct URL {
    std::string scheme;                   // lower case, e.g. "https"
    std::optional<std::string> user;      // present when the address has user information ("@"), even empty
    std::optional<std::string> password;  // present when the user information holds a ":"
    std::optional<std::string> host;      // present when the address has an authority ("//"), maybe empty
    std::optional<std::uint16_t> port;    // only when written
    std::string path;                     // "" or beginning with "/" when there is an authority
    std::optional<std::string> query;     // without the "?"
    std::optional<std::string> fragment;  // without the "#"

    // Parses an absolute address; nullopt for anything else (relative references included).
    static std::optional<URL> parse(std::string_view text);
    // Parses an absolute address or a relative reference (whose scheme is then empty); nullopt
    // only for text that is no reference at all. A configured address is read this way, so that
    // one without a scheme is refused by the HTTPS rule rather than by the reader.
    static std::optional<URL> parseAddress(std::string_view text);

    // The absolute text of the address (a relative reference's own text when scheme is empty).
    std::string text() const;

    // Resolves a reference against this address as a browser does (RFC 3986 section 5):
    // "/route?q" keeps scheme, host and port and replaces path and query; dot segments are
    // removed. nullopt when the reference does not parse.
    std::optional<URL> resolve(std::string_view reference) const;

    // The written port, or the scheme's default (443 for https, 80 for http), or nullopt.
    std::optional<std::uint16_t> effectivePort() const;

    bool operator==(const URL&) const = default;
};

namespace URLSafety {

// The address as a parsed URL when it is an absolute https address with a non-empty host and
// without user name, password or fragment ("HTTPS" in any case passes and reads "https").
// Throws LauncherError("服务器返回了无效的 HTTPS 地址。") otherwise.
URL https(std::string_view text);

// The same test without the error, for callers to whom a bad address only means none.
std::optional<URL> httpsIfValid(std::string_view text);

} // namespace URLSafety

} // namespace LauncherKit
