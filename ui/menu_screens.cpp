// The main menu and the hi-score page: their buttons and their pictures, and
// the menu bar and hi-score columns that the results screen shows as well.
// The hi-score page also offers each mode's best game to watch.
#include "ui/chores.h"
#include "render/draw.h"
#include "render/font.h"
#include "ui/hiscore_lists.h"
#include "scores/record.h"
#include "ui/screens.h"
#include "session/session.h"
#include "render/textures.h"

// Draws the four top tiles side by side, then, over any hovered or selected button, that button's
// highlight; the results screens call this too.
void draw_menu_bar()
{
    for (int k = 0; k < 4; k++)
        draw_sprite(tile_sets[TILES_TOP][k], k * MENU_TILE, 0, MENU_TILE, MENU_TILE);

    // The play button counts as selected only on the main menu page itself, while the hi-score
    // button also stays selected on game over, so the results screens mark it.
    const bool on_main = menu_page == PAGE_MAIN && screen_state == SCREEN_MENU;
    const bool on_scores = menu_page == PAGE_HISCORES || screen_state == SCREEN_GAME_OVER;
    struct Highlight {
        const ScreenRect &hover;
        uint32_t texture;
        bool selected;
    };
    // The web and exit buttons are never selected and light up only under the cursor; each
    // highlight is drawn at its hover rect's x and at y 0.
    const Highlight highlights[] = {
        {BUTTON_WEB, textures[TEX_WEB], false},
        {BUTTON_EXIT, textures[TEX_EXIT], false},
        {BUTTON_PLAY, textures[TEX_PLAY], on_main},
        {BUTTON_HISCORES, textures[TEX_HS], on_scores},
    };
    for (const Highlight &h : highlights)
        if (h.selected || point_in_rect(cursor_x, cursor_y, h.hover))
            draw_sprite(h.texture, h.hover.x, 0, MENU_TILE, MENU_TILE);
}

// Draws each mode's list in its own column, with entry i at baseline HISCORE_FIRST_BASELINE -
// HISCORE_LINE_STEP * i; for example, entry 2 sits two steps below the first.
void draw_score_columns()
{
    draw_tile_grid(tile_sets[TILES_HS], 4);
    for (int mode = MODE_COINS; mode <= MODE_ARCADE; mode++) {
        for (int i = 0; i < HISCORE_ENTRIES; i++) {
            // Only on game over, and only in the mode just played, is the row at hiscore_position
            // gold. start_game sets that position to HISCORE_ENTRIES, which matches no row, so no
            // row is marked until the position is set to one that exists.
            const bool fresh = i == hiscore_position && game_mode == mode &&
                               screen_state == SCREEN_GAME_OVER;
            if (fresh)
                set_draw_colour(0.9f, 0.8f, 0.4f, 1.0f);
            else
                set_draw_colour(1.0f, 1.0f, 1.0f, 1.0f);
            // Stored unsigned; a negative game score keeps its sign on screen.
            font_print(&font_medium, static_cast<float>(HISCORE_COLUMN_X[mode]),
                       static_cast<float>(HISCORE_FIRST_BASELINE - HISCORE_LINE_STEP * i), "%d",
                       static_cast<int32_t>(shown_lists[mode].entries[i].score));
        }
    }
}

namespace {

// A hovered band gets a strip at its own y.
const ScreenRect *const mode_bands[] = {&BAND_COINS, &BAND_DUALITY, &BAND_ARCADE};

void draw_main_menu()
{
    draw_menu_bar();
    draw_tile_grid(tile_sets[TILES_MENU], 4);
    for (const ScreenRect *band : mode_bands)
        if (point_in_rect(cursor_x, cursor_y, *band))
            draw_hover_strip(band->y);
}

// The best entry of a mode offers its game to watch.
void draw_watch_buttons()
{
    for (int mode = MODE_COINS; mode <= MODE_ARCADE; mode++) {
        // best_replay_shown is filled by load_shown_lists, so a label appears only for a mode
        // whose replay file was found.
        if (!best_replay_shown[mode])
            continue;
        const ScreenRect &r = WATCH_BEST[mode];
        const bool hovered = point_in_rect(cursor_x, cursor_y, r);
        set_draw_colour(1.0f, hovered ? 1.0f : 0.8f, hovered ? 1.0f : 0.5f, 1.0f);
        font_print(&font_small, static_cast<float>(r.x + WATCH_BEST_TEXT_DX),
                   static_cast<float>(WATCH_BEST_BASELINE), "WATCH");
    }
    // Resets to white so later drawing is not tinted.
    set_draw_colour(1.0f, 1.0f, 1.0f, 1.0f);
}

void draw_hiscore_page()
{
    draw_menu_bar();
    draw_score_columns();
    draw_watch_buttons();
}

// The file is read once world_lock is let go.
void watch_best(int32_t mode) { chores.watch_best = mode; }

// Each button's enabled test is the same flag the label uses, so run_buttons skips a hidden label,
// which then neither acts nor shows the pointing cursor.
const Button hiscore_buttons[] = {
    {&WATCH_BEST[MODE_COINS], [] { watch_best(MODE_COINS); }, [] { return best_replay_shown[MODE_COINS]; }},
    {&WATCH_BEST[MODE_DUALITY], [] { watch_best(MODE_DUALITY); },
     [] { return best_replay_shown[MODE_DUALITY]; }},
    {&WATCH_BEST[MODE_ARCADE], [] { watch_best(MODE_ARCADE); },
     [] { return best_replay_shown[MODE_ARCADE]; }},
};

const Button main_menu_buttons[] = {
    {&BAND_COINS, start_coins, nullptr},
    {&BAND_ARCADE, start_arcade, nullptr},
    {&BAND_DUALITY, start_duality, nullptr},
    {&BUTTON_WEB, open_web_page_once, nullptr},
    {&BUTTON_EXIT, request_quit, nullptr},
    {&BUTTON_HISCORES, show_hiscores, nullptr},
};

// These are shared by the hi-score page and the results screens; here the play button returns to
// the main menu instead of starting a game.
const Button list_page_button_array[] = {
    {&START_COINS, start_coins, nullptr},
    {&START_DUALITY, start_duality, nullptr},
    {&START_ARCADE, start_arcade, nullptr},
    {&BUTTON_WEB, open_web_page_once, nullptr},
    {&BUTTON_EXIT, request_quit, nullptr},
    {&BUTTON_PLAY, show_main_menu, nullptr},
};

}  // namespace

const ButtonTable list_page_buttons = table_of(list_page_button_array);
const Screen main_menu_screen = {table_of(main_menu_buttons), nullptr, menu_keys, nullptr,
                                 draw_main_menu};
// The shared list_page_buttons are examined only when no button of the page's own table acted.
const Screen hiscore_screen = {table_of(hiscore_buttons), &list_page_buttons, menu_keys, nullptr,
                               draw_hiscore_page};
