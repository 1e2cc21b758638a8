/*
 * Parses URL text into URL fields, writes it back as text, resolves relative references against a
 * base, and applies the launcher's HTTPS rule. parseReference splits the text into scheme,
 * authority, fragment, query and path, in that order. Each piece passes through checkedComponent,
 * which refuses characters outside its allowed set and percent-encodes non-ASCII bytes where that
 * is permitted. toURL copies the pieces into a URL, with host fields only when an authority was
 * present. parse insists on a scheme while parseAddress does not, and resolve merges paths and
 * removes dot segments. httpsIfValid builds on parse and returns nothing on failure; https throws
 * LauncherError instead.
 */
#include <LauncherKit/URLSafety.h>

#include <LauncherKit/HexText.h>
#include <LauncherKit/LauncherError.h>

#include <charconv>

namespace LauncherKit {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c)
{
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

enum class Component { userinfo, host, path, query };

bool allowedIn(Component component, char c)
{
    // Host names are held to letters, digits and "-._~": no escapes or delimiters that
    // another parser might read differently.
    if (component == Component::host)
        return isUnreserved(c);
    // The other components accept unreserved and sub-delimiter characters, plus the extra ones
    // listed per component below.
    if (isUnreserved(c) || isSubDelim(c))
        return true;
    switch (component) {
    case Component::userinfo: return c == ':';
    case Component::host: return false;
    case Component::path: return c == ':' || c == '@' || c == '/';
    // Query and fragment both use this rule, so '?' is allowed in either.
    case Component::query: return c == ':' || c == '@' || c == '/' || c == '?';
    }
    return false;
}

// Checks one component character by character. Percent escapes must be complete (and are
// refused in the host); bytes beyond ASCII are percent-encoded in path, query and fragment
// and refused elsewhere.
std::optional<std::string> checkedComponent(std::string_view text, Component component)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%' && component != Component::host) {
            // A '%' needs two hex digits after it: "%4" at the end or "%G1" fails the whole
            // component.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                return std::nullopt;
            // Escapes are copied as written, with no case change or decoding.
            out.append(text.substr(i, 3));
            i += 2;
        } else if (byte >= 0x80) {
            if (component == Component::userinfo || component == Component::host)
                return std::nullopt;
            // Byte 0xC3, for example, becomes "%C3".
            out.push_back('%');
            out.push_back(upperHexDigit(byte >> 4));
            out.push_back(upperHexDigit(byte));
        } else if (allowedIn(component, c)) {
            out.push_back(c);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Holds the parsed pieces before they become a URL; scheme is already lower-cased, and user, host
// and port are filled only when hasAuthority is set.
struct Reference {
    std::optional<std::string> scheme;
    bool hasAuthority = false;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string host;
    std::optional<std::uint16_t> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

bool parseAuthority(std::string_view authority, Reference& out)
{
    const auto at = authority.find('@');
    if (at != std::string_view::npos) {
        // A second '@' is refused rather than guessing which one ends the user part.
        if (authority.find('@', at + 1) != std::string_view::npos)
            return false;
        const auto userinfo = authority.substr(0, at);
        // The first colon splits user from password, and further colons stay in the password:
        // "u:p:q" gives password "p:q".
        const auto colon = userinfo.find(':');
        auto user = checkedComponent(userinfo.substr(0, colon), Component::userinfo);
        if (!user)
            return false;
        out.user = std::move(*user);
        if (colon != std::string_view::npos) {
            auto password = checkedComponent(userinfo.substr(colon + 1), Component::userinfo);
            if (!password)
                return false;
            out.password = std::move(*password);
        }
        authority.remove_prefix(at + 1);
    }

    std::string_view portText;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        // The brackets must hold at least one character including a colon, and only hex digits,
        // colons and dots; the host is stored with its brackets.
        if (close == std::string_view::npos || close < 2)
            return false;
        const auto literal = authority.substr(1, close - 1);
        bool sawColon = false;
        for (const char c : literal) {
            if (c == ':')
                sawColon = true;
            else if (!isHex(c) && c != '.')
                return false;
        }
        if (!sawColon)
            return false;
        out.host = std::string(authority.substr(0, close + 1));
        const auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            hasPort = true;
            portText = rest.substr(1);
        }
    } else {
        // The last colon separates the port, so an unbracketed host containing a colon fails the
        // host character check.
        const auto colon = authority.rfind(':');
        const auto hostText = authority.substr(0, colon);
        auto host = checkedComponent(hostText, Component::host);
        if (!host)
            return false;
        out.host = std::move(*host);
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
    }
    if (hasPort) {
        // One to five digits whose value fits 16 bits: "080" gives 80, while "65536" and "123456"
        // fail.
        if (portText.empty() || portText.size() > 5)
            return false;
        for (const char c : portText) {
            if (!isDigit(c))
                return false;
        }
        unsigned value = 0;
        std::from_chars(portText.data(), portText.data() + portText.size(), value);
        if (value > 65535)
            return false;
        out.port = static_cast<std::uint16_t>(value);
    }
    return true;
}

