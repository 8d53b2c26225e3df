// The generated game data, checked with decoders that share no code with the
// generator: ImageMagick for every picture, SDL_image for pixel placement,
// SDL_mixer for music and effects, FreeType for the fonts. Also checks that
// the generator writes the same bytes on every run.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/screen_layout.h"
#include "sim/world.h"
#include "tests/common/wait.h"


namespace {

// Every data path the tests open is relative to this directory, which the KV_GAME_DIR macro must
// supply when the file is compiled.
const std::string game_dir = KV_GAME_DIR;

// Joins with a single "/" and nothing else, so rel must not start with a slash.
std::string at(const std::string &rel) { return game_dir + "/" + rel; }

// Reads the whole file as bytes. A missing, unreadable or directory path gives an empty vector
// rather than an error, which is why the existence test also checks for emptiness.
std::vector<uint8_t> slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs cmd through the shell and returns its standard output only; standard error appears only if
// the command redirects it. A failed popen gives an empty string, and the exit status is dropped,
// so callers judge success by the text alone.
std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    // Reads in 4096-byte blocks until fread returns 0, at end of output or on error.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// ---------------------------------------------------------------------------
// Every picture the game loads, in its loading order (97 loads of 96 files).
// The texture-set code keeps its table private, so the list is kept here.

struct Picture {
    std::string path;
    const char *format;  // as ImageMagick names it
    int width, height;
    // Whether ImageMagick's %A should report "True". The tiles lambda sets it for PNG tiles and
    // clears it for JPEG tiles.
    bool alpha;
};

// The tiles lambda takes 0-based indices and writes 1-based file names: tiles("gfx/menu/back/", 4,
// 11, ...) yields 5.jpg to 12.jpg. The tiles come to 70 entries and the singles to 27, giving 97,
// with you_b.png listed twice.
std::vector<Picture> expected_pictures()
{
    std::vector<Picture> v;
    auto tiles = [&](const std::string &prefix, int first, int last, const char *ext, int size) {
        bool png = std::strcmp(ext, ".png") == 0;
        for (int k = first; k <= last; ++k)
            v.push_back({prefix + std::to_string(k + 1) + ext, png ? "PNG" : "JPEG", size, size, png});
    };
    tiles("gfx/menu/back/", 0, 3, ".jpg", 256);
    tiles("gfx/menu/hover/", 0, 7, ".png", 128);
    tiles("gfx/menu/back/", 4, 11, ".jpg", 256);
    tiles("gfx/menu/hs/", 4, 11, ".jpg", 256);
    tiles("gfx/game/c/back/", 0, 11, ".jpg", 256);
    tiles("gfx/game/a/back/", 0, 11, ".jpg", 256);
    tiles("gfx/game/d/back/", 0, 11, ".jpg", 256);
    tiles("gfx/menu/upload/", 0, 3, ".png", 256);
    tiles("gfx/menu/noupload/", 0, 1, ".png", 256);
    const Picture singles[] = {
        {"gfx/menu/play.jpg", "JPEG", 256, 256, false},
        {"gfx/menu/hs.jpg", "JPEG", 256, 256, false},
        {"gfx/menu/exit.jpg", "JPEG", 256, 256, false},
        {"gfx/menu/web.jpg", "JPEG", 256, 256, false},
        {"gfx/game/a/rotor.png", "PNG", 64, 64, true},
        {"gfx/game/a/bomb_small.png", "PNG", 16, 16, true},
        {"gfx/game/cursor1.png", "PNG", 32, 32, true},
        {"gfx/game/cursor2.png", "PNG", 32, 32, true},
        {"gfx/game/cursor3.png", "PNG", 32, 32, true},
        {"gfx/game/lifesymbol.png", "PNG", 32, 32, true},
        {"gfx/game/a/bomb.png", "PNG", 64, 64, true},
        {"gfx/game/a/life.png", "PNG", 64, 64, true},
        {"gfx/game/a/money.png", "PNG", 64, 64, true},
        {"gfx/game/combo_back.png", "PNG", 256, 256, true},
        {"gfx/game/combo_line.png", "PNG", 256, 32, true},
        {"gfx/game/c/coin.png", "PNG", 32, 32, true},
        {"gfx/game/c/you.png", "PNG", 64, 64, true},
        {"gfx/game/a/you.png", "PNG", 64, 64, true},
        {"gfx/game/d/you_r.png", "PNG", 64, 64, true},
        {"gfx/game/d/you_b.png", "PNG", 64, 64, true},
        {"gfx/game/d/you_b.png", "PNG", 64, 64, true},  // loaded twice by the game
        {"gfx/game/c/enemy.png", "PNG", 128, 128, true},
        {"gfx/game/a/enemy.png", "PNG", 64, 64, true},
        {"gfx/game/d/enemy_r.png", "PNG", 128, 128, true},
        {"gfx/game/d/enemy_b.png", "PNG", 128, 128, true},
        {"gfx/game/d/enemy_n.png", "PNG", 128, 128, true},
        {"gfx/game/particle.bmp", "BMP", 32, 32, false},
    };
    v.insert(v.end(), std::begin(singles), std::end(singles));
    return v;
}

TEST(Pictures, EveryLoadedPathHasAFile)
{
    std::vector<Picture> pics = expected_pictures();
    // The exact count guards the list itself; a dropped or added tiles call changes it.
    ASSERT_EQ(pics.size(), 97u);
    for (const Picture &p : pics) {
        EXPECT_TRUE(file_exists(at(p.path))) << p.path;
        EXPECT_FALSE(slurp(at(p.path)).empty()) << p.path << " is empty or not a file";
    }
}

TEST(Pictures, DecodeAtTheirSizeAndFormat)
{
    std::vector<Picture> pics = expected_pictures();
    // One identify call covers every file. Its whitespace-separated tokens are read back in
    // argument order, four per picture.
    std::string cmd = "identify -format '%m %w %h %A\\n'";
    for (const Picture &p : pics)
        cmd += " '" + at(p.path) + "'";
    // Error text is merged into the same stream, so a file identify cannot read shifts every later
    // token, and the checks after it fail instead of being skipped.
    std::istringstream out(run(cmd + " 2>&1"));
    for (const Picture &p : pics) {
        std::string format, alpha;
        int w = 0, h = 0;
        ASSERT_TRUE(out >> format >> w >> h >> alpha) << "no identify line for " << p.path;
        // ImageMagick calls a BITMAPINFOHEADER file BMP3.
        EXPECT_EQ(format.substr(0, std::strlen(p.format)), p.format) << p.path;
        EXPECT_EQ(w, p.width) << p.path;
        EXPECT_EQ(h, p.height) << p.path;
        // Any %A value other than "True" counts as no alpha.
        EXPECT_EQ(alpha == "True", p.alpha) << p.path << " alpha " << alpha;
    }
}

TEST(Pictures, ParticleIsA24BitBitmap)
{
    std::vector<uint8_t> b = slurp(at("gfx/game/particle.bmp"));
    // 54 bytes is the 14-byte file header plus the 40-byte info header, enough for the fields read
    // below.
    ASSERT_GE(b.size(), 54u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(b[28] | (b[29] << 8), 24);  // bits per pixel
    EXPECT_EQ(b[30], 0);                   // uncompressed
}

// ---------------------------------------------------------------------------
// Pixels, through SDL_image: the art must sit where the game's hit areas are.

struct Rgba {
    int r, g, b, a;
};

// Loads a picture through SDL_image and converts it to 32 bits per pixel with red in the low byte,
// which px reads on a little-endian machine as bytes R, G, B, A. Rshift stays 0 through the zero
// initialisation. s stays null if loading or conversion fails, and the tests assert s before
// reading pixels.
struct Image {
    SDL_Surface *s = nullptr;
    explicit Image(const std::string &rel)
    {
        SDL_Surface *raw = IMG_Load(at(rel).c_str());
        if (raw) {
            SDL_PixelFormat fmt{};
            fmt.BitsPerPixel = 32;
            fmt.BytesPerPixel = 4;
            fmt.Rmask = 0x000000FF;
            fmt.Gmask = 0x0000FF00;
            fmt.Bmask = 0x00FF0000;
            fmt.Amask = 0xFF000000;
            fmt.Gshift = 8;
            fmt.Bshift = 16;
            fmt.Ashift = 24;
            s = SDL_ConvertSurface(raw, &fmt, SDL_SWSURFACE);
            SDL_FreeSurface(raw);
        }
    }
    ~Image()
    {
        if (s)
            SDL_FreeSurface(s);
    }
    // No bounds check is made; callers keep x and y inside the surface.
    Rgba px(int x, int y) const
    {
        const uint8_t *p = static_cast<const uint8_t *>(s->pixels) + y * s->pitch + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // Mean brightness (0..255) of a rectangle, weighting colour by alpha.
    double brightness(int x, int y, int w, int h) const
    {
        double sum = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) {
                Rgba c = px(i, j);
                sum += (c.r + c.g + c.b) / 3.0 * c.a / 255.0;
            }
        return sum / (w * h);
    }
    double mean_alpha(int x, int y, int w, int h) const
    {
        double sum = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                sum += px(i, j).a;
        return sum / (w * h);
    }
};

// Averages the per-channel absolute difference (0..255) over rows y0 to y1-1 and all 256 columns,
// ignoring alpha. Both images must be at least 256 wide and y1 high.
double mean_difference(const Image &a, const Image &b, int y0, int y1)
{
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < 256; ++x) {
            Rgba p = a.px(x, y), q = b.px(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
            ++n;
        }
    return sum / (3.0 * n);
}

TEST(Pictures, LitMenuBarTilesChangeOnlyTheButtonFace)
{
    // Each lit tile replaces a menu-bar tile; only its button area (the rows
    // the game treats as the button) may look different.
    const struct {
        const char *plain, *lit;
    } pairs[] = {{"gfx/menu/back/1.jpg", "gfx/menu/play.jpg"},
                 {"gfx/menu/back/2.jpg", "gfx/menu/hs.jpg"},
                 {"gfx/menu/back/3.jpg", "gfx/menu/exit.jpg"},
                 {"gfx/menu/back/4.jpg", "gfx/menu/web.jpg"}};
    for (const auto &p : pairs) {
        Image plain(p.plain), lit(p.lit);
        ASSERT_TRUE(plain.s && lit.s) << p.lit;
        // The same row bounds from BUTTON_PLAY serve all four pairs. The 40 rows around the
        // button's top edge, from y-30 to y+10, are left out of both checks.
        EXPECT_LT(mean_difference(plain, lit, 0, BUTTON_PLAY.y - 30), 2.0) << p.lit;
        EXPECT_GT(mean_difference(plain, lit, BUTTON_PLAY.y + 10, MENU_TILE - 10), 15.0) << p.lit;
    }
}

TEST(Pictures, HoverStripIsTranslucent)
{
    for (int k = 1; k <= 8; ++k) {
        Image tile("gfx/menu/hover/" + std::to_string(k) + ".png");
        ASSERT_TRUE(tile.s);
        // Rows 40 to 87 across the full 128-pixel width; a mean alpha between 2 and 128 means
        // partly see-through.
        double mid = tile.mean_alpha(0, 40, 128, 48);
        EXPECT_GT(mid, 2.0) << k;    // visible at all
        EXPECT_LT(mid, 128.0) << k;  // the band under it still shows
    }
}

// Reads one screen-placed rectangle of a tiled panel picture.
struct Panel {
    std::vector<Image *> tiles;
    ScreenRect area;
    int columns;
    Rgba px(int sx, int sy) const
    {
        int lx = sx - area.x, ly = sy - area.y;
        return tiles[(ly / 256) * columns + lx / 256]->px(lx % 256, ly % 256);
    }
    // Averages alpha-weighted grey over the rectangle less a 4-pixel margin on every side.
    double brightness(const ScreenRect &r) const
    {
        double sum = 0;
        int n = 0;
        for (int y = r.y + 4; y < r.y + r.h - 4; ++y)
            for (int x = r.x + 4; x < r.x + r.w - 4; ++x) {
                Rgba c = px(x, y);
                sum += (c.r + c.g + c.b) / 3.0 * c.a / 255.0;
                ++n;
            }
        return sum / n;
    }
};

TEST(Pictures, PanelFieldsAndButtonsSitOnTheClickableAreas)
{
    Image u1("gfx/menu/upload/1.png"), u2("gfx/menu/upload/2.png"), u3("gfx/menu/upload/3.png"),
        u4("gfx/menu/upload/4.png"), n1("gfx/menu/noupload/1.png"), n2("gfx/menu/noupload/2.png");
    ASSERT_TRUE(u1.s && u2.s && u3.s && u4.s && n1.s && n2.s);
    // Both panels are two tiles wide, so the four upload tiles form a 2-by-2 grid and the two
    // no-upload tiles a single row.
    Panel upload{{&u1, &u2, &u3, &u4}, PANEL_UPLOAD, 2};
    Panel again{{&n1, &n2}, PANEL_TRY_AGAIN, 2};
    // Text boxes are dark wells (the game prints light text into them);
    // buttons are lit faces.
    EXPECT_LT(upload.brightness(FIELD_LOGIN), 20.0);
    EXPECT_LT(upload.brightness(FIELD_PASSWORD), 20.0);
    const struct {
        const Panel *panel;
        ScreenRect button;
    } buttons[] = {{&upload, BUTTON_UPLOAD},
                   {&upload, BUTTON_UPLOAD_HISCORES},
                   {&again, BUTTON_TRY_AGAIN},
                   {&again, BUTTON_TRY_AGAIN_HISCORES}};
    for (const auto &b : buttons) {
        EXPECT_GT(b.panel->brightness(b.button), 70.0) << b.button.x << "," << b.button.y;
        // Just outside the face the panel is dark again.
        ScreenRect beside = {int16_t(b.button.x + b.button.w + 12), b.button.y, 10, b.button.h};
        EXPECT_LT(b.panel->brightness(beside), 60.0) << b.button.x << "," << b.button.y;
    }
}

TEST(Pictures, CursorHotSpotsAndComboMeter)
{
    Image arrow("gfx/game/cursor1.png"), point("gfx/game/cursor2.png"),
        grab("gfx/game/cursor3.png"), combo("gfx/game/combo_back.png");
    ASSERT_TRUE(arrow.s && point.s && grab.s && combo.s);
    // The arrow's tip is the picture's top-left corner; the other two are
    // centred 12 pixels in.
    EXPECT_GT(arrow.px(1, 2).a, 128);
    EXPECT_EQ(arrow.px(30, 1).a, 0);
    EXPECT_GT(point.px(12, 12).a, 128);
    EXPECT_GT(grab.px(12, 12).a, 128);
    EXPECT_EQ(point.px(30, 30).a, 0);
    // The bar runs inside a dark trough; nothing is drawn below the 90 rows
    // that are on screen.
    int bx = COMBO_BAR_X - COMBO_BACK_X, by = COMBO_BAR_Y - COMBO_BACK_Y;
    EXPECT_GT(combo.mean_alpha(bx + 4, by + 4, COMBO_BAR_W - 8, COMBO_BAR_H - 8), 120.0);
    EXPECT_LT(combo.brightness(bx + 4, by + 4, COMBO_BAR_W - 8, COMBO_BAR_H - 8), 30.0);
    // With the picture's top at COMBO_BACK_Y, row SCREEN_H - COMBO_BACK_Y is the first below the
    // screen. Every row from there to row 255 must have zero alpha.
    EXPECT_EQ(combo.mean_alpha(0, SCREEN_H - COMBO_BACK_Y, 256, 256 - (SCREEN_H - COMBO_BACK_Y)),
              0.0);
}

// ---------------------------------------------------------------------------
// Sound

const char *const effect_paths[] = {
    "sfx/sound/coincollector_coin.wav", "sfx/sound/coincollector_combo.wav",
    "sfx/sound/arcade_green.wav",       "sfx/sound/arcade_red.wav",
    "sfx/sound/arcade_orange.wav",      "sfx/sound/arcade_vir.wav",
    "sfx/sound/hit.wav",                "sfx/sound/positivehit.wav",
    "sfx/sound/death.wav",
};
// Both streams go through Mix_LoadMUS, so each must be a format SDL_mixer decodes as music.
const char *const music_paths[] = {"sfx/music/scratch.s3m", "sfx/music/menu.mp3"};

// Brings up the audio subsystem and opens the mixer at 44100 Hz, 16-bit little-endian stereo, with
// a 2048-sample buffer. open stays false if either step fails. The destructor quits the subsystem
// even then.
struct Mixer {
    bool open = false;
    Mixer()
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 &&
            Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 2048) == 0)
            open = true;
    }
    ~Mixer()
    {
        if (open)
            Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

TEST(Sound, EffectsAreDistinct16BitWavesThatTheMixerLoads)
{
    Mixer mixer;
    ASSERT_TRUE(mixer.open) << Mix_GetError();
    std::map<std::vector<uint8_t>, std::string> seen;
    for (const char *rel : effect_paths) {
        std::vector<uint8_t> w = slurp(at(rel));
        // The offsets below assume the plain 44-byte header: fmt chunk first, sample data from
        // byte 44.
        ASSERT_GE(w.size(), 44u) << rel;
        EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF") << rel;
        EXPECT_EQ(w[20] | (w[21] << 8), 1) << rel;   // PCM
        EXPECT_EQ(w[34] | (w[35] << 8), 16) << rel;  // bits per sample
        std::vector<uint8_t> data(w.begin() + 44, w.end());
        // The sample bytes are the map key, so two effects with identical data fail here even when
        // their headers differ.
        EXPECT_TRUE(seen.emplace(data, rel).second) << rel << " repeats another effect";
        int peak = 0;
        // Little-endian 16-bit pairs; an odd trailing byte is ignored.
        for (size_t i = 0; i + 1 < data.size(); i += 2)
            peak = std::max(peak, std::abs(int(int16_t(data[i] | (data[i + 1] << 8)))));
        EXPECT_GT(peak, 16000) << rel << " is too quiet";

        // Passing 1 as the second argument hands the RWops to the mixer to close.
        Mix_Chunk *chunk = Mix_LoadWAV_RW(SDL_RWFromFile(at(rel).c_str(), "rb"), 1);
        ASSERT_NE(chunk, nullptr) << rel << ": " << Mix_GetError();
        EXPECT_GT(chunk->alen, 0u) << rel;
        Mix_FreeChunk(chunk);
    }
}

TEST(Sound, MusicStreamsLoad)
{
    Mixer mixer;
    ASSERT_TRUE(mixer.open) << Mix_GetError();
    for (const char *rel : music_paths) {
        Mix_Music *m = Mix_LoadMUS(at(rel).c_str());
        EXPECT_NE(m, nullptr) << rel << ": " << Mix_GetError();
        if (m)
            Mix_FreeMusic(m);
    }
}

// Plays a stream through SDL's file-writing audio driver and returns the
// mixed samples, so the test hears what a player would.
std::vector<int16_t> record_music(const std::string &rel, const std::string &raw, int bytes)
{
    std::remove(raw.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    std::vector<int16_t> pcm;
    {
        Mixer mixer;
        if (mixer.open) {
            Mix_Music *m = Mix_LoadMUS(at(rel).c_str());
            if (m && Mix_PlayMusic(m, -1) == 0) {
                // The driver writes in real time; wait for enough output.
                for (int i = 0; i < 400; ++i) {
                    struct stat st;
                    if (stat(raw.c_str(), &st) == 0 && st.st_size >= bytes)
                        break;
                    SDL_Delay(25);
                }
                Mix_HaltMusic();
            }
            if (m)
                Mix_FreeMusic(m);
        }
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<uint8_t> b = slurp(raw);
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        pcm.push_back(int16_t(b[i] | (b[i + 1] << 8)));
    std::remove(raw.c_str());
    return pcm;
}

TEST(Sound, MusicIsAudibleWhenPlayed)
{
    char dir[] = "/tmp/kv_music_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // 44100 samples a second, times 2 channels, times 2 bytes, times 2 seconds: 352800 bytes.
    const int two_seconds = 44100 * 2 * 2 * 2;
    for (const char *rel : music_paths) {
        std::vector<int16_t> pcm = record_music(rel, std::string(dir) + "/out.raw", two_seconds);
        // pcm counts samples, not bytes, so a quarter of two_seconds is 88200 samples, 176400
        // bytes, one second of stereo.
        ASSERT_GE(pcm.size(), size_t(two_seconds / 4)) << rel;
        double sum = 0;
        int peak = 0;
        for (int16_t s : pcm) {
            sum += double(s) * s;
            peak = std::max(peak, std::abs(int(s)));
        }
        double rms = std::sqrt(sum / pcm.size());
        EXPECT_GT(rms, 300.0) << rel;
        // abs of -32768 is 32768, so reaching either extreme counts as clipping.
        EXPECT_LT(peak, 32767) << rel << " clips";
    }
    // rmdir succeeds only on an empty directory; record_music has already removed out.raw.
    rmdir(dir);
}

// ---------------------------------------------------------------------------
// Fonts

TEST(Fonts, BothFacesHaveTheCzechAndLatin1Letters)
{
    // The game's text maps these code points (from Windows-1250 bytes) and
    // passes Latin-1 through.
    std::vector<unsigned> codes = {352, 356, 381, 353, 357, 382, 268, 282, 270,
                                   327, 344, 366, 269, 283, 271, 328, 345, 367};
    // Adds all 64 code points from 0xC0 to 0xFF to the 18 listed above.
    for (unsigned c = 0xC0; c <= 0xFF; ++c)
        codes.push_back(c);
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    for (const char *rel : {"fonts/bolide-regular.ttf", "fonts/SVBasicManual-Bold.ttf"}) {
        FT_Face face;
        ASSERT_EQ(FT_New_Face(lib, at(rel).c_str(), 0, &face), 0) << rel;
        EXPECT_TRUE(FT_IS_SCALABLE(face)) << rel;
        for (unsigned c : codes)
            EXPECT_NE(FT_Get_Char_Index(face, c), 0u) << rel << " lacks U+" << std::hex << c;
        // The three letters players meet first: real outlines, not blanks.
        FT_Set_Char_Size(face, 33 * 64, 33 * 64, 96, 96);
        for (unsigned c : {0x10Cu, 0x159u, 0x16Fu}) {
            ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_BITMAP), 0);
            // An outline with more than four points rules out an empty glyph or a plain box.
            EXPECT_GT(face->glyph->outline.n_points, 4) << rel << " U+" << std::hex << c;
        }
        FT_Done_Face(face);
        // Installs share the distribution's font files rather than copies.
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(at(rel), ec).string();
        // rfind at position 0 tests for a prefix. For a regular file read_symlink fails, leaving
        // an empty target, so a copied font fails with target ''.
        EXPECT_EQ(target.rfind("/usr/share/fonts/truetype/", 0), 0u) << rel << " links to '" << target << "'";
    }
    FT_Done_FreeType(lib);
}

// ---------------------------------------------------------------------------
// Reproducibility and icons

std::map<std::string, std::vector<uint8_t>> tree(const std::string &root)
{
    std::map<std::string, std::vector<uint8_t>> files;
    // Regular files and symbolic links, sorted; keys keep find's leading "./". slurp follows a
    // link and reads its target's bytes.
    std::istringstream list(run("cd '" + root + "' && find . -type f -o -type l | sort"));
    std::string rel;
    while (std::getline(list, rel))
        files[rel] = slurp(root + "/" + rel);
    return files;
}

TEST(Generator, WritesTheSameBytesEveryRun)
{
    // Two separate temporary trees, so the second run cannot reuse or overwrite the first run's
    // output.
    char a[] = "/tmp/kv_gen_a_XXXXXX", b[] = "/tmp/kv_gen_b_XXXXXX";
    ASSERT_NE(mkdtemp(a), nullptr);
    ASSERT_NE(mkdtemp(b), nullptr);
    for (const char *dir : {a, b}) {
        std::string cmd = std::string("'") + KVGEN_PATH + "' --out '" + dir + "/game' --icons '" +
                          dir + "/icons'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    auto first = tree(a), second = tree(b);
    // A lower bound only, with 96 for the distinct picture files; the exact comparison is between
    // the two runs.
    EXPECT_GE(first.size(), 96u + 15u + 2u);
    ASSERT_EQ(first.size(), second.size());
    for (const auto &f : first) {
        auto other = second.find(f.first);
        ASSERT_NE(other, second.end()) << f.first;
        EXPECT_TRUE(f.second == other->second) << f.first << " differs between runs";
    }
    // The build's own copy came from the same generator.
    for (const Picture &p : expected_pictures())
        EXPECT_TRUE(first["./game/" + p.path] == slurp(at(p.path))) << p.path;
    run(std::string("rm -rf '") + a + "' '" + b + "'");
}

TEST(Generator, IconsAtEverySize)
{
    const std::string dir = KV_ICON_DIR;
    std::string out = run("identify -format '%m %w %h\\n' '" + dir + "/kelvadrome-48.png' '" +
                          dir + "/kelvadrome-128.png' '" + dir + "/kelvadrome-256.png'");
    // identify prints one line per argument in order, so this exact string also checks the order
    // of the sizes.
    EXPECT_EQ(out, "PNG 48 48\nPNG 128 128\nPNG 256 256\n");
    std::vector<uint8_t> svg = slurp(dir + "/kelvadrome.svg");
    // Only the "<svg" marker is checked; the SVG is not rendered.
    EXPECT_NE(std::string(svg.begin(), svg.end()).find("<svg"), std::string::npos);
}

}  // namespace
