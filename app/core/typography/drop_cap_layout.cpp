/*
 * Splits the opening letter off a paragraph and works out how large to set it and where the
 * remaining text runs. splitDropCap comes first: its lead, rest offset and two flags feed
 * measureDropCap through DropCapMeasureInput. measureDropCap then calls attempt for three lines
 * and, when the text is too short to fill them, for two. An attempt lays out real TextComponent
 * copies of the rest and the cap, reads their lines back as LineBox values and derives all metrics
 * from those. Nothing is kept between calls, so a new width means a full new measurement.
 */
#include "core/typography/drop_cap_layout.h"

#include "theme/cjk_fallback.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zd {

using namespace folivane;

namespace {

constexpr int kMostOpeningMarks = 3;
// The cap-height of a Latin face as a share of its size.
constexpr double kLatinCapHeight = 0.7;
// These three are multiples of the body size. At 16 the gap is 4.8, the paragraph must be wider
// than 64, and at least 48 must remain beside the cap.
constexpr double kCapGap = 0.3;
constexpr double kLeastWidth = 4;
constexpr double kLeastBeside = 3;

// An unpaired surrogate comes back as its own code unit. Its category is no letter or digit, so
// splitDropCap then gives no cap.
char32_t firstCodePoint(const QString &cluster) {
    if (cluster.isEmpty())
        return 0;
    if (cluster.at(0).isHighSurrogate() && cluster.size() > 1 && cluster.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(cluster.at(0), cluster.at(1));
    return cluster.at(0).unicode();
}

bool isOpeningMark(char32_t c) {
    // Unicode files the straight quotes under other punctuation, so the category test below would
    // miss them.
    if (c == U'"' || c == U'\'')
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Punctuation_Open || category == QChar::Punctuation_InitialQuote;
}

bool isLetterOrDigit(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Digits such as 1 belong to the common script, so they take the Latin sizing even in Chinese
// text.
bool isCjkLetter(char32_t c) {
    const QChar::Script script = QChar::script(c);
    return script == QChar::Script_Han || script == QChar::Script_Hiragana || script == QChar::Script_Katakana ||
           script == QChar::Script_Hangul;
}

// An inline view of a fixed size that draws nothing: what an inline formula takes while the
// cap is measured.
class SquareBox final : public InlineWidget {
public:
    explicit SquareBox(double side) : m_side(side) {}
    QSizeF size() const override { return QSizeF(m_side, m_side); }
    void paint(QPainter &, const QRectF &) const override {}

private:
    double m_side;
};

// One laid-out line. The top and height come from the component's stacking, the baseline, ascent
// and descent from Qt's own line; textStart counts from the start of the text that was laid out.
struct LineBox {
    double top = 0;
    double height = 0;
    double baseline = 0;
    double ascent = 0;
    double descent = 0;
    int textStart = 0;
};

std::vector<LineBox> linesOf(const TextComponent &text) {
    std::vector<LineBox> lines;
    const QTextLayout &layout = text.textLayout();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        LineBox box;
        // The line's box as the component stacks it (its line height counted).
        const QRectF rect = text.getRectForPosition(TextNodePosition(line.textStart()));
        box.top = rect.top();
        box.height = rect.height();
        box.ascent = line.ascent();
        box.descent = line.descent();
        box.baseline = line.y() + line.ascent();
        box.textStart = line.textStart();
        lines.push_back(box);
    }
    return lines;
}

// The rest text laid out at a width, its inline views all S × S.
std::vector<LineBox> layRest(const TextComponentParams &rest, double side, double width) {
    TextComponentParams params = rest;
    params.textSelection.reset();
    params.underlines.clear();
    // Replaces the caller's builders, so measuring never creates the real inline views; each
    // placeholder takes a square of the body size instead.
    params.inlineWidgetBuilders = {[side](const TextStyle &, const QVariant &) -> std::shared_ptr<InlineWidget> {
        return std::make_shared<SquareBox>(side);
    }};
    TextComponent text(QStringLiteral("dropCapRest"), std::move(params));
    text.layout(std::max(width, 1.0));
    return linesOf(text);
}

struct CapBox {
    double width = 0;
    LineBox line;
};

CapBox layCap(const QString &lead, const TextStyle &style, TextDirection direction) {
    TextComponentParams params;
    params.text = AttributedText(lead);
    params.textDirection = direction;
    params.textStyleBuilder = [style](const AttributionSet &) { return style; };
    TextComponent cap(QStringLiteral("dropCapLead"), std::move(params));
    CapBox box;
    // With no width limit the lead cannot wrap, so this is its natural width and the first line
    // holds all of it.
    box.width = cap.layout(std::numeric_limits<double>::infinity()).width();
    const auto lines = linesOf(cap);
    if (!lines.empty())
        box.line = lines.front();
    return box;
}

// Tries a cap that spans n body lines. The rest is laid out twice: at full width to learn the line
// height, then at the width left beside the cap to find the split and the baseline the cap must
// meet.
std::optional<DropCapMetrics> attempt(const DropCapMeasureInput &in, int n) {
    const double s = in.bodyFontSize;
    const double w = in.maxWidth;
    const int restLength = in.rest.text.length();
    const auto full = layRest(in.rest, s, w);
    const double h = in.lineHeight ? *in.lineHeight : (!full.empty() ? full.front().height : 1.5 * s);
    // With s = 16, h = 24 and n = 3, a CJK cap is 2 * 24 + 16 = 64. A Latin one needs capitals 48
    // + 11.2 = 59.2 tall, which divided by 0.7 gives a size of about 84.6.
    const double capSize = in.split.isCjk ? (n - 1) * h + s : ((n - 1) * h + kLatinCapHeight * s) / kLatinCapHeight;
    const TextStyle capStyle = withCjkFallback(dropCapTextStyle(in.baseStyle, capSize));
    const TextDirection direction = in.rest.textDirection.value_or(TextDirection::ltr);
    const CapBox cap = layCap(in.split.lead, capStyle, direction);
    const double indent = cap.width + kCapGap * s;
    const double available = w - indent;
    if (available < kLeastBeside * s)
        return std::nullopt;
    const auto lines = layRest(in.rest, s, available);
    const int count = int(lines.size());
    const int k = n + (in.split.hasDescender ? 1 : 0);
    int split = restLength;
    // Indexes start at 0, so lines[k] is the first line past the k reserved ones and exists only
    // when count > k. Otherwise the whole rest stays beside the cap.
    if (count > k) {
        // The line that holds the point half an ascent above the baseline of line k.
        const double y = lines[size_t(k)].baseline - lines[size_t(k)].ascent / 2;
        int at = count - 1;
        for (int i = 0; i < count; ++i)
            if (y < lines[size_t(i)].top + lines[size_t(i)].height) {
                at = i;
                break;
            }
        const int start = lines[size_t(at)].textStart;
        // A start at either end of the rest would leave one side of the split empty, so all the
        // text goes beside the cap.
        split = start < 1 || start >= restLength ? restLength : start;
    }
    double target = 0;
    if (lines.empty()) {
        target = (n - 1) * h + s;
    } else {
        // When fewer than n lines exist, the missing ones are added as whole line heights. With n
        // = 3, one line and h = 24, the target is that line's baseline plus 48.
        const int j = std::min(n, count) - 1;
        target = lines[size_t(std::max(j, 0))].baseline + (n - 1 - j) * h;
    }
    double capTop = 0;
    if (!in.split.isCjk) {
        capTop = target - cap.line.baseline;
    } else {
        // The cap's ideographic baseline (the bottom of its em box) on the body text's.
        TextStyle probeStyle = in.baseStyle;
        probeStyle.fontSize = s;
        const CapBox probe = layCap(QStringLiteral("国"), withCjkFallback(probeStyle), direction);
        const double capIdeographic = cap.line.baseline + cap.line.descent;
        // With a target of 70, a probe descent of 4 and a cap whose baseline is 56 and descent 8,
        // capTop is 70 + 4 - 64 = 10.
        capTop = target + probe.line.descent - capIdeographic;
    }
    DropCapMetrics m;
    m.capFontSize = capSize;
    m.indent = indent;
    m.capTop = capTop;
    // The split was found within the rest text; adding restStart turns it into an offset in the
    // whole paragraph.
    m.splitOffset = split + in.split.restStart;
    m.capBoxHeight = k * h;
    m.linesBeside = std::min(count, n);
    m.wrapLines = k;
    return m;
}

} // namespace

// Walks grapheme clusters, passing over opening marks until a letter or digit ends the lead. For
// the text (A fox the lead is (A and restStart is 3. A text of opening marks alone runs out of the
// loop and gets no cap.
std::optional<DropCapSplit> splitDropCap(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int marks = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end <= start)
            end = start + 1;
        const QString cluster = text.mid(start, end - start);
        const char32_t c = firstCodePoint(cluster);
        if (c == 0xFFFC)
            return std::nullopt;
        // A fourth mark is no longer skipped; it falls through to the letter test and ends the
        // search.
        if (marks < kMostOpeningMarks && isOpeningMark(c)) {
            ++marks;
            start = end;
            continue;
        }
        if (!isLetterOrDigit(c))
            return std::nullopt;
        DropCapSplit split;
        split.lead = text.left(end);
        int rest = int(end);
        while (rest < text.size() && text.at(rest) == QLatin1Char(' '))
            ++rest;
        split.restStart = rest;
        // A letter with combining marks is longer than one unit and never counts as having a
        // descender.
        split.hasDescender = cluster.size() == 1 && QStringLiteral("QJgjpqy").contains(cluster.at(0));
        split.isCjk = isCjkLetter(c);
        return split;
    }
    return std::nullopt;
}

