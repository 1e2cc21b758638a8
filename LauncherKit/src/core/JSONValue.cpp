/*
 * Implements the JSON value: a variant holding null, a string, a canonical decimal number, a
 * boolean, or a shared immutable object or array. Decoding feeds nlohmann's SAX parser into a
 * Builder that assembles values on its own stack. Every number passes through canonicalDecimal, so
 * equal numbers carry equal text and compare by string. Encoding recurses through appendValue and
 * appendObject. The file also holds lenient lookups (Dictionary) that fall back to defaults,
 * throwing lookups (JSONDecoding) that raise DecodingError, and integer and double conversions.
 */
#include <LauncherKit/JSONValue.h>

#include <LauncherKit/HexText.h>

#include "UnicodeText.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>
#include <utility>

namespace LauncherKit {

namespace {

// The range of the platform's decimal type: at most 38 significant digits (more are rounded
// away) and a power of ten between -128 and 127. A power outside it is refused, which also
// keeps a hostile exponent such as 1e-999999999 from expanding into a billion zeros.
constexpr std::size_t maxSignificantDigits = 38;
constexpr std::int64_t minExponent = -128;
constexpr std::int64_t maxExponent = 127;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a JSON number (RFC 8259 grammar) and writes it as a canonical plain decimal:
// no exponent, no leading zeros, no trailing fraction zeros, "-0" written as "0".
std::optional<std::string> canonicalDecimal(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool negative = false;
    if (i < n && text[i] == '-') {
        negative = true;
        ++i;
    }
    const std::size_t intStart = i;
    // JSON allows a single leading 0. "012" stops after the 0 and then fails the end check.
    if (i < n && text[i] == '0') {
        ++i;
    } else if (i < n && text[i] >= '1' && text[i] <= '9') {
        while (i < n && isDigit(text[i]))
            ++i;
    } else {
        // A missing integer part, as in ".5" or "-", is refused.
        return std::nullopt;
    }
    const std::string_view intDigits = text.substr(intStart, i - intStart);
    std::string_view fracDigits;
    if (i < n && text[i] == '.') {
        ++i;
        const std::size_t fracStart = i;
        while (i < n && isDigit(text[i]))
            ++i;
        // A point needs at least one digit after it, so "1." fails.
        if (i == fracStart)
            return std::nullopt;
        fracDigits = text.substr(fracStart, i - fracStart);
    }
    bool exponentNegative = false;
    std::string_view exponentDigits;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            exponentNegative = text[i] == '-';
            ++i;
        }
        const std::size_t expStart = i;
        while (i < n && isDigit(text[i]))
            ++i;
        // An exponent mark needs digits, so "1e" and "1e+" fail.
        if (i == expStart)
            return std::nullopt;
        exponentDigits = text.substr(expStart, i - expStart);
    }
    // Any trailing character, such as a space, refuses the whole text.
    if (i != n)
        return std::nullopt;

    // The value is this digit string times ten to exponent. Leading zeros go first: "007.5"
    // becomes mantissa "75".
    std::string digits;
    digits.reserve(intDigits.size() + fracDigits.size());
    digits.append(intDigits);
    digits.append(fracDigits);
    const auto firstNonZero = digits.find_first_not_of('0');
    if (firstNonZero == std::string::npos)
        return std::string("0"); // zero, whatever its sign or exponent
    digits.erase(0, firstNonZero);

    // The fraction length is bounded by the input size, so this cannot overflow.
    std::int64_t exponent = -static_cast<std::int64_t>(fracDigits.size());
    // Trailing zeros move into the exponent. "1200.50" gives digits "120050" with exponent -2,
    // then "12005" with exponent -1.
    const auto lastNonZero = digits.find_last_not_of('0');
    exponent += static_cast<std::int64_t>(digits.size() - lastNonZero - 1);
    digits.erase(lastNonZero + 1);

    if (!exponentDigits.empty()) {
        std::int64_t written = 0;
        const auto [end, ec] = std::from_chars(exponentDigits.data(),
                                               exponentDigits.data() + exponentDigits.size(), written);
        if (ec != std::errc() || end != exponentDigits.data() + exponentDigits.size())
            return std::nullopt; // an exponent beyond 64 bits is far outside the range anyway
        // Capping the written power at half the int64 range keeps the addition below from
        // overflowing. The running exponent stays bounded by the input size.
        if (written > std::numeric_limits<std::int64_t>::max() / 2)
            return std::nullopt;
        exponent += exponentNegative ? -written : written;
    }

    // More digits than the decimal type holds are rounded away (half to even), as the
    // platform's decimal type does; the number itself is still a number.
    if (digits.size() > maxSignificantDigits) {
        const std::string_view dropped = std::string_view(digits).substr(maxSignificantDigits);
        // Any non-zero dropped digit after the first puts the remainder strictly above one half
        // when the first dropped digit is 5.
        const bool beyondHalf = dropped.find_first_not_of('0', 1) != std::string_view::npos;
        // A remainder of exactly half rounds up only when the 38th digit is odd, i.e. half to
        // even.
        const bool roundUp = dropped.front() > '5'
            || (dropped.front() == '5' && (beyondHalf || (digits[maxSignificantDigits - 1] - '0') % 2 == 1));
        exponent += static_cast<std::int64_t>(dropped.size());
        digits.erase(maxSignificantDigits);
        if (roundUp) {
            // The carry ripples left through 9s. Thirty-eight 9s become "1" followed by 38 zeros,
            // and the trim below moves those zeros into the exponent.
            auto it = digits.rbegin();
            for (; it != digits.rend() && *it == '9'; ++it)
                *it = '0';
            if (it == digits.rend())
                digits.insert(digits.begin(), '1');
            else
                ++*it;
        }
        const auto last = digits.find_last_not_of('0');
        exponent += static_cast<std::int64_t>(digits.size() - last - 1);
        digits.erase(last + 1);
    }

    // Checked after trimming, so "1e-128" passes and "1e-129" fails. "1e130" has one digit plus
    // three extra powers, well within 38, and is written as 1 followed by 130 zeros.
    if (exponent < minExponent)
        return std::nullopt;
    // A large power may be taken into the mantissa as long as it still fits 38 digits.
    if (exponent > maxExponent
        && static_cast<std::int64_t>(digits.size()) + (exponent - maxExponent)
            > static_cast<std::int64_t>(maxSignificantDigits))
        return std::nullopt;

    std::string out;
    if (negative)
        out.push_back('-');
    const auto count = static_cast<std::int64_t>(digits.size());
    // A non-negative exponent pads zeros. Otherwise the point falls count + exponent digits in:
    // "12005" with -1 gives "1200.5", and "5" with -3 gives a point at -2, so "0.005".
    if (exponent >= 0) {
        out.append(digits);
        out.append(static_cast<std::size_t>(exponent), '0');
    } else {
        const std::int64_t point = count + exponent;
        if (point <= 0) {
            out.append("0.");
            out.append(static_cast<std::size_t>(-point), '0');
            out.append(digits);
        } else {
            out.append(digits, 0, static_cast<std::size_t>(point));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(point), std::string::npos);
        }
    }
    return out;
}

// Twenty-four characters hold any 64-bit integer, which needs at most 20 with its sign.
template <typename Integer>
std::string integerText(Integer value)
{
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    return std::string(buffer, end);
}

// Builds JSONValues from the parser's events, with an explicit stack so nesting costs heap,
// not call depth, and refuses nesting beyond JSONValue::maxDepth.
class Builder {
public:
    using json = nlohmann::json;

    // Set when a value completes with no open frame, which happens only for the top-level value.
    std::optional<JSONValue> result;

