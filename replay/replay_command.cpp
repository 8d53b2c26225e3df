// --verify-replay: one file read, one re-run, one line of result and an exit
// status a script can test.
#include "replay/replay_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "replay/replay_file.h"
#include "replay/replay_play.h"

int verify_replay_command(const char *path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!replay_load_file(path, &bytes, &error)) {
        fprintf(stderr, "kelvadrome: %s\n", error.c_str());
        return 1;
    }
    ReplayCheck check;
    replay_check(bytes.data(), bytes.size(), 0, &check);
    const bool replayed = check.verdict != VERDICT_UNREADABLE && check.verdict != VERDICT_OTHER_VERSION;
    if (replayed) {
        char line[128];
        format_replay_result(check.replayed, line, sizeof line);
        printf("%s\n", line);
    }
    if (check.verdict == VERDICT_MATCHES)
        return 0;
    fprintf(stderr, "kelvadrome: %s: %s\n", path, check.message);
    return 1;
}

bool replay_to_watch_is_playable(const char *path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ReplayInfo info;
    if (!replay_load_file(path, &bytes, &error)) {
        fprintf(stderr, "kelvadrome: %s\n", error.c_str());
        return false;
    }
    if (!replay_playable(bytes, &info, &error)) {
        fprintf(stderr, "kelvadrome: %s: %s\n", path, error.c_str());
        return false;
    }
    return true;
}
