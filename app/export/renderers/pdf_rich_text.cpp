/*
 * Turns a tree of styled spans into lines that can be split over pages and painted with links. The
 * constructor flattens the tree into one text with style pieces and link ranges; QTextLayout then
 * breaks that text chunk by chunk for a given width. Layout picks the range of lines that fits by
 * searching running heights, and paint builds the chunk layouts again as needed to draw those
 * lines. The broken lines live in data shared between a text and the ones made from it by
 * continuing, while each object has its own place. The functions at the end derive vertical rhythm
 * from font metrics, in fractions of the font size.
 */
#include "export/renderers/pdf_rich_text.h"

#include "export/renderers/pdf_mark_geometry.h"
#include "export/renderers/pdf_text_elements.h"
#include "export/typography/pdf_font_metrics.h"
#include "export/typography/pdf_qt_fonts.h"
#include "export/typography/pdf_sfnt.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace zd {

// Only unset fields are filled from the parent, so a value set on purpose survives: bold set to
// false inside a bold parent stays false.
PdfSpanStyle PdfSpanStyle::over(const PdfSpanStyle &parent) const {
    PdfSpanStyle s = *this;
    if (!s.face) s.face = parent.face;
    if (!s.fallbacks) s.fallbacks = parent.fallbacks;
    if (!s.fontSize) s.fontSize = parent.fontSize;
    if (!s.bold) s.bold = parent.bold;
    if (!s.italic) s.italic = parent.italic;
    if (!s.color) s.color = parent.color;
    if (!s.letterSpacing) s.letterSpacing = parent.letterSpacing;
    if (!s.lineSpacing) s.lineSpacing = parent.lineSpacing;
    if (!s.wordSpacing) s.wordSpacing = parent.wordSpacing;
    if (!s.background) s.background = parent.background;
    if (!s.decoration) s.decoration = parent.decoration;
    return s;
}

// Own text comes before the children, depth first, the same order in which flatten builds the laid
// out text.
QString PdfTextSpan::plainText() const {
    QString out = text;
    for (const PdfTextSpan &child : children) out += child.plainText();
    return out;
}

namespace {

// Past this many UTF-16 units a text is laid out piece by piece.
constexpr int kChunk = 8192;

// A run of text in one style. Pieces follow each other in text order without gaps or overlaps,
// which the binary searches over them rely on.
struct Piece {
    int start = 0, length = 0;
    QTextCharFormat format;
    double ascent = 0, descent = 0;  // points
};

// Positions count in the whole text, not in a chunk. Ranges are in text order and do not overlap,
// so paint can walk them forward once.
struct LinkRange {
    int start = 0, end = 0;  // [start, end)
    QString url;
};

// Start counts in the whole text, while indexInChunk is the line's number inside its chunk's
// QTextLayout. The height includes the line spacing.
struct Line {
    int start = 0, length = 0;
    int chunk = 0, indexInChunk = 0;
    double ascent = 0, height = 0;
};

// Neighbouring chunks can overlap: if the last line of chunk 0 to 8192 begins at 8150, the next
// chunk starts at 8150 and breaks that line again.
struct Chunk {
    int start = 0, end = 0;  // the text laid out; lines taken from it start at `start`
};

// Unset values fall back to size 11, upright and not bold.
QFont styleFont(const PdfSpanStyle &style) {
    const double size = style.fontSize.value_or(11);
    const bool bold = style.bold.value_or(false), italic = style.italic.value_or(false);
    const FontVariant variant = bold ? (italic ? kBoldItalic : kBoldUpright) : (italic ? kRegularItalic : kRegularUpright);
    QFont font = pdfPointFont(pdfQtFont(style.face, style.fallbacks.value_or(QList<PdfFontRef>()), size, variant));
    if (style.letterSpacing && *style.letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, *style.letterSpacing);
    if (style.wordSpacing && *style.wordSpacing != 0) font.setWordSpacing(*style.wordSpacing);
    return font;
}

} // namespace

// Shared by a text and its continuing copies. A layout at another width breaks the lines again for
// all of them, and their places are indexes into those lines.
struct PdfRichText::Data {
    QString text;
    std::vector<Piece> pieces;
    std::vector<LinkRange> links;
    QFont baseFont;
    double baseAscent = 0, baseDescent = 0;
    double lineSpacing = 0;
    QTextOption option;
    double firstLineIndent = 0;

    // Negative until the first layout, which is how layout knows whether an earlier width can be
    // reused.
    double width = -1;
    std::vector<Line> lines;
    // Holds one entry more than lines, starting with 0, so it is not empty after a layout even
    // when the text is.
    std::vector<double> prefix;
    std::vector<Chunk> chunks;
    int cachedChunk = -1;
    std::unique_ptr<QTextLayout> cached;

