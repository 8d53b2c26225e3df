// The page around the game: the leaderboard of the server that served the
// page opens in a new tab, and notices appear in the page's line under the
// canvas.
#include <emscripten/emscripten.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/web.h"

namespace {

// The page's own origin, so an https page never links to plain http.
EM_JS(void, open_leaderboard, (), { window.open(location.origin + '/', '_blank', 'noopener'); });

EM_JS(void, show_notice, (const char *text), {
    var line = document.getElementById('notice');
    if (line) {
        line.textContent = UTF8ToString(text);
        line.hidden = false;
    }
});

}  // namespace

void open_web_page() { open_leaderboard(); }

void web_notice(const char *text)
{
    printf("%s\n", text);
    show_notice(text);
}
