// File lists, shares of a batch and the JSON report, through the converter itself.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "CliTestSupport.h"
#include "FormatCodes.h"
#include "HostileFiles.h"
#include "ImageListFile.h"
#include "TestSupport.h"

using namespace testsupport;
using namespace clitest;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Joins each row's state and its exact source with one space, so a whole report can be checked
// against one ordered vector; a converted row for a.bmp gives "converted a.bmp".
std::vector<std::string> StatesAndSources(const std::vector<ReportRow>& rows)
{
    std::vector<std::string> lines;
    for (const ReportRow& row : rows)
        lines.push_back(row.State + " " + ExactSource(row));
    return lines;
}

// Goes through the byte writer, so every byte of the string is written, including the NULs that
// the "s" literals in the tests put into their lists.
void WriteText(const std::string& path, const std::string& text)
{
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The names and bytes of every file in dir.
std::map<std::string, std::vector<uint8_t>> FolderContents(const std::string& dir)
{
    // A folder that does not exist gives an empty map instead of making directory_iterator throw.
    // Entries are keyed by file name alone and only the top level is read.
    std::map<std::string, std::vector<uint8_t>> files;
    if (fs::is_directory(dir))
        for (const auto& entry : fs::directory_iterator(dir))
            files[entry.path().filename().string()] = ReadBytes(entry.path().string());
    return files;
}

// Counts newline bytes, so a last line not yet ended by a newline is not counted. A report that
// does not exist yet counts as zero lines, so a poll can start before the run creates it.
size_t LinesIn(const std::string& path)
{
    if (!fs::exists(path))
        return 0;
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// Polls every 20 ms and gives up 60 seconds after the call. The condition is tried before the
// deadline is checked, so true is returned as soon as it holds, even on the first try.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

TEST(LargeBatch, FilesFromReadsEveryKindOfList)
{
    TempDir dir;
    // Each image gets its own seed, so no two files have the same bytes.
    uint8_t seed = 1;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "new\nline.bmp", " spaced .bmp", "back\\slash.bmp"})
        MakeBmp(dir.File(name), 4, 3, seed++);
    // b.bmp waits and c.bmp is already done, so a list that names rows.ild expects "converted
    // b.bmp" and then "skipped c.bmp".
    WriteImageListFile(dir.File("rows.ild"), {{rsWaiting, "b.bmp", 4}, {rsDone, "c.bmp", 4}});
    struct Case {
        const char* What;
        std::string List; // written to list.txt
        std::string Arguments;
        int Status;
        std::vector<std::string> Rows; // state and source, in input order (one worker)
    };
    // Status 0 is a run where everything is converted, 1 is a run where some file fails, and 2 is
    // a command the converter refuses before it writes anything.
    const Case cases[] = {
        {"one name a line", "a.bmp\nb.bmp\n", "--files-from list.txt", 0, {"converted a.bmp", "converted b.bmp"}},
        {"blank lines are skipped, spaces kept, no final newline needed", "\n\na.bmp\n\n\n spaced .bmp",
         "--files-from list.txt", 0, {"converted a.bmp", "converted  spaced .bmp"}},
        {"NUL-separated, with a newline in a name", "a.bmp\0new\nline.bmp\0\0"s,
         "--null --files-from list.txt", 0, {"converted a.bmp", "converted new\nline.bmp"}},
        {"a missing image is a failed file", "a.bmp\nmissing.bmp\n", "--files-from list.txt", 1,
         {"converted a.bmp", "failed missing.bmp"}},
        {"an image list as an entry gives its rows", "rows.ild\na.bmp\n", "--files-from list.txt", 0,
         {"converted b.bmp", "skipped c.bmp", "converted a.bmp"}},
        {"standard input, among files, in command-line order", "b.bmp\n",
         "a.bmp --files-from - c.bmp < list.txt", 0, {"converted a.bmp", "converted b.bmp", "converted c.bmp"}},
        {"escaped names, as --failures writes them", "new\\nline.bmp\nback\\\\slash.bmp\n\\x20spaced .bmp\n",
         "--escaped --files-from list.txt", 0,
         {"converted new\nline.bmp", "converted back\\slash.bmp", "converted  spaced .bmp"}},
        {"an escaped list with a backslash that escapes nothing", "a.bmp\nback\\slash.bmp\n",
         "--escaped --files-from list.txt", 2, {}},
        {"--escaped with --null", "a.bmp\0"s, "--escaped --null --files-from list.txt", 2, {}},
        {"--escaped without a list", "", "--escaped a.bmp", 2, {}},
        {"a NUL-separated list read by lines", "a.bmp\0b.bmp\0"s, "--files-from list.txt", 2, {}},
        {"a missing list", "", "--files-from nowhere.txt a.bmp", 2, {}},
        {"a folder as the list", "", "--files-from . a.bmp", 2, {}},
        {"--null without a list", "", "--null a.bmp", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        WriteText(dir.File("list.txt"), c.List);
        // With -j 1 the report lines come in input order, which lets Rows be compared as an
        // ordered vector.
        Result r = ConvertIn(dir.Path(), "--to png -j 1 --out out --report report.jsonl " + c.Arguments);
        EXPECT_EQ(r.Status, c.Status) << r.Out;
        // A refused command must create neither the output folder nor the report.
        if (c.Status == 2) {
            EXPECT_FALSE(fs::exists(dir.File("out")));
            EXPECT_FALSE(fs::exists(dir.File("report.jsonl")));
            continue;
        }
        const std::vector<ReportRow> rows = ReadReport(dir.File("report.jsonl"));
        EXPECT_EQ(StatesAndSources(rows), c.Rows);
        for (const ReportRow& row : rows)
            EXPECT_EQ(row.State == "converted", !row.Output.empty() && fs::exists(dir.File(row.Output)));
        // Removes this case's outputs and report, so each case's report holds only its own rows
        // and its files cannot satisfy a later case.
        fs::remove_all(dir.File("out"));
        fs::remove(dir.File("report.jsonl"));
    }
}

TEST(LargeBatch, ShardsConvertEveryFileExactlyOnce)
{
    TempDir dir;
    // Thirteen positions: five files, the three rows of an image list (one
    // already done), five files.
    std::vector<std::string> positions;
    std::string list;
    // Positions 0 to 4 and 8 to 12 are named in the list directly. At i == 5 the list gets
    // rows.ild instead, which stands for positions 5, 6 and 7, so positions holds the 13 names in
    // the order the converter meets them.
    for (int i = 0; i < 13; ++i) {
        const std::string name = (i >= 5 && i < 8 ? "row" : "file") + std::to_string(i) + ".bmp";
        // Sizes and seeds vary with i, so each output is distinct.
        MakeBmp(dir.File(name), 3 + i, 2 + i % 4, static_cast<uint8_t>(i * 19));
        positions.push_back(name);
        if (i < 5 || i >= 8)
            list += name + "\n";
        if (i == 5)
            list += "rows.ild\n";
    }
    WriteImageListFile(dir.File("rows.ild"),
                       {{rsWaiting, "row5.bmp", 4}, {rsDone, "row6.bmp", 4}, {rsWaiting, "row7.bmp", 5}});
    WriteText(dir.File("all.list"), list);
    // Unsharded reference run. Each sharded run's output folder is later compared with this folder
    // byte for byte.
    ASSERT_EQ(ConvertIn(dir.Path(), "--to png --out plain --files-from all.list").Status, 0);

    // N = 20 is more than the 13 positions, so shares 13 to 19 are empty and must still exit with
    // 0.
    for (size_t n : {1, 3, 5, 20}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        const std::string out = "out" + std::to_string(n);
        std::map<std::string, int> reported;
        for (size_t k = 0; k < n; ++k) {
            const std::string shard = std::to_string(k) + "/" + std::to_string(n);
            const std::string report = "report-" + std::to_string(n) + "-" + std::to_string(k) + ".jsonl";
            // Every share writes into the same folder for this N but keeps its own report, so each
            // share's rows can be checked alone.
            Result r = ConvertIn(dir.Path(), "--to png -j 2 --files-from all.list --out " + out + " --shard " +
                                                 shard + " --report " + report);
            EXPECT_EQ(r.Status, 0) << shard << "\n" << r.Out;
            std::vector<std::string> expected;
            // Share K/N holds positions K, K+N, K+2N and so on. With N = 5, share 1 gets
            // file1.bmp, row6.bmp and file11.bmp, and row6.bmp is the row already done, which is
            // still reported.
            for (size_t i = k; i < positions.size(); i += n)
                expected.push_back(positions[i]);
            std::vector<std::string> got;
            for (const ReportRow& row : ReadReport(dir.File(report))) {
                got.push_back(row.Source);
                ++reported[row.Source];
            }
            // Sorted because -j 2 does not fix the order of the report lines.
            std::sort(expected.begin(), expected.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expected) << "share " << shard << " is not every N-th file from K";
        }
        // Across all shares every position is reported, and the loop below checks that none is
        // reported twice.
        EXPECT_EQ(reported.size(), positions.size());
        for (const auto& [source, count] : reported)
            EXPECT_EQ(count, 1) << source;
        // Together the shares produce exactly the files of the single unsharded run, with the same
        // bytes.
        EXPECT_EQ(FolderContents(dir.File(out)), FolderContents(dir.File("plain")));
    }

    // Each of these must be refused as a usage error: K not below N, N of zero, signs, missing or
    // extra parts, a space, and a count too large to fit. The single quotes keep the shell from
    // splitting "1/ 3".
    for (const char* bad : {"3/3", "0/0", "-1/3", "1", "a/3", "1/3/4", "1/ 3", "+1/3", "1/99999999999999999999"}) {
        Result r = ConvertIn(dir.Path(), std::string("--to png --out bad --files-from all.list --shard '") + bad + "'");
        EXPECT_EQ(r.Status, 2) << bad << "\n" << r.Out;
    }
    // None of the refused runs created its output folder.
    EXPECT_FALSE(fs::exists(dir.File("bad")));
}

TEST(LargeBatch, ReportCarriesAnyFileNameAsValidJson)
{
    TempDir dir;
    // kGood is a valid image, kTorn is a broken file the converter fails on, and kMissing is never
    // created.
    enum TKind { kGood, kTorn, kMissing };
    struct Name {
        std::string Text;
        TKind Kind;
        bool Utf8;
    };
    const Name names[] = {
        {"quote\"d.bmp", kGood, true},
        {"back\\slash.bmp", kTorn, true},
        {"tab\tand\nnewline.bmp", kGood, true},
        {"controls \x01\x1f\x7f.bmp", kTorn, true},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\xbc.bmp", kGood, true},
        {"latin-1 \xe9.bmp", kTorn, false},
        {"surrogate \xed\xa0\x80.bmp", kGood, false},
        {"overlong \xc0\xaf.bmp", kGood, false},
        {"cut short \xe2\x82.bmp", kTorn, false},
        {"missing \xff \"quote\\.bmp", kMissing, false},
    };
    std::string list;
    for (const Name& name : names) {
        // The seed comes from the list length, which grows with each name, so the good files
        // differ.
        if (name.Kind == kGood)
            MakeBmp(dir.File(name.Text), 5, 3, static_cast<uint8_t>(list.size()));
        if (name.Kind == kTorn)
            MakeTornBmp(dir.File(name.Text));
        // Each name ends with a NUL, so names that hold tabs or newlines pass through --null
        // whole.
        list += name.Text + '\0';
    }
    WriteText(dir.File("list"), list);
    // The whole run is timed so that it can bound each row's Milliseconds.
    const auto start = std::chrono::steady_clock::now();
    Result r = ConvertIn(dir.Path(), "--to png -j 2 --out out --null --files-from list --report report.jsonl");
    const double runMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Status 1 because the torn and missing files fail.
    EXPECT_EQ(r.Status, 1) << r.Out;

    const std::vector<ReportRow> rows = ReadReport(dir.File("report.jsonl"));
    // One row for each listed name, the missing one included.
    ASSERT_EQ(rows.size(), std::size(names));
    for (const Name& name : names) {
        SCOPED_TRACE(name.Text);
        // Rows are found by exact name, since -j 2 leaves their order open.
        auto row = std::find_if(rows.begin(), rows.end(),
                                [&name](const ReportRow& line) { return ExactSource(line) == name.Text; });
        ASSERT_NE(row, rows.end()) << "no line gives this name back";
        // A Base64 copy of the source appears exactly when the name is not valid UTF-8.
        EXPECT_EQ(row->SourceBase64.empty(), name.Utf8);
        if (name.Utf8) {
            EXPECT_EQ(row->Source, name.Text);
        }
        EXPECT_EQ(row->State, name.Kind == kGood ? "converted" : "failed");
        EXPECT_EQ(row->Output.empty(), name.Kind != kGood);
        EXPECT_EQ(row->Reason.empty(), name.Kind == kGood);
        // Each file's time is its own share of the run: a conversion takes
        // some time, and no file takes longer than the whole run.
        if (name.Kind == kGood) {
            EXPECT_GT(row->Milliseconds, 0);
        }
        EXPECT_GE(row->Milliseconds, 0);
        EXPECT_LE(row->Milliseconds, runMilliseconds);
        // For names that are not UTF-8, the output path is checked below through ExactOutput
        // instead of the plain field.
        if (name.Kind == kGood && name.Utf8) {
            EXPECT_TRUE(fs::exists(dir.File(row->Output)));
        }
        // An output name that is not UTF-8 comes whole as output_base64.
        EXPECT_EQ(row->OutputBase64.empty(), name.Utf8 || name.Kind != kGood);
        if (name.Kind == kGood) {
            // The output path is out/ followed by the source name with its last four characters,
            // ".bmp", replaced by ".png".
            EXPECT_EQ(ExactOutput(*row), "out/" + name.Text.substr(0, name.Text.size() - 4) + ".png");
            EXPECT_TRUE(fs::exists(dir.File(ExactOutput(*row))));
        }
    }

    // A second run appends to the report.
    EXPECT_EQ(ConvertIn(dir.Path(), "--to png --out out --report report.jsonl " + Quote(names[0].Text)).Status, 0);
    // The report holds the earlier rows plus one more.
    EXPECT_EQ(ReadReport(dir.File("report.jsonl")).size(), std::size(names) + 1);
    // A report that cannot be written fails the run, though the file converted.
    r = ConvertIn(dir.Path(), "--to png --out out --report /dev/full " + Quote(names[0].Text));
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Out.find("cannot write the report"), std::string::npos) << r.Out;
}

