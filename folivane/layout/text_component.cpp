#include "folivane/layout/text_component.h"

#include "folivane/editor/text_tools.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>

namespace folivane {

// --- view model ---

namespace {
// The style builder a styling gives: the base style and the inline styler are shared by every
// copy of the view model, so copying one (each phase copies every node it restyles) costs a
// reference, and two builders from the same styling are known to be the same.
struct StyledTextBuilder {
    struct Source {
        TextStyle baseStyle;
        std::optional<InlineTextStyler> styler;
    };
    std::shared_ptr<const Source> source;
    TextStyle operator()(const AttributionSet &attributions) const {
        return source->styler ? (*source->styler)(attributions, source->baseStyle) : source->baseStyle;
    }
};

using InlineWidgetFunction = std::shared_ptr<InlineWidget> (*)(const TextStyle &, const QVariant &);

// An inline view builder as a styling hands it on, unless it is a plain function: shared by
// every copy of the view model.
struct SharedInlineWidgetBuilder {
    std::shared_ptr<const InlineWidgetBuilder> builder;
    std::shared_ptr<InlineWidget> operator()(const TextStyle &style, const QVariant &placeholder) const {
        return (*builder)(style, placeholder);
    }
};
} // namespace

void TextComponentViewModel::applyStyles(const StyleMap &styles) {
    SingleColumnLayoutComponentViewModel::applyStyles(styles);
    if (auto align = styles.get<TextAlign>(Styles::textAlign)) textAlignment = *align;
    // Validate eagerly so a wrong kind fails while styling, not while painting.
    const auto base = styles.get<TextStyle>(Styles::textStyle);
    const auto styler = styles.get<InlineTextStyler>(Styles::inlineTextStyler);
    const TextStyle baseStyle = base ? *base : noStyleBuilder(AttributionSet{});
    textStyleBuilder = StyledTextBuilder{std::make_shared<const StyledTextBuilder::Source>(
        StyledTextBuilder::Source{baseStyle, styler})};
    inlineWidgetBuilders.clear();
    for (auto &builder : styles.get<InlineWidgetBuilders>(Styles::inlineWidgetBuilders).value_or(InlineWidgetBuilders{})) {
        if (builder.target<InlineWidgetFunction>())
            inlineWidgetBuilders.push_back(std::move(builder));
        else
            inlineWidgetBuilders.push_back(
                SharedInlineWidgetBuilder{std::make_shared<const InlineWidgetBuilder>(std::move(builder))});
    }
    if (auto s = styles.get<UnderlineStyle>(Styles::composingRegionUnderlineStyle)) composingRegionUnderlineStyle = *s;
    if (auto b = styles.get<bool>(Styles::showComposingRegionUnderline)) showComposingRegionUnderline = *b;
}

std::vector<Underlines> TextComponentViewModel::createUnderlines() const {
    if (composingRegion && showComposingRegionUnderline)
        return {Underlines{composingRegionUnderlineStyle, {*composingRegion}}};
    return {};
}

void TextComponentViewModel::internalCopy(TextComponentViewModel &t) const {
    t.createdAt = createdAt;
    t.maxWidth = maxWidth;
    t.padding = padding;
    t.text = text;
    t.textStyleBuilder = textStyleBuilder;
    t.inlineWidgetBuilders = inlineWidgetBuilders;
    t.textDirection = textDirection;
    t.textAlignment = textAlignment;
    t.selection = selection;
    t.selectionColor = selectionColor;
    t.highlightWhenEmpty = highlightWhenEmpty;
    t.composingRegion = composingRegion;
    t.showComposingRegionUnderline = showComposingRegionUnderline;
}

bool TextComponentViewModel::equals(const SingleColumnLayoutComponentViewModel &o) const {
    if (this == &o) return true;
    if (!SingleColumnLayoutComponentViewModel::equals(o)) return false;
    const auto &other = static_cast<const TextComponentViewModel &>(o);
    return text == other.text && textDirection == other.textDirection && textAlignment == other.textAlignment &&
           selection == other.selection && selectionColor == other.selectionColor &&
           highlightWhenEmpty == other.highlightWhenEmpty && composingRegion == other.composingRegion &&
           showComposingRegionUnderline == other.showComposingRegionUnderline;
}

bool TextComponentViewModel::sameApartFromSelection(const TextComponentViewModel &other) const {
    if (!SingleColumnLayoutComponentViewModel::equals(other)) return false;
    // The style builders are functions, left out of equals: only builders known to come from
    // one styling count as the same.
    const auto *builder = textStyleBuilder.target<StyledTextBuilder>();
    const auto *otherBuilder = other.textStyleBuilder.target<StyledTextBuilder>();
    if (!builder || !otherBuilder || builder->source != otherBuilder->source) return false;
    if (inlineWidgetBuilders.size() != other.inlineWidgetBuilders.size()) return false;
    for (size_t i = 0; i < inlineWidgetBuilders.size(); ++i) {
        const auto *f = inlineWidgetBuilders[i].target<InlineWidgetFunction>();
        const auto *g = other.inlineWidgetBuilders[i].target<InlineWidgetFunction>();
        if (f || g) {
            if (!f || !g || *f != *g) return false;
            continue;
        }
        const auto *a = inlineWidgetBuilders[i].target<SharedInlineWidgetBuilder>();
        const auto *b = other.inlineWidgetBuilders[i].target<SharedInlineWidgetBuilder>();
        if (!a || !b || a->builder != b->builder) return false;
    }
    return text == other.text && textDirection == other.textDirection && textAlignment == other.textAlignment &&
           composingRegion == other.composingRegion && showComposingRegionUnderline == other.showComposingRegionUnderline &&
           composingRegionUnderlineStyle == other.composingRegionUnderlineStyle;
}

size_t TextComponentViewModel::hash() const {
    size_t h = SingleColumnLayoutComponentViewModel::hash() ^ text.hash();
    h ^= size_t(textDirection) * 31 + size_t(textAlignment) * 17;
    if (selection) h ^= qHash(selection->baseOffset()) * 7 + qHash(selection->extentOffset());
    h ^= qHash(selectionColor.rgba()) ^ (highlightWhenEmpty ? 0x55 : 0);
    if (composingRegion) h ^= qHash(composingRegion->start) * 13 + qHash(composingRegion->end);
    return h ^ (showComposingRegionUnderline ? 0xAA : 0);
}

// --- component ---

namespace {
constexpr char16_t lineSeparator = 0x2028;

// The line height and average character width of a style's font, measured once per font.
TextComponent::FontEstimate fontMetricsFor(const TextStyle &style, double baseSize) {
    static std::unordered_map<size_t, TextComponent::FontEstimate> cache;
    size_t key = qHash(baseSize);
    key = key * 31 + size_t(style.fontWeight.value_or(-1) + 1);
    key = key * 31 + size_t(style.italic.value_or(false));
    if (style.fontFamily) key = key * 31 + qHash(*style.fontFamily);
    if (style.fontFamilyFallback) key = key * 31 + qHash(style.fontFamilyFallback->join(QLatin1Char(',')));
    if (auto hit = cache.find(key); hit != cache.end()) return hit->second;
    const QFontMetricsF metrics(style.toFont(baseSize));
    const TextComponent::FontEstimate estimate{metrics.height(), metrics.averageCharWidth()};
    if (cache.size() > 256) cache.clear();
    cache.emplace(key, estimate);
    return estimate;
}

Qt::Alignment toQtAlign(TextAlign a) {
    switch (a) {
    case TextAlign::left: return Qt::AlignLeft | Qt::AlignAbsolute;
    case TextAlign::right: return Qt::AlignRight | Qt::AlignAbsolute;
    case TextAlign::center: return Qt::AlignHCenter;
    case TextAlign::justify: return Qt::AlignJustify;
    }
    return Qt::AlignLeft;
}
} // namespace

TextComponentParams textComponentParamsFor(const TextComponentViewModel &vm) {
    TextComponentParams p;
    p.text = vm.text;
    p.textAlign = vm.textAlignment;
    p.textDirection = vm.textDirection;
    p.textStyleBuilder = vm.textStyleBuilder;
    p.inlineWidgetBuilders = vm.inlineWidgetBuilders;
    p.textSelection = vm.selection;
    p.selectionColor = vm.selectionColor;
    p.highlightWhenEmpty = vm.highlightWhenEmpty;
    p.underlines = vm.createUnderlines();
    return p;
}

TextComponent::TextComponent(QString key, TextComponentParams params)
    : Component(std::move(key)), m_params(std::move(params)) {}

void TextComponent::setSelection(std::optional<TextNodeSelection> selection, QColor color, bool highlightWhenEmpty) {
    m_params.textSelection = std::move(selection);
    m_params.selectionColor = color;
    m_params.highlightWhenEmpty = highlightWhenEmpty;
}

namespace {
// Right-to-left letters: their runs are ordered over the whole paragraph, so such a text is
// shaped as one layout.
bool hasRightToLeftLetters(const QString &text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x0590 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF) ||
            (u >= 0x200E && u <= 0x200F) || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) ||
            (u >= 0xD800 && u <= 0xDFFF))
            return true;
    }
    return false;
}
} // namespace

