/*
 * Gives the first content paragraph of a document a large first letter, either as a column of its
 * own beside an intact inner paragraph or as three pieces of one text: cap, text beside it, text
 * below it. The builder tests the settings, the node and its place in the document, and returns
 * null when one of them does not fit. In the three-piece form layout has to run first: it
 * measures, settles where the text beside the cap ends, builds the pieces and sets their origins.
 * Position queries then pick a piece by paragraph offset, ask it in its own offsets, and shift the
 * answer back by the piece's start or origin.
 */
#include "views/editor/drop_cap_builder.h"

#include "folivane/editor/text_tools.h"
#include "folivane/model/mutable_document.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <typeinfo>

namespace zd {

using namespace folivane;

namespace {

// The attribution that hides the cap's characters in the simple form's inner text; it lives
// only in the shown copy of the text, never in the document.
const QString kHiddenCap = QStringLiteral("qx_drop_cap_hidden");
// Line height per unit of font size when the block does not keep to a rule unit: size 16 gives
// lines of 25.6 and a three-line column of 76.8.
constexpr double kSimpleLineFactor = 1.6;
// Added under the simple form unless it is aligned, where 8 more would spoil a height counted in
// rule units.
constexpr double kSimpleBottomPad = 8;
constexpr double kEmptyHeight = 24;

// A missing or null block type counts as a paragraph. Otherwise this is a substring test, so a
// longer type name that contains the word passes too.
bool blockTypeIsParagraph(const QVariant &blockType) {
    return !blockType.isValid() || blockType.isNull() || blockType.toString().contains(QLatin1String("paragraph"));
}

// Matches h1_body to h6_body; h7_body fails the digit test and h10_body the length test. One such
// span anywhere in the text is enough.
bool hasHeadingBody(const AttributedText &text) {
    for (const AttributionSpan &span : text.spans()) {
        const QString id = span.attribution->id();
        // The length test stands first so that at(1) is within the string.
        if (id.size() == 7 && id.startsWith(QLatin1Char('h')) && id.endsWith(QLatin1String("_body")) &&
            id.at(1) >= QLatin1Char('1') && id.at(1) <= QLatin1Char('6'))
            return true;
    }
    return false;
}

// The dynamic type must be ParagraphNode itself: a node of a derived class gives null here, where
// dynamic_cast would let it through. The null test has to precede typeid, which throws on a null
// pointer it must dereference.
const ParagraphNode *paragraphOf(const DocumentNode *node) {
    return node && typeid(*node) == typeid(ParagraphNode) ? static_cast<const ParagraphNode *>(node) : nullptr;
}

bool isContentParagraph(const DocumentNode &node) {
    const ParagraphNode *p = paragraphOf(&node);
    if (!p || !blockTypeIsParagraph(p->getMetadataValue(NodeMetadata::blockType)) || hasHeadingBody(p->text()))
        return false;
    const QString &text = p->text().text();
    if (text.trimmed().isEmpty())
        return false;
    // A plain paragraph holding only the zero-width space of an empty line is empty; a block of
    // the product's own kinds holds it as its text and counts.
    if (p->getMetadataValue(QStringLiteral("qxBlockType")).toString().isEmpty()) {
        // trimmed() does not treat U+200B as white space, so it is taken out before the blank test
        // is made again.
        QString visible = text;
        visible.remove(QChar(0x200B));
        if (visible.trimmed().isEmpty())
            return false;
    }
    return true;
}

// A selection clipped to [s, e) of the text and moved to the piece's own offsets.
std::optional<TextNodeSelection> clipSelection(const std::optional<TextNodeSelection> &selection, int s, int e) {
    // An empty piece gets no selection at all, not even a caret.
    if (!selection || s >= e)
        return std::nullopt;
    // A caret is kept at both ends of the range, so one on the seam reaches both neighbours: with
    // pieces [0, 1) and [1, 5), offset 1 becomes 1 in the first and 0 in the second.
    if (selection->isCollapsed()) {
        const int o = selection->extentOffset();
        if (o < s || o > e)
            return std::nullopt;
        return TextNodeSelection::collapsed(o - s, selection->affinity());
    }
    // Ranges are half-open: a selection of 1 to 6 on the piece [4, 10) becomes 0 to 2, and one
    // that merely touches the piece gives none.
    const int lo = std::max(selection->start(), s);
    const int hi = std::min(selection->end(), e);
    if (lo >= hi)
        return std::nullopt;
    return TextNodeSelection(lo - s, hi - s);
}

// Groups keep their style and order, and a group with no range left is dropped. A range across a
// seam is cut between the calls for the two pieces: 2 to 9 clipped to [5, 20) becomes 0 to 4.
std::vector<Underlines> clipUnderlines(const std::vector<Underlines> &all, int s, int e) {
    std::vector<Underlines> out;
    for (const Underlines &group : all) {
        Underlines clipped{group.style, {}};
        for (const TextRange &range : group.ranges) {
            const int lo = std::max(range.start, s), hi = std::min(range.end, e);
            if (lo < hi)
                clipped.ranges.push_back({lo - s, hi - s});
        }
        if (!clipped.ranges.empty())
            out.push_back(std::move(clipped));
    }
    return out;
}

QRectF moved(const QRectF &rect, QPointF by) { return rect.translated(by); }

} // namespace

// The finder starts at 0, so the next boundary closes the first grapheme cluster: a letter with a
// combining accent gives 2, as does a character stored as a surrogate pair. An empty text still
// gives 1, so a caller that cuts the text has to bound the result by its length.
int firstGraphemeLength(const QString &text) {
    if (text.isEmpty())
        return 1;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype next = finder.toNextBoundary();
    return next > 0 ? int(next) : 1;
}

// ---- builder

QString DropCapParagraphBuilder::firstContentParagraphId(const MutableDocument &document) {
    // Document order decides. The scan is repeated on each call and nothing is cached, so an edit
    // that empties the first paragraph or fills an earlier one changes the answer at the next
    // call.
    for (const DocumentNodePtr &node : document.nodes())
        if (node && isContentParagraph(*node))
            return node->id();
    return QString();
}

// Nodes are compared by id, not by address. The test for an empty id keeps a node without an id
// from matching when the document has no content paragraph.
bool DropCapParagraphBuilder::isFirstContentParagraph(const DocumentNode &node) const {
    if (!m_settings.document)
        return false;
    const QString first = firstContentParagraphId(*m_settings.document);
    return !first.isEmpty() && first == node.id();
}

// Null means that this builder makes no component for the view model. The view model's type has to
// match exactly, as a derived one is refused, and the tests on settings and type come before the
// scan of the document.
std::unique_ptr<Component> DropCapParagraphBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                                    const ComponentViewModelPtr &viewModel) const {
    if (!m_settings.enabled || !viewModel || typeid(*viewModel) != typeid(ParagraphComponentViewModel) ||
        !m_settings.document)
        return nullptr;
    const auto vm = std::static_pointer_cast<const ParagraphComponentViewModel>(viewModel);
    const ParagraphNode *node = paragraphOf(m_settings.document->getNodeById(vm->nodeId).get());
    if (!node || !blockTypeIsParagraph(node->getMetadataValue(NodeMetadata::blockType)))
        return nullptr;
    // The node's own text decides whether it qualifies; what is shown later comes from the view
    // model.
    const QString &text = node->text().text();
    if (text.trimmed().isEmpty() || !isFirstContentParagraph(*node))
        return nullptr;
    const EditorTypography *typography = m_settings.typography ? &*m_settings.typography : nullptr;
    if (!m_settings.useTrueDropCap)
        return alignBlockToRule(typography, std::make_unique<DropCapParagraphComponent>(context.componentKey, vm, m_settings,
                                                                                        context.quotePolicy));
    // The split is made on the view model's text, because the pieces are cut from that text and
    // their offsets must agree with it. Without a split the result is null, not the simple form.
    const auto split = splitDropCap(vm->text.text());
    if (!split)
        return nullptr;
    // A unit of zero or less is passed on as none. Unlike the simple form, this looks at ruleUnit
    // alone and not at the alignment flags.
    std::optional<double> lineUnit;
    if (typography && typography->ruleUnit > 0)
        lineUnit = typography->ruleUnit;
    return alignBlockToRule(typography, std::make_unique<TrueDropCapComponent>(context.componentKey, vm, *split,
                                                                               m_settings.fontSize, m_settings.inkColor,
                                                                               lineUnit, context.quotePolicy));
}

