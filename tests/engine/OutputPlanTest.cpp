/*
 * Tests TOutputPlanner, which decides for each source whether it is converted, skipped or failed,
 * and under which output names. The planner is built from the output settings and the convert
 * options, every source of the run is registered with AddSource, and then Plan turns each source
 * into a TPlannedRow holding a verdict, output names, a reason and the ReplacesSource flag.
 * Sources must be registered before any row is planned, because a row can fail over a file that a
 * later row reads. The tests build real files in temporary folders. Several of them hand the plan
 * to ConvertRowCaught, to check that the engine writes the planned names, keeps times and skips
 * rows without loading them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "BatchStep.h"
#include "Bitmap.h"
#include "ConvertEngine.h"
#include "FormatTable.h"
#include "OutputPlan.h"
#include "TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using V = TPlannedRow::TVerdict;

TFormatCode CodeOf(const char* name)
{
    // The name must be one that FormatForTargetName knows, since its result is dereferenced
    // without a check.
    return FormatForTargetName(name)->Code;
}

void MakeImage(const std::string& path)
{
    // Creates the parent folders first, so that nested sources such as a/photo.bmp can be made in
    // an empty TempDir.
    fs::create_directories(fs::path(path).parent_path());
    TBitmap bmp(4, 3, pf24bit);
    // Each row is 4 pixels of 3 bytes, so 12 bytes, in one grey level per row: 20, 80 and 140.
    for (int y = 0; y < 3; ++y)
        std::fill(bmp.ScanLine(y), bmp.ScanLine(y) + 12, static_cast<uint8_t>(60 * y + 20));
    bmp.SaveToFile(path);
}

void Touch(const std::string& path)
{
    // A one-byte placeholder: the planner only needs the name to be taken, and the size check in
    // EveryTargetWritesItsPlannedNames can tell such a placeholder from a written output.
    WriteBytes(path, {'x'});
}

TOutputPlanSettings Settings(const std::string& outputDir, uint8_t existing, bool inPlace = false)
{
    // Positional fields: the output folder (empty converts beside the source), the policy for
    // existing files, whether replacing sources is allowed, and the text appended to refusals, as
    // seen in the reasons checked below.
    return {outputDir, existing, inPlace, "; use --in-place to allow it"};
}

// Plans the sources in order, each to the target named, with every source registered first.
std::vector<TPlannedRow> PlanAll(const TOutputPlanSettings& settings, const std::vector<std::string>& sources,
                                 const char* target, const std::string& treeRoot = "",
                                 const TConvertOptions& options = TConvertOptions())
{
    TOutputPlanner planner(settings, options);
    // Every source is registered before the first Plan, so the planner knows all the files this
    // run reads.
    for (const std::string& source : sources)
        planner.AddSource(source);
    std::vector<TPlannedRow> rows;
    // Rows are planned in source order, so the first source to claim an output name keeps it and
    // later ones must fail or be renamed.
    for (const std::string& source : sources)
        rows.push_back(planner.Plan(source, CodeOf(target), treeRoot));
    return rows;
}

} // namespace

TEST(OutputPlan, ExistingOutputsFollowThePolicy)
{
    struct Case {
        const char* Name;
        uint8_t Policy;
        // A name that starts with '@' stands for a dangling symbolic link rather than a file.
        std::vector<std::string> Existing; // in the destination, before the run
        V Verdict;
        std::string Output;      // Convert: the planned name, in the destination
        std::string ReasonStart; // Skip, Fail
    } cases[] = {
        {"replace writes over it", efReplace, {"p.png"}, V::Convert, "p.png", ""},
        {"skip leaves the row", efSkip, {"p.png"}, V::Skip, "", "out/p.png already exists"},
        {"skip converts a new file", efSkip, {}, V::Convert, "p.png", ""},
        {"rename numbers past the taken names", efRename, {"p.png", "p (1).png"}, V::Convert, "p (2).png", ""},
        {"rename keeps a free name", efRename, {"p (1).png"}, V::Convert, "p.png", ""},
        {"a dangling link is taken too", efRename, {"@p.png"}, V::Convert, "p (1).png", ""},
    };
    // Each case gets its own TempDir, so files made by one case never count as taken in the next.
    for (const Case& c : cases) {
        TempDir dir;
        MakeImage(dir.File("p.bmp"));
        fs::create_directory(dir.File("out"));
        for (const std::string& name : c.Existing) {
            // A dangling link must count as taken even though its target does not exist; the last
            // case expects a rename to p (1).png.
            if (name[0] == '@')
                fs::create_symlink(dir.File("nowhere"), dir.File("out/" + name.substr(1)));
            else
                Touch(dir.File("out/" + name));
        }
        const TPlannedRow row = PlanAll(Settings(dir.File("out"), c.Policy), {dir.File("p.bmp")}, "PNG")[0];
        EXPECT_EQ(row.Verdict, c.Verdict) << c.Name << ": " << row.Reason;
        if (c.Verdict == V::Convert)
            EXPECT_EQ(row.OutputNames, std::vector<std::string>{dir.File("out/" + c.Output)}) << c.Name;
        else
            EXPECT_EQ(row.Reason.rfind(dir.File(c.ReasonStart), 0), 0u) << c.Name << ": " << row.Reason;
    }
}

TEST(OutputPlan, TwoSourcesOfOneOutputNameNeverShareIt)
{
    TempDir dir;
    const std::vector<std::string> sources = {dir.File("a/photo.bmp"), dir.File("b/photo.bmp"), dir.File("c/photo.bmp")};
    for (const std::string& source : sources)
        MakeImage(source);
    fs::create_directory(dir.File("out"));
    // Under both replace and skip, the clash is within the run rather than with a file on disk, so
    // rows 1 and 2 fail and name the first source as the owner of out/photo.png.
    for (uint8_t policy : {efReplace, efSkip}) {
        const std::vector<TPlannedRow> rows = PlanAll(Settings(dir.File("out"), policy), sources, "PNG");
        EXPECT_EQ(rows[0].Verdict, V::Convert);
        for (size_t i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].Verdict, V::Fail);
            EXPECT_EQ(rows[i].Reason, dir.File("out/photo.png") + " would overwrite the output of " + sources[0]);
        }
    }
    // The rename policy numbers later claimants instead: row 0 keeps photo.png, and rows 1 and 2
    // get photo (1).png and photo (2).png.
    const std::vector<TPlannedRow> renamed = PlanAll(Settings(dir.File("out"), efRename), sources, "PNG");
    EXPECT_EQ(renamed[1].OutputNames[0], dir.File("out/photo (1).png"));
    EXPECT_EQ(renamed[2].OutputNames[0], dir.File("out/photo (2).png"));
    // The tree keeps them apart without any renaming.
    const std::vector<TPlannedRow> tree = PlanAll(Settings(dir.File("out"), efReplace), sources, "PNG", dir.Path());
    for (size_t i = 0; i < sources.size(); ++i)
        EXPECT_EQ(tree[i].OutputNames[0], dir.File("out/" + std::string(1, char('a' + i)) + "/photo.png"));
}

namespace {

// photo.bmp and other.bmp, each reached again from out/: photo.bmp through a
// symbolic link, other.bmp through a hard link.
void MakeLinkedSources(const TempDir& dir)
{
    MakeImage(dir.File("photo.bmp"));
    MakeImage(dir.File("other.bmp"));
    fs::create_directory(dir.File("out"));
    // Converting photo.bmp or other.bmp to BMP into out/ would write through these links onto the
    // sources themselves.
    fs::create_symlink(dir.File("photo.bmp"), dir.File("out/photo.bmp"));
    fs::create_hard_link(dir.File("other.bmp"), dir.File("out/other.bmp"));
}

} // namespace

TEST(OutputPlan, SourcesAreNeverReplacedUnlessAllowed)
{
    TempDir dir;
    MakeLinkedSources(dir);
    struct Case {
        const char* Name;
        std::string OutputDir;
        std::string Source;
        std::string Reason;
    } cases[] = {
        {"beside itself", "", dir.File("photo.bmp"), "photo.bmp would replace its own source"},
        {"through a symbolic link", dir.File("out"), dir.File("photo.bmp"), "photo.bmp would replace its own source"},
        {"through a hard link", dir.File("out"), dir.File("other.bmp"), "other.bmp would replace its own source"},
    };
    for (const Case& c : cases) {
        // An empty output folder converts beside the source, so photo.bmp to BMP targets photo.bmp
        // itself. The reason names only the file and ends with the settings' suffix.
        TPlannedRow refused = PlanAll(Settings(c.OutputDir, efReplace), {c.Source}, "BMP")[0];
        EXPECT_EQ(refused.Verdict, V::Fail) << c.Name;
        EXPECT_TRUE(refused.ReplacesSource) << c.Name;
        EXPECT_EQ(refused.Reason, c.Reason + "; use --in-place to allow it") << c.Name;
        // The same rows with in-place allowed are converted, yet they still report ReplacesSource.
        TPlannedRow allowed = PlanAll(Settings(c.OutputDir, efReplace, true), {c.Source}, "BMP")[0];
        EXPECT_EQ(allowed.Verdict, V::Convert) << c.Name;
        EXPECT_TRUE(allowed.ReplacesSource) << c.Name;
    }
    // A row may not write over a file a later row reads either.
    MakeImage(dir.File("x.bmp"));
    Touch(dir.File("x.png"));
    // x.bmp to PNG would write x.png, which is the second source of this run, so row 0 fails even
    // though that source is planned after it. Row 1 is not checked here.
    const std::vector<TPlannedRow> rows = PlanAll(Settings("", efReplace), {dir.File("x.bmp"), dir.File("x.png")}, "PNG");
    EXPECT_EQ(rows[0].Verdict, V::Fail);
    EXPECT_EQ(rows[0].Reason, dir.File("x.png") + " would replace " + dir.File("x.png") +
                                  ", which this run also converts; use --in-place to allow it");
}

// A run that comes upon the outputs of an earlier one among its sources
// skips them, whatever the policy; any other file is planned as usual.
TEST(OutputPlan, AFileThatWouldReplaceItselfCanBeSkipped)
{
    // SkipWhenItself is called without AddSource, so the planner knows no other sources. The x.bmp
    // case is therefore not skipped even though x.png exists, and missing.bmp is not skipped even
    // though its planned output has the same path as the source.
    TempDir dir;
    MakeLinkedSources(dir);
    MakeImage(dir.File("x.bmp"));
    Touch(dir.File("x.png"));
    struct Case {
        const char* Name;
        std::string OutputDir;
        std::string Source;
        const char* Target;
        std::string Reason; // "" when not skipped
    } cases[] = {
        {"beside itself", "", dir.File("photo.bmp"), "BMP", "photo.bmp would replace its own source"},
        {"through a symbolic link", dir.File("out"), dir.File("photo.bmp"), "BMP",
         "photo.bmp would replace its own source"},
        {"through a hard link", dir.File("out"), dir.File("other.bmp"), "BMP",
         "other.bmp would replace its own source"},
        {"an output of another file", "", dir.File("x.bmp"), "PNG", ""},
        {"written elsewhere", dir.File("out"), dir.File("x.png"), "PNG", ""},
        {"a name that is not there", "", dir.File("missing.bmp"), "BMP", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The skip happens under every existing-file policy, and the skipped row carries no output
        // names.
        for (uint8_t policy : {efReplace, efSkip, efRename}) {
            TOutputPlanner planner(Settings(c.OutputDir, policy), TConvertOptions());
            const std::optional<TPlannedRow> row = planner.SkipWhenItself(c.Source, CodeOf(c.Target));
            // ASSERT rather than EXPECT, so that row is only dereferenced when the case expects a
            // skip.
            ASSERT_EQ(row.has_value(), !c.Reason.empty());
            if (row) {
                EXPECT_EQ(row->Verdict, V::Skip);
                EXPECT_EQ(row->Reason, c.Reason);
                EXPECT_TRUE(row->OutputNames.empty());
            }
        }
        // Allowed in place, the file is converted over itself instead.
        TOutputPlanner inPlace(Settings(c.OutputDir, efReplace, true), TConvertOptions());
        // With in-place allowed, no case returns a row, not even the ones that would replace
        // themselves.
        EXPECT_FALSE(inPlace.SkipWhenItself(c.Source, CodeOf(c.Target)));
    }
}

TEST(OutputPlan, TreeRootMustHoldTheSource)
{
    TempDir dir;
    MakeImage(dir.File("shots/2024/a.bmp"));
    MakeImage(dir.File("elsewhere/b.bmp"));
    // GIF output under the tree root shots: shots/2024/a.bmp becomes out/2024/a.gif, while
    // elsewhere/b.bmp lies outside the root and its row fails.
    const auto rows = PlanAll(Settings(dir.File("out"), efReplace),
                              {dir.File("shots/2024/a.bmp"), dir.File("elsewhere/b.bmp")}, "GIF", dir.File("shots"));
    ASSERT_EQ(rows[0].Verdict, V::Convert);
    EXPECT_EQ(rows[0].OutputNames[0], dir.File("out/2024/a.gif"));
    EXPECT_EQ(rows[1].Verdict, V::Fail);
    EXPECT_EQ(rows[1].Reason, dir.File("elsewhere/b.bmp") + " is not inside the folder " + dir.File("shots"));
}

// The plan names what each writer writes: every target converts to exactly
// its planned names, made up where the run had to rename.
TEST(OutputPlan, EveryTargetWritesItsPlannedNames)
{
    TempDir dir;
    MakeImage(dir.File("in/p.bmp"));
    TConvertOptions options;
    // Both JPEG extension flags are set before OutputExtensions is asked for the names below.
    options.JpegOptions.Extensions = jeJpg | jeJfif;
    options.ExistingFiles = efRename;
    for (const TFormatInfo& format : FormatTable()) {
        // Skips targets that are not shown, have no target type or produce no extensions, and also
        // skips JP2.
        if (!format.Shown || !format.TargetType || OutputExtensions(*format.TargetType, options).empty() ||
            *format.TargetType == ttJP2)
            continue;
        // Each format gets its own folder, named after SaveAsText, so one format's placeholders
        // never force a rename for another.
        const std::string out = dir.File(std::string("out-") + format.SaveAsText);
        fs::create_directories(out);
        for (const std::string& ext : OutputExtensions(*format.TargetType, options))
            Touch(out + "/p" + ext); // taken: the run must rename
        TOutputPlanner planner({out, efRename, false, ""}, options);
        const TPlannedRow plan = planner.Plan(dir.File("in/p.bmp"), format.Code);
        TConvertEngine engine;
        engine.SetOptions(options);
        engine.SetOutputDir(out);
        // With &plan passed, the engine writes to the plan's names instead of choosing its own.
        const TRowOutcome outcome = ConvertRowCaught(engine, dir.File("in/p.bmp"), format.Code, &plan);
        ASSERT_FALSE(outcome.Failed) << format.SaveAsText << ": " << outcome.Message;
        // The outcome reports the last planned name.
        EXPECT_EQ(outcome.OutputName, plan.OutputNames.back()) << format.SaveAsText;
        for (const std::string& name : plan.OutputNames) {
            // Every planned name must have been numbered "p (1)." because the unnumbered ones are
            // taken.
            EXPECT_NE(name.find("p (1)."), std::string::npos) << name;
            // More than one byte, so a real output is told apart from a one-byte Touch
            // placeholder.
            EXPECT_GT(fs::file_size(name), 1u) << name;
        }
    }
}

TEST(OutputPlan, KeepTimeAndFoldersOfTheTree)
{
    TempDir dir;
    MakeImage(dir.File("shots/day/a.bmp"));
    // Index 0 is the access time, left unchanged by UTIME_OMIT; index 1 sets the modification time
    // to 1,000,000,000 s and 123,456,789 ns, a value a fresh write would not produce.
    const struct timespec old[2] = {{0, UTIME_OMIT}, {1'000'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("shots/day/a.bmp").c_str(), old, 0), 0);
    for (bool keepTime : {false, true}) {
        TConvertOptions options;
        options.KeepTime = keepTime;
        // Neither "kept" nor "fresh" exists yet; the tree plan has to create out/day.
        const std::string out = dir.File(keepTime ? "kept" : "fresh");
        TOutputPlanner planner({out, efReplace, false, ""}, options);
        // The destination folder need not exist yet: the tree makes it.
        const TPlannedRow plan = planner.Plan(dir.File("shots/day/a.bmp"), CodeOf("PNG"), dir.File("shots"));
        TConvertEngine engine;
        engine.SetOptions(options);
        ASSERT_FALSE(ConvertRowCaught(engine, dir.File("shots/day/a.bmp"), CodeOf("PNG"), &plan).Failed);
        struct stat st {};
        ASSERT_EQ(::stat((out + "/day/a.png").c_str(), &st), 0);
        // The output's modification time matches the source to the nanosecond exactly when
        // KeepTime is on.
        EXPECT_EQ(st.st_mtim.tv_sec == old[1].tv_sec && st.st_mtim.tv_nsec == old[1].tv_nsec, keepTime);
    }
}

TEST(OutputPlan, VerdictsReachTheRowWithoutLoading)
{
    // Positional fields: verdict, output names, reason, ReplacesSource.
    TPlannedRow skip{V::Skip, {}, "out/p.png already exists", false};
    TPlannedRow fail{V::Fail, {}, "p.bmp would replace its own source", true};
    TConvertEngine engine;
    // The source path does not exist, so the outcome can only come from the plan's verdict, with
    // the reason passed through as the message.
    const TRowOutcome skipped = ConvertRowCaught(engine, "/no/such/file.bmp", CodeOf("PNG"), &skip);
    EXPECT_TRUE(skipped.Skipped);
    EXPECT_FALSE(skipped.Failed);
    EXPECT_EQ(skipped.Message, skip.Reason);
    const TRowOutcome failed = ConvertRowCaught(engine, "/no/such/file.bmp", CodeOf("PNG"), &fail);
    EXPECT_TRUE(failed.Failed);
    EXPECT_EQ(failed.Message, fail.Reason);
}