// The base style, layout text and text options, made on first need: a component far off
// screen is only estimated and may never be shaped. A short text, or one with inline views,
// gets its one layout with every format here; a long one is shaped stretch by stretch as it
// is laid out.
void TextComponent::ensurePrepared() const {
    if (m_prepared) return;
    m_prepared = true;
    const QString blockType = m_params.blockType;
    const AttributionStyleBuilder builder = m_params.textStyleBuilder;
    auto styleFor = [builder, blockType](const AttributionSet &attributions) {
        if (blockType.isEmpty()) return builder(attributions);
        AttributionSet copy = attributions;
        copy.insert(namedAttribution(blockType));
        return builder(copy);
    };
    m_layoutText = m_params.text.text();
    m_layoutText.replace(QLatin1Char('\n'), QChar(lineSeparator));
    QTextOption option(toQtAlign(m_params.textAlign.value_or(TextAlign::left)));
    const bool rtl = m_params.textDirection.value_or(TextDirection::ltr) == TextDirection::rtl;
    option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_option = option;
    m_stretched = m_params.text.placeholders().isEmpty() && m_layoutText.size() > m_params.stretchLength && !rtl &&
                  !hasRightToLeftLetters(m_layoutText);
    if (m_stretched) {
        m_baseStyle = styleFor(AttributionSet{});
        m_font = m_baseStyle.toFont(m_baseStyle.fontSize.value_or(16));
        return;
    }
    const InlineSpanTree spans =
        computeInlineSpan(m_params.text, styleFor, m_params.inlineWidgetBuilders, m_params.quotePolicy);
    m_baseStyle = spans.style;
    // The text layout gives U+FFFC no advance whatever its format: an inline view stands on a
    // no-break space instead, widened to the view's width.
    for (const auto &child : spans.children)
        if (const auto *w = std::get_if<LayoutOptimizedWidgetSpan>(&child); w && w->offset < m_layoutText.size())
            m_layoutText[w->offset] = QChar(0x00A0);
    const double baseSize = m_baseStyle.fontSize.value_or(16);
    m_font = m_baseStyle.toFont(baseSize);
    auto layout = std::make_shared<QTextLayout>();
    layout->setText(m_layoutText);
    layout->setFont(m_font);
    QList<QTextLayout::FormatRange> formats;
    const auto &placeholders = m_params.text.placeholders();
    int pos = 0;
    for (const auto &child : spans.children) {
        if (const auto *run = std::get_if<TextRunSpan>(&child)) {
            while (placeholders.contains(pos)) ++pos;
            QTextLayout::FormatRange r;
            r.start = pos;
            r.length = int(run->text.size());
            r.format = run->style->toCharFormat(baseSize);
            formats.append(r);
            pos += r.length;
        } else {
            const auto &w = std::get<LayoutOptimizedWidgetSpan>(child);
            QTextLayout::FormatRange r;
            r.start = w.offset;
            r.length = 1;
            QFont f = m_font;
            f.setLetterSpacing(QFont::AbsoluteSpacing,
                               w.child->size().width() - QFontMetricsF(f).horizontalAdvance(QChar(0x00A0)));
            r.format.setFont(f);
            r.format.setForeground(Qt::transparent);
            formats.append(r);
            m_inlineWidgets.emplace_back(w.offset, w.child);
            pos = w.offset + 1;
        }
    }
    layout->setFormats(formats);
    layout->setTextOption(m_option);
    layout->setCacheEnabled(true);
    m_stretches = {TextStretch{0, int(m_layoutText.size()), std::move(layout), 0, 0}};
}

