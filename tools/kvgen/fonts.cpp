// The game's two TrueType faces, copied from Debian font packages together
// with each package's licence, under the file names the game opens.
#include "gen.h"

namespace {

struct FontCopy {
    const char *source;     // installed font file
    const char *licence;    // the package's copyright file
    const char *target;     // path under the game folder
    const char *target_licence;
};

// A bold condensed display face for titles and numbers (it keeps the longest
// panel title inside its panel), and a small, well-hinted face for form text.
const FontCopy copies[] = {
    {"/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf",
     "/usr/share/doc/fonts-roboto-unhinted/copyright", "fonts/bolide-regular.ttf",
     "fonts/bolide-regular.LICENSE.txt"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
     "/usr/share/doc/fonts-dejavu-core/copyright", "fonts/SVBasicManual-Bold.ttf",
     "fonts/SVBasicManual-Bold.LICENSE.txt"},
};

}  // namespace

void gen_fonts()
{
    for (const FontCopy &c : copies) {
        write_file(c.target, read_file_abs(c.source));
        write_file(c.target_licence, read_file_abs(c.licence));
    }
}
