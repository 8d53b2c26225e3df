// A one-connection-at-a-time TCP server on 127.0.0.1 for the submission tests:
// it records what the game sent and then answers, stays silent, or hangs up.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum ServerBehaviour {
    SERVER_REPLY,          // read the request (to its zero byte, or a POST's whole body), reply, close
    SERVER_REPLY_SILENT,   // send reply but keep the connection open until stopped
    SERVER_CLOSE_AT_ONCE,  // accept and close without reading
};

struct LoopbackServer {
    int listen_fd = -1;
    int port = 0;
    ServerBehaviour behaviour = SERVER_REPLY;
    std::string reply;
    bool take_world_lock = false;  // take world_lock before answering

    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::string received;          // bytes of the last request, zero byte included
    std::vector<std::string> requests;  // every request, in order
    int connections = 0;
};

bool server_start(LoopbackServer &server);
void server_stop(LoopbackServer &server);
std::string server_received(LoopbackServer &server);
std::vector<std::string> server_requests(LoopbackServer &server);
// A loopback port with nothing listening on it.
int closed_loopback_port();
