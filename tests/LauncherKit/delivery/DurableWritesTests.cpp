// The installer's flushing of what it wrote: every file and folder handed over, descriptors
// bounded and given back, failures and cancellation reported.
#include "../../../LauncherKit/src/delivery/InstallFileSystem.h"

#include <LauncherKit/Cancellation.h>

#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>

using namespace LauncherKit;
namespace fs = std::filesystem;

namespace {

std::size_t openDescriptors()
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

} // namespace

TEST(DurableWritesTest, FlushesEveryFileHandedOverAndGivesItsDescriptorBack)
{
    TestSupport::TemporaryFolder temp;
    auto pathOf = [&](std::uint32_t number) { return temp.path() / "files" / std::to_string(number); };
    fs::create_directories(temp.path() / "files");
    const std::size_t before = openDescriptors();
    {
        InstallFileSystem::DurableWrites durable(pathOf);
        // Far more than it holds open: the rest are flushed through their paths.
        for (std::uint32_t number = 0; number < 500; ++number) {
            FileDescriptor file = openFile(pathOf(number), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_TRUE(file);
            writeAll(file.get(), "data", pathOf(number));
            durable.file(std::move(file), number);
        }
        durable.tree(temp.path(), false);
        durable.finish({});
        EXPECT_EQ(openDescriptors(), before);
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(DurableWritesTest, AFileThatCannotBeFlushedFailsTheFinish)
{
    TestSupport::TemporaryFolder temp;
    InstallFileSystem::DurableWrites durable([&](std::uint32_t) { return temp.path() / "gone"; });
    durable.path(temp.path());
    durable.file(FileDescriptor(), 0); // closed early; its path no longer exists
    try {
        durable.finish({});
        ADD_FAILURE() << "the finish passed";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.path1(), temp.path() / "gone");
    }
}

TEST(DurableWritesTest, AStoppedFinishIsACancellation)
{
    TestSupport::TemporaryFolder temp;
    InstallFileSystem::DurableWrites durable([&](std::uint32_t) { return temp.path(); });
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(durable.finish(stop.get_token()), OperationCancelled);
}