    bool null() { return add(JSONValue()); }
    bool boolean(bool value) { return add(JSONValue::boolean(value)); }
    // Integers go through the same canonical path as fractions, so 5 and 5.0 store the same text.
    bool number_integer(json::number_integer_t value) { return addNumber(integerText(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return addNumber(integerText(value)); }
    bool number_float(json::number_float_t, const json::string_t& raw)
    {
        // The lexer writes the C locale's decimal point into its buffer; the only character
        // of a valid number that is not a digit, sign or exponent mark is that point.
        std::string text = raw;
        for (char& c : text) {
            if (!isDigit(c) && c != '-' && c != '+' && c != 'e' && c != 'E')
                c = '.';
        }
        return addNumber(text);
    }
    bool string(json::string_t& value) { return add(JSONValue::string(std::move(value))); }
    // Returning false from any handler stops sax_parse and makes it report failure, so binary
    // input is refused.
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t)
    {
        // frames_ counts open containers. Once maxDepth are open, the next opening fails the
        // parse.
        if (frames_.size() >= static_cast<std::size_t>(JSONValue::maxDepth))
            return false;
        frames_.push_back(Frame { true, {}, {}, {} });
        return true;
    }
    // Held until the member's value arrives in add.
    bool key(json::string_t& value)
    {
        frames_.back().pendingKey = std::move(value);
        return true;
    }
    bool end_object()
    {
        JSONObject members = std::move(frames_.back().members);
        frames_.pop_back();
        return add(JSONValue::object(std::move(members)));
    }
    bool start_array(std::size_t)
    {
        if (frames_.size() >= static_cast<std::size_t>(JSONValue::maxDepth))
            return false;
        frames_.push_back(Frame { false, {}, {}, {} });
        return true;
    }
    bool end_array()
    {
        JSONArray elements = std::move(frames_.back().elements);
        frames_.pop_back();
        return add(JSONValue::array(std::move(elements)));
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // One open container. isObject selects whether add files a value under pendingKey in members
    // or appends it to elements.
    struct Frame {
        bool isObject;
        std::string pendingKey;
        JSONObject members;
        JSONArray elements;
    };
    std::vector<Frame> frames_;

    bool addNumber(std::string_view text)
    {
        auto value = JSONValue::number(text);
        if (!value)
            return false;
        return add(std::move(*value));
    }

    // insert_or_assign keeps the last of repeated keys, so {"a":1,"a":2} reads as a = 2.
    bool add(JSONValue value)
    {
        if (frames_.empty()) {
            result = std::move(value);
            return true;
        }
        Frame& top = frames_.back();
        if (top.isObject)
            top.members.insert_or_assign(std::move(top.pendingKey), std::move(value));
        else
            top.elements.push_back(std::move(value));
        return true;
    }
};

// Writes a JSON string: control characters escaped, UTF-8 kept as is, and any byte that is
// not valid UTF-8 replaced by U+FFFD so the output is always valid JSON.
void appendString(std::string& out, std::string_view text)
{
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out.append("\\\""); ++i; continue;
        case '\\': out.append("\\\\"); ++i; continue;
        case '\b': out.append("\\b"); ++i; continue;
        case '\f': out.append("\\f"); ++i; continue;
        case '\n': out.append("\\n"); ++i; continue;
        case '\r': out.append("\\r"); ++i; continue;
        case '\t': out.append("\\t"); ++i; continue;
        default: break;
        }
        if (u < 0x20) {
            out.append("\\u00");
            out.append(hexText(std::span(&u, 1)));
            ++i;
            continue;
        }
        // The scalar's byte length is copied unchanged, so a valid multibyte character passes
        // through as is.
        const auto scalar = UnicodeText::scalarAt(text, i);
        if (!scalar) {
            out.append("\xEF\xBF\xBD"); // one U+FFFD for each byte that starts no scalar
            ++i;
            continue;
        }
        out.append(text.substr(i, scalar->length));
        i += scalar->length;
    }
    out.push_back('"');
}

// Declared ahead because appendValue and appendObject call each other.
void appendObject(std::string& out, const JSONObject& object);

