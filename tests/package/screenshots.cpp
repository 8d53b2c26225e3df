// Takes the README and software-centre screenshots: the main menu, a game of
// each mode in full swing, the hi-score page and both results panels, played
// on Xvfb through the end-to-end harness.
//   kv_screenshots <output folder>
// Writes menu.png, coins.png, duality.png, arcade.png, hiscores.png,
// tryagain.png and newbest.png there.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

struct Shot {
    const char *file;
    const char *key;  // lays out the mode from the main menu
    int grab_x, grab_y;
    int side;         // the loop runs to the right (1) or left (-1) of the start
    int min_play_ms;  // the game runs at least this long before the picture
    int play_ms;      // and at most this long
};

// Where reset_world puts the player square, plus half its 64 pixels. Coins
// loops to the right, out of the way of the enemy that starts top left;
// Duality's red square loops to the left, clear of the blue one.
const Shot modes[] = {
    {"coins.png", "1", 482, 332, 1, 1500, 4000},
    {"duality.png", "2", 432, 332, -1, 2500, 5000},
    {"arcade.png", "3", 482, 332, 1, 2000, 5000},
};

constexpr int ORBIT = 70;      // radius of the loop the square is led on
constexpr int QUARTER_MS = 500; // time for a quarter of the loop
constexpr int ATTEMPTS = 8;    // a square can die before its picture is taken

// Points inside the square but off its emblem, relative to its centre.
constexpr int BODY[4][2] = {{-20, -20}, {20, -20}, {-20, 20}, {20, 20}};

// The square's colour at each body point (it is shaded, not flat).
struct Body {
    Rgb at[4];
};

Body body_at(const Screenshot &s, int x, int y)
{
    Body b;
    for (int i = 0; i < 4; i++)
        b.at[i] = pixel_at(s, x + BODY[i][0], y + BODY[i][1]);
    return b;
}

// Leads the held square along an arc around (cx, cy) in small steps, the way
// a hand would, and returns where the pointer ends.
std::pair<int, int> glide(E2EGame &g, int cx, int cy, double from, double to, int ms)
{
    int steps = int(std::fabs(to - from) * ORBIT / 8) + 1;
    int pause = std::max(30, ms / steps);
    int x = cx, y = cy;
    for (int i = 1; i <= steps; i++) {
        double a = from + (to - from) * i / steps;
        x = cx + int(std::lround(ORBIT * std::cos(a)));
        y = cy + int(std::lround(ORBIT * std::sin(a)));
        run_on_display(g, "xdotool mousemove --window " + g.window + " " + std::to_string(x) + " " +
                              std::to_string(y));
        sleep_ms(pause);
    }
    sleep_ms(250);  // let a busy machine catch up before the picture
    return {x, y};
}

// How many of the body points around (x, y) have the square's colour; a coin
// or a spark passing over one of them does not hide the square.
int body_points(const Screenshot &s, int x, int y, const Body &body)
{
    int n = 0;
    for (int i = 0; i < 4; i++)
        n += near(pixel_at(s, x + BODY[i][0], y + BODY[i][1]), body.at[i], 40);
    return n;
}

// The square is where the pointer led it, and no longer where it started.
bool square_followed(const Screenshot &s, std::pair<int, int> at, const Shot &m, const Body &body)
{
    return body_points(s, at.first, at.second, body) >= 3 && body_points(s, m.grab_x, m.grab_y, body) <= 1;
}

// Says why an attempt is given up; the caller tries again.
bool note(const Shot &m, const char *why)
{
    fprintf(stderr, "kv_screenshots: %s: %s, trying again\n", m.file, why);
    return false;
}

bool start(E2EGame &g)
{
    std::string why;
    if (game_start(g, GameOptions(), &why))
        return true;
    fprintf(stderr, "kv_screenshots: the game did not start: %s\n", why.c_str());
    return false;
}

