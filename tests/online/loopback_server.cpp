// Test-only loopback server behind the submission tests.
#include "tests/online/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "session/session.h"

namespace {

// Opens a TCP listener on the loopback address with port 0 so the kernel picks a free port, then
// reads the chosen port back with getsockname; returns the descriptor, or -1 with the socket
// closed if any step fails.
int listen_loopback(int *port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    // getsockname takes the length as in-out, so it must start at the size of the address buffer.
    socklen_t len = sizeof addr;
    // The calls short-circuit, so listen and getsockname run only after the step before them
    // succeeded.
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 || listen(fd, 8) < 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) < 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

// Waits for fd to become readable, giving up when the server stops.
bool wait_readable(LoopbackServer &s, int fd)
{
    // Polls in 20 ms slices rather than blocking, so a stop request is noticed within about 20 ms
    // even when nothing arrives.
    while (!s.stopping) {
        pollfd p{fd, POLLIN, 0};
        int n = poll(&p, 1, 20);
        if (n > 0)
            return true;
        // A timeout (n == 0) goes round to check stopping again; a poll error ends the wait as if
        // the server had stopped.
        if (n < 0)
            return false;
    }
    return false;
}

// The game's score request ends with a zero byte; a POST ends with the body
// its Content-Length announces (zero bytes and all).
bool request_whole(const std::string &got)
{
    // Anything not starting with "POST " is taken as a score request and counts as whole once a
    // zero byte has arrived anywhere in it.
    if (got.compare(0, 5, "POST ") != 0)
        return got.find('\0') != std::string::npos;
    size_t end = got.find("\r\n\r\n");
    size_t length = got.find("Content-Length: ");
    // The headers must be complete and the Content-Length header must lie inside them before its
    // value is read.
    if (end == std::string::npos || length == std::string::npos || length > end)
        return false;
    // stoul reads the digits after the 16 characters of "Content-Length: " and stops at the CR;
    // headers ending at offset 100 with a length of 5 need at least 100 + 4 + 5 = 109 bytes.
    return got.size() >= end + 4 + std::stoul(got.substr(length + 16));
}

// Accept loop on the server's thread: one connection at a time is read to a whole request,
// recorded, answered with reply and closed, until stopping is set.
void serve(LoopbackServer *s)
{
    while (!s->stopping) {
        if (!wait_readable(*s, s->listen_fd))
            return;
        int fd = accept(s->listen_fd, nullptr, nullptr);
        if (fd < 0)
            continue;
        {
            std::lock_guard<std::mutex> guard(s->lock);
            // connections counts every accepted socket, including those closed at once without
            // being read.
            ++s->connections;
        }
        if (s->behaviour == SERVER_CLOSE_AT_ONCE) {
            close(fd);
            continue;
        }
        std::string got;
        char buffer[4096];
        // Reading also stops when the peer closes or errors, so a partial request is still
        // recorded.
        while (!request_whole(got) && wait_readable(*s, fd)) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            got.append(buffer, size_t(n));
        }
        {
            std::lock_guard<std::mutex> guard(s->lock);
            s->received = got;
            s->requests.push_back(got);
        }
        // Takes world_lock and releases it at once, so the reply waits until whoever holds it lets
        // go.
        if (s->take_world_lock) {
            std::lock_guard<std::mutex> world(world_lock);
        }
        size_t sent = 0;
        while (sent < s->reply.size()) {
            // MSG_NOSIGNAL keeps a peer that has hung up from raising SIGPIPE; a failed send
            // abandons the rest of the reply.
            ssize_t n = send(fd, s->reply.data() + sent, s->reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
        // Holds the connection open after the reply until server_stop, checking every 10 ms.
        if (s->behaviour == SERVER_REPLY_SILENT) {
            while (!s->stopping)
                usleep(10000);
        }
        close(fd);
    }
}

}  // namespace

// The serve thread keeps a pointer to s, so s must stay in place until server_stop has joined that
// thread.
bool server_start(LoopbackServer &s)
{
    s.listen_fd = listen_loopback(&s.port);
    if (s.listen_fd < 0)
        return false;
    s.thread = std::thread(serve, &s);
    return true;
}

// Sets stopping first so the serve thread leaves its waits within about 20 ms, joins it, and only
// then closes the listener that thread polls.
void server_stop(LoopbackServer &s)
{
    s.stopping = true;
    if (s.thread.joinable())
        s.thread.join();
    if (s.listen_fd >= 0)
        close(s.listen_fd);
    s.listen_fd = -1;
}

// Copies under the lock because the serve thread writes received while tests read it.
std::string server_received(LoopbackServer &s)
{
    std::lock_guard<std::mutex> guard(s.lock);
    return s.received;
}

std::vector<std::string> server_requests(LoopbackServer &s)
{
    std::lock_guard<std::mutex> guard(s.lock);
    return s.requests;
}

// Binds a free port, closes it and returns the number, so a connection to it right away should be
// refused; returns 0 if no listener could be opened.
int closed_loopback_port()
{
    int port = 0;
    int fd = listen_loopback(&port);
    if (fd >= 0)
        close(fd);
    return port;
}
