// Coins mode: set-up, the coin spawner, pop-up drift and the combo chain.
#include "sim/modes.h"

#include "sim/sim.h"

int32_t combo_bonus(int32_t chain)
{
    if (chain < 1)
        return 0;
    // Chains are never capped in play; a longer one pays like the longest in
    // the table rather than reading past its end.
    if (chain > COMBO_BONUS_ENTRIES)
        chain = COMBO_BONUS_ENTRIES;
    return combo_bonus_table[chain - 1];
}

struct CoinsEnemyStart {
    int32_t width, height;
    float x, y, vx, vy;
};

static const CoinsEnemyStart coins_enemy_starts[3] = {
    {96, 96, 100.0f, 100.0f, 0.7f, 1.3f},
    {64, 128, 800.0f, 250.0f, 0.8f, -1.2f},
    {128, 64, 450.0f, 600.0f, 1.0f, 1.0f},
};

void coins_setup()
{
    world.enemy_count = 3;
    for (int i = 0; i < 3; ++i) {
        const CoinsEnemyStart &s = coins_enemy_starts[i];
        Enemy &e = world.enemies[i];
        e.dead = 0;
        e.width = s.width;
        e.height = s.height;
        e.x = s.x;
        e.y = s.y;
        e.vx = e.base_vx = s.vx;
        e.vy = e.base_vy = s.vy;
        e.look = LOOK_PLAIN;
    }
}

void enter_pickup_from_edge(Pickup &p)
{
    const float r = static_cast<float>(p.size);
    const EdgeStart edge =
        pick_edge([] { return sim_rand() % 1000 + 12; }, [] { return sim_rand() % 740 + 14; });
    const float speed = (static_cast<float>(sim_rand() % 8) / 2.5f + 7.0f) * 0.5f;
    enter_at_edge(edge, r, r, speed, p.x, p.y, p.vx, p.vy);
}

void coins_step()
{
    world.pickup_timer += 1;

    for (ComboPopup &pop : world.popups) {
        if (pop.alpha > 0.0f)
            pop.alpha -= 0.03f;
        pop.y -= 2.0f;  // spent ones drift too; nobody sees them
    }

    if (spawn_due(world.pickup_timer, COIN_SPAWN_AFTER) && world.pickup_count < MAX_PICKUPS) {
        Pickup &p = world.pickups[world.pickup_count];
        p.size = COIN_RADIUS;
        p.taken = 0;
        p.kind = PICKUP_COIN;
        p.look = LOOK_PLAIN;
        world.pickup_timer = 0;
        enter_pickup_from_edge(p);
        world.pickup_count += 1;
    }
}

void coins_extend_chain()
{
    // Early coins buy a long window, later ones only a short top-up.
    int32_t add = 16 - 2 * world.combo_chain;
    if (add < 4)
        add = 4;
    world.combo_chain += 1;
    world.combo_ticks += add;
    if (world.combo_ticks > COMBO_TICKS_MAX)
        world.combo_ticks = COMBO_TICKS_MAX;
}

void coins_pay_chain()
{
    const int32_t bonus = combo_bonus(world.combo_chain);
    if (bonus > 0) {
        for (int i = POPUP_COUNT - 1; i > 0; --i)
            world.popups[i] = world.popups[i - 1];
        ComboPopup &pop = world.popups[0];
        pop.x = world.players[0].x;
        pop.y = world.players[0].y;
        pop.value = bonus;
        pop.alpha = 2.0f;  // above 1 so it stays fully opaque for a while
        push_cue(CUE_COMBO);
        world.combos_paid += 1;
    }
    world.score += bonus;
    world.combo_chain = 0;
}
