/*
 * Tests the Markdown rendering and link handling. A table of sources is rendered line by line into
 * rows, and each row is checked for its source line, heading flag, plain text and link
 * destinations. The row's rich text is checked to escape raw HTML and to point each link at a
 * "link:N" index instead of its destination. `opensLink` accepts only destinations that start with
 * lowercase https and have a host. `Markdown::activate` is checked through a recording opener that
 * must be installed first and cleared before the test ends.
 */
#include "CaseNames.h"
#include "Markdown.h"
#include "MarkdownRenderer.h"
#include "UrlOpener.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// `line` is the zero-based source line the row came from. Blank lines give no row, so numbers can
// skip: "p1\n\n\np2" yields rows at 0 and 3. `links` defaults to empty so rows without links can
// leave it out.
struct ExpectedRow {
    int line;
    bool heading;
    QString text;
    QStringList links = {};
};

struct RenderCase {
    const char* name;
    QString source;
    std::vector<ExpectedRow> rows;
};

// gtest finds this overload by lookup and prints a parameter as its case name rather than as raw
// bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class MarkdownRenderTable : public ::testing::TestWithParam<RenderCase> {};

TEST_P(MarkdownRenderTable, YieldsRowsTextAndLinks)
{
    const RenderCase& c = GetParam();
    const QVector<MarkdownRow> rows = MarkdownRenderer::render(c.source);
    // This is an ASSERT so the loop below never indexes past the rendered rows when the counts
    // differ.
    ASSERT_EQ(rows.size(), qsizetype(c.rows.size()));
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        // Tags every failure in this iteration with the row index, so a failure names the row.
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].line, c.rows[i].line);
        EXPECT_EQ(rows[i].heading, c.rows[i].heading);
        // Compared as std::string so that a mismatch prints both texts readably.
        EXPECT_EQ(rows[i].text.toStdString(), c.rows[i].text.toStdString());
        EXPECT_EQ(rows[i].links, c.rows[i].links);
    }
}

// Only "\n" splits lines. A trailing "\r" is dropped, but a lone "\r" joins its neighbours ("a\rb"
// gives "ab"). After the leading hashes, further runs of "#" and whitespace are stripped too,
// while a leading space makes the line body text. "&#0;" becomes U+FFFD and an unknown entity
// stays as written.
INSTANTIATE_TEST_SUITE_P(Lines, MarkdownRenderTable, ::testing::Values(
    RenderCase{"inline styles", QStringLiteral("Hello **world** `code` ~~gone~~ *em*"),
        {{0, false, QStringLiteral("Hello world code gone em")}}},
    RenderCase{"heading", QStringLiteral("# 更新说明"), {{0, true, QStringLiteral("更新说明")}}},
    RenderCase{"heading without space", QStringLiteral("#Title"), {{0, true, QStringLiteral("Title")}}},
    RenderCase{"mixed hashes and spaces", QStringLiteral("## # Mixed # marks"),
        {{0, true, QStringLiteral("Mixed # marks")}}},
    RenderCase{"five hashes", QStringLiteral("##### Deep"), {{0, true, QStringLiteral("Deep")}}},
    RenderCase{"only markers is an empty heading", QStringLiteral("### #"), {{0, true, QString()}}},
    RenderCase{"tab after hash stays", QStringLiteral("#\tTabbed"), {{0, true, QStringLiteral("Tabbed")}}},
    RenderCase{"space then hash is body", QStringLiteral(" # not a heading"),
        {{0, false, QStringLiteral("not a heading")}}},
    RenderCase{"windows line endings", QStringLiteral("a\r\nb\r\n"),
        {{0, false, QStringLiteral("a")}, {1, false, QStringLiteral("b")}}},
    RenderCase{"lone carriage returns join", QStringLiteral("a\rb"), {{0, false, QStringLiteral("ab")}}},
    RenderCase{"blank lines take no rows", QStringLiteral("p1\n\n\np2"),
        {{0, false, QStringLiteral("p1")}, {3, false, QStringLiteral("p2")}}},
    RenderCase{"empty text", QString(), {}},
    RenderCase{"spaces only is a row", QStringLiteral("   "), {{0, false, QString()}}},
    RenderCase{"equal lines are two rows", QStringLiteral("same\nsame"),
        {{0, false, QStringLiteral("same")}, {1, false, QStringLiteral("same")}}},
    RenderCase{"links keep their raw destination",
        QStringLiteral("[site](https://example.com/a?b=1) and [x](HTTP://x.example)"),
        {{0, false, QStringLiteral("site and x"), {QStringLiteral("https://example.com/a?b=1"), QStringLiteral("HTTP://x.example")}}}},
    RenderCase{"autolink", QStringLiteral("<https://example.com/a>"),
        {{0, false, QStringLiteral("https://example.com/a"), {QStringLiteral("https://example.com/a")}}}},
    RenderCase{"entities in a destination", QStringLiteral("[e](https://e.example/?a=1&amp;b=2)"),
        {{0, false, QStringLiteral("e"), {QStringLiteral("https://e.example/?a=1&b=2")}}}},
    RenderCase{"block markers show their text only", QStringLiteral("- item\n> quote\n1. first"),
        {{0, false, QStringLiteral("item")}, {1, false, QStringLiteral("quote")}, {2, false, QStringLiteral("first")}}},
    RenderCase{"indented code keeps its text", QStringLiteral("    let x = 1"),
        {{0, false, QStringLiteral("let x = 1")}}},
    RenderCase{"markup in a heading", QStringLiteral("# **Bold** [link](https://a.example)"),
        {{0, true, QStringLiteral("Bold link"), {QStringLiteral("https://a.example")}}}},
    RenderCase{"raw html is text", QStringLiteral("<b>bold</b> <img src=x onerror=alert(1)>"),
        {{0, false, QStringLiteral("<b>bold</b> <img src=x onerror=alert(1)>")}}},
    RenderCase{"images show their alternative text", QStringLiteral("![地图](https://example.com/x.png)"),
        {{0, false, QStringLiteral("地图")}}},
    RenderCase{"entities", QStringLiteral("&amp; &#x4E2D; &copy; &#0; &bogus;"),
        {{0, false, QStringLiteral("& 中 © \uFFFD &bogus;")}}}),
    TestSupport::ByCaseName());

