/*
 * Formats numbers from platform JSON as display text: exact decimal rounding with thousands
 * commas, strict amount parsing, and short forms with Chinese magnitude units. All arithmetic is
 * done on decimal digit strings, so long values keep every digit. incrementDigits carries rounding
 * across a string and groupThousands inserts the commas. A PlayerTax table and PlayerStorage read
 * a player summary object and show GameFigures::missing when an amount is absent, unreadable or
 * not confirmed as known.
 */
#include <LauncherKit/GameFigures.h>

#include "UnicodeText.h"

#include <algorithm>
#include <utility>

namespace LauncherKit {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), isDigit);
}

std::string_view withoutLeadingZeros(std::string_view digits)
{
    const auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

// The largest integer a JSON number may hold as an amount: 2^53 - 1.
constexpr std::string_view largestExactInteger = "9007199254740991";

// Compares the decimal text of a JSON number exactly with 2^53 - 1.
bool exceedsExactIntegerRange(std::string_view decimal)
{
    // A negative text never counts as too large and a leading '+' is ignored; leading zeros are
    // stripped, so "0009007199254740992" compares by its 16 digits and exceeds.
    if (decimal.empty() || decimal.front() == '-')
        return false;
    if (decimal.front() == '+')
        decimal.remove_prefix(1);
    const auto point = decimal.find('.');
    const auto integer = withoutLeadingZeros(decimal.substr(0, point));
    const auto fraction = point == std::string_view::npos ? std::string_view{} : decimal.substr(point + 1);
    // A longer integer is larger; digit strings of equal length compare correctly as text.
    if (integer.size() != largestExactInteger.size())
        return integer.size() > largestExactInteger.size();
    if (integer != largestExactInteger)
        return integer > largestExactInteger;
    // Exactly 2^53 - 1 exceeds only with a non-zero fraction: "9007199254740991.0" passes and
    // "9007199254740991.5" does not.
    return fraction.find_first_not_of('0') != std::string_view::npos;
}

// Adds one to a string of ASCII digits; a run of nines carries into a new leading 1.
void incrementDigits(std::string& digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    // Reached only when every digit was 9: "999" turns into "000" and then "1000".
    digits.insert(digits.begin(), '1');
}

struct Unit {
    int exponent;
    std::string_view name;
};
// Each exponent is the power of ten a unit stands for; compact() scans down for the largest one
// below the digit count and reads the next entry up, so the order must stay ascending.
constexpr Unit units[] = {{6, "百万"}, {7, "千万"}, {8, "亿"}, {12, "万亿"}, {16, "京"}, {20, "垓"}};

} // namespace