    // The layout of one chunk at the current width, made again when another was cached.
    QTextLayout &chunkLayout(int index) {
        // Lines are painted in order, so one cached chunk serves a long run of them. The reference
        // returned lasts only until another chunk is asked for.
        if (cachedChunk == index && cached) return *cached;
        const Chunk &c = chunks[size_t(index)];
        cached = std::make_unique<QTextLayout>(text.mid(c.start, c.end - c.start), baseFont);
        cached->setTextOption(option);
        cached->setCacheEnabled(true);
        QList<QTextLayout::FormatRange> formats;
        // Finds the first piece that ends after the chunk's start. With pieces 0 to 5 and 5 to 12
        // and a start of 5, that is the second.
        auto it = std::upper_bound(pieces.begin(), pieces.end(), c.start,
                                   [](int pos, const Piece &p) { return pos < p.start + p.length; });
        for (; it != pieces.end() && it->start < c.end; ++it) {
            // The piece is cut to the chunk and shifted, because the layout counts positions from
            // the chunk's own start.
            const int s = std::max(it->start, c.start), e = std::min(it->start + it->length, c.end);
            if (e > s) formats.append(QTextLayout::FormatRange{s - c.start, e - s, it->format});
        }
        cached->setFormats(formats);
        cached->beginLayout();
        // Each new line begins where the previous one ended, so its width has to be set before the
        // next is created.
        for (QTextLine line = cached->createLine(); line.isValid(); line = cached->createLine()) {
            const double indent = (index == 0 && line.lineNumber() == 0) ? firstLineIndent : 0;
            line.setLineWidth(std::max(1.0, width - indent));
            // All lines stay at y 0; paint stacks them by the heights from metricsOf.
            line.setPosition(QPointF(indent, 0));
        }
        cached->endLayout();
        cachedChunk = index;
        return *cached;
    }

    // Takes the largest ascent and the largest descent separately, as they may come from different
    // pieces. Pieces of 8 and 2 and of 10 and 3, with spacing 2, give a height of 15.
    void metricsOf(Line &line) const {
        double ascent = 0, descent = 0;
        auto it = std::upper_bound(pieces.begin(), pieces.end(), line.start,
                                   [](int pos, const Piece &p) { return pos < p.start + p.length; });
        // A line of no length still takes the metrics of the piece at its start.
        const int end = line.start + std::max(1, line.length);
        for (; it != pieces.end() && it->start < end; ++it) {
            ascent = std::max(ascent, it->ascent);
            descent = std::max(descent, it->descent);
        }
        if (ascent + descent <= 0) {
            ascent = baseAscent;
            descent = baseDescent;
        }
        line.ascent = ascent;
        line.height = ascent + descent + lineSpacing;
    }

    void layOut(double w) {
        if (w == width && !prefix.empty()) return;
        // Set before the loop, since chunkLayout reads it for the line widths.
        width = w;
        lines.clear();
        chunks.clear();
        // The cached layout belongs to the old width and chunk list, and its index could match a
        // new chunk.
        cached.reset();
        cachedChunk = -1;
        const int n = int(text.size());
        int pos = 0;
        while (pos < n) {
            Chunk c{pos, std::min(n, pos + kChunk)};
            // Never end a chunk inside a surrogate pair.
            if (c.end < n && text.at(c.end - 1).isHighSurrogate()) ++c.end;
            chunks.push_back(c);
            const int index = int(chunks.size()) - 1;
            QTextLayout &layout = chunkLayout(index);
            const int count = layout.lineCount();
            // The last line of a chunk that does not reach the end may be cut short by the
            // chunk's end: the next chunk starts with it again.
            const bool last = c.end >= n;
            // Of 90 lines in a middle chunk, 89 are kept. A lone line is kept whole, as dropping
            // it would leave nothing placed.
            const int keep = last || count <= 1 ? count : count - 1;
            for (int i = 0; i < keep; ++i) {
                const QTextLine q = layout.lineAt(i);
                Line line{c.start + q.textStart(), q.textLength(), index, i};
                metricsOf(line);
                lines.push_back(line);
            }
            if (last || keep == 0) break;
            const QTextLine next = layout.lineAt(keep);
            // Resumes at the dropped line, or at the chunk's end when none was dropped.
            pos = next.isValid() && keep < count ? c.start + next.textStart() : c.end;
            if (pos <= c.start) pos = c.end;  // progress whatever the layout said
        }
        prefix.assign(lines.size() + 1, 0);
        for (size_t i = 0; i < lines.size(); ++i) prefix[i + 1] = prefix[i] + lines[i].height;
    }
};

