/*
 * Tests URLSafety::https, which accepts only absolute HTTPS addresses that have a host and carry
 * no user name, password or fragment. It also tests the URL type that https returns, which parses,
 * prints and resolves addresses of any scheme. An accepted address comes back with its scheme
 * lowercased and its host's case kept, and non-ASCII bytes in its path and query are
 * percent-encoded. An explicit port stays in the text even when it is the default. Every refusal
 * throws the same LauncherError message, and httpsIfValid must agree with https on every case.
 */
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/URLSafety.h>

#include <gtest/gtest.h>

using namespace LauncherKit;

TEST(URLSafety, AcceptsHTTPSAddresses)
{
    // Expected parts of an accepted address; a nullopt port or query means the text had none.
    struct Case {
        const char* text;
        const char* host;
        std::optional<std::uint16_t> port;
        const char* path;
        std::optional<std::string> query;
        const char* normalised;
    };
    const Case cases[] = {
        { "https://example.com", "example.com", std::nullopt, "", std::nullopt, "https://example.com" },
        { "HTTPS://Example.com/A", "Example.com", std::nullopt, "/A", std::nullopt, "https://Example.com/A" },
        { "HtTpS://h.test:8443/wp-json/x?a=1&b=%20", "h.test", 8443, "/wp-json/x", "a=1&b=%20",
          "https://h.test:8443/wp-json/x?a=1&b=%20" },
        { "https://127.0.0.1:443/", "127.0.0.1", 443, "/", std::nullopt, "https://127.0.0.1:443/" },
        { "https://[::1]:9000/p", "[::1]", 9000, "/p", std::nullopt, "https://[::1]:9000/p" },
        { "https://h/头像.png?名=1", "h", std::nullopt, "/%E5%A4%B4%E5%83%8F.png", "%E5%90%8D=1",
          "https://h/%E5%A4%B4%E5%83%8F.png?%E5%90%8D=1" },
        { "https://h/a?", "h", std::nullopt, "/a", "", "https://h/a?" },
    };
    for (const auto& c : cases) {
        const URL url = URLSafety::https(c.text);
        EXPECT_EQ(url.scheme, "https") << c.text;
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(url.path, c.path) << c.text;
        EXPECT_EQ(url.query, c.query) << c.text;
        EXPECT_EQ(url.text(), c.normalised) << c.text;
        // httpsIfValid must accept exactly what https accepts.
        EXPECT_TRUE(URLSafety::httpsIfValid(c.text).has_value()) << c.text;
    }
}

TEST(URLSafety, RefusesEverythingElseWithOneMessage)
{
    // Refused cases include a wrong or missing scheme, a missing host, any user part (even an
    // empty one) and any fragment (even an empty one). Also refused: spaces, control characters,
    // backslashes, bad ports, non-ASCII, percent-encoded or comma hosts, bad escapes, broken
    // brackets and empty text.
    const char* cases[] = {
        "http://example.com/",         // plain-text scheme
        "ftp://example.com/",
        "https:///path",               // no host
        "https://",
        "https:example.com",
        "//example.com/a",             // no scheme
        "example.com",
        "https://user@example.com/",   // user name
        "https://@example.com/",       // empty user name
        "https://user:pw@example.com/",
        "https://:pw@example.com/",
        "https://example.com/#",       // fragment, even empty
        "https://example.com/a#top",
        "not an address",
        "https://exa mple.com/",
        "https://example.com/a b",
        " https://example.com/",
        "https://example.com/\n",
        "https://example.com\\@evil.test/",
        "https://example.com:99999/",
        "https://example.com:/",
        "https://example.com:8a/",
        "https://a@b@example.com/",
        "https://例子.测试/",
        "https://exa%2Fmple.com/",
        "https://a,b.test/",
        "https://example.com/%zz",
        "https://example.com/%4",
        "https://[zz]/",
        "https://[::1/",
        "",
    };
    for (const char* text : cases) {
        try {
            URLSafety::https(text);
            // Reached only if https returned without throwing; the loop then moves on to the next
            // case.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const LauncherError& error) {
            EXPECT_EQ(error.message, "服务器返回了无效的 HTTPS 地址。") << text;
            // Refusals carry only the message: code is empty and status is 0.
            EXPECT_EQ(error.code, "");
            EXPECT_EQ(error.status, 0);
        }
        EXPECT_FALSE(URLSafety::httpsIfValid(text).has_value()) << text;
    }
}

TEST(URL, ParsesOtherSchemesAndKeepsTheirParts)
{
    // parse lowercases the scheme and keeps the user, password and fragment; effectivePort returns
    // the explicit 80.
    const auto url = URL::parse("HTTP://u:p@Host.test:80/a/b?q#f");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, "http");
    EXPECT_EQ(url->user, "u");
    EXPECT_EQ(url->password, "p");
    EXPECT_EQ(url->host, "Host.test");
    EXPECT_EQ(url->effectivePort(), 80);
    EXPECT_EQ(url->fragment, "f");
    EXPECT_EQ(url->text(), "http://u:p@Host.test:80/a/b?q#f");

    const auto file = URL::parse("file:///tmp/x");
    ASSERT_TRUE(file.has_value());
    // A file URL with an empty host parses, and text() keeps its three slashes.
    EXPECT_EQ(file->host, "");
    EXPECT_EQ(file->text(), "file:///tmp/x");
    // A relative reference is not an absolute URL, so parse returns nullopt.
    EXPECT_FALSE(URL::parse("/relative/path").has_value());
    // With no port given, effectivePort falls back to 443 for https.
    EXPECT_EQ(URL::parse("https://h")->effectivePort(), 443);
}

TEST(URL, ResolvesReferencesAgainstABase)
{
    // The base has a port, a path whose last part is "index", and a query.
    const URL base = *URL::parse("https://api.test:8443/base/path/index?x=1");
    struct Case {
        const char* reference;
        const char* expected;
    };
    // An absolute path replaces the base path, and ".." cannot climb above the root. "//host"
    // keeps only the base's scheme, and a full URL, even http, is taken as it is. A relative path
    // replaces the last part, "?y=2" keeps the path, "" keeps everything, and "#frag" adds a
    // fragment.
    const Case cases[] = {
        { "/wp-json/nexo/api/user_login", "https://api.test:8443/wp-json/nexo/api/user_login" },
        { "/wp-json/a?b=1&c=2", "https://api.test:8443/wp-json/a?b=1&c=2" },
        { "/wp-json/../../etc", "https://api.test:8443/etc" },
        { "/a/./b/../c", "https://api.test:8443/a/c" },
        { "//other.test/x", "https://other.test/x" },
        { "http://evil.test/", "http://evil.test/" },
        { "sibling", "https://api.test:8443/base/path/sibling" },
        { "../up", "https://api.test:8443/base/up" },
        { "?y=2", "https://api.test:8443/base/path/index?y=2" },
        { "", "https://api.test:8443/base/path/index?x=1" },
        { "#frag", "https://api.test:8443/base/path/index?x=1#frag" },
    };
    for (const auto& c : cases) {
        const auto resolved = base.resolve(c.reference);
        ASSERT_TRUE(resolved.has_value()) << c.reference;
        EXPECT_EQ(resolved->text(), c.expected) << c.reference;
    }
    // A reference containing a space gives nullopt.
    EXPECT_FALSE(base.resolve("/a b").has_value());
    // Against a base with an empty path, "a" resolves to "/a".
    EXPECT_EQ(URL::parse("https://h")->resolve("a")->text(), "https://h/a");
}
