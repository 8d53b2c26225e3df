// Whole frames from draw_screen for given world and screen states, probed
// pixel by pixel: backdrops, the hover strip, menu-bar highlights, the world
// layers, the HUD, the hi-score lists, the panels and the cursor.
#include <GL/gl.h>
#include <SDL.h>

#include <cstring>

#include "ui/chores.h"
#include "render/font.h"
#include "tests/render/gl_fixture.h"
#include "scores/hiscore.h"
#include "ui/hiscore_lists.h"
#include "ui/input.h"
#include "common/screen_layout.h"
#include "scores/record.h"
#include "ui/screen.h"
#include "render/textures.h"
#include "session/session.h"
#include "tests/common/shared_state.h"

namespace {

// Each texture gets its own flat colour, so a probed pixel shows which layer covers it.
const Rgb8 BLACK = {0, 0, 0}, WHITE = {255, 255, 255};
const Rgb8 TOP = {40, 40, 40}, PLAY = {200, 0, 0}, HS = {0, 200, 0}, EXIT = {0, 0, 200},
           WEB = {200, 200, 0}, MENU = {60, 0, 60}, HOVER = {0, 120, 120}, HS_BODY = {0, 0, 40},
           COINS = {90, 0, 0}, DUALITY = {0, 90, 0}, ARCADE = {90, 90, 0}, UPLOAD = {0, 0, 0},
           NOUPLOAD = {100, 30, 30}, LIFE = {255, 128, 0}, COMBO_BACK = {50, 50, 50},
           COMBO_LINE = {0, 255, 0}, CURSOR1 = {255, 0, 255}, CURSOR2 = {0, 255, 255},
           CURSOR3 = {255, 255, 1}, YOU_COINS = {10, 200, 100}, YOU_RED = {250, 10, 10},
           YOU_BLUE = {10, 10, 250}, ENEMY_COINS = {120, 60, 0}, COIN = {255, 215, 0},
           ROTOR = {128, 0, 255}, BOMB_SMALL = {70, 140, 210};

// Gives every texture slot the screen draws a solid-colour texture, so drawn areas read back as
// flat known colours. The static flag makes this run once for all ScreenTest cases. Tile sets get
// one texture per tile.
void give_textures()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const struct {
        uint32_t *slots;
        int count;
        Rgb8 colour;
    } sets[] = {
        {tile_sets[TILES_TOP], 4, TOP},
        {tile_sets[TILES_MENU], TILE_GRID_COUNT, MENU},
        {tile_sets[TILES_HS], TILE_GRID_COUNT, HS_BODY},
        {tile_sets[TILES_HOVER], HOVER_TILE_COUNT, HOVER},
        {tile_sets[TILES_COINS], TILE_GRID_COUNT, COINS},
        {tile_sets[TILES_DUALITY], TILE_GRID_COUNT, DUALITY},
        {tile_sets[TILES_ARCADE], TILE_GRID_COUNT, ARCADE},
        {tile_sets[TILES_UPLOAD], UPLOAD_TILE_COUNT, UPLOAD},
        {tile_sets[TILES_NOUPLOAD], NOUPLOAD_TILE_COUNT, NOUPLOAD},
        {&textures[TEX_PLAY], 1, PLAY},
        {&textures[TEX_HS], 1, HS},
        {&textures[TEX_EXIT], 1, EXIT},
        {&textures[TEX_WEB], 1, WEB},
        {&textures[TEX_LIFESYMBOL], 1, LIFE},
        {&textures[TEX_COMBO_BACK], 1, COMBO_BACK},
        {&textures[TEX_COMBO_LINE], 1, COMBO_LINE},
        {&textures[TEX_CURSOR1], 1, CURSOR1},
        {&textures[TEX_CURSOR2], 1, CURSOR2},
        {&textures[TEX_CURSOR3], 1, CURSOR3},
        {&textures[TEX_YOU_COINS], 1, YOU_COINS},
        {&textures[TEX_YOU_RED], 1, YOU_RED},
        {&textures[TEX_YOU_BLUE], 1, YOU_BLUE},
        {&textures[TEX_ENEMY_COINS], 1, ENEMY_COINS},
        {&textures[TEX_COIN], 1, COIN},
        {&textures[TEX_ROTOR], 1, ROTOR},
        {&textures[TEX_BOMB_SMALL], 1, BOMB_SMALL},
    };
    for (const auto &s : sets)
        for (int k = 0; k < s.count; k++)
            s.slots[k] = solid_texture(s.colour);
    // The particle slot is the one slot set to 0 rather than a solid colour.
    textures[TEX_PARTICLE] = 0;
}