bool save(E2EGame &g, const std::string &path)
{
    // The PNG is written by a separate converter; only a fresh, non-empty
    // file shows that it worked.
    std::remove(path.c_str());
    Screenshot s = game_screenshot(g, path);
    struct stat st;
    return s.ok() && s.width == 1024 && s.height == 768 && stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

bool shoot_menu(const std::string &path)
{
    E2EGame g;
    if (!start(g))
        return false;
    // Park the drawn cursor on the menu bar's inert edge.
    game_sync_cursor(g, 10, 100);
    return save(g, path);
}

// One game of the mode: grab the square, lead it round a loop and take the
// picture while it is still alive and following the pointer.
bool shoot_mode(const Shot &m, const std::string &path)
{
    E2EGame g;
    if (!start(g))
        return false;
    Body menu = body_at(game_screenshot(g), m.grab_x, m.grab_y);
    game_key(g, m.key);
    // The square's colours, once the laid-out game has replaced the menu.
    Body body = menu;
    for (int i = 0; i < 50 && near(body.at[0], menu.at[0], 8); i++) {
        sleep_ms(100);
        body = body_at(game_screenshot(g), m.grab_x, m.grab_y);
    }
    if (near(body.at[0], menu.at[0], 8))
        return note(m, "the game was not laid out");

    // The game starts with the grab; time is counted on the clock, as a busy
    // machine makes every step slower.
    game_drag(g, m.grab_x, m.grab_y, 0, 0, false);
    auto started = std::chrono::steady_clock::now();
    auto ran_ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    };
    const double quarter = 3.14159265358979 / 2;
    // The loop's centre, and the angle at which the start lies on it.
    int cx = m.grab_x + m.side * ORBIT, cy = m.grab_y;
    double base = m.side > 0 ? 2 * quarter : 0;
    auto at = glide(g, cx, cy, base, base + quarter, QUARTER_MS);
    if (!square_followed(game_screenshot(g), at, m, body))
        return note(m, "the square was not grabbed");
    // Quarter by quarter round the loop; the first picture after the game
    // has run long enough, with the square still under the pointer, is kept.
    bool kept = false;
    for (int q = 1; !kept && ran_ms() < m.play_ms; q++) {
        at = glide(g, cx, cy, base + q * quarter, base + (q + 1) * quarter, QUARTER_MS);
        if (!square_followed(game_screenshot(g), at, m, body))
            break;
        if (ran_ms() >= m.min_play_ms)
            kept = save(g, path);
    }
    game_release(g);
    return kept || note(m, "the square was lost before the game got going");
}

bool shoot_hiscores(const std::string &path)
{
    E2EGame g;
    if (!start(g))
        return false;
    game_sync_cursor(g, 10, 100);
    game_key(g, "4");
    sleep_ms(500);
    return save(g, path);
}

// Waits for the results screen after a lost game: the menu bar comes back.
bool results_shown(E2EGame &g, const Screenshot &menu)
{
    for (int i = 0; i < 150; i++) {
        Screenshot s = game_screenshot(g);
        int same = 0;
        for (int x = 40; x < 1024; x += 97)
            same += near(pixel_at(s, x, 120), pixel_at(menu, x, 120), 6);
        if (same >= 9)
            return true;
        sleep_ms(100);
    }
    return false;
}

// An Arcade game lost at once scores nothing: the try-again panel. Touching
// the target first (it starts at 500, 100) scores 100, a new best on a fresh
// list: the upload form, filled in as a player would.
bool shoot_results(const std::string &path, bool new_best)
{
    E2EGame g;
    if (!start(g))
        return false;
    game_sync_cursor(g, 10, 100);
    Screenshot menu = game_screenshot(g);
    game_key(g, "3");
    sleep_ms(300);
    if (new_best) {
        game_drag(g, 482, 332, 40, -200, false);
        game_drag(g, 522, 132, 0, -150, true);
    } else {
        game_drag(g, 482, 332, -480, 0, true);
    }
    if (!results_shown(g, menu)) {
        fprintf(stderr, "kv_screenshots: %s: no results screen, trying again\n", path.c_str());
        return false;
    }
    if (new_best) {
        game_type(g, "Ada Lovelace");
        game_key(g, "Tab");
        game_type(g, "secret");
    }
    sleep_ms(300);
    return save(g, path);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: kv_screenshots <output folder>\n");
        return 2;
    }
    std::string out = argv[1];
    setvbuf(stdout, nullptr, _IOLBF, 0);  // progress in order with the notes on stderr

    enum Screen { MENU, MODE, HISCORES, TRY_AGAIN, NEW_BEST };
    struct Job {
        std::string path;
        Screen screen;
        const Shot *mode;  // for MODE
    };
    std::vector<Job> jobs = {{out + "/menu.png", MENU, nullptr}};
    for (const Shot &m : modes)
        jobs.push_back({out + "/" + m.file, MODE, &m});
    jobs.push_back({out + "/hiscores.png", HISCORES, nullptr});
    jobs.push_back({out + "/tryagain.png", TRY_AGAIN, nullptr});
    jobs.push_back({out + "/newbest.png", NEW_BEST, nullptr});
    auto shoot = [](const Job &job) {
        switch (job.screen) {
        case MENU: return shoot_menu(job.path);
        case MODE: return shoot_mode(*job.mode, job.path);
        case HISCORES: return shoot_hiscores(job.path);
        case TRY_AGAIN: return shoot_results(job.path, false);
        case NEW_BEST: return shoot_results(job.path, true);
        }
        return false;
    };

    // One fresh game per picture, so no mode's leftovers show in another.
    for (const Job &job : jobs) {
        bool done = false;
        for (int attempt = 0; attempt < ATTEMPTS && !done; attempt++) {
            try {
                done = shoot(job);
            } catch (const InputNotTaken &stuck) {
                // The game that did not answer is gone with its attempt.
                fprintf(stderr, "kv_screenshots: %s: %s, trying again\n", job.path.c_str(),
                        stuck.what());
            }
        }
        if (!done) {
            fprintf(stderr, "kv_screenshots: no picture for %s after %d attempts\n", job.path.c_str(),
                    ATTEMPTS);
            return 1;
        }
        printf("%s\n", job.path.c_str());
    }
    return 0;
}
