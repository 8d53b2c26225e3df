// The shared state of Kelvadrome: one running world plus the screen fields that
// the tick thread and the main thread both touch. Every field here is guarded by
// world_lock; the note at the end of this file says who holds it when.
#pragma once

#include <cstdint>
#include <mutex>

// ---------------------------------------------------------------------------
// Enumerations. The numeric values are stored, compared and sent to the score
// server, so they never change.

enum ScreenState : int32_t {
    SCREEN_READY = 0,      // a game is laid out and waits for the first grab
    SCREEN_PLAYING = 1,    // the tick advances the world
    SCREEN_GAME_OVER = 2,  // results of the last game
    SCREEN_MENU = 3,       // a menu page
    SCREEN_DYING = 4,      // the lost game lingers before the results
};

enum GameMode : int32_t {
    MODE_NONE = -1,  // before the first game
    MODE_COINS = 0,
    MODE_DUALITY = 1,
    MODE_ARCADE = 2,
};

enum MenuPage : int32_t {
    PAGE_MAIN = 3,
    PAGE_HISCORES = 5,
};

enum CursorKind : int32_t {
    CURSOR_ARROW = 0,
    CURSOR_POINT = 1,  // over a button or a grabbable shape
    CURSOR_GRAB = 2,   // while a shape is held
};

enum Look : int32_t {
    LOOK_PLAIN = 0,    // Coins shape and enemies; every pickup
    LOOK_RED = 1,      // Duality
    LOOK_BLUE = 2,     // Duality
    LOOK_NEUTRAL = 3,  // Duality enemies that no shape may touch
    LOOK_ARCADE = 4,
};

enum PickupKind : int32_t {
    PICKUP_COIN = 0,
    PICKUP_LIFE = 1,
    PICKUP_BOMB = 2,
    PICKUP_MONEY = 3,
};

// ---------------------------------------------------------------------------
// Capacities. Every pool is fixed; what happens when one is full is noted.

constexpr int MAX_PLAYERS = 3;       // at most 2 are ever used (Duality)
constexpr int MAX_ENEMIES = 100;     // a spawn waits for room; its timer keeps counting
constexpr int MAX_PICKUPS = 150;     // a spawn waits for room; its timer keeps counting
constexpr int MAX_SMALL_BOMBS = 150; // a bomb releases nothing once 100 fragments fly
constexpr int SMALL_BOMB_RELEASE_LIMIT = 100;
constexpr int BOMB_FRAGMENTS = 15;   // 99 + 15 = 114 still fits the pool
constexpr int ROTOR_COUNT = 3;       // live target plus the next two, always full
constexpr int MAX_OBSTACLES = 10;    // nothing adds obstacles; the tick still tests them
constexpr int MAX_PARTICLES = 300;   // a burst fills the free slots it finds, drops the rest
constexpr int POPUP_COUNT = 5;       // newest first; a sixth pushes the oldest out

constexpr int SCREEN_W = 1024;
constexpr int SCREEN_H = 768;
constexpr int SHAPE_SIZE = 64;
constexpr uint32_t TICK_MS = 19;

// ---------------------------------------------------------------------------
// Records. Field order matters to nobody outside but is kept stable so that
// recorded replays and debugger dumps read the same across builds.

typedef uint8_t Flag;  // only 0 or 1 is stored

struct PlayerShape {
    int32_t width, height;
    float x, y;            // top-left corner
    float drag_dx, drag_dy;  // mouse motion since the last tick while held
    Flag dead;             // a set flag ends the game at the next tick
    int32_t lives;
    int32_t look;          // a Look
};

struct Enemy {
    Flag dead;             // removed at the end of the tick
    int32_t width, height;
    float x, y;            // top-left corner
    float vx, vy;          // pixels per tick
    float base_vx, base_vy;  // Coins speed-up terms
    int32_t look;          // a Look
};

struct Pickup {
    int32_t size;          // radius: 16 for coins, 24 for Arcade pickups
    Flag taken;            // collected or gone; removed at the end of the tick
    float x, y;            // centre
    float vx, vy;
    int32_t kind;          // a PickupKind
    int32_t look;          // always LOOK_PLAIN
};

struct SmallBomb {
    int32_t width, height;  // 16 x 16
    float x, y;
    float vx, vy;
    Flag dead;
};

struct RotorTarget {
    int32_t width, height;  // 48 x 48
    float x, y;
    int32_t angle;          // drawing rotation in degrees
};

struct Obstacle {
    int32_t width, height;
    float x, y;
};

struct Particle {
    int32_t red, green, blue;  // each 0 or 1
    float alpha;               // opacity and life; free below 0.0001
    float fade;
    float vx, vy, ax, ay, x, y;
};

struct ComboPopup {
    float x, y;
    int32_t value;
    float alpha;  // shown while above 0
};

struct WorldState {
    PlayerShape players[MAX_PLAYERS];
    int32_t player_count;
    Enemy enemies[MAX_ENEMIES];
    int32_t enemy_count;
    Pickup pickups[MAX_PICKUPS];
    int32_t pickup_count;
    SmallBomb small_bombs[MAX_SMALL_BOMBS];
    int32_t small_bomb_count;
    RotorTarget rotors[ROTOR_COUNT];
    Obstacle obstacles[MAX_OBSTACLES];
    int32_t obstacle_count;
    Particle particles[MAX_PARTICLES];
    ComboPopup popups[POPUP_COUNT];
    int32_t score;
    uint32_t start_ms;     // clock reading at the first playing tick
    uint32_t elapsed_ms;   // difficulty clock and recorded play time
    int32_t tick_count;    // playing ticks since reset_world
    int32_t pickup_timer;  // ticks since the last pickup spawn
    uint32_t enemy_timer;  // ticks since the last enemy spawn; survives reset_world
    int32_t combo_chain;
    int32_t combo_ticks;
    int32_t combos_paid;
    int32_t good_hits;
    int32_t targets_hit;
    int32_t money_taken;
    int32_t coins_extra, duality_extra;  // sent with a submission; never counted up
};

extern WorldState world;

// ---------------------------------------------------------------------------
// Screen fields shared by input, drawing, the tick and the end of a game.

extern int32_t screen_state;   // a ScreenState
extern int32_t menu_page;      // a MenuPage
extern int32_t game_mode;      // a GameMode, -1 before the first game
extern int32_t hovered_shape;  // index into world.players or -1
extern int32_t grabbed_shape;  // index into world.players or -1
extern int32_t cursor_kind;    // a CursorKind
extern int32_t cursor_x, cursor_y;      // drawn cursor, screen pixels, unclamped
extern int32_t pending_dx, pending_dy;  // mouse motion not yet applied by the tick
extern bool game_music_on;
extern float death_delay;      // counts frames toward the results screen

constexpr int LOGIN_FIELD_BYTES = 30;
constexpr int LOGIN_FIELD_MAX = 20;
extern char login_name[LOGIN_FIELD_BYTES];
extern char login_password[LOGIN_FIELD_BYTES];
extern int32_t focused_field;  // 1 name, 2 password
extern const char player_name[];  // "Player", the name on every local entry

// Puts every field above back to its value at program start (tests use it).
void reset_shared_state();

// ---------------------------------------------------------------------------
// The one lock. The tick holds it for a whole step; the main thread holds it
// around each event, the button pass and drawing, never across a network
// exchange.
extern std::mutex world_lock;
