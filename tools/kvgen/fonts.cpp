// The game's two TrueType faces: links to the files of Debian's font
// packages under the names the game opens, so every install shares the
// distribution's copy (and its updates and licence) instead of carrying one.
#include "tools/kvgen/gen.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

struct FontLink {
    const char *source;  // installed font file, in a Debian font package
    const char *target;  // path under the game folder
};

// A bold condensed display face for titles and numbers (it keeps the longest
// panel title inside its panel), and a small, well-hinted face for form text.
const FontLink links[] = {
    {"/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf", "fonts/bolide-regular.ttf"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf", "fonts/SVBasicManual-Bold.ttf"},
};

}  // namespace

void gen_fonts()
{
    // Earlier generators copied the fonts with their licences; a fresh
    // folder leaves nothing of that behind to be installed.
    std::error_code ec;
    std::filesystem::remove_all(out_root + "/fonts", ec);
    for (const FontLink &l : links) {
        std::string target = out_root + "/" + l.target;
        make_parent_dirs(target);
        if (access(l.source, R_OK) != 0 || symlink(l.source, target.c_str()) != 0) {
            std::fprintf(stderr, "kvgen: cannot link %s to %s: %s\n", target.c_str(), l.source,
                         std::strerror(errno));
            std::exit(1);
        }
    }
}