namespace GameFigures {

std::string groupThousands(std::string_view digits)
{
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that starts a group of three counted from the right:
        // "1234567" gives "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::optional<std::string> formatDecimal(std::string_view text, int maxFractionDigits)
{
    bool negative = false;
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == '-') {
        negative = true;
        rest.remove_prefix(1);
    }
    const auto point = rest.find('.');
    const std::string_view integer = rest.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : rest.substr(point + 1);
    // Only an optional '-', digits, and an optional point followed by digits pass; "1.", ".5" and
    // "1e3" give nullopt.
    if (integer.empty() || !allDigits(integer))
        return std::nullopt;
    if (point != std::string_view::npos && (fraction.empty() || !allDigits(fraction)))
        return std::nullopt;

    // A negative maxFractionDigits is treated as 0.
    const std::size_t keep = static_cast<std::size_t>(std::max(maxFractionDigits, 0));
    // All kept digits in one string, so rounding can carry from the fraction into the integer.
    std::string digits(integer);
    std::size_t fractionLength = std::min(keep, fraction.size());
    digits += fraction.substr(0, fractionLength);
    if (fraction.size() > keep) {
        const std::string_view dropped = fraction.substr(keep);
        bool roundUp = false;
        // Ties round half to even: with 2 digits kept, "2.345" stays 2.34 and "2.355" becomes
        // 2.36, while any non-zero digit after the 5 rounds up.
        if (dropped.front() > '5') {
            roundUp = true;
        } else if (dropped.front() == '5') {
            const bool beyondHalf = dropped.find_first_not_of('0', 1) != std::string_view::npos;
            const bool lastKeptOdd = (digits.back() - '0') % 2 == 1;
            roundUp = beyondHalf || lastKeptOdd;
        }
        if (roundUp)
            incrementDigits(digits);
    }

    // fractionLength is fixed before rounding, so a carry that lengthens digits only grows the
    // integer part: "9.995" with 2 digits becomes "1000", splits as "10" and "00", and shows as
    // "10".
    std::string fractionDigits = digits.substr(digits.size() - fractionLength);
    digits.erase(digits.size() - fractionLength);
    while (!fractionDigits.empty() && fractionDigits.back() == '0')
        fractionDigits.pop_back();
    std::string integerDigits(withoutLeadingZeros(digits));
    if (integerDigits.empty())
        integerDigits = "0";

    std::string result;
    // The sign is dropped when the rounded value is zero, so "-0.004" with 2 digits gives "0", not
    // "-0".
    if (negative && (integerDigits != "0" || !fractionDigits.empty()))
        result += '-';
    result += groupThousands(integerDigits);
    if (!fractionDigits.empty())
        result += '.' + fractionDigits;
    return result;
}

// Room for 45 characters of amount and more: a longer trimmed text is no amount.
constexpr std::size_t maximumAmountText = 1024;

std::optional<std::string> amount(const std::optional<JSONValue>& value, bool positive)
{
    if (!value)
        return std::nullopt;

    std::string whole;
    switch (value->kind()) {
    case JSONValue::Kind::string:
    case JSONValue::Kind::boolean:
        whole = value->text();
        break;
    case JSONValue::Kind::number:
        whole = value->text();
        // A JSON number above 2^53 - 1 is refused, while a string holding the same digits is not
        // held to this limit.
        if (exceedsExactIntegerRange(whole))
            return std::nullopt;
        break;
    // These kinds leave the text empty, which fails the digit rule below.
    case JSONValue::Kind::object:
    case JSONValue::Kind::array:
    case JSONValue::Kind::null:
        break;
    }
    // Texts of any size arrive: the blanks around the amount are skipped by scanning, and only
    // what they surround is held to the length rule.
    const std::string_view text = UnicodeText::trimmedView(whole);
    if (text.size() > maximumAmountText)
        return std::nullopt;

    // 1 to 38 digits, optionally a point and 1 to 6 digits; nothing else.
    const auto point = text.find('.');
    const std::string_view integer = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (integer.empty() || integer.size() > 38 || !allDigits(integer))
        return std::nullopt;
    if (point != std::string_view::npos && (fraction.empty() || fraction.size() > 6 || !allDigits(fraction)))
        return std::nullopt;

    // positive asks for a non-zero digit anywhere, so "0.00" is refused but "0.01" passes.
    if (positive && text.find_first_of("123456789") == std::string_view::npos)
        return std::nullopt;

    const auto significant = withoutLeadingZeros(integer);
    // Leading zeros go and commas are added, while the fraction stays exactly as written:
    // "0001234.50" gives "1,234.50".
    std::string result = significant.empty() ? std::string("0") : groupThousands(significant);
    if (point != std::string_view::npos)
        result += '.' + std::string(fraction);
    return result;
}

std::optional<std::string> amount(const JSONObject& object, std::string_view key, bool positive)
{
    const auto member = object.find(key);
    if (member == object.end())
        return amount(std::nullopt, positive);
    return amount(std::optional<JSONValue>(member->second), positive);
}

std::string compact(std::string_view text)
{
    // Any text that fails a check comes back as given, commas and sign included.
    const std::string unchanged(text);
    std::string_view sign;
    std::string_view rest = text;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
        sign = rest.substr(0, 1);
        rest.remove_prefix(1);
    }
    std::string plain;
    plain.reserve(rest.size());
    for (const char c : rest) {
        if (c != ',')
            plain += c;
    }

    const auto point = plain.find('.');
    const std::string_view integer = withoutLeadingZeros(std::string_view(plain).substr(0, point));
    // Fewer than 7 significant integer digits (below one million) are left unchanged, as is
    // anything over 38 digits or holding a non-digit.
    if (integer.size() < 7 || integer.size() > 38 || !allDigits(integer))
        return unchanged;

    // The whole comma-free text must be digits with an optional fraction of digits; the
    // fraction is only checked, never used, and may hold any decimal digits.
    if (plain.empty() || plain.front() == '.')
        return unchanged;
    if (point != std::string::npos) {
        const auto fraction = UnicodeText::scalars(std::string_view(plain).substr(point + 1));
        if (!fraction || fraction->empty())
            return unchanged;
        for (const auto& scalar : *fraction) {
            if (!UnicodeText::isDecimalDigit(scalar.value))
                return unchanged;
        }
    }

    const int digitCount = static_cast<int>(integer.size());
    std::size_t unitIndex = std::size(units) - 1;
    // Picks the largest unit whose exponent is below the digit count; for 12345678 (8 digits) that
    // is 千万 with exponent 7.
    while (units[unitIndex].exponent >= digitCount)
        --unitIndex;
    const Unit unit = units[unitIndex];

