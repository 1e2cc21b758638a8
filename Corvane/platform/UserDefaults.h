#pragma once
#include <memory>
#include <optional>

#include <QString>

class QSettings;

namespace Corvane {

// The launcher's four remembered values. The launcher writes no other keys.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual bool rememberLogin() const = 0;
    virtual void setRememberLogin(bool value) = 0;
    // Absent when nothing is stored or the stored value is not a text.
    virtual std::optional<QString> lastUsername() const = 0;
    virtual void setLastUsername(const QString& value) = 0;
    virtual std::optional<QString> gamesDirectory() const = 0;
    virtual void setGamesDirectory(const QString& value) = 0;
    virtual std::optional<QString> fallbackDeviceID() const = 0;
    virtual void setFallbackDeviceID(const QString& value) = 0;
};

// Backed by QSettings: the user's native settings file of the organisation "TOLV" and
// application "CorvaneMac", or an INI file at a given path (tests).
class SettingsUserDefaults final : public UserDefaults {
public:
    SettingsUserDefaults();
    explicit SettingsUserDefaults(const QString& iniFile);
    ~SettingsUserDefaults() override;

    bool rememberLogin() const override;
    void setRememberLogin(bool value) override;
    std::optional<QString> lastUsername() const override;
    void setLastUsername(const QString& value) override;
    std::optional<QString> gamesDirectory() const override;
    void setGamesDirectory(const QString& value) override;
    std::optional<QString> fallbackDeviceID() const override;
    void setFallbackDeviceID(const QString& value) override;

private:
    std::optional<QString> text(const char* key) const;
    void store(const char* key, const QVariant& value);

    std::unique_ptr<QSettings> settings_;
};

} // namespace Corvane
