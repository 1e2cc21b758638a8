#pragma once
// Sample data of the settings page's launcher update: a manifest announcing the launcher
// 1.1.0 for "macos" and its package (a small ZIP archive) served with ranges.
#include <string>

#include "PackageHost.h"
#include "TestPlatform.h"

namespace DevHarness {

inline constexpr const char* sampleLauncherUpdatePath = "/launcher/macos/update.json";
inline constexpr const char* sampleLauncherVersion = "1.1.0";

// The address the sample configuration names as its launcherUpdateURL.
std::string sampleLauncherUpdateURL(const TestSupport::TestPlatform& platform);
// Scripts the manifest and serves the package.
void scriptLauncherUpdate(TestSupport::TestPlatform& platform, TestSupport::PackageHost& packages);

} // namespace DevHarness
