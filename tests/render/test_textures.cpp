// The texture set: which files are read, in which order, where each texture
// lands, and that a missing picture costs only its own slot.
#include <GL/gl.h>
#include <sys/stat.h>

#include <set>
#include <sstream>

#include "tests/render/gl_fixture.h"
#include "render/textures.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

std::vector<std::string> failed_paths(const std::string &err)
{
    std::vector<std::string> paths;
    std::istringstream lines(err);
    std::string line;
    const std::string head = "ERROR : Loading image \"";
    while (std::getline(lines, line))
        if (line.rfind(head, 0) == 0)
            paths.push_back(line.substr(head.size(), line.find('"', head.size()) - head.size()));
    return paths;
}

void make_dirs(const std::string &path)
{
    for (size_t i = 0; (i = path.find('/', i + 1)) != std::string::npos;)
        mkdir(path.substr(0, i).c_str(), 0755);
}

class TextureSetTest : public ScratchTest {};

TEST_F(TextureSetTest, LoadsNinetySevenPicturesInOrderFromNumberOne)
{
    CaptureStderr();
    load_texture_set();
    const std::vector<std::string> paths = failed_paths(GetCapturedStderr());
    ASSERT_EQ(paths.size(), 97u);
    EXPECT_EQ(paths[0], "gfx/menu/back/1.jpg");
    EXPECT_EQ(paths[3], "gfx/menu/back/4.jpg");
    EXPECT_EQ(paths[4], "gfx/menu/hover/1.png");
    EXPECT_EQ(paths[11], "gfx/menu/hover/8.png");
    EXPECT_EQ(paths[12], "gfx/menu/back/5.jpg");
    EXPECT_EQ(paths[20], "gfx/menu/hs/5.jpg");
    EXPECT_EQ(paths[28], "gfx/game/c/back/1.jpg");
    EXPECT_EQ(paths[40], "gfx/game/a/back/1.jpg");
    EXPECT_EQ(paths[52], "gfx/game/d/back/1.jpg");
    EXPECT_EQ(paths[64], "gfx/menu/upload/1.png");
    EXPECT_EQ(paths[68], "gfx/menu/noupload/1.png");
    EXPECT_EQ(paths[69], "gfx/menu/noupload/2.png");
    EXPECT_EQ(paths[70], "gfx/menu/play.jpg");
    EXPECT_EQ(paths[89], "gfx/game/d/you_b.png");
    EXPECT_EQ(paths[90], "gfx/game/d/you_b.png");
    EXPECT_EQ(paths[96], "gfx/game/particle.bmp");
    for (const std::string &p : paths) {
        EXPECT_EQ(p.find("/0."), std::string::npos) << p;
        EXPECT_EQ(p.find("/00"), std::string::npos) << p;
    }
    EXPECT_EQ(textures[TEX_PARTICLE], 0u);
    EXPECT_EQ(tile_sets[TILES_COINS][6], 0u);
}

TEST_F(TextureSetTest, EveryPresentPictureGetsItsOwnTexture)
{
    // Write every file the set asks for, except the third hover tile.
    CaptureStderr();
    load_texture_set();
    std::vector<std::string> paths = failed_paths(GetCapturedStderr());
    for (const std::string &p : paths) {
        if (p == "gfx/menu/hover/3.png")
            continue;
        make_dirs(p);
        if (p.size() > 4 && p.compare(p.size() - 4, 4, ".png") == 0)
            write_png_rgb(p, 2, 2, std::vector<uint8_t>(12, 100));
        else  // JPEG names hold BMP data here: SDL_image looks at the bytes
            write_bmp_direct(p, 2, 2, 24, std::vector<uint8_t>(12, 100));
    }

    CaptureStderr();
    load_texture_set();
    const std::string err = GetCapturedStderr();
    paths = failed_paths(err);
    ASSERT_EQ(paths.size(), 1u) << err;
    EXPECT_EQ(paths[0], "gfx/menu/hover/3.png");
    EXPECT_EQ(tile_sets[TILES_HOVER][2], 0u);

    std::set<uint32_t> names;
    auto check = [&names](uint32_t name, int table, int entry) {
        EXPECT_TRUE(glIsTexture(name)) << "table " << table << " entry " << entry;
        EXPECT_TRUE(names.insert(name).second)
            << "table " << table << " entry " << entry << " shares a texture";
    };
    // The tiles each set loads (the menu and hi-score sets leave the top row
    // to the menu bar's set), less the hover tile that was missing.
    const struct {
        int first, last;
    } loaded[TILE_SET_COUNT] = {{0, 3}, {0, 7}, {4, 11}, {4, 11}, {0, 11},
                                {0, 11}, {0, 11}, {0, 3}, {0, 1}};
    for (int set = 0; set < TILE_SET_COUNT; set++) {
        for (int k = 0; k < TILE_GRID_COUNT; k++) {
            const bool wanted = k >= loaded[set].first && k <= loaded[set].last;
            if (set == TILES_HOVER && k == 2)
                continue;
            if (wanted)
                check(tile_sets[set][k], set, k);
            else
                EXPECT_EQ(tile_sets[set][k], 0u) << "never written: set " << set << " tile " << k;
        }
    }
    for (int slot = 0; slot < TEXTURE_COUNT; slot++)
        check(textures[slot], -1, slot);
    EXPECT_EQ(names.size(), 96u);

    // Tiles, drawn texel for pixel, take the nearest texel at one level.
    GLint min = 0, mag = 0;
    glBindTexture(GL_TEXTURE_2D, tile_sets[TILES_ARCADE][5]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    EXPECT_EQ(min, GL_NEAREST);
    EXPECT_EQ(mag, GL_NEAREST);
    // Of the single pictures only the combo bar goes without mipmaps.
    glBindTexture(GL_TEXTURE_2D, textures[TEX_COMBO_LINE]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    EXPECT_EQ(min, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, textures[TEX_COMBO_BACK]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    EXPECT_EQ(min, GL_LINEAR_MIPMAP_LINEAR);
}

}  // namespace
