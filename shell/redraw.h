// Whether a frame has to be drawn: a picture that cannot have changed stays
// on screen instead of being drawn and swapped again (most of a still screen's
// CPU time under a software renderer). The one rule; in doubt, it draws.
#pragma once

#include <cstdint>

#include "scores/hiscore.h"
#include "scores/record.h"
#include "session/session.h"
#include "sim/world.h"

// After a switch between window and full screen the window may be mapped
// again and come up blank; this many frames are drawn whatever happens.
constexpr int32_t FRAMES_DRAWN_AFTER_SWITCH = 30;

// Everything a picture outside a running game is drawn from, as bytes: two
// keys that compare equal give the same picture. Kept whole and compared
// whole, padding included (picture_key_take clears it first).
struct PictureKey {
    int32_t in_motion;  // a game on screen or a replay watched: every frame differs
    int32_t screen_state, menu_page, game_outcome, game_mode;
    int32_t cursor_x, cursor_y, cursor_kind;
    int32_t hiscore_position, focused_field, caret_on;
    char login_name[LOGIN_FIELD_BYTES];
    char login_password[LOGIN_FIELD_BYTES];
    char status_text[STATUS_TEXT_BYTES];
    uint8_t best_replay_shown[MODE_COUNT];
    HiScoreTable lists[MODE_COUNT];
    WorldState world;  // the results screen shows the last game's top layers
};

// What the picture on screen was drawn from, and when.
struct RedrawRule {
    PictureKey shown;
    int64_t shown_ns;       // 0: nothing drawn yet
    int32_t forced_frames;  // frames still to be drawn whatever the key says
};

// The shared fields as the picture sees them, with the clock reading that
// decides the caret's blink. World_lock held.
void picture_key_take(PictureKey *key, uint32_t ticks_ms);

// True when this frame must be drawn: an event came (input, exposure, focus),
// a game runs, or the picture's fields changed. A picture that has not
// changed stays on screen however long.
bool must_redraw(const RedrawRule &rule, const PictureKey &now, bool had_events);

// Records the picture just drawn from key at now_ns.
void picture_drawn(RedrawRule *rule, const PictureKey &key, int64_t now_ns);

// The window changed between window and full screen.
void redraw_after_window_switch(RedrawRule *rule);
