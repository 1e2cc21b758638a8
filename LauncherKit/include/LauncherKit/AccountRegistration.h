#pragma once
#include <string>
#include <string_view>

namespace LauncherKit {

// The validated content of the registration form. Built only through the constructor,
// which checks the fields in a fixed order and throws a LauncherError naming the first
// rule broken; the password confirmation takes part in the checks and is then dropped.
class AccountRegistration {
public:
    AccountRegistration(std::string_view username, std::string_view email, std::string_view password,
                        std::string_view confirmation, std::string_view verificationCode);

    // The one e-mail rule of the system: trims white space and returns the address, or
    // throws LauncherError("请输入有效的邮箱地址。").
    static std::string validatedEmail(std::string_view email);

    const std::string& username() const { return username_; }         // trimmed
    const std::string& email() const { return email_; }               // as validatedEmail returns it
    const std::string& password() const { return password_; }         // exactly as typed
    const std::string& verificationCode() const { return verificationCode_; } // trimmed

    bool operator==(const AccountRegistration&) const = default;

private:
    std::string username_;
    std::string email_;
    std::string password_;
    std::string verificationCode_;
};

} // namespace LauncherKit