// The html field escapes raw tags and emits only b, code, s, i and a tags. Each link's href is its
// index into the row's links, so a quote inside a destination never reaches an attribute.
TEST(MarkdownRenderer, RichTextCarriesOnlyItsOwnTags)
{
    const auto rows = MarkdownRenderer::render(QStringLiteral(
        "<script>alert(1)</script> <img src=\"https://evil.example/p.png\"> [a](https://e.example/\"onmouseover=\"x) **b** `c` ~~d~~ *e*"));
    ASSERT_EQ(rows.size(), 1);
    const QString& html = rows[0].html;
    EXPECT_FALSE(html.contains(QStringLiteral("<script"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<img"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("onmouseover"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;")));
    // "link:0" refers to rows[0].links[0], the only link on this line.
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"link:0\">a</a>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<b>b</b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<code>c</code>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<s>d</s>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<i>e</i>")));
}

struct LinkCase {
    const char* name;
    const char* raw;
    bool opens;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class MarkdownLinkTable : public ::testing::TestWithParam<LinkCase> {};

TEST_P(MarkdownLinkTable, OnlyHttpsAsWrittenOpens)
{
    EXPECT_EQ(MarkdownRenderer::opensLink(QString::fromUtf8(GetParam().raw)), GetParam().opens) << GetParam().raw;
}

INSTANTIATE_TEST_SUITE_P(Links, MarkdownLinkTable, ::testing::Values(
    LinkCase{"Https", "https://example.com", true},
    LinkCase{"HttpsWithPathQueryAndFragment", "https://example.com/path?q=1#part", true},
    LinkCase{"HttpsAddressAndPort", "https://127.0.0.1:8443/a", true},
    LinkCase{"UpperCaseScheme", "HTTPS://example.com", false},
    LinkCase{"MixedCaseScheme", "Https://example.com", false},
    LinkCase{"PlainHttp", "http://example.com", false},
    LinkCase{"Mailto", "mailto:someone@example.com", false},
    LinkCase{"Javascript", "javascript:alert(1)", false},
    LinkCase{"File", "file:///etc/passwd", false},
    LinkCase{"AbsolutePath", "/relative/path", false},
    LinkCase{"RelativePath", "relative", false},
    LinkCase{"SchemeRelative", "//example.com/x", false},
    LinkCase{"SchemeOnly", "https:", false},
    LinkCase{"NoHost", "https://", false},
    LinkCase{"SpaceInHost", "https://exa mple.com", false},
    LinkCase{"Empty", "", false}),
    TestSupport::ByCaseName());

// `activate` takes a "link:N" reference and opens links[N] only if `opensLink` accepts it.
// Out-of-range or negative indices and bare URLs return false without opening anything.
TEST(MarkdownLinks, ActivationOpensOnlyAcceptedLinksOfTheRow)
{
    std::vector<QUrl> opened;
    // The recorder replaces the real opener so nothing is launched. It captures `opened` by
    // reference, so it must be cleared before `opened` goes out of scope.
    UrlOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    const QStringList links{QStringLiteral("https://example.com/notes"), QStringLiteral("HTTPS://example.com"),
        QStringLiteral("http://example.com")};
    EXPECT_TRUE(Markdown::activate(links, QStringLiteral("link:0")));
    EXPECT_FALSE(Markdown::activate(links, QStringLiteral("link:1")));
    EXPECT_FALSE(Markdown::activate(links, QStringLiteral("link:2")));
    EXPECT_FALSE(Markdown::activate(links, QStringLiteral("link:3")));
    EXPECT_FALSE(Markdown::activate(links, QStringLiteral("link:-1")));
    EXPECT_FALSE(Markdown::activate(links, QStringLiteral("https://example.com/notes")));
    // Cleared before the assertions, because a failed ASSERT returns early and would otherwise
    // leave a lambda that refers to a dead vector.
    UrlOpener::setOpener({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://example.com/notes"));
}

} // namespace
