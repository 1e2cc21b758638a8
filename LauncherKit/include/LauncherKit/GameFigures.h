#pragma once
#include <LauncherKit/JSONValue.h>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LauncherKit {

// Display rules for the player's money and score figures. All work is done on the decimal
// text itself, never through binary floating point or the process locale.
namespace GameFigures {

// The text shown for a figure that is missing or not a valid number (em dash, U+2014).
inline constexpr std::string_view missing = "—";

// A money amount with its thousands grouped ("1234567.50" -> "1,234,567.50"), or nullopt
// when the value is absent, negative, not plain decimal digits (at most 38 integer and 6
// fraction digits), a JSON number above 2^53 - 1, or, with `positive`, any form of zero.
std::optional<std::string> amount(const std::optional<JSONValue>& value, bool positive);
// The same for a member of an object; a missing member counts as no value.
std::optional<std::string> amount(const JSONObject& object, std::string_view key, bool positive);

// A number of 7 to 38 integer digits shortened with a Chinese large-number unit
// ("12,345,678" -> "1.23千万"); any other text is returned unchanged.
std::string compact(std::string_view text);

// Shared decimal formatting.
// Inserts "," between groups of three digits counted from the right; `digits` holds
// ASCII digits only.
std::string groupThousands(std::string_view digits);
// Formats a text of the form -?[0-9]+(\.[0-9]+)? with grouped thousands and at most
// `maxFractionDigits` fraction digits, rounded half to even, trailing fraction zeros
// dropped, "-" before a negative result ("12345.678", 2 -> "12,345.68"). A value that
// rounds to zero is "0", never "-0". nullopt when the text has another form.
std::optional<std::string> formatDecimal(std::string_view text, int maxFractionDigits);

} // namespace GameFigures

// The three tax figures of the account summary.
class PlayerTax {
public:
    enum class Case : std::uint8_t { total, resident, grid };

    static const PlayerTax total;
    static const PlayerTax resident;
    static const PlayerTax grid;

    constexpr PlayerTax(Case value) : value_(value) {}

    static std::optional<PlayerTax> fromRawValue(std::string_view rawValue);
    static const std::array<PlayerTax, 3>& allCases();

    constexpr Case value() const { return value_; }
    std::string_view rawValue() const; // the summary key
    std::string_view id() const { return rawValue(); }
    std::string_view title() const;
    std::string_view caption() const;

    // The figure's amount text in the summary, or "—".
    std::string value(const JSONObject& summary) const;

    friend constexpr bool operator==(PlayerTax, PlayerTax) = default;
    friend constexpr auto operator<=>(PlayerTax a, PlayerTax b) { return a.value_ <=> b.value_; }

private:
    Case value_;
};

inline constexpr PlayerTax PlayerTax::total{Case::total};
inline constexpr PlayerTax PlayerTax::resident{Case::resident};
inline constexpr PlayerTax PlayerTax::grid{Case::grid};

// The three cloud-storage status lines of the account summary.
struct PlayerStorage {
    std::string layout;
    std::string player;
    std::string loan; // amount text or "—"

    explicit PlayerStorage(const JSONObject& summary);

    bool operator==(const PlayerStorage&) const = default;
};

} // namespace LauncherKit

template <>
struct std::hash<LauncherKit::PlayerTax> {
    std::size_t operator()(LauncherKit::PlayerTax tax) const noexcept
    {
        return std::hash<std::string_view>{}(tax.rawValue());
    }
};
