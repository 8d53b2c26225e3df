// TrueType text: each font is rasterised once at start-up into one atlas
// texture holding a glyph per character code 0..382 (Latin-1 and Latin
// Extended-A); printing maps Windows-1250 bytes onto those codes, splits lines
// at '\n' and appends a quad per glyph to the frame's batch.
#pragma once

#include <cstdint>
#include <vector>

constexpr int FONT_GLYPHS = 383;

// Where a glyph's picture lies in its font's atlas and where it is drawn
// from the pen, in whole pixels.
struct FontGlyph {
    int16_t left, top;          // bearings: right of the pen, above the baseline
    uint16_t width, rows;       // the picture's size; an empty one draws nothing
    uint16_t atlas_x, atlas_y;  // its top-left texel in the atlas
};

struct FontFace {
    float height;                    // size the font was made at; sets the line spacing
    uint32_t texture;                // the atlas; 0 draws glyphs as plain quads
    int32_t atlas_width, atlas_height;
    FontGlyph glyphs[FONT_GLYPHS];   // of character code c at index c
    int16_t advances[FONT_GLYPHS];   // how far each code moves the pen, in pixels
};

extern FontFace font_large;   // 48
extern FontFace font_medium;  // 33
extern FontFace font_small;   // 10

// Builds face from the TrueType file at path with an em of height * 96 / 72
// pixels. Throws std::runtime_error carrying the failing FreeType call's
// message; face is then left empty and owns no GL objects.
void font_init(FontFace *face, const char *path, unsigned height);

// Gives back the atlas of a built face (tests build many).
void font_release(FontFace *face);

// printf-style text whose first baseline starts at window pixel (x, y), from
// the bottom-left with y up, in the draw colour (render/draw.h). The
// formatted text is cut at 255 characters. A null format prints nothing.
void font_print(const FontFace *face, float x, float y, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// The same for text taken as it is: a '%' from a player or a server is shown.
void font_print_text(const FontFace *face, float x, float y, const char *text);

// How far printing the first line of text moves the pen, in pixels; what
// centring a text needs.
float font_text_width(const FontFace *face, const char *text);

// --- Text layout, shared by printing and its tests --------------------------

constexpr int FONT_TEXT_BYTES = 256;  // longer text is cut to 255 characters

struct FontLine {
    uint16_t start, length;  // in FontText::codes
};

struct FontText {
    uint16_t codes[FONT_TEXT_BYTES];
    FontLine lines[FONT_TEXT_BYTES];  // 255 newlines make 256 lines, no more
    int line_count;                   // at least 1, even for empty text
};

// The character code a Windows-1250 byte prints as.
uint16_t font_char_code(unsigned char byte);

// Maps text (at most 255 bytes of it) to codes and splits it into lines: each
// newline ends a line, and what follows the last one is one more line.
void font_layout(const char *text, FontText *out);

// Line spacing in pixels: the font's height / 0.63.
float font_line_spacing(const FontFace *face);

// --- The atlas, built in memory and uploaded once -----------------------------

// Glyphs are packed in rows across a fixed width, each with a clear texel
// all round, so filtering at a glyph's edge never picks up its neighbour.
constexpr int FONT_ATLAS_WIDTH = 1024;

struct FontAtlas {
    int32_t width, height;              // height grows as rows are opened
    std::vector<unsigned char> texels;  // luminance and alpha per texel, both the coverage
    int32_t pen_x, pen_y, row_height;   // where the next glyph goes
};

// An empty atlas FONT_ATLAS_WIDTH wide.
void font_atlas_start(FontAtlas *atlas);

// Copies one glyph bitmap (8-bit coverage, rows pitch bytes apart, top row
// first; a negative pitch stores the bottom row first) into the atlas and
// fills glyph's size and place. Bearings are left to the caller.
void font_atlas_add(FontAtlas *atlas, const unsigned char *bitmap, int width, int rows, int pitch,
                    FontGlyph *glyph);

// The texture of a finished atlas, its height made a power of two; fills the
// face's atlas fields.
void font_atlas_upload(FontAtlas *atlas, FontFace *face);

// Smallest power of two, at least 1, not below n.
int font_texture_side(int n);
