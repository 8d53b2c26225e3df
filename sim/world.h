// The world of one running game: its records, their capacities, and the events
// a tick leaves for whoever drives it. Nothing here knows about screens, sound
// devices, files or threads; the caller owns the locking.
#pragma once

#include <cstdint>

#include "sim/rules.h"
#include "sim/sim_random.h"

// ---------------------------------------------------------------------------
// Enumerations. The numeric values are stored, compared and sent to the score
// server, so they never change.

// GameMode is in sim/rules.h.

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

// What a tick asks its driver to act on. The sounds are named, not played:
// whoever owns the audio device plays them, in this order.
enum SoundCue : int32_t {
    CUE_COIN = 0,
    CUE_COMBO = 1,
    CUE_GREEN = 2,   // money
    CUE_RED = 3,     // a life
    CUE_ORANGE = 4,  // a bomb
    CUE_VIR = 5,     // an Arcade target
    CUE_HIT = 6,
    CUE_POSITIVEHIT = 7,
    CUE_DEATH = 8,   // always the last cue of a game
    CUE_COUNT = 9,
};

// Cues wait here until the driver takes them, which may be several ticks
// later. A full queue drops new cues, as a busy mixer would, but always keeps
// one slot for the death cue so the end of a game is never silent.
constexpr int MAX_CUES = 64;

// Events outlive reset_world: a game that ends just before a restart is still
// handed over, with its result kept here rather than read from a world that
// has been laid out again.
struct SimEvents {
    int32_t cues[MAX_CUES];  // SoundCues, oldest first
    int32_t cue_count;
    Flag game_over;          // the tick that ended the game sets it
    int32_t final_mode;      // the finished game's GameMode, score and play time
    int32_t final_score;
    uint32_t final_elapsed_ms;
    int32_t final_chain_bonus;  // paid at the end for a chain still running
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
    int32_t mode;          // the GameMode reset_world laid out
    Flag finished;         // the game ended; ticks change nothing until reset_world
    SimEvents events;      // left for the driver; cleared by take_sim_events
    RandomState random;    // seeded by the first playing tick; drawn by the rules in a fixed order
};

extern WorldState world;

// The next of the world's random numbers, 0 to RANDOM_MAX: the rules' only
// source of chance, so that a seed and the input decide a whole game.
int32_t sim_rand();
