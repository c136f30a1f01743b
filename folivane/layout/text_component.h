#pragma once

#include "folivane/layout/component.h"
#include "folivane/layout/inline_spans.h"
#include "folivane/layout/layout_view_model.h"
#include "folivane/model/attributed_text.h"

#include <QTextLayout>

#include <memory>

namespace folivane {

// The text-bearing part of a component view model.
class TextComponentViewModel : public SingleColumnLayoutComponentViewModel {
public:
    AttributedText text;
    AttributionStyleBuilder textStyleBuilder = noStyleBuilder;
    InlineWidgetBuilders inlineWidgetBuilders;
    TextDirection textDirection = TextDirection::ltr;
    TextAlign textAlignment = TextAlign::left;
    std::optional<TextNodeSelection> selection;
    QColor selectionColor = QColor(0, 0, 0, 0);
    bool highlightWhenEmpty = false;
    std::optional<TextRange> composingRegion;
    UnderlineStyle composingRegionUnderlineStyle;
    bool showComposingRegionUnderline = false;

    void applyStyles(const StyleMap &styles) override;
    std::vector<Underlines> createUnderlines() const;
    bool equals(const SingleColumnLayoutComponentViewModel &other) const override;
    size_t hash() const override;
    // Equal to `other` in all but the selection shown (selection, its colour, the empty
    // highlight), with style and inline view builders from the same styling: a component
    // built from one shows the other once given its selection.
    bool sameApartFromSelection(const TextComponentViewModel &other) const;

protected:
    TextComponentViewModel(QString nodeId, std::optional<QDateTime> createdAt, AttributedText text)
        : SingleColumnLayoutComponentViewModel(std::move(nodeId), std::move(createdAt)), text(std::move(text)) {}
    void internalCopy(TextComponentViewModel &target) const;
};

struct LaidOutText;

// Everything a text component shows.
struct TextComponentParams {
    AttributedText text;
    std::optional<TextAlign> textAlign;
    std::optional<TextDirection> textDirection;
    AttributionStyleBuilder textStyleBuilder = noStyleBuilder;
    InlineWidgetBuilders inlineWidgetBuilders;
    // Block type added to every run's attributions (a heading's runs carry it), or empty.
    QString blockType;
    std::optional<TextNodeSelection> textSelection;
    QColor selectionColor = QColor(0, 0, 0, 0);
    bool highlightWhenEmpty = false;
    std::vector<Underlines> underlines;
    QuotePolicy quotePolicy;
    // What the component this one replaces laid out: after an edit, the lines before it and
    // those after it that flow the same are kept, and only the lines in between laid out.
    std::shared_ptr<const LaidOutText> previousLayout;
    // A text longer than this, without inline views, is shaped in stretches of about this many
    // characters, each ending at a line end, so an edit reshapes only its own stretch.
    int stretchLength = 600;
};

// One shaped stretch of a text: lines firstLine .. firstLine + lineCount - 1 of `layout`,
// whose text is the text's from `start` on (it may hold more, unused, before and after those
// lines); `end` is where its last line ends in the text.
struct TextStretch {
    int start = 0;
    int end = 0;
    std::shared_ptr<QTextLayout> layout;
    int lineCount = 0;
    int firstLine = 0;
    // Where line `index` of the layout begins in the text.
    int lineStart(int index) const { return start + layout->lineAt(index).textStart(); }
};

// The lines a text component laid out and what they were laid out from.
struct LaidOutText {
    AttributedText text;
    QString layoutText;
    TextStyle baseStyle;
    QString blockType;
    QuotePolicy quotePolicy;
    TextAlign align = TextAlign::left;
    TextDirection direction = TextDirection::ltr;
    double width = 0;
    std::vector<TextStretch> stretches;
};

// The text, styles and selection of a text view model, ready for a text component.
TextComponentParams textComponentParamsFor(const TextComponentViewModel &vm);

// Lays out and paints one attributed text with QTextLayout and answers caret, line, word
// and selection queries about it.
class TextComponent : public Component, public VisualComponent, public VisualTextComposable {
public:
    TextComponent(QString key, TextComponentParams params);

    QSizeF layout(double maxWidth) override;
    std::optional<double> estimateHeight(double maxWidth) const override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    VisualComponent *documentComponent() override { return this; }
    VisualTextComposable *textComposable() override { return this; }
    const TextComponentParams &params() const { return m_params; }
    // Shows another selection; the selection is only painted, so the layout stays.
    void setSelection(std::optional<TextNodeSelection> selection, QColor color, bool highlightWhenEmpty);
    // Style of the text with no attributions (the block's base style).
    const TextStyle &baseStyle() const;

