// What a player sees of the frame loop, measured from outside on Xvfb: the
// time from a pointer motion (sent through XTest) to the swap whose picture
// shows it, for the arrow on a still main menu and for the held square in a
// Coins game, paced and uncapped; and, while a recorded game is watched, how
// often a frame repeats the one before and how steadily enemies move frame to
// frame. Swaps are seen through the window's damage (tests/e2e/frame_probe.h).
// Usage: bench_latency [samples [game binary]], the binary for comparing
// builds on the same data (default: the game of this build).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/world.h"
#include "tests/e2e/frame_probe.h"
#include "tests/e2e/harness.h"
#include "tests/sim/seeded_games.h"

namespace {

struct Spread {
    double median, p90;
    size_t count;
};

Spread spread_of(std::vector<double> v)
{
    if (v.empty())
        return {0, 0, 0};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 9 / 10)], v.size()};
}

// What the probe waits for after each motion: the picture p at (x, y).
bool shows(FrameProbe *probe, const Picture &p, int x, int y)
{
    const Screenshot s = probe_grab(probe, x, y, p.w, p.h);
    return s.ok() && picture_match(s, p, 0, 0, 0) > 0.9;
}

// One motion to (x, y) at a moment unrelated to the frames, and the time in
// ms to the first swap that shows picture p at (px, py); -1 if none does.
double one_latency(FrameProbe *probe, int x, int y, const Picture &p, int px, int py)
{
    sleep_ms(20 + rand() % 40);
    probe_drain(probe);
    const int64_t sent = probe_move(probe, x, y);
    for (int frames = 0; frames < 60; frames++) {
        const int64_t swap = probe_next_swap(probe, 300);
        if (swap < 0)
            return -1;
        if (shows(probe, p, px, py))
            return (swap - sent) / 1e6;
    }
    return -1;
}

std::string game_binary;  // empty: this build's

bool start(E2EGame *g, FrameProbe *probe, bool paced)
{
    GameOptions options;
    options.binary = game_binary;
    if (!paced)
        options.args.push_back("--uncapped");
    std::string why;
    if (!game_start(*g, options, &why)) {
        fprintf(stderr, "the game did not start: %s\n", why.c_str());
        return false;
    }
    return probe_open(probe, *g);
}

// The arrow between two spots of the menu's top band, where nothing lights up.
Spread arrow_latency(bool paced, int samples)
{
    E2EGame g;
    FrameProbe probe;
    std::vector<double> ms;
    if (start(&g, &probe, paced)) {
        game_sync_cursor(g, 300, 80);
        for (int i = 0; i < samples; i++) {
            const int x = i % 2 ? 300 : 360, y = i % 2 ? 80 : 110;
            const double t = one_latency(&probe, x, y, cursors().arrow, x, y);
            if (t >= 0)
                ms.push_back(t);
        }
    }
    probe_close(&probe);
    game_stop(g);
    return spread_of(ms);
}

// The held Coins square dragged back and forth by 24 pixels. A lost game
// (an enemy got it) is started again.
Spread square_latency(bool paced, int samples)
{
    const Picture square = read_picture(game_data_dir() + "/gfx/game/c/you.png");
    std::vector<double> ms;
    for (int games = 0; games < 5 && int(ms.size()) < samples; games++) {
        E2EGame g;
        FrameProbe probe;
        if (!start(&g, &probe, paced))
            break;
        game_key(g, "1");
        game_click(g, 482, 332);
        game_press(g);
        int misses = 0;
        for (int i = 0; int(ms.size()) < samples && misses < 3; i++) {
            const int dx = i % 2 ? 0 : 24;
            const double t = one_latency(&probe, 482 + dx, 332, square, 450 + dx, 300);
            if (t >= 0) {
                ms.push_back(t);
                misses = 0;
            } else {
                misses++;
            }
        }
        probe_close(&probe);
        game_stop(g);
    }
    return spread_of(ms);
}

// The seeded Duality game as the game saves it.
std::string duality_replay()
{
    const std::string path = "/tmp/kv-bench-latency-duality.kvr";
    return write_seeded_replay(MODE_DUALITY, path) ? path : "";
}