std::shared_ptr<QTextLayout> TextComponent::shapeStretch(int start, int end) const {
    const QString blockType = m_params.blockType;
    const AttributionStyleBuilder &builder = m_params.textStyleBuilder;
    auto styleFor = [&builder, &blockType](const AttributionSet &attributions) {
        if (blockType.isEmpty()) return builder(attributions);
        AttributionSet copy = attributions;
        copy.insert(namedAttribution(blockType));
        return builder(copy);
    };
    const double baseSize = m_baseStyle.fontSize.value_or(16);
    auto layout = std::make_shared<QTextLayout>();
    layout->setText(m_layoutText.mid(start, end - start));
    layout->setFont(m_font);
    if (!m_spanLookup) m_spanLookup.emplace(m_params.text);
    // A paragraph of links has thousands of runs in a few styles: each style's format is made once.
    auto formatFor = [&](const TextStyle &style) -> const QTextCharFormat & {
        for (const auto &[known, format] : m_formats)
            if (known == style) return format;
        if (m_formats.size() >= 32) m_formats.erase(m_formats.begin());
        m_formats.emplace_back(style, style.toCharFormat(baseSize));
        return m_formats.back().second;
    };
    QList<QTextLayout::FormatRange> formats;
    int pos = 0;
    for (const TextRunSpan &run :
         computeInlineTextRuns(m_params.text, start, end, styleFor, m_params.quotePolicy, &*m_spanLookup)) {
        QTextLayout::FormatRange r;
        r.start = pos;
        r.length = int(run.text.size());
        r.format = formatFor(run.style);
        formats.append(r);
        pos += r.length;
    }
    layout->setFormats(formats);
    layout->setTextOption(m_option);
    layout->setCacheEnabled(true);
    return layout;
}

const TextStyle &TextComponent::baseStyle() const {
    ensurePrepared();
    return m_baseStyle;
}

const QTextLayout &TextComponent::textLayout() const {
    ensurePrepared();
    static const QTextLayout empty;
    return m_stretches.empty() ? empty : *m_stretches.front().layout;
}

std::shared_ptr<const LaidOutText> TextComponent::laidOutText() const {
    if (!m_stretched || m_laidOutWidth < 0) return nullptr;
    auto out = std::make_shared<LaidOutText>();
    out->text = m_params.text;
    out->layoutText = m_layoutText;
    out->baseStyle = m_baseStyle;
    out->blockType = m_params.blockType;
    out->quotePolicy = m_params.quotePolicy;
    out->align = m_params.textAlign.value_or(TextAlign::left);
    out->direction = m_params.textDirection.value_or(TextDirection::ltr);
    out->width = m_laidOutWidth;
    out->stretches = m_stretches;
    return out;
}

std::optional<double> TextComponent::estimateHeight(double maxWidth) const {
    // Inline views have sizes of their own: such a text is laid out for real.
    if (!m_params.text.placeholders().isEmpty()) return std::nullopt;
    if (!m_metrics) {
        TextStyle style;
        if (m_prepared) {
            style = m_baseStyle;
        } else {
            AttributionSet none;
            if (!m_params.blockType.isEmpty()) none.insert(namedAttribution(m_params.blockType));
            style = m_params.textStyleBuilder(none);
        }
        const double baseSize = style.fontSize.value_or(16);
        m_metrics = EstimateMetrics{fontMetricsFor(style, baseSize), style.height ? baseSize * *style.height : 0.0};
    }
    const double lineHeight = std::max(m_metrics->font.lineHeight, m_metrics->fixedLineHeight);
    const QString &text = m_params.text.text();
    const double width = std::isfinite(maxWidth) ? std::max(1.0, maxWidth) : 1e7;
    // Each hard line takes at least one visual line; its characters wrap at the average width.
    double lines = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype length = (end < 0 ? text.size() : end) - start;
        lines += std::max(1.0, std::ceil(double(length) * m_metrics->font.averageCharWidth / width));
        if (end < 0) break;
        start = end + 1;
    }
    return lines * lineHeight;
}