// ---- simple form

AttributedText DropCapParagraphComponent::displayText(const AttributedText &text, int capLength) {
    // With no character to hide, the span below would end at -1.
    if (text.isEmpty())
        return text;
    AttributedText shown = text;
    // The span's end is inclusive: a cap of 2 code units covers offsets 0 to 1.
    shown.addAttribution(namedAttribution(kHiddenCap), SpanRange{0, std::min(capLength, text.length()) - 1});
    return shown;
}

DropCapParagraphComponent::DropCapParagraphComponent(QString key, std::shared_ptr<const ParagraphComponentViewModel> viewModel,
                                                     const DropCapSettings &settings, QuotePolicy quotePolicy)
    : Component(std::move(key)), m_viewModel(std::move(viewModel)), m_selectionColor(settings.selectionColor) {
    // For an empty text firstGraphemeLength gives 1; the bound brings that to 0, which leaves the
    // cap an empty string.
    const AttributedText &text = m_viewModel->text;
    const int capLength = std::min(firstGraphemeLength(text.text()), text.length());
    m_cap = text.text().left(capLength);
    const EditorTypography *typography = settings.typography ? &*settings.typography : nullptr;
    // Needs a positive unit as well as one of the two flags. It settles both the line unit here
    // and the bottom pad in layout: a rule unit of 28 makes the column 84 high with no pad.
    m_aligned = typography && (typography->alignsToRule() || typography->unifiedSpacing) && typography->ruleUnit > 0;
    m_lineUnit = m_aligned ? typography->ruleUnit : settings.fontSize * kSimpleLineFactor;

    // The cap takes weight, slant, decoration and fallback fonts from the first character's style,
    // so a paragraph that opens in italics has an italic cap. Size and colour come from the
    // settings, and weight 600 serves when the style names none.
    const TextStyle base = m_viewModel->textStyleBuilder(text.isEmpty() ? AttributionSet{} : text.getAllAttributionsAt(0));
    m_capStyle = TextStyle{};
    m_capStyle.color = settings.inkColor;
    // A body size of 16 gives a cap of 51.2.
    m_capStyle.fontSize = settings.fontSize * DropCapParagraphBuilder::kCapScale;
    m_capStyle.fontWeight = base.fontWeight.value_or(600);
    m_capStyle.italic = base.italic;
    m_capStyle.decoration = base.decoration;
    m_capStyle.letterSpacing = -1.0;
    m_capStyle.height = 0.85;
    // A family in the settings wins over the one of the paragraph's style.
    m_capStyle.fontFamily = settings.fontFamily ? settings.fontFamily : base.fontFamily;
    m_capStyle.fontFamilyFallback = base.fontFamilyFallback;

    TextComponentParams capParams;
    capParams.text = AttributedText(m_cap);
    // The style is captured by value and the attributions are ignored, so the cap has one style
    // throughout.
    capParams.textStyleBuilder = [style = m_capStyle](const AttributionSet &) { return style; };
    m_capText = std::make_unique<TextComponent>(this->key() + QStringLiteral(":cap"), std::move(capParams));

    // The inner paragraph keeps every character at its offset; the cap's take next to no room.
    auto inner = std::static_pointer_cast<ParagraphComponentViewModel>(m_viewModel->copy());
    // The text is replaced in the copy only; m_viewModel keeps the unmarked text, from which the
    // selection test and the empty test work.
    inner->text = displayText(text, capLength);
    // Wraps the paragraph's own style builder, held by value. Characters that carry the hiding
    // attribution are caught by its id; the others get their usual style.
    inner->textStyleBuilder = [own = m_viewModel->textStyleBuilder](const AttributionSet &attributions) {
        for (const AttributionPtr &a : attributions)
            if (a->id() == kHiddenCap) {
                // The usual style is made first and then overridden, so its remaining fields stay.
                // Besides the transparent colour and the tiny size, the background has to go,
                // since it would be filled even behind glyphs that do not show.
                TextStyle hidden = own(attributions);
                hidden.color = QColor(0, 0, 0, 0);
                hidden.fontSize = 0.001;
                hidden.letterSpacing = 0.0;
                hidden.height = 0.001;
                hidden.backgroundColor.reset();
                return hidden;
            }
        return own(attributions);
    };
    m_text = std::make_unique<ParagraphComponent>(this->key() + QStringLiteral(":text"), std::move(inner),
                                                  std::move(quotePolicy));
}

