/*
 * Derives a salted SHA-256 device identifier from the system machine id, or, when none is valid,
 * from a UUID remembered in UserDefaults. SystemMachineIdentity tries its candidate files in order
 * and takes the first holding exactly 32 hexadecimal digits once trailing whitespace is stripped.
 */
#include "DeviceIdentity.h"

#include <fstream>
#include <iterator>

#include <QCryptographicHash>
#include <QUuid>

#include <LauncherKit/BuildSettings.h>

#include "UserDefaults.h"

namespace Corvane {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<std::string> readMachineID(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text;
    // The file is one short line; read a little more than needed to spot junk.
    text.resize(64);
    // Reads at most 64 bytes; a longer file keeps 64 characters and fails the length check.
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    // A typical file of 32 digits plus '\n' is 33 bytes and trims to 32.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    if (text.size() != 32)
        return std::nullopt;
    for (char c : text) {
        if (!isHexDigit(c))
            return std::nullopt;
    }
    return text;
}

} // namespace

SystemMachineIdentity::SystemMachineIdentity()
    : candidates_{"/etc/machine-id", "/var/lib/dbus/machine-id"}
{
}

SystemMachineIdentity::SystemMachineIdentity(std::vector<std::filesystem::path> candidates)
    : candidates_(std::move(candidates))
{
}

std::optional<std::string> SystemMachineIdentity::machineID() const
{
    for (const auto& path : candidates_) {
        if (auto id = readMachineID(path))
            return id;
    }
    return std::nullopt;
}

QString hexString(const QByteArray& digest)
{
    return QString::fromLatin1(digest.toHex());
}

QString deviceIdentifier(const MachineIdentity& machine, UserDefaults& defaults)
{
    QString identity;
    if (auto id = machine.machineID()) {
        identity = QString::fromStdString(*id);
    } else {
        const auto stored = defaults.fallbackDeviceID();
        identity = stored ? *stored : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Written back on each fallback call, so a freshly made UUID is reused by later calls and
        // the identifier stays stable.
        defaults.setFallbackDeviceID(identity);
    }
    const auto salt = LauncherKit::BuildSettings::deviceSalt;
    QByteArray input = identity.toUtf8();
    // The salt's bytes follow the UTF-8 identity directly, so the same identity and salt always
    // hash to the same 64 digits.
    input.append(salt.data(), static_cast<qsizetype>(salt.size()));
    return hexString(QCryptographicHash::hash(input, QCryptographicHash::Sha256));
}

} // namespace Corvane
