// Shared support for the render tests: one real OpenGL context (Mesa, no X
// server) set up the way the game's start-up sets it, a private scratch
// directory per test, small picture writers and pixel probes.
#pragma once

#include "tests/common/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct Rgb8 {
    int r, g, b;
};

// Draws what the frame's batch holds so far and empties it, as the end of a
// frame does; every read below does it first.
void flush_frame();

// The RGBA bytes of a screen rectangle (top-left x0, y0), bottom row first.
std::vector<unsigned char> read_rgba(int x0, int y0, int w, int h);

// Pixel at screen (x, y), counted from the top-left like the game's sprites.
Rgb8 read_pixel(int x, int y);
bool near_colour(Rgb8 a, Rgb8 b, int tolerance = 8);
::testing::AssertionResult pixel_is(int x, int y, Rgb8 want, int tolerance = 8);

// Clears the frame to black and starts an empty batch, as each frame does.
void clear_frame();

// A 1 x 1 opaque texture of one colour, for probing what was drawn where.
uint32_t solid_texture(Rgb8 colour);

// Picture files written byte by byte, rows given top row first.
// bpp 24 or 32 (blue first, alpha in the fourth byte) or 16 (5-5-5).
void write_bmp_direct(const std::string &path, int width, int height, int bpp,
                      const std::vector<uint8_t> &pixels_rgb_or_rgba);
// 8-bit palette picture; palette entries are (r, g, b, fourth byte).
void write_bmp_palette(const std::string &path, int width, int height,
                       const std::vector<uint8_t> &indices,
                       const std::vector<uint8_t> &palette_rgbx);
void write_png_rgb(const std::string &path, int width, int height,
                   const std::vector<uint8_t> &rgb);

// The per-test scratch working directory.
using ScratchTest = ScratchDir;

// Font used where the game's own fonts are not needed.
extern const char *const TEST_FONT_PATH;
// Builds font_large, font_medium and font_small once from TEST_FONT_PATH.
void ensure_game_fonts();
