#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <LauncherKit/JSONValue.h>

namespace Corvane {

// What the sign-in tells the platform about the computer.
struct HardwareDescription {
    std::string cpu;            // processor model text; empty when unknown
    std::string gpu;            // name of the primary graphics device; empty when unknown
    std::uint64_t memoryBytes = 0;
};

class HardwareProbe {
public:
    virtual ~HardwareProbe() = default;
    virtual HardwareDescription describe() const = 0;
};

// Reads the Linux system: "model name" of /proc/cpuinfo, the primary DRM card's PCI
// vendor and device looked up in the pci.ids database, and the physical memory from sysconf.
class SystemHardwareProbe final : public HardwareProbe {
public:
    struct Sources {
        std::filesystem::path cpuinfo = "/proc/cpuinfo";
        std::filesystem::path drm = "/sys/class/drm";
        std::vector<std::filesystem::path> pciIDs{"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
    };
    SystemHardwareProbe() = default;
    explicit SystemHardwareProbe(Sources sources) : sources_(std::move(sources)) {}
    HardwareDescription describe() const override;

    std::string cpuName() const;
    std::string gpuName() const;
    static std::uint64_t physicalMemory();

private:
    Sources sources_;
};

class FixedHardwareProbe final : public HardwareProbe {
public:
    explicit FixedHardwareProbe(HardwareDescription description) : description_(std::move(description)) {}
    HardwareDescription describe() const override { return description_; }

private:
    HardwareDescription description_;
};

// The sign-in's hardware object: "cpu", "gpu", "memory_bytes" (a number), "launcher_name"
// ("Corvane Mac") and "launcher_version".
LauncherKit::JSONObject deviceInfo(const HardwareDescription& hardware, const std::string& launcherVersion);

} // namespace Corvane
