/*
 * Turns the editor's style settings into the document's stylesheet and paints the boxes and rules
 * behind decorated paragraphs. buildEditorStylesheet copies the settings into one shared sheet,
 * which the block rules and the inline styler go on reading after it returns, so a changed setting
 * needs a new stylesheet. Four late paragraph rules put a BlockDecoration into the style map; the
 * paragraph builder at the end makes a view model for the same paragraphs, applyStyles picks the
 * decoration up there, and the component paints it under the text. The rules and the builder share
 * their paragraph tests, so both must agree on what counts as code, a table line, a formula line
 * or a horizontal rule.
 */
#include "views/editor/rich_doc_editor_styling.h"
#include "core/editor/section_card_caption.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/table_node.h"
#include "core/typography/body_font.h"
#include "core/typography/editor_typography.h"
#include "theme/colors.h"

#include "folivane/model/document_node.h"
#include "folivane/layout/paragraph_component.h"
#include "folivane/model/mutable_document.h"

#include <QPainter>
#include <QRegularExpression>

#include <cmath>

namespace zd {

using namespace folivane;

namespace {

// Replaces the alpha and does not scale it: a colour at 0.5 given 0.8 comes out at 0.8. To dim a
// colour that may already be translucent, the caller multiplies by its alphaF itself.
QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}

// The last index is length - 1, so empty text has to be turned away first or the range would end
// at -1.
bool carries(const AttributedText &text, const QString &id) {
    return !text.isEmpty() && hasAttributionInRange(text, named(id), text.length() - 1);
}

// Matches the exact type: a node of a class derived from ParagraphNode gives null, so the
// paragraph rules and the builder leave it alone.
const ParagraphNode *asParagraph(const DocumentNode &node) {
    return typeid(node) == typeid(ParagraphNode) ? static_cast<const ParagraphNode *>(&node) : nullptr;
}

bool hasId(const AttributionSet &attributions, QLatin1String id) {
    for (const auto &a : attributions)
        if (a->id() == id)
            return true;
    return false;
}

// The pointer is borrowed from the set and holds only as long as the set does. When several
// attributions have the type, the first in the set's order is taken.
template <typename T> const T *first(const AttributionSet &attributions) {
    for (const auto &a : attributions)
        if (auto *t = dynamic_cast<const T *>(a.get()))
            return t;
    return nullptr;
}

// Hides a run without removing its characters, so text offsets stay as they are. Letter spacing
// goes to 0 as well, because it is an absolute width that would still show at a tiny font size.
void collapse(TextStyle &s) {
    s.fontSize = 0.001;
    s.height = 0;
    s.letterSpacing = 0;
}

// The heading level of a run from its "h<level>_body" mark (the lowest level wins).
int headingBodyLevel(const AttributionSet &attributions) {
    int level = 0;
    for (const auto &a : attributions) {
        const QString id = a->id();
        // "h2_body" has seven characters. A character that is no digit gives -1 and fails the
        // range test below, as does "h7_body"; a result of 0 means the run is no heading.
        if (id.size() == 7 && id.startsWith(QLatin1Char('h')) && id.endsWith(QLatin1String("_body"))) {
            const int l = id.at(1).digitValue();
            if (l >= 1 && l <= 6 && (level == 0 || l < level))
                level = l;
        }
    }
    return level;
}

bool isHeadingPrefix(const AttributionSet &attributions) {
    for (const auto &a : attributions) {
        const QString id = a->id();
        // "h2_prefix" has nine characters; unlike in headingBodyLevel, the character after the h
        // is not checked.
        if (id == QLatin1String("header_prefix") ||
            (id.size() == 9 && id.startsWith(QLatin1Char('h')) && id.endsWith(QLatin1String("_prefix"))))
            return true;
    }
    return false;
}

QString wikiLookupKey(const QString &target) {
    QString key = target.toLower();
    // "Plan#Budget" is looked up as "plan". A target that starts with # has no note name before it
    // and is kept whole. The result is lower case, so the set it is looked up in must hold
    // lower-case titles.
    if (const int hash = key.indexOf(QLatin1Char('#')); hash > 0)
        key = key.left(hash);
    return key;
}

// The empty fallback list replaces the one the base brings from the body font. At size 18 the text
// is 17.1 high and a line takes 17.1 × 1.4 = 23.94.
TextStyle monospaceOf(TextStyle base, double size) {
    base.fontFamily = QStringLiteral("monospace");
    base.fontFamilyFallback = QStringList{};
    base.fontSize = 0.95 * size;
    base.height = 1.4;
    return base;
}

StyleRule rule(BlockSelector selector, Styler styler) { return StyleRule{std::move(selector), std::move(styler)}; }

// The shared values every rule and the inline styler read.
struct Sheet {
    // A copy, not a reference: the rules run long after the caller's settings may be gone.
    EditorStyleSettings settings;
    TextStyle base; // the base paragraph style
    double size = 18;
    double factor = 1.6; // S
    QColor ink;
    double row = 0; // R
    QColor linkColor;

