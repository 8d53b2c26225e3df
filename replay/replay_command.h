// The command-line side of replays: checking a file without a window, and
// vetting a file to watch before the window opens.
#pragma once

// --verify-replay FILE: re-runs the game with no window, no audio and no files
// written, prints "mode M score S time T ticks N" for the re-run, and returns
// the exit status: 0 when it ends exactly as the file's trailer says, 1 (with
// the reason on standard error) when the file cannot be read, is damaged or
// altered, or plays out differently.
int verify_replay_command(const char *path);

// --replay FILE, before anything starts: true when the file can be played back
// by this game; otherwise prints why on standard error and returns false.
bool replay_to_watch_is_playable(const char *path);
