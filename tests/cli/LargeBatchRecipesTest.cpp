// The README's "Large batches" recipes, run as written on a small folder tree:
// GNU parallel on one machine and over ssh, a Slurm job array, merging the
// reports and converting the failures again. ssh and sbatch are stand-ins
// that run their work on this machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "CliTestSupport.h"
#include "TestSupport.h"

using namespace testsupport;
using namespace clitest;
namespace fs = std::filesystem;

namespace {

// ssh [OPTIONS] HOST [--] COMMAND...: runs COMMAND here through a shell in the
// home folder, as ssh runs it on the host, so the quoting parallel does for ssh
// and its --workdir taken relative to the home folder are tried too. sshd sets
// SHELL to the login shell, and parallel's remote side runs its job with it.
constexpr const char* kFakeSsh = R"SH(#!/bin/bash
while [ $# -gt 0 ]; do
  case "$1" in
    --) shift; break ;;
    -[bcDEeFIiJLlmOopQRSWw]) shift 2 ;;
    -*) shift ;;
    *) shift; [ "${1:-}" = "--" ] && shift; break ;;
  esac
done
cd "$HOME" || exit 255
export SHELL=/bin/bash
exec bash -c "$*"
)SH";

// sbatch [--array=A-B[:S]] [--cpus-per-task=N] SCRIPT: runs every task of the
// array here at once, with the variables Slurm gives array tasks and each
// task's output where #SBATCH --output says. As with Slurm, --array on the
// command line wins over SBATCH_ARRAY_INX, which wins over the script's
// #SBATCH --array, and --cpus-per-task on the command line wins over the
// script's. This machine is the one node: a task that asks for more cores
// than it has could never start, and is refused as a cluster of such nodes
// would leave it pending.
constexpr const char* kFakeSbatch = R"SH(#!/bin/bash
set -u
range=""
script=""
cpus=""
for arg in "$@"; do
  case "$arg" in
    --array=*) range=${arg#--array=} ;;
    --cpus-per-task=*) cpus=${arg#--cpus-per-task=} ;;
    -*) ;;
    *) script=$arg ;;
  esac
done
directive() { sed -n "s/^#SBATCH --$1=//p" "$script" | head -n 1; }
[ -n "$cpus" ] || cpus=$(directive cpus-per-task)
if [ "${cpus:-1}" -gt "$(nproc)" ]; then
  echo "sbatch: a task asks for $cpus cores, more than the node's $(nproc): it would never start" >&2
  exit 1
