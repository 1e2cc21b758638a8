// Writes the seed inputs that are made by the test support's builders: with --committed the
// small ones kept in tests/fuzz/corpus/, otherwise the large ones, which are made at test time
// to keep the repository small. Usage: MakeFuzzSeeds [--committed] <folder>
#include "PackageBuilder.h"
#include "RawZip.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// path places the file below the output folder, make builds its bytes on demand, and large picks
// the mode that writes it.
struct Seed {
    const char* path; // below the folder: <target>/<name>
    std::function<std::string()> make;
    bool large = false;
};

// The game package with the app's Info.plist entry swapped for the given text, so a hostile
// property list goes through the installer.
std::string packageWithInfoPlist(const std::string& infoPlist)
{
    auto builder = TestSupport::gamePackage({"2.0.0"});
    builder.entry("Ampervale/Ampervale.app/Contents/Info.plist").data = infoPlist;
    return builder.archiveBytes();
}

// Replaces everything from the DOCTYPE up to the plist element with an internal subset of nested
// entities. a is 10 characters, b is ten a's (100) and c is ten b's (1000). A string of &c; is
// then added before the first </dict>.
std::string internalSubsetInfoPlist()
{
    std::string text = TestSupport::infoPlist("Ampervale");
    text.replace(text.find("<!DOCTYPE"), text.find("<plist") - text.find("<!DOCTYPE"),
                 "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                 "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>\n");
    text.insert(text.find("</dict>"), "  <key>X</key><string>&c;</string>\n");
    return text;
}

// A package every other tool unpacks as README.txt and run.sh.
std::string mixedPackage()
{
    auto builder = TestSupport::gamePackage({"2.0.0"});
    builder.file("Ampervale/README.txt", "Read me first.\n", 0644).file("Ampervale/run.sh", "#!/bin/sh\n", 0755);
    return builder.archiveBytes();
}

// Fills the archive comment with copies of the 22-byte end record, each pointing at the real
// central directory. The loop keeps the comment within the 65,535 bytes its 16-bit length allows,
// stopping at 2,978 copies (65,516 bytes).
std::string commentOfEndRecords(const std::string& archive)
{
    const auto layout = TestSupport::zipLayout(archive);
    std::string comment;
    while (comment.size() + 22 <= 65'535)
        comment += TestSupport::zipEndRecord(std::uint16_t(layout.records.size()),
                                             std::uint32_t(layout.endRecord - layout.directoryOffset),
                                             std::uint32_t(layout.directoryOffset));
    return TestSupport::withComment(archive, comment);
}

// Callers pass a Unicode path equal to the entry's name or one with a trailing slash added, so the
// two names either agree or differ.
std::string unicodePathPackage(const std::string& field)
{
    auto builder = TestSupport::gamePackage({"2.0.0"});
    TestSupport::PackageEntry entry;
    entry.path = "Ampervale/notes";
    entry.data = "notes";
    entry.unicodePath = field;
    return builder.add(entry).archiveBytes();
}

// The game package as a ZIP piped out by a streaming packer writes it: a data descriptor after
// every file, zero padding to whole blocks after the end record; with or without ZIP64 records.
std::string pipedPackage(bool zip64)
{
    TestSupport::RawZip zip = TestSupport::rawPackage(TestSupport::gamePackage({"2.0.0"}));
    // Only file entries get a data descriptor; names ending in "/" are folders.
    for (auto& entry : zip.entries)
        entry.descriptor = entry.name.back() != '/';
    zip.zip64 = zip64;
    std::string bytes = zip.bytes();
    // Pads to a multiple of 10,240 bytes: 25,000 bytes gain 5,720 zeros to reach 30,720, and a
    // length that is already a multiple gains a full block.
    return bytes + std::string(10'240 - bytes.size() % 10'240, '\0');
}

const std::vector<Seed>& seeds()
{
    using namespace TestSupport;
    // Entries marked true are the large ones, written only without --committed.
    // install/piped-descriptors.zip repeats a zipreader seed so both targets start from it.
    static const std::vector<Seed> list = {
        {"infoplist/usual.plist", [] { return infoPlist("Ampervale"); }},
        {"infoplist/binary.bplist", [] { return nestedBinaryInfoPlist(5); }},
        {"infoplist/binary-cycle.bplist", [] { return nestedBinaryInfoPlist(3, true); }},
        {"infoplist/doubling-26-levels.bplist", [] { return doublingBinaryInfoPlist(26); }},
        {"infoplist/quoted-attribute-300-levels.plist", [] { return quotedAttributeInfoPlist(300); }},
        {"infoplist/internal-subset.plist", internalSubsetInfoPlist},
        {"infoplist/quoted-attribute-200000-levels.plist", [] { return quotedAttributeInfoPlist(200'000); }, true},
        {"zipreader/valid.zip", mixedPackage},
        {"zipreader/two-directories.zip",
         [] { return withEarlierDirectory(mixedPackage(), "Ampervale/README.txt", "Ampervale/run.sh"); }},
        {"zipreader/comment-of-end-records.zip", [] { return commentOfEndRecords(mixedPackage()); }},
        {"zipreader/zip64-end.zip", [] { return withZip64End(mixedPackage()); }},
        {"zipreader/unicode-path-agrees.zip", [] { return unicodePathPackage("Ampervale/notes"); }},
        {"zipreader/unicode-path-differs.zip", [] { return unicodePathPackage("Ampervale/notes/"); }},
        {"zipreader/stored.zip", [] { return storedArchive({{"a/", ""}, {"a/b", "bytes"}, {"c", std::string(300, 'c')}}); }},
        {"zipreader/piped-descriptors.zip", [] { return pipedPackage(false); }},
        {"zipreader/piped-zip64.zip", [] { return pipedPackage(true); }},
        {"install/piped-descriptors.zip", [] { return pipedPackage(false); }},
        {"install/valid.zip", [] { return gamePackage({"2.0.0"}).archiveBytes(); }},
        {"install/doubling-26-levels.zip", [] { return packageWithInfoPlist(doublingBinaryInfoPlist(26)); }},
        {"install/link-outside.zip",
         [] { return gamePackage({"2.0.0"}).symlink("Ampervale/Data/l", "../../etc").archiveBytes(); }},
        {"install/quoted-attribute-200000-levels.zip",
         [] { return packageWithInfoPlist(quotedAttributeInfoPlist(200'000)); }, true},
    };
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    // The flag counts only as the first of exactly two arguments. "--committed out" writes the
    // small seeds, "out" writes the large ones, and anything else is a usage error with status 2.
    const bool committed = argc == 3 && std::string_view(argv[1]) == "--committed";
    if (argc != 2 && !committed) {
        std::fprintf(stderr, "usage: %s [--committed] <folder>\n", argv[0]);
        return 2;
    }
    // The folder is the last argument in both accepted forms.
    const fs::path folder = argv[argc - 1];
    for (const auto& seed : seeds()) {
        // A seed whose large flag equals committed belongs to the other mode.
        if (seed.large == committed)
            continue;
        const fs::path file = folder / seed.path;
        // Creates the target subfolder, such as infoplist, before the first file in it.
        fs::create_directories(file.parent_path());
        const std::string bytes = seed.make();
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A failed write stops at once with status 1, leaving the seeds already written in place.
        if (!out.flush()) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
