// --verify-replay: one file read, one re-run, one line of result and an exit
// status a script can test; and the same re-run for a file to be watched.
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

WatchVetting vet_replay_to_watch(const char *path, std::vector<uint8_t> *bytes, std::string *refusal)
{
    std::string error;
    if (!replay_load_file(path, bytes, &error)) {
        fprintf(stderr, "kelvadrome: %s\n", error.c_str());
        return WATCH_FILE_REFUSED;
    }
    // Nothing else runs yet, so the one world is free for the re-run.
    ReplayCheck check;
    replay_check_aside(bytes->data(), bytes->size(), &check);
    if (check.verdict == VERDICT_UNREADABLE || check.verdict == VERDICT_OTHER_VERSION) {
        fprintf(stderr, "kelvadrome: %s: %s\n", path, check.message);
        return WATCH_FILE_REFUSED;
    }
    if (check.verdict == VERDICT_MATCHES)
        return WATCH_FILE_PROVEN;
    *refusal = replay_refusal(check);
    fprintf(stderr, "kelvadrome: %s: not shown. %s\n", path, refusal->c_str());
    return WATCH_FILE_UNPROVEN;
}