fi
[ -n "$range" ] || range=${SBATCH_ARRAY_INX:-}
[ -n "$range" ] || range=$(directive array)
range=${range%%\%*}
step=1
if [[ $range == *:* ]]; then step=${range#*:}; range=${range%%:*}; fi
first=${range%-*}
last=${range#*-}
count=0
max=$first
for ((id = first; id <= last; id += step)); do count=$((count + 1)); max=$id; done
output=$(directive output)
output=${output:-slurm-%a.out}
for ((id = first; id <= last; id += step)); do
  SLURM_ARRAY_TASK_ID=$id SLURM_ARRAY_TASK_MIN=$first SLURM_ARRAY_TASK_MAX=$max \
  SLURM_ARRAY_TASK_STEP=$step SLURM_ARRAY_TASK_COUNT=$count SLURM_CPUS_PER_TASK=${cpus:-1} \
    bash "$script" > "${output//%a/$id}" 2>&1 &
done
wait
echo "Submitted batch job 1"
)SH";

// The shell block that follows "<!-- tested: NAME -->" in the README.
std::string ReadmeBlock(const std::string& name)
{
    std::ifstream in(std::string(RASTIVA_SOURCE_DIR) + "/README.md");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string opening = "<!-- tested: " + name + " -->\n```sh\n";
    const size_t start = text.find(opening);
    const size_t end = start == std::string::npos ? start : text.find("\n```\n", start + opening.size());
    if (end == std::string::npos) {
        ADD_FAILURE() << "the README has no block marked \"tested: " << name << "\"";
        return "false\n";
    }
    return text.substr(start + opening.size(), end + 1 - start - opening.size());
}

struct TreeFile {
    std::string Path;
    bool Torn;
};

// Unique names, since --out puts every result in one folder; names that need
// quoting on their way through parallel and ssh; two files that fail.
std::vector<TreeFile> ScanTree()
{
    std::vector<TreeFile> tree = {
        {"scans/2019/a.bmp", false},
        {"scans/2019/it's a \"scan\" $HOME.bmp", false},
        {"scans/2020/sub/c  d.bmp", false},
        {"scans/2020/sub/latin-1 \xe9.bmp", false},
        {"scans/2020/torn one.bmp", true},
        {"scans/2020/torn \xff.bmp", true},
    };
    for (int i = 0; i < 12; ++i)
        tree.push_back({"scans/2021/" + std::to_string(i % 3) + "/e" + std::to_string(i) + ".bmp", false});
    return tree;
}

void MakeTree(const fs::path& root, const std::vector<TreeFile>& tree)
{
    uint8_t seed = 0;
    for (const TreeFile& file : tree) {
        const fs::path path = root / file.Path;
        fs::create_directories(path.parent_path());
        if (file.Torn)
            MakeTornBmp(path.string());
        else
            MakeBmp(path.string(), 3 + seed % 7, 2 + seed % 5, static_cast<uint8_t>(seed * 37));
        ++seed;
    }
    WriteBytes((root / "scans/notes.txt").string(), {'n', 'o'}); // not selected by the recipes' find
}

void WriteScript(const fs::path& path, const std::string& text)
{
    WriteBytes(path.string(), std::vector<uint8_t>(text.begin(), text.end()));
    fs::permissions(path, fs::perms::owner_all);
}

// A folder with the tree, the stand-ins and the job array script.
void MakeWorkspace(const fs::path& root, const std::vector<TreeFile>& tree)
{
    MakeTree(root, tree);
    fs::create_directories(root / "stand-ins");
    WriteScript(root / "stand-ins/ssh", kFakeSsh);
    WriteScript(root / "stand-ins/sbatch", kFakeSbatch);
    WriteScript(root / "convert-array.sh", ReadmeBlock("slurm-script"));
}

Result RunBlock(const fs::path& root, const std::string& name, const std::string& environment = "")
{
    const fs::path script = root / ("block-" + name + ".sh");
    WriteScript(script, ReadmeBlock(name));
    Result r;
    // The workspace is the home folder: parallel keeps its own files there,
    // not in the home of whoever runs the tests, and --workdir is relative.
    r.Out = RunOutput("cd " + Quote(root.string()) + " && HOME=" + Quote(root.string()) + " PATH=" + Quote((root / "stand-ins").string()) + ":" +
                          Quote(BinDir()) + ":\"$PATH\" " + environment + " bash " + Quote(script.string()) + " 2>&1",
                      &r.Status);
    return r;
}

std::map<std::string, std::vector<uint8_t>> FolderContents(const fs::path& dir)
{
    std::map<std::string, std::vector<uint8_t>> files;
    if (fs::is_directory(dir))
        for (const auto& entry : fs::directory_iterator(dir))
            files[entry.path().filename().string()] = ReadBytes(entry.path().string());
    return files;
}

// Same names with the same bytes; on a difference names the files, not their bytes.
void ExpectSameFiles(const std::map<std::string, std::vector<uint8_t>>& actual,
                     const std::map<std::string, std::vector<uint8_t>>& expected)
{
    std::vector<std::string> actualNames, expectedNames;
    for (const auto& [name, bytes] : actual)
        actualNames.push_back(name);
    for (const auto& [name, bytes] : expected)
        expectedNames.push_back(name);
    ASSERT_EQ(actualNames, expectedNames);
    for (const auto& [name, bytes] : expected)
        EXPECT_TRUE(actual.at(name) == bytes) << name << " differs from the plain run's";
}

// What one plain run over every file of the tree writes.
std::map<std::string, std::vector<uint8_t>> PlainRunOutputs(const std::vector<TreeFile>& tree)
{
    TempDir dir;
    MakeTree(dir.Path(), tree);
    std::string arguments = "--to png --out plain";
    for (const TreeFile& file : tree)
        arguments.append(" ").append(Quote(file.Path));
    Result r = ConvertIn(dir.Path(), arguments);
    const bool anyTorn = std::any_of(tree.begin(), tree.end(), [](const TreeFile& file) { return file.Torn; });
    EXPECT_EQ(r.Status, anyTorn ? 1 : 0) << r.Out;
    return FolderContents(dir.Path() / "plain");
}

// Runs the README's merge block: its checks must print the file count and
// no duplicates, and the merged report must list every file once.
void ExpectEveryFileReportedOnce(const fs::path& root, const std::vector<TreeFile>& tree)
{
    Result merge = RunBlock(root, "merge");
    std::istringstream printed(merge.Out);
    size_t reported = 0;
    size_t twice = 1;
    printed >> reported >> twice;
    EXPECT_EQ(reported, tree.size()) << merge.Out;
    EXPECT_EQ(twice, 0u) << merge.Out;

    std::map<std::string, std::string> states;
    for (const ReportRow& row : ReadReport((root / "all.jsonl").string()))
        EXPECT_TRUE(states.emplace(ExactSource(row), row.State).second) << "reported twice: " << row.Source;
    for (const TreeFile& file : tree)
        EXPECT_EQ(states[file.Path], file.Torn ? "failed" : "converted") << file.Path;
    EXPECT_EQ(states.size(), tree.size());
}

void ExpectRecipeTools()
{
    ASSERT_TRUE(HaveTool("parallel") && HaveTool("jq") && HaveTool("base64"))
        << "GNU parallel and jq come with scripts/install-deps.sh";
}

} // namespace