    double headingSize(int level) const { return size * headingRatio(level, false); }
    double headingLineHeight(int level) const {
        // Line height is a multiple of the font size, so this quotient makes a heading line
        // exactly one row high: a row of 32 and a heading size of 24 give 1.333, and 24 × 1.333 is
        // 32 again.
        if (settings.ruledPaper && settings.rowHeight)
            return *settings.rowHeight / headingSize(level);
        switch (level) {
        case 1: return 1.25;
        case 2: return 1.3;
        case 3: return 1.35;
        default: return factor;
        }
    }
    // For vertical padding only: on ruled paper it drops to 0, so that it adds no part of a row
    // between the lines of text. Side padding does not go through here.
    double ruled(double value) const { return settings.ruledPaper ? 0 : value; }
};

// Text with inline styles: the stylesheet's styler, then the body's pass that gives plain
// runs the text colour and dims wiki links to notes that do not exist.
TextStyle styleRun(const Sheet &sh, const AttributionSet &a, const TextStyle &incoming) {
    // The steps from here on overwrite one another, so their order decides which mark wins. The
    // base goes in first, which gives each run a size and colour even when the incoming style has
    // none.
    TextStyle s = sh.base.merge(incoming);
    s = defaultInlineTextStyler(a, s);
    const double size = s.fontSize.value_or(sh.size);
    const QColor current = s.color.value_or(sh.ink);
    // A slanted last italic glyph keeps room before the upright text after it.
    if (hasId(a, QLatin1String("_qx_italic_trailing")))
        s.letterSpacing = 4.0;
    if (hasId(a, QLatin1String("quote_content"))) {
        s.backgroundColor = withOpacity(sh.ink, 0.06);
        s.color = withOpacity(current, 0.8);
        s.fontSize = 0.95 * size;
    }
    if (isHeadingPrefix(a))
        collapse(s);
    // Coming after the prefix step, this gives a run with both marks the heading size again. The
    // size is set outright, so an earlier quote reduction does not carry into a heading.
    if (const int level = headingBodyLevel(a); level > 0) {
        static constexpr int kWeights[] = {800, 700, 700, 700, 700, 600};
        static constexpr double kTracking[] = {-0.02, -0.01, 0, 0, 0.08, 0.1};
        const double headingSize = sh.headingSize(level);
        s.fontSize = headingSize;
        s.height = sh.headingLineHeight(level);
        s.fontWeight = kWeights[level - 1];
        // Tracking is a share of the heading size: at level 5 a size of 20 gets 0.08 × 20 = 1.6.
        // The level lies between 1 and 6 here, which keeps the index within both tables.
        s.letterSpacing = kTracking[level - 1] * headingSize;
    }
    // The font size is not touched, so code inside a heading stays as large as the heading; only
    // its family, background and spacing change.
    if (hasId(a, QLatin1String("inline_code"))) {
        s.fontFamily = QStringLiteral("monospace");
        s.fontFamilyFallback = QStringList{};
        s.backgroundColor = withOpacity(s.color.value_or(sh.ink), 0.08);
        s.letterSpacing = 0.2;
    }
    // Formula runs skip the link, script, highlight, colour and scale steps below.
    const bool math = hasId(a, QLatin1String("math_inline"));
    for (const char *marker : {"inline_code_marker", "code_fence_marker", "quote_prefix"})
        if (hasId(a, QLatin1String(marker)))
            collapse(s);
    bool linked = false;
    if (!math) {
        if (first<LinkAttribution>(a)) {
            linked = true;
            s.color = sh.linkColor;
            // The underline is added to the flags already set, so a struck-through link keeps its
            // strike.
            s.decoration = s.decoration.value_or(decorationNone) | decorationUnderline;
            s.decorationColor = withOpacity(sh.linkColor, 0.5);
        }
        // Raised and lowered runs: smaller, shifted off the baseline.
        for (const char *script : {"superscript", "subscript"}) {
            if (!hasId(a, QLatin1String(script)))
                continue;
            // Works on the size reached so far: 18 becomes 11.7, and a run marked both ways is
            // reduced twice, to about 7.6.
            s.fontSize = 0.65 * s.fontSize.value_or(sh.size);
            const bool sup = QLatin1String(script) == QLatin1String("superscript");
            // The list is extended rather than replaced, because it already holds the ligature
            // features of the base style.
            std::vector<FontFeature> features = s.fontFeatures.value_or(std::vector<FontFeature>{});
            features.push_back({sup ? QStringLiteral("sups") : QStringLiteral("subs"), 1});
            s.fontFeatures = std::move(features);
        }
        if (auto *wiki = first<WikiLinkAttribution>(a)) {
            linked = true;
            // Only the title part of the target counts here; a missing heading within an existing
            // note does not make the link dashed.
            const bool exists = sh.settings.lowerTitles.contains(wikiLookupKey(wiki->target()));
            s.color = sh.linkColor;
            s.decoration = s.decoration.value_or(decorationNone) | decorationUnderline;
            s.decorationColor = withOpacity(sh.linkColor, exists ? 0.5 : 0.35);
            s.decorationDashed = !exists;
            s.fontWeight = 500;
        }
        // A colour that cannot be parsed leaves the background as the earlier steps set it.
        if (auto *h = first<HighlightAttribution>(a))
            if (const auto c = parseColorHex(h->color()))
                s.backgroundColor = adaptiveHighlightBg(*c, sh.settings.paperColor);
        // Comes after the highlight, so a search hit stays visible inside highlighted text.
        if (hasId(a, QLatin1String("qx_search_hit")))
            s.backgroundColor = searchHitBg(sh.settings.paperColor);
        // Comes after the link steps, so a colour given in the document beats the link colour; the
        // underline keeps its own.
        if (auto *c = first<TextColorAttribution>(a))
            if (const auto parsed = parseColorHex(c->color()))
                s.color = sh.settings.nightPaper ? nightTextColor(*parsed, sh.settings.paperColor) : *parsed;
        // Multiplies the size reached so far, so it combines with headings and scripts: 18 × 0.65
        // × 1.5 is 17.55.
        if (auto *f = first<FontScaleAttribution>(a))
            s.fontSize = s.fontSize.value_or(sh.size) * f->scale();
    }
    // Syntax characters leave here, before the body's pass, so their transparent colour is final.
    if (first<WikiSyntaxAttribution>(a) || hasId(a, QLatin1String("inline_code_marker"))) {
        collapse(s);
        s.color = QColor(0, 0, 0, 0);
        return s;
    }
    // The body's pass.
    const bool coloured = first<TextColorAttribution>(a) != nullptr;
    // A plain run takes the text colour whatever colour it has by now. Only fully transparent
    // black, whose rgba value is 0, is passed over, which keeps the text of horizontal rules
    // hidden.
    if (s.color && s.color->rgba() != 0 && !coloured && !linked)
        s.color = sh.settings.textColor;
    if (!coloured)
        for (const auto &attr : a) {
            auto *wiki = dynamic_cast<const WikiLinkAttribution *>(attr.get());
            if (!wiki || sh.settings.lowerTitles.contains(wikiLookupKey(wiki->target())))
                continue;
            if (s.color) {
                // Scales the present alpha, so an opaque link colour ends at 0.65.
                s.color = withOpacity(*s.color, s.color->alphaF() * 0.65);
            } else {
                QColor dim = sh.settings.textColor;
                dim.setAlpha(153);
                s.color = dim;
            }
        }
    return s;
}

StyleMap textStyleMap(const TextStyle &t) {
    StyleMap m;
    m.set(Styles::textStyle, t);
    return m;
}

} // namespace

