// The idle menu's DEMO label as a screenshot shows it, for the desktop's
// tests and the browser edition's alike: both draw the same picture.
#pragma once

#include "tests/e2e/harness.h"

// The label's yellow in the top right corner, where the still menu shows
// only its dark starfield.
inline bool demo_label_shown(const Screenshot &s)
{
    int yellow = 0;
    for (int y = 15; y < 55; y++)
        for (int x = 880; x < 1010; x++) {
            const Rgb c = pixel_at(s, x, y);
            yellow += c.r > 200 && c.g > 150 && c.g < 240 && c.b < 120;
        }
    return yellow > 60;
}
