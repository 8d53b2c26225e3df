// The redraw rule: which frames of the loop draw and swap, and which leave
// the last picture standing. Keys are compared as bytes so a field added to
// the key is compared without anyone remembering to.
#include "shell/redraw.h"

#include <cstring>

#include "ui/hiscore_lists.h"
#include "replay/replay_play.h"
#include "ui/screen.h"
#include "ui/screens.h"

namespace {

// A game laid out, played or lost, or a recording played: the world moves
// with the tick, so nothing but drawing tells what is on screen. Any state
// that is not a known still one counts as moving.
bool picture_in_motion()
{
    return watched_replay.active ||
           (screen_state != SCREEN_MENU && screen_state != SCREEN_GAME_OVER);
}

}  // namespace

void picture_key_take(PictureKey *key, uint32_t ticks_ms)
{
    memset(key, 0, sizeof *key);
    key->in_motion = picture_in_motion();
    key->screen_state = screen_state;
    key->menu_page = menu_page;
    key->game_outcome = game_outcome;
    key->game_mode = game_mode;
    key->cursor_x = cursor_x;
    key->cursor_y = cursor_y;
    key->cursor_kind = cursor_kind;
    key->hiscore_position = hiscore_position;
    key->focused_field = focused_field;
    // The caret blinks on the form alone; elsewhere its clock changes nothing.
    key->caret_on = &current_screen() == &results_new_best_screen && caret_shown(ticks_ms);
    memcpy(key->login_name, login_name, sizeof key->login_name);
    memcpy(key->login_password, login_password, sizeof key->login_password);
    memcpy(key->status_text, status_text, sizeof key->status_text);
    for (int mode = 0; mode < MODE_COUNT; mode++)
        key->best_replay_shown[mode] = best_replay_shown[mode];
    memcpy(key->lists, shown_lists, sizeof key->lists);
    memcpy(&key->world, &world, sizeof key->world);
}

bool must_redraw(const RedrawRule &rule, const PictureKey &now, bool had_events)
{
    if (had_events || now.in_motion || rule.forced_frames > 0 || rule.shown_ns == 0)
        return true;
    return memcmp(&rule.shown, &now, sizeof now) != 0;
}

void picture_drawn(RedrawRule *rule, const PictureKey &key, int64_t now_ns)
{
    memcpy(&rule->shown, &key, sizeof key);
    rule->shown_ns = now_ns;
    if (rule->forced_frames > 0)
        rule->forced_frames--;
}

void redraw_after_window_switch(RedrawRule *rule) { rule->forced_frames = FRAMES_DRAWN_AFTER_SWITCH; }
