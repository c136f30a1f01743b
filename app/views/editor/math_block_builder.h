#pragma once
// The math block: a paragraph whose metadata names it "math_block" and whose text is a LaTeX
// source, shown as one displayed formula. The builder recognises such nodes and makes their
// view model and component; the component lays out and paints the typeset formula, the hint
// of an empty block or the error, and its whole-block selection. The caret never enters it:
// it answers positions as a block of `textLength` characters (before or after it). Its click
// rule (one press selects, a second within 400 ms opens the formula dialog) and its menu
// entries are kept here for the editor to drive.
#include "core/editor/block_selection.h"
#include "views/editor/custom_blocks.h"

#include "folivane/layout/component.h"
#include "folivane/layout/layout_view_model.h"

#include "core/math/math_typeset_service.h"

#include <QColor>
#include <QDateTime>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zd {

class MathBlockViewModel final : public folivane::SingleColumnLayoutComponentViewModel {
public:
    MathBlockViewModel(QString nodeId, QString latex, int textLength, QString align);

    QString latex;
    int textLength = 1;
    QString align = QStringLiteral("center");

    folivane::MutableComponentViewModelPtr copy() const override;
    bool equals(const folivane::SingleColumnLayoutComponentViewModel &other) const override;
    size_t hash() const override;
};

using EditMathCallback = std::function<void(const QString &nodeId, const QString &latex, const QRectF &anchorRect)>;
using SetAlignCallback = std::function<void(const QString &nodeId, const QString &align)>;

// What a math block asks of the typesetter and how it paints: in the ink colour at
// 1.2 × the editor's font size, in display style.
struct MathBlockStyle {
    QString inkColorHex;
    QString paperColorHex;
    double fontSize = 16;
    double devicePixelRatio = 1;
    double ruleUnit = 0; // the editor's ruled-line unit; 0 without editor typography
    double blockMarginV = 4;
    QString localeName;
    // The block's background: the paper colour where the editor lays out on its typography's
    // paper; none (transparent) otherwise.
    std::optional<QColor> background;
};

class MathBlockComponentBuilder final : public folivane::ComponentBuilder {
public:
    MathBlockComponentBuilder(MathBlockStyle style, EditMathCallback onEditMath, SetAlignCallback onSetAlign,
                                std::shared_ptr<BlockSelectionContext> selectionContext = nullptr);

    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;

    // The ids this builder has recognised as math blocks. Kept per builder, so editors
    // holding nodes of the same id never see each other's blocks; it goes with the builder.
    const std::set<QString> &nodeIds() const { return m_nodeIds; }
    const MathBlockStyle &style() const { return m_style; }

private:
    MathBlockStyle m_style;
    EditMathCallback m_onEditMath;
    SetAlignCallback m_onSetAlign;
    std::shared_ptr<BlockSelectionContext> m_selectionContext;
    mutable std::set<QString> m_nodeIds;
};

// One entry of the block's own menu; an empty id is the separator.
struct MathBlockMenuEntry {
    QString id;
    char32_t icon = 0;
    QString label;
    QString trailing;
};

// The per-block state the editor drives: clicks, the menu and colours.
class MathBlockSurfaceState {
public:
    static constexpr qint64 kDoubleClickMs = 400;
    enum class PressResult { ignored, firstClick, openEditor };

    // A press with `buttons` at `nowMs`: only exactly the primary button counts.
    PressResult onPointerDown(Qt::MouseButtons buttons, qint64 nowMs);
    qint64 lastPointerDownMs() const { return m_lastPointerDownMs; }

    // "#" removed; six digits get "FF" in front; the rest read as hexadecimal ARGB.
    static QColor parseHexColor(const QString &text, const QColor &fallback);
    static std::vector<MathBlockMenuEntry> menuEntries(const QString &align, const QString &localeName);

private:
    qint64 m_lastPointerDownMs = 0;
};

class MathBlockSurface final : public AtomicBlockComponent {
public:
    enum class Content { hint, pending, formula, parseError, otherError };
    static constexpr QRgb kErrorColor = 0xFFD32F2F;
    static constexpr double kSelectionRadius = 6;

    MathBlockSurface(QString key, const MathBlockViewModel &viewModel, MathBlockStyle style,
                       EditMathCallback onEditMath, SetAlignCallback onSetAlign,
                       std::shared_ptr<BlockSelectionContext> selectionContext = nullptr);
    ~MathBlockSurface() override;

    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;

    const QString &nodeId() const { return m_nodeId; }
    const QString &latex() const { return m_latex; }
    const QString &align() const { return m_align; }
    int textLength() const { return m_textLength; }
    Content content() const { return m_content; }
    // The text shown instead of a formula (hint or error); empty while a formula shows.
    QString contentText() const { return m_text; }
    // The formula's box inside the component as shown (after the sideways scroll), for the
    // click rule's nearness test.
    QRectF formulaRect() const { return m_formulaRect.translated(-m_scrollX, 0); }
    // The padded content the selection overlay fills, inside the component.
    QRectF contentRect() const;
    // How the block shows under the editor's current selection.
    BlockSelectionState selectionState() const;
    // A formula wider than the block scrolls sideways: the current offset, its largest value
    // (0 when the formula fits) and a step by `dx` pixels; true when the offset moved.
    double scrollX() const { return m_scrollX; }
    double maxScrollX() const;
    bool scrollBy(double dx);
    QColor inkColor() const { return m_ink; }
    MathBlockSurfaceState &state() { return m_state; }

    // Asks the editor to edit the formula, anchored at `globalRect` (the block's box).
    void openMathEditor(const QRectF &globalRect) const;
    // Runs a chosen menu entry: "edit" opens the editor, an alignment goes to the editor.
    void runMenuEntry(const QString &id, const QRectF &globalRect) const;
    // The block's own menu at a global position over `context`'s window, in the ink over the
    // paper; a choice made while the block is still shown runs (the edit anchored at the box
    // `globalRect` gives then). Answers the menu's panel, null when none shows.
    QWidget *showBlockMenu(QWidget *context, QPointF globalPosition, std::function<QRectF()> globalRect) const;
    // In right-to-left text the left and right icons are mirrored.
    static std::vector<BlockMenuItem> blockMenuItems(const QString &align, const QString &localeName,
                                                     bool rightToLeft = false);
    QColor surfaceColor() const;
    QColor backgroundColor() const { return m_style.background.value_or(QColor(Qt::transparent)); }
    // The selection's opacity as last painted (0 hidden, 1 shown).
    double selectionOpacity() const { return m_fade.opacityAt(QDateTime::currentMSecsSinceEpoch()); }

private:
    void typeset();

    QString m_nodeId;
    QString m_latex;
    int m_textLength;
    QString m_align;
    MathBlockStyle m_style;
    EditMathCallback m_onEditMath;
    SetAlignCallback m_onSetAlign;
    std::shared_ptr<BlockSelectionContext> m_selectionContext;
    MathBlockSurfaceState m_state;

    QColor m_ink;
    double m_scrollX = 0;
    Content m_content = Content::pending;
    QString m_text;
    QImage m_image;
    double m_ascent = 0;
    QRectF m_formulaRect;
    // Delivers a pending typesetting on the interface thread; gone with the component, it
    // leaves the result undelivered.
    std::unique_ptr<QFutureWatcher<MathTypesetResult>> m_watcher;
    // Gone with the component: a menu choice arriving later finds it expired.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // The selection's fade, advanced as the block paints.
    mutable BlockSelectionFade m_fade;
    mutable bool m_fadeTickQueued = false;
};

} // namespace zd
