/*
 * Keeps the four launcher values in QSettings, either the user's native settings file or an INI
 * file at a given path. Every write calls sync straight away. A text value is read back only when
 * the stored value is a QString, so a list, a map or a missing key reads as absent.
 */
#include "UserDefaults.h"

#include <QSettings>

namespace Corvane {

namespace {
constexpr const char* rememberLoginKey = "rememberLogin";
constexpr const char* lastUsernameKey = "lastUsername";
constexpr const char* gamesDirectoryKey = "gamesDirectory";
constexpr const char* fallbackDeviceIDKey = "fallbackDeviceID";
}

SettingsUserDefaults::SettingsUserDefaults()
    : settings_(std::make_unique<QSettings>(QStringLiteral("TOLV"), QStringLiteral("CorvaneMac")))
{
}

SettingsUserDefaults::SettingsUserDefaults(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

SettingsUserDefaults::~SettingsUserDefaults() = default;

std::optional<QString> SettingsUserDefaults::text(const char* key) const
{
    const QVariant value = settings_->value(QLatin1String(key));
    // INI files keep every value as text; a list or a map is not one.
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void SettingsUserDefaults::store(const char* key, const QVariant& value)
{
    settings_->setValue(QLatin1String(key), value);
    // Syncing after each value writes it to the file at once, instead of waiting for QSettings'
    // later write-back.
    settings_->sync();
}

bool SettingsUserDefaults::rememberLogin() const
{
    const QVariant value = settings_->value(QLatin1String(rememberLoginKey));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // An INI file gives the text "true" back rather than a bool. A missing key gives an invalid
    // value whose text is empty, so it reads as false.
    return value.toString() == QLatin1String("true");
}

void SettingsUserDefaults::setRememberLogin(bool value) { store(rememberLoginKey, value); }
std::optional<QString> SettingsUserDefaults::lastUsername() const { return text(lastUsernameKey); }
void SettingsUserDefaults::setLastUsername(const QString& value) { store(lastUsernameKey, value); }
std::optional<QString> SettingsUserDefaults::gamesDirectory() const { return text(gamesDirectoryKey); }
void SettingsUserDefaults::setGamesDirectory(const QString& value) { store(gamesDirectoryKey, value); }
std::optional<QString> SettingsUserDefaults::fallbackDeviceID() const { return text(fallbackDeviceIDKey); }
void SettingsUserDefaults::setFallbackDeviceID(const QString& value) { store(fallbackDeviceIDKey, value); }

} // namespace Corvane