    struct FontEstimate {
        double lineHeight = 0;
        double averageCharWidth = 0;
    };
    int lineCount() const { return int(m_lines.size()); }
    // The text as laid out (its glyph runs tell the faces and sizes it is set in); of a text
    // shaped in stretches, the first stretch.
    const QTextLayout &textLayout() const;
    // The first code unit of a laid-out line.
    int lineTextStart(int line) const { return m_lines[size_t(line)].start; }
    // The stretches and their source, for the component that replaces this one after an edit.
    std::shared_ptr<const LaidOutText> laidOutText() const;

    std::optional<NodePosition> getPositionAtOffset(QPointF offset) const override;
    QPointF getOffsetForPosition(const NodePosition &position) const override;
    QRectF getRectForPosition(const NodePosition &position) const override;
    QRectF getRectForSelection(const NodePosition &base, const NodePosition &extent) const override;
    QRectF getEdgeForPosition(const NodePosition &position) const override;
    NodePosition getBeginningPosition() const override;
    NodePosition getBeginningPositionNearX(double x) const override;
    NodePosition getEndPosition() const override;
    NodePosition getEndPositionNearX(double x) const override;
    std::optional<NodePosition> movePositionLeft(const NodePosition &position, MovementModifier modifier = MovementModifier::none) const override;
    std::optional<NodePosition> movePositionRight(const NodePosition &position, MovementModifier modifier = MovementModifier::none) const override;
    std::optional<NodePosition> movePositionUp(const NodePosition &position) const override;
    std::optional<NodePosition> movePositionDown(const NodePosition &position) const override;

    TextNodePosition getPositionAtStartOfLine(const TextNodePosition &position) const override;
    TextNodePosition getPositionAtEndOfLine(const TextNodePosition &position) const override;
    std::optional<TextNodePosition> getPositionOneLineUp(const TextNodePosition &position) const override;
    std::optional<TextNodePosition> getPositionOneLineDown(const TextNodePosition &position) const override;
    TextNodeSelection getWordSelectionAt(const TextNodePosition &position) const override;
    TextNodeSelection getContiguousTextSelectionAt(const TextNodePosition &position) const override;
    QString getAllText() const override { return m_params.text.text(); }

    // Boxes covering [start, end), one per visual line.
    std::vector<QRectF> getBoxesForSelection(int start, int end) const;

private:
    void ensurePrepared() const;
    // Shapes [start, end) of the layout text as one stretch at `width`, ready for its lines.
    std::shared_ptr<QTextLayout> shapeStretch(int start, int end) const;
    // Lays out the stretches from scratch or, after an edit, around it.
    void layoutStretches(double width, double fixedLineHeight);
    QTextLine lineAt(int index) const {
        const LineBox &l = m_lines[size_t(index)];
        return m_stretches[size_t(l.stretch)].layout->lineAt(l.index);
    }
    int stretchStart(int line) const { return m_stretches[size_t(m_lines[size_t(line)].stretch)].start; }
    double cursorX(int line, int offset) const { return lineAt(line).cursorToX(offset - stretchStart(line)); }
    const TextNodePosition &expectText(const NodePosition &position) const;
    int lineIndexFor(int offset, TextAffinity affinity) const;
    int lineIndexAtY(double y) const;
    double lineTop(int index) const { return m_lines[size_t(index)].top; }
    double lineHeight(int index) const { return m_lines[size_t(index)].height; }
    std::optional<QRectF> characterBox(int offset) const;
    TextNodePosition positionInLine(int line, double x) const;

    struct EstimateMetrics {
        FontEstimate font;
        double fixedLineHeight = 0;
    };

    // A laid-out line: line `index` of stretch `stretch`.
    struct LineBox {
        int stretch = 0;
        int index = 0;
        int start = 0;
        int length = 0;
        double top = 0;
        double height = 0;
    };

    TextComponentParams m_params;
    // Made from the parameters on first need (layout, paint, base style).
    mutable bool m_prepared = false;
    mutable TextStyle m_baseStyle;
    mutable QString m_layoutText;
    mutable QFont m_font;
    mutable QTextOption m_option;
    // Shaped in stretches (a long text without inline views), else as one layout.
    mutable bool m_stretched = false;
    mutable std::vector<TextStretch> m_stretches;
    mutable std::vector<std::pair<int, std::shared_ptr<InlineWidget>>> m_inlineWidgets;
    // For the stretches: the spans by position, and the formats of the styles met so far.
    mutable std::optional<SpanLookup> m_spanLookup;
    mutable std::vector<std::pair<TextStyle, QTextCharFormat>> m_formats;
    mutable std::optional<EstimateMetrics> m_metrics;
    std::vector<LineBox> m_lines;
    double m_laidOutWidth = -1;
};

} // namespace folivane
