#pragma once
// How the leaderboards are shown: the five groups of the rankings page, each board's symbol
// and colour, the rank badge's rules, and the rules both the page and the preview card apply to
// a board (its state, the player's own row, the search). Presentation only: no requests.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <LauncherKit/Ranking.h>
#include <LauncherKit/RankingMetric.h>
#include <LauncherKit/UserSession.h>

#include "model/LauncherModel.h"

namespace Rankings {

using LauncherKit::RankingMetric;

// The groups the rankings page arranges the boards in; the raw value is the title.
class RankingGroup {
public:
    enum class Case : std::uint8_t { power, city, account, knowledge, community };
    static constexpr std::size_t count = 5;

    constexpr RankingGroup(Case value) : value_(value) {}

    static const std::array<RankingGroup, count>& allCases();
    // The group whose title equals the text exactly.
    static std::optional<RankingGroup> fromRawValue(QStringView rawValue);
    // The first group (in declaration order) that lists the board.
    static RankingGroup group(RankingMetric metric);

    constexpr Case value() const { return value_; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    const std::vector<RankingMetric>& metrics() const;

    friend constexpr bool operator==(RankingGroup, RankingGroup) = default;
    friend constexpr auto operator<=>(RankingGroup a, RankingGroup b) { return a.value_ <=> b.value_; }

private:
    Case value_;
};

// A board's symbol name and theme colour.
QString metricIcon(RankingMetric metric);
QColor metricColor(RankingMetric metric);

// The rank badge: the rank zero-padded to two digits, its colour, and its fill (clear above 3).
QString rankText(std::int64_t rank);
QColor rankColor(std::int64_t rank);
QColor rankFill(std::int64_t rank);

// What a board area shows, the first that applies.
enum class BoardState { signIn, loading, error, rows, empty };
BoardState boardState(RankingMetric metric, const Corvane::RankingBoardState& board, bool signedIn);
QString boardStateName(BoardState state);

// The platform's mark, or the signed-in player's identifier.
bool isOwnRow(const LauncherKit::RankingRow& row, const std::optional<LauncherKit::UserSession>& session);

// The rows whose name contains the trimmed search text (case-insensitive) or whose identifier
// contains it exactly; all rows when the trimmed text is empty.
std::vector<LauncherKit::RankingRow> filteredRows(const std::vector<LauncherKit::RankingRow>& rows,
                                                  const QString& search);

// The figure shortened for display, with the raw figure and unit as its help text.
QString compactValue(const std::string& value);
QString valueHelp(const LauncherKit::RankingRow& row, RankingMetric metric);

std::optional<RankingMetric> metricFromRawValue(const QString& rawValue);
QString metricRawValue(RankingMetric metric);
QString text(std::string_view value);

} // namespace Rankings

template <>
struct std::hash<Rankings::RankingGroup> {
    std::size_t operator()(Rankings::RankingGroup group) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(group.value()));
    }
};

// The same rules for QML: the rank badge, the chip and every view that colours by board.
class RankingStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit RankingStyle(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static QString rankText(qint64 rank) { return Rankings::rankText(rank); }
    Q_INVOKABLE static QColor rankColor(qint64 rank) { return Rankings::rankColor(rank); }
    Q_INVOKABLE static QColor rankFill(qint64 rank) { return Rankings::rankFill(rank); }
    // By raw value; an unknown board gets no symbol and the accent colour.
    Q_INVOKABLE static QString metricIcon(const QString& metric);
    Q_INVOKABLE static QColor metricColor(const QString& metric);
};