namespace {

// Walks the tree depth first, appending to the text. Entry i of styles describes entry i of
// ranges, and neighbours with equal style and link are merged into one.
void flatten(const PdfTextSpan &span, const PdfSpanStyle &parent, const std::optional<QString> &link,
             std::vector<std::pair<PdfSpanStyle, std::optional<QString>>> &styles, QString &text,
             std::vector<std::pair<int, int>> &ranges) {
    const PdfSpanStyle style = span.style.over(parent);
    // The innermost link wins over one inherited from an outer span.
    const std::optional<QString> ownLink = span.link ? span.link : link;
    if (!span.text.isEmpty()) {
        if (!styles.empty() && styles.back().first == style && styles.back().second == ownLink &&
            ranges.back().first + ranges.back().second == text.size()) {
            ranges.back().second += int(span.text.size());
        } else {
            styles.emplace_back(style, ownLink);
            ranges.emplace_back(int(text.size()), int(span.text.size()));
        }
        text += span.text;
    }
    for (const PdfTextSpan &child : span.children) flatten(child, style, ownLink, styles, text, ranges);
}

} // namespace

PdfRichText::PdfRichText(PdfTextSpan root, PdfRichTextOptions options)
    : m_data(std::make_shared<Data>()), m_options(std::move(options)) {
    Data &d = *m_data;
    std::vector<std::pair<PdfSpanStyle, std::optional<QString>>> styles;
    std::vector<std::pair<int, int>> ranges;
    const PdfSpanStyle rootStyle = root.style;
    flatten(root, PdfSpanStyle{}, std::nullopt, styles, d.text, ranges);
    // QTextLayout breaks lines at the line separator, not at a newline. One character replaces
    // one, so the ranges stay valid.
    d.text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // Read from the root alone, so one spacing holds for the whole text; negative values count as
    // zero.
    d.lineSpacing = std::max(0.0, rootStyle.lineSpacing.value_or(0));
    // The base font is the layout's default and gives the metrics of lines without a measurable
    // piece. What the root leaves unset comes from the first run of text.
    PdfSpanStyle base = rootStyle;
    if (!base.face && !styles.empty()) base.face = styles.front().first.face;
    if (!base.fallbacks && !styles.empty()) base.fallbacks = styles.front().first.fallbacks;
    if (!base.fontSize && !styles.empty()) base.fontSize = styles.front().first.fontSize;
    d.baseFont = styleFont(base);
    const QFontMetricsF baseMetrics(d.baseFont);
    d.baseAscent = baseMetrics.ascent();
    d.baseDescent = baseMetrics.descent();
    // Metrics per distinct font, since many pieces share one.
    std::map<QString, std::pair<double, double>> metricCache;
    for (size_t i = 0; i < styles.size(); ++i) {
        const PdfSpanStyle &s = styles[i].first;
        Piece piece;
        piece.start = ranges[i].first;
        piece.length = ranges[i].second;
        const QFont font = styleFont(s);
        piece.format.setFont(font, QTextCharFormat::FontPropertiesAll);
        piece.format.setForeground(s.color.value_or(m_options.defaultColor));
        if (s.background) piece.format.setBackground(*s.background);
        const PdfTextDecoration decoration = s.decoration.value_or(PdfTextDecoration::none);
        piece.format.setFontUnderline(decoration == PdfTextDecoration::underline || decoration == PdfTextDecoration::both);
        piece.format.setFontStrikeOut(decoration == PdfTextDecoration::lineThrough || decoration == PdfTextDecoration::both);
        const QString key = font.key();
        auto it = metricCache.find(key);
        if (it == metricCache.end()) {
            const QFontMetricsF m(font);
            it = metricCache.emplace(key, std::make_pair(m.ascent(), m.descent())).first;
        }
        piece.ascent = it->second.first;
        piece.descent = it->second.second;
        d.pieces.push_back(std::move(piece));
        if (styles[i].second && !styles[i].second->isEmpty()) {
            // A link with a bold word in it arrives as several pieces. Touching pieces with one
            // target are joined, so 4 to 9 and 9 to 14 become 4 to 14 and a line gets one area for
            // them.
            if (!d.links.empty() && d.links.back().url == *styles[i].second && d.links.back().end == ranges[i].first)
                d.links.back().end += ranges[i].second;
            else
                d.links.push_back(LinkRange{ranges[i].first, ranges[i].first + ranges[i].second, *styles[i].second});
        }
    }
    Qt::Alignment align = m_options.align;
    // Justification overrides the chosen alignment.
    if (m_options.justify) align = Qt::AlignJustify;
    d.option.setAlignment(align);
    // A word wider than the line is broken inside rather than running past the edge.
    d.option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    d.firstLineIndent = m_options.firstLineIndent;
}

