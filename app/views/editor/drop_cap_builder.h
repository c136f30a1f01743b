#pragma once
// The drop cap of a note: its first content paragraph opens with a large first letter. The
// simple form sets the letter in a column of its own beside the whole paragraph; the true
// form lets the first lines run beside the letter and the rest of the paragraph continue
// under it. Either shows the paragraph's text at its own offsets: carets, clicks and
// selections are those of the paragraph node.
#include "core/typography/drop_cap_layout.h"
#include "core/typography/editor_typography.h"

#include "folivane/layout/paragraph_component.h"

#include <QColor>

#include <memory>
#include <optional>

namespace folivane {
class MutableDocument;
}

namespace zd {

// Length in code units of the text's first user-perceived character; at least 1, 1 for an
// empty text.
int firstGraphemeLength(const QString &text);

struct DropCapSettings {
    bool enabled = true;
    // The true form (text beside and under the cap) in place of the simple one.
    bool useTrueDropCap = false;
    // Searched for the note's first content paragraph.
    const folivane::MutableDocument *document = nullptr;
    // The editor's body font size and family setting.
    double fontSize = 16;
    std::optional<QString> fontFamily;
    QColor inkColor = Qt::black;
    QColor selectionColor = QColor(0, 0, 0, 77);
    // The measures of the editor's body when they keep blocks on ruled rows; none otherwise.
    std::optional<EditorTypography> typography;
};

// Builds the first content paragraph of the note with its drop cap; the stock paragraph view
// model serves (the builder makes none of its own).
class DropCapParagraphBuilder : public folivane::ComponentBuilder {
public:
    static constexpr double kCapScale = 3.2;
    static constexpr int kLineCount = 3;

    explicit DropCapParagraphBuilder(DropCapSettings settings) : m_settings(std::move(settings)) {}