// The hidden characters take next to no room in the inner paragraph, so their highlight could
// hardly be seen there; when this holds, paint fills the cap column instead. A caret at 0 does not
// count.
bool DropCapParagraphComponent::isDropCapSelected() const {
    const auto &selection = m_viewModel->selection;
    return selection && !selection->isCollapsed() && selection->start() == 0;
}

QSizeF DropCapParagraphComponent::layout(double maxWidth) {
    // The empty column tells paint to leave out the cap. The inner paragraph is laid out all the
    // same, because it answers the position queries, but its height gives way to the fixed one.
    if (m_viewModel->text.isEmpty()) {
        m_column = QRectF();
        m_textOrigin = QPointF();
        m_text->layout(maxWidth);
        m_size = QSizeF(maxWidth, kEmptyHeight);
        return m_size;
    }
    // The width follows from the font size, not from the glyph: a cap of 51.2 gives 43.52 + 8 =
    // 51.52, so the text starts at the same x whichever letter opens the paragraph.
    const double columnWidth = m_capStyle.fontSize.value_or(16) * 0.85 + 8;
    const double columnHeight = m_lineUnit * DropCapParagraphBuilder::kLineCount;
    // Unlimited width keeps the cap from being wrapped.
    m_capText->layout(std::numeric_limits<double>::infinity());
    m_column = QRectF(0, 0, columnWidth, columnHeight);
    m_textOrigin = QPointF(columnWidth, 0);
    // The lower bound of 1 keeps the width positive when the column takes all the room there is.
    const QSizeF text = m_text->layout(std::max(1.0, maxWidth - columnWidth));
    const double pad = m_aligned ? 0 : kSimpleBottomPad;
    // A paragraph shorter than three lines still gets the whole height of the column.
    m_size = QSizeF(maxWidth, std::max(columnHeight, text.height()) + pad);
    return m_size;
}

void DropCapParagraphComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    if (!m_column.isEmpty()) {
        // The highlight is filled before the cap is painted, so the letter stays on top of it.
        if (isDropCapSelected())
            painter.fillRect(m_column.translated(topLeft), m_selectionColor);
        m_capText->paint(painter, topLeft);
    }
    m_text->paint(painter, topLeft + m_textOrigin);
}

// ---- true form

TrueDropCapComponent::TrueDropCapComponent(QString key, std::shared_ptr<const ParagraphComponentViewModel> viewModel,
                                           DropCapSplit split, double fontSize, QColor inkColor,
                                           std::optional<double> lineUnit, QuotePolicy quotePolicy)
    : Component(std::move(key)), m_viewModel(std::move(viewModel)), m_split(std::move(split)), m_fontSize(fontSize),
      m_inkColor(inkColor), m_lineUnit(lineUnit), m_quotePolicy(std::move(quotePolicy)) {}