namespace {
// Where an edit changed a text, in the new text's code units [from, to); the old text's
// units from `oldSame` on are those of the new text from `oldSame + shift` on, with the
// same spans. Empty when nothing can be kept.
struct EditExtent {
    int from = 0;
    int to = 0;
    int oldSame = 0;
    int shift = 0;
};

std::optional<EditExtent> editExtent(const LaidOutText &old, const QString &layoutText, const AttributedText &text) {
    const QString &a = old.layoutText;
    const QString &b = layoutText;
    const int la = int(a.size()), lb = int(b.size());
    if (la == lb && a == b) return std::nullopt; // no edit: the styles may be what changed
    const int most = std::min(la, lb);
    int prefix = 0;
    while (prefix < most && a[prefix] == b[prefix]) ++prefix;
    int suffix = 0;
    while (suffix < most - prefix && a[la - 1 - suffix] == b[lb - 1 - suffix]) ++suffix;
    const int shift = lb - la;
    EditExtent e{prefix, lb - suffix, la - suffix, shift};
    // Old span ends in the new text's units; -1 for a unit inside the replaced stretch.
    auto mapped = [&](int x) { return x < prefix ? x : (x >= la - suffix ? x + shift : -1); };
    const auto &oldSpans = old.text.spans();
    const auto &newSpans = text.spans();
    auto damage = [&](int start, int endInclusive) {
        e.from = std::min(e.from, std::max(0, start));
        e.to = std::max(e.to, std::min(lb, endInclusive + 1));
    };
    // Both span lists are in (start, end) order and moving the old ones keeps it: one walk
    // finds the spans on one side only, and any span found so marks its range changed.
    size_t i = 0, j = 0;
    while (i < oldSpans.size() || j < newSpans.size()) {
        if (i < oldSpans.size()) {
            const int ms = mapped(oldSpans[i].start), me = mapped(oldSpans[i].end);
            if (ms < 0 || me < 0) {
                damage(ms < 0 ? prefix : ms, me < 0 ? lb - suffix : me);
                ++i;
                continue;
            }
            if (j < newSpans.size()) {
                const auto &n = newSpans[j];
                if (ms == n.start && me == n.end) {
                    if (!attributionEquals(oldSpans[i].attribution, n.attribution)) damage(ms, me);
                    ++i;
                    ++j;
                    continue;
                }
                if (std::pair(ms, me) < std::pair(n.start, n.end)) {
                    damage(ms, me);
                    ++i;
                } else {
                    damage(n.start, n.end);
                    ++j;
                }
                continue;
            }
            damage(ms, me);
            ++i;
            continue;
        }
        damage(newSpans[j].start, newSpans[j].end);
        ++j;
    }
    if (e.from <= 0 && e.to >= lb) return std::nullopt;
    e.oldSame = std::max(e.oldSame, e.to - shift);
    return e;
}
} // namespace