class ScreenTest : public ScratchTest {
protected:
    // The base fixture runs first, then textures and fonts are ensured. The hi-score table is
    // created once and reused. Shared state is reset before the table and the screen globals, so
    // each test starts on the same blank state.
    void SetUp() override
    {
        ScratchTest::SetUp();
        give_textures();
        ensure_game_fonts();
        if (!hiscore_table)
            hiscore_table = new HiScoreTable;
        reset_shared_state();
        hiscore_reset(hiscore_table);
        // One past the last index, so no list entry counts as the new one.
        hiscore_position = HISCORE_ENTRIES;
        game_outcome = OUTCOME_NONE;
        status_text[0] = '\0';
        cursor_x = 1000;  // out of the way unless a test moves it
        cursor_y = 740;
    }
    void frame()
    {
        // Clearing first means a pixel untouched by draw_screen reads as the clear colour rather
        // than the last test's frame.
        clear_frame();
        draw_screen();
    }
};

// Whether any pixel of the screen rectangle differs from the background.
bool has_ink(int x0, int y0, int w, int h, Rgb8 background, int tolerance = 30)
{
    const std::vector<unsigned char> p = read_rgba(x0, y0, w, h);
    // Pixels arrive as four bytes each; alpha is skipped.
    for (int i = 0; i < w * h; i++)
        if (!near_colour({p[i * 4], p[i * 4 + 1], p[i * 4 + 2]}, background, tolerance))
            return true;
    return false;
}

// Returns the pixel with the largest r + g + b sum, with the first one kept on ties. Over a dark
// backdrop this is the text's own colour.
Rgb8 brightest(int x0, int y0, int w, int h)
{
    const std::vector<unsigned char> p = read_rgba(x0, y0, w, h);
    Rgb8 best = {0, 0, 0};
    for (int i = 0; i < w * h; i++) {
        Rgb8 c = {p[i * 4], p[i * 4 + 1], p[i * 4 + 2]};
        if (c.r + c.g + c.b > best.r + best.g + best.b)
            best = c;
    }
    return best;
}

// Raw RGBA bytes, for exact comparison of two renderings of the same box.
std::vector<unsigned char> grab(int x0, int y0, int w, int h)
{
    return read_rgba(x0, y0, w, h);
}

// Only the cursor's y matters here, with x fixed at 10. Cursor y 413 still lights the band at 285,
// while 419 falls in the gap before the band at 424 and lights nothing. Row 418 sits in that gap
// and must always show the plain menu tiles.
TEST_F(ScreenTest, MainMenuHoverStripFollowsTheBandUnderTheCursor)
{
    const struct {
        int cursor_y;
        int lit_band;  // top of the highlighted band, -1 for none
    } cases[] = {{300, 285}, {413, 285}, {419, -1}, {424, 424}, {600, 563}, {700, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "cursor y " << c.cursor_y);
        cursor_x = 10;
        cursor_y = c.cursor_y;
        frame();
        for (int band : {285, 424, 563})
            EXPECT_TRUE(pixel_is(600, band + 64, band == c.lit_band ? HOVER : MENU)) << band;
        EXPECT_TRUE(pixel_is(600, 418, MENU));
    }
}

