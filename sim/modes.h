// The rules that differ by game mode, as the tick calls them: set-up, the
// per-tick mode step, and the few events a mode owns (coins and their chain,
// Arcade targets and bombs). All of them work on the global world.
#pragma once

#include <cstdint>

#include "sim/rules.h"
#include "sim/world.h"

// Coins: three bouncing enemies that never stop speeding up, coins from the
// edges, and a combo chain that pays when it lapses.
constexpr int32_t COMBO_BONUS_ENTRIES = 20;
// In the header so the score server bounds Coins results by the same table.
inline constexpr int32_t combo_bonus_table[COMBO_BONUS_ENTRIES] = {
    0, 0, 0, 100, 200, 400, 600, 1000, 1500, 2000,
    2500, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 10000,
};
constexpr int32_t COMBO_TICKS_MAX = 60;
constexpr int32_t COIN_RADIUS = 16;
constexpr int32_t COIN_POINTS = 100;

// Queues a SoundCue for the driver (the tick's events).
void push_cue(int32_t cue);

// Entering from a random edge, shared by coins, Arcade pickups and the
// enemies of Duality and Arcade. The edge is one sim_rand() call (top, bottom,
// left, right); the place along it is the next, drawn by along_x for the top
// and bottom and by along_y for the sides.
struct EdgeStart {
    int side;
    float along;
};
template <class AlongX, class AlongY>
EdgeStart pick_edge(AlongX along_x, AlongY along_y)
{
    EdgeStart e;
    e.side = sim_rand() % 4;
    e.along = static_cast<float>(e.side < 2 ? along_x() : along_y());
    return e;
}
// Sets a position and a straight velocity across the field at speed: lead is
// how far outside the top and left edges it starts, trail how far past the
// bottom and right edges (pickups are placed by their centre, enemies by their
// top-left corner).
void enter_at_edge(const EdgeStart &edge, float lead, float trail, float speed, float &x,
                   float &y, float &vx, float &vy);

// The pace of the enemy spawners: a threshold in ticks that drops by one
// every 7 s from start but never below floor, and a speed that grows with the
// game's time from base.
uint32_t spawn_threshold(uint32_t elapsed_ms, uint32_t start, uint32_t floor);
float enemy_speed(uint32_t elapsed_ms, float base);

void coins_setup();
void coins_step();
// Extends the chain for one coin taken (the tick adds the points and sound).
void coins_extend_chain();
// Pays the chain when its clock runs out: pop-up, sound, score.
void coins_pay_chain();

// Enters pickup p at a random edge, moving straight across: side, then the
// coordinate along that edge, then the speed, each its own rand() call. Uses
// p.size as the radius. Shared by Coins coins and Arcade pickups.
void enter_pickup_from_edge(Pickup &p);

// Duality: red and blue shapes catch their own colour in lanes of enemies.
constexpr int32_t DUALITY_ENEMY_SIZE = 128;
constexpr int32_t DUALITY_CATCH_POINTS = 300;
void duality_setup();
void duality_step();
uint32_t duality_spawn_threshold(uint32_t elapsed_ms);
float duality_enemy_speed(uint32_t elapsed_ms);

// Arcade: one shape with lives, enemies from all edges, pickups and targets.
constexpr int32_t ARCADE_PICKUP_RADIUS = 24;
constexpr int32_t ARCADE_TARGET_POINTS = 100;
constexpr int32_t ARCADE_TARGET_SPARKS = 60;
constexpr int32_t MONEY_POINTS = 800;
void arcade_setup();
void arcade_step();
// The live target was touched: the queue moves up and a new last entry appears.
void arcade_take_target();
// A bomb pickup was taken: fifteen fragments fan out from near its centre,
// unless 100 or more already fly.
void arcade_release_bomb(const Pickup &bomb);
uint32_t arcade_spawn_threshold(uint32_t elapsed_ms);
float arcade_enemy_speed(uint32_t elapsed_ms);