PdfRichText::PdfRichText(std::shared_ptr<Data> data, PdfRichTextOptions options)
    : m_data(std::move(data)), m_options(std::move(options)) {}

PdfRichText::~PdfRichText() = default;

// Shares the text and its line breaks, so nothing is flattened again. The place is not carried
// over: the new object starts with its own.
std::shared_ptr<PdfRichText> PdfRichText::continuing(PdfPageSpaceRef space) const {
    PdfRichTextOptions options = m_options;
    options.continues = true;
    options.space = std::move(space);
    return std::shared_ptr<PdfRichText>(new PdfRichText(m_data, std::move(options)));
}

void PdfRichText::ensureLines(double width) { m_data->layOut(width); }

// Compares against the lines of the latest layout, so it has meaning only after one.
bool PdfRichText::moreRemains() const {
    return m_options.continues && m_place.end < int(m_data->lines.size());
}

// A text that does not continue takes all its lines; one that does keeps its first line and runs
// to the end when unbounded, or to the last line that fits. With no width ever given, it uses one
// so large that a paragraph normally stays on a single line.
void PdfRichText::layout(PdfFlowContext &ctx, const PdfConstraints &c) {
    // Measured without a width (a parent asking how tall it is), the text keeps the width it was
    // last laid out at.
    const double width = c.maxWidth != kPdfUnbounded ? c.maxWidth
                         : m_data->width > 0         ? std::max(c.minWidth, m_data->width)
                                                     : std::max(c.minWidth, 1e6);
    ensureLines(width);
    const Data &d = *m_data;
    const int count = int(d.lines.size());
    if (!m_options.continues) {
        m_place.first = 0;
        m_place.end = count;
    } else if (!c.heightBounded()) {
        m_place.end = count;
    } else {
        // The place may come from a layout with more lines, so it is held within the current count
        // before it indexes the running heights.
        const int first = std::min(m_place.first, count);
        const double limit = d.prefix[size_t(first)] + c.maxHeight + kPdfEpsilon;
        const auto it = std::upper_bound(d.prefix.begin() + first + 1, d.prefix.end(), limit);
        int end = std::max(first, int(it - d.prefix.begin()) - 1);
        // A line that does not fit waits for the next page unless this room is already that of a
        // fresh one; then it is placed anyway, so the text moves on.
        if (end == first && end < count && m_options.space &&
            c.maxHeight >= m_options.space->freshAvail(ctx.page) - kPdfEpsilon)
            end = first + 1;
        m_place.first = first;
        m_place.end = end;
    }
    box.width = c.constrainWidth(width);
    box.height = c.constrainHeight(d.prefix[size_t(m_place.end)] - d.prefix[size_t(m_place.first)]);
    // Undoes the cut to the maximum, so the parent sees the full height of a text that cannot
    // split.
    if (!m_options.continues) box.height = std::max(box.height, d.prefix.back());
}

void PdfRichText::paint(PdfFlowContext &ctx) {
    if (!ctx.painter) return;
    Data &d = *m_data;
    QPainter &painter = *ctx.painter;
    painter.save();
    // Multiplied with the painter's current opacity, so nested transparency adds up.
    if (m_options.opacity < 1) painter.setOpacity(painter.opacity() * m_options.opacity);
    double y = box.y;
    auto link = d.links.begin();
    for (int i = m_place.first; i < m_place.end && i < int(d.lines.size()); ++i) {
        const Line &line = d.lines[size_t(i)];
        QTextLayout &layout = d.chunkLayout(line.chunk);
        const QTextLine q = layout.lineAt(line.indexInChunk);
        // Half of the line spacing goes above the text and half below: y 100, spacing 4 and ascent
        // 10 put the baseline at 112.
        const double baseline = y + d.lineSpacing / 2 + line.ascent;
        // Qt draws a line at the given point plus the line's own y and ascent, so both are
        // subtracted to land on the shared baseline.
        q.draw(&painter, QPointF(box.x, baseline - q.ascent() - q.y()));
        const int chunkStart = d.chunks[size_t(line.chunk)].start;
        const int lineEnd = line.start + line.length;
        while (link != d.links.end() && link->end <= line.start) ++link;
        // Uses a second iterator because a link can run on into the next line, which must find it
        // again.
        for (auto l = link; l != d.links.end() && l->start < lineEnd; ++l) {
            const int s = std::max(l->start, line.start), e = std::min(l->end, lineEnd);
            if (e <= s) continue;
            // Cursor positions count from the chunk's start. In right-to-left text the end lies
            // left of the start, hence the minimum and the absolute width below.
            const double x1 = q.cursorToX(s - chunkStart), x2 = q.cursorToX(e - chunkStart);
            const QRectF local(box.x + std::min(x1, x2), y, std::abs(x2 - x1), line.height);
            pdfRecordLink(ctx, local, l->url);
        }
        y += line.height;
    }
    painter.restore();
}

