// What the game asks of the desktop: opening our web page in the default
// browser without ever stopping the frame loop.
#pragma once

// The address the web-page button opens: the leaderboard of the score host
// in use.
const char *web_page_url();

// Hands the page to xdg-open in a detached process and returns at once. A
// missing xdg-open is reported in one line on standard output; a failing one
// is ignored.
void open_web_page();

// Tests watch the request instead of launching anything while this is set.
extern void (*web_page_observer)(const char *url);
