// The progress bar fits the terminal: its line is worked out for the width,
// and the converter asks the terminal for it at every draw.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "ProgressReporter.h"
#include "TestSupport.h"

using namespace testsupport;
using namespace clitest;

namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The lines a terminal shows of what was written to it: cut at every carriage
// return and newline, with the erase-to-end-of-line sequences taken out.
std::vector<std::string> DrawnLines(const std::string& output)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < output.size(); ++i) {
        if (output.compare(i, 3, "\033[K") == 0) {
            i += 2;
        } else if (output[i] == '\r' || output[i] == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += output[i];
        }
    }
    std::erase_if(lines, [](const std::string& line) { return line.empty(); });
    return lines;
}

struct TerminalRun {
    int Status = -1;
    std::string Output; // what the converter wrote to the terminal
};

// Runs the converter in dir with its stderr on a pseudo-terminal columns
// wide; once resizeAfter bytes have been read, the window is made
// newColumns wide. Stdout goes to /dev/null.
TerminalRun ConvertOnTerminal(const std::string& dir, const std::vector<std::string>& arguments, int columns,
                              size_t resizeAfter, int newColumns)
{
    TerminalRun run;
    int master = -1;
    int slave = -1;
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return run;
    }
    const std::string program = Converter();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::chdir(dir.c_str()) != 0)
            ::_exit(127);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close(master);
        ::close(slave);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(slave);
    bool resized = false;
    char buffer[65536];
    for (;;) {
        // Once the program is gone the master reads EIO: its output is all there.
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        run.Output.append(buffer, static_cast<size_t>(got));
        if (!resized && run.Output.size() >= resizeAfter) {
            size.ws_col = static_cast<unsigned short>(newColumns);
            ::ioctl(master, TIOCSWINSZ, &size);
            resized = true;
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

TEST(ProgressLine, FitsTheWidthAndKeepsTheCountsLongest)
{
    // Six-digit counts: what a large batch shows, and what wrapped at 80 columns.
    struct Case {
        int Columns;
        std::vector<std::string> Shows;
        std::vector<std::string> Leaves;
    };
    const Case cases[] = {
        {200, {"[", "123456/654321 files", ", 12345 failed", ", 2345.6 files/s"}, {}},
        {80, {"[", "123456/654321 files", ", 12345 failed", ", 2345.6 files/s"}, {}},
        {60, {"[", "123456/654321 files", ", 12345 failed", ", 2346/s"}, {"files/s"}},
        {50, {"[", "123456/654321 files", ", 12345 failed"}, {"/s"}},
        {40, {"123456/654321, 12345 failed"}, {"[", "files"}},
        {20, {"123456/654321"}, {"failed"}},
        {10, {}, {"123456/654321"}},
    };
    for (const Case& c : cases) {
        const std::string line = ProgressLine(123456, 654321, 12345, 2345.6, c.Columns);
        SCOPED_TRACE(std::to_string(c.Columns) + " columns: " + line);
        EXPECT_LT(line.size(), static_cast<size_t>(c.Columns));
        for (const std::string& part : c.Shows)
            EXPECT_TRUE(Contains(line, part)) << part;
        for (const std::string& part : c.Leaves)
            EXPECT_FALSE(Contains(line, part)) << part;
    }
    // The widest bar, filled in proportion; a width not known is taken as 80.
    EXPECT_EQ(ProgressLine(50, 100, 0, 1.0, 200),
              "[###############...............] 50/100 files, 0 failed, 1.0 files/s");
    EXPECT_EQ(ProgressLine(123456, 654321, 12345, 2345.6, 0), ProgressLine(123456, 654321, 12345, 2345.6, 80));
}

TEST(ProgressLine, GivesWayInOrderAtEveryWidth)
{
    const std::string counts = "999999/999999";
    for (int columns = 1; columns <= 250; ++columns) {
        const std::string line = ProgressLine(999999, 999999, 999999, 99999.9, columns);
        SCOPED_TRACE(std::to_string(columns) + " columns: " + line);
        EXPECT_LT(line.size(), static_cast<size_t>(columns));
        EXPECT_EQ(Contains(line, counts), counts.size() < static_cast<size_t>(columns));
        // The rate goes before the bar, the bar before the failures.
        if (Contains(line, "/s")) {
            EXPECT_TRUE(Contains(line, "["));
        }
        if (Contains(line, "[")) {
            EXPECT_TRUE(Contains(line, "failed"));
        }
        const size_t bar = line.find(']');
        if (bar != std::string::npos) {
            EXPECT_GE(bar - 1, 10u) << "a bar narrower than ten places";
        }
    }
}

TEST(ProgressReporter, TheBarFollowsTheTerminalsWidth)
{
    // One name a hundred thousand times, its output there already: every row
    // is skipped at once, and the run is all progress bar with six-digit counts.
    TempDir dir;
    MakeBmp(dir.File("a.bmp"), 2, 2, 1);
    MakeBmp(dir.File("a.png"), 2, 2, 1);
    std::string list;
    for (int i = 0; i < 100000; ++i)
        list += "a.bmp\n";
    WriteBytes(dir.File("list"), std::vector<uint8_t>(list.begin(), list.end()));
    const std::vector<std::string> arguments = {"--to", "png", "--existing", "skip", "-j", "1", "--files-from", "list"};
    struct Case {
        int Columns;
        int NewColumns; // the window after a part of the run
    };
    for (const Case& c : {Case{80, 80}, Case{200, 40}}) {
        SCOPED_TRACE(std::to_string(c.Columns) + " then " + std::to_string(c.NewColumns) + " columns");
        const TerminalRun run = ConvertOnTerminal(dir.Path(), arguments, c.Columns, 64 * 1024, c.NewColumns);
        EXPECT_EQ(run.Status, 0);
        const std::vector<std::string> lines = DrawnLines(run.Output);
        ASSERT_GT(lines.size(), 1000u) << "the bar is drawn as the files go";
        size_t counted = 0;
        for (const std::string& line : lines) {
            ASSERT_LT(line.size(), static_cast<size_t>(c.Columns)) << line;
            counted += Contains(line, "/100000") ? 1 : 0;
        }
        EXPECT_EQ(counted, lines.size()) << "a line without the counts";
        // The last bar was drawn for the window as it is at the end.
        EXPECT_LT(lines.back().size(), static_cast<size_t>(c.NewColumns)) << lines.back();
        EXPECT_TRUE(Contains(lines.back(), "100000/100000")) << lines.back();
    }
}
