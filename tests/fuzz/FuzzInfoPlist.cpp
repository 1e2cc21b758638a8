// The Info.plist reader as the application check and the game process layer use it: the
// bounds check, then the property-list parser behind it.
#include <LauncherKit/InfoPlist.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    LauncherKit::InfoPlist::strings(text, {"CFBundleExecutable", "CFBundlePackageType", "CFBundleIdentifier"});
    return 0;
}