// Any one of three signs is enough: the block type in the metadata, a text that opens with three
// backticks, or the code attribution. The pattern looks at the start of the paragraph only, so
// backticks further on do not count.
bool paragraphLooksLikeCode(const ParagraphNode &node) {
    static const QRegularExpression fence(QStringLiteral("^\\s*```"));
    return node.getMetadataValue(QStringLiteral("qxBlockType")).toString() == QLatin1String("code_block") ||
           fence.match(node.text().text()).hasMatch() || carries(node.text(), QStringLiteral("code_block"));
}

bool paragraphIsTableLine(const ParagraphNode &node) {
    // Code goes first: a line such as "a | b" with a leading pipe inside a code block must keep
    // the code look.
    if (node.getMetadataValue(QStringLiteral("qxBlockType")).toString() == QLatin1String("code_block") ||
        carries(node.text(), QStringLiteral("code_block")))
        return false;
    static const QRegularExpression pipe(QStringLiteral("^\\s*\\|"));
    return pipe.match(node.text().text()).hasMatch() || carries(node.text(), QStringLiteral("table_line"));
}

// Picks the first usable family from the preferred one and its fallbacks. Only the two families
// the app registers itself are tested; any other name is taken as usable without a check.
EditorBodyFont resolveEditorBodyFont(std::optional<int> level, const std::optional<QString> &family) {
    const BodyFontRegistration &faces = registerBodyFontFamilies();
    auto usable = [&](const QString &name) {
        if (name == kBodySansFamily)
            return faces.sans;
        if (name == kBodyLatinFamily)
            return faces.latin;
        return true;
    };
    QStringList families{bodyFontFamilyFor(level, family)};
    for (const QString &name : bodyFontFallbackFor(level, family))
        if (!families.contains(name))
            families << name;
    families.removeIf([&](const QString &name) { return !usable(name); });
    EditorBodyFont out;
    // Set before the early return, so the quotation mark policy holds even when no family is left
    // and the family stays empty.
    out.quotePolicy = quotePolicyFor(level, family);
    if (families.isEmpty())
        return out;
    out.family = families.takeFirst();
    // The fallback list keeps the family's own list (the family heads it when it is one of
    // the app's).
    for (const QString &name : bodyFontFallbackFor(level, family))
        if (usable(name))
            out.fallback << name;
    return out;
}

