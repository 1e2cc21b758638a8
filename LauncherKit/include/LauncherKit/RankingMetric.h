#pragma once
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace LauncherKit {

// The fourteen leaderboards of the platform with every fixed fact about each: the texts
// the pages show, the request that loads the board and its access rules.
// Use as a value: `RankingMetric::tax.heading()`, `switch (metric.value())`.
class RankingMetric {
public:
    enum class Case : std::uint8_t {
        powerIncome,
        powerEnergy,
        cityProfit,
        cityScore,
        cityEfficiency,
        balance,
        knowledge,
        debt,
        tax,
        revenue,
        hours,
        popularity,
        complaints,
        testers,
    };
    static constexpr std::size_t count = 14;

    static const RankingMetric powerIncome;
    static const RankingMetric powerEnergy;
    static const RankingMetric cityProfit;
    static const RankingMetric cityScore;
    static const RankingMetric cityEfficiency;
    static const RankingMetric balance;
    static const RankingMetric knowledge;
    static const RankingMetric debt;
    static const RankingMetric tax;
    static const RankingMetric revenue;
    static const RankingMetric hours;
    static const RankingMetric popularity;
    static const RankingMetric complaints;
    static const RankingMetric testers;

    constexpr RankingMetric(Case value) : value_(value) {}

    // The case whose raw value equals the text exactly; nullopt otherwise.
    static std::optional<RankingMetric> fromRawValue(std::string_view rawValue);
    // All boards in declaration order.
    static const std::array<RankingMetric, count>& allCases();

    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }

    std::string_view title() const;
    std::string_view shortTitle() const;
    std::string_view unit() const;    // empty for the tax board
    std::string_view heading() const;
    std::string_view detail() const;

    std::string_view path() const;    // route and query, sent unchanged
    std::string_view itemsKey() const; // key of the row list in the reply's data
    int limit() const;                 // rows the board holds
    bool requiresLogin() const;        // shown and loaded only for a signed-in player
    bool authenticatedRequest() const; // fetched with the player's session

    friend constexpr bool operator==(RankingMetric, RankingMetric) = default;
    friend constexpr auto operator<=>(RankingMetric a, RankingMetric b) { return a.value_ <=> b.value_; }

private:
    Case value_;
};

inline constexpr RankingMetric RankingMetric::powerIncome{Case::powerIncome};
inline constexpr RankingMetric RankingMetric::powerEnergy{Case::powerEnergy};
inline constexpr RankingMetric RankingMetric::cityProfit{Case::cityProfit};
inline constexpr RankingMetric RankingMetric::cityScore{Case::cityScore};
inline constexpr RankingMetric RankingMetric::cityEfficiency{Case::cityEfficiency};
inline constexpr RankingMetric RankingMetric::balance{Case::balance};
inline constexpr RankingMetric RankingMetric::knowledge{Case::knowledge};
inline constexpr RankingMetric RankingMetric::debt{Case::debt};
inline constexpr RankingMetric RankingMetric::tax{Case::tax};
inline constexpr RankingMetric RankingMetric::revenue{Case::revenue};
inline constexpr RankingMetric RankingMetric::hours{Case::hours};
inline constexpr RankingMetric RankingMetric::popularity{Case::popularity};
inline constexpr RankingMetric RankingMetric::complaints{Case::complaints};
inline constexpr RankingMetric RankingMetric::testers{Case::testers};

} // namespace LauncherKit

template <>
struct std::hash<LauncherKit::RankingMetric> {
    std::size_t operator()(LauncherKit::RankingMetric metric) const noexcept
    {
        return std::hash<std::string_view>{}(metric.rawValue());
    }
};