// A piece is an ordinary text component over a copy of [start, end), with the selection and
// underlines cut to the same range and counted from 0. It still has to be laid out by the caller.
// The key gets a suffix of its own so that the pieces' keys differ.
std::unique_ptr<TextComponent> TrueDropCapComponent::makePiece(Piece piece, int start, int end) const {
    const TextComponentViewModel &vm = *m_viewModel;
    TextComponentParams p;
    p.text = vm.text.copyText(start, end);
    p.textAlign = vm.textAlignment;
    p.textDirection = vm.textDirection;
    p.inlineWidgetBuilders = vm.inlineWidgetBuilders;
    p.selectionColor = vm.selectionColor;
    if (m_viewModel->blockType)
        p.blockType = *m_viewModel->blockType;
    p.textSelection = clipSelection(vm.selection, start, end);
    p.underlines = clipUnderlines(vm.createUnderlines(), start, end);
    // A piece can be empty though the paragraph is not, for instance the text beside the cap when
    // the lead is the whole text; it must not be highlighted like an empty paragraph.
    p.highlightWhenEmpty = false;
    p.quotePolicy = m_quotePolicy;
    if (piece == Piece::cap) {
        const AttributionStyleBuilder own = vm.textStyleBuilder;
        // Copied by value at this moment, so layout has to set m_capStyle before it builds the
        // pieces; a later change would not reach this one.
        const TextStyle capBase = m_capStyle;
        // Each run of the lead starts from its own style and is then enlarged to the measured cap
        // size, so a lead with mixed formatting keeps its differences.
        p.textStyleBuilder = [own, capBase](const AttributionSet &attributions) {
            TextStyle style = own(attributions);
            if (!style.color)
                style.color = capBase.color;
            style = dropCapTextStyle(style, capBase.fontSize.value_or(16));
            style.backgroundColor.reset();
            return withCjkFallback(style);
        };
        // Overrides the paragraph's alignment set above, because the cap's place is given by
        // m_capOrigin and must not shift inside its piece.
        p.textAlign = TextAlign::left;
    } else {
        p.textStyleBuilder = vm.textStyleBuilder;
    }
    const QString suffix = piece == Piece::cap ? QStringLiteral(":cap") : piece == Piece::beside ? QStringLiteral(":beside")
                                                                                                : QStringLiteral(":below");
    return std::make_unique<TextComponent>(key() + suffix, std::move(p));
}

// The pieces tile the text without gap or overlap: with the rest starting at 1, a wrap of 40 and
// length 100 they are [0, 1), [1, 40) and [40, 100). A wrap before the rest is raised to it, which
// leaves the middle piece empty; a wrap at the end leaves no piece below. The new pieces have no
// layout yet.
void TrueDropCapComponent::buildPieces(int wrap) {
    const int g = std::clamp(m_split.restStart, 0, length());
    m_wrap = std::clamp(wrap, g, length());
    m_cap = makePiece(Piece::cap, 0, g);
    m_beside = makePiece(Piece::beside, g, m_wrap);
    m_below = m_wrap < length() ? makePiece(Piece::below, m_wrap, length()) : nullptr;
}

// Replaces the pieces on each call, so a pointer to one does not survive the next layout.
QSizeF TrueDropCapComponent::layout(double maxWidth) {
    m_maxWidth = maxWidth;
    m_laidOut = true;
    const TextComponentViewModel &vm = *m_viewModel;
    const AttributedText &text = vm.text;
    TextStyle base = vm.textStyleBuilder(text.isEmpty() ? AttributionSet{} : text.getAllAttributionsAt(0));
    if (!base.color)
        base.color = m_inkColor;
    const int g = std::clamp(m_split.restStart, 0, length());
    DropCapMeasureInput in;
    in.baseStyle = base;
    in.split = m_split;
    // What is measured is the text after the lead, with the same style builder, alignment, inline
    // widgets and block type as makePiece uses, so that the measured line breaks can agree with
    // those of the pieces.
    in.rest.text = text.copyText(g);
    in.rest.textStyleBuilder = vm.textStyleBuilder;
    in.rest.inlineWidgetBuilders = vm.inlineWidgetBuilders;
    in.rest.textAlign = vm.textAlignment;
    in.rest.textDirection = vm.textDirection;
    in.rest.quotePolicy = m_quotePolicy;
    if (m_viewModel->blockType)
        in.rest.blockType = *m_viewModel->blockType;
    in.bodyFontSize = base.fontSize.value_or(m_fontSize);
    in.maxWidth = maxWidth;
    in.lineHeight = m_lineUnit;
    m_metrics = measureDropCap(in);
    // A proved wrap end belongs to one width. At the same width it is used from the start, in
    // place of the measured one.
    if (m_verifiedWrap && m_verifiedWidth != maxWidth)
        m_verifiedWrap.reset();

    if (!m_metrics) {
        // No room for a cap: the paragraph as it is.
        m_cap.reset();
        // paint draws whatever pieces are set, so those of an earlier layout with a cap have to be
        // dropped.
        m_beside.reset();
        m_wrap = 0;
        // The single piece starts at 0, so its offsets equal the paragraph's; segments() reports
        // the same single piece while m_metrics is empty.
        m_below = makePiece(Piece::below, 0, length());
        m_belowOrigin = QPointF();
        m_size = QSizeF(maxWidth, m_below->layout(maxWidth).height());
        return m_size;
    }
    m_capStyle = withCjkFallback(dropCapTextStyle(base, m_metrics->capFontSize));
    buildPieces(m_verifiedWrap.value_or(m_metrics->splitOffset));
    const double besideWidth = std::max(1.0, maxWidth - m_metrics->indent);
    m_beside->layout(besideWidth);
    // The measured wrap end holds when the text beside the cap takes no more lines than the
    // cap spans; lines beyond them go below the cap.
    if (m_wrap < length() && m_wrap > g && m_beside->lineCount() > m_metrics->wrapLines) {
        // Lines count from 0, so this is the first line too many. Its start is in the piece's own
        // offsets: with g at 1, three wrap lines and a fourth line starting at 90, the wrap end
        // becomes 91.
        const int proved = g + m_beside->textLayout().lineAt(m_metrics->wrapLines).textStart();
        // Taken only when it shortens the text beside the cap and still leaves some there.
        if (proved > g && proved < m_wrap) {
            m_verifiedWrap = proved;
            m_verifiedWidth = maxWidth;
            // Building makes new pieces, so the one beside the cap has to be laid out a second
            // time before its height is read.
            buildPieces(proved);
            m_beside->layout(besideWidth);
        }
    }
    m_cap->layout(std::numeric_limits<double>::infinity());
    m_capOrigin = QPointF(0, m_metrics->capTop);
    m_besideOrigin = QPointF(m_metrics->indent, 0);
    // The text below starts under the taller of the two: with a cap box of 80 and 84 of text
    // beside it, at 84. This way neither runs into it.
    const double region = std::max(m_metrics->capBoxHeight, m_beside->size().height());
    double height = region;
    if (m_below) {
        m_belowOrigin = QPointF(0, region);
        height += m_below->layout(maxWidth).height();
    }
    m_size = QSizeF(maxWidth, height);
    return m_size;
}

