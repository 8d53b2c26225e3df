// The 19 ms step of a running game and the set-up of a new one: the order of
// the steps, the pickup effects, removal of spent entries, the end of a game
// and the events left for the driver. Allocates nothing.
#include "sim/sim.h"

#include "sim/geometry.h"
#include "sim/modes.h"
#include "sim/particles.h"

constexpr int32_t PICKUP_SPARKS = 20;

void push_cue(int32_t cue)
{
    SimEvents &ev = world.events;
    const int32_t room = cue == CUE_DEATH ? MAX_CUES : MAX_CUES - 1;
    if (ev.cue_count < room)
        ev.cues[ev.cue_count++] = cue;
}

void upload_counters(const WorldState &w, int32_t mode, int32_t *a, int32_t *aa)
{
    switch (mode) {
    case MODE_COINS:
        *a = w.coins_extra;
        *aa = w.combos_paid;
        break;
    case MODE_DUALITY:
        *a = w.good_hits;
        *aa = w.duality_extra;
        break;
    case MODE_ARCADE:
        *a = w.targets_hit;
        *aa = w.money_taken;
        break;
    default:
        *a = *aa = 0;
        break;
    }
}

SimEvents take_sim_events()
{
    SimEvents taken = world.events;
    world.events.cue_count = 0;
    world.events.game_over = 0;
    return taken;
}

// Once per game: a chain still running is paid like any other (without a
// pop-up), the death cue goes last, and later steps leave the world alone.
// Nothing later in the ending tick changes the score, so the result is final.
static void end_game()
{
    SimEvents &ev = world.events;
    ev.final_chain_bonus = world.mode == MODE_COINS ? combo_bonus(world.combo_chain) : 0;
    world.score += ev.final_chain_bonus;
    push_cue(CUE_DEATH);
    world.finished = 1;
    ev.game_over = 1;
    ev.final_mode = world.mode;
    ev.final_score = world.score;
    ev.final_elapsed_ms = world.elapsed_ms;
}

// Drops flagged entries while keeping the survivors in their spawn order,
// which the contact loops (and so the outcome of ties) depend on. Slots past
// the new count keep stale contents; every spawner rewrites what it uses.
template <class T, class Dead>
static int32_t compact(T *items, int32_t count, Dead is_dead)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (is_dead(items[i]))
            continue;
        if (kept != i)
            items[kept] = items[i];
        ++kept;
    }
    return kept;
}

static void apply_pickup(const Pickup &p, PlayerShape &shape)
{
    switch (p.kind) {
    case PICKUP_COIN:
        world.score += COIN_POINTS;
        if (world.mode == MODE_COINS) {
            push_cue(CUE_COIN);
            coins_extend_chain();
        }
        break;
    case PICKUP_LIFE:
        shape.lives += 1;
        push_cue(CUE_RED);
        break;
    case PICKUP_BOMB:
        push_cue(CUE_ORANGE);
        arcade_release_bomb(p);
        break;
    case PICKUP_MONEY:
        world.score += MONEY_POINTS;
        world.money_taken += 1;
        push_cue(CUE_GREEN);
        break;
    default:
        break;
    }
}

static void run_mode_step()
{
    switch (world.mode) {
    case MODE_COINS: coins_step(); break;
    case MODE_DUALITY: duality_step(); break;
    case MODE_ARCADE: arcade_step(); break;
    default: break;
    }
}

static void move_everything()
{
    WorldState &w = world;
    for (int32_t i = 0; i < w.enemy_count; ++i)
        move_enemy(w.enemies[i], w.mode);
    for (int32_t i = 0; i < w.small_bomb_count; ++i)
        move_small_bomb(w.small_bombs[i]);
    for (int32_t i = 0; i < w.player_count; ++i)
        move_player(w.players[i]);
    for (int32_t i = 0; i < w.pickup_count; ++i)
        move_pickup(w.pickups[i]);
}

// Every fragment against every enemy, in index order: a live fragment that
// overlaps a live enemy destroys it and is spent with it. Each enemy's
// rectangle is worked out once rather than once per fragment (nothing moves
// during this step, only flags change). With 115 fragments and 100 enemies
// this is the tick's largest loop.
static void bombs_against_enemies()
{
    WorldState &w = world;
    if (w.small_bomb_count == 0 || w.enemy_count == 0)
        return;
    // One tick at a time in a process: the game's tick thread, or the score
    // server's replay checks, which take turns on the one world.
    static SDL_Rect enemy_rects[MAX_ENEMIES];
    for (int32_t e = 0; e < w.enemy_count; ++e)
        enemy_rects[e] = entity_rect(w.enemies[e]);
    for (int32_t b = 0; b < w.small_bomb_count; ++b) {
        SmallBomb &bomb = w.small_bombs[b];
        if (bomb.dead)
            continue;
        const SDL_Rect bomb_rect = entity_rect(bomb);
        for (int32_t e = 0; e < w.enemy_count; ++e) {
            Enemy &enemy = w.enemies[e];
            if (enemy.dead || !rects_overlap(enemy_rects[e], bomb_rect))
                continue;
            enemy.dead = 1;
            bomb.dead = 1;
            break;  // a spent fragment meets nothing more
        }
    }
}

