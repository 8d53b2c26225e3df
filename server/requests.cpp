// What a complete request asks for: scores and replays go to their own
// flows, pages are built from the leaderboard copy or a player's rows.
#include <memory>
#include <string>
#include <utility>

#include "server/check.h"
#include "server/db_worker.h"
#include "server/net.h"
#include "server/pages.h"
#include "server/replay_files.h"
#include "server/web_root.h"

namespace {

const char MSG_METHOD[] = "Only GET and HEAD requests are served";
const char MSG_SUBMIT_METHOD[] = "Scores are sent with GET";
const char MSG_REPLAY_METHOD[] = "Replays are sent with POST";

const char HTML[] = "text/html; charset=utf-8";
const char JSON[] = "application/json";

void handle_player(const ConnectionPtr &c)
{
    const std::string &name = c->line.player;
    bool plausible = !name.empty() && name.size() <= SCORE_NAME_MAX;
    for (char ch : name)
        plausible &= ch >= 0x20 && ch <= 0x7e;
    if (!plausible) {
        send_page(c, OUTCOME_NOT_FOUND, player_page(name, 0, PlayerResults()), HTML);
        return;
    }
    uint32_t ticket = await_database(c);
    db_player_results(name, [c, ticket](int found, const PlayerResults &results) {
        if (!database_answered(c, ticket))
            return;
        if (found == DB_AWAY)
            answer(c, OUTCOME_BUSY, MSG_BUSY);
        else if (found < 0)
            answer(c, OUTCOME_FAILED, MSG_SERVER_ERROR);
        else
            send_page(c, found ? OUTCOME_SERVED : OUTCOME_NOT_FOUND, player_page(c->line.player, found, results), HTML);
    });
}

// The browser edition's files, when this server serves them.
void handle_web_file(const ConnectionPtr &c)
{
    if (net.config.web_root.empty()) {
        answer(c, OUTCOME_NOT_FOUND, MSG_NOT_FOUND);
        return;
    }
    int status = 0;
    std::string response = web_file_response(net.config.web_root, c->line.web_path, c->buffer, c->used,
                                              c->line.head, &status);
    const Outcome outcome = status == 200   ? OUTCOME_SERVED
                            : status == 304 ? OUTCOME_NOT_MODIFIED
                            : status == 301 ? OUTCOME_REDIRECTED
                            : status == 400 ? OUTCOME_BAD_REQUEST
                                            : OUTCOME_NOT_FOUND;
    send_whole_answer(c, outcome, std::move(response));
}

RequestKind kind_of(Route route)
{
    switch (route) {
    case ROUTE_SUBMIT: return KIND_UPLOAD;
    case ROUTE_REPLAY:
    case ROUTE_REPLAY_METHOD: return KIND_REPLAY;
    case ROUTE_REPLAY_FILE:
    case ROUTE_BAD_REPLAY_ID: return KIND_REPLAY_FILE;
    case ROUTE_LEADERBOARD:
    case ROUTE_MODE:
    case ROUTE_PLAYER:
    case ROUTE_API:
    case ROUTE_BAD_QUERY: return KIND_PAGE;
    case ROUTE_WEB_FILE: return KIND_WEB_FILE;
    case ROUTE_HEALTH: return KIND_HEALTH;
    case ROUTE_METRICS: return KIND_METRICS;
    default: return KIND_OTHER;
    }
}

}  // namespace

void handle_request(const ConnectionPtr &c)
{
    c->phase = PHASE_WORKING;
    c->timer.cancel();
    Route route = route_request(c->buffer, c->used, &c->line);
    c->routed = true;
    c->kind = kind_of(route);
    std::shared_ptr<const Leaderboards> board = db_leaderboards();
    int64_t age = leaderboard_age_seconds(*board);
    switch (route) {
    case ROUTE_SUBMIT: handle_submission(c); break;
    case ROUTE_REPLAY: start_replay(c); break;
    case ROUTE_REPLAY_METHOD: answer(c, OUTCOME_WRONG_METHOD, MSG_REPLAY_METHOD); break;
    case ROUTE_LEADERBOARD: send_page(c, OUTCOME_SERVED, front_page(*board, age), HTML); break;
    case ROUTE_MODE: send_page(c, OUTCOME_SERVED, mode_page(*board, c->line.mode, age), HTML); break;
    case ROUTE_PLAYER: handle_player(c); break;
    case ROUTE_REPLAY_FILE: serve_replay_file(c); break;
    case ROUTE_BAD_REPLAY_ID: answer(c, OUTCOME_BAD_REPLAY_ID, MSG_BAD_REPLAY_ID); break;
    case ROUTE_API:
        send_page(c, OUTCOME_SERVED, leaderboard_json(*board, c->line.mode, c->line.limit, age), JSON);
        break;
    case ROUTE_BAD_QUERY:
        send_page(c, OUTCOME_BAD_REQUEST, "{\"error\": \"mode must be 0, 1 or 2, and limit 1 to " +
                              std::to_string(MODE_PAGE_ROWS) + "\"}\n", JSON);
        break;
    case ROUTE_METHOD: answer(c, OUTCOME_WRONG_METHOD, c->line.head ? MSG_SUBMIT_METHOD : MSG_METHOD); break;
    case ROUTE_HEALTH: handle_health(c); break;
    case ROUTE_METRICS: handle_metrics(c); break;
    case ROUTE_NOT_FOUND: answer(c, OUTCOME_NOT_FOUND, MSG_NOT_FOUND); break;
    case ROUTE_WEB_FILE: handle_web_file(c); break;
    default: answer(c, OUTCOME_BAD_REQUEST, MSG_BAD_REQUEST); break;
    }
}