// Everything in a frame that is not the arena's own picture, as boxes of
// connected pixels; only boxes the size of a Duality enemy's opaque part
// (118 x 119 of its 128), standing alone and wholly on screen, are kept: a
// box that takes in a coin or a neighbour would not move as the enemy does.
constexpr int ENEMY_W = 118, ENEMY_H = 119;

struct Box {
    int x0, y0, x1, y1;
    double cx, cy;  // the centre of its difference from the arena, to a fraction of a pixel
};

// Where the box's weight lies, each pixel weighing its difference from the
// arena: an enemy drawn between whole pixels shifts it by that fraction.
void weigh_box(const Screenshot &s, const Screenshot &arena, Box *b)
{
    double sum = 0, sx = 0, sy = 0;
    for (int y = b->y0; y <= b->y1; y++)
        for (int x = b->x0; x <= b->x1; x++) {
            const size_t i = (size_t(y) * s.width + x) * 3;
            const double d = std::abs(s.rgb[i] - arena.rgb[i]) +
                             std::abs(s.rgb[i + 1] - arena.rgb[i + 1]) +
                             std::abs(s.rgb[i + 2] - arena.rgb[i + 2]);
            sum += d;
            sx += d * x;
            sy += d * y;
        }
    b->cx = sum > 0 ? sx / sum : b->x0;
    b->cy = sum > 0 ? sy / sum : b->y0;
}

std::vector<Box> enemy_boxes(const Screenshot &s, const Screenshot &arena)
{
    const int w = s.width, h = s.height;
    // Straight over the bytes: this runs between two frames.
    static std::vector<uint8_t> fg;
    fg.assign(size_t(w) * h, 0);
    for (size_t i = size_t(60) * w; i < fg.size(); i++) {
        const uint8_t *a = &s.rgb[i * 3], *b = &arena.rgb[i * 3];
        fg[i] = std::abs(a[0] - b[0]) > 40 || std::abs(a[1] - b[1]) > 40 ||
                std::abs(a[2] - b[2]) > 40;
    }
    std::vector<Box> boxes;
    static std::vector<int> stack;
    for (size_t start = 0; start < fg.size(); start++) {
        if (!fg[start])
            continue;
        Box b = {w, h, -1, -1, 0, 0};
        stack.assign(1, int(start));
        fg[start] = 0;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % w, y = at / w;
            b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y), 0, 0};
            const int next[4] = {x > 0 ? at - 1 : -1, x + 1 < w ? at + 1 : -1,
                                 y > 0 ? at - w : -1, y + 1 < h ? at + w : -1};
            for (int n : next)
                if (n >= 0 && fg[n]) {
                    fg[n] = 0;
                    stack.push_back(n);
                }
        }
        const int bw = b.x1 - b.x0 + 1, bh = b.y1 - b.y0 + 1;
        if (std::abs(bw - ENEMY_W) <= 1 && std::abs(bh - ENEMY_H) <= 1 && b.x0 > 0 && b.y0 > 60 &&
            b.x1 < w - 1 && b.y1 < h - 1) {
            weigh_box(s, arena, &b);
            boxes.push_back(b);
        }
    }
    return boxes;
}

// The arena as the game draws it, from its twelve tiles.
Screenshot duality_arena()
{
    Screenshot a;
    a.width = 1024;
    a.height = 768;
    a.rgb.assign(size_t(1024) * 768 * 3, 0);
    for (int k = 0; k < 12; k++) {
        const Picture t =
            read_picture(game_data_dir() + "/gfx/game/d/back/" + std::to_string(k + 1) + ".jpg");
        for (int j = 0; j < t.h && j < 256; j++)
            for (int i = 0; i < t.w && i < 256; i++)
                for (int c = 0; c < 3; c++)
                    a.rgb[((size_t((k / 4) * 256 + j) * 1024) + (k % 4) * 256 + i) * 3 + c] =
                        t.rgba[(size_t(j) * t.w + i) * 4 + c];
    }
    return a;
}

