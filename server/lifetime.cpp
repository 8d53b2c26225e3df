// The server's lifetime: the listener, the threads beside the network loop,
// the signals (SIGHUP reopens the log, SIGTERM stops) and the grace given to
// answers in flight at shutdown.
#include <asio.hpp>
#include <fcntl.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "server/db_worker.h"
#include "server/net.h"

namespace {

using asio::ip::tcp;

constexpr auto STOP_GRACE = std::chrono::seconds(3);    // in-flight answers at shutdown
// Wrong passwords tried against one name per minute; each costs a full hash.
constexpr int WRONG_PASSWORDS_PER_MINUTE = 5;

// Tells the service manager (systemd with Type=notify, through the socket in
// NOTIFY_SOCKET) how the server is; without one nothing is sent.
void tell_service_manager(const std::string &state)
{
    int sent = sd_notify(0, state.c_str());
    if (sent < 0)
        fprintf(stderr, "kelvadrome-scores: cannot tell the service manager %s: %s\n",
                state.substr(0, state.find('\n')).c_str(), strerror(-sent));
}

void begin_stop()
{
    if (net.stopping)
        return;
    net.stopping = true;
    tell_service_manager("STOPPING=1\nSTATUS=Stopping: answering the requests in flight");
    std::error_code ignored;
    net.acceptor->close(ignored);
    if (net.open_connections == 0) {
        net.io->stop();
        return;
    }
    net.stop_timer->expires_after(STOP_GRACE);
    net.stop_timer->async_wait([](const std::error_code &) { net.io->stop(); });
}

// SIGHUP reopens the log (after a rotation); SIGTERM and SIGINT stop.
void wait_for_signals(asio::signal_set &signals)
{
    signals.async_wait([&signals](const std::error_code &ec, int number) {
        if (ec)
            return;
        if (number != SIGHUP) {
            begin_stop();
            return;
        }
        std::string error;
        if (!net.config.log_path.empty() && !open_log(net.config.log_path, &error))
            fprintf(stderr, "kelvadrome-scores: %s\n", error.c_str());
        wait_for_signals(signals);
    });
}

void open_listener(tcp::acceptor &listener)
{
    tcp::endpoint endpoint(asio::ip::make_address(net.config.listen_host), net.config.listen_port);
    listener.open(endpoint.protocol());
    listener.set_option(tcp::acceptor::reuse_address(true));
    listener.bind(endpoint);
    listener.listen(asio::socket_base::max_listen_connections);
    auto bound = listener.local_endpoint();
    std::string where = bound.address().to_string() + ":" + std::to_string(bound.port());
    printf("kelvadrome-scores: listening on %s\n", where.c_str());
    fflush(stdout);
    // The database was opened before: from here on requests are served.
    tell_service_manager("READY=1\nSTATUS=Serving on " + where);
}

void mask_hangups(int how)
{
    sigset_t hangup;
    sigemptyset(&hangup);
    sigaddset(&hangup, SIGHUP);
    pthread_sigmask(how, &hangup, nullptr);
}

// Hangups reach the signal set only while it exists: one that comes once it
// is gone would otherwise find the default action, which ends the process.
struct HangupsTaken {
    HangupsTaken() { mask_hangups(SIG_UNBLOCK); }
    ~HangupsTaken() { mask_hangups(SIG_BLOCK); }
};

// Serves until a stop signal; false when the address cannot be used.
bool serve(asio::io_context &context)
{
    asio::steady_timer retry(context), stop(context);
    net.retry_timer = &retry;
    net.stop_timer = &stop;
    asio::signal_set signals(context, SIGTERM, SIGINT, SIGHUP);
    wait_for_signals(signals);
    HangupsTaken hangups;  // after the set, so blocked again before it goes
    tcp::acceptor listener(context);
    try {
        open_listener(listener);
    } catch (const std::exception &e) {
        fprintf(stderr, "kelvadrome-scores: cannot listen on %s:%u: %s\n",
                net.config.listen_host.c_str(), unsigned(net.config.listen_port), e.what());
        return false;
    }
    net.acceptor = &listener;
    start_accept();
    context.run();
    net.acceptor = nullptr;
    return true;
}

}  // namespace


void hold_hangups()
{
    mask_hangups(SIG_BLOCK);
}

bool open_log(const std::string &path, std::string *error)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0) {
        *error = "cannot open the log " + path + ": " + strerror(errno);
        return false;
    }
    // dup2 swaps the descriptor in one step, so no thread ever writes to a
    // closed one.
    bool ok = dup2(fd, STDERR_FILENO) >= 0;
    if (!ok)
        *error = "cannot use the log " + path + ": " + strerror(errno);
    close(fd);
    return ok;
}

int run_server(const ServerConfig &settings)
{
    net.config = settings;
    net.address_rate.per_minute = settings.rate_limit;
    net.account_rate.per_minute = settings.rate_limit;
    net.wrong_passwords.per_minute = WRONG_PASSWORDS_PER_MINUTE;
    net.replay_rate.per_minute = settings.rate_limit;
    // Writes to a closed client and past a file size limit fail with an
    // error to handle instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    std::string error;
    if (!store_open(settings.db_path, &error)) {
        fprintf(stderr, "kelvadrome-scores: %s\n", error.c_str());
        return 1;
    }
    fprintf(stderr, "kelvadrome-scores: database %s (%s)\n",
            store_display_name(settings.db_path).c_str(), store_durability());
    bool served;
    {
        asio::io_context context(1);
        net.io = &context;
        net.hash_threads = std::max(1u, std::thread::hardware_concurrency());
        asio::thread_pool pool(net.hash_threads);
        net.hashers = &pool;
        asio::thread_pool verifier(1);
        net.verifier = &verifier;
        db_worker_start([&context](std::function<void()> fn) { asio::post(context, std::move(fn)); });
        served = serve(context);
        // Unstarted hashing jobs are dropped; their clients get no answer and
        // nothing was stored for them.
        pool.stop();
        pool.join();
        net.hashers = nullptr;
        verifier.stop();
        verifier.join();
        net.verifier = nullptr;
        // Scores already handed to the database are committed, and their
        // answers go out while the grace lasts.
        db_worker_stop(std::chrono::duration_cast<std::chrono::milliseconds>(STOP_GRACE));
        if (net.open_connections > 0) {
            context.restart();
            context.run_for(STOP_GRACE);
        }
        // Connections still waiting on a database that never answered hold
        // timers and sockets of this context: they go before it does, not
        // with the process's globals after it.
        net.health_waiting.clear();
        net.checks_running.clear();
        net.io = nullptr;
    }
    store_close();
    if (!served)
        return 1;
    printf("kelvadrome-scores: stopped\n");
    fflush(stdout);
    return 0;
}