    folivane::MutableComponentViewModelPtr createViewModel(const folivane::MutableDocument &,
                                                           const std::shared_ptr<const folivane::DocumentNode> &) const override {
        return nullptr;
    }
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;
    // The first paragraph node of the document with a block type of paragraph, text that is
    // not blank and no heading-body runs is this one.
    bool isFirstContentParagraph(const folivane::DocumentNode &node) const;
    // The id of that paragraph in a document; empty when it has none.
    static QString firstContentParagraphId(const folivane::MutableDocument &document);
    const DropCapSettings &settings() const { return m_settings; }

private:
    DropCapSettings m_settings;
};

// The simple form: the cap in a column three lines high, beside it the paragraph with its
// first character kept (at next to no size) so offsets stay the node's.
class DropCapParagraphComponent final : public folivane::Component,
                                        public folivane::ProxyDocumentComponent,
                                        public folivane::ProxyTextComposable {
public:
    DropCapParagraphComponent(QString key, std::shared_ptr<const folivane::ParagraphComponentViewModel> viewModel,
                              const DropCapSettings &settings, folivane::QuotePolicy quotePolicy);

    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    folivane::VisualComponent *documentComponent() override { return this; }
    folivane::VisualTextComposable *textComposable() override { return this; }
    folivane::VisualComponent *childDocumentComponent() const override { return m_text.get(); }
    folivane::VisualTextComposable *childTextComposable() const override { return m_text.get(); }
    QPointF childOrigin() const override { return m_textOrigin; }

    // The cap column's box in this component, and the cap's text and style.
    QRectF capColumn() const { return m_column; }
    QString capText() const { return m_cap; }
    const folivane::TextStyle &capStyle() const { return m_capStyle; }
    // A selection that is not collapsed and starts at offset 0.
    bool isDropCapSelected() const;
    // The text the inner paragraph shows: the cap's characters carry the hiding attribution.
    static folivane::AttributedText displayText(const folivane::AttributedText &text, int capLength);

private:
    std::shared_ptr<const folivane::ParagraphComponentViewModel> m_viewModel;
    QColor m_selectionColor;
    double m_lineUnit = 0;
    bool m_aligned = false;
    QString m_cap;
    folivane::TextStyle m_capStyle;
    std::unique_ptr<folivane::TextComponent> m_capText;
    std::unique_ptr<folivane::ParagraphComponent> m_text;
    QRectF m_column;
    QPointF m_textOrigin;
};

// The true form, in three pieces of the paragraph's text: the cap (the lead), the text beside
// it and the text below it. Without room for a cap the whole paragraph is one plain piece.
class TrueDropCapComponent final : public folivane::Component,
                                   public folivane::VisualComponent,
                                   public folivane::VisualTextComposable {
public:
    TrueDropCapComponent(QString key, std::shared_ptr<const folivane::ParagraphComponentViewModel> viewModel,
                         DropCapSplit split, double fontSize, QColor inkColor, std::optional<double> lineUnit,
                         folivane::QuotePolicy quotePolicy);

    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    folivane::VisualComponent *documentComponent() override { return this; }
    folivane::VisualTextComposable *textComposable() override { return this; }

    // The measurement of the last layout; none when the paragraph shows without a cap.
    const std::optional<DropCapMetrics> &metrics() const { return m_metrics; }
    // Where the text beside the cap ends and the text below begins.
    int wrapEnd() const;
    // The boxes of the three pieces in this component (empty when a piece is not shown).
    QRectF capBox() const;
    QRectF besideBox() const;
    QRectF belowBox() const;
    const folivane::TextStyle &capStyle() const { return m_capStyle; }
    const DropCapSplit &split() const { return m_split; }

    std::optional<folivane::NodePosition> getPositionAtOffset(QPointF offset) const override;
    QPointF getOffsetForPosition(const folivane::NodePosition &position) const override;
    QRectF getRectForPosition(const folivane::NodePosition &position) const override;
    QRectF getRectForSelection(const folivane::NodePosition &base, const folivane::NodePosition &extent) const override;
    QRectF getEdgeForPosition(const folivane::NodePosition &position) const override;
    folivane::NodePosition getBeginningPosition() const override { return folivane::TextNodePosition(0); }
    folivane::NodePosition getBeginningPositionNearX(double x) const override;
    folivane::NodePosition getEndPosition() const override { return folivane::TextNodePosition(length()); }
    folivane::NodePosition getEndPositionNearX(double x) const override;
    std::optional<folivane::NodePosition>
    movePositionLeft(const folivane::NodePosition &position,
                     folivane::MovementModifier modifier = folivane::MovementModifier::none) const override;
    std::optional<folivane::NodePosition>
    movePositionRight(const folivane::NodePosition &position,
                      folivane::MovementModifier modifier = folivane::MovementModifier::none) const override;
    std::optional<folivane::NodePosition> movePositionUp(const folivane::NodePosition &position) const override;
    std::optional<folivane::NodePosition> movePositionDown(const folivane::NodePosition &position) const override;

    folivane::TextNodePosition getPositionAtStartOfLine(const folivane::TextNodePosition &position) const override;
    folivane::TextNodePosition getPositionAtEndOfLine(const folivane::TextNodePosition &position) const override;
    std::optional<folivane::TextNodePosition> getPositionOneLineUp(const folivane::TextNodePosition &position) const override;
    std::optional<folivane::TextNodePosition> getPositionOneLineDown(const folivane::TextNodePosition &position) const override;
    folivane::TextNodeSelection getWordSelectionAt(const folivane::TextNodePosition &position) const override;
    folivane::TextNodeSelection getContiguousTextSelectionAt(const folivane::TextNodePosition &position) const override;
    QString getAllText() const override { return m_viewModel->text.text(); }

private:
    enum class Piece { cap, beside, below };
    struct Seg {
        Piece piece;
        int start = 0;
        int end = 0;
        bool empty() const { return start >= end; }
        int length() const { return end - start; }
    };

    int length() const { return m_viewModel->text.length(); }
    std::vector<Seg> segments() const;
    int segFor(int offset, folivane::TextAffinity affinity) const;
    folivane::TextComponent *componentOf(Piece piece) const;
    QPointF originOf(Piece piece) const;
    folivane::TextNodePosition local(const Seg &seg, const folivane::TextNodePosition &position) const;
    const folivane::TextNodePosition &expectText(const folivane::NodePosition &position) const;
    std::unique_ptr<folivane::TextComponent> makePiece(Piece piece, int start, int end) const;
    void buildPieces(int wrap);

    std::shared_ptr<const folivane::ParagraphComponentViewModel> m_viewModel;
    DropCapSplit m_split;
    double m_fontSize;
    QColor m_inkColor;
    std::optional<double> m_lineUnit;
    folivane::QuotePolicy m_quotePolicy;

    double m_maxWidth = 0;
    std::optional<DropCapMetrics> m_metrics;
    folivane::TextStyle m_capStyle;
    // The wrap end the laid-out text proved, with the text and width it holds for.
    std::optional<int> m_verifiedWrap;
    double m_verifiedWidth = -1;
    int m_wrap = 0;
    std::unique_ptr<folivane::TextComponent> m_cap;
    std::unique_ptr<folivane::TextComponent> m_beside;
    std::unique_ptr<folivane::TextComponent> m_below;
    QPointF m_capOrigin;
    QPointF m_besideOrigin;
    QPointF m_belowOrigin;
    bool m_laidOut = false;
};

} // namespace zd