void appendValue(std::string& out, const JSONValue& value)
{
    switch (value.kind()) {
    case JSONValue::Kind::string: appendString(out, value.text()); break;
    // Stored number and boolean text is already valid JSON, so it is written without quoting.
    case JSONValue::Kind::number: out.append(value.text()); break;
    case JSONValue::Kind::boolean: out.append(value.text()); break;
    case JSONValue::Kind::object: appendObject(out, value.object()); break;
    case JSONValue::Kind::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& element : value.array()) {
            if (!first)
                out.push_back(',');
            first = false;
            appendValue(out, element);
        }
        out.push_back(']');
        break;
    }
    case JSONValue::Kind::null: out.append("null"); break;
    }
}

void appendObject(std::string& out, const JSONObject& object)
{
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : object) {
        if (!first)
            out.push_back(',');
        first = false;
        appendString(out, key);
        out.push_back(':');
        appendValue(out, member);
    }
    out.push_back('}');
}

// Function-local statics give object() and array() a reference that outlives the call when the
// value holds another kind.
const JSONObject& emptyObject()
{
    static const JSONObject empty;
    return empty;
}

const JSONArray& emptyArray()
{
    static const JSONArray empty;
    return empty;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

JSONValue JSONValue::string(std::string text)
{
    JSONValue value;
    value.storage_ = std::move(text);
    return value;
}

// Refuses text that is not a JSON number or is out of range. Stores the canonical form, so
// number("1.0") equals fromLong(1).
std::optional<JSONValue> JSONValue::number(std::string_view jsonNumberText)
{
    auto decimal = canonicalDecimal(jsonNumberText);
    if (!decimal)
        return std::nullopt;
    JSONValue value;
    value.storage_ = Number { std::move(*decimal) };
    return value;
}

JSONValue JSONValue::boolean(bool flag)
{
    JSONValue value;
    value.storage_ = flag;
    return value;
}

JSONValue JSONValue::object(JSONObject members)
{
    JSONValue value;
    // Shared const storage means copying a JSONValue shares its members instead of duplicating
    // them.
    value.storage_ = std::make_shared<const JSONObject>(std::move(members));
    return value;
}

JSONValue JSONValue::array(JSONArray elements)
{
    JSONValue value;
    value.storage_ = std::make_shared<const JSONArray>(std::move(elements));
    return value;
}

JSONValue JSONValue::fromLong(std::int64_t number)
{
    JSONValue value;
    value.storage_ = Number { integerText(number) };
    return value;
}

JSONValue JSONValue::fromInt(std::int64_t number) { return fromLong(number); }

// Maps variant positions to kinds. The first alternative, and any unlisted index, reads as null.
JSONValue::Kind JSONValue::kind() const
{
    switch (storage_.index()) {
    case 1: return Kind::string;
    case 2: return Kind::number;
    case 3: return Kind::boolean;
    case 4: return Kind::object;
    case 5: return Kind::array;
    default: return Kind::null;
    }
}

// Objects, arrays and null give an empty string, which Dictionary::text treats like a missing key.
std::string JSONValue::text() const
{
    if (const auto* text = std::get_if<std::string>(&storage_))
        return *text;
    if (const auto* number = std::get_if<Number>(&storage_))
        return number->decimal;
    if (const auto* flag = std::get_if<bool>(&storage_))
        return *flag ? "true" : "false";
    return {};
}

// Only whole numbers in int64 range succeed: "12" gives 12, while "1.5" or a 20-digit value gives
// none. Strings are not parsed.
std::optional<std::int64_t> JSONValue::integer() const
{
    if (const auto* number = std::get_if<Number>(&storage_))
        return parseInteger(number->decimal);
    return std::nullopt;
}

std::optional<bool> JSONValue::strictBool() const
{
    if (const auto* flag = std::get_if<bool>(&storage_))
        return *flag;
    return std::nullopt;
}

const JSONArray& JSONValue::array() const
{
    if (const auto* elements = std::get_if<std::shared_ptr<const JSONArray>>(&storage_))
        return **elements;
    return emptyArray();
}

const JSONObject& JSONValue::object() const
{
    if (const auto* members = std::get_if<std::shared_ptr<const JSONObject>>(&storage_))
        return **members;
    return emptyObject();
}

// Objects and arrays compare by contents, not by shared pointer.
bool JSONValue::operator==(const JSONValue& other) const
{
    if (kind() != other.kind())
        return false;
    switch (kind()) {
    case Kind::null: return true;
    case Kind::string: return std::get<std::string>(storage_) == std::get<std::string>(other.storage_);
    // Decimal texts are canonical, so equal values have equal texts (1.0 and 1 both read "1").
    case Kind::number: return std::get<Number>(storage_).decimal == std::get<Number>(other.storage_).decimal;
    case Kind::boolean: return std::get<bool>(storage_) == std::get<bool>(other.storage_);
    case Kind::object: return object() == other.object();
    case Kind::array: return array() == other.array();
    }
    return false;
}

std::optional<JSONValue> JSONValue::decode(std::string_view text)
{
    Builder builder;
    bool ok = false;
    // Strict mode rejects text after the value, and comments are not skipped, so they are parse
    // errors. A thrown exception or a handler returning false gives none.
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                       nlohmann::json::input_format_t::json, true, false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!ok)
        return std::nullopt;
    return std::move(builder.result);
}