struct WatchFigures {
    double frames_per_s;
    int pairs, repeats;     // frames in a row, and those showing no change
    double step_px;         // an enemy's mean move from frame to frame
    double worst_off_px;    // farthest any was from its steady line, frame by frame
    double worst_late_px;   // the same against the moments the frames came
    std::vector<double> step_off;  // each frame's move against its track's mean move, 0..1
    int tracks;
};

// A frame's enemies and the moment it reached the window.
struct SeenFrame {
    std::vector<Box> boxes;
    int64_t at;
};

// Farthest a track is from the straight line through its first and last
// places, measured against s (frame numbers or moments).
double farthest_off(const std::vector<double> &x, const std::vector<double> &y,
                    const std::vector<double> &s)
{
    const size_t n = x.size();
    double worst = 0;
    const double span = s[n - 1] - s[0];
    for (size_t k = 0; k < n && span > 0; k++) {
        const double f = (s[k] - s[0]) / span;
        worst = std::max(worst, std::hypot(x[k] - (x[0] + (x[n - 1] - x[0]) * f),
                                           y[k] - (y[0] + (y[n - 1] - y[0]) * f)));
    }
    return worst;
}

// Follows enemies from frame to frame: a box in the next frame within 24
// pixels of where one was is the same enemy.
void measure_steadiness(const std::vector<SeenFrame> &frames, WatchFigures *f)
{
    struct Track {
        std::vector<double> x, y, index, at;  // box corner per frame, and when
    };
    std::vector<Track> done, open;
    std::vector<Box> last;
    for (size_t k = 0; k < frames.size(); k++) {
        std::vector<Track> next;
        std::vector<bool> taken(open.size(), false);
        for (const Box &b : frames[k].boxes) {
            Track t;
            for (size_t i = 0; i < last.size() && i < open.size(); i++)
                if (!taken[i] && std::abs(last[i].x0 - b.x0) <= 24 &&
                    std::abs(last[i].y0 - b.y0) <= 24) {
                    t = open[i];
                    taken[i] = true;
                    break;
                }
            t.x.push_back(b.cx);
            t.y.push_back(b.cy);
            t.index.push_back(double(k));
            t.at.push_back(double(frames[k].at) / 1e6);
            next.push_back(t);
        }
        for (size_t i = 0; i < open.size(); i++)
            if (!taken[i])
                done.push_back(open[i]);
        open = next;
        last = frames[k].boxes;
    }
    for (const Track &t : open)
        done.push_back(t);
    double steps = 0, moved = 0;
    for (const Track &t : done) {
        const size_t n = t.x.size();
        if (n < 8)
            continue;
        f->tracks++;
        f->worst_off_px = std::max(f->worst_off_px, farthest_off(t.x, t.y, t.index));
        f->worst_late_px = std::max(f->worst_late_px, farthest_off(t.x, t.y, t.at));
        steps += double(n - 1);
        const double mean = std::hypot(t.x[n - 1] - t.x[0], t.y[n - 1] - t.y[0]) / double(n - 1);
        moved += mean * double(n - 1);
        for (size_t k = 1; k < n && mean > 0; k++)
            f->step_off.push_back(
                std::abs(std::hypot(t.x[k] - t.x[k - 1], t.y[k] - t.y[k - 1]) - mean) / mean);
    }
    f->step_px = steps > 0 ? moved / steps : 0;
}

