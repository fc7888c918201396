// The finishing hook of the safe output: it sees the complete temporary file
// before the rename, and its failure leaves the target as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "SafeOutput.h"
#include "TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

void WriteText(TStream& stream, const std::string& text)
{
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

std::string TextOf(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

size_t EntriesIn(const fs::path& dir)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

} // namespace

TEST(SafeOutput, AFinishHookEditsTheCompleteTemporaryFileBeforeTheRename)
{
    TempDir dir;
    const std::string target = dir.File("out.txt");
    std::string seenTarget;
    TOutputHooks hooks;
    hooks.Finish = [&](const std::string& tempName, const std::string& targetName) {
        seenTarget = targetName;
        EXPECT_EQ(TextOf(tempName), "pixels");
        EXPECT_FALSE(fs::exists(targetName));
        WriteBytes(tempName, {'p', 'i', 'x', 'e', 'l', 's', '+', 't', 'a', 'g', 's'});
    };
    WriteFileSafely(target, [](TStream& s) { WriteText(s, "pixels"); }, hooks);
    EXPECT_EQ(seenTarget, target);
    EXPECT_EQ(TextOf(target), "pixels+tags");
    // A write without the hook is not touched by it.
    WriteFileSafely(target, [](TStream& s) { WriteText(s, "plain"); });
    EXPECT_EQ(TextOf(target), "plain");
}

TEST(SafeOutput, AFailingFinishHookLeavesNoOutputAndTheOldFileIntact)
{
    TempDir dir;
    struct Case {
        const char* Name;
        bool Existing;
    };
    for (const Case c : {Case{"new.png", false}, Case{"old.png", true}}) {
        SCOPED_TRACE(c.Name);
        const std::string target = dir.File(c.Name);
        if (c.Existing)
            WriteBytes(target, {'o', 'l', 'd'});
        const size_t before = EntriesIn(dir.Path());
        TOutputHooks hooks;
        hooks.Finish = [](const std::string&, const std::string&) { throw std::runtime_error("no tags"); };
        EXPECT_THROW(WriteFileSafely(target, [](TStream& s) { WriteText(s, "half"); }, hooks), std::runtime_error);
        EXPECT_EQ(fs::exists(target), c.Existing);
        if (c.Existing) {
            EXPECT_EQ(TextOf(target), "old");
        }
        EXPECT_EQ(EntriesIn(dir.Path()), before); // no temporary file left
    }
}

// When the unfinished file cannot be removed (here its name became a folder;
// a folder turned read-only does the same to a user), the error says where
// it was left and why, after what failed.
TEST(SafeOutput, AFailureThatCannotRemoveItsUnfinishedFileNamesIt)
{
    TempDir dir;
    const std::string target = dir.File("big.tif");
    std::string leftover;
    try {
        WriteFileSafely(target, [&](TStream& s) {
            WriteText(s, "half");
            for (const auto& entry : fs::directory_iterator(dir.Path()))
                leftover = entry.path().string();
            fs::remove(leftover);
            fs::create_directories(fs::path(leftover) / "blocker");
            throw EWriteError("Stream write error", "No space left on device");
        });
        ADD_FAILURE() << "no error";
    } catch (const EWriteError& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Stream write error: No space left on device. ", 0), 0u) << text;
        EXPECT_NE(text.find("\"" + leftover + "\" could not be removed"), std::string::npos) << text;
    }
    EXPECT_TRUE(fs::is_directory(leftover));
    EXPECT_FALSE(fs::exists(target));
}