std::string JSONValue::encode() const
{
    std::string out;
    appendValue(out, *this);
    return out;
}

// Returns a copy of the members, not a reference into the temporary value.
std::optional<JSONObject> decodeObject(std::string_view text)
{
    auto value = JSONValue::decode(text);
    if (!value || value->kind() != JSONValue::Kind::object)
        return std::nullopt;
    return value->object();
}

std::string encode(const JSONObject& object)
{
    std::string out;
    appendObject(out, object);
    return out;
}

// Accepts one optional sign and then digits only. "+5" gives 5 and "-5" gives -5, while "+-5",
// "5.0", " 5" and values beyond int64 fail.
std::optional<std::int64_t> parseInteger(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::size_t start = 0;
    if (text[0] == '+') {
        start = 1;
        // from_chars takes no "+"; a "+-" must not slip through as negative.
        if (text.size() == 1 || !isDigit(text[1]))
            return std::nullopt;
    }
    for (std::size_t i = start; i < text.size(); ++i) {
        // A '-' is allowed only as the very first character, never after a '+'.
        if (!isDigit(text[i]) && !(i == start && text[i] == '-' && start == 0))
            return std::nullopt;
    }
    std::int64_t value = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last)
        return std::nullopt;
    return value;
}

namespace {

const char* decodingDescription(DecodingError::Reason reason)
{
    return reason == DecodingError::Reason::missing ? "未能读取数据，因为它缺失了。"
                                                     : "未能读取数据，因为它的格式不正确。";
}

} // namespace

// The message depends only on whether the reason is missing. The key is kept separately for
// callers.
DecodingError::DecodingError(Reason reason, std::string key)
    : std::runtime_error(decodingDescription(reason))
    , reason(reason)
    , key(std::move(key))
{
}

// Parses the canonical decimal with from_chars, which picks the nearest double.
std::optional<double> doubleValue(const JSONValue& value)
{
    if (value.kind() != JSONValue::Kind::number)
        return std::nullopt;
    const std::string text = value.text();
    double result = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return result;
}

