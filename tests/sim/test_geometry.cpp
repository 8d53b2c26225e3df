// Rectangle and circle tests, motion bounds and the contact rules.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/geometry.h"
#include "sim/world.h"

namespace {

// Builds an SDL_Rect from plain ints by narrowing to 16-bit signed position and unsigned size
// fields. Every case in this file stays within those ranges, the lowest being -32768.
SDL_Rect rect(int x, int y, int w, int h)
{
    SDL_Rect r;
    r.x = static_cast<Sint16>(x);
    r.y = static_cast<Sint16>(y);
    r.w = static_cast<Uint16>(w);
    r.h = static_cast<Uint16>(h);
    return r;
}

// Gives a 64 by 64 shape at a float position. The braces zero every other field, so the shape
// starts alive and with no drag; look and lives are the only fields a case overrides.
PlayerShape shape_at(float x, float y, int32_t look = LOOK_PLAIN, int32_t lives = 1)
{
    PlayerShape s{};
    s.width = s.height = 64;
    s.x = x;
    s.y = y;
    s.look = look;
    s.lives = lives;
    return s;
}

// The cases expect truncation toward zero, so -0.7 becomes 0 and -16.99 becomes -16, not -17.
// Values beyond the int16 range, including 1e30, pin to 32767 or -32768. NaN gives 0.
TEST(Geometry, Coord16TruncatesTowardZeroAndPinsOutOfRange)
{
    struct Case { float in; int16_t out; } cases[] = {
        {163.9f, 163}, {-0.7f, 0}, {-16.99f, -16}, {16.99f, 16}, {0.0f, 0},
        {32767.5f, 32767}, {40000.0f, 32767}, {-40000.0f, -32768}, {1e30f, 32767},
        {NAN, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(coord16(c.in), c.out) << c.in;
}

// Rects that only share an edge or a corner do not overlap. The first rect spans x 100 up to 164,
// so a second rect starting at 164 misses it and one starting at 163 overlaps by one column.
TEST(Geometry, RectsOverlapIsStrict)
{
    struct Case { const char *what; SDL_Rect a, b; bool overlap; } cases[] = {
        {"shared vertical edge", rect(100, 100, 64, 64), rect(164, 100, 64, 64), false},
        {"one pixel in", rect(100, 100, 64, 64), rect(163, 100, 64, 64), true},
        {"shared horizontal edge", rect(100, 100, 64, 64), rect(100, 164, 64, 64), false},
        {"corners touch", rect(0, 0, 10, 10), rect(10, 10, 10, 10), false},
        {"contained", rect(0, 0, 100, 100), rect(40, 40, 5, 5), true},
        {"apart", rect(0, 0, 10, 10), rect(50, 0, 10, 10), false},
        {"far right edge does not wrap", rect(32700, 0, 100, 10), rect(-32768, 0, 10, 10), false},
    };
    // Each pair is checked both ways round, so rects_overlap must be symmetric.
    for (const Case &c : cases) {
        EXPECT_EQ(rects_overlap(c.a, c.b), c.overlap) << c.what;
        EXPECT_EQ(rects_overlap(c.b, c.a), c.overlap) << c.what << " (swapped)";
    }
}

TEST(Geometry, EntityRectTruncatesPositions)
{
    // 163.9 becomes 163, so these two shapes overlap by one pixel.
    PlayerShape a = shape_at(100.0f, 100.0f);
    PlayerShape b = shape_at(163.9f, 100.0f);
    EXPECT_EQ(entity_rect(b).x, 163);
    EXPECT_TRUE(rects_overlap(entity_rect(a), entity_rect(b)));
    // At 164 the second shape's left edge equals the first shape's right edge, 100 + 64, which
    // counts as apart.
    b.x = 164.0f;
    EXPECT_FALSE(rects_overlap(entity_rect(a), entity_rect(b)));
}

TEST(Geometry, ShapeInsideArena)
{
    struct Case { float x, y; bool inside; } cases[] = {
        {17.0f, 300.0f, true},   {16.99f, 300.0f, false}, {943.0f, 300.0f, true},
        {943.9f, 300.0f, true},  {944.0f, 300.0f, false}, {400.0f, 17.0f, true},
        {400.0f, 16.5f, false},  {400.0f, 687.0f, true},  {400.0f, 688.0f, false},
    };
    for (const Case &c : cases) {
        PlayerShape s = shape_at(c.x, c.y);
        EXPECT_EQ(rect_inside(entity_rect(s), ARENA), c.inside) << c.x << ", " << c.y;
    }
}

// Square overlap alone does not decide these cases. At (88, 88) the coin's square spans 72 to 104
// and overlaps the shape, yet the corner (100, 100) is about 17 px away, beyond the radius of 16.
// At (92, 92) the corner is about 11.3 px away, so that coin touches.
TEST(Geometry, CircleTouchesRect)
{
    // Shape from (100, 100) to (164, 164); coins of radius 16.
    const SDL_Rect r = rect(100, 100, 64, 64);
    struct Case { const char *what; float cx, cy; bool touches; } cases[] = {
        {"10 px left of the left edge, level with the middle", 90.0f, 132.0f, true},
        {"16 px left: bounding squares share an edge", 84.0f, 132.0f, false},
        {"15.5 px left still truncates to a shared edge", 84.5f, 132.0f, false},
        {"20 px left", 80.0f, 132.0f, false},
        {"centre inside", 132.0f, 132.0f, true},
        {"near the top-left corner", 92.0f, 92.0f, true},
        {"diagonal miss beyond the corner", 88.0f, 88.0f, false},
        {"below the bottom edge", 132.0f, 175.0f, true},
        {"far away", 500.0f, 500.0f, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(circle_touches_rect(c.cx, c.cy, 16.0f, r), c.touches) << c.what;
}

// move_player adds the drag to the position, clears the drag and marks the shape dead when it
// leaves the arena. The shape starts at (450, 300). A dy of 388 puts y at 688, which is out, as
// the arena test above also shows. The position is kept even when the move kills the shape.
TEST(Motion, PlayerDiesWhenLeavingArena)
{
    struct Case { float dx, dy; bool dead; float x_after; } cases[] = {
        {-433.0f, 0.0f, false, 17.0f},   // from 450 to exactly 17
        {-433.01f, 0.0f, true, 16.99f},  // 16.99 truncates to 16
        {493.0f, 0.0f, false, 943.0f},   // right edge at 1007
        {494.0f, 0.0f, true, 944.0f},
        {0.0f, 388.0f, true, 450.0f},    // bottom edge at 752
        {12.5f, -7.25f, false, 462.5f},
    };
    for (const Case &c : cases) {
        PlayerShape s = shape_at(450.0f, 300.0f);
        s.drag_dx = c.dx;
        s.drag_dy = c.dy;
        move_player(s);
        // The drag is cleared whether or not the move was fatal.
        EXPECT_EQ(s.dead != 0, c.dead) << c.dx << ", " << c.dy;
        EXPECT_NEAR(s.x, c.x_after, 1e-3);
        EXPECT_EQ(s.drag_dx, 0.0f);
        EXPECT_EQ(s.drag_dy, 0.0f);
    }
}

// A dead shape is skipped entirely: neither its position nor its pending drag changes.
TEST(Motion, DeadPlayerStaysAndKeepsItsDrag)
{
    PlayerShape s = shape_at(450.0f, 300.0f);
    s.dead = 1;
    s.drag_dx = 5.0f;
    move_player(s);
    EXPECT_EQ(s.x, 450.0f);
    EXPECT_EQ(s.drag_dx, 5.0f);
}

// In Coins mode each tick adds 0.004 plus a sixtieth of the base speed to the speed's magnitude. A
// speed of zero counts as negative. Example: 0.7 + 0.004 + 0.7/60 gives 0.7156667. When the move
// crosses 960 in x, goes below 0 in x, or crosses 704 in y, that speed turns sign; landing exactly
// on 960 does not turn it.
TEST(Motion, CoinsEnemySpeedsUpAndBounces)
{
    struct Case {
        const char *what;
        float x, y, vx, vy, base_vx, base_vy;
        float want_vx, want_vy;
    } cases[] = {
        {"0.7 gains 0.004 and a sixtieth of 0.7", 100, 100, 0.7f, 1.3f, 0.7f, 1.3f,
         0.7156667f, 1.3256667f},
        {"2.0 crossing x 960 turns", 959, 100, 2.0f, 1.0f, 0.7f, 1.0f, -2.0156667f, 1.0206667f},
        {"zero speeds up as if negative", 100, 100, 0.0f, 0.0f, 1.0f, 0.6f, -0.0206667f, -0.014f},
        {"crossing 0 leftward turns right", 0.5f, 100, -1.0f, 0.0f, 1.0f, 0.0f, 1.0206667f, -0.004f},
        {"crossing y 704 turns up", 100, 703.5f, 0.0f, 1.0f, 0.0f, 1.2f, -0.004f, -1.024f},
        {"exactly at 960 does not turn", 959, 100, 1.0f, 0.0f, 0.0f, 0.0f, 1.004f, -0.004f},
    };
    for (const Case &c : cases) {
        Enemy e{};
        e.width = e.height = 96;
        e.x = c.x;
        e.y = c.y;
        e.vx = c.vx;
        e.vy = c.vy;
        e.base_vx = c.base_vx;
        e.base_vy = c.base_vy;
        move_enemy(e, MODE_COINS);
        // The position moves by the speed held before the tick's change.
        EXPECT_FLOAT_EQ(e.x, c.x + c.vx) << c.what;
        EXPECT_NEAR(e.vx, c.want_vx, 1e-5) << c.what;
        EXPECT_NEAR(e.vy, c.want_vy, 1e-5) << c.what;
        EXPECT_EQ(e.dead, 0) << c.what;
    }
}

// Outside Coins, enemies are removed only well past the screen. After the move, x 1034 or y 778
// survives and one pixel further dies. On the left and top, -159 or -160 survives and -161 dies.
TEST(Motion, StraightEnemiesLeaveWellPastTheScreen)
{
    struct Case { float x, y, vx, vy; bool dead; } cases[] = {
        {400, -155, 0, -4, false},  // -159: off screen but still alive
        {400, -157, 0, -4, true},   // -161
        {1030, 300, 4, 0, false},   // 1034 is not past 1034
        {1031, 300, 4, 0, true},
        {-158, 300, -2, 0, false},
        {-159, 300, -2, 0, true},
        {400, 775, 0, 3, false},
        {400, 776, 0, 3, true},
    };
    for (int mode : {MODE_DUALITY, MODE_ARCADE}) {
        for (const Case &c : cases) {
            Enemy e{};
            e.width = e.height = 128;
            e.x = c.x;
            e.y = c.y;
            e.vx = c.vx;
            e.vy = c.vy;
            move_enemy(e, mode);
            EXPECT_EQ(e.dead != 0, c.dead) << "mode " << mode << " at " << c.x << ", " << c.y;
            EXPECT_EQ(e.vx, c.vx);  // no speed-up outside Coins
            EXPECT_EQ(e.vy, c.vy);
        }
    }
}

TEST(Motion, BombsAndPickupsLeaveTheField)
{
    SmallBomb b{};
    b.width = b.height = 16;
    b.x = 1000.0f;
    b.y = 300.0f;
    b.vx = 8.0f;
    move_small_bomb(b);  // right edge at 1024: still inside
    EXPECT_EQ(b.dead, 0);
    // The second move takes x to 1016 and the right edge to 1032, past 1024, so the bomb is dead.
    move_small_bomb(b);
    EXPECT_EQ(b.dead, 1);

    // Pickups that leave are flagged taken rather than dead. After the move, x 1056 and -32 and y
    // 800 and -32 are kept; one pixel further out is taken.
    struct Case { float x, y, vx, vy; bool taken; } cases[] = {
        {1050, 300, 6, 0, false}, {1051, 300, 6, 0, true}, {-28, 300, -4, 0, false},
        {-29, 300, -4, 0, true},  {500, 796, 0, 4, false}, {500, 797, 0, 4, true},
        {500, -30, 0, -2, false}, {500, -31, 0, -2, true},
    };
    for (const Case &c : cases) {
        Pickup p{};
        p.size = 16;
        p.x = c.x;
        p.y = c.y;
        p.vx = c.vx;
        p.vy = c.vy;
        move_pickup(p);
        EXPECT_EQ(p.taken != 0, c.taken) << c.x << ", " << c.y;
    }
}

// Every pairing of enemy look and shape look, with the outcome the game gives.
TEST(Contact, EnemyAgainstShapeForEveryLookPair)
{
    // Enemy fates match the dead flag. LIFE means the shape drops from 3 lives to 2, DIES means it
    // is flagged dead with its 3 lives intact, and UNHARMED means nothing changes.
    enum { STAYS = 0, DESTROYED = 1 };
    enum { LIFE = 0, DIES = 1, UNHARMED = 2 };
    // Plain enemies stay and cost a life. Arcade enemies are always destroyed, costing a life to
    // plain and arcade shapes but killing coloured ones. A coloured enemy meeting its own colour
    // is destroyed harmlessly; against any other coloured or arcade shape it kills the shape, and
    // against a plain shape it costs a life.
    struct Case { int32_t enemy, shape; int enemy_fate, shape_fate; } cases[] = {
        {LOOK_PLAIN, LOOK_PLAIN, STAYS, LIFE},
        {LOOK_PLAIN, LOOK_RED, STAYS, LIFE},
        {LOOK_PLAIN, LOOK_BLUE, STAYS, LIFE},
        {LOOK_PLAIN, LOOK_NEUTRAL, STAYS, LIFE},
        {LOOK_PLAIN, LOOK_ARCADE, STAYS, LIFE},
        {LOOK_ARCADE, LOOK_PLAIN, DESTROYED, LIFE},
        {LOOK_ARCADE, LOOK_ARCADE, DESTROYED, LIFE},
        {LOOK_ARCADE, LOOK_RED, DESTROYED, DIES},
        {LOOK_ARCADE, LOOK_BLUE, DESTROYED, DIES},
        {LOOK_ARCADE, LOOK_NEUTRAL, DESTROYED, DIES},
        {LOOK_RED, LOOK_RED, DESTROYED, UNHARMED},
        {LOOK_BLUE, LOOK_BLUE, DESTROYED, UNHARMED},
        {LOOK_NEUTRAL, LOOK_NEUTRAL, DESTROYED, UNHARMED},
        {LOOK_RED, LOOK_BLUE, STAYS, DIES},
        {LOOK_RED, LOOK_NEUTRAL, STAYS, DIES},
        {LOOK_RED, LOOK_ARCADE, STAYS, DIES},
        {LOOK_BLUE, LOOK_RED, STAYS, DIES},
        {LOOK_BLUE, LOOK_NEUTRAL, STAYS, DIES},
        {LOOK_BLUE, LOOK_ARCADE, STAYS, DIES},
        {LOOK_NEUTRAL, LOOK_RED, STAYS, DIES},
        {LOOK_NEUTRAL, LOOK_BLUE, STAYS, DIES},
        {LOOK_NEUTRAL, LOOK_ARCADE, STAYS, DIES},
        {LOOK_RED, LOOK_PLAIN, STAYS, LIFE},
        {LOOK_BLUE, LOOK_PLAIN, STAYS, LIFE},
        {LOOK_NEUTRAL, LOOK_PLAIN, STAYS, LIFE},
    };
    // An enemy at (120, 110) overlaps the shape at (100, 100) by 44 by 54 px, so every pair is a
    // contact.
    for (const Case &c : cases) {
        Enemy e{};
        e.width = e.height = 64;
        e.x = 120.0f;
        e.y = 110.0f;
        e.look = c.enemy;
        PlayerShape s = shape_at(100.0f, 100.0f, c.shape, 3);
        EXPECT_TRUE(enemy_meets_player(e, s)) << c.enemy << " vs " << c.shape;
        EXPECT_EQ(e.dead, c.enemy_fate) << c.enemy << " vs " << c.shape;
        EXPECT_EQ(s.dead != 0, c.shape_fate == DIES) << c.enemy << " vs " << c.shape;
        EXPECT_EQ(s.lives, c.shape_fate == LIFE ? 2 : 3) << c.enemy << " vs " << c.shape;
    }
}

TEST(Contact, EnemyMeetsPlayerReportsNothingWhenEitherIsSpentOrApart)
{
    Enemy e{};
    e.width = e.height = 64;
    e.x = 120.0f;
    e.y = 110.0f;
    e.look = LOOK_ARCADE;
    PlayerShape s = shape_at(100.0f, 100.0f, LOOK_ARCADE, 3);
    EXPECT_TRUE(enemy_meets_player(e, s));
    // The destroyed enemy costs the life once only.
    EXPECT_FALSE(enemy_meets_player(e, s));
    // Only the first call took a life: 3 became 2.
    EXPECT_EQ(s.lives, 2);

    // With the shape dead, the revived enemy is neither reported nor destroyed.
    e.dead = 0;
    s.dead = 1;
    EXPECT_FALSE(enemy_meets_player(e, s));
    EXPECT_EQ(e.dead, 0);

    s.dead = 0;
    e.x = 164.0f;  // shares the shape's right edge
    EXPECT_FALSE(enemy_meets_player(e, s));
}

TEST(Contact, ShapesObstaclesTargetsAndPickups)
{
    PlayerShape a = shape_at(100.0f, 100.0f), b = shape_at(150.0f, 100.0f);
    b.dead = 1;  // flags are not consulted first: both die
    EXPECT_TRUE(shapes_meet(a, b));
    EXPECT_EQ(a.dead, 1);
    // Shape c's left edge at 164 equals d's right edge, so they are apart and neither dies.
    PlayerShape c = shape_at(164.0f, 100.0f), d = shape_at(100.0f, 100.0f);
    EXPECT_FALSE(shapes_meet(c, d));
    EXPECT_EQ(c.dead + d.dead, 0);

    // A 10 by 500 wall at x 160 overlaps d's last 4 columns, so d dies.
    Obstacle wall{};
    wall.width = 10;
    wall.height = 500;
    wall.x = 160.0f;
    EXPECT_TRUE(obstacle_meets_player(wall, d));
    EXPECT_EQ(d.dead, 1);

    RotorTarget t{};
    t.width = t.height = 48;
    t.x = 130.0f;
    t.y = 130.0f;
    PlayerShape e = shape_at(100.0f, 100.0f);
    e.dead = 1;  // a dead shape still reaches the target
    EXPECT_TRUE(rotor_meets_player(t, e));
    // Here the target's left edge equals the shape's right edge, 164, so it misses.
    t.x = 164.0f;
    EXPECT_FALSE(rotor_meets_player(t, e));

    // A 16-px pickup centred at (132, 132) lies inside the shape. With look left zeroed, the
    // comment below treats it as plain.
    Pickup p{};
    p.size = 16;
    p.x = 132.0f;
    p.y = 132.0f;
    PlayerShape f = shape_at(100.0f, 100.0f, LOOK_RED);
    EXPECT_TRUE(pickup_meets_player(p, f));  // plain pickups suit every shape
    p.look = LOOK_BLUE;
    EXPECT_FALSE(pickup_meets_player(p, f));
    p.look = LOOK_RED;
    EXPECT_TRUE(pickup_meets_player(p, f));
    // A pickup already taken, or a dead shape, never meets.
    p.taken = 1;
    EXPECT_FALSE(pickup_meets_player(p, f));
    p.taken = 0;
    f.dead = 1;
    EXPECT_FALSE(pickup_meets_player(p, f));
}

}  // namespace
