/*
 * Tests that AccountRegistration checks its five inputs in order and rejects bad input by throwing
 * a LauncherError whose message names the first broken rule. A default Form is valid, and each
 * table row changes only one or two fields. The failure helper turns the constructor's outcome
 * into that message, or empty text when the form is accepted. Further tests check that the stored
 * fields are trimmed, except the password, and run the static validatedEmail over a table of
 * accepted and refused addresses.
 */
#include <LauncherKit/AccountRegistration.h>
#include <LauncherKit/LauncherError.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace LauncherKit;

namespace {

// Each rule's message is compared exactly with LauncherError::message, so this text must match the
// library's wording character for character.
const std::string userMessage = "用户名需为 3–32 位字母、数字、点、下划线或短横线。";
const std::string emailMessage = "请输入有效的邮箱地址。";
const std::string passwordMessage = "密码需为 6–128 个字符，并同时包含字母和数字。";
const std::string confirmationMessage = "两次输入的密码不一致。";
const std::string codeMessage = "请输入 6 位邮箱验证码。";

// A Form left as built is accepted, so a row that changes one field exercises that field's rule
// alone.
struct Form {
    std::string username = "player_01";
    std::string email = "player@example.com";
    std::string password = "secret1";
    // An empty optional makes failure pass the password as the confirmation, so the confirmation
    // rule only fails where a row sets it.
    std::optional<std::string> confirmation; // defaults to the password
    std::string code = "123456";
};

// The message of the first failing rule, or "" when the form is accepted. The password
// never appears in a failure message.
std::string failure(const Form& form)
{
    // Construction is the whole check. Returning means the form was accepted, and a throw carries
    // the message of the first rule broken.
    try {
        AccountRegistration(form.username, form.email, form.password, form.confirmation.value_or(form.password),
                            form.code);
        return {};
    } catch (const LauncherError& error) {
        // A validation failure must have an empty code and a zero status, so only its message
        // tells the rules apart.
        EXPECT_EQ(error.code, "");
        EXPECT_EQ(error.status, 0);
        return error.message;
    }
}

// Concatenates count copies of piece: times("a", 3) is "aaa", and a count of zero gives empty
// text.
std::string times(std::string_view piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(AccountRegistration, RulesInOrder)
{
    struct Case {
        const char* name;
        Form form;
        std::string message;
    };
    // with edits a default Form through the given lambda, so each row states only how it differs
    // from the valid baseline.
    auto with = [](auto change) {
        Form form;
        change(form);
        return form;
    };
    // These rows pin the following rules. A username is 3 to 32 characters, trimmed of surrounding
    // blanks (including U+3000 and newline), but refused with a blank inside. A password counts
    // Unicode scalars from 6 to 128 and needs an ASCII letter and an ASCII digit. The confirmation
    // is compared canonically (precomposed é equals e plus U+0301) but untrimmed. The code is
    // exactly six ASCII digits.
    const Case cases[] = {
        {"valid", Form{}, ""},
        {"two letters", with([](Form& f) { f.username = "ab"; }), userMessage},
        {"32 letters", with([](Form& f) { f.username = times("a", 32); }), ""},
        {"33 letters", with([](Form& f) { f.username = times("a", 33); }), userMessage},
        {"blanks around name", with([](Form& f) { f.username = " \u3000ab.c-d\n"; }), ""},
        {"blank inside name", with([](Form& f) { f.username = "ab cd"; }), userMessage},
        {"Chinese name", with([](Form& f) { f.username = "玩家玩家"; }), userMessage},
        {"name before e-mail", with([](Form& f) { f.username = "玩家"; f.email = "bad"; }), userMessage},
        {"e-mail", with([](Form& f) { f.email = "a@b"; }), emailMessage},
        {"six scalars", with([](Form& f) { f.password = "abcde1"; }), ""},
        {"five scalars", with([](Form& f) { f.password = "abcd1"; }), passwordMessage},
        {"128 scalars", with([](Form& f) { f.password = times("a", 127) + "1"; }), ""},
        {"129 scalars", with([](Form& f) { f.password = times("a", 128) + "1"; }), passwordMessage},
        {"no digit", with([](Form& f) { f.password = "abcdefg"; }), passwordMessage},
        {"no ASCII letter", with([](Form& f) { f.password = "密码密码123"; }), passwordMessage},
        {"full-width digit only", with([](Form& f) { f.password = "abcdef１"; }), passwordMessage},
        // "e" + combining acute is two scalars: 4 + 2 = 6 scalars pass; 3 + 2 = 5 fail.
        {"combining counts two", with([](Form& f) { f.password = "ab1e\u0301x"; }), ""},
        {"combining still short", with([](Form& f) { f.password = "a1e\u0301x"; }), passwordMessage},
        {"confirmation differs", with([](Form& f) { f.confirmation = "secret2"; }), confirmationMessage},
        {"confirmation lacks blank",
         with([](Form& f) { f.password = "secret1 "; f.confirmation = "secret1"; }), confirmationMessage},
        {"canonically equal",
         with([](Form& f) { f.password = "pass1\u00e9"; f.confirmation = "pass1e\u0301"; }), ""},
        {"five-digit code", with([](Form& f) { f.code = "12345"; }), codeMessage},
        {"seven-digit code", with([](Form& f) { f.code = "1234567"; }), codeMessage},
        {"full-width code", with([](Form& f) { f.code = "１２３４５６"; }), codeMessage},
        {"code with blank inside", with([](Form& f) { f.code = "123 456"; }), codeMessage},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.form), c.message) << c.name;
}

// The username, e-mail and code lose surrounding tab, U+3000, space and newline. The password
// keeps its outer and inner blanks exactly as given.
TEST(AccountRegistration, KeepsTidiedFieldsAndThePasswordAsTyped)
{
    const AccountRegistration registration(" player.one\t", "\u3000player@example.com\u3000", " pass 1 ",
                                           " pass 1 ", "\n654321 ");
    EXPECT_EQ(registration.username(), "player.one");
    EXPECT_EQ(registration.email(), "player@example.com");
    // EXPECT_TRUE on == is used instead of EXPECT_EQ, so a failing check does not print the
    // password or code.
    EXPECT_TRUE(registration.password() == " pass 1 ");
    EXPECT_TRUE(registration.verificationCode() == "654321");
}

// Rows with a nullopt result must throw emailMessage. An accepted address is returned trimmed. It
// has one @ with text before it, and a domain holding a dot that neither starts nor ends it; empty
// labels in between and non-ASCII text pass.
TEST(AccountRegistrationEmail, Table)
{
    struct Case {
        std::string input;
        std::optional<std::string> result;
    } const cases[] = {
        {"user@example.com", "user@example.com"},
        {"user@example.com\u3000", "user@example.com"},
        {" \t user@mail.example.cn\r\n", "user@mail.example.cn"},
        {"u@a.b", "u@a.b"},
        {"玩家@例子.中国", "玩家@例子.中国"},
        {"u@a..b", "u@a..b"},
        {"first last@example.com", std::nullopt},
        {"user@exa\u00a0mple.com", std::nullopt}, // a no-break space is white space too
        {"user@@example.com", std::nullopt},
        {"a@b@example.com", std::nullopt},
        {"user@example", std::nullopt},
        {"user@.com", std::nullopt},
        {"user@example.", std::nullopt},
        {"@example.com", std::nullopt},
        {"user@", std::nullopt},
        {"", std::nullopt},
        {"\u3000", std::nullopt},
    };
    for (const auto& c : cases) {
        try {
            const auto address = AccountRegistration::validatedEmail(c.input);
            EXPECT_EQ(std::optional<std::string>(address), c.result) << c.input;
        } catch (const LauncherError& error) {
            EXPECT_EQ(c.result, std::nullopt) << c.input;
            EXPECT_EQ(error.message, emailMessage);
        }
    }
}
