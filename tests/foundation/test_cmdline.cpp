// The command line: the f rule, the long options and their exits, and where
// the score host comes from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/cmdline.h"

namespace {

// Everything one parse leaves behind; status starts at -1 in parse, so a case where
// parse_command_line never sets it shows up as -1.
struct Parsed {
    CmdlineVerdict verdict;
    int status;
    LaunchOptions options;
    std::string replay;  // options.replay_path points into argv, gone after parse
    std::string out, err;
};

Parsed parse(const std::vector<std::string> &args)
{
    // The program name goes first, so parse({"f"}) yields argc 2 and argv {"kelvadrome", "f",
    // nullptr}.
    std::vector<std::string> copy = {"kelvadrome"};
    copy.insert(copy.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers point into the strings of copy, which must outlive the call and not be resized
    // meanwhile.
    for (std::string &a : copy)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    Parsed p;
    p.status = -1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The count leaves out the trailing null pointer.
    p.verdict = parse_command_line(int(argv.size()) - 1, argv.data(), &p.options, &p.status);
    // Copied here, while copy still holds the text; "(none)" lets tests compare a missing replay
    // as a string.
    p.replay = p.options.replay_path ? p.options.replay_path : "(none)";
    // Flushed so that text still buffered by stdio reaches the capture before it is read.
    fflush(stdout);
    fflush(stderr);
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

// Brackets mark each argument, so an empty one stays visible in failure output: {"", "f"} prints
// "[][f]".
std::string joined(const std::vector<std::string> &args)
{
    std::string s;
    for (const std::string &a : args)
        s += "[" + a + "]";
    return s;
}

class CommandLine : public ::testing::Test {
protected:
    // Cleared before and after each test, so a variable set by the runner or by an earlier test
    // cannot change a parse.
    void SetUp() override { unsetenv("KELVADROME_SCORE_HOST"); }
    void TearDown() override { unsetenv("KELVADROME_SCORE_HOST"); }
};

}  // namespace

TEST_F(CommandLine, WindowOrFullScreen)
{
    struct Case {
        std::vector<std::string> args;
        bool windowed;
    } cases[] = {
        {{}, false},
        {{"f"}, true},
        {{"fast"}, true},
        {{"x", "f"}, true},
        {{"-f"}, false},
        {{"F"}, false},
        {{""}, false},
        {{"window"}, false},
        {{"--window"}, true},
        {{"--fullscreen"}, false},
        {{"f", "--fullscreen"}, false},  // said outright beats the f rule
        {{"--fullscreen", "f"}, false},
        {{"--fullscreen", "--window"}, true},
        {{"--score-host", "fast.example.org"}, false},  // a value is not the f rule
    };
    // Each case must still lead to play; only the window choice differs.
    for (const Case &c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.verdict, CMDLINE_PLAY) << joined(c.args);
        EXPECT_EQ(p.options.windowed, c.windowed) << joined(c.args);
    }
}

TEST_F(CommandLine, OptionsThatEndTheRun)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *out_starts, *err_has;
    } cases[] = {
        {{"--help"}, 0, "Usage: kelvadrome", ""},
        {{"f", "--help"}, 0, "Usage: kelvadrome", ""},
        {{"--version"}, 0, "kelvadrome 1.", ""},
        {{"--bogus"}, 64, "", "Usage: kelvadrome"},
        {{"--"}, 64, "", "unknown option"},
        {{"--window=yes"}, 64, "", "takes no value"},
        {{"--score-host"}, 64, "", "needs a value"},
        {{"--score-host", ""}, 64, "", "--score-host"},
        {{"--score-host", "host:0"}, 64, "", "port"},
        {{"--score-host=a/b"}, 64, "", "a/b"},
    };
    for (const Case &c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.verdict, CMDLINE_EXIT) << joined(c.args);
        EXPECT_EQ(p.status, c.status) << joined(c.args);
        // rfind with position 0 checks that the output starts with out_starts; an empty out_starts
        // always passes.
        EXPECT_EQ(p.out.rfind(c.out_starts, 0), 0u) << joined(c.args) << p.out;
        // An empty err_has is found at position 0, so those cases place no demand on stderr.
        EXPECT_NE(p.err.find(c.err_has), std::string::npos) << joined(c.args) << p.err;
    }
}

TEST_F(CommandLine, ScoreHostFromTheOptionOrTheEnvironment)
{
    // With neither the option nor the variable, score_host is the empty string.
    EXPECT_STREQ(parse({}).options.score_host, "");
    EXPECT_STREQ(parse({"--score-host", "127.0.0.1:9000"}).options.score_host, "127.0.0.1:9000");
    EXPECT_STREQ(parse({"--score-host=scores.example.org"}).options.score_host,
                 "scores.example.org");
    EXPECT_TRUE(parse({"--uncapped"}).options.uncapped);

    // The variable supplies the host only when the command line gives none.
    setenv("KELVADROME_SCORE_HOST", "localhost:7000", 1);
    EXPECT_STREQ(parse({}).options.score_host, "localhost:7000");
    EXPECT_STREQ(parse({"--score-host", "other:1"}).options.score_host, "other:1");

    // A malformed variable that nothing overrides ends the run with status 64 and names the
    // variable.
    setenv("KELVADROME_SCORE_HOST", "bad host", 1);
    Parsed bad = parse({});
    EXPECT_EQ(bad.verdict, CMDLINE_EXIT);
    EXPECT_EQ(bad.status, 64);
    EXPECT_NE(bad.err.find("KELVADROME_SCORE_HOST"), std::string::npos) << bad.err;
    // The command line wins, so a bad variable it overrides does no harm.
    EXPECT_EQ(parse({"--score-host", "good:1"}).verdict, CMDLINE_PLAY);

    setenv("KELVADROME_SCORE_HOST", "", 1);  // set but empty: as if unset
    EXPECT_EQ(parse({}).verdict, CMDLINE_PLAY);
}

// A file manager hands a downloaded game over as a bare path; it is watched,
// and a name starting with f does not turn the window on.
TEST_F(CommandLine, BareReplayFileIsWatched)
{
    struct Case {
        std::vector<std::string> args;
        const char *replay;  // null: none
        bool windowed;
    };
    // A null replay means no replay path is expected; only names ending in exactly lower-case
    // ".kvr" with something before it are taken as replays.
    const Case cases[] = {
        {{"/home/ann/Downloads/42.kvr"}, "/home/ann/Downloads/42.kvr", false},
        {{"fun.kvr"}, "fun.kvr", false},
        {{"f", "fun.kvr"}, "fun.kvr", true},
        {{"--replay", "a.kvr", "b.kvr"}, "a.kvr", false},  // the option wins
        {{".kvr"}, nullptr, false},
        {{"fun.kvr.txt"}, nullptr, true},
        {{"game.KVR"}, nullptr, false},
    };
    for (const Case &c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.verdict, CMDLINE_PLAY) << joined(c.args);
        // A null expectation compares against the "(none)" that parse stores when no replay path
        // was set.
        EXPECT_EQ(p.replay, c.replay ? c.replay : "(none)") << joined(c.args);
        EXPECT_EQ(p.options.windowed, c.windowed) << joined(c.args);
    }
}
