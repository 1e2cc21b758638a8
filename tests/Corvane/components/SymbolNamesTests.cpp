// Every symbol name the views draw has a bundled icon. The names are written as literals all over
// the QML and the view models, so they are collected from the sources themselves: a name with no
// SVG would otherwise draw nothing, silently.
#include "SymbolImageProvider.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace {

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'' || c == u'`';
}

// Where the string literal opened by the quote at `at` ends: its closing quote, or the line's end.
qsizetype stringEnd(const QString& text, qsizetype at)
{
    const QChar quote = text[at];
    for (++at; at < text.size(); ++at) {
        if (text[at] == u'\\')
            ++at;
        else if (text[at] == quote || text[at] == u'\n')
            return at;
    }
    return text.size();
}

// The code with its comments blanked out (newlines kept), strings left as they are.
QString withoutComments(const QString& text)
{
    QString out = text;
    for (qsizetype at = 0; at < out.size(); ++at) {
        const QChar c = out[at];
        if (isQuote(c)) {
            at = stringEnd(out, at);
        } else if (c == u'/' && at + 1 < out.size() && out[at + 1] == u'/') {
            while (at < out.size() && out[at] != u'\n')
                out[at++] = u' ';
        } else if (c == u'/' && at + 1 < out.size() && out[at + 1] == u'*') {
            const qsizetype end = out.indexOf(QStringLiteral("*/"), at + 2);
            const qsizetype stop = end < 0 ? out.size() : end + 2;
            for (; at < stop; ++at)
                if (out[at] != u'\n')
                    out[at] = u' ';
            --at;
        }
    }
    return out;
}

// Lines joined where an expression runs on: a line that starts with, or follows one that ends
// with, a conditional or logical operator (`a ? "x"\n : "y"`).
QStringList statements(const QString& code)
{
    static const QRegularExpression leads(QStringLiteral(R"(^\s*(\?|:(?!:)|\|\||&&|\+))"));
    static const QRegularExpression trails(QStringLiteral(R"((\?|\|\||&&|\+|:)\s*$)"));
    QStringList out;
    for (const QString& line : code.split(u'\n')) {
        if (!out.isEmpty() && (leads.match(line).hasMatch() || trails.match(out.last()).hasMatch()))
            out.last() += u' ' + line.trimmed();
        else
            out << line;
    }
    return out;
}

struct Block {
    bool iconFunction = false; // the body of a function named for an icon or a symbol
    bool symbolIcon = false;   // a SymbolIcon element
};

