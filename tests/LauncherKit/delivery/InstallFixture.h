/*
 * Gives the installer and verifier tests a fixture whose games directory lives in a per-test
 * temporary folder, plus free helpers for reading, writing and snapshotting files. A test builds a
 * package with the package builder, and writeArchive stores it under cache with a fresh numbered
 * name. install then pairs the archive with a release whose hash and size come from that same
 * file, so the integrity check passes unless a test edits the release. The path helpers nest
 * games, then macOS, then the game folder and its previous copy, matching the configured macOS
 * platform. TearDown clears the volume capacity probe, which is set through a static installer
 * call and would otherwise carry into later tests.
 */
#pragma once
// Shared by the installer and verifier tests: a games directory in a temporary folder, a valid
// configuration, and helpers to install packages made by the package builder.
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/PackageInstaller.h>
#include <LauncherKit/URLSafety.h>

#include "PackageBuilder.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

namespace InstallTesting {

namespace fs = std::filesystem;

// The macOS configuration every fixture test starts from; a test that needs another platform
// changes its own copy held in config.
inline LauncherKit::LauncherConfiguration configuration()
{
    LauncherKit::LauncherConfiguration c;
    c.apiBaseURL = LauncherKit::URLSafety::https("https://api.example.com/");
    c.gameReleasePath = "/wp-json/tarvo/v1/launcher/game-release";
    c.packagePlatform = LauncherKit::GamePlatform::macOS;
    c.macApplicationName = "Ampervale.app";
    c.versionFile = "versions/Ampervale_versions.dll";
    return c;
}

inline LauncherKit::GameRelease releaseFor(const fs::path& archive, const std::string& version)
{
    LauncherKit::GameRelease r;
    r.releaseID = 7;
    r.channel = "stable";
    r.version = version;
    r.packageURL = LauncherKit::URLSafety::https("https://api.example.com/p.zip");
    // Hash and size are computed from the archive as written, so the release matches its file
    // until a test alters one of these fields.
    r.sha256 = TestSupport::sha256OfFile(archive);
    r.size = static_cast<std::int64_t>(fs::file_size(archive));
    return r;
}

inline std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened yields an empty string rather than an error.
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline void writeFile(const fs::path& file, std::string_view data)
{
    fs::create_directories(file.parent_path());
    // Parent folders are created first and an existing file is truncated, so a call replaces the
    // whole content.
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(data.data(), std::streamsize(data.size()));
}

// Everything below a folder: relative path -> "dir", "link:<target>" or the file's content hash
// and mode. Links are not followed.
inline std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> tree;
    // A missing folder gives an empty map, so a test can compare snapshots of a folder that should
    // not exist.
    if (!fs::exists(fs::symlink_status(folder)))
        return tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // Keys are generic relative paths such as "Data/readme.txt", whatever the platform's
        // separator.
        const auto relative = it->path().lexically_relative(folder).generic_string();
        // symlink_status is used so a link is recorded as a link, never entered or hashed through
        // its target.
        const auto status = it->symlink_status();
        if (fs::is_symlink(status))
            tree[relative] = "link:" + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            tree[relative] = "dir";
        else
            tree[relative] = TestSupport::sha256OfFile(it->path()) + " "
                + std::to_string(static_cast<unsigned>(status.permissions()) & 0777);
    }
    return tree;
}

// The builder's entries as a folder on disk, as a packer would find them: folders, files with
// their modes, links.
inline void writeTree(const TestSupport::PackageBuilder& builder, const fs::path& folder)
{
    for (const auto& entry : builder.entries()) {
        const fs::path at = folder / entry.path;
        switch (entry.kind) {
        case TestSupport::PackageEntry::Kind::folder:
            fs::create_directories(at);
            break;
        case TestSupport::PackageEntry::Kind::symlink:
            fs::create_directories(at.parent_path());
            fs::create_symlink(entry.data, at);
            break;
        case TestSupport::PackageEntry::Kind::file:
            writeFile(at, entry.data);
            fs::permissions(at, fs::perms(entry.permissions.value_or(0644)));
            break;
        }
    }
}

class InstallTest : public testing::Test {
protected:
    TestSupport::TemporaryFolder temp;
    // Each test gets its own copy, so changing a field here affects that test alone.
    LauncherKit::LauncherConfiguration config = configuration();
    // Numbers the archives within one test, so a second archive never overwrites or reuses an
    // earlier one that the installer may have deleted.
    int archiveCounter = 0;

    fs::path base() const { return temp.path() / "games"; }
    fs::path platformFolder() const { return base() / "macOS"; }
    fs::path game() const { return platformFolder() / "Ampervale"; }
    fs::path previous() const { return platformFolder() / "Ampervale.previous"; }
    fs::path previousCopy() const { return previous(); }

    // The probe is shared installer state, so resetting it keeps one test's fake free space from
    // reaching the next.
    void TearDown() override { LauncherKit::PackageInstaller::setVolumeCapacityProbe({}); }

    fs::path writeArchive(const TestSupport::PackageBuilder& builder)
    {
        fs::create_directories(temp.path() / "cache");
        fs::path archive = temp.path() / "cache" / ("package" + std::to_string(++archiveCounter) + ".zip");
        builder.write(archive);
        return archive;
    }

    LauncherKit::InstalledGame install(const TestSupport::PackageBuilder& builder, const std::string& version,
                                       const LauncherKit::InstallProgressHandler& progress = {},
                                       std::stop_token stop = {})
    {
        auto archive = writeArchive(builder);
        // The release is built from the archive just written, so a package that fails does so for
        // its content, not its hash or size.
        return LauncherKit::PackageInstaller::install(archive, releaseFor(archive, version), base(), config, progress,
                                                      stop);
    }

    LauncherKit::InstalledGame installVersion(const std::string& version)
    {
        return install(TestSupport::gamePackage({version}), version);
    }

    // The message of the LauncherError the install fails with, or "" when it succeeds.
    std::string installFailure(const TestSupport::PackageBuilder& builder, const std::string& version)
    {
        // Only LauncherError is caught; any other exception leaves this helper and fails the test.
        try {
            install(builder, version);
            return "";
        } catch (const LauncherKit::LauncherError& error) {
            return error.message;
        }
    }
};

} // namespace InstallTesting