// The cap is painted after the text beside it and so lies on top where their boxes meet.
void TrueDropCapComponent::paint(QPainter &painter, const QPointF &topLeft) const {
    if (m_beside)
        m_beside->paint(painter, topLeft + m_besideOrigin);
    if (m_cap)
        m_cap->paint(painter, topLeft + m_capOrigin);
    if (m_below)
        m_below->paint(painter, topLeft + m_belowOrigin);
}

// Without a cap m_wrap is 0, yet the whole paragraph is a single run, so its end is the text's
// length.
int TrueDropCapComponent::wrapEnd() const { return m_metrics ? m_wrap : length(); }

QRectF TrueDropCapComponent::capBox() const { return m_cap ? QRectF(m_capOrigin, m_cap->size()) : QRectF(); }
QRectF TrueDropCapComponent::besideBox() const { return m_beside ? QRectF(m_besideOrigin, m_beside->size()) : QRectF(); }
QRectF TrueDropCapComponent::belowBox() const { return m_below ? QRectF(m_belowOrigin, m_below->size()) : QRectF(); }

// With metrics, index 0 is the cap and index 1 the text beside it, even when one is empty; other
// methods index them directly. The piece below is listed under the same condition that makes
// buildPieces create it, and is then last.
std::vector<TrueDropCapComponent::Seg> TrueDropCapComponent::segments() const {
    if (!m_metrics)
        return {Seg{Piece::below, 0, length()}};
    const int g = std::clamp(m_split.restStart, 0, length());
    std::vector<Seg> out{Seg{Piece::cap, 0, g}, Seg{Piece::beside, g, m_wrap}};
    if (m_wrap < length())
        out.push_back(Seg{Piece::below, m_wrap, length()});
    return out;
}

// An offset on a seam belongs to the later piece unless its affinity is upstream. With [0, 1), [1,
// 40) and [40, 100), offset 40 gives index 2 downstream and 1 upstream, and 100 gives 2 as the end
// of the last piece. An offset outside the text also falls to the last piece.
int TrueDropCapComponent::segFor(int offset, TextAffinity affinity) const {
    const auto segs = segments();
    const int last = int(segs.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        const Seg &s = segs[size_t(i)];
        if (s.start <= offset && offset < s.end)
            return i;
        if (offset == s.end && (i == last || (affinity == TextAffinity::upstream && !s.empty())))
            return i;
    }
    return last;
}

// Null before the first layout and for a piece that the last layout did not make; callers test for
// it and answer with a default.
TextComponent *TrueDropCapComponent::componentOf(Piece piece) const {
    if (!m_laidOut)
        return nullptr;
    switch (piece) {
    case Piece::cap: return m_cap.get();
    case Piece::beside: return m_beside.get();
    case Piece::below: return m_below.get();
    }
    return nullptr;
}

QPointF TrueDropCapComponent::originOf(Piece piece) const {
    switch (piece) {
    case Piece::cap: return m_capOrigin;
    case Piece::beside: return m_besideOrigin;
    case Piece::below: return m_belowOrigin;
    }
    return {};
}

// Offset 45 in the piece [40, 100) becomes 5. The clamp turns an offset outside the piece into its
// nearest end.
TextNodePosition TrueDropCapComponent::local(const Seg &seg, const TextNodePosition &p) const {
    return TextNodePosition(std::clamp(p.offset() - seg.start, 0, seg.length()), p.affinity());
}

// The geometry queries throw on a position that is not text, while the move methods return nullopt
// for one. The reference points into the argument and must not outlive it.
const TextNodePosition &TrueDropCapComponent::expectText(const NodePosition &position) const {
    if (!position.isText())
        throw std::invalid_argument(("Expected TextNodePosition, got " + position.toString()).toStdString());
    return position.asText();
}

