// What the game asks of the desktop: opening our web page in the default
// browser without ever stopping the frame loop.
#pragma once

// The address the web-page button opens: the leaderboard of the score host
// in use.
const char *web_page_url();

// Hands the page to xdg-open in a detached process and returns at once. A
// missing xdg-open is reported in one line on standard output; a failing one
// is ignored. (platform.cpp, which a test binary may replace with its own.)
void open_web_page();
