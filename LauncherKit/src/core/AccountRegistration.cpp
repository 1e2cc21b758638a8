/*
 * Checks the fields of a sign-up form and keeps them only when every one passes. The constructor
 * trims the username, email and code, checks each field in form order, and throws a LauncherError
 * with that field's message at the first failure. The password is kept exactly as typed, without
 * trimming or composition.
 */
#include <LauncherKit/AccountRegistration.h>

#include <LauncherKit/LauncherError.h>

#include "UnicodeText.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace LauncherKit {
namespace {

using UnicodeText::isWhiteSpace;
using UnicodeText::trimmed;

bool isASCIILetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

// Length is counted in bytes, which equals characters here because only ASCII letters, digits,
// ".", "_" and "-" pass.
bool validUsername(std::string_view name)
{
    if (name.size() < 3 || name.size() > 32)
        return false;
    for (const char c : name) {
        if (!isASCIILetter(c) && !isASCIIDigit(c) && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

// The 6–128 bound counts Unicode scalars, not bytes, and text that does not decode fails. The
// letter and digit tests scan raw bytes, so only ASCII letters and digits satisfy them: "密码密码12"
// has six scalars and digits but no ASCII letter, so it fails.
bool validPassword(std::string_view password)
{
    const auto scalars = UnicodeText::scalars(password);
    if (!scalars || scalars->size() < 6 || scalars->size() > 128)
        return false;
    bool letter = false;
    bool digit = false;
    for (const char c : password) {
        letter = letter || isASCIILetter(c);
        digit = digit || isASCIIDigit(c);
    }
    return letter && digit;
}

// Canonical composition, so that differently composed spellings of one text compare equal.
std::optional<std::string> canonical(std::string_view text)
{
    // utf8proc allocates the output with malloc, so the owner frees it on every path, including
    // the failure path.
    std::uint8_t* output = nullptr;
    const auto length = utf8proc_map(reinterpret_cast<const std::uint8_t*>(text.data()),
                                     static_cast<utf8proc_ssize_t>(text.size()), &output,
                                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    std::unique_ptr<std::uint8_t, decltype(&std::free)> owner(output, &std::free);
    if (length < 0)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(output), static_cast<std::size_t>(length));
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    // Identical bytes match without composing; otherwise a side that utf8proc cannot map makes the
    // pair unequal.
    if (a == b)
        return true;
    const auto left = canonical(a);
    const auto right = canonical(b);
    return left && right && *left == *right;
}

bool validCode(std::string_view code)
{
    if (code.size() != 6)
        return false;
    for (const char c : code) {
        if (!isASCIIDigit(c))
            return false;
    }
    return true;
}

} // namespace

std::string AccountRegistration::validatedEmail(std::string_view email)
{
    const std::string address = trimmed(email);
    const auto invalid = [] { return LauncherError("请输入有效的邮箱地址。"); };
    const auto scalars = UnicodeText::scalars(address);
    if (!scalars)
        throw invalid();

    // One "@" with at least one scalar before it; no white space anywhere; the domain
    // holds a "." with at least one scalar on each side.
    std::optional<std::size_t> at;
    // Indices are scalar positions, so "@" and "." are found by code point rather than by byte.
    for (std::size_t i = 0; i < scalars->size(); ++i) {
        const auto value = (*scalars)[i].value;
        if (isWhiteSpace(value))
            throw invalid();
        if (value == '@') {
            if (at)
                throw invalid();
            at = i;
        }
    }
    if (!at || *at == 0)
        throw invalid();
    const std::size_t domainStart = *at + 1;
    bool dotInside = false;
    for (std::size_t i = domainStart + 1; i + 1 < scalars->size(); ++i)
        dotInside = dotInside || (*scalars)[i].value == '.';
    if (!dotInside)
        throw invalid();
    return address;
}

AccountRegistration::AccountRegistration(std::string_view username, std::string_view email,
                                         std::string_view password, std::string_view confirmation,
                                         std::string_view verificationCode)
{
    username_ = trimmed(username);
    if (!validUsername(username_))
        throw LauncherError("用户名需为 3–32 位字母、数字、点、下划线或短横线。");
    email_ = validatedEmail(email);
    if (!validPassword(password))
        throw LauncherError("密码需为 6–128 个字符，并同时包含字母和数字。");
    // The confirmation is compared canonically, so an NFC and an NFD spelling of the same password
    // count as equal.
    if (!canonicallyEqual(password, confirmation))
        throw LauncherError("两次输入的密码不一致。");
    password_ = std::string(password);
    verificationCode_ = trimmed(verificationCode);
    if (!validCode(verificationCode_))
        throw LauncherError("请输入 6 位邮箱验证码。");
}

} // namespace LauncherKit
