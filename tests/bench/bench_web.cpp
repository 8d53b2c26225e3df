// What a first visit to the browser edition costs and how it runs in headless
// Chromium on this machine (WebGL on SwiftShader): each file's size as the
// score server sends it compressed, the first frame of the menu after
// navigation, and the frame rate while an Arcade game runs. Prints figures;
// judges nothing.
//   bench_web [seconds of Arcade play, default 10]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/common/devtools.h"
#include "tests/server/score_server.h"

namespace {

// Sends one raw HTTP GET that offers gzip, deflate or br, and counts the body as everything after
// the blank line that ends the headers; a reply with no such line counts as 0 bytes.
size_t served_bytes(int port, const std::string &path, std::string *encoding)
{
    const std::string reply =
        tcp_exchange(port, "GET " + path + " HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n");
    // The label is "gzip" only when that header appears before the body, so any other encoding
    // prints as "as is".
    const size_t head = reply.find("\r\n\r\n");
    *encoding = reply.find("Content-Encoding: gzip") < head ? "gzip" : "as is";
    // The 4 skips the "\r\n\r\n" itself: a 1000-byte reply whose headers end at 200 gives 1000 -
    // 200 - 4 = 796 body bytes.
    return head == std::string::npos ? 0 : reply.size() - head - 4;
}

// evaluate returns JSON text; atof reads its leading number and gives 0 for a quoted string, null
// or an empty reply.
double number(Browser &b, const std::string &expression)
{
    return atof(evaluate(b, expression).c_str());
}

// Buttons 1 marks the left button as held during the event, 0 as up.
void mouse(Browser &b, const char *type, int x, int y, bool held)
{
    browser_call(b, "Input.dispatchMouseEvent",
                 std::string("{\"type\":\"") + type + "\",\"x\":" + std::to_string(x) + ",\"y\":" +
                     std::to_string(y) + ",\"button\":\"left\",\"buttons\":" + (held ? "1" : "0") +
                     ",\"clickCount\":1}");
    // Gives the page time to handle each event before the next one is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
}

}  // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? atoi(argv[1]) : 10;
    ScoreServer server;
    // Every later step fetches from this server, so nothing can run without it.
    if (!score_server_start(server, KV_SERVER_BINARY,
                            {"--quiet", "--web-root", std::string(KV_WEB_BUILD) + "/play"})) {
        fprintf(stderr, "the score server did not start\n");
        return 1;
    }

    printf("First visit, as served (compressed where the server compresses):\n");
    size_t total = 0;
    // The empty name fetches "/play/" itself, which is printed as index.html.
    for (const char *file : {"", "kelvadrome.css", "start.js", "kelvadrome.js", "kelvadrome.wasm",
                             "kelvadrome.data"}) {
        std::string encoding;
        const size_t bytes = served_bytes(server.port, std::string("/play/") + file, &encoding);
        total += bytes;
        printf("  %-18s %9zu bytes (%s)\n", *file ? file : "index.html", bytes, encoding.c_str());
    }
    printf("  %-18s %9zu bytes (%.2f MB)\n", "total", total, total / 1e6);

    const std::string scratch = score_server_make_dir();
    Browser b;
    // These flags replace the defaults in browser_start, so WebGL draws on SwiftShader.
    if (!browser_start(b, scratch, {"--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"}) ||
        !browser_open_page(b)) {
        fprintf(stderr, "chromium did not start\n");
        return 1;
    }
    // A fixed viewport keeps the mouse coordinates below on the same layout from run to run.
    browser_call(b, "Emulation.setDeviceMetricsOverride",
                 "{\"width\":1024,\"height\":801,\"deviceScaleFactor\":1,\"mobile\":false}");
    load(b, "http://127.0.0.1:" + std::to_string(server.port) + "/play/");
    // Polls every 50 ms, at most 300 times, until the page has drawn a frame; "| 0" turns
    // undefined into 0 while Module does not exist yet.
    for (int i = 0; i < 300 && number(b, "(window.Module && Module.kvFrames) | 0") < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    printf("First frame of the menu: %.0f ms after navigation began\n", number(b, "Module.kvFirstFrameMs"));
    // The regex is escaped twice because evaluate pastes the expression into a JSON string, so the
    // page sees a literal dot before wasm or data.
    printf("  the page was in at %.0f ms and the module and data downloaded by %.0f ms; the rest is\n"
           "  compiling the module, unpacking the data, decoding pictures and sounds, the first frame\n",
           number(b, "performance.getEntriesByName(location.href)[0].responseEnd"),
           number(b, "performance.getEntriesByType('resource').filter(e => /\\\\.(wasm|data)$/.test(e.name))"
                     ".reduce((t, e) => Math.max(t, e.responseEnd), 0)"));

    // Arcade: the shape is held where it starts while the field fills.
    mouse(b, "mouseMoved", 10, 100, false);
    browser_call(b, "Input.dispatchKeyEvent", "{\"type\":\"keyDown\",\"key\":\"3\",\"code\":\"Digit3\","
                                              "\"windowsVirtualKeyCode\":51,\"text\":\"3\"}");
    browser_call(b, "Input.dispatchKeyEvent",
                 "{\"type\":\"keyUp\",\"key\":\"3\",\"code\":\"Digit3\",\"windowsVirtualKeyCode\":51}");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    mouse(b, "mouseMoved", 482, 332, false);
    // Move, press, release, press again: the run ends with the button still held.
    mouse(b, "mousePressed", 482, 332, true);
    mouse(b, "mouseReleased", 482, 332, false);
    mouse(b, "mousePressed", 482, 332, true);
    // Both counters are read at each end; 300 frames over 10000 ms of page time gives 30.0 frames
    // a second.
    const double frames_before = number(b, "Module.kvFrames"), t_before = number(b, "performance.now()");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double frames = number(b, "Module.kvFrames") - frames_before;
    const double ms = number(b, "performance.now()") - t_before;
    printf("Arcade game, its shape held while the field fills: %.1f frames a second over %.1f s\n"
           "  (SwiftShader draws on the processor)\n",
           frames * 1000.0 / ms, ms / 1000.0);

    // Stops the browser before the server, then removes the server's directory and the browser's
    // scratch directory.
    browser_stop(b);
    score_server_stop(server);
    score_server_remove_dir(server);
    command_output("rm -rf '" + scratch + "'");
    return 0;
}