void TextComponent::layoutStretches(double width, double fixedLineHeight) {
    const int len = int(m_layoutText.size());
    std::vector<TextStretch> stretches;
    int pos = 0;
    std::shared_ptr<const LaidOutText> old = std::exchange(m_params.previousLayout, nullptr);
    std::optional<EditExtent> edit;
    if (old && old->width == width && old->baseStyle == m_baseStyle && old->blockType == m_params.blockType &&
        old->quotePolicy == m_params.quotePolicy && old->align == m_params.textAlign.value_or(TextAlign::left) &&
        old->direction == m_params.textDirection.value_or(TextDirection::ltr) && !old->stretches.empty())
        edit = editExtent(*old, m_layoutText, m_params.text);
    // The old lines after the edit, walked in order: the first one a new line ends at begins
    // the old lines that follow unchanged.
    size_t tailStretch = 0;
    int tailLine = 0;
    if (edit) {
        const auto &olds = old->stretches;
        // The old line holding the edit's start.
        size_t k = 0;
        while (k + 1 < olds.size() && olds[k + 1].lineStart(olds[k + 1].firstLine) <= edit->from) ++k;
        int line = olds[k].firstLine;
        while (line + 1 < olds[k].firstLine + olds[k].lineCount && olds[k].lineStart(line + 1) <= edit->from) ++line;
        // Keep every line before the one before it (taking characters out may pull a word up).
        size_t keepStretch = k;
        int keepLines = line - 1 - olds[k].firstLine;
        if (keepLines < 0 && k > 0) {
            keepStretch = k - 1;
            keepLines = olds[k - 1].lineCount - 1;
        }
        stretches.assign(olds.begin(), olds.begin() + qsizetype(keepStretch));
        if (keepLines > 0) {
            TextStretch kept = olds[keepStretch];
            kept.lineCount = keepLines;
            const QTextLine last = kept.layout->lineAt(kept.firstLine + keepLines - 1);
            kept.end = kept.start + last.textStart() + last.textLength();
            stretches.push_back(std::move(kept));
        }
        pos = stretches.empty() ? 0 : stretches.back().end;
        tailStretch = k;
        tailLine = olds[k].firstLine;
    }
    // The old lines from the edit's on, as (old start, stretch, line): taken before any old
    // layout is broken again below, which replaces its lines.
    struct OldLine {
        int start;
        size_t stretch;
        int line;
    };
    std::vector<OldLine> oldLines;
    if (edit) {
        const auto &olds = old->stretches;
        for (size_t s = tailStretch; s < olds.size(); ++s)
            for (int i = (s == tailStretch ? tailLine : olds[s].firstLine); i < olds[s].firstLine + olds[s].lineCount; ++i)
                oldLines.push_back(OldLine{olds[s].lineStart(i), s, i});
    }
    size_t nextOld = 0;
    // The new start of the next old line that may follow the new lines unchanged, or -1; its
    // place is left in tailStretch and tailLine.
    auto nextTailStart = [&]() -> int {
        for (; nextOld < oldLines.size(); ++nextOld) {
            const OldLine &l = oldLines[nextOld];
            tailStretch = l.stretch;
            tailLine = l.line;
            if (l.start >= edit->oldSame && l.start + edit->shift >= edit->to) return l.start + edit->shift;
        }
        return -1;
    };
    // Past the edit the text is the old one moved by the edit's shift: an old stretch's shaping
    // can be kept and only its lines broken again from where the new lines reach it. That
    // changes the old layout's lines, so only a layout nobody else holds is broken again (the
    // replaced component is gone once its successor lays out), and each at most once.
    const bool mayRebreak = edit && old.use_count() == 1;
    std::set<const QTextLayout *> rebroken;
    // The last old stretch starting at or before old position `q` whose whole text lies past
    // the edit and whose layout may be broken again, or -1.
    auto reusableAt = [&](int q) -> int {
        if (!mayRebreak || q < edit->oldSame) return -1;
        const auto &olds = old->stretches;
        int found = -1;
        for (int j = 0; j < int(olds.size()) && olds[size_t(j)].start <= q; ++j) found = j;
        if (found < 0) return -1;
        const TextStretch &o = olds[size_t(found)];
        if (o.start < edit->oldSame || o.layout.use_count() != 1 || rebroken.count(o.layout.get())) return -1;
        if (o.start + int(o.layout->text().size()) <= q) return -1;
        return found;
    };
    int stretchLength = std::max(64, m_params.stretchLength);
    while (pos < len) {
        std::shared_ptr<QTextLayout> layout;
        int layoutStart = pos;
        int firstLine = 0;
        std::vector<QTextLine> lines;
        // Where the next stretch's text begins: a line starting there or later hands over to it.
        int handOver = -1;
        bool atTextEnd = false;
        if (edit && pos >= edit->to) {
            if (const int j = reusableAt(pos - edit->shift); j >= 0) {
                const auto &olds = old->stretches;
                const TextStretch &o = olds[size_t(j)];
                rebroken.insert(o.layout.get());
                layout = o.layout;
                layoutStart = o.start + edit->shift;
                atTextEnd = layoutStart + int(layout->text().size()) >= len;
                for (size_t n = size_t(j) + 1; n < olds.size(); ++n)
                    if (olds[n].start > o.start) {
                        handOver = olds[n].start + edit->shift;
                        break;
                    }
                // The shaping stays (the layout caches its glyphs, and clearing its lines keeps
                // them); the lines are made again, the first one covering the text before `pos`
                // the new lines do not use. A Qt that gives no lines so is met by shaping anew.
                layout->clearLayout();
                bool ok = true;
                if (pos > layoutStart) {
                    QTextLine skipped = layout->createLine();
                    if (skipped.isValid()) skipped.setNumColumns(pos - layoutStart);
                    ok = skipped.isValid() && skipped.textStart() + skipped.textLength() == pos - layoutStart;
                    firstLine = 1;
                }
                for (; ok;) {
                    QTextLine line = layout->createLine();
                    if (!line.isValid()) break;
                    line.setLineWidth(width);
                    lines.push_back(line);
                }
                if (!ok || lines.empty() || (!atTextEnd && lines.size() < 3)) {
                    layout.reset();
                    lines.clear();
                    firstLine = 0;
                    layoutStart = pos;
                    handOver = -1;
                }
            }
        }
        if (!layout) {
            const int end = len - pos <= stretchLength + stretchLength / 2 ? len : pos + stretchLength;
            atTextEnd = end >= len;
            layout = shapeStretch(pos, end);
            // Lay out the stretch's lines; unless it ends the text, its last three are laid out
            // again by the next stretch (the cut may fall inside the word deciding the last two
            // breaks, and the third lets a later edit whose lines reach this stretch a line
            // early break this stretch's text again up to the next one).
            layout->beginLayout();
            for (;;) {
                QTextLine line = layout->createLine();
                if (!line.isValid()) break;
                line.setLineWidth(width);
                lines.push_back(line);
            }
            layout->endLayout();
            if (!atTextEnd && lines.size() < 4) {
                stretchLength *= 2;
                continue;
            }
        }
        auto lineEndAt = [&](int i) { return layoutStart + lines[size_t(i)].textStart() + lines[size_t(i)].textLength(); };
        // Lines whose breaks the cut cannot change: all but the last two (the cut may fall
        // inside the word deciding their breaks), unless the stretch ends the text.
        const int safe = atTextEnd ? int(lines.size()) : int(lines.size()) - 2;
        int kept = safe;
        bool resume = false;
        if (!atTextEnd) {
            if (handOver < 0) {
                kept = safe - 1;
            } else {
                // Up to the next stretch's text.
                for (int i = 0; i < safe; ++i)
                    if (lineEndAt(i) >= handOver) {
                        kept = i + 1;
                        break;
                    }
            }
        }
        // Past the edit, a line ending where an old line begins: the rest flows as before, unless
        // those old lines were broken again above.
        for (int i = 0; i < safe && edit; ++i) {
            const int lineEnd = lineEndAt(i);
            if (lineEnd < edit->to) continue;
            int next = nextTailStart();
            while (next >= 0 && next < lineEnd) {
                ++nextOld;
                next = nextTailStart();
            }
            if (next == lineEnd) {
                const auto &olds = old->stretches;
                bool intact = true;
                for (size_t t = tailStretch; t < olds.size() && intact; ++t)
                    intact = !rebroken.count(olds[t].layout.get());
                if (!intact) continue;
                kept = i + 1;
                resume = true;
                break;
            }
        }
        double y = 0;
        for (int i = 0; i < kept; ++i) {
            QTextLine &line = lines[size_t(i)];
            const double lh = std::max(line.height(), fixedLineHeight);
            line.setPosition(QPointF(0, y + (lh - line.height()) / 2));
            y += lh;
        }
        stretches.push_back(TextStretch{layoutStart, lineEndAt(kept - 1), std::move(layout), kept, firstLine});
        pos = stretches.back().end;
        // The next stretch holds at least a dozen lines like these: on a wide page a stretch of
        // the set length would keep a line or two, and each stretch costs on its own.
        stretchLength = std::max(64, m_params.stretchLength);
        if (lines.size() >= 2) {
            const int laidOut = lineEndAt(int(lines.size()) - 2) - (layoutStart + lines.front().textStart());
            stretchLength = std::max(stretchLength, 12 * laidOut / int(lines.size() - 1));
        }
        if (resume) {
            const auto &olds = old->stretches;
            for (size_t i = tailStretch; i < olds.size(); ++i) {
                TextStretch moved = olds[i];
                if (i == tailStretch) {
                    moved.lineCount -= tailLine - moved.firstLine;
                    moved.firstLine = tailLine;
                }
                moved.start += edit->shift;
                moved.end += edit->shift;
                stretches.push_back(std::move(moved));
            }
            pos = len;
        }
    }
    m_stretches = std::move(stretches);
}