std::optional<Reference> parseReference(std::string_view text)
{
    Reference out;
    const auto firstDelimiter = text.find_first_of(":/?#");
    // Only a ':' before any '/', '?' or '#' starts a scheme, so "a/b:c" is a path and "mailto:x"
    // has scheme mailto.
    if (firstDelimiter != std::string_view::npos && text[firstDelimiter] == ':') {
        const auto scheme = text.substr(0, firstDelimiter);
        // Schemes must start with a letter and are stored lower-cased, so "HTTPS" compares equal
        // to "https".
        if (scheme.empty() || !isAlpha(scheme.front()))
            return std::nullopt;
        std::string lower;
        for (const char c : scheme) {
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
                return std::nullopt;
            lower.push_back(asciiLower(c));
        }
        out.scheme = std::move(lower);
        text.remove_prefix(firstDelimiter + 1);
    }

    // The authority runs to the next '/', '?' or '#': "//h:1/p" gives host h, port 1 and path
    // "/p".
    if (text.substr(0, 2) == "//") {
        text.remove_prefix(2);
        const auto end = text.find_first_of("/?#");
        if (!parseAuthority(text.substr(0, end), out))
            return std::nullopt;
        out.hasAuthority = true;
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    }

    // The fragment is cut off first, so a '?' inside it does not start a query.
    const auto hash = text.find('#');
    if (hash != std::string_view::npos) {
        auto fragment = checkedComponent(text.substr(hash + 1), Component::query);
        if (!fragment)
            return std::nullopt;
        out.fragment = std::move(*fragment);
        text = text.substr(0, hash);
    }
    const auto question = text.find('?');
    if (question != std::string_view::npos) {
        auto query = checkedComponent(text.substr(question + 1), Component::query);
        if (!query)
            return std::nullopt;
        out.query = std::move(*query);
        text = text.substr(0, question);
    }
    auto path = checkedComponent(text, Component::path);
    if (!path)
        return std::nullopt;
    out.path = std::move(*path);
    return out;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input)
{
    // Example: "/a/b/../c" appends "/a" and "/b", then "/../" drops "/b" and leaves "/c", giving
    // "/a/c".
    std::string output;
    while (!input.empty()) {
        // Leading "../" and "./" are dropped, so a path cannot climb above its start.
        if (input.substr(0, 3) == "../") {
            input.remove_prefix(3);
        } else if (input.substr(0, 2) == "./") {
            input.remove_prefix(2);
        } else if (input.substr(0, 3) == "/./") {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.substr(0, 4) == "/../" || input == "/..") {
            if (input == "/..")
                input = "/";
            else
                input.remove_prefix(3);
            const auto slash = output.rfind('/');
            // Removes the last output segment with its slash; with none left, the output empties.
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // Copies one segment, with its leading slash if any, up to the next slash.
            const auto next = input.find('/', input.front() == '/' ? 1 : 0);
            const auto segment = input.substr(0, next);
            output.append(segment);
            input.remove_prefix(segment.size());
        }
    }
    return output;
}

URL toURL(Reference reference, std::string scheme)
{
    URL url;
    url.scheme = std::move(scheme);
    // Without an authority the host stays unset, which tells URL::text not to write "//".
    if (reference.hasAuthority) {
        url.user = std::move(reference.user);
        url.password = std::move(reference.password);
        url.host = std::move(reference.host);
        url.port = reference.port;
    }
    url.path = std::move(reference.path);
    url.query = std::move(reference.query);
    url.fragment = std::move(reference.fragment);
    return url;
}

const char* const invalidHTTPS = "服务器返回了无效的 HTTPS 地址。";

} // namespace