// Affinity matters at the wrap end: upstream gives the caret after the last line beside the cap,
// downstream the one before the first line below it.
QRectF TrueDropCapComponent::getRectForPosition(const NodePosition &position) const {
    const TextNodePosition &p = expectText(position);
    const Seg seg = segments()[size_t(segFor(p.offset(), p.affinity()))];
    TextComponent *c = componentOf(seg.piece);
    if (!c)
        return QRectF();
    return moved(c->getRectForPosition(local(seg, p)), originOf(seg.piece));
}

QPointF TrueDropCapComponent::getOffsetForPosition(const NodePosition &position) const {
    const TextNodePosition &p = expectText(position);
    const Seg seg = segments()[size_t(segFor(p.offset(), p.affinity()))];
    TextComponent *c = componentOf(seg.piece);
    if (!c)
        return QPointF();
    return c->getOffsetForPosition(local(seg, p)) + originOf(seg.piece);
}

QRectF TrueDropCapComponent::getEdgeForPosition(const NodePosition &position) const {
    const TextNodePosition &p = expectText(position);
    const Seg seg = segments()[size_t(segFor(p.offset(), p.affinity()))];
    TextComponent *c = componentOf(seg.piece);
    if (!c)
        return QRectF();
    return moved(c->getEdgeForPosition(local(seg, p)), originOf(seg.piece));
}

// Base and extent may come in either order. Equal offsets give the caret's rectangle, since no
// piece has a range to cover.
QRectF TrueDropCapComponent::getRectForSelection(const NodePosition &base, const NodePosition &extent) const {
    const int b = expectText(base).offset();
    const int e = expectText(extent).offset();
    if (b == e)
        return getRectForPosition(extent);
    const int lo = std::min(b, e), hi = std::max(b, e);
    std::optional<QRectF> box;
    for (const Seg &seg : segments()) {
        // Pieces that the range only touches are left out, so a selection ending at the wrap end
        // does not stretch into the text below.
        if (seg.empty() || seg.end <= lo || hi <= seg.start)
            continue;
        TextComponent *c = componentOf(seg.piece);
        if (!c)
            continue;
        const QRectF r = moved(c->getRectForSelection(TextNodePosition(std::max(lo, seg.start) - seg.start),
                                                      TextNodePosition(std::min(hi, seg.end) - seg.start)),
                               originOf(seg.piece));
        // The result is one bounding box: a selection from the cap into the text below also covers
        // what lies between them.
        box = box ? box->united(r) : r;
    }
    return box ? *box : getRectForPosition(extent);
}

std::optional<NodePosition> TrueDropCapComponent::getPositionAtOffset(QPointF point) const {
    const auto segs = segments();
    Seg seg = segs.back();
    // The piece is chosen by region, not by containment, so a point in a gap or outside the boxes
    // still finds one. Points at or under the bottom of both boxes go to the text below; the rest
    // are divided at the left edge of the text beside the cap. With no text below, points further
    // down are divided the same way.
    if (m_metrics) {
        const QRectF capRect = capBox(), besideRect = besideBox();
        const double bottom = std::max(capRect.bottom(), besideRect.bottom());
        const bool hasBelow = segs.back().piece == Piece::below;
        if (hasBelow && point.y() >= bottom)
            seg = segs.back();
        else if (point.x() >= besideRect.left())
            seg = segs[1];
        else
            seg = segs[0];
    }
    TextComponent *c = componentOf(seg.piece);
    if (!c)
        return std::nullopt;
    const auto at = c->getPositionAtOffset(point - originOf(seg.piece));
    if (!at || !at->isText())
        return at;
    // A hit at 5 in the piece that starts at 40 is paragraph offset 45; the affinity is kept, as
    // it tells the two sides of a line break apart.
    return NodePosition(TextNodePosition(at->asText().offset() + seg.start, at->asText().affinity()));
}

NodePosition TrueDropCapComponent::getBeginningPositionNearX(double x) const {
    if (!m_metrics) {
        TextComponent *c = componentOf(Piece::below);
        return c ? c->getBeginningPositionNearX(x) : NodePosition(TextNodePosition(0));
    }
    const int g = std::clamp(m_split.restStart, 0, length());
    // Over the cap the first line begins at 0; to the right of it the nearest place is looked up
    // in the text beside it.
    if (x < besideBox().left())
        return TextNodePosition(0);
    TextComponent *c = componentOf(Piece::beside);
    // Nothing beside the cap to ask, so the place is right after it.
    if (!c || m_wrap == g)
        return TextNodePosition(g);
    const NodePosition p = c->getBeginningPositionNearX(x - m_besideOrigin.x());
    return TextNodePosition(p.asText().offset() + g, p.asText().affinity());
}

NodePosition TrueDropCapComponent::getEndPositionNearX(double x) const {
    // The paragraph's last line is in the last piece, which is the text beside the cap when none
    // lies below.
    const Seg seg = segments().back();
    TextComponent *c = componentOf(seg.piece);
    if (!c)
        return TextNodePosition(length());
    const NodePosition p = c->getEndPositionNearX(x - originOf(seg.piece).x());
    return TextNodePosition(p.asText().offset() + seg.start, p.asText().affinity());
}

