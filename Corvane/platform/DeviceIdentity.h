#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

namespace Corvane {

class UserDefaults;

// The machine's own stable identity, when the system has one.
class MachineIdentity {
public:
    virtual ~MachineIdentity() = default;
    virtual std::optional<std::string> machineID() const = 0;
};

// The systemd / D-Bus machine identifier: /etc/machine-id, else /var/lib/dbus/machine-id.
// A file that is missing, empty or not a 32-digit hexadecimal text does not count.
class SystemMachineIdentity final : public MachineIdentity {
public:
    SystemMachineIdentity();
    explicit SystemMachineIdentity(std::vector<std::filesystem::path> candidates);
    std::optional<std::string> machineID() const override;

private:
    std::vector<std::filesystem::path> candidates_;
};

// A fixed answer, for tests.
class FixedMachineIdentity final : public MachineIdentity {
public:
    explicit FixedMachineIdentity(std::optional<std::string> id) : id_(std::move(id)) {}
    std::optional<std::string> machineID() const override { return id_; }

private:
    std::optional<std::string> id_;
};

// Lower-case hexadecimal text of a digest, two digits per byte.
QString hexString(const QByteArray& digest);

// The identifier the platform binds a session to: SHA-256 of the machine identity followed
// by the build's salt, in 64 lower-case hexadecimal digits. Without a machine identity the
// remembered "fallbackDeviceID" (or a new random UUID) stands in and is written back.
QString deviceIdentifier(const MachineIdentity& machine, UserDefaults& defaults);

} // namespace Corvane