QSizeF TextComponent::layout(double maxWidth) {
    ensurePrepared();
    const double baseSize = m_baseStyle.fontSize.value_or(16);
    const double fixedLineHeight = m_baseStyle.height ? baseSize * *m_baseStyle.height : 0;
    const bool unbounded = !std::isfinite(maxWidth);
    const double width = unbounded ? 1e7 : std::max(1.0, maxWidth);
    if (m_stretched) {
        if (width != m_laidOutWidth || m_stretches.empty()) layoutStretches(width, fixedLineHeight);
    } else {
        QTextLayout &layout = *m_stretches.front().layout;
        layout.beginLayout();
        double y = 0;
        int count = 0;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            const double lh = std::max(line.height(), fixedLineHeight);
            line.setPosition(QPointF(0, y + (lh - line.height()) / 2));
            y += lh;
            ++count;
        }
        layout.endLayout();
        m_stretches.front().lineCount = count;
    }
    m_laidOutWidth = width;
    // Whatever was kept of the replaced component's layout is in the stretches now.
    m_params.previousLayout.reset();
    m_lines.clear();
    double y = 0;
    double natural = 0;
    for (size_t s = 0; s < m_stretches.size(); ++s) {
        const TextStretch &stretch = m_stretches[s];
        for (int i = stretch.firstLine; i < stretch.firstLine + stretch.lineCount; ++i) {
            const QTextLine line = stretch.layout->lineAt(i);
            const double lh = std::max(line.height(), fixedLineHeight);
            m_lines.push_back(LineBox{int(s), i, stretch.start + line.textStart(), line.textLength(), y, lh});
            natural = std::max(natural, line.naturalTextWidth());
            y += lh;
        }
    }
    m_size = QSizeF(unbounded ? natural : width, y);
    return m_size;
}

void TextComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    ensurePrepared();
    if (m_params.text.isEmpty()) {
        if (m_params.highlightWhenEmpty && !m_lines.empty())
            painter.fillRect(QRectF(topLeft.x(), topLeft.y(), 20, m_lines.front().height), m_params.selectionColor);
    } else if (m_params.textSelection && m_params.textSelection->isValid() && m_params.selectionColor.alpha() > 0) {
        for (const QRectF &box : getBoxesForSelection(m_params.textSelection->start(), m_params.textSelection->end()))
            painter.fillRect(box.translated(topLeft), m_params.selectionColor);
    }
    for (const auto &group : m_params.underlines) {
        for (const auto &range : group.ranges) {
            for (const QRectF &box : getBoxesForSelection(range.start, range.end)) {
                const QRectF r = box.translated(topLeft);
                painter.fillRect(QRectF(r.left(), r.bottom() - group.style.thickness, r.width(), group.style.thickness),
                                 group.style.color);
            }
        }
    }
    // Only the lines inside the painter's clip: a paragraph far taller than the view draws
    // the part that shows.
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
    if (!m_stretched) {
        if (!m_stretches.empty()) m_stretches.front().layout->draw(&painter, topLeft, {}, clip);
    } else if (!m_lines.empty()) {
        // Each line at its stretch's top; the lines are found by height, not walked.
        const int first = clip.isNull() ? 0 : lineIndexAtY(clip.top() - topLeft.y());
        for (int li = first; li < int(m_lines.size()); ++li) {
            if (!clip.isNull() && topLeft.y() + lineTop(li) > clip.bottom()) break;
            const LineBox &l = m_lines[size_t(li)];
            const QTextLine line = lineAt(li);
            // The line sits at its place in its stretch: move the stretch so the line lands at
            // its top in the text.
            const double lh = lineHeight(li);
            const QPointF origin(topLeft.x(), topLeft.y() + l.top + (lh - line.height()) / 2 - line.y());
            line.draw(&painter, origin);
        }
    }
    for (const auto &[offset, widget] : m_inlineWidgets) {
        const int li = lineIndexFor(offset, TextAffinity::downstream);
        if (li < 0) continue;
        const QSizeF s = widget->size();
        const QRectF r(topLeft.x() + cursorX(li, offset), topLeft.y() + lineTop(li) + (lineHeight(li) - s.height()) / 2,
                       s.width(), s.height());
        widget->paint(painter, r);
    }
}

const TextNodePosition &TextComponent::expectText(const NodePosition &position) const {
    if (!position.isText())
        throw std::invalid_argument(
            ("Expected nodePosition of type TextPosition but received: " + position.toString()).toStdString());
    return position.asText();
}