// Contacts of one shape, in a fixed order: other shapes, enemies, obstacles,
// the Arcade target, pickups. A shape out of lives ends the game here unless
// it already ended in this tick (a game ends once).
static void shape_contacts(int32_t index)
{
    WorldState &w = world;
    PlayerShape &shape = w.players[index];

    for (int32_t j = 0; j < w.player_count; ++j)
        if (j != index)
            shapes_meet(w.players[j], shape);

    for (int32_t i = 0; i < w.enemy_count; ++i) {
        if (!enemy_meets_player(w.enemies[i], shape))
            continue;
        if (w.mode == MODE_DUALITY && !shape.dead) {
            w.score += DUALITY_CATCH_POINTS;
            w.good_hits += 1;
            push_cue(CUE_POSITIVEHIT);
        } else {
            push_cue(CUE_HIT);
        }
    }

    for (int32_t i = 0; i < w.obstacle_count; ++i)
        obstacle_meets_player(w.obstacles[i], shape);

    if (w.mode == MODE_ARCADE && rotor_meets_player(w.rotors[0], shape))
        arcade_take_target();

    for (int32_t i = 0; i < w.pickup_count; ++i) {
        Pickup &p = w.pickups[i];
        if (!pickup_meets_player(p, shape))
            continue;
        apply_pickup(p, shape);
        p.taken = 1;
        burst_pickup(p.x, p.y, PICKUP_SPARKS, p.kind);
    }

    if (shape.lives < 1 && !w.finished)
        end_game();
}

// The drag reaches the held shape's own drag fields, where any drag a test or
// an earlier tick left is kept too; a dead shape is not moved any more.
static void apply_drag(const TickInput &input)
{
    if (input.held < 0 || input.held >= world.player_count || input.held >= MAX_PLAYERS)
        return;
    PlayerShape &shape = world.players[input.held];
    if (shape.dead)
        return;
    shape.drag_dx += static_cast<float>(input.drag_dx);
    shape.drag_dy += static_cast<float>(input.drag_dy);
}

void simulation_step(const TickInput &input)
{
    WorldState &w = world;
    if (w.finished)
        return;

    if (w.tick_count == 0) {
        w.start_ms = input.clock_ms;
        random_seed(&w.random, input.seed);
    }
    w.tick_count += 1;
    w.elapsed_ms = input.clock_ms - w.start_ms;
    apply_drag(input);

    // A shape that died last tick ends the game before anything moves, so
    // the final picture shows the fatal contact.
    for (int32_t i = 0; i < w.player_count; ++i) {
        if (w.players[i].dead) {
            end_game();
            return;
        }
    }

    run_mode_step();
    move_everything();

    bombs_against_enemies();

    for (int32_t i = 0; i < w.player_count; ++i)
        shape_contacts(i);

    w.pickup_count = compact(w.pickups, w.pickup_count, [](const Pickup &p) { return p.taken != 0; });
    w.enemy_count = compact(w.enemies, w.enemy_count, [](const Enemy &e) { return e.dead != 0; });
    w.small_bomb_count =
        compact(w.small_bombs, w.small_bomb_count, [](const SmallBomb &b) { return b.dead != 0; });

    step_particles();

    // The combo clock keeps running to the end of the tick, but a game that
    // ended in this tick has already had its chain paid by end_game; paying
    // it here as well would count the bonus twice.
    if (w.combo_ticks > 0) {
        w.combo_ticks -= 1;
        if (w.combo_ticks == 0 && !w.finished)
            coins_pay_chain();
    }
}

struct ShapeStart {
    float x, y;
    int32_t lives, look;
};

static void place_shape(PlayerShape &s, const ShapeStart &start)
{
    s.width = s.height = SHAPE_SIZE;
    s.x = start.x;
    s.y = start.y;
    s.dead = 0;
    s.lives = start.lives;
    s.look = start.look;
}

static void zero_game_counters()
{
    world.tick_count = 0;
    world.elapsed_ms = 0;
    world.score = 0;
    world.pickup_timer = 0;
    world.combo_ticks = 0;
    world.combo_chain = 0;
}

void reset_world(int32_t mode)
{
    WorldState &w = world;
    w.mode = mode;
    w.finished = 0;
    w.combos_paid = w.good_hits = w.targets_hit = w.money_taken = 0;
    w.coins_extra = w.duality_extra = 0;
    for (ComboPopup &pop : w.popups)
        pop.alpha = -1.0f;

    zero_game_counters();
    // enemy_timer carries over between games on purpose: a quick restart
    // can bring the first enemy sooner. start_ms is set by the first tick.

    w.pickup_count = 0;
    w.obstacle_count = 0;
    switch (mode) {
    case MODE_COINS:
        w.player_count = 1;
        place_shape(w.players[0], {450.0f, 300.0f, 1, LOOK_PLAIN});
        coins_setup();
        break;
    case MODE_DUALITY:
        w.player_count = 2;
        place_shape(w.players[0], {400.0f, 300.0f, 1, LOOK_RED});
        place_shape(w.players[1], {500.0f, 300.0f, 1, LOOK_BLUE});
        duality_setup();
        break;
    case MODE_ARCADE:
        w.player_count = 1;
        place_shape(w.players[0], {450.0f, 300.0f, 3, LOOK_ARCADE});
        arcade_setup();
        break;
    default:
        // No such game: leave nothing in play rather than a previous game's
        // leftovers.
        w.player_count = 0;
        w.enemy_count = 0;
        break;
    }

    for (int32_t i = 0; i < w.player_count; ++i) {
        w.players[i].drag_dx = 0.0f;
        w.players[i].drag_dy = 0.0f;
    }
    for (Particle &p : w.particles)
        p.alpha = 0.0f;
    w.small_bomb_count = 0;
}