TextStyle editorParagraphBaseStyle(const EditorStyleSettings &settings) {
    TextStyle base;
    base.color = settings.textColor;
    // An empty family leaves both font fields unset instead of asking for a font without a name.
    if (!settings.fontFamily.isEmpty()) {
        base.fontFamily = settings.fontFamily;
        base.fontFamilyFallback = settings.fontFamilyFallback;
    }
    const int ligatures = settings.ligature ? 1 : 0;
    base.fontFeatures = std::vector<FontFeature>{{QStringLiteral("liga"), ligatures}, {QStringLiteral("calt"), ligatures}};
    base.fontSize = settings.fontSize;
    // A line height of zero or less falls back to 1.6; buildEditorStylesheet repeats this test for
    // its factor, and the two must stay the same.
    base.height = settings.lineHeight > 0 ? settings.lineHeight : 1.6;
    return base;
}

StylesheetPtr buildEditorStylesheet(const EditorStyleSettings &settings) {
    // Shared ownership: the rules and the inline styler capture this pointer, so the sheet lives
    // as long as any of them.
    auto sh = std::make_shared<Sheet>();
    sh->settings = settings;
    sh->size = settings.fontSize;
    sh->factor = settings.lineHeight > 0 ? settings.lineHeight : 1.6;
    sh->ink = settings.textColor;
    sh->base = editorParagraphBaseStyle(settings);
    // Without a row height a row is one line of body text, 18 × 1.6 = 28.8 at the defaults.
    sh->row = settings.rowHeight.value_or(sh->size * sh->factor);
    sh->linkColor = computeAdaptiveLinkColor(settings.textColor, settings.paperColor);
    const QString paragraph = BlockTypes::paragraph;
    const QString blockquote = BlockTypes::blockquote;
    const QString codeBlock = QStringLiteral("code_block");

    std::vector<StyleRule> before;
    before.push_back(rule(BlockSelector::all(), [](const MutableDocument &, const DocumentNode &n) {
        StyleMap m;
        // So large a width amounts to no limit, which leaves the width to the column.
        if (typeid(n) == typeid(ImageNode) || typeid(n) == typeid(TableNode))
            m.set(Styles::maxWidth, 100000.0);
        return m;
    }));
    before.push_back(rule(BlockSelector(paragraph), [sh](const MutableDocument &, const DocumentNode &n) {
        StyleMap m;
        const auto *p = asParagraph(n);
        if (!p || !carries(p->text(), QStringLiteral("hr_line")))
            return m;
        TextStyle t = sh->base;
        t.color = QColor(0, 0, 0, 0);
        t.fontSize = 1;
        t.height = 1;
        m.set(Styles::textStyle, t);
        m.set(Styles::padding, CascadingPadding{std::nullopt, std::nullopt, sh->ruled(10), sh->ruled(10)});
        return m;
    }));
    before.push_back(rule(BlockSelector(blockquote), [sh](const MutableDocument &, const DocumentNode &) {
        StyleMap m;
        m.set(Styles::backgroundColor, withOpacity(sh->ink, 0.035));
        m.set(Styles::borderRadius, 6.0);
        m.set(Styles::padding, CascadingPadding{12.0, 12.0, sh->ruled(8), sh->ruled(8)});
        m.set(Styles::maxWidth, 100000.0);
        return m;
    }));
    before.push_back(rule(BlockSelector(codeBlock), [sh](const MutableDocument &, const DocumentNode &) {
        return textStyleMap(monospaceOf(sh->base, sh->size));
    }));
    before.push_back(rule(BlockSelector(paragraph), [](const MutableDocument &, const DocumentNode &) {
        StyleMap m;
        // The first two values are the sides, the last two top and bottom; an empty one leaves
        // that side to other rules.
        m.set(Styles::padding, CascadingPadding{0.0, 0.0, std::nullopt, std::nullopt});
        m.set(Styles::maxWidth, 100000.0);
        return m;
    }));

    std::vector<StyleRule> after;
    after.push_back(rule(BlockSelector(blockquote), [sh](const MutableDocument &, const DocumentNode &) {
        TextStyle t = sh->base;
        t.color = withOpacity(sh->ink, 0.9);
        t.fontWeight = 400;
        return textStyleMap(t);
    }));
    after.push_back(rule(BlockSelector::all(), [](const MutableDocument &, const DocumentNode &n) {
        StyleMap m;
        if (typeid(n) == typeid(TableNode))
            m.set(Styles::padding, CascadingPadding::all(0));
        return m;
    }));
    after.push_back(rule(BlockSelector(paragraph), [sh](const MutableDocument &, const DocumentNode &) {
        StyleMap m = textStyleMap(sh->base);
        // Space above a paragraph grows with the font, 0.375 × 18 = 6.75, and is 0 on ruled paper.
        // The bottom is left open.
        m.set(Styles::padding, CascadingPadding{0.0, 0.0, sh->ruled(0.375 * sh->size), std::nullopt});
        m.set(Styles::maxWidth, 100000.0);
        return m;
    }));
    after.push_back(rule(BlockSelector(codeBlock), [sh](const MutableDocument &, const DocumentNode &) {
        StyleMap m = textStyleMap(monospaceOf(sh->base, sh->size));
        m.set(Styles::padding, CascadingPadding{std::nullopt, std::nullopt, sh->ruled(0.75 * sh->size), std::nullopt});
        return m;
    }));
    // Shared by list items and tasks, so both keep the same tight spacing, 0.125 × 18 = 2.25 above
    // each.
    const auto listStyle = [sh](const MutableDocument &, const DocumentNode &) {
        StyleMap m = textStyleMap(sh->base);
        m.set(Styles::padding, CascadingPadding{0.0, 0.0, sh->ruled(0.125 * sh->size), std::nullopt});
        m.set(Styles::maxWidth, 100000.0);
        return m;
    };
    after.push_back(rule(BlockSelector(BlockTypes::listItem), listStyle));
    after.push_back(rule(BlockSelector(QStringLiteral("task")), listStyle));
    after.push_back(rule(BlockSelector(paragraph), [sh](const MutableDocument &, const DocumentNode &n) {
        StyleMap m;
        const auto *p = asParagraph(n);
        if (!p || !carries(p->text(), QStringLiteral("blockquote")))
            return m;
        const double r = sh->row;
        // Measured in rows rather than passed through ruled(): with a row of 28.8 the top gets
        // 28.8 and the bottom 43.2. On ruled paper the bottom is one row too, since one and a half
        // would push what follows off the lines.
        m.set(Styles::padding, CascadingPadding{0.5 * r, 0.3 * r, r, sh->settings.ruledPaper ? r : 1.5 * r});
        TextStyle t = sh->base;
        t.color = withOpacity(sh->ink, 0.9);
        m.set(Styles::textStyle, t);
        return m;
    }));
    after.push_back(rule(BlockSelector(paragraph), [sh](const MutableDocument &, const DocumentNode &n) {
        StyleMap m;
        const auto *p = asParagraph(n);
        if (!p || !paragraphLooksLikeCode(*p))
            return m;
        m.set(Styles::maxWidth, 100000.0);
        m.set(Styles::padding, CascadingPadding{16.0, 16.0, sh->ruled(10), sh->ruled(10)});
        m.set(kBlockDecorationKey, BlockDecoration{withOpacity(sh->ink, 0.1), 10, {}, 0});
        m.set(Styles::textStyle, monospaceOf(sh->base, sh->size));
        return m;
    }));
    after.push_back(rule(BlockSelector(paragraph), [sh](const MutableDocument &, const DocumentNode &n) {
        StyleMap m;
        const auto *p = asParagraph(n);
        if (!p || !paragraphIsTableLine(*p))
            return m;
        static const QRegularExpression separator(QStringLiteral("\\|\\s*---\\s*\\|"));
        const QColor tint = sh->base.color.value_or(Qt::gray);
        BlockDecoration d{withOpacity(tint, 0.03), 0, {}, 0};
        // Looks for a cell of exactly three dashes between two pipes, as in "| --- | --- |"; such
        // a line gets a thin border along its bottom.
        if (separator.match(p->text().text()).hasMatch()) {
            d.bottomBorder = withOpacity(tint, 0.2);
            d.bottomBorderWidth = 1;
        }
        m.set(Styles::padding, CascadingPadding{12.0, 12.0, sh->ruled(2), sh->ruled(2)});
        m.set(kBlockDecorationKey, d);
        m.set(Styles::textStyle, monospaceOf(sh->base, sh->base.fontSize.value_or(sh->size)));
        return m;
    }));
    after.push_back(rule(BlockSelector(paragraph), [sh](const MutableDocument &, const DocumentNode &n) {
        StyleMap m;
        const auto *p = asParagraph(n);
        if (!p || !carries(p->text(), QStringLiteral("latex_block")))
            return m;
        m.set(Styles::padding, CascadingPadding{16.0, 16.0, 0.0, 0.0});
        m.set(kBlockDecorationKey, BlockDecoration{withOpacity(sh->ink, 0.04), 4, {}, 0});
        TextStyle t = monospaceOf(sh->base, sh->size);
        t.color = p->text().text().trimmed() == QLatin1String("$$") ? withOpacity(sh->ink, 0.6) : sh->ink;
        m.set(Styles::textStyle, t);
        return m;
    }));
    after.push_back(rule(BlockSelector(paragraph), [sh](const MutableDocument &, const DocumentNode &n) {
        StyleMap m;
        const auto *p = asParagraph(n);
        // Tests the first character only, and isDecorated makes the same test; the emptiness check
        // has to come before reading position 0.
        if (!p || p->text().isEmpty() || !p->text().hasAttributionAt(0, named(QStringLiteral("hr_line"))))
            return m;
        m.set(Styles::maxWidth, 100000.0);
        TextStyle t;
        t.color = QColor(0, 0, 0, 0);
        t.fontSize = 1;
        t.height = 1;
        m.set(Styles::textStyle, t);
        m.set(Styles::padding, CascadingPadding{std::nullopt, std::nullopt, sh->ruled(8), sh->ruled(8)});
        // The visible rule is this bottom border, 2 thick; the paragraph's own characters are made
        // transparent and 1 high above it.
        m.set(kBlockDecorationKey, BlockDecoration{QColor(0, 0, 0, 0), 0, withOpacity(sh->ink, 0.4), 2});
        return m;
    }));
    after.push_back(rule(BlockSelector(paragraph), [](const MutableDocument &document, const DocumentNode &n) {
        StyleMap m;
        if (n.getMetadataValue(QStringLiteral("qxBlockType")).toString() == QLatin1String("image_caption"))
            m.set(Styles::padding, CascadingPadding{std::nullopt, std::nullopt, 0.0, 0.0});
        // A caption sits under its image the way the image is aligned.
        if (const auto align = captionAlignFollowingImage(document, n))
            m.set(Styles::textAlign, *align);
        return m;
    }));

    // The package's first rule is the whole page's frame; the body sets its own.
    const StylesheetPtr package = defaultStylesheet();
    std::vector<StyleRule> rules = std::move(before);
    bool frame = true;
    for (const StyleRule &r : package->rules()) {
        // The frame rule is known only by being first in the package's list, so this relies on
        // that order. Its replacement lifts the width limit and sets the sides to 0.
        if (frame) {
            frame = false;
            StyleMap m;
            m.set(Styles::maxWidth, 100000.0);
            m.set(Styles::padding, CascadingPadding{0.0, 0.0, std::nullopt, std::nullopt});
            m.set(Styles::textStyle, sh->base);
            rules.push_back(StyleRule{BlockSelector::all(), [m](const MutableDocument &, const DocumentNode &) { return m; }});
            continue;
        }
        rules.push_back(r);
    }
    // The finished list runs from the early rules through the package's to the late ones. A new
    // rule's group therefore matters as soon as it sets a property the package sets too.
    rules.insert(rules.end(), after.begin(), after.end());
    return std::make_shared<const Stylesheet>(
        std::move(rules), [sh](const AttributionSet &a, const TextStyle &incoming) { return styleRun(*sh, a, incoming); },
        package->inlineWidgetBuilders(), settings.documentPadding);
}

} // namespace zd

