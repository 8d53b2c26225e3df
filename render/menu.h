// What the menu pages and the results screen share: the menu bar with its
// highlights, the three hi-score columns and the panel of the finished game.
#pragma once

// Draws the menu bar; on the hi-score page or the results screen also the
// lists (re-read from their files every call) and, on the results screen,
// the try-again or new-best panel. Callers hold world_lock.
void draw_menu_bar_and_scores();