// The bar's four tiles are 256 pixels wide and probed at x 200 of each tile. The current page
// lights its own tile, and hovering lights another. In the game-over state the hi-score tile is
// lit whatever the page; cursor y 171 lies outside the hover area while 200 lies inside it.
TEST_F(ScreenTest, MenuBarHighlightsByPageAndHover)
{
    const struct {
        int32_t state, page, cx, cy;
        Rgb8 tiles[4];  // play, hi-scores, exit, web
    } cases[] = {
        {SCREEN_MENU, PAGE_MAIN, 1000, 740, {PLAY, TOP, TOP, TOP}},
        {SCREEN_MENU, PAGE_HISCORES, 1000, 740, {TOP, HS, TOP, TOP}},
        {SCREEN_MENU, PAGE_MAIN, 600, 200, {PLAY, TOP, EXIT, TOP}},
        {SCREEN_MENU, PAGE_MAIN, 600, 171, {PLAY, TOP, TOP, TOP}},
        {SCREEN_MENU, PAGE_HISCORES, 768, 256, {TOP, HS, EXIT, WEB}},  // shared corner
        {SCREEN_MENU, PAGE_HISCORES, 100, 180, {PLAY, HS, TOP, TOP}},
        {SCREEN_GAME_OVER, PAGE_MAIN, 1000, 740, {TOP, HS, TOP, TOP}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " page " << c.page
                                        << " cursor " << c.cx << ", " << c.cy);
        screen_state = c.state;
        menu_page = c.page;
        cursor_x = c.cx;
        cursor_y = c.cy;
        game_outcome = OUTCOME_PLACED;
        frame();
        for (int k = 0; k < 4; k++)
            EXPECT_TRUE(pixel_is(k * 256 + 200, 60, c.tiles[k])) << "tile " << k;
    }
}

// Only Duality has a saved list, with scores 5000, 4000 and so on. The other two lists are read
// from defaults, which are then written as files. An entry's baseline is 768 - (395 - 62 i) in
// read-back rows, so entry 0 sits at 373 and entry 1 at 435.
TEST_F(ScreenTest, HiScorePageShowsThreeColumnsAndRecreatesMissingFiles)
{
    HiScoreTable t;
    hiscore_reset(&t);
    for (int i = 0; i < HISCORE_ENTRIES; i++)
        t.entries[i].score = 5000 - 1000 * i;
    ASSERT_TRUE(hiscore_save(MODE_DUALITY, &t));
    leave_game(PAGE_HISCORES);  // entering the page reads the lists...
    run_chores();               // ...once the frame's input is done
    frame();
    // The hi-score page replaces the main menu's tiles, so row 418 shows the body colour too.
    EXPECT_TRUE(pixel_is(10, 300, HS_BODY));
    EXPECT_TRUE(pixel_is(600, 418, HS_BODY));  // no main-menu tiles
    for (int m = 0; m < 3; m++)
        for (int i = 0; i < HISCORE_ENTRIES; i++) {
            const int baseline = 768 - (395 - 62 * i);
            EXPECT_TRUE(has_ink(HISCORE_COLUMN_X[m], baseline - 30, 40, 30, HS_BODY))
                << "mode " << m << " entry " << i;
            // Nothing is highlighted on a page reached from the menu.
            const Rgb8 ink = brightest(HISCORE_COLUMN_X[m], baseline - 30, 120, 32);
            EXPECT_TRUE(near_colour(ink, WHITE, 12)) << "mode " << m << " entry " << i;
        }
    // The default lists were written for the two modes without a file.
    FILE *f = fopen("hiscore.hi0", "rb");
    EXPECT_NE(f, nullptr);
    if (f)
        fclose(f);
    f = fopen("hiscore.hi3", "rb");
    EXPECT_NE(f, nullptr);
    if (f)
        fclose(f);
    // The middle column shows the saved Duality scores: 5000 is wider than 0.
    EXPECT_TRUE(has_ink(475 + 60, 768 - 395 - 30, 20, 30, HS_BODY));
    EXPECT_FALSE(has_ink(170 + 60, 768 - 395 - 30, 20, 30, HS_BODY));
}