namespace zd {

namespace {

class DecoratedParagraphViewModel final : public ParagraphComponentViewModel {
public:
    using ParagraphComponentViewModel::ParagraphComponentViewModel;
    BlockDecoration decoration;

    void applyStyles(const StyleMap &styles) override {
        ParagraphComponentViewModel::applyStyles(styles);
        // Falls back to an empty decoration, so a paragraph that no longer gets one from the rules
        // loses the old one.
        decoration = styles.get<BlockDecoration>(kBlockDecorationKey).value_or(BlockDecoration{});
    }
    MutableComponentViewModelPtr copy() const override {
        auto c = std::make_shared<DecoratedParagraphViewModel>(nodeId, text, createdAt, blockType, indent);
        c->opacity = opacity;
        // The base class knows nothing of this field; without this line a copied view model would
        // paint no background or border.
        c->decoration = decoration;
        internalCopy(*c);
        return c;
    }
    bool equals(const SingleColumnLayoutComponentViewModel &o) const override {
        // The cast runs only once the base comparison has passed, and relies on that comparison to
        // turn down view models of another type.
        return ParagraphComponentViewModel::equals(o) && static_cast<const DecoratedParagraphViewModel &>(o).decoration == decoration;
    }
    size_t hash() const override {
        // Radius and border width are left out, which is allowed: equal models still hash alike.
        // The shift keeps a fill and border of the same colour from cancelling each other in the
        // exclusive or.
        return ParagraphComponentViewModel::hash() ^ qHash(decoration.fill.rgba()) ^ (qHash(decoration.bottomBorder.rgba()) << 1);
    }
};

class DecoratedParagraphComponent final : public ParagraphComponent {
public:
    // The base is initialised before the member, so it gets its copy of the pointer before the
    // move empties the parameter.
    DecoratedParagraphComponent(QString key, std::shared_ptr<const DecoratedParagraphViewModel> vm, QuotePolicy policy)
        : ParagraphComponent(std::move(key), vm, std::move(policy)), m_decorated(std::move(vm)) {}

