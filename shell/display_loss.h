// What happens when the X display goes away under the running game (the
// session ends, the server dies): the game ends at once instead of hanging.
#pragma once

void end_game_when_display_is_lost();
