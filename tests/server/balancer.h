// Test helper: Debian's HAProxy in TCP mode in front of score servers, with
// its configuration in the caller's scratch folder, run in the foreground as
// a child process and stopped with SIGTERM.
#pragma once

#include <sys/un.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/server/score_server.h"

struct Balancer {
    pid_t pid = -1;
    int port = 0;
};

// A port that was free a moment ago, for programs that cannot pick their own.
inline int free_loopback_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &size) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// The configuration the deployment notes recommend, with quick health checks
// so that a test sees a dead server taken out within a fraction of a second.
inline std::string balancer_config(const std::string &dir, int port, const std::vector<int> &servers)
{
    std::string text =
        "global\n"
        "  maxconn 2000\n"
        // What the balancer thinks of each server, for the tests to ask.
        "  stats socket " + dir + "/haproxy.sock\n"
        "defaults\n"
        "  mode tcp\n"
        "  timeout connect 1s\n"
        "  timeout client 20s\n"
        "  timeout server 20s\n"
        // A connection refused by a dead server is tried again on another.
        "  retries 3\n"
        "  option redispatch\n"
        "frontend players\n"
        "  bind 127.0.0.1:" + std::to_string(port) + "\n"
        "  default_backend scores\n"
        "backend scores\n"
        "  balance roundrobin\n"
        "  option httpchk\n"
        "  http-check send meth GET uri /healthz ver HTTP/1.0\n"
        "  http-check expect status 200\n"
        "  timeout check 2s\n";
    for (size_t i = 0; i < servers.size(); ++i)
        text += "  server s" + std::to_string(i + 1) + " 127.0.0.1:" + std::to_string(servers[i]) +
                " send-proxy check check-send-proxy inter 200ms fall 1 rise 2\n";
    return text;
}

inline bool balancer_start(Balancer &b, const std::string &dir, const std::vector<int> &servers)
{
    for (int attempt = 0; attempt < 5 && b.pid < 0; ++attempt) {
        b.port = free_loopback_port();
        std::string config = dir + "/haproxy.cfg";
        std::ofstream(config) << balancer_config(dir, b.port, servers);
        std::string log = dir + "/haproxy.log";
        b.pid = fork();
        if (b.pid == 0) {
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(out, 1);
            dup2(out, 2);
            execlp(KV_HAPROXY, KV_HAPROXY, "-db", "-f", config.c_str(), (char *)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 500; ++i) {
            int fd = loopback_connect(b.port);
            if (fd >= 0) {
                close(fd);
                return true;
            }
            if (waitpid(b.pid, nullptr, WNOHANG) == b.pid) {
                b.pid = -1;  // most likely the port was taken meanwhile
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return false;
}

// The balancer's view of server number n (from 1): "UP", "DOWN", "UP 1/2"
// (going up) and so on, or "" when it cannot be asked.
inline std::string balancer_server_status(const std::string &dir, int n)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s/haproxy.sock", dir.c_str());
    std::string table;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        const char ask[] = "show stat\n";
        if (send(fd, ask, sizeof ask - 1, MSG_NOSIGNAL) == ssize_t(sizeof ask - 1))
            table = read_until_close(fd, 2000);
    }
    close(fd);
    // CSV: proxy name, server name, ... with the status in column 18.
    std::string wanted = "scores,s" + std::to_string(n) + ",";
    size_t at = table.find("\n" + wanted);
    if (at == std::string::npos)
        return "";
    std::string line = table.substr(at + 1, table.find('\n', at + 1) - at - 1);
    size_t start = 0;
    for (int column = 0; column < 17 && start != std::string::npos; ++column)
        start = line.find(',', start) + 1;
    return line.substr(start, line.find(',', start) - start);
}

inline void balancer_stop(Balancer &b)
{
    if (b.pid <= 0)
        return;
    kill(b.pid, SIGTERM);
    waitpid(b.pid, nullptr, 0);
    b.pid = -1;
}
