// The leaderboard as people and programs read it: the front page with each
// mode's top ten, a page per mode, a page per player with a chart of their
// results, and the JSON API; kept replays are linked from all of them. Every
// name is escaped for where it lands (HTML text, a link, a JSON string).
#pragma once

#include <string>

#include "server/db_worker.h"

extern const char *const MODE_PATHS[MODE_COUNT];  // "/coins", "/duality", "/arcade"

std::string html_escape(const std::string &text);
// Every byte but letters, digits and "-._~" as %XX, for a name in a path.
std::string percent_encode(const std::string &text);
std::string json_escape(const std::string &text);
// A Unix time in UTC, through strftime's format; empty when out of range.
std::string utc_time(int64_t seconds, const char *format);

// Whether every page's links offer the browser edition at /play/: set once
// at start, when the server serves it.
void pages_link_play(bool served);

// A copy this old (in seconds) is marked on the pages with its age: the
// database has not been read for a while, so newer scores may be missing.
constexpr int64_t STALE_COPY_SECONDS = 5;

// age: the copy's, in whole seconds.
std::string front_page(const Leaderboards &board, int64_t age);
std::string mode_page(const Leaderboards &board, int32_t mode, int64_t age);
// found: 1 the player has results, 0 none (a page that says so).
std::string player_page(const std::string &name, int found, const PlayerResults &results);
// The copy's age goes with the entries as "age_seconds".
std::string leaderboard_json(const Leaderboards &board, int32_t mode, int limit, int64_t age);