int TextComponent::lineIndexFor(int offset, TextAffinity affinity) const {
    const int count = int(m_lines.size());
    if (count == 0) return -1;
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (m_lines[size_t(mid)].start <= offset)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (affinity == TextAffinity::upstream && lo > 0 && m_lines[size_t(lo)].start == offset) {
        const LineBox &prev = m_lines[size_t(lo - 1)];
        const int prevEnd = prev.start + prev.length;
        if (prevEnd > 0 && m_layoutText.at(prevEnd - 1) != QChar(lineSeparator)) return lo - 1;
    }
    return lo;
}

int TextComponent::lineIndexAtY(double y) const {
    // The first line whose bottom is below y.
    const auto hit = std::upper_bound(m_lines.begin(), m_lines.end(), y,
                                      [](double v, const LineBox &l) { return v < l.top + l.height; });
    if (hit == m_lines.end()) return int(m_lines.size()) - 1;
    return int(hit - m_lines.begin());
}

TextNodePosition TextComponent::positionInLine(int li, double x) const {
    int offset = lineAt(li).xToCursor(x, QTextLine::CursorBetweenCharacters) + stretchStart(li);
    const LineBox &line = m_lines[size_t(li)];
    const int lineEnd = line.start + line.length;
    const bool endsWithBreak = lineEnd > line.start && m_layoutText.at(lineEnd - 1) == QChar(lineSeparator);
    if (endsWithBreak && offset >= lineEnd) offset = lineEnd - 1;
    if (offset == lineEnd && li < lineCount() - 1 && !endsWithBreak)
        return TextNodePosition(offset, TextAffinity::upstream);
    return TextNodePosition(offset);
}

std::optional<NodePosition> TextComponent::getPositionAtOffset(QPointF offset) const {
    if (m_lines.empty()) return NodePosition(TextNodePosition(0));
    return NodePosition(positionInLine(lineIndexAtY(offset.y()), offset.x()));
}

QPointF TextComponent::getOffsetForPosition(const NodePosition &position) const {
    const auto &p = expectText(position);
    const int li = lineIndexFor(p.offset(), p.affinity());
    if (li < 0) return {};
    return QPointF(cursorX(li, std::clamp(p.offset(), 0, int(m_layoutText.size()))), lineTop(li));
}

QRectF TextComponent::getRectForPosition(const NodePosition &position) const {
    const auto &p = expectText(position);
    const QPointF o = getOffsetForPosition(position);
    const int li = lineIndexFor(p.offset(), p.affinity());
    return QRectF(o.x(), o.y(), 0, li < 0 ? 0 : lineHeight(li));
}

std::optional<QRectF> TextComponent::characterBox(int i) const {
    if (i < 0 || i >= m_layoutText.size()) return std::nullopt;
    const int li = lineIndexFor(i, TextAffinity::downstream);
    if (li < 0) return std::nullopt;
    const double x1 = cursorX(li, i), x2 = cursorX(li, i + 1);
    return QRectF(std::min(x1, x2), lineTop(li), std::abs(x2 - x1), lineHeight(li));
}

std::vector<QRectF> TextComponent::getBoxesForSelection(int start, int end) const {
    std::vector<QRectF> boxes;
    if (start >= end) return boxes;
    for (int li = std::max(0, lineIndexFor(start, TextAffinity::downstream)); li < lineCount(); ++li) {
        const LineBox &line = m_lines[size_t(li)];
        const int ls = line.start, le = ls + line.length;
        if (ls >= end) break;
        const int s = std::max(start, ls), e = std::min(end, le);
        if (s >= e) continue;
        const double x1 = cursorX(li, s), x2 = cursorX(li, e);
        boxes.emplace_back(std::min(x1, x2), lineTop(li), std::abs(x2 - x1), lineHeight(li));
    }
    return boxes;
}

QRectF TextComponent::getRectForSelection(const NodePosition &base, const NodePosition &extent) const {
    if (!base.isText()) expectText(base);
    const auto &e = expectText(extent);
    const int b = base.asText().offset();
    if (b == e.offset()) {
        const QRectF caret = getRectForPosition(extent);
        if (caret.height() > 0) return caret;
        if (auto box = characterBox(e.offset())) return QRectF(box->left(), box->top(), 0, box->height());
        if (e.offset() >= 1)
            if (auto box = characterBox(e.offset() - 1)) return QRectF(box->right(), box->top(), 0, box->height());
        return QRectF(0, 0, 0, QFontMetricsF(m_font).height());
    }
    const auto boxes = getBoxesForSelection(std::min(b, e.offset()), std::max(b, e.offset()));
    if (boxes.empty()) return QRectF();
    QRectF r = boxes.front();
    for (const auto &box : boxes) r = r.united(box);
    return r;
}

QRectF TextComponent::getEdgeForPosition(const NodePosition &position) const {
    const auto &p = expectText(position);
    const QRectF caret = getRectForPosition(position);
    const double x = p.affinity() == TextAffinity::upstream ? caret.left() : caret.right();
    return QRectF(x, caret.top(), 0, caret.height());
}

NodePosition TextComponent::getBeginningPosition() const { return TextNodePosition(0); }
NodePosition TextComponent::getEndPosition() const { return TextNodePosition(m_params.text.length()); }

NodePosition TextComponent::getBeginningPositionNearX(double x) const {
    if (m_lines.empty()) return TextNodePosition(0);
    return positionInLine(0, x);
}

NodePosition TextComponent::getEndPositionNearX(double x) const {
    if (m_lines.empty()) return TextNodePosition(0);
    return positionInLine(lineCount() - 1, x);
}