// Frames of the recorded game from its third second to its ninth: enemies
// are in, and the lost game's still ending (from 12.7 s) is well away.
WatchFigures watch_figures()
{
    WatchFigures f = {};
    const std::string replay = duality_replay();
    const Screenshot arena = duality_arena();
    E2EGame g;
    GameOptions options;
    options.binary = game_binary;
    options.args = {"f", "--replay", replay};
    std::string why;
    FrameProbe probe;
    if (replay.empty() || !game_start(g, options, &why) || !probe_open(&probe, g)) {
        fprintf(stderr, "no recorded game to watch: %s\n", why.c_str());
        return f;
    }
    sleep_ms(2500);
    probe_drain(&probe);
    const int64_t until = probe_now_ns() + 6000000000;
    std::vector<SeenFrame> run;  // frames in a row, none missed
    std::vector<std::vector<SeenFrame>> runs;
    Screenshot previous;
    int64_t first = 0, last = 0;
    int seen = 0;
    while (probe_now_ns() < until) {
        const int64_t missed = probe.missed;
        const int64_t at = probe_next_swap(&probe, 500);
        if (at < 0)
            break;
        const Screenshot shot = probe_grab(&probe);
        first = first ? first : at;
        last = at;
        seen++;
        const bool in_a_row = previous.ok() && probe.missed == missed;
        if (in_a_row) {
            f.pairs++;
            f.repeats += shot.rgb == previous.rgb;
        } else if (!run.empty()) {
            runs.push_back(run);
            run.clear();
        }
        run.push_back({enemy_boxes(shot, arena), at});
        previous = shot;
    }
    runs.push_back(run);
    probe_close(&probe);
    game_stop(g);
    remove(replay.c_str());
    f.frames_per_s = last > first ? (seen - 1) / ((last - first) / 1e9) : 0;
    for (const auto &r : runs)
        measure_steadiness(r, &f);
    return f;
}

void print_latency(const char *name, const Spread &s)
{
    printf("  %-30s median %5.1f ms, p90 %5.1f ms (%zu motions)\n", name, s.median, s.p90, s.count);
}

}  // namespace

int main(int argc, char **argv)
{
    const int samples = argc > 1 ? atoi(argv[1]) : 40;
    if (argc > 2)
        game_binary = argv[2];
    srand(20);
    printf("pointer motion to the swap that shows it (XTest to DAMAGE, Xvfb, llvmpipe):\n");
    const Spread arrow_paced = arrow_latency(true, samples);
    const Spread arrow_uncapped = arrow_latency(false, samples);
    const Spread square_paced = square_latency(true, samples);
    const Spread square_uncapped = square_latency(false, samples);
    print_latency("arrow, still menu, paced:", arrow_paced);
    print_latency("arrow, still menu, uncapped:", arrow_uncapped);
    print_latency("held square, Coins, paced:", square_paced);
    print_latency("held square, Coins, uncapped:", square_uncapped);
    if (arrow_uncapped.median > 0 && arrow_paced.median > 0)
        printf("  arrow paced / uncapped median: %.2f (goal at most 1.2) %s\n",
               arrow_paced.median / arrow_uncapped.median,
               arrow_paced.median <= 1.2 * arrow_uncapped.median ? "ok" : "MISSED");
    if (arrow_paced.median > 0)
        printf("  held square / arrow median, paced: %.2f (goal at most 1.5) %s\n",
               square_paced.median / arrow_paced.median,
               square_paced.median <= 1.5 * arrow_paced.median ? "ok" : "MISSED");

    const WatchFigures w = watch_figures();
    printf("a recorded Duality game watched, paced:\n");
    printf("  %.1f frames/s; %d of %d frames in a row repeat the one before (%.1f %%, goal 0)\n",
           w.frames_per_s, w.repeats, w.pairs, w.pairs ? 100.0 * w.repeats / w.pairs : 0.0);
    printf("  enemies followed: %d, moving %.2f px a frame; farthest from a steady line: "
           "%.2f px by frame number (%.0f %% of a frame's move), %.2f px by the moment the "
           "frame came (whole pixels alone allow 0.5 px)\n",
           w.tracks, w.step_px, w.worst_off_px,
           w.step_px > 0 ? 100.0 * w.worst_off_px / w.step_px : 0.0, w.worst_late_px);
    if (!w.step_off.empty()) {
        std::vector<double> off = w.step_off;
        std::sort(off.begin(), off.end());
        const double p90 = off[off.size() * 9 / 10], most = off.back();
        printf("  each frame's move against its enemy's mean move: median %.1f %%, p90 %.1f %%, "
               "farthest %.1f %% over %zu moves (goal within 5 %%) %s\n",
               100.0 * off[off.size() / 2], 100.0 * p90, 100.0 * most, off.size(),
               most <= 0.05 ? "ok" : p90 <= 0.05 ? "MISSED by a few" : "MISSED");
    }
    return 0;
}
