// Not a test of the game: one pass through its screens before the others run,
// so Mesa has compiled and cached the shaders each screen needs. Without it
// the first game of a fresh machine draws a few frames a second for a while,
// and tests that expect a screen to follow an input in good time fail.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

TEST(DISABLED_Warm, ShaderCache)
{
    E2EGame g;
    std::string why;
    ASSERT_TRUE(game_start(g, GameOptions(), &why)) << why;
    game_sync_cursor(g);
    for (const char *key : {"1", "Escape", "2", "Escape", "3", "Escape", "4", "Escape"}) {
        game_key(g, key);
        sleep_ms(1500);
    }
    game_stop(g);
}
