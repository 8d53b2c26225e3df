// kvgen: draws, synthesizes and installs every data file of the game into a
// game folder (gfx/, fonts/, sfx/) and the application icons into another.
// Everything is computed from fixed seeds, so each run writes the same bytes.
#include "tools/kvgen/gen.h"

#include <cstdio>
#include <cstring>
#include <string>

static void usage()
{
    std::fprintf(stderr,
                 "usage: kvgen --out GAME_DIR [--icons ICON_DIR] [--only pictures|sounds|music|fonts]\n");
}

int main(int argc, char **argv)
{
    std::string icons, only;
    bool have_out = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
            out_root = argv[++i];
            have_out = true;
        } else if (!std::strcmp(argv[i], "--icons") && i + 1 < argc) {
            icons = argv[++i];
        } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
            only = argv[++i];
        } else {
            usage();
            return 2;
        }
    }
    if (!have_out) {
        usage();
        return 2;
    }
    fonts_open();
    auto wanted = [&](const char *part) { return only.empty() || only == part; };
    if (wanted("pictures")) {
        gen_menu_pictures();
        gen_game_pictures();
        gen_window_icon();
        if (!icons.empty())
            gen_icons(icons);
    }
    if (wanted("fonts"))
        gen_fonts();
    if (wanted("sounds"))
        gen_effects();
    if (wanted("music")) {
        gen_music_module();
        gen_menu_music();
    }
    return 0;
}