std::optional<NodePosition> TextComponent::movePositionLeft(const NodePosition &position, MovementModifier modifier) const {
    if (!position.isText()) return std::nullopt;
    const TextNodePosition &p = position.asText();
    const int o = p.offset();
    const QString text = getAllText();
    if (o > text.size() || o <= 0) return std::nullopt;
    if (modifier == MovementModifier::line) return NodePosition(getPositionAtStartOfLine(p));
    if (modifier == MovementModifier::word) {
        const auto w = CharacterMovement::moveOffsetUpstreamByWord(text, o);
        return w ? NodePosition(TextNodePosition(*w)) : position;
    }
    if (modifier == MovementModifier::paragraph) return NodePosition(TextNodePosition(0));
    const auto prev = CharacterMovement::moveOffsetUpstreamByCharacter(text, o);
    return prev ? NodePosition(TextNodePosition(*prev)) : position;
}

std::optional<NodePosition> TextComponent::movePositionRight(const NodePosition &position, MovementModifier modifier) const {
    if (!position.isText()) return std::nullopt;
    const TextNodePosition &p = position.asText();
    const int o = p.offset();
    const QString text = getAllText();
    if (o < 0 || o >= text.size()) return std::nullopt;
    if (modifier == MovementModifier::line) {
        const TextNodePosition e = getPositionAtEndOfLine(p);
        if (e.offset() != text.size() && text.at(e.offset()) != QLatin1Char('\n'))
            return NodePosition(TextNodePosition(e.offset() - 1));
        return NodePosition(e);
    }
    if (modifier == MovementModifier::word) {
        const auto w = CharacterMovement::moveOffsetDownstreamByWord(text, o);
        return w ? NodePosition(TextNodePosition(*w)) : position;
    }
    if (modifier == MovementModifier::paragraph) return NodePosition(TextNodePosition(int(text.size())));
    const auto next = CharacterMovement::moveOffsetDownstreamByCharacter(text, o);
    return next ? NodePosition(TextNodePosition(*next)) : position;
}

std::optional<NodePosition> TextComponent::movePositionUp(const NodePosition &position) const {
    if (!position.isText()) return std::nullopt;
    const auto &p = position.asText();
    if (p.offset() < 0 || p.offset() > m_params.text.length()) return std::nullopt;
    auto up = getPositionOneLineUp(p);
    return up ? std::optional<NodePosition>(*up) : std::nullopt;
}

std::optional<NodePosition> TextComponent::movePositionDown(const NodePosition &position) const {
    if (!position.isText()) return std::nullopt;
    const auto &p = position.asText();
    if (p.offset() < 0 || p.offset() > m_params.text.length()) return std::nullopt;
    auto down = getPositionOneLineDown(p);
    return down ? std::optional<NodePosition>(*down) : std::nullopt;
}

std::optional<TextNodePosition> TextComponent::getPositionOneLineUp(const TextNodePosition &p) const {
    const int li = lineIndexFor(p.offset(), p.affinity());
    if (li <= 0) return std::nullopt;
    const double x = cursorX(li, p.offset());
    return positionInLine(li - 1, x);
}

std::optional<TextNodePosition> TextComponent::getPositionOneLineDown(const TextNodePosition &p) const {
    const int li = lineIndexFor(p.offset(), p.affinity());
    if (li < 0 || li >= lineCount() - 1) return std::nullopt;
    const double x = cursorX(li, p.offset());
    return positionInLine(li + 1, x);
}

TextNodePosition TextComponent::getPositionAtStartOfLine(const TextNodePosition &p) const {
    const int li = lineIndexFor(p.offset(), p.affinity());
    if (li < 0) return TextNodePosition(0);
    return TextNodePosition(m_lines[size_t(li)].start);
}

TextNodePosition TextComponent::getPositionAtEndOfLine(const TextNodePosition &p) const {
    const int li = lineIndexFor(p.offset(), p.affinity());
    if (li < 0) return TextNodePosition(0);
    const LineBox &line = m_lines[size_t(li)];
    const int end = line.start + line.length;
    if (end > line.start && m_layoutText.at(end - 1) == QChar(lineSeparator)) return TextNodePosition(end - 1);
    if (li < lineCount() - 1) return TextNodePosition(end, TextAffinity::upstream);
    return TextNodePosition(end);
}

TextNodeSelection TextComponent::getWordSelectionAt(const TextNodePosition &p) const {
    const QString text = getAllText();
    const int len = int(text.size());
    const int o = std::clamp(p.offset(), 0, len);
    if (len == 0) return TextNodeSelection(0, 0);
    QTextBoundaryFinder f(QTextBoundaryFinder::Word, text);
    int start, end;
    f.setPosition(o);
    if (o < len && (f.isAtBoundary() ? true : false)) {
        start = o;
        f.setPosition(o);
        end = int(f.toNextBoundary());
    } else if (o == len) {
        end = len;
        f.setPosition(len);
        start = int(f.toPreviousBoundary());
    } else {
        start = int(f.toPreviousBoundary());
        f.setPosition(o);
        end = int(f.toNextBoundary());
    }
    if (start < 0) start = 0;
    if (end < 0) end = len;
    return TextNodeSelection(start, end);
}

TextNodeSelection TextComponent::getContiguousTextSelectionAt(const TextNodePosition &p) const {
    const QString s = getAllText();
    if (s.isEmpty()) return TextNodeSelection(-1, -1);
    const int i = std::min(p.offset(), int(s.size()) - 1);
    int start = i;
    while (start > 0 && s.at(start - 1) != QLatin1Char('\n')) --start;
    int end = i;
    while (end < s.size() && s.at(end) != QLatin1Char('\n')) ++end;
    return TextNodeSelection(start, end);
}

} // namespace folivane