TEST_F(ScreenTest, GameOverMarksTheNewEntryAndShowsNoGameBackground)
{
    HiScoreTable t;
    hiscore_reset(&t);
    for (int i = 0; i < HISCORE_ENTRIES; i++)
        t.entries[i].score = 5000 - 1000 * i;
    ASSERT_TRUE(hiscore_save(MODE_DUALITY, &t));
    load_shown_lists();  // as after the game was recorded
    screen_state = SCREEN_GAME_OVER;
    game_mode = MODE_DUALITY;
    game_outcome = OUTCOME_PLACED;
    hiscore_position = 2;
    world.player_count = 1;
    world.players[0] = {64, 64, 100, 600, 0, 0, 0, 0, LOOK_RED};
    frame();
    // Entry 2's baseline: 395 - 62 × 2 = 271, so row 768 - 271 = 497.
    const int baseline = 768 - 271;
    const Rgb8 marked = brightest(475, baseline - 32, 120, 34);
    EXPECT_TRUE(near_colour(marked, {230, 204, 102}, 6))
        << marked.r << ", " << marked.g << ", " << marked.b;
    const Rgb8 plain = brightest(475, baseline + 62 - 32, 120, 34);
    EXPECT_TRUE(near_colour(plain, WHITE, 6));
    // No world and no Duality backdrop on the results screen; OUTCOME_PLACED
    // has no panel either.
    EXPECT_TRUE(pixel_is(132, 632, HS_BODY));
    EXPECT_TRUE(pixel_is(10, 700, HS_BODY));
    EXPECT_TRUE(pixel_is(260, 300, HS_BODY));
}

TEST_F(ScreenTest, TryAgainPanelShowsTitleAndScore)
{
    screen_state = SCREEN_GAME_OVER;
    game_mode = MODE_COINS;
    game_outcome = OUTCOME_NOT_PLACED;
    world.score = -40;
    frame();
    // The panel's tiles span at least from (260, 260) to (764, 508), and column 252 lies outside
    // them.
    EXPECT_TRUE(pixel_is(260, 260, NOUPLOAD));
    EXPECT_TRUE(pixel_is(764, 508, NOUPLOAD));
    EXPECT_TRUE(pixel_is(252, 260, HS_BODY));
    EXPECT_TRUE(has_ink(430, 768 - 435 - 30, 150, 32, NOUPLOAD));  // "Try again!"
    EXPECT_TRUE(has_ink(475, 768 - 375 - 40, 40, 42, NOUPLOAD));   // the score
}

TEST_F(ScreenTest, NewBestPanelMasksThePasswordAndBlinksTheCaret)
{
    screen_state = SCREEN_GAME_OVER;
    game_mode = MODE_ARCADE;
    game_outcome = OUTCOME_NEW_BEST;
    world.score = 1234;
    strcpy(login_name, "Ann%s");  // shown as typed, not taken as a format
    strcpy(login_password, "abcd");
    strcpy(status_text, "100% done");
    focused_field = 2;

    // What each text should look like, printed alone on the black panel.
    const int nx = LOGIN_TEXT_X, px = PASSWORD_TEXT_X, ty = 768 - LOGIN_TEXT_Y - 14;
    auto alone = [&](int x, const char *text) {
        clear_frame();
        font_print_text(&font_small, x, 768 - ty - 14, text);
        return grab(x, ty, 120, 20);
    };
    const auto name_plain = alone(nx, "Ann%s");
    const auto stars = alone(px, "****"), stars_caret = alone(px, "****_");
    const auto status = alone(STATUS_TEXT_X, "100% done");
    // The caret must change the box, or the blink check below could not tell on from off.
    ASSERT_NE(stars, stars_caret);

    bool seen_on = false, seen_off = false;
    // Up to 200 frames, 10 ms apart, are tried until the password has been seen both with and
    // without its caret. Every frame must match one of the two renderings, and the four letters
    // show as four stars.
    for (int tries = 0; tries < 200 && !(seen_on && seen_off); tries++) {
        frame();
        EXPECT_EQ(grab(nx, ty, 120, 20), name_plain);  // the unfocused field has no caret
        const auto password = grab(px, ty, 120, 20);
        seen_on |= password == stars_caret;
        seen_off |= password == stars;
        ASSERT_TRUE(password == stars || password == stars_caret);
        if (!(seen_on && seen_off))
            SDL_Delay(10);
    }
    EXPECT_TRUE(seen_on);
    EXPECT_TRUE(seen_off);
    EXPECT_EQ(grab(STATUS_TEXT_X, 768 - STATUS_TEXT_Y - 14, 120, 20), status);
    EXPECT_TRUE(has_ink(345, 768 - 435 - 30, 200, 32, UPLOAD));  // the title
    EXPECT_TRUE(has_ink(465, 768 - 380 - 40, 40, 42, UPLOAD));   // the score
}

