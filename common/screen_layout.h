// Where things are on the 1024 x 768 screen: every clickable rectangle, the
// menu bands, the panels and the text baselines. The asset generator draws its
// pictures from these same numbers, so art and hit areas can never drift apart.
// Plain constants only: no SDL, no GL, so the generator, a build tool, can
// read them without linking the interface.
#pragma once

#include <cstdint>

#include "sim/rules.h"

struct ScreenRect {
    int16_t x, y;   // top-left, y downward
    uint16_t w, h;
};

// Both edges count: neighbouring buttons share their border row or column.
constexpr bool point_in_rect(int32_t px, int32_t py, const ScreenRect &r)
{
    return r.x <= px && px <= r.x + r.w && r.y <= py && py <= r.y + r.h;
}

// Main menu mode bands.
constexpr ScreenRect BAND_COINS = {0, 285, 1024, 128};
constexpr ScreenRect BAND_DUALITY = {0, 424, 1024, 128};
constexpr ScreenRect BAND_ARCADE = {0, 563, 1024, 128};

// Start buttons under the three hi-score columns.
constexpr ScreenRect START_COINS = {131, 646, 130, 70};
constexpr ScreenRect START_DUALITY = {434, 646, 130, 70};
constexpr ScreenRect START_ARCADE = {744, 646, 130, 70};

// Menu bar: the lower 84 rows of its four 256 x 256 tiles.
constexpr ScreenRect BUTTON_PLAY = {0, 172, 256, 84};
constexpr ScreenRect BUTTON_HISCORES = {256, 172, 256, 84};
constexpr ScreenRect BUTTON_EXIT = {512, 172, 256, 84};
constexpr ScreenRect BUTTON_WEB = {768, 172, 256, 84};
constexpr int MENU_TILE = 256;

// New-best panel (512 x 512 at 256, 200) and its form.
constexpr ScreenRect PANEL_UPLOAD = {256, 200, 512, 512};
constexpr ScreenRect FIELD_LOGIN = {349, 507, 141, 25};
constexpr ScreenRect FIELD_PASSWORD = {575, 507, 141, 25};
constexpr ScreenRect BUTTON_UPLOAD = {295, 568, 125, 40};
constexpr ScreenRect BUTTON_UPLOAD_HISCORES = {586, 568, 125, 40};

// Try-again panel (512 x 256 at 256, 256).
constexpr ScreenRect PANEL_TRY_AGAIN = {256, 256, 512, 256};
constexpr ScreenRect BUTTON_TRY_AGAIN = {320, 425, 125, 40};
constexpr ScreenRect BUTTON_TRY_AGAIN_HISCORES = {594, 425, 125, 40};

// "WATCH" left of each column's best entry, when its replay exists.
constexpr ScreenRect WATCH_BEST[MODE_COUNT] = {{70, 340, 60, 44}, {373, 340, 60, 44}, {683, 340, 60, 44}};
constexpr int WATCH_BEST_TEXT_DX = 8, WATCH_BEST_BASELINE = 392;

// Hi-score columns: text baselines, measured from the bottom of the screen.
constexpr int HISCORE_COLUMN_X[MODE_COUNT] = {170, 475, 780};
constexpr int HISCORE_FIRST_BASELINE = 395;
constexpr int HISCORE_LINE_STEP = 62;

// Panel texts (baselines from the bottom of the screen).
constexpr int TRY_AGAIN_TITLE_X = 430, TRY_AGAIN_TITLE_Y = 435;
constexpr int TRY_AGAIN_SCORE_X = 475, TRY_AGAIN_SCORE_Y = 375;
constexpr int NEW_BEST_TITLE_Y = 435;
constexpr int PANEL_CENTRE_X = PANEL_UPLOAD.x + PANEL_UPLOAD.w / 2;
constexpr int NEW_BEST_SCORE_X = 465, NEW_BEST_SCORE_Y = 380;
constexpr int LOGIN_TEXT_X = 354, LOGIN_TEXT_Y = 245;
constexpr int PASSWORD_TEXT_X = 580, PASSWORD_TEXT_Y = 245;
constexpr int STATUS_TEXT_X = 320, STATUS_TEXT_Y = 217;

// The key hint along the bottom edge of the menu pictures.
constexpr int FOOTER_H = 44;
// Under the upload form digits type into the name: a strip from just above
// the three start buttons to the bottom edge shows them without their key
// hints and with the keys of the form along the bottom.
constexpr int FORM_FOOTER_Y = 640, FORM_FOOTER_H = 128;

// Baseline of the hint on a laid-out game, from the bottom.
constexpr int READY_HINT_Y = 90;

// Head-up display.
constexpr int HUD_SCORE_X = 25, HUD_SCORE_Y = 720;  // baseline, from the bottom
constexpr int COMBO_BACK_X = 734, COMBO_BACK_Y = 678;
constexpr int COMBO_BAR_X = 746, COMBO_BAR_Y = 695, COMBO_BAR_W = 179, COMBO_BAR_H = 32;
constexpr int COMBO_CHAIN_X = 952, COMBO_CHAIN_Y = 50;  // baseline, from the bottom
constexpr int LIFE_ROW_Y = 23;
// "Replay ..." while a recorded game is watched (baseline, from the bottom).
constexpr int WATCH_TEXT_X = 640, WATCH_TEXT_Y = 720;
// A replay to watch on its way or refused: a shaded box over the menu with a
// title, the reason and the way out (baselines, from the bottom).
constexpr ScreenRect WATCH_NOTICE_BOX = {112, 300, 800, 190};
constexpr int WATCH_NOTICE_TITLE_Y = 410, WATCH_NOTICE_REASON_Y = 362, WATCH_NOTICE_HINT_Y = 318;