TEST(LargeBatch, ReportLinesAreWrittenAsEachFileFinishes)
{
    TempDir dir;
    MakeBmp(dir.File("a.bmp"), 4, 4, 1);
    MakeBmp(dir.File("b.bmp"), 4, 4, 2);
    // A GIF of a few bytes whose 6000 x 6000 screen takes the run seconds to
    // fill and compress: the lines of the first two files must be in the
    // report while it works on it.
    WriteBytes(dir.File("slow.gif"), hostile::GifWithScreen(6000, 6000));
    const std::string report = dir.File("report.jsonl");
    const std::string status = dir.File("status");
    // The converter runs in a background subshell, so the command returns 0 at once. Its exit code
    // reaches the status file only after it ends, so a missing status file means the run is still
    // working.
    ASSERT_EQ(testsupport::Run("cd " + Quote(dir.Path()) + " && (" + Converter() +
                               " --to png --png-level 9 -j 1 --out out --report report.jsonl a.bmp b.bmp slow.gif"
                               " >/dev/null 2>&1; echo $? > status) &"),
              0);
    const bool twoLinesWritten = WaitFor([&report] { return LinesIn(report) >= 2; });
    // Checked right after the two lines are seen: if the run has not ended yet, those lines were
    // written before the slow file finished.
    const bool runWorking = !fs::exists(status);
    // Takes a copy of the report at this moment, because the slow file's line is appended to the
    // same report later.
    if (fs::exists(report))
        fs::copy_file(report, dir.File("early.jsonl"));

    EXPECT_TRUE(twoLinesWritten) << "the lines of the finished files are not in the report";
    EXPECT_TRUE(runWorking) << "the run ended before the test could look";
    EXPECT_EQ(StatesAndSources(ReadReport(dir.File("early.jsonl"))),
              (std::vector<std::string>{"converted a.bmp", "converted b.bmp"}));
    // The shell redirection creates the status file before echo writes to it, so a size above zero
    // is waited for as well.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(status) && fs::file_size(status) > 0; }));
    EXPECT_EQ(StatesAndSources(ReadReport(report)),
              (std::vector<std::string>{"converted a.bmp", "converted b.bmp", "converted slow.gif"}));
}
