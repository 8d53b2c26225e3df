// The texture set: which files are read, in which order, where each texture
// lands, and that a missing picture costs only its own slot.
#include <GL/gl.h>
#include <sys/stat.h>

#include <set>
#include <sstream>

#include "gl_fixture.h"
#include "textures.h"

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
    EXPECT_EQ(tex_particle, 0u);
    EXPECT_EQ(tiles_coins[6], 0u);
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
    EXPECT_EQ(tiles_hover[2], 0u);

    std::set<uint32_t> names;
    auto check = [&names](uint32_t name, const char *what) {
        EXPECT_TRUE(glIsTexture(name)) << what;
        EXPECT_TRUE(names.insert(name).second) << what << " shares a texture";
    };
    for (int k = 0; k < 4; k++)
        check(tiles_top[k], "tiles_top");
    for (int k = 0; k < HOVER_TILE_COUNT; k++)
        if (k != 2)
            check(tiles_hover[k], "tiles_hover");
    for (int k = 4; k < TILE_GRID_COUNT; k++) {
        check(tiles_menu[k], "tiles_menu");
        check(tiles_hs[k], "tiles_hs");
    }
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(tiles_menu[k], 0u);  // never written: the top row is tiles_top
        EXPECT_EQ(tiles_hs[k], 0u);
    }
    for (int k = 0; k < TILE_GRID_COUNT; k++) {
        check(tiles_coins[k], "tiles_coins");
        check(tiles_arcade[k], "tiles_arcade");
        check(tiles_duality[k], "tiles_duality");
    }
    for (int k = 0; k < UPLOAD_TILE_COUNT; k++)
        check(tiles_upload[k], "tiles_upload");
    for (int k = 0; k < NOUPLOAD_TILE_COUNT; k++)
        check(tiles_noupload[k], "tiles_noupload");
    const std::pair<uint32_t, const char *> singles[] = {
        {tex_play, "play"}, {tex_hs, "hs"}, {tex_exit, "exit"}, {tex_web, "web"},
        {tex_rotor, "rotor"}, {tex_bomb_small, "bomb_small"}, {tex_cursor1, "cursor1"},
        {tex_cursor2, "cursor2"}, {tex_cursor3, "cursor3"}, {tex_lifesymbol, "lifesymbol"},
        {tex_bomb, "bomb"}, {tex_life, "life"}, {tex_money, "money"},
        {tex_combo_back, "combo_back"}, {tex_combo_line, "combo_line"}, {tex_coin, "coin"},
        {tex_you_coins, "you_coins"}, {tex_you_arcade, "you_arcade"}, {tex_you_red, "you_red"},
        {tex_you_blue, "you_blue"}, {tex_you_blue2, "you_blue2"},
        {tex_enemy_coins, "enemy_coins"}, {tex_enemy_arcade, "enemy_arcade"},
        {tex_enemy_red, "enemy_red"}, {tex_enemy_blue, "enemy_blue"},
        {tex_enemy_neutral, "enemy_neutral"}, {tex_particle, "particle"},
    };
    for (const auto &s : singles)
        check(s.first, s.second);
    EXPECT_EQ(names.size(), 96u);

    // Only the combo bar goes without mipmaps.
    GLint min = 0;
    glBindTexture(GL_TEXTURE_2D, tex_combo_line);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    EXPECT_EQ(min, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, tex_combo_back);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    EXPECT_EQ(min, GL_LINEAR_MIPMAP_LINEAR);
}

}  // namespace
