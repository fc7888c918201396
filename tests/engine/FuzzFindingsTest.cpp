// Inputs the fuzzers found (kept under tests/fixtures/fuzz/<format>/) go
// through the engine's load step as a conversion would take them: each must
// load or fail with an exception, within a few seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "ConvertEngine.h"
#include "FormatTable.h"
#include "TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

TEST(FuzzFindings, EveryKeptInputLoadsOrFailsCleanly)
{
    const fs::path root = fs::path(FixturesDir()) / "fuzz";
    ASSERT_TRUE(fs::exists(root));
    RegisterImageFormats();
    TempDir dir;
    int inputs = 0;
    for (const auto& format : fs::directory_iterator(root))
        for (const auto& input : fs::directory_iterator(format.path())) {
            SCOPED_TRACE(input.path().string());
            // The folder names the format; the engine dispatches on the extension.
            const std::string copy = dir.File("input." + format.path().filename().string());
            fs::copy_file(input.path(), copy, fs::copy_options::overwrite_existing);
            TConvertEngine engine;
            const auto start = std::chrono::steady_clock::now();
            try {
                engine.LoadImage(copy);
            } catch (const std::exception&) {
            }
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            ++inputs;
        }
    EXPECT_GT(inputs, 0);
}
