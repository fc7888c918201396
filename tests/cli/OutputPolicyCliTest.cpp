// What the converter does with names that are taken: existing outputs,
// sources that would be replaced, two sources of one output name, folder
// trees, modification times and the list of failed files.

// GCC 12 warns falsely (-Wrestrict) on some std::string concatenations here.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "CliTestSupport.h"
#include "TestSupport.h"

using namespace testsupport;
using namespace clitest;
namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::vector<uint8_t> Bytes(const std::string& path)
{
    return ReadBytes(path);
}

// Creates the parent folders first, so a source can be placed at any depth.
void MakeNestedBmp(const std::string& path, int width, int height, uint8_t seed)
{
    fs::create_directories(fs::path(path).parent_path());
    MakeBmp(path, width, height, seed);
}

} // namespace

TEST(OutputPolicyCli, ExistingOutputsAreReplacedSkippedOrRenamed)
{
    TempDir dir;
    MakeBmp(dir.File("a.bmp"), 6, 4, 1);
    MakeBmp(dir.File("b.bmp"), 5, 3, 2);
    // The leading spaces let these pieces be appended straight onto a command line.
    const std::string files = " " + Quote(dir.File("a.bmp")) + " " + Quote(dir.File("b.bmp"));
    const std::string out = " --out " + Quote(dir.File("out"));
    ASSERT_EQ(Convert("--to png" + out + files).Status, 0);
    // Kept to check later that a renamed output gets the same bytes.
    const std::vector<uint8_t> first = Bytes(dir.File("out/a.png"));

    // A second run with skip converts nothing and touches nothing.
    WriteBytes(dir.File("out/b.png"), {'o', 'l', 'd'});
    Result skipped = Convert("--to png --existing skip" + out + files);
    EXPECT_EQ(skipped.Status, 0) << skipped.Out;
    // Both outputs exist, so both files count as skipped and none as converted.
    EXPECT_TRUE(Contains(skipped.Out, "Skipped:           2  images")) << skipped.Out;
    EXPECT_TRUE(Contains(skipped.Out, "Succeeded:         0  images")) << skipped.Out;
    EXPECT_TRUE(Contains(skipped.Out, "skipped " + dir.File("a.bmp") + " (" + dir.File("out/a.png") + " already exists)"))
        << skipped.Out;
    EXPECT_EQ(Bytes(dir.File("out/b.png")), (std::vector<uint8_t>{'o', 'l', 'd'}));

    // Rename never overwrites: each run adds the next free number.
    for (int run = 1; run <= 2; ++run) {
        Result renamed = Convert("--to png --existing rename" + out + files);
        EXPECT_EQ(renamed.Status, 0) << renamed.Out;
        for (const char* name : {"a", "b"})
            EXPECT_TRUE(fs::exists(dir.File("out/" + std::string(name) + " (" + std::to_string(run) + ").png")));
    }
    // The same source gives the same bytes under the renamed name.
    EXPECT_EQ(Bytes(dir.File("out/a (1).png")), first);
    EXPECT_EQ(Bytes(dir.File("out/b.png")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // Six files: a.png, b.png and the (1) and (2) copies of each.
    EXPECT_EQ(FileCount(dir.File("out")), 6u);

    // Replace, the default, writes over what is there.
    EXPECT_EQ(Convert("--to png" + out + files).Status, 0);
    EXPECT_NE(Bytes(dir.File("out/b.png")), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST(OutputPolicyCli, ASourceIsReplacedOnlyInPlace)
{
    TempDir dir;
    MakeBmp(dir.File("photo.bmp"), 6, 4, 3);
    fs::create_directory(dir.File("out"));
    // out/photo.bmp is a link to the source, so writing there would replace the source through the
    // link.
    fs::create_symlink(dir.File("photo.bmp"), dir.File("out/photo.bmp"));
    const std::vector<uint8_t> before = Bytes(dir.File("photo.bmp"));
    // Two ways of reaching the source: converting in place with no --out, and going through the
    // linked output.
    for (const std::string& args : {"--to bmp " + Quote(dir.File("photo.bmp")),
                                    "--to bmp --out " + Quote(dir.File("out")) + " " + Quote(dir.File("photo.bmp"))}) {
        Result refused = Convert(args);
        // The refusal is a failed file, status 1, and not a usage error.
        EXPECT_EQ(refused.Status, 1) << args;
        EXPECT_TRUE(Contains(refused.Out, "photo.bmp would replace its own source; use --in-place to allow it"))
            << refused.Out;
        EXPECT_EQ(Bytes(dir.File("photo.bmp")), before);
    }
    Result allowed = Convert("--to bmp --in-place " + Quote(dir.File("photo.bmp")));
    EXPECT_EQ(allowed.Status, 0) << allowed.Out;
    EXPECT_TRUE(fs::is_regular_file(dir.File("photo.bmp")));
    // The temporary folder holds only photo.bmp and the out folder with its link.
    EXPECT_EQ(FileCount(dir.Path()), 2u); // the source and the folder: no temporary file left
}

TEST(OutputPolicyCli, TwoSourcesOfOneNameFailOrKeepTheirTree)
{
    TempDir dir;
    MakeNestedBmp(dir.File("shots/a/p.bmp"), 6, 4, 1);
    MakeNestedBmp(dir.File("shots/b/p.bmp"), 5, 3, 2);
    const std::string files = " " + Quote(dir.File("shots/a/p.bmp")) + " " + Quote(dir.File("shots/b/p.bmp"));
    // Both sources map to flat/p.gif.
    Result flat = Convert("--to gif -j 2 --out " + Quote(dir.File("flat")) + files);
    EXPECT_EQ(flat.Status, 1);
    EXPECT_TRUE(Contains(flat.Out, dir.File("shots/b/p.bmp") + ": " + dir.File("flat/p.gif") +
                                       " would overwrite the output of " + dir.File("shots/a/p.bmp")))
        << flat.Out;
    // Width 6 shows that the output kept in flat is the one from shots/a, and the message names
    // shots/b as the file that failed.
    EXPECT_EQ(DecodeWithImageMagick(dir.File("flat/p.gif")).Width, 6);

    // --keep-tree shots rebuilds each source's path relative to shots under tree.
    Result tree = Convert("--to gif --out " + Quote(dir.File("tree")) + " --keep-tree " + Quote(dir.File("shots")) + files);
    EXPECT_EQ(tree.Status, 0) << tree.Out;
    EXPECT_EQ(DecodeWithImageMagick(dir.File("tree/a/p.gif")).Width, 6);
    EXPECT_EQ(DecodeWithImageMagick(dir.File("tree/b/p.gif")).Width, 5);
    EXPECT_EQ(Convert("--to gif --keep-tree x" + files).Status, 2); // the tree needs --out
}

TEST(OutputPolicyCli, RecursiveRunKeepsTheTreeAndItsTimes)
{
    TempDir dir;
    MakeNestedBmp(dir.File("camera/day1/a.bmp"), 6, 4, 1);
    MakeNestedBmp(dir.File("camera/day2/deep/b.bmp"), 5, 3, 2);
    WriteBytes(dir.File("camera/notes.txt"), {'h', 'i'});
    // UTIME_OMIT leaves the access time as it is, and the modification time is set to 1500000000
    // seconds.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1'500'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("camera/day1/a.bmp").c_str(), times, 0), 0);
    // The destination inside the folder: its outputs are not converted again.
    const std::string args = "-r " + Quote(dir.File("camera")) + " --to png --keep-time --out " +
                             Quote(dir.File("camera/png")) + " --failures " + Quote(dir.File("failed.txt"));
    Result r = Convert(args);
    EXPECT_EQ(r.Status, 0) << r.Out;
    // The count shows notes.txt is not counted among the tasks.
    EXPECT_TRUE(Contains(r.Out, "Task Count:        2  images")) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "Failed files:      " + dir.File("failed.txt"))) << r.Out;
    // The failures list is created even when nothing fails, and it is then empty.
    EXPECT_EQ(Bytes(dir.File("failed.txt")).size(), 0u);
    EXPECT_EQ(DecodeWithImageMagick(dir.File("camera/png/day2/deep/b.png")).Width, 5);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("camera/png/day1/a.png").c_str(), &st), 0);
    // --keep-time gave the output the source's modification time.
    EXPECT_EQ(st.st_mtim.tv_sec, 1'500'000'000);

    // The outputs in camera/png now sit inside the scanned folder, and the task count of 2 shows
    // they are not picked up as sources.
    Result again = Convert(args + " --existing skip");
    EXPECT_EQ(again.Status, 0) << again.Out;
    EXPECT_TRUE(Contains(again.Out, "Task Count:        2  images")) << again.Out;
    EXPECT_TRUE(Contains(again.Out, "Skipped:           2  images")) << again.Out;
    EXPECT_EQ(Convert("-r " + Quote(dir.File("camera")) + " --out x").Status, 2); // -r needs --to
}

TEST(OutputPolicyCli, FailuresListOneLinePerFile)
{
    TempDir dir;
    MakeBmp(dir.File("good.bmp"), 4, 4, 1);
    MakeTornBmp(dir.File("torn.bmp"));
    MakeTornBmp(dir.File("torn again.bmp"));
    // -j 1 makes the failure lines follow the order of the command line.
    Result r = Convert("--to png --failures " + Quote(dir.File("failed.txt")) + " -j 1 " + Quote(dir.File("torn.bmp")) +
                       " " + Quote(dir.File("good.bmp")) + " " + Quote(dir.File("torn again.bmp")));
    EXPECT_EQ(r.Status, 1);
    const std::vector<uint8_t> bytes = Bytes(dir.File("failed.txt"));
    const std::string list(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    // Splits the list on newlines, so any text after the last newline is dropped, and the size
    // check below would then catch it.
    for (size_t start = 0, end; (end = list.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(list.substr(start, end - start));
    ASSERT_EQ(lines.size(), 2u) << list;
    for (size_t i = 0; i < 2; ++i) {
        const std::string name = dir.File(i == 0 ? "torn.bmp" : "torn again.bmp");
        // rfind from position 0 is a starts-with test: each line begins with the name and then a
        // tab.
        EXPECT_EQ(lines[i].rfind(name + "\t", 0), 0u) << lines[i];
        // Since the tab takes one character, the reason after it must be at least five characters
        // long.
        EXPECT_GT(lines[i].size(), name.size() + 5) << lines[i];
        // The reason in the list is the same text the converter printed after "name: ".
        EXPECT_TRUE(Contains(r.Out, name + ": " + lines[i].substr(name.size() + 1))) << r.Out;
    }
    // The list retries the batch: the failed files, by name.
    EXPECT_EQ(RunOutput("cut -f1 " + Quote(dir.File("failed.txt"))), dir.File("torn.bmp") + "\n" + dir.File("torn again.bmp") + "\n");
}

namespace {

// The relative name of every file under dir, at any depth.
std::set<std::string> FilesUnder(const fs::path& dir)
{
    // Only regular files are listed, so folders do not appear. Names are relative to dir, so two
    // runs in different temporary folders can be compared.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            names.insert(entry.path().lexically_relative(dir).string());
    return names;
}

// Each row of a report as "state source -> output" or "state source (reason)".
std::vector<std::string> ReportedRows(const std::string& path)
{
    std::vector<std::string> rows;
    // Uses the plain Source and Output fields, which is enough for the ASCII names of these cases.
    for (const ReportRow& row : ReadReport(path))
        rows.push_back(row.State + " " + row.Source +
                       (row.State == "converted" ? " -> " + row.Output : " (" + row.Reason + ")"));
    return rows;
}

} // namespace

TEST(OutputPolicyCli, ARecursiveRunDoneAgainConvertsNoOutputOfTheFirst)
{
    struct Case {
        const char* Out;                // "" for beside the sources
        const char* Existing;           // the second run's policy
        std::vector<std::string> Rows;  // the second run's report, in list order
        std::vector<std::string> Added; // the files the second run adds
    };
    // With no --out the outputs land beside their sources, so the second scan meets a.png and
    // b.png as sources and skips them as self-replacements. With --out shots/png those outputs are
    // inside the scanned tree but never appear in the report at all.
    const Case cases[] = {
        {"",
         "replace",
         {"converted shots/a.bmp -> shots/a.png", "skipped shots/a.png (a.png would replace its own source)",
          "converted shots/day/b.bmp -> shots/day/b.png",
          "skipped shots/day/b.png (b.png would replace its own source)"},
         {}},
        {"",
         "skip",
         {"skipped shots/a.bmp (shots/a.png already exists)",
          "skipped shots/a.png (a.png would replace its own source)",
          "skipped shots/day/b.bmp (shots/day/b.png already exists)",
          "skipped shots/day/b.png (b.png would replace its own source)"},
         {}},
        {"",
         "rename",
         {"converted shots/a.bmp -> shots/a (1).png", "skipped shots/a.png (a.png would replace its own source)",
          "converted shots/day/b.bmp -> shots/day/b (1).png",
          "skipped shots/day/b.png (b.png would replace its own source)"},
         {"shots/a (1).png", "shots/day/b (1).png"}},
        {"shots/png",
         "replace",
         {"converted shots/a.bmp -> shots/png/a.png", "converted shots/day/b.bmp -> shots/png/day/b.png"},
         {}},
        {"shots/png",
         "skip",
         {"skipped shots/a.bmp (shots/png/a.png already exists)",
          "skipped shots/day/b.bmp (shots/png/day/b.png already exists)"},
         {}},
        {"shots/png",
         "rename",
         {"converted shots/a.bmp -> shots/png/a (1).png", "converted shots/day/b.bmp -> shots/png/day/b (1).png"},
         {"shots/png/a (1).png", "shots/png/day/b (1).png"}},
        // The destination is the folder itself: its outputs land beside their sources.
        {"shots",
         "replace",
         {"converted shots/a.bmp -> shots/a.png", "skipped shots/a.png (a.png would replace its own source)",
          "converted shots/day/b.bmp -> shots/day/b.png",
          "skipped shots/day/b.png (b.png would replace its own source)"},
         {}},
        {"shots",
         "rename",
         {"converted shots/a.bmp -> shots/a (1).png", "skipped shots/a.png (a.png would replace its own source)",
          "converted shots/day/b.bmp -> shots/day/b (1).png",
          "skipped shots/day/b.png (b.png would replace its own source)"},
         {"shots/a (1).png", "shots/day/b (1).png"}},
        // The destination holds the folder.
        {".",
         "skip",
         {"skipped shots/a.bmp (a.png already exists)", "skipped shots/day/b.bmp (day/b.png already exists)"},
         {}},
        {"png", "replace", {"converted shots/a.bmp -> png/a.png", "converted shots/day/b.bmp -> png/day/b.png"}, {}},
        {"png",
         "skip",
         {"skipped shots/a.bmp (png/a.png already exists)", "skipped shots/day/b.bmp (png/day/b.png already exists)"},
         {}},
        {"png",
         "rename",
         {"converted shots/a.bmp -> png/a (1).png", "converted shots/day/b.bmp -> png/day/b (1).png"},
         {"png/a (1).png", "png/day/b (1).png"}},
    };
    for (const Case& c : cases) {
        // c.Out[0] is zero only for the empty string, which means converting beside the sources.
        SCOPED_TRACE(std::string(c.Out[0] ? c.Out : "beside") + ", " + c.Existing);
        // Each case starts in a fresh folder, so no outputs are left over from another case.
        TempDir dir;
        MakeNestedBmp(dir.File("shots/a.bmp"), 6, 4, 1);
        MakeNestedBmp(dir.File("shots/day/b.bmp"), 5, 3, 2);
        const std::string run = "-r shots --to png -j 1" + (c.Out[0] ? " --out " + std::string(c.Out) : "");
        Result first = ConvertIn(dir.Path(), run);
        ASSERT_EQ(first.Status, 0) << first.Out;
        // Taken after the first run, so the second run may add only the files the case lists, plus
        // its report.
        const std::set<std::string> afterFirst = FilesUnder(dir.Path());

        Result second = ConvertIn(dir.Path(), run + " --existing " + c.Existing + " --report second.jsonl");
        EXPECT_EQ(second.Status, 0) << second.Out;
        EXPECT_EQ(ReportedRows(dir.File("second.jsonl")), c.Rows);
        std::set<std::string> expected = afterFirst;
        expected.insert(c.Added.begin(), c.Added.end());
        expected.insert("second.jsonl");
        EXPECT_EQ(FilesUnder(dir.Path()), expected);
    }

    // A third run beside the sources finds the renamed outputs too: none is
    // converted again, or renamed once more.
    TempDir dir;
    MakeNestedBmp(dir.File("shots/a.bmp"), 6, 4, 1);
    // The first run writes a.png, the second "a (1).png" and the third "a (2).png".
    for (int run = 1; run <= 3; ++run) {
        Result r = ConvertIn(dir.Path(), "-r shots --to png --existing rename");
        EXPECT_EQ(r.Status, 0) << r.Out;
    }
    EXPECT_EQ(FilesUnder(dir.Path()),
              (std::set<std::string>{"shots/a.bmp", "shots/a.png", "shots/a (1).png", "shots/a (2).png"}));
    // Named on the command line, the output of the first run is still refused.
    Result named = ConvertIn(dir.Path(), "--to png shots/a.png");
    EXPECT_EQ(named.Status, 1);
    EXPECT_TRUE(Contains(named.Out, "a.png would replace its own source; use --in-place to allow it")) << named.Out;
}

TEST(OutputPolicyCli, TheFailuresListRetriesEveryNameAsWritten)
{
    TempDir dir;
    // A backslash before "x41" must stay a backslash: unescaped, it would
    // name backA.bmp, which is no failure of the run.
    const std::vector<std::string> torn = {"tab\there.bmp", "new\nline.bmp", "back\\slash.bmp", "back\\x41.bmp",
                                           "cr.bmp\r.bmp"};
    MakeBmp(dir.File("good.bmp"), 4, 4, 1);
    // A good backA.bmp exists, so an unescape that turned "\x41" into "A" would convert it and the
    // checks below would see the wrong name.
    MakeBmp(dir.File("backA.bmp"), 4, 4, 2);
    std::string names = " good.bmp";
    for (const std::string& name : torn) {
        MakeTornBmp(dir.File(name));
        names += " " + Quote(name);
    }
    Result first = ConvertIn(dir.Path(), "--to png --out out -j 1 --failures failed.txt" + names);
    EXPECT_EQ(first.Status, 1) << first.Out;
    const std::vector<uint8_t> bytes = Bytes(dir.File("failed.txt"));
    const std::string list(bytes.begin(), bytes.end());
    // Exactly one newline and one tab per failed file shows that the names' own tabs and newlines
    // were written escaped.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), static_cast<long>(torn.size())) << list;
    EXPECT_EQ(std::count(list.begin(), list.end(), '\t'), static_cast<long>(torn.size())) << list;

    uint8_t seed = 10;
    // The torn files are replaced with valid images, so the retry can succeed.
    for (const std::string& name : torn)
        MakeBmp(dir.File(name), 3, 2, seed++);
    int status = -1;
    // cut -f1 keeps each line up to its first tab, and this works only because the names' tabs
    // were escaped. The names are then fed through standard input with --escaped.
    const std::string out = RunOutput("cd " + Quote(dir.Path()) + " && cut -f1 failed.txt | " + Converter() +
                                          " --files-from - --escaped --to png --out out --report retry.jsonl 2>&1",
                                      &status);
    EXPECT_EQ(status, 0) << out;
    std::set<std::string> retried;
    for (const ReportRow& row : ReadReport(dir.File("retry.jsonl"))) {
        EXPECT_EQ(row.State, "converted") << row.Source;
        retried.insert(ExactSource(row));
    }
    // The retry converted exactly the torn names, decoded back to their raw bytes, and did not
    // touch backA.bmp.
    EXPECT_EQ(retried, std::set<std::string>(torn.begin(), torn.end()));
    std::set<std::string> outputs = {"good.png"};
    for (const std::string& name : torn)
        outputs.insert(name.substr(0, name.size() - 4) + ".png");
    // out holds good.png from the first run and one png for each repaired file, with no backA.png.
    EXPECT_EQ(FilesUnder(dir.File("out")), outputs);
    for (const std::string& name : torn)
        EXPECT_EQ(DecodeWithImageMagick(dir.File("out/" + name.substr(0, name.size() - 4) + ".png")).Width, 3);
}