// The next layout starts at the line after the recorded fragment. Records are of the row stack's
// type; another type throws std::bad_cast.
void PdfRichText::continueAfter(const PdfPlace &record) {
    const auto &r = dynamic_cast<const PdfRowStack::Place &>(record);
    m_place.first = m_place.end = r.end;
}

void PdfRichText::applyPlace(const PdfPlace &record) {
    const auto &r = dynamic_cast<const PdfRowStack::Place &>(record);
    m_place.first = r.first;
    m_place.end = r.end;
}

// --- Vertical rhythm ---

namespace {

// Fractions of the font size, with the descent negative below the baseline. The defaults serve
// when there is no font.
struct FontMetricsEm {
    double ascent = 0.9, descent = -0.2;
    bool trueType = false;
    double ttfAscent = 0.9;
};

// One entry per font object; an entry never keeps its font alive.
FontMetricsEm metricsOf(const PdfFontRef &font) {
    // Held for the lookup and the store but not while measuring, so two threads may measure one
    // font at once and store the same result.
    static std::mutex mutex;
    static std::map<const PdfFont *, std::pair<std::weak_ptr<const PdfFont>, FontMetricsEm>> cache;
    if (!font) return {};
    {
        std::lock_guard lock(mutex);
        // The key is a bare address, which a new font can reuse after an old one is gone.
        // Comparing the weak pointer with the font rejects such a stale entry.
        if (const auto it = cache.find(font.get()); it != cache.end() && it->second.first.lock() == font)
            return it->second.second;
    }
    FontMetricsEm m;
    if (const auto ad = pdfFontAscentDescentEm(font)) {
        m.ascent = ad->first;
        m.descent = ad->second;
    } else {
        // A standard face: the metrics of the clone it is drawn with.
        const QFontMetricsF qm(pdfPointFont(pdfQtFont(font, {}, 100)));
        // Measured at size 100 and divided back to fractions. Qt reports the descent as positive,
        // so its sign is turned.
        m.ascent = qm.ascent() / 100;
        m.descent = -qm.descent() / 100;
    }
    if (font->isTrueType()) {
        m.trueType = true;
        if (const auto parser = parserOf(font)) {
            const double upem = parser->unitsPerEm();
            // Font units to fractions: an ascender of 1900 at 2000 units gives 0.95.
            if (upem > 0) m.ttfAscent = parser->ascender() / upem;
        }
    }
    std::lock_guard lock(mutex);
    cache[font.get()] = {font, m};
    return m;
}

} // namespace

// The middle of the line box above the baseline: ascent 0.9 and descent -0.2 give 0.35.
double pdfLineBoxMidEm(const PdfFontRef &font) {
    const FontMetricsEm m = metricsOf(font);
    const double mid = (m.ascent + m.descent) / 2;
    return std::isfinite(mid) ? mid : 0;
}

double pdfNaturalLineHeightEm(const PdfFontRef &font) {
    const FontMetricsEm m = metricsOf(font);
    // Subtracting the negative descent adds it: 0.9 and -0.2 give 1.1.
    const double h = m.ascent - m.descent;
    return std::isfinite(h) && h > 0 ? h : 1;
}

// The extra space that brings the natural line height up to the factor: size 10, factor 1.5 and a
// natural height of 1.1 give 4. A factor below the natural height gives 0, so lines are not
// squeezed.
double pdfLineSpacingFor(const PdfFontRef &font, double fontSize, double factor) {
    const double spacing = fontSize * (factor - pdfNaturalLineHeightEm(font));
    return spacing > 0 ? spacing : 0;
}

double pdfAscentEm(const PdfFontRef &font) {
    // Only TrueType fonts report an ascender of their own here; the others share a fixed value and
    // are not measured.
    if (!font || !font->isTrueType()) return 0.9;
    return metricsOf(font).ttfAscent;
}

} // namespace zd