    QSizeF layout(double maxWidth) override {
        ParagraphComponent::layout(maxWidth);
        // The decoration spans the whole column, not just the text's own width.
        if (std::isfinite(maxWidth) && maxWidth > m_size.width())
            m_size.setWidth(maxWidth);
        return m_size;
    }
    void paint(QPainter &painter, const QPointF &topLeft) const override {
        const BlockDecoration &d = m_decorated->decoration;
        const EdgeInsets &pad = paddingOverride().value_or(m_decorated->padding);
        // The given point is the corner of the content, so the box grows outwards by the padding:
        // content of 568 × 24 at (16, 10) with padding of 16 at the sides and 10 above and below
        // fills (0, 0) to (600, 44).
        const QRectF box(topLeft.x() - pad.left, topLeft.y() - pad.top, m_size.width() + pad.left + pad.right,
                         m_size.height() + pad.top + pad.bottom);
        if (d.fill.alpha() > 0 || (d.bottomBorder.alpha() > 0 && d.bottomBorderWidth > 0)) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            if (d.fill.alpha() > 0) {
                painter.setBrush(d.fill);
                painter.drawRoundedRect(box, d.radius, d.radius);
            }
            if (d.bottomBorder.alpha() > 0 && d.bottomBorderWidth > 0)
                painter.fillRect(QRectF(box.left(), box.bottom() - d.bottomBorderWidth, box.width(), d.bottomBorderWidth),
                                 d.bottomBorder);
            // Painter state is restored before the text is drawn, so the missing pen and the brush
            // do not reach the paragraph's own painting.
            painter.restore();
        }
        ParagraphComponent::paint(painter, topLeft);
    }

private:
    std::shared_ptr<const DecoratedParagraphViewModel> m_decorated;
};

// The four tests mirror the rules that set a block decoration. A new decorated kind needs an entry
// here as well, or its paragraphs get no view model that carries the decoration.
bool isDecorated(const ParagraphNode &p) {
    if (p.getMetadataValue(NodeMetadata::blockType).toString() == BlockTypes::blockquote)
        return false;
    return paragraphLooksLikeCode(p) || paragraphIsTableLine(p) || carries(p.text(), QStringLiteral("latex_block")) ||
           (!p.text().isEmpty() && p.text().hasAttributionAt(0, named(QStringLiteral("hr_line"))));
}

} // namespace