// The symbol names written in one QML or C++ source: every dotted lower-case literal
// ("chevron.right") that is not a file name, and plain words ("lock") where they stand for a
// symbol: after an icon or symbol property or key, in the `name` of a SymbolIcon, or returned by
// a function named for an icon or a symbol.
QSet<QString> symbolNames(const QString& source)
{
    static const QRegularExpression literal(QStringLiteral(R"re("([^"\\\n]*)")re"));
    static const QRegularExpression dotted(QStringLiteral(R"(^[a-z][a-z0-9]*(\.[a-z0-9]+)+$)"));
    static const QRegularExpression word(QStringLiteral(R"(^[a-z][a-z0-9]*$)"));
    static const QRegularExpression fileName(
        QStringLiteral(R"(\.(svg|png|jpe?g|json|qml|js|txt|log|lock|ini|conf|zip|html?|md|tsv|cpp|h)$|\.so(\.[0-9]+)*$)"));
    static const QRegularExpression symbolWord(QStringLiteral("icon|symbol"),
                                               QRegularExpression::CaseInsensitiveOption);
    // A function that gives a text back (C++), or any function (QML), named for an icon or a symbol.
    static const QRegularExpression iconFunction(QStringLiteral(
        R"((\b(QString|QLatin1String|QStringView|char\s*\*|std::string)\s+|\bfunction\s+)[\w:]*(icon|symbol)\w*\s*\()"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression symbolIconHeader(QStringLiteral(R"(\bSymbolIcon\s*$)"));
    static const QRegularExpression nameProperty(QStringLiteral(R"(^\s*name\s*:)"));
    static const QRegularExpression comparedBefore(QStringLiteral(R"((===?|!==?)\s*$)"));
    static const QRegularExpression comparedAfter(QStringLiteral(R"(^\s*(===?|!==?))"));

    QSet<QString> names;
    std::vector<Block> blocks{Block{}};
    QString header;
    for (const QString& statement : statements(withoutComments(source))) {
        const Block block = blocks.back();
        const qsizetype symbolAt = [&] {
            const auto match = symbolWord.match(statement);
            return match.hasMatch() ? match.capturedEnd() : statement.size();
        }();
        const bool iconName = block.symbolIcon && nameProperty.match(statement).hasMatch();
        for (auto found = literal.globalMatch(statement); found.hasNext();) {
            const auto match = found.next();
            const QString text = match.captured(1);
            if (dotted.match(text).hasMatch()) {
                if (!fileName.match(text).hasMatch())
                    names.insert(text);
                continue;
            }
            if (!word.match(text).hasMatch() || symbolWord.match(text).hasMatch())
                continue;
            // A compared value ("error" in `state === "error" ? ...`) is not drawn.
            if (comparedBefore.match(statement.left(match.capturedStart())).hasMatch()
                || comparedAfter.match(statement.mid(match.capturedEnd())).hasMatch())
                continue;
            if (block.iconFunction || iconName || match.capturedStart() >= symbolAt)
                names.insert(text);
        }
        // Braces outside strings open and close blocks; what came before a brace names it.
        for (qsizetype at = 0; at < statement.size(); ++at) {
            const QChar c = statement[at];
            if (isQuote(c)) {
                at = stringEnd(statement, at);
            } else if (c == u'{') {
                Block opened;
                opened.iconFunction = blocks.back().iconFunction || iconFunction.match(header).hasMatch();
                opened.symbolIcon = symbolIconHeader.match(header.trimmed()).hasMatch();
                blocks.push_back(opened);
                header.clear();
            } else if (c == u'}') {
                if (blocks.size() > 1)
                    blocks.pop_back();
                header.clear();
            } else if (c == u';') {
                header.clear();
            } else {
                header += c;
            }
        }
        header += u' ';
    }
    return names;
}

TEST(SymbolNames, FoundWhereTheViewsWriteThem)
{
    struct Case {
        const char* source;
        QStringList names;
    };
    const Case cases[] = {
        // QML: symbol and icon properties, a SymbolIcon's name, a conditional over two lines.
        {R"(QuietButton { text: "刷新"; symbol: "arrow.clockwise" })", {"arrow.clockwise"}},
        {"PlayerInfoRow { title: \"时长\"; icon: \"hourglass\"; value: vm.hours }", {"hourglass"}},
        {"SymbolIcon {\n    name: vm.busy ? \"hourglass\"\n        : \"lock\"\n    size: 12\n}", {"hourglass", "lock"}},
        {"SymbolIcon {\n    name: state === \"error\" ? \"wifi.exclamationmark\" : \"flag\"\n}",
         {"wifi.exclamationmark", "flag"}},
        // Words that are not symbols: a plain property, a compared state, a file name, a comment.
        {"Item {\n    objectName: \"lock\"\n    property string state: \"rows\"\n}", {}},
        {"Text { text: \"map\" }\n// symbol: \"ghost.symbol\"\n/* icon: \"ghost\" */", {}},
        {"Image { source: \"qrc:/images/LauncherLogo.svg\"; property string file: \"corvane.lock\" }", {}},
        // A shared library loaded by name.
        {"void* library = dlopen(\"libxcb.so.1\", RTLD_NOW);", {}},
        // C++: a map key, an assignment, a function named for its symbols.
        {"list.append({{QStringLiteral(\"icon\"), done ? QStringLiteral(\"checkmark\") : QStringLiteral(\"circle\")}});",
         {"checkmark", "circle"}},
        {"const char* icon = \"circle\";\nconst char* tone = \"accent\";", {"circle"}},
        {"QString metricIcon(Metric metric)\n{\n    switch (metric) {\n    case M::hours: return QStringLiteral(\"clock\");\n"
         "    }\n    return {};\n}\nQString tone() { return QStringLiteral(\"warning\"); }",
         {"clock"}},
        {"const char* Question::symbolName(bool chosen)\n{\n    return chosen ? \"checkmark\" : \"square\";\n}", {"checkmark", "square"}},
        {"SymbolCache::SymbolCache() : QObject(nullptr)\n{\n    setObjectName(\"cache\");\n}", {}},
        {"function iconFor(done) {\n    return done ? \"checkmark\" : \"circle\"\n}", {"checkmark", "circle"}},
        {"QVariantMap tile(const char* title) { return {{QStringLiteral(\"tone\"), QStringLiteral(\"info\")}}; }", {}},
        {"const Figure figures[] = {{\"余额\", \"balance\", 2, \"banknote.fill\", \"warning\"}};", {"banknote.fill"}},
        {"tiles << tile({.title = \"次数\", .tone = \"accent\", .icon = \"checklist\"});", {"checklist"}},
    };
    for (const Case& check : cases) {
        const QSet<QString> expected(check.names.begin(), check.names.end());
        EXPECT_EQ(symbolNames(QString::fromUtf8(check.source)), expected) << check.source;
    }
}

TEST(SymbolNames, EveryNameTheViewsUseHasABundledIcon)
{
    QMap<QString, QString> usedAt; // name → the first file that uses it
    QDirIterator files(QStringLiteral(CORVANE_SOURCE_DIR), {QStringLiteral("*.qml"), QStringLiteral("*.cpp"),
                                                            QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++read;
        for (const QString& name : symbolNames(QString::fromUtf8(file.readAll())))
            if (!usedAt.contains(name))
                usedAt.insert(name, file.fileName());
    }
    ASSERT_GT(read, 50);
    // The scan finds names from QML properties and from view-model code alike.
    for (const char* name : {"chevron.right", "arrow.clockwise", "square.grid.2x2", "ticket", "play.fill"})
        EXPECT_TRUE(usedAt.contains(QString::fromLatin1(name))) << name;
    for (auto at = usedAt.cbegin(); at != usedAt.cend(); ++at)
        EXPECT_TRUE(SymbolImageProvider::hasSymbol(at.key()))
            << at.key().toStdString() << " (used in " << at.value().toStdString() << ")";
}

} // namespace
