// Cost of one simulation tick in the fullest world the game allows, and proof
// that the tick allocates nothing. Prints its figures; not run by ctest.
//   ./bench_tick [ticks]     (default 20000)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "sim/sim.h"

// ---------------------------------------------------------------------------
// Allocation counting. operator new is replaced everywhere; malloc itself is
// wrapped too where no sanitizer already owns it.

static volatile long allocations = 0;

void *operator new(std::size_t n)
{
    allocations = allocations + 1;
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *malloc(size_t n)
{
    allocations = allocations + 1;
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t m)
{
    allocations = allocations + 1;
    return __libc_calloc(n, m);
}
void *realloc(void *p, size_t n)
{
    allocations = allocations + 1;
    return __libc_realloc(p, n);
}
}
#define KV_COUNTS_MALLOC 1
#else
#define KV_COUNTS_MALLOC 0
#endif

// ---------------------------------------------------------------------------

// The clock stands still at 100 s; no drag comes from a player.
static const TickInput fixed_input = {-1, 0, 0, 100000, 1};

static WorldState snapshot;

// Everything at capacity: two shapes, 100 enemies, 150 pickups, 115 bomb
// fragments in flight, all 300 sparks alive, and the live target under a
// shape, in the Arcade mode, which runs every kind of step.
static void build_worst_world()
{
    memset(&world, 0, sizeof world);
    srand(1);  // the placement below
    random_seed(&world.random, 1);
    reset_world(MODE_ARCADE);
    world.tick_count = 500;  // past the first tick: no reseeding
    world.start_ms = 100000 - 60000;

    world.player_count = 2;
    for (int i = 0; i < 2; ++i) {
        PlayerShape &s = world.players[i];
        s.width = s.height = 64;
        s.x = 300.0f + 350.0f * i;
        s.y = 350.0f;
        s.lives = 1000000;
        s.look = LOOK_ARCADE;
        s.dead = 0;
        s.drag_dx = 3.0f;
        s.drag_dy = -2.0f;
    }
    world.rotors[0].x = 310.0f;
    world.rotors[0].y = 360.0f;

    world.enemy_count = MAX_ENEMIES;
    for (int i = 0; i < MAX_ENEMIES; ++i) {
        Enemy &e = world.enemies[i];
        e = Enemy{};
        e.width = e.height = 64;
        e.x = static_cast<float>(rand() % 1000);
        e.y = static_cast<float>(rand() % 740);
        e.vx = (i % 2) ? 9.0f : 0.0f;
        e.vy = (i % 2) ? 0.0f : -9.0f;
        e.look = LOOK_ARCADE;
    }
    world.pickup_count = MAX_PICKUPS;
    for (int i = 0; i < MAX_PICKUPS; ++i) {
        Pickup &p = world.pickups[i];
        p = Pickup{};
        p.size = 24;
        p.kind = (i % 4 == 0) ? PICKUP_LIFE : (i % 4 == 1) ? PICKUP_MONEY : PICKUP_BOMB;
        p.look = LOOK_PLAIN;
        // Every tenth one near a shape, so the full circle test and the
        // pickup effects run too.
        p.x = (i % 10 == 0) ? 290.0f + (i % 7) * 20.0f : static_cast<float>(rand() % 1000 + 12);
        p.y = (i % 10 == 0) ? 340.0f + (i % 5) * 20.0f : static_cast<float>(rand() % 740 + 14);
        p.vx = 4.0f;
    }
    world.small_bomb_count = 115;
    for (int i = 0; i < 115; ++i) {
        SmallBomb &b = world.small_bombs[i];
        b = SmallBomb{};
        b.width = b.height = 16;
        b.x = static_cast<float>(rand() % 1000);
        b.y = static_cast<float>(rand() % 740);
        b.vx = 9.0f;
    }
    for (Particle &p : world.particles) {
        p.alpha = 1.0f;
        p.fade = 0.003f;
        p.vx = 1.0f;
        p.vy = -3.0f;
        p.ay = 0.5882353f;
        p.red = p.green = 1;
    }
    memcpy(&snapshot, &world, sizeof world);
}

// CPU time of this thread: the machine is shared, and wall time would count
// the moments another process had the core.
static double cpu_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int main(int argc, char **argv)
{
    const long n = argc > 1 ? atol(argv[1]) : 20000;
    build_worst_world();

    // Warm up caches and the lazy parts of the runtime before counting.
    for (int i = 0; i < 200; ++i) {
        memcpy(&world, &snapshot, sizeof world);
        simulation_step(fixed_input);
    }
    if (world.finished) {
        printf("the benchmark world ended its game; fix build_worst_world\n");
        return 1;
    }

    // Each tick starts from the same full world; the copy is timed apart and
    // taken off, so the figure is the tick alone.
    double best_tick_us = 1e9, best_copy_us = 1e9;
    long allocations_in_ticks = 0;
    for (int round = 0; round < 5; ++round) {
        double t0 = cpu_seconds();
        for (long i = 0; i < n; ++i) {
            memcpy(&world, &snapshot, sizeof world);
            asm volatile("" ::: "memory");
        }
        const double copy_us = (cpu_seconds() - t0) * 1e6 / n;

        const long before = allocations;
        t0 = cpu_seconds();
        for (long i = 0; i < n; ++i) {
            memcpy(&world, &snapshot, sizeof world);
            simulation_step(fixed_input);
        }
        const double both_us = (cpu_seconds() - t0) * 1e6 / n;
        allocations_in_ticks += allocations - before;
        if (both_us - copy_us < best_tick_us)
            best_tick_us = both_us - copy_us;
        if (copy_us < best_copy_us)
            best_copy_us = copy_us;
    }

    printf("world: %d shapes, %d enemies, %d pickups, %d bomb fragments, %d sparks\n",
           snapshot.player_count, snapshot.enemy_count, snapshot.pickup_count,
           snapshot.small_bomb_count, MAX_PARTICLES);
    printf("one tick: %.2f us of CPU time (best of 5 rounds of %ld; world copy %.2f us taken off)\n",
           best_tick_us, n, best_copy_us);
    printf("goal: under 50 us per tick: %s\n", best_tick_us < 50.0 ? "met" : "MISSED");
    printf("allocations during %ld ticks: %ld (%s)\n", 5 * n, allocations_in_ticks,
           KV_COUNTS_MALLOC ? "operator new and malloc counted" : "operator new counted");
    return allocations_in_ticks == 0 ? 0 : 2;
}
