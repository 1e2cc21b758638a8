/*
 * Holds the presentation rules for the rankings page. A static table gives each group its title
 * and boards; the group lookups, title parsing and metric lists all read it by the group's enum
 * value. Each board's icon and colour come from switches over the metric cases, and the rank badge
 * functions give the top three ranks their own colours. boardState, isOwnRow and filteredRows hold
 * the rules the page and the preview card share. RankingStyle passes string board names from QML
 * to the typed functions, with a fallback for an unknown name.
 */
#include "RankingPresentation.h"

#include <LauncherKit/GameFigures.h>

#include "Palette.h"

namespace Rankings {
namespace {

using C = RankingGroup::Case;

struct GroupFacts {
    C value;
    const char16_t* title;
    std::vector<RankingMetric> metrics;
};

// In declaration order. The account group lists tax before debt on purpose.
const std::array<GroupFacts, RankingGroup::count>& groupTable()
{
    // facts indexes this array by the enum value, so rows must stay in the order of
    // RankingGroup::Case; a moved row would give one group another's title and boards.
    static const std::array<GroupFacts, RankingGroup::count> table{{
        {C::power, u"供电公司", {RankingMetric::powerIncome, RankingMetric::powerEnergy}},
        {C::city, u"城市经营", {RankingMetric::cityProfit, RankingMetric::cityScore, RankingMetric::cityEfficiency}},
        {C::account, u"账户排行",
         {RankingMetric::balance, RankingMetric::tax, RankingMetric::debt, RankingMetric::revenue,
          RankingMetric::hours}},
        {C::knowledge, u"知识挑战", {RankingMetric::knowledge}},
        {C::community, u"玩家社区", {RankingMetric::popularity, RankingMetric::complaints, RankingMetric::testers}},
    }};
    return table;
}

const GroupFacts& facts(RankingGroup group)
{
    return groupTable()[static_cast<std::size_t>(group.value())];
}

} // namespace

const std::array<RankingGroup, RankingGroup::count>& RankingGroup::allCases()
{
    // Kept in the table's order; the scans below run first to last, so group returns the earliest
    // group listing a board.
    static const std::array<RankingGroup, count> cases{C::power, C::city, C::account, C::knowledge, C::community};
    return cases;
}

std::optional<RankingGroup> RankingGroup::fromRawValue(QStringView rawValue)
{
    // The comparison is exact: a title with extra spaces or different case matches nothing.
    for (const RankingGroup group : allCases())
        if (rawValue == QStringView(facts(group).title))
            return group;
    return std::nullopt;
}

RankingGroup RankingGroup::group(RankingMetric metric)
{
    for (const RankingGroup group : allCases())
        for (const RankingMetric member : group.metrics())
            if (member == metric)
                return group;
    return C::power; // unreachable: every board stands in one group
}

QString RankingGroup::rawValue() const
{
    return QString::fromUtf16(facts(*this).title);
}

const std::vector<RankingMetric>& RankingGroup::metrics() const
{
    return facts(*this).metrics;
}

QString metricIcon(RankingMetric metric)
{
    using M = RankingMetric::Case;
    // Every case returns, so the empty string after the switch is reached only for a value outside
    // the enum.
    switch (metric.value()) {
    case M::powerIncome:
    case M::powerEnergy: return QStringLiteral("bolt.horizontal.circle");
    case M::cityProfit:
    case M::cityScore:
    case M::cityEfficiency: return QStringLiteral("building.2");
    case M::balance: return QStringLiteral("ticket");
    case M::knowledge: return QStringLiteral("lightbulb");
    case M::debt: return QStringLiteral("building.columns");
    case M::tax: return QStringLiteral("doc.text");
    case M::revenue: return QStringLiteral("chart.line.uptrend.xyaxis");
    case M::hours: return QStringLiteral("clock");
    case M::popularity: return QStringLiteral("heart");
    case M::complaints: return QStringLiteral("phone");
    case M::testers: return QStringLiteral("person.2");
    }
    return {};
}

QColor metricColor(RankingMetric metric)
{
    using M = RankingMetric::Case;
    // Only the warning, info and success boards are listed; powerIncome, powerEnergy, revenue,
    // hours, popularity and testers fall to the accent through default.
    switch (metric.value()) {
    case M::balance:
    case M::debt:
    case M::tax:
    case M::complaints: return Palette::warning();
    case M::cityProfit:
    case M::cityScore:
    case M::cityEfficiency: return Palette::info();
    case M::knowledge: return Palette::success();
    default: return Palette::accent();
    }
}

QString rankText(std::int64_t rank)
{
    // Ranks below 10 get a leading zero: 7 gives "07", 12 gives "12", and 123 keeps all three
    // digits.
    return QString::asprintf("%02lld", static_cast<long long>(rank));
}

QColor rankColor(std::int64_t rank)
{
    // Rank 1 uses the warning colour and ranks 2 and 3 fixed tones; every other rank, including 0
    // and negatives, is muted.
    switch (rank) {
    case 1: return Palette::warning();
    case 2: return Palette::rgb(185, 206, 220);
    case 3: return Palette::rgb(215, 169, 130);
    default: return Palette::textMuted();
    }
}

QColor rankFill(std::int64_t rank)
{
    // Only ranks above 3 stand on a clear ground; 0 and below keep the tint.
    return rank <= 3 ? Palette::faded(rankColor(rank), 0.1) : QColor(Qt::transparent);
}

BoardState boardState(RankingMetric metric, const Corvane::RankingBoardState& board, bool signedIn)
{
    // Sign-in comes first, so a login-only board shows the prompt to a signed-out player even when
    // it holds an error or rows.
    if (metric.requiresLogin() && !signedIn)
        return BoardState::signIn;
    // A board that no load has ended for since it was reset counts as loading.
    if (board.loading || (!board.updatedAt && !board.error))
        return BoardState::loading;
    // A board that carries both an error and rows shows the error.
    if (board.error)
        return BoardState::error;
    if (!board.rows.empty())
        return BoardState::rows;
    return BoardState::empty;
}

QString boardStateName(BoardState state)
{
    switch (state) {
    case BoardState::signIn: return QStringLiteral("signIn");
    case BoardState::loading: return QStringLiteral("loading");
    case BoardState::error: return QStringLiteral("error");
    case BoardState::rows: return QStringLiteral("rows");
    case BoardState::empty: return QStringLiteral("empty");
    }
    return {};
}

bool isOwnRow(const LauncherKit::RankingRow& row, const std::optional<LauncherKit::UserSession>& session)
{
    // The session id is turned into decimal text before the string compare, so an id that differs
    // only in format, such as one with leading zeros, does not match.
    return row.isCurrentPlayer || (session && row.userID == std::to_string(session->userID));
}

std::vector<LauncherKit::RankingRow> filteredRows(const std::vector<LauncherKit::RankingRow>& rows,
                                                  const QString& search)
{
    const QString needle = search.trimmed();
    // A blank or whitespace-only search returns a copy of every row.
    if (needle.isEmpty())
        return rows;
    std::vector<LauncherKit::RankingRow> found;
    for (const auto& row : rows) {
        // Names match ignoring case, but ids only with exact case: "ab" finds the name "AB" but
        // not the id "AB1".
        if (QString::fromStdString(row.name).contains(needle, Qt::CaseInsensitive)
            || QString::fromStdString(row.userID).contains(needle, Qt::CaseSensitive))
            found.push_back(row);
    }
    return found;
}

QString compactValue(const std::string& value)
{
    return QString::fromStdString(LauncherKit::GameFigures::compact(value));
}

QString valueHelp(const LauncherKit::RankingRow& row, RankingMetric metric)
{
    // The help text uses the raw value string, not the shortened form, followed by a space and the
    // metric's unit.
    return QString::fromStdString(row.value) + u' ' + text(metric.unit());
}

std::optional<RankingMetric> metricFromRawValue(const QString& rawValue)
{
    return RankingMetric::fromRawValue(rawValue.toStdString());
}

QString metricRawValue(RankingMetric metric)
{
    return text(metric.rawValue());
}

QString text(std::string_view value)
{
    // The text is decoded by explicit length, so the view need not end in a null character.
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace Rankings

QString RankingStyle::metricIcon(const QString& metric)
{
    // The QML string is parsed as the metric's raw value; an unrecognised name yields no metric
    // and takes the fallback below.
    const auto value = Rankings::metricFromRawValue(metric);
    return value ? Rankings::metricIcon(*value) : QString();
}

QColor RankingStyle::metricColor(const QString& metric)
{
    const auto value = Rankings::metricFromRawValue(metric);
    return value ? Rankings::metricColor(*value) : Palette::accent();
}
