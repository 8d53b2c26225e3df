// What the balancer and the operator ask of an instance: /healthz, whether it
// can serve right now (its database answers within a short deadline), and
// /metrics, its counters for monitoring.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "server/db_worker.h"
#include "server/metrics.h"
#include "server/net.h"

namespace {

// A balancer checks often and gives up quickly: a database slower than this
// to answer one round trip counts as away.
constexpr auto HEALTH_DEADLINE = std::chrono::seconds(1);
const char TEXT[] = "text/plain; charset=utf-8";

void send_health(const ConnectionPtr &c, bool ok, const std::string &problem)
{
    send_page(c, ok ? OUTCOME_SERVED : OUTCOME_UNHEALTHY, ok ? "ok\n" : problem + "\n", TEXT);
}

void health_too_late(const ConnectionPtr &c)
{
    send_health(c, false, "database did not answer within " + std::to_string(HEALTH_DEADLINE.count()) + " s");
}

}  // namespace

// Checks arriving while a round trip is on its way share its answer, so a
// balancer that checks often adds one database query at a time at most.
void handle_health(const ConnectionPtr &c)
{
    if (net.stopping) {
        send_health(c, false, "stopping");
        return;
    }
    bool asked = !net.health_waiting.empty();
    net.health_waiting.emplace_back(c, await_database(c, health_too_late, HEALTH_DEADLINE));
    if (asked)
        return;
    db_ping([](bool ok, const std::string &problem) {
        std::vector<std::pair<ConnectionPtr, uint32_t>> waiting;
        waiting.swap(net.health_waiting);
        for (auto &w : waiting)
            if (database_answered(w.first, w.second))
                send_health(w.first, ok, problem);
    });
}

void handle_metrics(const ConnectionPtr &c)
{
    if (!in_networks(net.config.metrics_from, c->address)) {
        answer(c, OUTCOME_NOT_FOUND, MSG_NOT_FOUND);  // as any path that is not there
        return;
    }
    MetricsGauges g;
    g.open_connections = net.open_connections;
    for (const auto &held : net.per_address.open)
        g.largest_per_address = std::max(g.largest_per_address, held.second);
    g.database_queue = db_queue_depth();
    g.hash_queue = net.pending_hashes;
    g.leaderboard_age_seconds = leaderboard_age_seconds(*db_leaderboards());
    g.database_reachable = db_reachable();
    send_page(c, OUTCOME_SERVED, metrics_exposition(g), METRICS_CONTENT_TYPE);
}
