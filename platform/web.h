// What the browser edition's shell asks of the page it runs in: the clock
// that leaves hidden time out, the saves kept in IndexedDB, notices shown
// beside the canvas, and the replay its address asks to watch. (The desktop
// has none of this; its shell is shell/.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Starts following the tab's visibility; the play clock runs from here.
void web_clock_start();
// Nanoseconds of visible time since web_clock_start: a tab in the background
// stops it, so a hidden tab's time never counts as play. game_clock_ms reads
// the same clock.
int64_t web_play_clock_ns();
bool web_tab_hidden();

// The folder the saves (hi-score lists, replays/) live in, mounted on
// IndexedDB and filled from it before main ran (platform/storage_web.js).
extern const char WEB_SAVE_DIR[];
// Whether saves reach IndexedDB. When the browser refused it, the game plays
// on with saves for this visit only, and the page has said so once.
bool web_storage_kept();
// Writes what changed since the last call to IndexedDB; cheap when nothing
// did, and never two at a time.
void web_storage_save();

// A line for the player beside the game, once per distinct text.
void web_notice(const char *text);

// The page's address can name a kept replay to watch: "/play/#watch=ID".
// Follows the address from start-up on; each one that asks is handed out
// once by web_watch_asked, with what followed "#watch=" as written.
void web_follow_watch_address();
bool web_watch_asked(std::string *id);
// Takes "#watch=..." off the address, so that a reload opens the menu.
void web_forget_watch_address();

// One file fetched from the page's own server at a time: a new fetch drops
// the answer of the one before. Its answer is handed out once, with status 0
// when none came in time.
struct WebFetched {
    int status = 0;
    std::vector<uint8_t> body;
};
void web_fetch_file(const std::string &path);
bool web_fetched_file(WebFetched *out);
