// What the game asks of the desktop: opening our web page in the default
// browser without ever stopping the frame loop.
#pragma once

// The address the web-page button opens.
extern const char WEB_PAGE_URL[];

// Hands the page to xdg-open in a detached process and returns at once; a
// missing or failing opener is ignored. (platform.cpp, which a test binary
// may replace with its own.)
void open_web_page();
