// Checks replay files one after another exactly as `kelvadrome --verify-replay`
// checks one, for the cross-target proof: built for node from the same
// sources, and natively beside the desktop game, both must print the same.
//   verify-replays FILE...   (output: per file its name, the check's own
//   lines and its exit status; then a count)
#include <cstdio>

#include "replay/replay_command.h"

int main(int argc, char **argv)
{
    // The check writes its result to standard output and a refusal to
    // standard error; the caller joins both, so keep them in order.
    setvbuf(stdout, nullptr, _IONBF, 0);
    int matched = 0;
    for (int i = 1; i < argc; ++i) {
        printf("== %s\n", argv[i]);
        const int status = verify_replay_command(argv[i]);
        printf("status %d\n", status);
        matched += status == 0;
    }
    printf("%d of %d replays verified\n", matched, argc - 1);
    return 0;
}
