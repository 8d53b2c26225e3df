// The menu bar, the hi-score page body and the game-over panels. The lists
// are read from their files on every frame that shows them, so a file changed
// or deleted on disk shows up (or is recreated) at once.
#include "menu.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "draw.h"
#include "font.h"
#include "hiscore.h"
#include "layout.h"
#include "record.h"
#include "textures.h"
#include "session.h"

namespace {

void draw_menu_bar()
{
    for (int k = 0; k < 4; k++)
        draw_sprite(tiles_top[k], k * MENU_TILE, 0, MENU_TILE, MENU_TILE);

    const bool on_main = menu_page == PAGE_MAIN && screen_state == SCREEN_MENU;
    const bool on_scores = menu_page == PAGE_HISCORES || screen_state == SCREEN_GAME_OVER;
    struct Highlight {
        const ScreenRect &hover;
        uint32_t texture;
        bool selected;
    };
    const Highlight highlights[] = {
        {BUTTON_WEB, tex_web, false},
        {BUTTON_EXIT, tex_exit, false},
        {BUTTON_PLAY, tex_play, on_main},
        {BUTTON_HISCORES, tex_hs, on_scores},
    };
    for (const Highlight &h : highlights)
        if (h.selected || point_in_rect(cursor_x, cursor_y, h.hover))
            draw_sprite(h.texture, h.hover.x, 0, MENU_TILE, MENU_TILE);
}

void draw_score_columns()
{
    draw_tile_grid(tiles_hs, 4);
    for (int mode = MODE_COINS; mode <= MODE_ARCADE; mode++) {
        hiscore_load_or_create(mode, hiscore_table);
        for (int i = 0; i < HISCORE_ENTRIES; i++) {
            const bool fresh = i == hiscore_position && game_mode == mode &&
                               screen_state == SCREEN_GAME_OVER;
            if (fresh)
                glColor4f(0.9f, 0.8f, 0.4f, 1.0f);
            else
                glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            // Stored unsigned; a negative game score keeps its sign on screen.
            font_print(&font_medium, static_cast<float>(HISCORE_COLUMN_X[mode]),
                       static_cast<float>(HISCORE_FIRST_BASELINE - HISCORE_LINE_STEP * i), "%d",
                       static_cast<int32_t>(hiscore_table->entries[i].score));
        }
    }
}

void draw_try_again_panel()
{
    draw_sprite(tiles_noupload[0], PANEL_TRY_AGAIN.x, PANEL_TRY_AGAIN.y, TILE_SIZE, TILE_SIZE);
    draw_sprite(tiles_noupload[1], PANEL_TRY_AGAIN.x + TILE_SIZE, PANEL_TRY_AGAIN.y, TILE_SIZE,
                TILE_SIZE);
    font_print(&font_medium, TRY_AGAIN_TITLE_X, TRY_AGAIN_TITLE_Y, "Try again!");
    font_print(&font_large, TRY_AGAIN_SCORE_X, TRY_AGAIN_SCORE_Y, "%d", world.score);
}

void draw_new_best_panel()
{
    for (int k = 0; k < UPLOAD_TILE_COUNT; k++)
        draw_sprite(tiles_upload[k], PANEL_UPLOAD.x + TILE_SIZE * (k % 2),
                    PANEL_UPLOAD.y + TILE_SIZE * (k / 2), TILE_SIZE, TILE_SIZE);

    static const char *const titles[3] = {"New Coins Hi-Score!", "New Duality Hi-Score!",
                                          "New Arcade Hi-Score!"};
    if (game_mode >= MODE_COINS && game_mode <= MODE_ARCADE) {
        // Centred on the panel, whatever the mode's name.
        const float width = font_text_width(&font_medium, titles[game_mode]);
        font_print_text(&font_medium, std::floor(PANEL_CENTRE_X - width / 2), NEW_BEST_TITLE_Y,
                        titles[game_mode]);
    }
    font_print(&font_large, NEW_BEST_SCORE_X, NEW_BEST_SCORE_Y, "%d", world.score);

    // The text cursor shows for 400 ms and hides for 400 ms.
    const bool caret_on = (SDL_GetTicks() / 400) % 2 == 0;
    char line[LOGIN_FIELD_BYTES + 2];
    snprintf(line, sizeof line, "%.*s%s", LOGIN_FIELD_BYTES - 1, login_name, focused_field == 1 && caret_on ? "_" : "");
    font_print_text(&font_small, LOGIN_TEXT_X, LOGIN_TEXT_Y, line);

    size_t stars = strnlen(login_password, LOGIN_FIELD_BYTES);
    if (stars > LOGIN_FIELD_BYTES - 1)
        stars = LOGIN_FIELD_BYTES - 1;
    memset(line, '*', stars);
    line[stars] = '\0';
    if (focused_field == 2 && caret_on)
        strcat(line, "_");
    font_print_text(&font_small, PASSWORD_TEXT_X, PASSWORD_TEXT_Y, line);

    font_print_text(&font_small, STATUS_TEXT_X, STATUS_TEXT_Y, status_text);

    // Digits type into the name here, so the usual key hint along the bottom
    // would mislead; this one names the keys of the form.
    // Without its picture, texture 0 would be a white bar: keep the old hint.
    if (tex_footer_form)
        draw_sprite(tex_footer_form, 0, SCREEN_H - FOOTER_H, SCREEN_W, FOOTER_H);
}

}  // namespace

void draw_menu_bar_and_scores()
{
    draw_menu_bar();
    if (menu_page != PAGE_HISCORES && screen_state != SCREEN_GAME_OVER)
        return;
    draw_score_columns();
    if (screen_state != SCREEN_GAME_OVER)
        return;
    // The panel texts are white at full opacity, as the tiles leave the colour.
    if (game_outcome == OUTCOME_NOT_PLACED)
        draw_try_again_panel();
    else if (game_outcome == OUTCOME_NEW_BEST)
        draw_new_best_panel();
}