MutableComponentViewModelPtr DecoratedParagraphBuilder::createViewModel(const MutableDocument &,
                                                                        const std::shared_ptr<const DocumentNode> &node) const {
    const auto *p = node ? asParagraph(*node) : nullptr;
    // Null declines the node; the decoration itself is still empty in a new view model and arrives
    // with applyStyles.
    if (!p || !isDecorated(*p))
        return nullptr;
    const TextDirection direction = paragraphTextDirection(p->text().text());
    const QVariant bt = p->getMetadataValue(NodeMetadata::blockType);
    std::optional<QString> blockType;
    if (bt.isValid() && !bt.isNull())
        blockType = bt.toString();
    return std::make_shared<DecoratedParagraphViewModel>(p->id(), p->text(), createdAtOf(*p), blockType, p->indent(),
                                                         textAlignFromMetadata(*p, direction), direction);
}

std::unique_ptr<Component> DecoratedParagraphBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                                      const ComponentViewModelPtr &vm) const {
    // The exact type test is what makes the static cast below valid.
    if (!vm || typeid(*vm) != typeid(DecoratedParagraphViewModel))
        return nullptr;
    return std::make_unique<DecoratedParagraphComponent>(
        context.componentKey, std::static_pointer_cast<const DecoratedParagraphViewModel>(vm), context.quotePolicy);
}

} // namespace zd
