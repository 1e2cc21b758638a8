#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace LauncherKit {

// The computer's name as people know it, sent as the device name at sign-in and session
// validation: the pretty host name of /etc/machine-info, else the host name, else "Mac".
std::string localDeviceName();

// The same choice from given inputs: the text of a machine-info file (KEY=VALUE lines, values
// optionally quoted as in a shell) and the host name; either may be absent.
std::string deviceName(std::optional<std::string_view> machineInfo, std::optional<std::string_view> hostName);

} // namespace LauncherKit