TextStyle dropCapTextStyle(const TextStyle &base, double fontSize) {
    TextStyle style = base;
    style.fontSize = fontSize;
    style.height = 1.0;
    style.letterSpacing = 0.0;
    // A bolder base keeps its weight: 700 stays 700, while an unset weight counts as 400 and
    // becomes 600.
    style.fontWeight = std::max(600, base.fontWeight.value_or(400));
    return style;
}

// New families go after the existing ones, so the style's own order of preference holds. If none
// is added, an unset fallback list stays unset.
TextStyle withCjkFallback(TextStyle style) {
    QStringList families = style.fontFamilyFallback.value_or(QStringList());
    bool added = false;
    for (const QString &family : CjkFallback::families())
        if (!families.contains(family) && style.fontFamily != family) {
            families << family;
            added = true;
        }
    if (added)
        style.fontFamilyFallback = families;
    return style;
}

std::optional<DropCapMetrics> measureDropCap(const DropCapMeasureInput &in) {
    const double s = in.bodyFontSize;
    // A width that is not a number goes on (and fails below).
    if (in.maxWidth <= kLeastWidth * s)
        return std::nullopt;
    if (!std::isfinite(in.maxWidth))
        return std::nullopt;
    const auto three = attempt(in, 3);
    if (!three)
        return std::nullopt;
    // linesBeside is capped at the lines asked for, so 3 here means the text fills all three.
    if (three->linesBeside >= 3)
        return three;
    const auto two = attempt(in, 2);
    // If the two-line attempt finds no room, the three-line result stands although its lines are
    // not filled.
    return two ? two : three;
}

} // namespace zd
