// TrueType text: each font is rasterised once at start-up into one texture and
// one display list per character code 0..382 (Latin-1 and Latin Extended-A);
// printing maps Windows-1250 bytes onto those codes and splits lines at '\n'.
#pragma once

#include <cstdint>

constexpr int FONT_GLYPHS = 383;

struct FontFace {
    float height;                    // size the font was made at; sets the line spacing
    uint32_t textures[FONT_GLYPHS];  // glyph texture of character code c at index c
    uint32_t list_base;              // list list_base + c draws code c and moves the pen
    int16_t advances[FONT_GLYPHS];   // how far each code moves the pen, in pixels
};

extern FontFace font_large;   // 48
extern FontFace font_medium;  // 33
extern FontFace font_small;   // 10

// Builds face from the TrueType file at path with an em of height * 96 / 72
// pixels. Throws std::runtime_error carrying the failing FreeType call's
// message; face is then left empty and owns no GL objects.
void font_init(FontFace *face, const char *path, unsigned height);

// Gives back the textures and display lists of a built face (tests build many).
void font_release(FontFace *face);

// printf-style text whose first baseline starts at window pixel (x, y), from
// the bottom-left with y up, in the current colour. The formatted text is cut
// at 255 characters. A null format prints nothing.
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

// Uploads one glyph bitmap (8-bit coverage, rows pitch bytes apart, top row
// first) into texture and compiles list: the quad at its bearings, then the
// pen moved on by advance whole pixels. Used by font_init; open for tests.
void font_upload_glyph(const unsigned char *bitmap, int width, int rows, int pitch, int left,
                       int top, int advance, uint32_t texture, uint32_t list);

// Smallest power of two, at least 1, not below n.
int font_texture_side(int n);
