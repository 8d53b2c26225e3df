// The chart's geometry is fixed in SVG units and the picture scales with the
// page, so a phone gets the same chart, smaller. Marks go in date order, each
// with its date and score in a tooltip and in data attributes for tools.
#include "server/chart.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "server/check.h"
#include "server/pages.h"

namespace {

// The drawing in SVG units: plot area from LEFT to RIGHT and TOP to BOTTOM.
constexpr double WIDTH = 480, HEIGHT = 214;
constexpr double LEFT = 54, RIGHT = WIDTH - 16, TOP = 26, BOTTOM = HEIGHT - 42;
constexpr int64_t DAY = 24 * 60 * 60;

struct Scale {
    double from, to;        // data range
    double near, far;       // drawing range
    double at(double v) const { return near + (v - from) / (to - from) * (far - near); }
};

// The smallest 1, 2 or 5 times a power of ten at least raw.
int64_t nice_step(double raw)
{
    int64_t power = 1;
    while (power * 10 <= raw)
        power *= 10;
    for (int64_t m : {1, 2, 5, 10})
        if (double(power * m) >= raw)
            return power * m;
    return power * 10;
}

std::string number(double v)
{
    char text[32];
    snprintf(text, sizeof text, "%.1f", v);
    return text;
}

std::string score_label(int64_t v)
{
    if (v != 0 && v % 1000 == 0 && (v >= 10000 || v <= -10000))
        return std::to_string(v / 1000) + "k";
    return std::to_string(v);
}

// Score axis: gridlines and labels from the lowest to the top tick.
std::string score_axis(const Scale &y, int64_t step)
{
    std::string out;
    for (int64_t v = int64_t(y.from); v <= int64_t(y.to); v += step) {
        std::string at = number(y.at(double(v)));
        out += "<line class=\"grid\" x1=\"" + number(LEFT) + "\" x2=\"" + number(RIGHT) + "\" y1=\"" +
               at + "\" y2=\"" + at + "\"/>";
        out += "<text class=\"tick\" x=\"" + number(LEFT - 6) + "\" y=\"" + number(y.at(double(v)) + 4) +
               "\" text-anchor=\"end\">" + score_label(v) + "</text>\n";
    }
    return out;
}

// Date axis: the first and last results' dates, and the middle one's when
// there is room between them.
std::string date_axis(const Scale &x, int64_t first, int64_t last)
{
    const char *format = last - first >= 2 * DAY ? "%Y-%m-%d" : "%Y-%m-%d %H:%M";
    auto label = [&](int64_t t, const char *anchor) {
        return "<text class=\"tick\" x=\"" + number(x.at(double(t))) + "\" y=\"" + number(BOTTOM + 19) +
               "\" text-anchor=\"" + anchor + "\">" + utc_time(t, format) + "</text>";
    };
    if (first == last)
        return label(first, "middle") + "\n";
    std::string out = label(first, "start") + label(last, "end");
    if (last - first >= 2 * DAY)
        out += label(first + (last - first) / 2, "middle");
    return out + "\n";
}

// Dates: a margin either side so the first and last marks clear the axes;
// results all at one moment sit in the middle of a day.
Scale date_scale(int64_t first, int64_t last)
{
    double span = double(last - first), pad = span > 0 ? span * 0.04 : double(DAY) / 2;
    return {double(first) - pad, double(last) + pad, LEFT, RIGHT};
}

// Scores: from zero (or the lowest below it) to the first tick above the
// best, in about four steps of a round size.
Scale score_scale(const std::vector<ChartPoint> &marks, int64_t *step)
{
    int64_t low = 0, high = 0;
    for (const ChartPoint &p : marks) {
        low = std::min<int64_t>(low, p.score);
        high = std::max<int64_t>(high, p.score);
    }
    *step = nice_step(std::max(1.0, double(high - low) / 4));
    int64_t top = (high + *step - 1) / *step * *step;
    int64_t bottom = low < 0 ? -((-low + *step - 1) / *step * *step) : 0;
    if (top == bottom)
        top = bottom + *step;
    return {double(bottom), double(top), BOTTOM, TOP};
}

// A line through the results in date order, then a mark on each, its date
// and score in a tooltip.
std::string marks_drawn(const std::vector<ChartPoint> &marks, const Scale &x, const Scale &y)
{
    std::string trail;
    for (const ChartPoint &p : marks)
        trail += number(x.at(double(p.submitted_at))) + "," + number(y.at(p.score)) + " ";
    std::string out = "<polyline class=\"trail\" points=\"" + trail + "\"/>\n";
    for (const ChartPoint &p : marks) {
        out += "<circle class=\"mark" + std::string(p.verified ? " verified" : "") + "\" cx=\"" +
               number(x.at(double(p.submitted_at))) + "\" cy=\"" + number(y.at(p.score)) +
               "\" r=\"4.5\" data-time=\"" + std::to_string(p.submitted_at) + "\" data-score=\"" +
               std::to_string(p.score) + "\"><title>" + utc_time(p.submitted_at, "%Y-%m-%d %H:%M") +
               ": " + std::to_string(p.score) + (p.verified ? ", verified" : "") + "</title></circle>\n";
    }
    return out;
}

}  // namespace

std::string results_chart(const std::string &name, int32_t mode, const ChartPoint *points, int count)
{
    if (count <= 0 || mode < 0 || mode >= MODE_COUNT)
        return "";
    std::vector<ChartPoint> marks(points, points + count);
    std::stable_sort(marks.begin(), marks.end(), [](const ChartPoint &a, const ChartPoint &b) {
        return a.submitted_at < b.submitted_at;
    });
    int64_t first = marks.front().submitted_at, last = marks.back().submitted_at, step = 1;
    Scale x = date_scale(first, last), y = score_scale(marks, &step);

    std::string mode_name = MODE_NAMES[mode];
    std::string svg = "<svg class=\"chart mode-" + std::string(MODE_PATHS[mode] + 1) +
                      "\" viewBox=\"0 0 " + number(WIDTH) + " " + number(HEIGHT) +
                      "\" role=\"img\" aria-label=\"" + html_escape(mode_name + " results of " + name +
                      " over time") + "\">\n";
    svg += "<text class=\"title\" x=\"" + number(LEFT - 6) + "\" y=\"15\" text-anchor=\"end\">Score</text>";
    svg += "<text class=\"title\" x=\"" + number(RIGHT) + "\" y=\"" + number(HEIGHT - 3) +
           "\" text-anchor=\"end\">Date (UTC)</text>\n";
    svg += score_axis(y, step) + date_axis(x, first, last);
    svg += "<line class=\"axis\" x1=\"" + number(LEFT) + "\" y1=\"" + number(BOTTOM) + "\" x2=\"" +
           number(RIGHT) + "\" y2=\"" + number(BOTTOM) + "\"/>\n";
    return svg + marks_drawn(marks, x, y) + "</svg>\n";
}
