// Opening the web page: xdg-open runs in a grandchild that nobody waits for,
// so a browser that takes its time (or never comes) cannot hold up a frame.
// Alone in this file so that a test binary can bring its own open_web_page.
#include "platform/platform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

extern char **environ;

namespace {

bool program_on_path(const char *name)
{
    const char *path = getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        if (access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

void open_web_page()
{
    // Without an opener the button would do nothing at all; say what is missing.
    if (!program_on_path("xdg-open")) {
        printf("Cannot open %s: xdg-open was not found (install the xdg-utils package)\n",
               web_page_url());
        return;
    }
    // The shell backgrounds xdg-open and exits at once; waiting for it is
    // over in a moment and leaves no zombie, while the opener itself is
    // adopted by init. Its output would only clutter the game's terminal.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The X connection and audio descriptors are none of the browser's business.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    char sh[] = "/bin/sh", dash_c[] = "-c", name[] = "kv-open";
    char script[] = "xdg-open \"$1\" </dev/null >/dev/null 2>&1 &";
    // posix_spawn wants writable argument strings.
    std::string url = web_page_url();
    char *argv[] = {sh, dash_c, script, name, &url[0], nullptr};

    pid_t pid;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}
