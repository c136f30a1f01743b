#pragma once
// List items and tasks in the rich editor: the builders that number ordered items across a
// run (custom start numbers, the blocks that end a run, outline numbering), pick an unordered
// item's bullet by its depth in its run, and draw both, and the task with its checkbox, beside
// the item's text in the paragraph's font. Start numbers come from the open document's
// registry (`ListTaskRegistry`), never from another document's.
#include "core/editor/task_registries.h"

#include "folivane/layout/list_item_component.h"
#include "folivane/layout/layout_view_model.h"
#include "folivane/layout/text_component.h"
#include "folivane/layout/text_style.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace folivane {
class Editor;
class MutableDocument;
class DocumentNode;
} // namespace folivane

namespace zd {

enum class OrderedListHierarchyStyle { simple, academic, chinese, numeric, outline };
// Which blocks end a numbered run (the editor's list-break setting).
enum class ListRunBreak { headingOnly, blockLevelOnly, anyNonList };
// The setting text of the same spelling; anything else is `simple`.
OrderedListHierarchyStyle orderedListHierarchyStyleFromText(const QString &text);
// The setting text of the same spelling; anything else is `headingOnly`.
ListRunBreak listRunBreakFromText(const QString &text);

// ---- numerals
// n ≥ 1: one letter "A" + (n − 1) mod 26; n ≤ 0: the decimal digits.
QString listAlpha(int n);
// 1 to 3999; none outside (a position below 1 shows decimal digits, as letters do).
std::optional<QString> listRoman(int n);
// 1 to 99 in Chinese numerals; decimal digits outside.
QString listChinese(int n);
QString listNumeralForIndex(int n, folivane::OrderedListNumeralStyle style);
// The numeral of an ordered item with its suffix, by scheme and level (indent).
QString hierarchicalNumeralWithSuffix(const std::optional<QList<int>> &ancestors, OrderedListHierarchyStyle scheme,
                                      int indent, int n, folivane::OrderedListNumeralStyle numeralStyle);

// ---- numbering over a document
// Whether a block that is no list item ends a numbered run.
bool shouldBreakListInEditor(const folivane::DocumentNode &node, ListRunBreak behavior);

// Ordinals of one layout pass: a node's ordinal is its previous same-level item's plus one,
// so a pass over a long list reuses what it computed for the item above. A pass starts when
// the nodes asked for stop running forwards; the document does not change within a pass.
class ListOrdinalMemo {
public:
    void beginAt(const folivane::MutableDocument *document, int index);
    std::optional<int> ordinal(const QString &nodeId) const;
    void rememberOrdinal(const QString &nodeId, int ordinal) { m_ordinals.insert(nodeId, ordinal); }
    std::optional<int> runLow(const QString &nodeId) const;
    void rememberRunLow(const QString &nodeId, int low) { m_runLows.insert(nodeId, low); }

private:
    const folivane::MutableDocument *m_document = nullptr;
    int m_lastIndex = -1;
    int m_nodeCount = 0;
    QHash<QString, int> m_ordinals;
    QHash<QString, int> m_runLows;
};

int computeOrderedOrdinalForDisplay(const QString &nodeId, const folivane::MutableDocument &document, int indent,
                                    const ListTaskRegistry &registry,
                                    ListRunBreak behavior = ListRunBreak::headingOnly,
                                    ListOrdinalMemo *memo = nullptr);
int computeRelativeUnorderedIndent(int indent, const folivane::MutableDocument &document, const QString &nodeId,
                                   ListOrdinalMemo *memo = nullptr);
QList<int> computeAncestorOrdinals(int indent, const folivane::MutableDocument &document, const QString &nodeId,
                                   const ListTaskRegistry &registry);

// ---- styles
using StyleBuilder = std::function<folivane::TextStyle(const folivane::AttributionSet &)>;
using HeadingSizeForLevel = std::function<double(int level)>;
// 1–6 for the first "h1_body" … "h6_body" attribution; none without one.
std::optional<int> detectHeadingLevel(const folivane::AttributionSet &attributions);
// The item's own style in the paragraph's font, size, line height and spacing; the user's
// colour kept, the stock black or white replaced by the paragraph colour.
StyleBuilder composeWithParagraphBaseStyle(StyleBuilder paragraphBase, StyleBuilder own,
                                           HeadingSizeForLevel headingSizeForLevel);
// The attributions at offset 0 less colour, highlight, links and inline code.
folivane::AttributionSet listMarkerAttributions(const folivane::AttributedText &text);

// What the list and task components share from the editor.
struct ListStyleInputs {
    StyleBuilder paragraphBaseStyle;
    HeadingSizeForLevel headingSizeForLevel;
    QColor selectionColor;
    // The height of one ruled row when the paper is ruled (0: none), and the body's font
    // size and line-height factor the rows are measured for.
    double ruleUnit = 0;
    double bodyFontSize = 16;
    double bodyLineHeight = 1.6;
};

// What a list component shows beyond the stock view model, from the last view-model build.
struct ListItemOverrides {
    std::optional<int> ordinal;
    std::optional<int> relativeIndent;
    std::optional<QList<int>> ancestorOrdinals;
};

// An item's marker column beside its text; every position query goes to the text.
class ListMarkerRow : public folivane::Component,
                      public folivane::ProxyDocumentComponent,
                      public folivane::ProxyTextComposable {
public:
    QSizeF layout(double maxWidth) override;
    std::optional<double> estimateHeight(double maxWidth) const override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    folivane::VisualComponent *documentComponent() override { return this; }
    folivane::VisualTextComposable *textComposable() override { return this; }
    folivane::VisualComponent *childDocumentComponent() const override { return m_text.get(); }
    folivane::VisualTextComposable *childTextComposable() const override { return m_text.get(); }
    QPointF childOrigin() const override { return m_textOrigin; }

    double markerColumnWidth() const { return m_columnWidth; }
    double markerSlotHeight() const { return m_slotHeight; }
    double leadingIndent() const { return m_leadingIndent; }
    // The marker column in the component's coordinates (after layout).
    QRectF markerColumn() const;

protected:
    ListMarkerRow(QString key, const folivane::TextComponentViewModel &viewModel, StyleBuilder style,
                  const ListStyleInputs &inputs, int indent, double trailingGap, folivane::QuotePolicy quotePolicy);
    virtual void paintMarker(QPainter &painter, const QRectF &column) const = 0;
    void setColumnWidth(double width) { m_columnWidth = width; }

    StyleBuilder m_style;
    folivane::TextStyle m_markerStyle;
    folivane::TextStyle m_itemStyle;
    bool m_rtl = false;

private:
    std::unique_ptr<folivane::TextComponent> m_text;
    double m_columnWidth = 28;
    double m_slotHeight = 0;
    double m_leadingIndent = 0;
    double m_trailingGap = 0;
    QPointF m_textOrigin;
};

class UnorderedListItemRow final : public ListMarkerRow {
public:
    UnorderedListItemRow(QString key, const folivane::UnorderedListItemComponentViewModel &viewModel, StyleBuilder style,
                         const ListStyleInputs &inputs, int level, folivane::QuotePolicy quotePolicy);
    // 0 filled circle, 1 ring, 2 filled square, 3 filled triangle, 4 outlined triangle.
    int bulletKind() const { return m_kind; }
    QSizeF bulletSize() const { return {m_side, m_side}; }
    double strokeWidth() const { return m_stroke; }
    QColor bulletColor() const { return m_color; }

protected:
    void paintMarker(QPainter &painter, const QRectF &column) const override;

private:
    int m_kind = 0;
    double m_side = 3;
    double m_stroke = 1;
    QColor m_color;
};

class OrderedListItemRow final : public ListMarkerRow {
public:
    OrderedListItemRow(QString key, const folivane::OrderedListItemComponentViewModel &viewModel, StyleBuilder style,
                       const ListStyleInputs &inputs, int ordinal, OrderedListHierarchyStyle scheme,
                       std::optional<QList<int>> ancestors, folivane::QuotePolicy quotePolicy);
    const QString &numeralText() const { return m_numeral; }
    const folivane::TextStyle &numeralStyle() const { return m_markerStyle; }

protected:
    void paintMarker(QPainter &painter, const QRectF &column) const override;

private:
    QString m_numeral;
};

// clamp(height × 0.78, 16, 72).
double checkboxVisualSizeFromLineHeight(double height);
// Black on a colour brighter than 0.55 relative luminance, else white.
QColor highContrastOn(const QColor &color);

// A task: its checkbox in the marker column, an 8-px gap after the text. The editor's view
// toggles it through `CheckboxOwner` on a primary press inside the box.
class TaskRow final : public ListMarkerRow, public folivane::CheckboxOwner {
public:
    TaskRow(QString key, std::shared_ptr<const folivane::TaskComponentViewModel> viewModel, StyleBuilder style,
            const ListStyleInputs &inputs, std::function<void(int pointerId)> markInEditorControlPointer,
            folivane::QuotePolicy quotePolicy);
    QRectF checkboxRect() const override;
    void toggle() const override;
    double boxSize() const { return m_box; }
    QColor activeColor() const { return m_active; }
    QColor idleColor() const { return m_idle; }
    QColor checkMarkColor() const { return highContrastOn(m_active); }

protected:
    void paintMarker(QPainter &painter, const QRectF &column) const override;

private:
    std::shared_ptr<const folivane::TaskComponentViewModel> m_viewModel;
    std::function<void(int)> m_markPointer;
    double m_box = 16;
    QColor m_active, m_idle;
};

class ListItemBuilder final : public folivane::ComponentBuilder {
public:
    ListItemBuilder(std::shared_ptr<const ListTaskRegistry> registry, ListStyleInputs inputs,
                    OrderedListHierarchyStyle scheme = OrderedListHierarchyStyle::simple,
                    ListRunBreak breaks = ListRunBreak::headingOnly);

    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;
    std::optional<ListItemOverrides> overridesOf(const QString &nodeId) const;

private:
    std::shared_ptr<const ListTaskRegistry> m_registry;
    ListStyleInputs m_inputs;
    OrderedListHierarchyStyle m_scheme;
    ListRunBreak m_breaks;
    mutable QHash<QString, ListItemOverrides> m_overrides;
    mutable ListOrdinalMemo m_memo;
};

class TaskBuilder final : public folivane::ComponentBuilder {
public:
    TaskBuilder(folivane::Editor &editor, ListStyleInputs inputs, std::function<void(int pointerId)> markInEditorControlPointer);

    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;
    // Puts the caret at the end of the task's text unless it stands there; nothing without a
    // composer, a selection or the node.
    void settleSelectionBeforeToggle(const QString &nodeId) const;
    static void settleSelectionBefore(folivane::Editor &editor, const QString &nodeId);

private:
    folivane::Editor *m_editor;
    ListStyleInputs m_inputs;
    std::function<void(int)> m_markPointer;
};

} // namespace zd