// Positions are rounded: 100.5 lands on 101 and 200.4 on 200, so the player covers columns 101 to
// 164 and rows 200 to 263. A coin with size 16 spans 484 to 515 around x 500, while the second
// coin's 1 keeps it off the screen.
TEST_F(ScreenTest, WorldLayersLandOnRoundedPixels)
{
    screen_state = SCREEN_PLAYING;
    game_mode = MODE_COINS;
    world.player_count = 1;
    world.players[0] = {64, 64, 100.5f, 200.4f, 0, 0, 0, 0, LOOK_PLAIN};
    world.enemy_count = 1;
    world.enemies[0] = {0, 32, 32, 300.0f, 300.0f, 0, 0, 0, 0, LOOK_PLAIN};
    world.pickup_count = 2;
    world.pickups[0] = {16, 0, 500.0f, 500.0f, 0, 0, PICKUP_COIN, LOOK_PLAIN};
    world.pickups[1] = {16, 1, 600.0f, 500.0f, 0, 0, PICKUP_COIN, LOOK_PLAIN};  // taken
    world.small_bomb_count = 1;
    world.small_bombs[0] = {16, 16, 700.0f, 300.0f, 0, 0, 0};
    frame();
    EXPECT_TRUE(pixel_is(101, 200, YOU_COINS));
    EXPECT_TRUE(pixel_is(100, 220, COINS));
    EXPECT_TRUE(pixel_is(164, 263, YOU_COINS));
    EXPECT_TRUE(pixel_is(165, 263, COINS));
    EXPECT_TRUE(pixel_is(316, 316, ENEMY_COINS));
    EXPECT_TRUE(pixel_is(484, 484, COIN));
    EXPECT_TRUE(pixel_is(515, 515, COIN));
    EXPECT_TRUE(pixel_is(483, 500, COINS));
    EXPECT_TRUE(pixel_is(600, 500, COINS));
    EXPECT_TRUE(pixel_is(708, 308, BOMB_SMALL));
    EXPECT_TRUE(has_ink(25, 10, 60, 38, COINS));  // HUD score
}

// The cases fit a bar 3 × ticks − 1 pixels wide starting at x 746; for example, 30 ticks gives 89.
// The rest of the meter shows the back texture, and 0 ticks hides the whole meter.
TEST_F(ScreenTest, CoinsComboMeterAndPopups)
{
    screen_state = SCREEN_PLAYING;
    game_mode = MODE_COINS;
    const struct {
        int ticks, bar;  // bar width in pixels, 0 for no meter
    } cases[] = {{30, 89}, {60, 179}, {1, 2}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "combo_ticks " << c.ticks);
        world.combo_ticks = c.ticks;
        world.combo_chain = 4;
        frame();
        if (c.bar) {
            EXPECT_TRUE(pixel_is(746, 710, COMBO_LINE));
            EXPECT_TRUE(pixel_is(746 + c.bar - 1, 710, COMBO_LINE));
            EXPECT_TRUE(pixel_is(746 + c.bar, 710, COMBO_BACK));
            EXPECT_TRUE(pixel_is(740, 690, COMBO_BACK));
        } else {
            EXPECT_TRUE(pixel_is(746, 710, COINS));
            EXPECT_TRUE(pixel_is(740, 690, COINS));
        }
    }

    world.combo_ticks = 0;
    // The last field acts as opacity: 0.5 draws the popup, while 0 and -1 draw nothing.
    world.popups[0] = {200.7f, 300.2f, 25, 0.5f};
    world.popups[1] = {500.0f, 300.0f, 25, 0.0f};
    world.popups[2] = {800.0f, 300.0f, 25, -1.0f};
    frame();
    EXPECT_TRUE(has_ink(200, 300 - 40, 60, 40, COINS));
    EXPECT_FALSE(has_ink(500, 300 - 40, 60, 40, COINS));
    EXPECT_FALSE(has_ink(800, 300 - 40, 60, 40, COINS));
    // Half opacity: no pixel of the number is brighter than half-way.
    EXPECT_LT(brightest(200, 300 - 40, 60, 40).g, 140);
}

