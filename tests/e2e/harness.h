// End-to-end harness: runs the real game binary on its own Xvfb display, drives
// it with xdotool the way a player would, takes screenshots for pixel probes,
// and always ends every process it started.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top-left first, 3 bytes a pixel
    bool ok() const { return width > 0; }
};

struct Rgb {
    int r, g, b;
};

struct GameOptions {
    std::vector<std::string> args = {"f"};  // windowed unless a test says otherwise
    std::vector<std::string> env;           // extra NAME=value pairs
    std::string binary;                     // empty: the game built beside the data
    // Data linked into the scratch dir from the build's game folder; an entry
    // may name a subfolder ("sfx/sound") to leave its siblings out.
    std::vector<std::string> data_links = {"gfx", "fonts", "sfx"};
    bool wait_for_window = true;
    bool wait_for_frame = true;             // wait until something is drawn
    bool window_manager = false;            // run openbox on the display first
    int pointer_x = -1, pointer_y = -1;     // park the pointer here (screen) first
};

struct FrameProbe;

struct E2EGame {
    int display = -1;
    pid_t xvfb_pid = -1;
    pid_t game_pid = -1;
    pid_t wm_pid = -1;
    std::string dir;          // scratch working directory of the game
    std::string window;       // X window id as xdotool prints it
    int exit_status = -1;     // set once the game has ended
    bool exited = false;
    FrameProbe *input = nullptr;  // the harness's watch on the window's frames

    E2EGame() = default;
    E2EGame(const E2EGame &) = delete;
    E2EGame &operator=(const E2EGame &) = delete;
    ~E2EGame();
};

// Path of the game binary and of the generated data folder of this build.
std::string game_binary_path();
std::string game_data_dir();

// Starts a fresh Xvfb and the game in a new scratch directory. Returns false
// (with a reason in *why) when the game did not come up.
bool game_start(E2EGame &g, const GameOptions &opt = GameOptions(), std::string *why = nullptr);

// Starts only the display (for tests that launch something else on it).
bool display_start(E2EGame &g);

// Input, in window coordinates. Every call returns once the game has taken
// the input in: it has drawn a frame after the input reached it, and the
// frame after that when the picture moves on its own (see harness.cpp), or
// it has ended. A game that draws nothing for long after an input it should
// see fails the test with an InputNotTaken that says which input it was.
struct InputNotTaken : std::runtime_error {
    using std::runtime_error::runtime_error;
};
void game_move(E2EGame &g, int x, int y);
// Moves the pointer by (dx, dy) from wherever it is, as a real mouse does.
void game_move_relative(E2EGame &g, int dx, int dy);
void game_click(E2EGame &g, int x, int y, int button = 1);
void game_press(E2EGame &g, int button = 1);
void game_release(E2EGame &g, int button = 1);
void game_key(E2EGame &g, const std::string &keysym);
void game_type(E2EGame &g, const std::string &text);
// Brings the drawn cursor onto the real pointer with a click on an inert spot.
void game_sync_cursor(E2EGame &g, int x = 10, int y = 100);
// Grabs the player shape at (x, y) and drags it by (dx, dy) in small steps;
// the button is left down when release is false. Returns once the ticks have
// moved the shape all the way.
void game_drag(E2EGame &g, int x, int y, int dx, int dy, bool release = true);
void game_close_window(E2EGame &g);
// From the main menu: an Arcade game that takes the first target and then
// leaves over the top edge, a new best in a fresh folder. True once the
// upload form is on screen.
bool play_arcade_to_new_best(E2EGame &g);
bool upload_form_shown(const Screenshot &s);
void sleep_ms(int ms);

// Screenshot of the game window; saved as PNG too when png_path is given.
Screenshot game_screenshot(E2EGame &g, const std::string &png_path = "");
Rgb pixel_at(const Screenshot &s, int x, int y);
bool near(Rgb a, Rgb b, int tolerance = 24);
// Polls screenshots until probe says yes or the time runs out.
bool wait_for_screen(E2EGame &g, bool (*probe)(const Screenshot &), int timeout_ms);

// Waits for the game to end; returns its exit status, or -1 on timeout.
int game_wait_exit(E2EGame &g, int timeout_ms);
// Ends the game (if running) and the display; collects nothing more.
void game_stop(E2EGame &g);

std::string game_stdout(const E2EGame &g);
std::string game_stderr(const E2EGame &g);
std::string file_in_game_dir(const E2EGame &g, const std::string &name);
std::string read_file(const std::string &path);
// A path in the test's own scratch folder (beside the game's folder).
std::string scratch_file(const E2EGame &g, const std::string &name);
// Where the window's top-left corner is on the screen.
bool window_origin(const E2EGame &g, int *x, int *y);

// A picture of the game's data as 32-bit RGBA, decoded by ImageMagick.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
};
Picture read_picture(const std::string &path);
// The best share of the picture's opaque pixels that the shot shows with the
// picture's top-left within slack pixels of (x, y).
double picture_match(const Screenshot &s, const Picture &p, int x, int y, int slack = 0);

// The three drawn cursors. The arrow sits with its top-left on the spot, the
// others 12 px up and left of it.
struct Cursors {
    Picture arrow, point, grab;
};
const Cursors &cursors();
// Polls screenshots until the cursor picture p shows at the spot (x, y); a
// null p accepts any of the three (buttons and bands show the pointing one).
bool wait_for_cursor(E2EGame &g, const Picture *p, int x, int y, int slack, int timeout_ms,
                     Screenshot *last = nullptr);

// Runs a shell command on the game's display; returns its exit status.
int run_on_display(const E2EGame &g, const std::string &command, std::string *output = nullptr);
