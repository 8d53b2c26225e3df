// The command line: the long options of a desktop program, and the short
// rule that any bare argument starting with a lowercase f, such as "f",
// asks for a window unless --window or --fullscreen says otherwise.
// Options live in one table in cmdline.cpp; adding one is adding a row.
#pragma once

#include "scores/protocol.h"

struct LaunchOptions {
    bool windowed = false;
    bool mode_chosen = false;  // --window or --fullscreen was given
    bool uncapped = false;  // no vsync wait and no frame pacing, for benchmarks
    char score_host[SCORE_HOST_MAX + 1] = "";  // empty: not chosen here
    const char *replay_path = nullptr;         // --replay: watch this recorded game
    const char *verify_replay_path = nullptr;  // --verify-replay: check it, no window
};

// What main does after parsing: play, or leave at once with this status (the
// message has been printed).
enum CmdlineVerdict { CMDLINE_PLAY, CMDLINE_EXIT };

constexpr int EXIT_USAGE = 64;  // sysexits' EX_USAGE

// Reads argv, and KELVADROME_SCORE_HOST when no --score-host was given, into
// *out. Prints --help and --version to standard output (exit status 0), and
// an unknown or malformed option with the usage to standard error (status
// EXIT_USAGE). An argument that is not an option and ends in ".kvr" is a
// replay to watch, unless --replay names one; the others follow the f rule
// and are otherwise ignored. An option's value is not such an argument.
CmdlineVerdict parse_command_line(int argc, char **argv, LaunchOptions *out, int *exit_status);
