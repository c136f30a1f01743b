/*
 * Derives a complete diagram theme from a paper colour, an ink colour and an optional accent. A
 * palette is computed first; the theme variables, the style sheet, the settings of each diagram
 * type and the corner patches are then chosen by theme kind, and toJson writes them out in
 * insertion order. Several tables are matched by position alone, so names, values and columns have
 * to be edited together. The functions share only constant tables, and equal inputs give equal
 * themes.
 */
#include "core/diagram/diagram_themes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace zd {

namespace diagram_colors {

namespace {
// Rounds to the nearest step and clamps, so 0.5 gives 128 and a slight overshoot above 1.0 still
// gives 255.
int to8(double channel) { return std::clamp(int(std::lround(channel * 255.0)), 0, 255); }
} // namespace

// Takes the ink, not the paper: light ink implies a dark diagram. White ink has luma 1.0 and gives
// true, while #1a1a1a has about 0.10 and gives false.
bool isDark(const QColor &ink) {
    const double luma = (0.299 * ink.red() + 0.587 * ink.green() + 0.114 * ink.blue()) / 255.0;
    return luma > 0.5;
}

// All three parts are fractions, the hue being a share of the full turn. For (59, 130, 246) the
// largest channel is blue, and the result is about h 0.603, s 0.912, l 0.598.
Hsl rgbToHsl(const QColor &color) {
    const double r = color.red() / 255.0, g = color.green() / 255.0, b = color.blue() / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    Hsl out;
    out.l = (mx + mn) / 2;
    // Greys have no hue, and going on would divide by a zero difference; h and s keep their
    // initial values.
    if (mx == mn)
        return out;
    const double d = mx - mn;
    out.s = out.l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    if (mx == r)
        out.h = ((g - b) / d + (g < b ? 6 : 0)) / 6;
    else if (mx == g)
        out.h = ((b - r) / d + 2) / 6;
    else
        out.h = ((r - g) / d + 4) / 6;
    return out;
}

// Inverse of rgbToHsl, expecting a hue from 0 to 1. For h 0, s 1, l 0.5, q is 1 and p is 0; red
// reads the curve at 1/3 and gets q, green and blue get p, which makes pure red.
QColor hslToColor(double h, double s, double l) {
    if (s == 0) {
        const int v = to8(l);
        return QColor(v, v, v);
    }
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    // Value of one channel at position t of the colour circle: rising from p to q, level at q,
    // falling back, then level at p. One wrap is enough, as the callers shift the hue by at most a
    // third.
    auto channel = [&](double t) {
        if (t < 0)
            t += 1;
        if (t > 1)
            t -= 1;
        if (t < 1.0 / 6)
            return p + (q - p) * 6 * t;
        if (t < 1.0 / 2)
            return q;
        if (t < 2.0 / 3)
            return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    return QColor(to8(channel(h + 1.0 / 3)), to8(channel(h)), to8(channel(h - 1.0 / 3)));
}

// Makes the k-th surface shade of a base colour: lighter than it under light ink, darker under
// dark ink, so surfaces always move towards the ink.
QColor surfaceTier(const QColor &base, const QColor &ink, int k) {
    const Hsl hsl = rgbToHsl(base);
    const bool dark = isDark(ink);
    double l = hsl.l;
    if (dark) {
        // Caps the step at 45 % of the distance left to white. With lightness 0.6 and k 3 the step
        // of 0.27 is cut to 0.18, giving 0.78.
        const double limit = 0.45 * (1 - hsl.l);
        // On a nearly black base the third tier stops at 0.18 rather than 0.27, the same step as
        // the second; the two then differ only through saturation.
        const double step = (hsl.l < 0.08 && k >= 3) ? std::clamp(0.18, 0.0, limit) : std::clamp(0.09 * k, 0.0, limit);
        l = hsl.l + step;
    } else {
        const double limit = 0.35 * hsl.l;
        // Mirror case for nearly white bases: white paper gets lightness 0.94, 0.88 and 0.88 for
        // tiers 1 to 3, since the third step is held at 0.12 instead of 0.18.
        const double step = (hsl.l > 0.92 && k >= 3) ? std::clamp(0.12, 0.0, limit) : std::clamp(0.06 * k, 0.0, limit);
        l = hsl.l - step;
    }
    l = std::clamp(l, 0.0, 1.0);
    // Saturation fades with each tier, so tier 3 keeps 79 % of it in a dark theme and 85 % in a
    // light one.
    const double f = dark ? 0.07 : 0.05;
    const double s = std::clamp(hsl.s * (1 - f * k), 0.0, 1.0);
    return hslToColor(hsl.h, s, l);
}

// Pads each channel to two digits, so (13, 27, 42) becomes #0d1b2a. Alpha is dropped; rgba is the
// way to express it.
QString hex(const QColor &color) {
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'));
}

QString rgba(const QColor &color, double alpha) {
    // Uses the shortest digits that read back as the same number, then makes sure of a decimal
    // part: 0.25 stays "0.25" and 1 becomes "1.0".
    QString a = QString::number(alpha, 'g', QLocale::FloatingPointShortest);
    if (!a.contains(QLatin1Char('.')) && !a.contains(QLatin1Char('e')))
        a += QStringLiteral(".0");
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(a);
}

} // namespace diagram_colors

namespace {

using namespace diagram_colors;

enum ThemeKind { kModern, kMinimal, kBlueprint, kPastel, kCustom };

const QString kSys = QStringLiteral(
    "system-ui, -apple-system, \"Segoe UI\", Roboto, \"Helvetica Neue\", Arial, sans-serif");
const QString kMono = QStringLiteral("\"JetBrains Mono\", Consolas, \"Courier New\", monospace");
const QString kBB = QStringLiteral("rgba(90,160,220,0.35)");

// The position is the link to baseValues: entry i here names value i there. Adding or moving a
// name means doing the same in every case of that function, because buildTheme indexes the values
// without checking their number.
const std::array<const char *, 31> kBaseNames = {
    "background",        "primaryColor",        "primaryTextColor",    "primaryBorderColor", "secondaryColor",
    "secondaryTextColor", "secondaryBorderColor", "tertiaryColor",      "tertiaryTextColor",  "tertiaryBorderColor",
    "lineColor",         "textColor",           "mainBkg",             "nodeBorder",         "clusterBkg",
    "clusterBorder",     "titleColor",          "edgeLabelBackground", "nodeTextColor",      "noteBkgColor",
    "noteBorderColor",   "actorBkg",            "actorBorder",         "actorTextColor",     "signalColor",
    "labelBoxBkgColor",  "labelBoxBorderColor", "activationBkgColor",  "activationBorderColor", "fontFamily",
    "fontSize"};

// Colours shared by the theme kinds, mostly as finished CSS text. The fields c1 to c3, ba, ca, lb,
// k and accent are filled for the custom kind only; elsewhere k is empty and must not be indexed.
struct Palette {
    QString bg, fg, t1, t2, t3;
    QString c1, c2, c3, ba, ca, lb;
    std::vector<QString> k;
    QString pinkF, pinkT, pinkB, greenF, greenT, greenB, purF, purT, purB;
    bool dark = false;
    QColor ink, accent;
    // The ink at partial opacity, which lets borders and lines follow any ink colour.
    QString a(double alpha) const { return rgba(ink, alpha); }
};

// The darkness is settled first because the tint, the accent opacities and the fixed pastel
// colours all depend on it.
Palette makePalette(ThemeKind kind, const QColor &paper, const QColor &ink, const std::optional<QColor> &accent) {
    Palette p;
    p.dark = isDark(ink);
    p.ink = ink;
    p.bg = hex(paper);
    p.fg = hex(ink);
    p.t1 = hex(surfaceTier(paper, ink, 1));
    p.t2 = hex(surfaceTier(paper, ink, 2));
    p.t3 = hex(surfaceTier(paper, ink, 3));
    if (kind == kCustom) {
        // Without a chosen accent the custom theme falls back to this blue.
        p.accent = accent.value_or(QColor(59, 130, 246));
        const double hue = rgbToHsl(p.accent).h;
        // A weak tint of the accent's hue at the paper's lightness. The clamp matters for pure
        // white or black paper, where any saturation would vanish: white is taken as 0.95 and can
        // show the tint.
        const QColor b0 = hslToColor(hue, p.dark ? 0.20 : 0.15, std::clamp(rgbToHsl(paper).l, 0.05, 0.95));
        p.c1 = hex(surfaceTier(b0, ink, 1));
        p.c2 = hex(surfaceTier(b0, ink, 2));
        p.c3 = hex(surfaceTier(b0, ink, 3));
        const double sP = p.dark ? 0.55 : 0.5, lP = p.dark ? 0.45 : 0.55;
        // Eight hues at fixed distances from the accent, as shares of the full turn. fmod wraps
        // them: hue 0.603 plus 0.5 is 1.103 and becomes 0.103. All share one saturation and
        // lightness, so only the hue tells them apart.
        for (double o : {0.0, 0.083, 0.167, 0.333, 0.5, 0.667, 0.75, 0.917})
            p.k.push_back(hex(hslToColor(std::fmod(hue + o, 1.0), sP, lP)));
        p.ba = rgba(p.accent, p.dark ? 0.35 : 0.25);
        p.ca = rgba(p.accent, p.dark ? 0.2 : 0.12);
        p.lb = p.dark ? QStringLiteral("#ffffff") : QStringLiteral("#1a1a1a");
    }
    const bool d = p.dark;
    p.pinkF = d ? "#3d2233" : "#fce4ec";
    p.pinkT = d ? "#f0d0e0" : "#880e4f";
    p.pinkB = d ? "rgba(122,68,96,0.30)" : "rgba(244,143,177,0.30)";
    p.greenF = d ? "#1e3327" : "#e8f5e9";
    p.greenT = d ? "#c0e8c8" : "#1b5e20";
    p.greenB = d ? "rgba(78,136,106,0.30)" : "rgba(129,199,132,0.30)";
    p.purF = d ? "#2a2240" : "#ede7f6";
    p.purT = d ? "#d0c8e8" : "#4a148c";
    p.purB = d ? "rgba(126,106,184,0.30)" : "rgba(179,157,219,0.30)";
    return p;
}

// Each list holds 31 values in the order of kBaseNames, from the background to the font size. They
// are plain strings, so a value in the wrong place still compiles and merely colours the wrong
// part.
std::vector<QString> baseValues(ThemeKind kind, const Palette &p) {
    switch (kind) {
    case kModern:
        return {p.bg, p.t3, p.fg, p.a(0.1), p.t2, p.fg, p.a(0.1), p.t1, p.fg, p.a(0.1), p.a(0.25),
                p.fg, p.t3, p.a(0.1), p.t1, p.a(0.08), p.fg, p.bg, p.fg, p.t1, p.a(0.12), p.t3,
                p.a(0.1), p.fg, p.fg, p.bg, p.a(0.08), p.t2, p.a(0.1), kSys, "14px"};
    case kMinimal:
        return {p.bg, p.bg, p.fg, p.a(0.3), p.bg, p.fg, p.a(0.3), p.bg, p.fg, p.a(0.3), p.a(0.5),
                p.fg, p.bg, p.a(0.3), "transparent", p.a(0.2), p.fg, p.bg, p.fg, p.t1, p.a(0.3), p.bg,
                p.a(0.3), p.fg, p.a(0.7), p.bg, p.a(0.2), p.t1, p.a(0.3), kSys, "13px"};
    // Fixed colours throughout: this kind disregards paper and ink here, and likewise in
    // addFamilies and themeCss.
    case kBlueprint:
        return {"#0d1b2a", "#2868a0", "#d8ecf8", kBB, "#1e4a70", "#d8ecf8", kBB, "#15304d", "#d8ecf8", kBB,
                "rgba(90,160,220,0.55)", "#d8ecf8", "#2868a0", kBB, "#15304d", "rgba(90,160,220,0.25)", "#d8ecf8",
                "#0d1b2a", "#d8ecf8", "#15304d", kBB, "#2868a0", kBB, "#d8ecf8", "#5ba0d9", "#0d1b2a",
                "rgba(90,160,220,0.25)", "#1e4a70", kBB, kMono, "13px"};
    case kPastel:
        return {p.bg, p.pinkF, p.pinkT, p.pinkB, p.greenF, p.greenT, p.greenB, p.purF, p.purT, p.purB, p.a(0.3),
                p.fg, p.pinkF, p.pinkB, p.t1, p.a(0.15), p.fg, p.bg, p.pinkT, p.purF, p.purB, p.pinkF,
                p.pinkB, p.pinkT, p.a(0.3), p.bg, p.a(0.15), p.greenF, p.greenB, kSys, "14px"};
    case kCustom:
        return {p.bg, p.c3, p.fg, p.ba, p.c2, p.fg, p.ba, p.c1, p.fg, p.ba, p.a(0.25),
                p.fg, p.c3, p.ba, p.c1, p.ca, p.fg, p.bg, p.fg, p.c1, rgba(p.accent, 0.15), p.c3,
                p.ba, p.fg, p.fg, p.bg, p.ca, p.c2, p.ba, kSys, "14px"};
    }
    return {};
}

// Adds the variables of the single diagram types after the base ones. The list variable is reused
// by the colour scale, git and journey blocks, so each has to assign it for every kind before its
// loop reads it.
void addFamilies(ThemeKind kind, const Palette &p, OrderedMap<QString> &v) {
    const bool d = p.dark;
    // Colour scale.
    std::vector<QString> list;
    QString label, peer;
    switch (kind) {
    case kModern: list = {p.t3, p.t2, p.t1}, label = p.fg, peer = p.a(0.1); break;
    case kMinimal: list = {p.bg, p.t1, p.bg}, label = p.fg, peer = p.a(0.3); break;
    case kBlueprint: list = {"#2868a0", "#1e4a70", "#15304d"}, label = "#d8ecf8", peer = kBB; break;
    case kPastel: list = {p.pinkF, p.greenF, p.purF}, label = p.fg, peer = p.a(0.2); break;
    case kCustom: list = p.k, label = p.lb, peer = p.ba; break;
    }
    // Twelve slots are filled by repeating the list: with three colours cScale3 starts again at
    // the first, with the custom kind's eight cScale8 does.
    for (int i = 0; i < 12; ++i) {
        v.set(QStringLiteral("cScale%1").arg(i), list[size_t(i) % list.size()]);
        v.set(QStringLiteral("cScaleLabel%1").arg(i), label);
        v.set(QStringLiteral("cScalePeer%1").arg(i), peer);
    }
    // Git graph.
    QString branchLabel, inverse, commitBg, tagColor, tagBg, tagBorder;
    switch (kind) {
    case kModern:
        list = {p.t3, p.t2, p.t1, p.t3, p.t2, p.t1, p.t3, p.t2};
        branchLabel = p.fg, inverse = p.bg, commitBg = p.t1, tagColor = p.fg, tagBg = p.t2, tagBorder = p.a(0.1);
        break;
    case kMinimal:
        list = {p.bg, p.t1, p.bg, p.t1, p.bg, p.t1, p.bg, p.t1};
        branchLabel = p.fg, inverse = p.fg, commitBg = p.bg, tagColor = p.fg, tagBg = p.t1, tagBorder = p.a(0.3);
        break;
    case kBlueprint:
        list = {"#2868a0", "#1e4a70", "#15304d", "#3a7cb8", "#2868a0", "#1e4a70", "#15304d", "#3a7cb8"};
        branchLabel = "#d8ecf8", inverse = "#0d1b2a", commitBg = "#15304d", tagColor = "#d8ecf8", tagBg = "#1e4a70",
        tagBorder = kBB;
        break;
    case kPastel:
        list = {p.pinkF, p.greenF, p.purF, p.pinkF, p.greenF, p.purF, p.pinkF, p.greenF};
        branchLabel = p.fg, inverse = p.bg, commitBg = p.bg, tagColor = p.fg, tagBg = p.purF, tagBorder = p.purB;
        break;
    case kCustom:
        // The custom kind has exactly eight hues, one for each git branch slot, so none repeats
        // here.
        list = p.k;
        branchLabel = p.fg, inverse = p.bg, commitBg = p.c1, tagColor = p.fg, tagBg = p.c2, tagBorder = p.ba;
        break;
    }
    for (int i = 0; i < 8; ++i) {
        v.set(QStringLiteral("git%1").arg(i), list[size_t(i) % list.size()]);
        v.set(QStringLiteral("gitBranchLabel%1").arg(i), branchLabel);
        v.set(QStringLiteral("gitInv%1").arg(i), inverse);
    }
    v.set("commitLabelColor", branchLabel);
    v.set("commitLabelBackground", commitBg);
    v.set("commitLabelFontSize", "11px");
    v.set("tagLabelColor", tagColor);
    v.set("tagLabelBackground", tagBg);
    v.set("tagLabelBorder", tagBorder);
    v.set("tagLabelFontSize", "10px");
    // Pie.
    QString stroke, section = p.fg, title = p.fg, legend = p.fg;
    switch (kind) {
    case kModern: stroke = p.a(0.1); break;
    case kMinimal: stroke = p.a(0.3); break;
    case kBlueprint: stroke = kBB, section = title = legend = "#d8ecf8"; break;
    case kPastel: stroke = p.a(0.15); break;
    // Section text uses the label colour chosen for the strong hues, as on the colour scale, and
    // the paper colour separates the slices.
    case kCustom: stroke = p.bg, section = p.lb; break;
    }
    v.set("pieStrokeColor", stroke);
    v.set("pieStrokeWidth", "1px");
    v.set("pieOuterStrokeWidth", "1px");
    v.set("pieOuterStrokeColor", stroke);
    v.set("pieSectionTextColor", section);
    v.set("pieSectionTextSize", "12px");
    v.set("pieTitleTextColor", title);
    v.set("pieTitleTextSize", "16px");
    v.set("pieLegendTextColor", legend);
    v.set("pieLegendTextSize", "12px");
    // Gantt: section, alternate, task, task text, task border, active, active border, done,
    // done border, critical, critical border, grid, today line.
    const QString crit = d ? "#5c2a2a" : "#fce4ec", critB = d ? "#8c4444" : "#e57373";
    std::array<QString, 13> g;
    switch (kind) {
    case kModern:
        g = {p.t1, p.bg, p.t3, p.fg, p.a(0.1), p.t2, p.a(0.25), p.t1, p.a(0.08), crit, critB, p.a(0.08), p.a(0.35)};
        break;
    case kMinimal:
        g = {p.t1, p.bg, p.bg, p.fg, p.a(0.3), p.t1, p.a(0.5), p.bg, p.a(0.2), p.bg, p.a(0.5), p.a(0.1), p.a(0.45)};
        break;
    case kBlueprint:
        g = {"#15304d", "#0d1b2a", "#2868a0", "#d8ecf8", kBB, "#1e4a70", "rgba(90,160,220,0.55)", "#15304d",
             "rgba(90,160,220,0.25)", "#4a2030", "#7a3050", "rgba(90,160,220,0.10)", "rgba(90,160,220,0.55)"};
        break;
    case kPastel:
        g = {p.pinkF, p.greenF, p.purF, p.purT, p.purB, p.greenF, p.greenB, p.pinkF, p.pinkB, crit,
             d ? "rgba(122,68,96,0.50)" : "rgba(244,143,177,0.50)", p.a(0.08), p.a(0.3)};
        break;
    case kCustom:
        g = {p.c1, p.bg, p.c3, p.fg, p.ba, p.c2, p.a(0.25), p.c1, p.ca, crit, critB, p.a(0.08), p.a(0.35)};
        break;
    }
    // The indexes follow the order listed above the array. Thirteen values feed sixteen variables:
    // g[0] serves both section backgrounds and g[3] all three task texts.
    v.set("sectionBkgColor", g[0]);
    v.set("altSectionBkgColor", g[1]);
    v.set("sectionBkgColor2", g[0]);
    v.set("taskBkgColor", g[2]);
    v.set("taskTextColor", g[3]);
    v.set("taskTextLightColor", g[3]);
    v.set("taskBorderColor", g[4]);
    v.set("taskTextOutsideColor", g[3]);
    v.set("activeTaskBkgColor", g[5]);
    v.set("activeTaskBorderColor", g[6]);
    v.set("doneTaskBkgColor", g[7]);
    v.set("doneTaskBorderColor", g[8]);
    v.set("critBkgColor", g[9]);
    v.set("critBorderColor", g[10]);
    v.set("gridColor", g[11]);
    v.set("todayLineColor", g[12]);
    // Journey.
    switch (kind) {
    case kModern: list = {p.t3, p.t2, p.t1}; break;
    case kMinimal: list = {p.t1, p.bg, p.t1}; break;
    case kBlueprint: list = {"#2868a0", "#1e4a70", "#15304d"}; break;
    case kPastel: list = {p.pinkF, p.greenF, p.purF}; break;
    case kCustom: list = p.k; break;
    }
    // Same repetition as for git: three colours run 0, 1, 2, 0, 1, 2, 0, 1 over the eight slots.
    for (int i = 0; i < 8; ++i)
        v.set(QStringLiteral("fillType%1").arg(i), list[size_t(i) % list.size()]);
    // XY chart, custom only.
    if (kind == kCustom) {
        QStringList palette;
        for (int i = 0; i < 6; ++i)
            palette << p.k[size_t(i)];
        // One variable carries the first six hues as comma-separated text; hex colours contain no
        // commas, so the list can be split again.
        v.set("xyChart__plotColorPalette", palette.join(QLatin1Char(',')));
        v.set("xyChart__backgroundColor", p.bg);
        v.set("xyChart__titleColor", p.fg);
        v.set("xyChart__xAxisTitleColor", p.fg);
        v.set("xyChart__xAxisLabelColor", p.a(0.7));
        v.set("xyChart__xAxisTickColor", p.a(0.3));
        v.set("xyChart__xAxisLineColor", p.a(0.15));
        v.set("xyChart__yAxisTitleColor", p.fg);
        v.set("xyChart__yAxisLabelColor", p.a(0.7));
        v.set("xyChart__yAxisTickColor", p.a(0.3));
        v.set("xyChart__yAxisLineColor", p.a(0.15));
    }
}

// The rules r1 to r9 are shared, and a kind replaces those it draws differently. The shadow rule
// is written in place because its strength depends on the kind and, except for blueprint, on the
// darkness; minimal has none.
QString themeCss(ThemeKind kind, bool dark) {
    // Marked !important so that the widths win over ordinary declarations for the same elements.
    const QString r1 = ".node rect, .node circle, .node polygon, .node ellipse { stroke-width: 1 !important; }";
    const QString r2 = ".edgePath .path, .flowchart-link { stroke-width: 1.5 !important; }";
    const QString r3 = ".cluster rect { stroke-width: 1 !important; }";
    const QString r5 = ".messageText { font-size: 13px; }";
    const QString r6 = ".actor { stroke-width: 1 !important; }";
    const QString r7 = ".note rect, .note polygon { stroke-width: 1 !important; }";
    const QString r8 = ".statediagram-state rect { stroke-width: 1 !important; }";
    const QString r9 = ".entityBox { stroke-width: 1 !important; }";
    QStringList rules;
    switch (kind) {
    case kModern:
    case kCustom: {
        const QString sh = dark ? "0 2px 8px rgba(0,0,0,0.18)" : "0 2px 6px rgba(0,0,0,0.08)";
        rules = {r1, r2, r3,
                 ".node rect, .node circle, .node polygon, .node ellipse, .actor, .note rect { filter: drop-shadow(" + sh +
                     "); }",
                 r5, r6, r7, r8, r9};
        break;
    }
    case kPastel: {
        const QString sh = dark ? "0 2px 8px rgba(0,0,0,0.15)" : "0 2px 8px rgba(0,0,0,0.06)";
        rules = {".node rect, .node circle, .node polygon, .node ellipse { stroke-width: 1.5 !important; }", r2, r3,
                 ".node rect, .node circle, .node polygon, .node ellipse, .actor { filter: drop-shadow(" + sh + "); }", r5,
                 ".actor { stroke-width: 1.5 !important; }", r7, r8, r9};
        break;
    }
    case kBlueprint:
        rules = {r1, r2, ".cluster rect { stroke-dasharray: 4 8; stroke-width: 1 !important; }",
                 ".node rect, .node circle, .node polygon, .node ellipse, .actor { filter: drop-shadow(0 2px 8px "
                 "rgba(80,140,200,0.12)); }",
                 ".messageText { font-size: 12px; }", r6, r7, r8, r9};
        break;
    case kMinimal:
        rules = {r1, ".edgePath .path, .flowchart-link { stroke-width: 1 !important; }",
                 ".cluster rect { stroke-dasharray: 5 5; stroke-width: 1 !important; }",
                 ".messageText { font-size: 12px; }", r6, r7, r8, r9};
        break;
    }
    return rules.join(QLatin1Char('\n'));
}

// Builds the layout settings, grouped by diagram type. Only the kind matters here; no colour
// enters.
OrderedMap<DiagramSettings> subConfig(ThemeKind kind) {
    // Column: modern and custom, minimal, blueprint, pastel.
    const int c = kind == kMinimal ? 1 : kind == kBlueprint ? 2 : kind == kPastel ? 3 : 0;
    // Picks the argument of the current column: for pastel c is 3, so n(20, 14, 16, 22) gives 22.
    // The int type survives in the QVariant, so variantJson writes a number and not a string.
    auto n = [c](int a, int b, int d, int e) { return QVariant(std::array<int, 4>{a, b, d, e}[size_t(c)]); };
    OrderedMap<DiagramSettings> out;
    DiagramSettings s;
    s.set("curve", c == 1 ? "linear" : "basis");
    s.set("padding", n(20, 14, 16, 22));
    s.set("nodeSpacing", n(45, 35, 38, 50));
    s.set("rankSpacing", n(65, 50, 55, 70));
    out.set("flowchart", s);
    // Emptied before each section, or the settings of the previous one would be carried into the
    // next.
    s = {};
    s.set("mirrorActors", false);
    s.set("messageMargin", n(45, 38, 40, 45));
    s.set("boxMargin", n(10, 8, 8, 12));
    s.set("noteMargin", n(14, 12, 12, 14));
    s.set("actorMargin", n(65, 55, 60, 70));
    out.set("sequence", s);
    s = {};
    s.set("barHeight", n(24, 22, 22, 26));
    s.set("barGap", n(4, 3, 4, 5));
    s.set("fontSize", n(12, 11, 11, 12));
    s.set("sectionFontSize", n(14, 13, 13, 14));
    s.set("numberSectionStyles", 3);
    s.set("topPadding", n(40, 36, 38, 42));
    out.set("gantt", s);
    s = {};
    s.set("padding", n(20, 14, 16, 22));
    out.set("class", s);
    s = {};
    s.set("padding", n(20, 14, 16, 22));
    s.set("dividerMargin", n(12, 8, 10, 14));
    out.set("state", s);
    s = {};
    s.set("fontSize", n(13, 12, 12, 13));
    s.set("entityPadding", n(18, 12, 14, 20));
    out.set("er", s);
    s = {};
    s.set("padding", n(20, 14, 16, 22));
    s.set("maxNodeWidth", n(220, 200, 200, 240));
    out.set("mindmap", s);
    s = {};
    s.set("showBranches", true);
    s.set("showCommitLabel", true);
    s.set("mainBranchName", "main");
    s.set("rotateCommitLabel", false);
    out.set("gitGraph", s);
    s = {};
    // Stored as a double, one of the types variantJson keeps as a JSON number.
    s.set("textPosition", 0.75);
    out.set("pie", s);
    s = {};
    s.set("chartWidth", 500);
    s.set("chartHeight", 500);
    s.set("titleFontSize", n(20, 18, 18, 20));
    s.set("titlePadding", n(10, 8, 10, 12));
    s.set("quadrantPadding", n(5, 4, 5, 6));
    s.set("pointTextPadding", n(5, 4, 5, 6));
    s.set("pointLabelFontSize", n(12, 11, 11, 12));
    s.set("quadrantTextTopPadding", n(5, 4, 5, 6));
    out.set("quadrantChart", s);
    s = {};
    s.set("width", 700);
    s.set("height", 400);
    s.set("titleFontSize", n(16, 14, 15, 16));
    s.set("titlePadding", n(10, 8, 8, 12));
    out.set("xyChart", s);
    s = {};
    s.set("showValues", false);
    s.set("width", 600);
    s.set("height", 400);
    s.set("linkColor", "gradient");
    s.set("nodeAlignment", "justify");
    out.set("sankey", s);
    s = {};
    s.set("padding", n(8, 6, 7, 10));
    out.set("block", s);
    return out;
}

// Turns the table into attribute patches that set the corner radii, using rx and ry alike for
// circular corners.
std::vector<DomPatch> roundedPatches(ThemeKind kind) {
    struct Row {
        const char *selector;
        const char *tag;
        std::array<const char *, 4> radius; // modern/custom, minimal, blueprint, pastel; null: no patch
    };
    static const Row rows[] = {
        {".node rect, .node circle, .node ellipse, .node polygon", nullptr, {"10", "0", "3", "16"}},
        {".label-container", nullptr, {"10", nullptr, nullptr, "16"}},
        {".cluster rect", nullptr, {"12", "0", "2", "18"}},
        {".actor", "rect", {"8", "0", "2", "12"}},
        {".note rect, .note polygon", nullptr, {"6", "0", "2", "10"}},
        {".statediagram-state rect", nullptr, {"10", "0", "3", "14"}},
        {".entityBox", nullptr, {"6", "0", "2", "8"}},
    };
    // Has to match the column order of the radius arrays and the choice made in subConfig. A new
    // kind not named here falls into the modern column.
    const int c = kind == kMinimal ? 1 : kind == kBlueprint ? 2 : kind == kPastel ? 3 : 0;
    std::vector<DomPatch> out;
    for (const Row &row : rows) {
        const char *r = row.radius[size_t(c)];
        // A null radius leaves the elements alone, as for .label-container in minimal and
        // blueprint. That differs from "0", which does emit a patch and forces square corners.
        if (!r)
            continue;
        DomPatch patch;
        patch.s = QString::fromLatin1(row.selector);
        patch.a.set("rx", QString::fromLatin1(r));
        patch.a.set("ry", QString::fromLatin1(r));
        // Only the actor row has a tag; for the others the field stays unset and toJson leaves it
        // out.
        if (row.tag)
            patch.t = QString::fromLatin1(row.tag);
        out.push_back(std::move(patch));
    }
    return out;
}

// Joins the parts into one configuration. The base variables are set before the families, and this
// order is the one seen in the JSON.
MermaidRenderConfig buildTheme(ThemeKind kind, const QColor &paper, const QColor &ink, const std::optional<QColor> &accent) {
    const Palette p = makePalette(kind, paper, ink, accent);
    MermaidRenderConfig config;
    const std::vector<QString> values = baseValues(kind, p);
    for (size_t i = 0; i < kBaseNames.size(); ++i)
        config.themeVariables.set(QString::fromLatin1(kBaseNames[i]), values[i]);
    addFamilies(kind, p, config.themeVariables);
    config.themeCSS = themeCss(kind, p.dark);
    config.subConfig = subConfig(kind);
    config.domPatches = roundedPatches(kind);
    // The other kinds leave this unset, so background falls back to their "background" variable,
    // which is the paper colour.
    if (kind == kBlueprint)
        config.effectiveBackground = QStringLiteral("#0d1b2a");
    return config;
}

DiagramThemeBuilder builderFor(ThemeKind kind) {
    // The kind is captured by value, since the returned builder outlives this call in the static
    // theme table.
    return [kind](const QColor &paper, const QColor &ink, const std::optional<QColor> &accent) {
        return buildTheme(kind, paper, ink, accent);
    };
}

// Keeps booleans and numbers as JSON types, so false is written as false and not as "false". Any
// other type is written as its text, which is empty if QVariant cannot convert it.
nlohmann::ordered_json variantJson(const QVariant &value) {
    switch (value.metaType().id()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong: return value.toLongLong();
    case QMetaType::Double: return value.toDouble();
    default: return value.toString().toStdString();
    }
}

} // namespace

// An explicit value comes first, then the theme variable, then white for a configuration that has
// neither.
QString MermaidRenderConfig::background() const {
    if (effectiveBackground)
        return *effectiveBackground;
    if (const QString *bg = themeVariables.find(QStringLiteral("background")))
        return *bg;
    return QStringLiteral("#ffffff");
}

QByteArray MermaidRenderConfig::toJson() const {
    // The ordered variant keeps members as inserted, where nlohmann's default object would sort
    // them by key.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    for (const auto &[k, v] : themeVariables.entries())
        vars[k.toStdString()] = v.toStdString();
    out["themeVariables"] = std::move(vars);
    out["themeCSS"] = themeCSS.toStdString();
    nlohmann::ordered_json sub = nlohmann::ordered_json::object();
    for (const auto &[section, settings] : subConfig.entries()) {
        nlohmann::ordered_json s = nlohmann::ordered_json::object();
        for (const auto &[k, v] : settings.entries())
            s[k.toStdString()] = variantJson(v);
        sub[section.toStdString()] = std::move(s);
    }
    out["subConfig"] = std::move(sub);
    nlohmann::ordered_json patches = nlohmann::ordered_json::array();
    for (const DomPatch &patch : domPatches) {
        nlohmann::ordered_json p = nlohmann::ordered_json::object();
        p["s"] = patch.s.toStdString();
        nlohmann::ordered_json a = nlohmann::ordered_json::object();
        for (const auto &[k, v] : patch.a.entries())
            a[k.toStdString()] = v.toStdString();
        p["a"] = std::move(a);
        if (patch.t)
            p["t"] = patch.t->toStdString();
        patches.push_back(std::move(p));
    }
    out["domPatches"] = std::move(patches);
    // Written for every theme with the fallbacks already resolved, so a reader of the JSON need
    // not repeat them.
    out["effectiveBackground"] = background().toStdString();
    return QByteArray::fromStdString(out.dump());
}

// Built once and constant afterwards, so pointers to its elements, such as those
// getDiagramThemeById returns, stay valid.
const std::vector<DiagramTheme> &diagramThemes() {
    static const std::vector<DiagramTheme> themes = {
        {QStringLiteral("modern"), 0xE65F, builderFor(kModern)},
        {QStringLiteral("minimal"), 0xEB36, builderFor(kMinimal)},
        {QStringLiteral("blueprint"), 0xE3EC, builderFor(kBlueprint)},
        {QStringLiteral("pastel"), 0xE40A, builderFor(kPastel)},
        {QStringLiteral("custom"), 0xE891, builderFor(kCustom)},
    };
    return themes;
}

// The match is exact and case-sensitive; an unknown id gives null, which the caller has to check.
const DiagramTheme *getDiagramThemeById(const QString &id) {
    for (const DiagramTheme &theme : diagramThemes())
        if (theme.id == id)
            return &theme;
    return nullptr;
}

// Matches the locale by prefix, so "zh_CN" and "de_AT" find their language and any other locale
// gets English. An unknown id is returned unchanged as its own label.
QString diagramThemeLabel(const QString &id, const QString &localeName) {
    struct Label {
        const char *id;
        const char *en;
        const char *zh;
        const char *de;
    };
    static const Label labels[] = {
        {"modern", "Modern", "现代", "Modern"},       {"minimal", "Minimal", "极简", "Minimal"},
        {"blueprint", "Blueprint", "蓝图", "Blaupause"}, {"pastel", "Pastel", "柔彩", "Pastell"},
        {"custom", "Custom", "自定义", "Eigenes"},
    };
    for (const Label &label : labels)
        if (id == QLatin1String(label.id)) {
            if (localeName.startsWith(QStringLiteral("zh")))
                return QString::fromUtf8(label.zh);
            if (localeName.startsWith(QStringLiteral("de")))
                return QString::fromUtf8(label.de);
            return QString::fromUtf8(label.en);
        }
    return id;
}

} // namespace zd