TextNodePosition TrueDropCapComponent::getPositionAtStartOfLine(const TextNodePosition &position) const {
    const Seg seg = segments()[size_t(segFor(position.offset(), position.affinity()))];
    TextComponent *c = componentOf(seg.piece);
    if (seg.piece == Piece::cap || !c)
        return TextNodePosition(0);
    // With g at 1, a caret at 12 on the first line beside the cap gives 1 here, which becomes 0
    // below; on later lines the start stands as it is.
    const int start = c->getPositionAtStartOfLine(local(seg, position)).offset() + seg.start;
    // The cap and the first line beside it are one line.
    if (m_metrics && seg.piece == Piece::beside && start == std::clamp(m_split.restStart, 0, length()))
        return TextNodePosition(0);
    return TextNodePosition(start);
}

TextNodePosition TrueDropCapComponent::getPositionAtEndOfLine(const TextNodePosition &position) const {
    const auto segs = segments();
    Seg seg = segs[size_t(segFor(position.offset(), position.affinity()))];
    TextNodePosition at = local(seg, position);
    // The cap has no line end of its own: its line ends where the first line beside it does, so
    // the question goes to that piece at its offset 0.
    if (seg.piece == Piece::cap) {
        seg = segs[1];
        at = TextNodePosition(0);
    }
    TextComponent *c = componentOf(seg.piece);
    // When the lead is the whole text, the piece beside it is empty and the line ends at that
    // piece's end.
    if (!c || seg.empty())
        return TextNodePosition(seg.end);
    const TextNodePosition end = c->getPositionAtEndOfLine(at);
    return TextNodePosition(end.offset() + seg.start, end.affinity());
}

std::optional<TextNodePosition> TrueDropCapComponent::getPositionOneLineDown(const TextNodePosition &position) const {
    const auto segs = segments();
    const Seg seg = segs[size_t(segFor(position.offset(), position.affinity()))];
    const bool hasBelow = segs.back().piece == Piece::below;
    TextComponent *below = componentOf(Piece::below);
    if (seg.piece == Piece::cap) {
        // The cap stands beside the first line: down goes to the start of the second.
        TextComponent *beside = componentOf(Piece::beside);
        const Seg &b = segs[1];
        if (beside && !b.empty() && beside->lineCount() > 1)
            return TextNodePosition(b.start + beside->textLayout().lineAt(1).textStart());
        // With a single line beside the cap, the next one is the first line below it.
        if (hasBelow)
            return TextNodePosition(m_wrap);
        return std::nullopt;
    }
    TextComponent *c = componentOf(seg.piece);
    if (!c)
        return std::nullopt;
    // The piece is asked first; it finds no line when the position is on its last one, and only
    // then is the seam crossed.
    if (const auto down = c->getPositionOneLineDown(local(seg, position)))
        return TextNodePosition(down->offset() + seg.start, down->affinity());
    if (seg.piece == Piece::beside && hasBelow) {
        if (!below)
            return TextNodePosition(m_wrap);
        // The caret's x is taken in this component and moved into the coordinates of the piece
        // below, so the caret keeps its column although that text starts further left.
        const double x = getOffsetForPosition(position).x() - m_belowOrigin.x();
        const NodePosition p = below->getBeginningPositionNearX(x);
        return TextNodePosition(p.asText().offset() + m_wrap, p.asText().affinity());
    }
    return std::nullopt;
}

std::optional<TextNodePosition> TrueDropCapComponent::getPositionOneLineUp(const TextNodePosition &position) const {
    const auto segs = segments();
    const Seg seg = segs[size_t(segFor(position.offset(), position.affinity()))];
    // The cap belongs to the first line, so this paragraph has no line above it.
    if (seg.piece == Piece::cap)
        return std::nullopt;
    TextComponent *c = componentOf(seg.piece);
    if (!c)
        return std::nullopt;
    if (const auto up = c->getPositionOneLineUp(local(seg, position)))
        return TextNodePosition(up->offset() + seg.start, up->affinity());
    // The first line beside the cap, like that of a paragraph without one, is the top line; only
    // the text below the cap has another piece above it.
    if (seg.piece != Piece::below || !m_metrics)
        return std::nullopt;
    // From the first line below the cap to the last line beside it.
    const Seg &b = segs[1];
    TextComponent *beside = componentOf(Piece::beside);
    if (!beside || b.empty())
        return TextNodePosition(b.start);
    const double x = getOffsetForPosition(position).x() - m_besideOrigin.x();
    const int offset = beside->getEndPositionNearX(x).asText().offset() + b.start;
    // An offset equal to b.end is also the start of the text below. With downstream affinity
    // segFor would put it there, and the caret would stay in the line it came from; upstream keeps
    // it at the end of the line beside the cap.
    return TextNodePosition(offset, offset == b.end ? TextAffinity::upstream : TextAffinity::downstream);
}