// One symbol fewer than the lives, spaced 40 pixels apart around x 515. For example, 3 lives give
// symbols at 495 and 535, and 1 life gives none. Every slot from 395 to 635 is probed, so a symbol
// in the wrong place fails too.
TEST_F(ScreenTest, ArcadeShowsOnlyTheSpareLives)
{
    screen_state = SCREEN_PLAYING;
    game_mode = MODE_ARCADE;
    world.player_count = 1;
    world.players[0] = {64, 64, 400, 400, 0, 0, 0, 3, LOOK_ARCADE};
    world.rotors[0] = {48, 48, 800, 500, 0};
    const struct {
        int lives;
        std::vector<int> xs;
    } cases[] = {{3, {495, 535}}, {1, {}}, {0, {}}, {4, {475, 515, 555}}, {2, {515}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lives << " lives");
        world.players[0].lives = c.lives;
        frame();
        for (int x = 395; x <= 635; x += 20) {
            bool want = false;
            for (int sx : c.xs)
                want |= sx == x;
            EXPECT_TRUE(pixel_is(x + 16, 39, want ? LIFE : ARCADE)) << "x " << x;
        }
        EXPECT_TRUE(pixel_is(824, 524, ROTOR));  // the Arcade targets are drawn too
    }
}

TEST_F(ScreenTest, TheReadyHintShowsOverAnEnemyInItsWay)
{
    screen_state = SCREEN_READY;
    game_mode = MODE_COINS;
    world.player_count = 1;
    world.players[0] = {64, 64, 450, 300, 0, 0, 0, 1, LOOK_PLAIN};
    world.enemy_count = 1;
    // The enemy covers columns 262 to 761 and rows 640 to 699. The hint therefore has to be drawn
    // after the enemy to show.
    world.enemies[0] = {0, 500, 60, 262, 640, 0, 0, 0, 0, LOOK_PLAIN};  // over the whole hint
    frame();
    EXPECT_TRUE(pixel_is(270, 645, ENEMY_COINS));
    EXPECT_TRUE(has_ink(262, 640, 500, 60, ENEMY_COINS));
    screen_state = SCREEN_PLAYING;  // the hint goes once the game is under way
    frame();
    EXPECT_FALSE(has_ink(262, 640, 500, 60, ENEMY_COINS));
}

TEST_F(ScreenTest, DeadShapesStayVisible)
{
    // Both players are drawn in the dying state; their 64-pixel squares are probed at their
    // centres.
    screen_state = SCREEN_DYING;
    game_mode = MODE_DUALITY;
    world.player_count = 2;
    world.players[0] = {64, 64, 100, 300, 0, 0, 0, 0, LOOK_RED};
    world.players[1] = {64, 64, 600, 300, 0, 0, 1, 0, LOOK_BLUE};
    frame();
    EXPECT_TRUE(pixel_is(632, 332, YOU_BLUE));
    EXPECT_TRUE(pixel_is(132, 332, YOU_RED));
}

// Arrow cursors put their top-left corner at the cursor, while point and grab cursors sit 12
// pixels up and left. Kind 7 draws nothing. Each cursor is a 32-pixel square, so with a -12 offset
// the last column is 519, and 525 must show the menu behind.
TEST_F(ScreenTest, CursorKindsAndTheirHotSpots)
{
    const struct {
        int32_t kind;
        int dx;  // top-left offset from the cursor position
        Rgb8 colour;
    } cases[] = {{CURSOR_ARROW, 0, CURSOR1}, {CURSOR_POINT, -12, CURSOR2},
                 {CURSOR_GRAB, -12, CURSOR3}, {7, 0, MENU}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "cursor kind " << c.kind);
        cursor_kind = c.kind;
        cursor_x = 500;
        cursor_y = 700;
        frame();
        EXPECT_TRUE(pixel_is(500 + c.dx, 700 + c.dx, c.colour));
        EXPECT_TRUE(pixel_is(500 + c.dx + 31, 700 + c.dx + 31, c.colour));
        if (c.dx) {
            EXPECT_TRUE(pixel_is(500 + 25, 700 + 25, MENU));
        }
    }
}

}  // namespace
