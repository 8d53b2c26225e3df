// Headless Chromium from Debian driven through its DevTools protocol on a
// pipe, for the tests that load real pages: start it, call the protocol,
// evaluate expressions in the page, and stop it. Header-only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// One Chromium with its DevTools protocol on fds 3 (to it) and 4 (from it),
// each message a JSON text ended by a zero byte.
struct Browser {
    pid_t pid = -1;
    int to = -1, from = -1;
    int next_id = 1;
    std::string session;  // the page's flattened session
    std::string pending;  // bytes read past the last message
};

inline bool browser_start(Browser &b, const std::string &scratch,
                          const std::vector<std::string> &flags = {"--headless", "--disable-gpu"})
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return false;
    b.pid = fork();
    if (b.pid == 0) {
        dup2(in[0], 3);
        dup2(out[1], 4);
        for (int fd : {in[0], in[1], out[0], out[1]})
            if (fd > 4)
                close(fd);
        int log = open((scratch + "/chromium.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(log, 1);
        dup2(log, 2);
        // Nothing of the browser's lands in the real home.
        setenv("HOME", scratch.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (scratch + "/cache").c_str(), 1);
        std::vector<std::string> args = {"chromium", "--no-sandbox", "--disable-dev-shm-usage",
                                         "--no-first-run", "--remote-debugging-pipe",
                                         "--user-data-dir=" + scratch + "/profile"};
        args.insert(args.end(), flags.begin(), flags.end());
        args.push_back("about:blank");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execvp("chromium", argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    b.to = in[1];
    b.from = out[0];
    return b.pid > 0;
}

// The next whole message, or "" after timeout_ms.
inline std::string browser_read(Browser &b, int timeout_ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        size_t end = b.pending.find('\0');
        if (end != std::string::npos) {
            std::string message = b.pending.substr(0, end);
            b.pending.erase(0, end + 1);
            return message;
        }
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           until - std::chrono::steady_clock::now()).count());
        pollfd p{b.from, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            return "";
        char buffer[65536];
        ssize_t n = read(b.from, buffer, sizeof buffer);
        if (n <= 0)
            return "";
        b.pending.append(buffer, size_t(n));
    }
}

// Sends a command (to the page's session unless browser_level) and returns
// its answer, skipping the events in between.
inline std::string browser_call(Browser &b, const std::string &method, const std::string &params,
                                bool browser_level = false)
{
    int id = b.next_id++;
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method +
                          "\",\"params\":" + params;
    if (!browser_level && !b.session.empty())
        message += ",\"sessionId\":\"" + b.session + "\"";
    message += "}";
    message.push_back('\0');
    if (write(b.to, message.data(), message.size()) != ssize_t(message.size()))
        return "";
    std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    for (;;) {
        std::string reply = browser_read(b, 60000);
        if (reply.empty() || reply.rfind(prefix, 0) == 0)
            return reply;
    }
}

// The text after "key":" up to the closing quote (no escapes expected).
inline std::string json_string(const std::string &json, const std::string &key)
{
    std::string marker = "\"" + key + "\":\"";
    size_t at = json.find(marker);
    if (at == std::string::npos)
        return "";
    at += marker.size();
    return json.substr(at, json.find('"', at) - at);
}

// The value a page expression evaluates to, as JSON text.
inline std::string evaluate(Browser &b, const std::string &expression)
{
    std::string reply = browser_call(b, "Runtime.evaluate",
                                     "{\"expression\":\"" + expression + "\",\"returnByValue\":true}");
    size_t at = reply.find("\"value\":");
    if (at == std::string::npos)
        return reply;
    at += 8;
    size_t end = reply[at] == '"' ? reply.find('"', at + 1) + 1 : reply.find_first_of(",}", at);
    return reply.substr(at, end - at);
}

inline void browser_stop(Browser &b)
{
    if (b.pid <= 0)
        return;
    browser_call(b, "Browser.close", "{}", true);
    for (int i = 0; i < 100 && waitpid(b.pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(b.pid, nullptr, WNOHANG) == 0) {
        kill(b.pid, SIGKILL);
        waitpid(b.pid, nullptr, 0);
    }
    close(b.to);
    close(b.from);
    b.pid = -1;
}

inline std::string base64_decode(const std::string &text)
{
    std::string out;
    int bits = 0;
    unsigned value = 0;  // only the last 14 bits are ever needed
    for (char ch : text) {
        int v = ch >= 'A' && ch <= 'Z' ? ch - 'A'
                : ch >= 'a' && ch <= 'z' ? ch - 'a' + 26
                : ch >= '0' && ch <= '9' ? ch - '0' + 52
                : ch == '+' ? 62
                : ch == '/' ? 63 : -1;
        if (v < 0)
            continue;
        value = (value << 6 | unsigned(v)) & 0x3fff;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char(value >> bits & 0xff));
        }
    }
    return out;
}

// Loads url and waits until the document has finished loading.
inline bool load(Browser &b, const std::string &url)
{
    browser_call(b, "Page.navigate", "{\"url\":\"" + url + "\"}");
    for (int i = 0; i < 200; ++i) {
        if (evaluate(b, "document.readyState") == "\"complete\"" &&
            evaluate(b, "location.href") == "\"" + url + "\"")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Opens a page target and attaches to it, so that browser_call talks to it.
inline bool browser_open_page(Browser &b)
{
    const std::string target = browser_call(b, "Target.createTarget", "{\"url\":\"about:blank\"}", true);
    const std::string attached = browser_call(
        b, "Target.attachToTarget",
        "{\"targetId\":\"" + json_string(target, "targetId") + "\",\"flatten\":true}", true);
    b.session = json_string(attached, "sessionId");
    return !b.session.empty();
}
