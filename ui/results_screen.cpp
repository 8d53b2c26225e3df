// The results screen: the lists with the new entry marked, and the panel of
// the outcome: the new-best form that sends the score, or "Try again!"; the
// typing into the name and password.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "render/draw.h"
#include "render/font.h"
#include "ui/input.h"
#include "scores/record.h"
#include "ui/screens.h"
#include "session/session.h"
#include "scores/submit.h"
#include "render/textures.h"

namespace {

constexpr uint32_t UPLOAD_GATE_MS = 800;

void draw_try_again_panel()
{
    draw_sprite(tile_sets[TILES_NOUPLOAD][0], PANEL_TRY_AGAIN.x, PANEL_TRY_AGAIN.y, TILE_SIZE, TILE_SIZE);
    draw_sprite(tile_sets[TILES_NOUPLOAD][1], PANEL_TRY_AGAIN.x + TILE_SIZE, PANEL_TRY_AGAIN.y, TILE_SIZE,
                TILE_SIZE);
    font_print(&font_medium, TRY_AGAIN_TITLE_X, TRY_AGAIN_TITLE_Y, "Try again!");
    font_print(&font_large, TRY_AGAIN_SCORE_X, TRY_AGAIN_SCORE_Y, "%d", world.score);
}

void draw_new_best_panel()
{
    for (int k = 0; k < UPLOAD_TILE_COUNT; k++)
        draw_sprite(tile_sets[TILES_UPLOAD][k], PANEL_UPLOAD.x + TILE_SIZE * (k % 2),
                    PANEL_UPLOAD.y + TILE_SIZE * (k / 2), TILE_SIZE, TILE_SIZE);

    static const char *const titles[MODE_COUNT] = {"New Coins Hi-Score!", "New Duality Hi-Score!",
                                          "New Arcade Hi-Score!"};
    if (valid_mode(game_mode)) {
        // Centred on the panel, whatever the mode's name.
        const float width = font_text_width(&font_medium, titles[game_mode]);
        font_print_text(&font_medium, std::floor(PANEL_CENTRE_X - width / 2), NEW_BEST_TITLE_Y,
                        titles[game_mode]);
    }
    font_print(&font_large, NEW_BEST_SCORE_X, NEW_BEST_SCORE_Y, "%d", world.score);

    const bool caret_on = caret_shown(SDL_GetTicks());
    char line[LOGIN_FIELD_BYTES + 2];
    snprintf(line, sizeof line, "%.*s%s", LOGIN_FIELD_BYTES - 1, login_name,
             focused_field == 1 && caret_on ? "_" : "");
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
}

// Digits type into the name here, so the usual key hints would mislead: the
// strip names the keys of the form instead. It lies under the panel, whose
// shadow reaches down to it. Without its picture nothing is drawn, leaving
// the usual hints in view rather than the white bar texture 0 would give.
void draw_form_footer()
{
    if (tex_footer_form)
        draw_sprite(tex_footer_form, 0, FORM_FOOTER_Y, SCREEN_W, FORM_FOOTER_H);
}

// What every results screen shows under its panel: the final world's top
// layers and head-up display, the menu bar and the lists.
void draw_results()
{
    draw_play_layers(false);
    draw_menu_bar();
    draw_score_columns();
}

void draw_new_best() { draw_results(), draw_form_footer(), draw_new_best_panel(); }
void draw_try_again() { draw_results(), draw_try_again_panel(); }

// Typing into the focused field; true when the key was an editing key that
// must not also act as a shortcut. Printable keys type and go on.
bool edit_text(const SDL_keysym &key)
{
    char *field = focused_field == 2 ? login_password : login_name;
    size_t length = strnlen(field, LOGIN_FIELD_BYTES - 1);
    int ch = key.unicode < 128 ? key.unicode : 0;
    if (ch >= 32 && ch <= 126 && length < LOGIN_FIELD_MAX) {
        field[length] = static_cast<char>(ch);
        field[length + 1] = '\0';
    }
    switch (key.sym) {
    case SDLK_BACKSPACE:
        if (length > 0)
            field[length - 1] = '\0';
        return true;
    case SDLK_DELETE:
        field[0] = '\0';
        return true;
    case SDLK_TAB:
        focused_field = focused_field == 1 ? 2 : 1;
        return true;
    default:
        return false;
    }
}

// On the upload form digits and space are text, not shortcuts; Esc leaves.
void new_best_keys(const SDL_keysym &key)
{
    if (!edit_text(key) && key.sym == SDLK_ESCAPE)
        leave_game(PAGE_MAIN);
}

// Without a form the name is still typed, and the shortcuts work too: 1
// types and starts a Coins game.
void results_keys(const SDL_keysym &key)
{
    if (!edit_text(key))
        game_keys(key);
}

// Return sends the form like the upload button; keypad Enter deliberately
// does not.
void update_new_best(const FrameInput &input)
{
    collect_upload();
    if (input.return_pressed && upload_gate_open())
        upload_score();
}

// Beside the buttons every list page has (list_page_buttons).
const Button new_best_buttons[] = {
    {&FIELD_LOGIN, focus_login, nullptr},
    {&FIELD_PASSWORD, focus_password, nullptr},
    {&BUTTON_UPLOAD, upload_score, upload_gate_open},
    {&BUTTON_UPLOAD_HISCORES, show_hiscores, nullptr},
};

const Button try_again_buttons[] = {
    {&BUTTON_TRY_AGAIN, start_game, nullptr},
    {&BUTTON_TRY_AGAIN_HISCORES, show_hiscores, nullptr},
};

}  // namespace

bool caret_shown(uint32_t ticks_ms) { return (ticks_ms / 400) % 2 == 0; }

void focus_login() { focused_field = 1; }
void focus_password() { focused_field = 2; }

bool upload_gate_open()
{
    return static_cast<int64_t>(game_clock_ms()) >
           static_cast<int64_t>(submit_started_ms) + UPLOAD_GATE_MS;
}

namespace {

// An upload in flight; the form starts no other until it has ended.
bool upload_running = false;

void show_status(const char *message)
{
    // memmove: the message may be status_text itself.
    size_t length = strnlen(message, STATUS_TEXT_BYTES - 1);
    memmove(status_text, message, length);
    status_text[length] = '\0';
}

}  // namespace

// The exchange runs while frames go on; its answer is collected by the
// screen's update.
void upload_score()
{
    if (upload_running)
        return;
    const char *message = submit_score_start();
    upload_running = !message;
    show_status(message ? message : "Sending...");
}

void collect_upload()
{
    if (!upload_running)
        return;
    if (const char *message = submit_score_poll()) {
        upload_running = false;
        show_status(message);
    }
}

void forget_upload()
{
    if (upload_running)
        submit_score_drop();
    upload_running = false;
}

const Screen results_new_best_screen = {table_of(new_best_buttons), &list_page_buttons,
                                        new_best_keys, update_new_best, draw_new_best};
const Screen results_try_again_screen = {table_of(try_again_buttons), &list_page_buttons,
                                         results_keys, nullptr, draw_try_again};
// A result placed below the top has no panel; the lists show where it went.
const Screen results_placed_screen = {NO_BUTTONS, &list_page_buttons, results_keys, nullptr,
                                      draw_results};