std::optional<JSONValue> numberFromDouble(double value)
{
    char buffer[512];
    // Fixed format writes no exponent, and 512 characters fit any double's fixed form. "nan" and
    // "inf" are refused by number(), as are magnitudes outside the decimal range, giving none,
    // which toJSON replaces with 0.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc())
        return std::nullopt;
    return JSONValue::number(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

namespace JSONDecoding {

// Throws malformed with an empty key when the text is not a JSON object.
JSONObject object(std::string_view text)
{
    auto decoded = decodeObject(text);
    if (!decoded)
        throw DecodingError(DecodingError::Reason::malformed, {});
    return std::move(*decoded);
}

// A null value counts as missing, not as a wrong type.
const JSONValue& required(const JSONObject& object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->second.isNull())
        throw DecodingError(DecodingError::Reason::missing, std::string(key));
    return it->second;
}

std::string string(const JSONObject& object, std::string_view key)
{
    const JSONValue& value = required(object, key);
    if (value.kind() != JSONValue::Kind::string)
        throw DecodingError(DecodingError::Reason::wrongType, std::string(key));
    return value.text();
}

// Strings and fractional numbers both report wrongType.
std::int64_t integer(const JSONObject& object, std::string_view key)
{
    const auto number = required(object, key).integer();
    if (!number)
        throw DecodingError(DecodingError::Reason::wrongType, std::string(key));
    return *number;
}

double floating(const JSONObject& object, std::string_view key)
{
    const auto number = doubleValue(required(object, key));
    if (!number)
        throw DecodingError(DecodingError::Reason::wrongType, std::string(key));
    return *number;
}

const JSONObject& object(const JSONObject& object, std::string_view key)
{
    const JSONValue& value = required(object, key);
    if (value.kind() != JSONValue::Kind::object)
        throw DecodingError(DecodingError::Reason::wrongType, std::string(key));
    return value.object();
}

// Absent or null gives none, but a present non-string still throws.
std::optional<std::string> optionalString(const JSONObject& object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->second.isNull())
        return std::nullopt;
    if (it->second.kind() != JSONValue::Kind::string)
        throw DecodingError(DecodingError::Reason::wrongType, std::string(key));
    return it->second.text();
}

} // namespace JSONDecoding

namespace Dictionary {

// Keys are tried in order and present-but-empty values are skipped, so keys a, b over
// {"a":"","b":"x"} give "x". Numbers and booleans come back as text, and no match gives empty.
std::string text(const JSONObject& object, std::initializer_list<std::string_view> keys)
{
    for (const auto key : keys) {
        const auto it = object.find(key);
        if (it == object.end())
            continue;
        std::string value = it->second.text();
        if (!value.empty())
            return value;
    }
    return {};
}

std::string text(const JSONObject& object, std::string_view key) { return text(object, { key }); }

// A real boolean is returned as is. Otherwise the ASCII-lowered text must be "1", "true" or one of
// the two other listed words, so "TRUE" gives true and "yes" gives false.
bool boolValue(const JSONObject& object, std::string_view key, bool defaultValue)
{
    const auto it = object.find(key);
    if (it == object.end() || it->second.isNull())
        return defaultValue;
    if (const auto flag = it->second.strictBool())
        return *flag;
    std::string text = it->second.text();
    for (char& c : text)
        c = asciiLower(c);
    return text == "1" || text == "true" || text == "开启" || text == "启用";
}

// A string "12" and a number 12 both give 12. An absent key or text like "1.5" gives 0.
std::int64_t intValue(const JSONObject& object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return 0;
    return parseInteger(it->second.text()).value_or(0);
}

// A missing key or a non-object value gives an empty object.
JSONObject object(const JSONObject& object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return {};
    return it->second.object();
}

// Null values are skipped like absent keys, and no match gives null.
JSONValue value(const JSONObject& object, std::initializer_list<std::string_view> keys)
{
    for (const auto key : keys) {
        const auto it = object.find(key);
        if (it != object.end() && !it->second.isNull())
            return it->second;
    }
    return JSONValue();
}

JSONValue value(const JSONObject& object, std::string_view key) { return value(object, { key }); }

// Non-object elements become empty objects rather than being dropped, so result positions match
// array positions.
std::vector<JSONObject> rows(const JSONObject& object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->second.kind() != JSONValue::Kind::array)
        return {};
    std::vector<JSONObject> result;
    result.reserve(it->second.array().size());
    for (const auto& element : it->second.array())
        result.push_back(element.object());
    return result;
}

} // namespace Dictionary

} // namespace LauncherKit