    // The digits before the unit and two more, rounded half up on the next digit.
    const auto kept = static_cast<std::size_t>(digitCount - unit.exponent + 2);
    std::string digits(integer.substr(0, kept));
    if (integer[kept] >= '5')
        incrementDigits(digits);

    const std::size_t leading = digits.size() - 2;
    if (unitIndex + 1 < std::size(units)) {
        const Unit next = units[unitIndex + 1];
        // A carry may add a leading digit that reaches the next unit: 9999999 keeps "999", rounds
        // to "1000", and since its 2 leading digits exceed 7 - 6 = 1 it returns "1千万".
        if (leading > static_cast<std::size_t>(next.exponent - unit.exponent))
            return std::string(sign) + "1" + std::string(next.name);
    }

    std::string result(sign);
    result += digits.substr(0, leading);
    std::string lastTwo = digits.substr(leading);
    // Trailing zeros of the two decimals are dropped: "120" with 百万 shows as "1.2百万" and "100" as
    // "1百万".
    if (lastTwo != "00") {
        if (lastTwo.back() == '0')
            lastTwo.pop_back();
        result += '.' + lastTwo;
    }
    result += unit.name;
    return result;
}

} // namespace GameFigures

namespace {

struct TaxEntry {
    PlayerTax::Case value;
    std::string_view rawValue;
    std::string_view title;
    std::string_view caption;
};

// entry() indexes this table by the case value, so rows must follow PlayerTax::Case order;
// rawValue doubles as the summary key that value() reads.
constexpr TaxEntry taxes[] = {
    {PlayerTax::Case::total, "taxPaid", "累计缴税", "缴税排行榜"},
    {PlayerTax::Case::resident, "residentTaxPaid", "居民缴税", "经营券"},
    {PlayerTax::Case::grid, "gridTaxPaid", "电网缴税", "电网券"},
};

const TaxEntry& entry(PlayerTax tax) { return taxes[static_cast<std::size_t>(tax.value())]; }

// A flag that counts only when the platform says it knows it: "<key>Known" is the JSON
// value true and "<key>" is a JSON truth value.
std::optional<bool> knownFlag(const JSONObject& summary, const std::string& key)
{
    const auto known = summary.find(key + "Known");
    if (known == summary.end() || known->second.strictBool() != true)
        return std::nullopt;
    const auto flag = summary.find(key);
    // A flag marked known whose own member is missing still counts as unknown.
    if (flag == summary.end())
        return std::nullopt;
    return flag->second.strictBool();
}

std::string loanText(const JSONObject& summary)
{
    const auto known = summary.find("loanOutstandingKnown");
    // An absent "loanOutstandingKnown" does not hide the amount; only a present value other than
    // true does.
    if (known != summary.end() && known->second.strictBool() != true)
        return std::string(GameFigures::missing);
    // A currency, when given, must be "grid_local_vouchers"; a missing currency member passes.
    if (summary.find("loanCurrency") != summary.end()
        && Dictionary::text(summary, "loanCurrency") != "grid_local_vouchers")
        return std::string(GameFigures::missing);
    return GameFigures::amount(summary, "loanOutstanding", false).value_or(std::string(GameFigures::missing));
}

} // namespace

std::optional<PlayerTax> PlayerTax::fromRawValue(std::string_view rawValue)
{
    for (const auto& tax : taxes) {
        if (tax.rawValue == rawValue)
            return PlayerTax(tax.value);
    }
    return std::nullopt;
}

const std::array<PlayerTax, 3>& PlayerTax::allCases()
{
    static const std::array<PlayerTax, 3> cases{total, resident, grid};
    return cases;
}

std::string_view PlayerTax::rawValue() const { return entry(*this).rawValue; }
std::string_view PlayerTax::title() const { return entry(*this).title; }
std::string_view PlayerTax::caption() const { return entry(*this).caption; }

std::string PlayerTax::value(const JSONObject& summary) const
{
    return GameFigures::amount(summary, rawValue(), false).value_or(std::string(GameFigures::missing));
}

PlayerStorage::PlayerStorage(const JSONObject& summary)
{
    const auto layoutFlag = knownFlag(summary, "hasLayoutSave");
    // Each state maps to one of three texts: not yet confirmed, saved, or none saved.
    layout = !layoutFlag ? "布局状态待确认" : *layoutFlag ? "布局已保存" : "暂无云布局";
    const auto playerFlag = knownFlag(summary, "hasPlayerData");
    player = !playerFlag ? "独立玩家数据状态待确认" : *playerFlag ? "独立玩家数据已保存" : "暂无独立玩家数据";
    loan = loanText(summary);
}

} // namespace LauncherKit