std::optional<URL> URL::parse(std::string_view text)
{
    auto reference = parseReference(text);
    if (!reference || !reference->scheme)
        return std::nullopt;
    std::string scheme = std::move(*reference->scheme);
    return toURL(std::move(*reference), std::move(scheme));
}

std::optional<URL> URL::parseAddress(std::string_view text)
{
    auto reference = parseReference(text);
    if (!reference)
        return std::nullopt;
    std::string scheme = reference->scheme ? std::move(*reference->scheme) : std::string();
    return toURL(std::move(*reference), std::move(scheme));
}

std::string URL::text() const
{
    // An empty scheme, as from parseAddress without one, writes no colon.
    std::string out = scheme;
    if (!scheme.empty())
        out.push_back(':');
    if (host) {
        out.append("//");
        if (user) {
            out.append(*user);
            if (password) {
                out.push_back(':');
                out.append(*password);
            }
            out.push_back('@');
        }
        out.append(*host);
        if (port) {
            // Eight bytes hold the five digits of any 16-bit port.
            char buffer[8];
            const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *port);
            (void)ec;
            out.push_back(':');
            out.append(buffer, end);
        }
    } else if (path.substr(0, 2) == "//") {
        out.append("/."); // keeps the path from reading as an authority
    }
    out.append(path);
    if (query) {
        out.push_back('?');
        out.append(*query);
    }
    if (fragment) {
        out.push_back('#');
        out.append(*fragment);
    }
    return out;
}

std::optional<URL> URL::resolve(std::string_view referenceText) const
{
    auto reference = parseReference(referenceText);
    if (!reference)
        return std::nullopt;
    // A reference with its own scheme replaces the base entirely; only its dot segments are
    // removed.
    if (reference->scheme) {
        std::string scheme = std::move(*reference->scheme);
        reference->path = removeDotSegments(reference->path);
        return toURL(std::move(*reference), std::move(scheme));
    }
    URL target;
    target.scheme = scheme;
    if (reference->hasAuthority) {
        target.user = std::move(reference->user);
        target.password = std::move(reference->password);
        target.host = std::move(reference->host);
        target.port = reference->port;
        target.path = removeDotSegments(reference->path);
        target.query = std::move(reference->query);
    } else {
        // Without an authority in the reference, the base's user, password, host and port carry
        // over.
        target.user = user;
        target.password = password;
        target.host = host;
        target.port = port;
        // An empty reference path keeps the base path, and also the base query unless the
        // reference has its own.
        if (reference->path.empty()) {
            target.path = path;
            target.query = reference->query ? std::move(reference->query) : query;
        } else {
            if (reference->path.front() == '/') {
                target.path = removeDotSegments(reference->path);
            } else {
                std::string merged;
                // A base with a host and an empty path gives "/" plus the reference; otherwise the
                // reference replaces the base's last segment, so base "/x/y" with "z" gives
                // "/x/z".
                if (host && path.empty()) {
                    merged = "/" + reference->path;
                } else {
                    const auto slash = path.rfind('/');
                    merged = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + reference->path;
                }
                target.path = removeDotSegments(merged);
            }
            target.query = std::move(reference->query);
        }
    }
    // The fragment always comes from the reference, never from the base.
    target.fragment = std::move(reference->fragment);
    return target;
}

std::optional<std::uint16_t> URL::effectivePort() const
{
    if (port)
        return port;
    // Default ports apply only to these two schemes; parsed schemes are lower-case, so "HTTPS"
    // text also maps to 443.
    if (scheme == "https")
        return 443;
    if (scheme == "http")
        return 80;
    return std::nullopt;
}

namespace URLSafety {

std::optional<URL> httpsIfValid(std::string_view text)
{
    auto url = URL::parse(text);
    // The HTTPS rule needs the https scheme and a non-empty host, and refuses user, password and
    // fragment; query and port are allowed.
    if (!url || url->scheme != "https")
        return std::nullopt;
    if (!url->host || url->host->empty())
        return std::nullopt;
    if (url->user || url->password || url->fragment)
        return std::nullopt;
    return url;
}

URL https(std::string_view text)
{
    auto url = httpsIfValid(text);
    if (!url)
        throw LauncherError(invalidHTTPS);
    return std::move(*url);
}

} // namespace URLSafety

} // namespace LauncherKit
