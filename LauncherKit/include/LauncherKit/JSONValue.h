#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace LauncherKit {

class JSONValue;
using JSONObject = std::map<std::string, JSONValue, std::less<>>;
using JSONArray = std::vector<JSONValue>;

// A JSON value whose numbers keep their exact decimal text: no number ever passes
// through a binary floating-point type, so large identifiers and money amounts survive.
class JSONValue {
public:
    enum class Kind { string, number, boolean, object, array, null };

    JSONValue() = default; // null
    static JSONValue string(std::string text);
    // The text must be a JSON number; it is kept as a canonical plain decimal
    // ("1e3" -> "1000", "1.50" -> "1.5", "-0" -> "0"). Returns nullopt when the text is
    // not a number or lies outside the supported range.
    static std::optional<JSONValue> number(std::string_view jsonNumberText);
    static JSONValue boolean(bool value);
    static JSONValue object(JSONObject members);
    static JSONValue array(JSONArray elements);
    static JSONValue null() { return JSONValue(); }
    static JSONValue fromLong(std::int64_t value); // JSONValue.long(_:)
    static JSONValue fromInt(std::int64_t value);  // JSONValue.int(_:)

    Kind kind() const;
    bool isNull() const { return kind() == Kind::null; }

    // The accessors of the platform's lenient reading rules.
    std::string text() const;                   // string as is, number as decimal, "true"/"false", else ""
    std::optional<std::int64_t> integer() const; // numbers only
    std::optional<bool> strictBool() const;      // booleans only
    const JSONArray& array() const;              // empty unless an array
    const JSONObject& object() const;            // empty unless an object

    // Equality by kind and value: numbers by decimal value, objects by members.
    bool operator==(const JSONValue& other) const;

    // Parses one JSON value. Returns nullopt for text that is not JSON, nesting deeper than
    // maxDepth, or numbers outside the supported range.
    static std::optional<JSONValue> decode(std::string_view text);
    // Writes compact JSON (numbers with their decimal digits).
    std::string encode() const;

    static constexpr int maxDepth = 512;

private:
    struct Number { std::string decimal; };
    using Storage = std::variant<std::monostate, std::string, Number, bool,
                                 std::shared_ptr<const JSONObject>, std::shared_ptr<const JSONArray>>;
    Storage storage_;
};

// Parses a JSON object; a body that is not a JSON object gives nullopt.
std::optional<JSONObject> decodeObject(std::string_view text);
std::string encode(const JSONObject& object);

// The lenient object accessors: a missing key is never an error.
namespace Dictionary {
// Text of the first key whose value is present and has a non-empty text; "" when none.
std::string text(const JSONObject& object, std::initializer_list<std::string_view> keys);
std::string text(const JSONObject& object, std::string_view key);
bool boolValue(const JSONObject& object, std::string_view key, bool defaultValue);
std::int64_t intValue(const JSONObject& object, std::string_view key);
JSONObject object(const JSONObject& object, std::string_view key);
JSONValue value(const JSONObject& object, std::initializer_list<std::string_view> keys);
JSONValue value(const JSONObject& object, std::string_view key);
std::vector<JSONObject> rows(const JSONObject& object, std::string_view key);
} // namespace Dictionary

// The platform's standard integer parse: optional sign, ASCII digits, within 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text);

// Failure to read a record from its JSON form: text that is not JSON, a required key that is
// missing or null, or a value of another kind. Not a LauncherError: the caller decides what
// the user sees; what() is the system's description of the failure, `key` names the member.
struct DecodingError : std::runtime_error {
    enum class Reason { malformed, missing, wrongType };
    Reason reason;
    std::string key;
    DecodingError(Reason reason, std::string key);
};

// Strict readers for records stored as JSON (configuration, receipt, session): unlike the
// lenient Dictionary accessors they throw DecodingError on a missing key or another kind.
namespace JSONDecoding {
// The text as a JSON object; DecodingError(malformed) when it is not one.
JSONObject object(std::string_view text);
const JSONValue& required(const JSONObject& object, std::string_view key); // missing or null throws
std::string string(const JSONObject& object, std::string_view key);
std::int64_t integer(const JSONObject& object, std::string_view key); // an integral JSON number
double floating(const JSONObject& object, std::string_view key);      // any JSON number
const JSONObject& object(const JSONObject& object, std::string_view key);
std::optional<std::string> optionalString(const JSONObject& object, std::string_view key); // missing/null: none
} // namespace JSONDecoding

// A JSON number's decimal text as the nearest double (locale-independent); nullopt for
// anything but a number.
std::optional<double> doubleValue(const JSONValue& value);
// A double as a JSON number (shortest exact round trip); nullopt for infinities and NaN.
std::optional<JSONValue> numberFromDouble(double value);

} // namespace LauncherKit