TEST(LargeBatchRecipes, EachConvertsEveryFileOnceAsOnePlainRunDoes)
{
    ExpectRecipeTools();
    const std::vector<TreeFile> tree = ScanTree();
    const auto plain = PlainRunOutputs(tree);
    ASSERT_EQ(plain.size(), tree.size() - 2);
    struct Recipe {
        const char* Block;
        std::string Environment;
    };
    const Recipe recipes[] = {
        {"one-machine", ""},
        {"parallel", ""},
        {"parallel-ssh", ""},
        {"slurm-submit", ""},                        // the script's own --array=0-9
        {"slurm-submit", "SBATCH_ARRAY_INX=1-4"},    // tasks numbered from 1
        {"slurm-submit", "SBATCH_ARRAY_INX=5-11:2"}, // from 5, every other index
    };
    for (const Recipe& recipe : recipes) {
        SCOPED_TRACE(std::string(recipe.Block) + " " + recipe.Environment);
        TempDir root;
        MakeWorkspace(root.Path(), tree);
        Result run = RunBlock(root.Path(), recipe.Block, recipe.Environment);
        SCOPED_TRACE(run.Out);
        ExpectSameFiles(FolderContents(root.Path() / "converted"), plain);
        ExpectEveryFileReportedOnce(root.Path(), tree);
    }
}

TEST(LargeBatchRecipes, FailuresFromTheReportConvertOnceFixed)
{
    ExpectRecipeTools();
    const std::vector<TreeFile> tree = ScanTree();
    TempDir root;
    MakeWorkspace(root.Path(), tree);
    RunBlock(root.Path(), "one-machine");
    ExpectEveryFileReportedOnce(root.Path(), tree);

    std::vector<TreeFile> fixed = tree;
    for (TreeFile& file : fixed)
        file.Torn = false;
    MakeTree(root.Path(), fixed);
    const std::string retry = (root.Path() / "retry.jsonl").string();

    // One name a line: the name that is not UTF-8 comes back with U+FFFD in
    // it and names no file, as the README warns.
    Result r = RunBlock(root.Path(), "rerun");
    std::map<std::string, std::string> states;
    for (const ReportRow& row : ReadReport(retry))
        states[row.Source] = row.State;
    EXPECT_EQ(states, (std::map<std::string, std::string>{{"scans/2020/torn one.bmp", "converted"},
                                                          {"scans/2020/torn \xef\xbf\xbd.bmp", "failed"}}))
        << r.Out;

    fs::remove(retry);
    r = RunBlock(root.Path(), "rerun-exact");
    EXPECT_EQ(r.Status, 0) << r.Out;
    states.clear();
    for (const ReportRow& row : ReadReport(retry))
        states[ExactSource(row)] = row.State;
    EXPECT_EQ(states, (std::map<std::string, std::string>{{"scans/2020/torn one.bmp", "converted"},
                                                          {"scans/2020/torn \xff.bmp", "converted"}}));
    ExpectSameFiles(FolderContents(root.Path() / "converted"), PlainRunOutputs(fixed));
}
