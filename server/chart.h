// A player's results in one mode over time, drawn by the server as inline
// SVG: dates along, scores up, one mark per result, verified ones filled.
// No script and no request of its own, so it shows wherever the page does.
#pragma once

#include <string>

#include "server/store.h"

// The chart of one mode's results (in any order); empty when there are none.
std::string results_chart(const std::string &name, int32_t mode, const ChartPoint *points, int count);
