// What a complete request asks for: scores and replays go to their own
// flows, pages are built from the leaderboard copy or a player's rows.
#include <memory>
#include <string>

#include "server/check.h"
#include "server/db_worker.h"
#include "server/net.h"
#include "server/pages.h"
#include "server/replay_files.h"

namespace {

const char MSG_METHOD[] = "Only GET and HEAD requests are served";
const char MSG_SUBMIT_METHOD[] = "Scores are sent with GET";
const char MSG_REPLAY_METHOD[] = "Replays are sent with POST";
const char MSG_NOT_FOUND[] = "Not found";

const char HTML[] = "text/html; charset=utf-8";
const char JSON[] = "application/json";

void handle_player(const ConnectionPtr &c)
{
    const std::string &name = c->line.player;
    bool plausible = !name.empty() && name.size() <= SCORE_NAME_MAX;
    for (char ch : name)
        plausible &= ch >= 0x20 && ch <= 0x7e;
    if (!plausible) {
        send_page(c, 404, player_page(name, 0, PlayerResults()), HTML);
        return;
    }
    uint32_t ticket = await_database(c);
    db_player_results(name, [c, ticket](int found, const PlayerResults &results) {
        if (!database_answered(c, ticket))
            return;
        if (found == DB_AWAY)
            answer(c, 503, MSG_BUSY);
        else if (found < 0)
            answer(c, 500, "Server error, please try again later");
        else
            send_page(c, found ? 200 : 404, player_page(c->line.player, found, results), HTML);
    });
}

}  // namespace

void handle_request(const ConnectionPtr &c)
{
    c->phase = PHASE_WORKING;
    c->timer.cancel();
    Route route = route_request(c->buffer, c->used, &c->line);
    c->routed = true;
    std::shared_ptr<const Leaderboards> board = db_leaderboards();
    int64_t age = leaderboard_age_seconds(*board);
    switch (route) {
    case ROUTE_SUBMIT: handle_submission(c); break;
    case ROUTE_REPLAY: start_replay(c); break;
    case ROUTE_REPLAY_METHOD: answer(c, 405, MSG_REPLAY_METHOD); break;
    case ROUTE_LEADERBOARD: send_page(c, 200, front_page(*board, age), HTML); break;
    case ROUTE_MODE: send_page(c, 200, mode_page(*board, c->line.mode, age), HTML); break;
    case ROUTE_PLAYER: handle_player(c); break;
    case ROUTE_REPLAY_FILE: serve_replay_file(c); break;
    case ROUTE_BAD_REPLAY_ID: send_whole_answer(c, bad_replay_id_response(c->line.head)); break;
    case ROUTE_API:
        send_page(c, 200, leaderboard_json(*board, c->line.mode, c->line.limit, age), JSON);
        break;
    case ROUTE_BAD_QUERY:
        send_page(c, 400, "{\"error\": \"mode must be 0, 1 or 2, and limit 1 to " +
                              std::to_string(MODE_PAGE_ROWS) + "\"}\n", JSON);
        break;
    case ROUTE_METHOD: answer(c, 405, c->line.head ? MSG_SUBMIT_METHOD : MSG_METHOD); break;
    case ROUTE_HEALTH: handle_health(c); break;
    case ROUTE_METRICS:
    case ROUTE_NOT_FOUND: answer(c, 404, MSG_NOT_FOUND); break;
    default: answer(c, 400, MSG_BAD_REQUEST); break;
    }
}

