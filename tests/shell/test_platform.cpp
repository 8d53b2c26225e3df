// Opening the web page hands the address to xdg-open and returns while the
// opener is still running; a missing opener is named to the player.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "tests/common/scratch_dir.h"

namespace {

class WebPage : public ScratchDir {
protected:
    void SetUp() override
    {
        ScratchDir::SetUp();
        const char *path = getenv("PATH");
        old_path_ = path ? path : "";
        ASSERT_EQ(mkdir("bin", 0755), 0);
        setenv("PATH", (dir_ + "/bin").c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", old_path_.c_str(), 1);
        ScratchDir::TearDown();
    }
    std::string old_path_;
};

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool no_child_left()
{
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

}  // namespace

// The fake opener records its argument and then stays blocked on a FIFO until
// the test lets it go, so open_web_page can only return if it did not wait.
TEST_F(WebPage, OpensTheAddressWithoutWaitingForTheOpener)
{
    ASSERT_EQ(mkfifo("gate", 0600), 0);
    {
        std::ofstream script("bin/xdg-open");
        script << "#!/bin/sh\necho \"$1\" > " << dir_ << "/url.tmp\n"
               << "/bin/mv " << dir_ << "/url.tmp " << dir_ << "/url.txt\n"
               << "/bin/cat " << dir_ << "/gate > /dev/null\n";
    }
    ASSERT_EQ(chmod("bin/xdg-open", 0755), 0);

    open_web_page();
    EXPECT_TRUE(no_child_left());

    // The FIFO opens for writing once the opener waits on it; a generous
    // bound turns a broken opener into a failure instead of a hang.
    int gate = -1;
    for (int i = 0; i < 2000 && gate < 0; i++) {
        gate = open("gate", O_WRONLY | O_NONBLOCK);
        if (gate < 0)
            usleep(10000);
    }
    ASSERT_GE(gate, 0) << "the opener never ran";
    close(gate);
    EXPECT_EQ(slurp(dir_ + "/url.txt"), std::string(web_page_url()) + "\n");
}

TEST_F(WebPage, MissingOpenerSaysWhichPackageToInstall)
{
    testing::internal::CaptureStdout();
    open_web_page();
    fflush(stdout);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(no_child_left());
    EXPECT_NE(said.find("xdg-utils"), std::string::npos) << said;
    EXPECT_NE(said.find(web_page_url()), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}