// Nullopt means that the position has no place to its left in this paragraph. Word and character
// steps work on the whole text, so they cross the seams between pieces like any other offset; when
// the text helper finds nothing, the position comes back unchanged.
std::optional<NodePosition> TrueDropCapComponent::movePositionLeft(const NodePosition &position, MovementModifier modifier) const {
    if (!position.isText())
        return std::nullopt;
    const TextNodePosition &p = position.asText();
    const int o = p.offset();
    if (o <= 0 || o > length())
        return std::nullopt;
    const QString &text = m_viewModel->text.text();
    if (modifier == MovementModifier::line)
        return NodePosition(getPositionAtStartOfLine(p));
    if (modifier == MovementModifier::word) {
        const auto w = CharacterMovement::moveOffsetUpstreamByWord(text, o);
        return w ? NodePosition(TextNodePosition(*w)) : position;
    }
    if (modifier == MovementModifier::paragraph)
        return NodePosition(TextNodePosition(0));
    const auto prev = CharacterMovement::moveOffsetUpstreamByCharacter(text, o);
    return prev ? NodePosition(TextNodePosition(*prev)) : position;
}

// Mirrors the move to the left: the end of the text gives nullopt, offset 0 is allowed.
std::optional<NodePosition> TrueDropCapComponent::movePositionRight(const NodePosition &position, MovementModifier modifier) const {
    if (!position.isText())
        return std::nullopt;
    const TextNodePosition &p = position.asText();
    const int o = p.offset();
    if (o < 0 || o >= length())
        return std::nullopt;
    const QString &text = m_viewModel->text.text();
    if (modifier == MovementModifier::line) {
        const TextNodePosition e = getPositionAtEndOfLine(p);
        // Has to come before the look at the character, as the end of the text has none.
        if (e.offset() >= length())
            return NodePosition(e);
        // At a soft wrap the line's end is also the start of the next line, so the caret stops one
        // before it: an end of 40 gives 39. Before a newline the end is not shared and stays.
        if (text.at(e.offset()) != QLatin1Char('\n'))
            return NodePosition(TextNodePosition(std::max(0, e.offset() - 1)));
        return NodePosition(e);
    }
    if (modifier == MovementModifier::word) {
        const auto w = CharacterMovement::moveOffsetDownstreamByWord(text, o);
        return w ? NodePosition(TextNodePosition(*w)) : position;
    }
    if (modifier == MovementModifier::paragraph)
        return NodePosition(TextNodePosition(length()));
    const auto next = CharacterMovement::moveOffsetDownstreamByCharacter(text, o);
    return next ? NodePosition(TextNodePosition(*next)) : position;
}

// The length itself is a valid caret place, so only offsets beyond it are refused.
std::optional<NodePosition> TrueDropCapComponent::movePositionUp(const NodePosition &position) const {
    if (!position.isText() || position.asText().offset() < 0 || position.asText().offset() > length())
        return std::nullopt;
    const auto up = getPositionOneLineUp(position.asText());
    return up ? std::optional<NodePosition>(*up) : std::nullopt;
}

std::optional<NodePosition> TrueDropCapComponent::movePositionDown(const NodePosition &position) const {
    if (!position.isText() || position.asText().offset() < 0 || position.asText().offset() > length())
        return std::nullopt;
    const auto down = getPositionOneLineDown(position.asText());
    return down ? std::optional<NodePosition>(*down) : std::nullopt;
}

TextNodeSelection TrueDropCapComponent::getWordSelectionAt(const TextNodePosition &position) const {
    const auto segs = segments();
    const Seg seg = segs[size_t(segFor(position.offset(), position.affinity()))];
    TextComponent *c = componentOf(seg.piece);
    if (!c)
        return TextNodeSelection::collapsed(position.offset());
    // The piece sees only its own part of the text, so a word cut by the cap's edge comes back as
    // a part and is completed below.
    const TextNodeSelection word = c->getWordSelectionAt(local(seg, position));
    int start = word.start() + seg.start;
    int end = word.end() + seg.start;
    if (m_metrics) {
        // For a paragraph opening with Hello and g at 1, a hit on the cap gives 0 to 1; the word
        // beside it ends at 4 in its own offsets, so the end becomes 5.
        const int g = segs[0].end;
        TextComponent *beside = componentOf(Piece::beside);
        // A word cut by the cap's edge is one word.
        if (seg.piece == Piece::cap && end == g && beside && !segs[1].empty())
            end = beside->getWordSelectionAt(TextNodePosition(0)).end() + g;
        // The other direction: a hit in the rest of Hello gives 1 to 5 and is widened to 0 to 5.
        // This applies when the lead reaches right up to the rest, with no characters between
        // them.
        if (seg.piece == Piece::beside && start == g && g == m_split.lead.size())
            start = 0;
    }
    return TextNodeSelection(start, end);
}

// Works on the whole text and not on the pieces, so neither the cap nor the wrap end splits the
// result.
TextNodeSelection TrueDropCapComponent::getContiguousTextSelectionAt(const TextNodePosition &position) const {
    const QString &s = m_viewModel->text.text();
    if (s.isEmpty())
        return TextNodeSelection(-1, -1);
    // The bound lets a caret at the end of the text start from the last character. In the text ab,
    // newline, cd, offset 1 gives 0 to 2 and offset 5 gives 3 to 5; the newline itself is left
    // out.
    const int i = std::clamp(position.offset(), 0, int(s.size()) - 1);
    int start = i;
    while (start > 0 && s.at(start - 1) != QLatin1Char('\n'))
        --start;
    int end = i;
    while (end < s.size() && s.at(end) != QLatin1Char('\n'))
        ++end;
    return TextNodeSelection(start, end);
}

} // namespace zd
