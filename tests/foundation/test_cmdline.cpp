// The window switch: the first character of any argument decides, and only a
// lowercase f counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline.h"

TEST(CommandLine, WindowSwitch)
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
    };
    for (const Case &c : cases) {
        std::vector<char *> argv;
        std::string program = "kelvadrome";
        argv.push_back(&program[0]);
        std::vector<std::string> copy = c.args;
        for (std::string &a : copy)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        std::string joined;
        for (const std::string &a : c.args)
            joined += "[" + a + "]";
        EXPECT_EQ(windowed_requested(int(argv.size()) - 1, argv.data()), c.windowed) << joined;
    }
}
