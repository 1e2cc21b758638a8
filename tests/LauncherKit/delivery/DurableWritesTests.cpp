// The installer's flushing of what it wrote: every file and folder handed over, descriptors
// given back, failures and cancellation reported, and the choice between one flush of the
// whole file system and one flush per item.
#include "../../../LauncherKit/src/delivery/InstallFileSystem.h"

#include <LauncherKit/Cancellation.h>

#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>

using namespace LauncherKit;
namespace fs = std::filesystem;
using Flush = InstallFileSystem::DurableWrites::Flush;

namespace {

std::size_t openDescriptors()
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

constexpr std::uint64_t MiB = 1 << 20;

struct ChoiceCase {
    const char* name;
    std::uint64_t othersUnwritten;
    std::size_t items;
    Flush expected;
};

void PrintTo(const ChoiceCase& choice, std::ostream* out)
{
    *out << choice.name;
}

class FlushChoice : public testing::TestWithParam<ChoiceCase> {};

} // namespace

TEST(DurableWritesTest, FlushesEveryFileHandedOverAndGivesItsDescriptorBackAtOnce)
{
    TestSupport::TemporaryFolder temp;
    auto pathOf = [&](std::uint32_t number) { return temp.path() / "files" / std::to_string(number); };
    fs::create_directories(temp.path() / "files");
    const std::size_t before = openDescriptors();
    for (Flush how : {Flush::eachFile, Flush::wholeFileSystem}) {
        InstallFileSystem::DurableWrites durable(pathOf);
        for (std::uint32_t number = 0; number < 500; ++number) {
            const fs::path file = pathOf(number);
            fs::remove(file);
            FileDescriptor descriptor = openFile(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_TRUE(descriptor);
            writeAll(descriptor.get(), "data", file);
            durable.file(std::move(descriptor), number);
        }
        EXPECT_EQ(openDescriptors(), before);
        durable.tree(temp.path(), false);
        durable.finish(temp.path(), how, {});
        EXPECT_EQ(openDescriptors(), before);
    }
}

TEST(DurableWritesTest, AFileThatCannotBeFlushedFailsTheFinish)
{
    TestSupport::TemporaryFolder temp;
    InstallFileSystem::DurableWrites durable([&](std::uint32_t) { return temp.path() / "gone"; });
    durable.path(temp.path());
    durable.file(FileDescriptor(), 0); // closed early; its path no longer exists
    try {
        durable.finish(temp.path(), Flush::eachFile, {});
        ADD_FAILURE() << "the finish passed";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.path1(), temp.path() / "gone");
    }
}

TEST(DurableWritesTest, AStoppedFinishIsACancellation)
{
    TestSupport::TemporaryFolder temp;
    for (Flush how : {Flush::eachFile, Flush::wholeFileSystem}) {
        InstallFileSystem::DurableWrites durable([&](std::uint32_t) { return temp.path(); });
        durable.path(temp.path());
        std::stop_source stop;
        stop.request_stop();
        EXPECT_THROW(durable.finish(temp.path(), how, stop.get_token()), OperationCancelled);
    }
}

TEST(DurableWritesTest, ReadsWhatTheKernelHoldsUnwritten)
{
    EXPECT_TRUE(InstallFileSystem::unwrittenBytes().has_value());
}

// Another program's unsynced data must not hold a small install back, while a many-file install
// on an otherwise quiet disk is flushed in one call.
TEST_P(FlushChoice, FollowsWhatElseWaitsAgainstTheItemsToFlush)
{
    EXPECT_EQ(InstallFileSystem::DurableWrites::choose(GetParam().othersUnwritten, GetParam().items),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Installs, FlushChoice,
    testing::Values(ChoiceCase{"SmallInstallBesideTwoGiBUnsynced", 2048 * MiB, 20, Flush::eachFile},
                    ChoiceCase{"SmallInstallOnAQuietDisk", 0, 20, Flush::wholeFileSystem},
                    ChoiceCase{"ThirtyThousandFilesBesideAFewMiB", 8 * MiB, 30'000, Flush::wholeFileSystem},
                    ChoiceCase{"TwoHundredThousandFilesBesideAFewMiB", 8 * MiB, 200'000, Flush::wholeFileSystem},
                    ChoiceCase{"FiveThousandFilesBesideTwoGiBUnsynced", 2048 * MiB, 5'000, Flush::eachFile}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });
