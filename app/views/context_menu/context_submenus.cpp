// The five submenus of the editor's context menu and the start value dialog of numbered
// lists.
#include "views/context_menu/editor_context_menu.h"

#include "views/context_menu/context_menu_widgets.h"
#include "views/editor/rich_doc_editor.h"
#include "core/editor/block_selection.h"
#include "core/editor/block_writer.h"
#include "core/editor/inline_attributions.h"
#include "core/editor/task_registries.h"
#include "core/editor/wys_controller.h"
#include "core/insert/insert_menu.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/flow_layout.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace zd {

using namespace folivane;

namespace {

// Fills the submenus that open from rows of the editor's context menu, and runs the dialog that
// asks for a list's start value. Each show method checks that the menu is open, reads the editor
// state it needs, works out its opener row's top and hands showSubmenu a builder that adds items
// to a column. Taps run later, so they hold guarded pointers and look up the controller or editor
// again at that moment. Both colour panels share the recent colours in m_colors. The dialog passes
// its number to a detached coroutine, which writes it to the list item.
constexpr char32_t kSubIconCheck = 58984;
constexpr char32_t kSubIconCross = 58829;

QColor subOpacity(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}

// Six upper-case digits without "#", or none.
std::optional<QString> subHexOf(const std::optional<QString> &color) {
    if (!color)
        return std::nullopt;
    QString hex = color->trimmed();
    hex.remove(QLatin1Char('#'));
    // Eight digits are read as alpha first, so the last six are kept: "#80ffcc00" becomes
    // "80ffcc00", then "ffcc00", and is returned as "FFCC00".
    if (hex.size() == 8)
        hex = hex.right(6);
    // Other lengths give none, short forms included: "#fc0" has three digits left here, so no
    // swatch is marked as active for it.
    if (hex.size() != 6)
        return std::nullopt;
    return hex.toUpper();
}

// Spacing is a real widget with a fixed height, so that gaps sit in the same column as the items.
// The parent owns it.
QWidget *subGap(QWidget *parent, int height) {
    auto *gap = new QWidget(parent);
    gap->setFixedHeight(height);
    return gap;
}

QWidget *subCaption(QWidget *parent, const QString &text, const QColor &ink, int above) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(11);
    f.setWeight(QFont::Medium);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, subOpacity(ink, 0.7));
    label->setPalette(pal);
    // The left inset is fixed, while the space above is the caller's choice: the first caption of
    // the Format submenu asks for 8 and the later ones for 6.
    label->setContentsMargins(16, above, 0, 2);
    return label;
}

// One cell of the font size row: the text painted in it, the longer text for its tooltip, and the
// factor that is both compared with the active size and sent to the controller.
struct SubSizeChoice {
    QString cell;
    QString tooltip;
    double scale;
};

// Built anew for each row, so the labels follow the language that is current when the submenu
// opens. The factors lie at least 0.15 apart, which fontSizeRow relies on when it matches with a
// tolerance of 0.01.
std::vector<SubSizeChoice> subSizeChoices() {
    const auto &t = S::current();
    return {{t.ctxmenu_size_small(), t.ctxmenu_size_small(), 0.85},
            {t.ctxmenu_size_standard(), t.ctxmenu_size_normal(), 1.0},
            {t.ctxmenu_size_large(), t.ctxmenu_size_large(), 1.2},
            {t.ctxmenu_size_extra_large(), t.ctxmenu_size_extra_large_tip(), 1.5}};
}

} // namespace

// ---- Format

QWidget *EditorContextMenu::colorPanel(QWidget *parent, bool highlight, const std::optional<QString> &activeHex) {
    // The state is read without a check, so the menu must be open when this is called;
    // showFormatSubmenu tests m_open before it builds its panels.
    const ContextMenuState &s = *m_open;
    const QString locale = QLocale().name();
    const ColorPalette &palette = highlight ? highlightColorPalette() : textColorPalette();
    QStringList warm;
    QStringList cool;
    // The split goes by position, not by hue: entries 0 to 7 of the palette form the first row and
    // those from 8 on the second. Reordering a palette therefore moves colours between the rows.
    for (size_t i = 0; i < palette.size(); ++i)
        (i < 8 ? warm : cool) << palette[i].first;
    // A copy of the list, taken when the panel is built. A tap that pushes a new colour changes
    // m_colors but not the row already on screen; the colour appears there the next time a panel
    // is built.
    const QStringList recent = highlight ? m_colors->recentHighlightHexes : m_colors->recentTextColorHexes;
    QPointer<EditorContextMenu> self(this);
    // Records the colour, then hands it (or none) to the controller.
    auto apply = [self, highlight](const std::optional<QString> &hex) {
        if (!self)
            return;
        EditorColorState &colors = *self->m_colors;
        // Only a real colour is recorded. Clearing passes none, so it leaves the last used colour
        // and the recent list as they were.
        if (hex) {
            (highlight ? colors.lastHighlightHex : colors.lastTextColorHex) = *hex;
            EditorColorState::pushRecentColor(highlight ? colors.recentHighlightHexes : colors.recentTextColorHexes, *hex);
        }
        // The colour has been recorded by now, so it stays among the recent ones even when there
        // is no controller to apply it.
        WysController *controller = self->controller();
        if (!controller)
            return;
        // Hex values travel without "#" through the panel, the recent lists and the zdHex
        // property; the sign is put back only where a QColor is made or a colour name is looked
        // up.
        const std::optional<QColor> color = hex ? std::optional<QColor>(QColor(QLatin1Char('#') + *hex)) : std::nullopt;
        if (highlight)
            controller->formatting().highlight(color);
        else
            controller->formatting().textColor(color);
    };
    // Copied out of the state because the painters below capture them and run long after this
    // method has returned, when the menu's state may have changed or gone.
    const QColor ink = s.ink;
    const QColor surface = s.surface;
    auto swatch = [&](QWidget *row, const QString &hex, const QString &label) {
        const QColor color(QLatin1Char('#') + hex);
        // Compared without regard to case, since subHexOf returns upper case while palette and
        // recent values keep the case they were stored in. Without an active colour no swatch is
        // marked.
        const bool active = activeHex && activeHex->compare(hex, Qt::CaseInsensitive) == 0;
        auto *cell = new ContextMenuCell(
            row,
            [color, active, ink, surface](QPainter &p, const QRectF &box, bool hovered) {
                const QRectF circle = box.adjusted(1, 1, -1, -1);
                p.setBrush(color);
                // The ring shows three states: 2 wide at 0.6 for the active colour, otherwise 0.5
                // wide at 0.45 under the pointer and 0.25 at rest. Active wins over hovered.
                p.setPen(QPen(subOpacity(ink, active ? 0.6 : (hovered ? 0.45 : 0.25)), active ? 2 : 0.5));
                p.drawEllipse(circle);
                // The check mark is a glyph of the icon font. Without that font it is left out and
                // the thicker ring alone marks the active colour.
                if (active && MaterialIcons::available()) {
                    p.setFont(MaterialIcons::font(13));
                    // The mark is drawn on top of the swatch, so its ink is picked from the
                    // swatch's own colour and the menu surface; the plain menu ink could vanish on
                    // a dark or light swatch.
                    p.setPen(inkOnColor(color, surface));
                    p.drawText(box, Qt::AlignCenter, MaterialIcons::text(kSubIconCheck));
                }
            },
            [self, apply, hex] {
                apply(hex);
                // Applying a colour runs editor code, so the guarded pointer is tested again
                // before the menu is asked to close.
                if (self)
                    self->scheduleCloseAll();
            });
        cell->setObjectName(QStringLiteral("editorContextSwatch"));
        cell->setAccessibleName(label);
        cell->setProperty("zdHex", hex);
        cell->setProperty("zdSelected", active);
        cell->setToolTip(label);
        cell->setFixedSize(22, 22);
        return cell;
    };
    auto *panel = new QWidget(parent);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(0);
    auto wrapRow = [&](const std::vector<std::pair<QString, QString>> &items, bool withClear) {
        auto *row = new QWidget(panel);
        FlowLayout::Style style;
        style.itemGap = 3;
        style.lineGap = 3;
        style.holdHostHeight = true;
        auto *flow = new FlowLayout(style, row);
        // Swatches are made as children of the row, so they go when the row goes. The flow layout
        // wraps them onto further lines when the panel is too narrow for all of them.
        for (const auto &[hex, label] : items)
            flow->addWidget(swatch(row, hex, label));
        // The clear cell comes after the last swatch in the same flow and has the same 22 by 22
        // size, so it wraps as one more swatch would.
        if (withClear) {
            const QString tip = S::current().ctxmenu_clear_formatting();
            auto *clear = new ContextMenuCell(
                row,
                [ink](QPainter &p, const QRectF &box, bool hovered) {
                    p.setBrush(hovered ? subOpacity(ink, 0.08) : Qt::transparent);
                    p.setPen(QPen(subOpacity(ink, 0.25), 0.5));
                    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
                    if (MaterialIcons::available()) {
                        p.setFont(MaterialIcons::font(14));
                        p.setPen(subOpacity(ink, 0.6));
                        p.drawText(box, Qt::AlignCenter, MaterialIcons::text(kSubIconCross));
                    }
                },
                [self, apply] {
                    // None reaches just the attribute this panel stands for: in the highlight
                    // panel it removes the highlight and leaves the text colour, and the other way
                    // round. The Clear formatting item of the submenu is a separate action.
                    apply(std::nullopt);
                    if (self)
                        self->scheduleCloseAll();
                });
            clear->setObjectName(QStringLiteral("editorContextClearSwatch"));
            clear->setAccessibleName(tip);
            clear->setToolTip(tip);
            clear->setFixedSize(22, 22);
            flow->addWidget(clear);
        }
        column->addWidget(row);
    };
    // With no recent colours the caption, the row and the divider are all left out, so the panel
    // starts directly with the palette.
    if (!recent.isEmpty()) {
        auto *caption = new QLabel(S::current().ctxmenu_recent(), panel);
        QFont f = caption->font();
        f.setPixelSize(10);
        caption->setFont(f);
        QPalette pal = caption->palette();
        pal.setColor(QPalette::WindowText, subOpacity(ink, 0.5));
        caption->setPalette(pal);
        column->addWidget(caption);
        column->addSpacing(3);
        std::vector<std::pair<QString, QString>> items;
        for (const QString &hex : recent) {
            const auto name = highlight ? getHighlightColorName(QLatin1Char('#') + hex) : getTextColorName(QLatin1Char('#') + hex);
            // A recent colour that has no name in the lookup is labelled with its bare hex digits,
            // so the tooltip and the accessible name are never left without text for it.
            items.emplace_back(hex, name ? colorLabelFor(*name, locale) : hex);
        }
        wrapRow(items, false);
        column->addSpacing(4);
        auto *divider = new QWidget(panel);
        divider->setFixedHeight(1);
        // A plain widget paints no background of its own accord; with auto fill on, the Window
        // colour set below becomes the visible line.
        divider->setAutoFillBackground(true);
        QPalette dp = divider->palette();
        dp.setColor(QPalette::Window, subOpacity(ink, 0.1));
        divider->setPalette(dp);
        column->addWidget(divider);
        column->addSpacing(4);
    }
    wrapRow(buildColorRow(palette, warm, locale), false);
    column->addSpacing(3);
    // The clear cell is asked for once, at the end of the second palette row.
    wrapRow(buildColorRow(palette, cool, locale), true);
    return panel;
}

QWidget *EditorContextMenu::fontSizeRow(QWidget *parent, std::optional<double> activeSize) {
    const QColor ink = m_open->ink;
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(0);
    QPointer<EditorContextMenu> self(this);
    for (const SubSizeChoice &choice : subSizeChoices()) {
        // Sizes are floating point factors, so they are matched within 0.01: an active 1.205 marks
        // the 1.2 cell, while 1.25 marks none. If the selection reports no size, no cell is
        // marked, not even the one for 1.0.
        const bool selected = activeSize && std::abs(*activeSize - choice.scale) < 0.01;
        QFont font = row->font();
        font.setPixelSize(11);
        font.setWeight(selected ? QFont::ExtraBold : QFont::DemiBold);
        const QString label = choice.cell;
        auto *cell = new ContextMenuCell(
            row,
            [=](QPainter &p, const QRectF &box, bool hovered) {
                const QRectF r = box.adjusted(1.5, 0, -1.5, 0);
                p.setBrush(selected ? subOpacity(ink, 0.12) : (hovered ? subOpacity(ink, 0.06) : QColor(Qt::transparent)));
                p.setPen(QPen(subOpacity(ink, 0.25), 0.5));
                p.drawRoundedRect(r, 4, 4);
                p.setFont(font);
                p.setPen(ink);
                // The text is shortened to the cell: a box 60 wide leaves r at 57, and the label
                // may take 55 before it ends in an ellipsis. The full wording is still in the
                // tooltip.
                p.drawText(r, Qt::AlignCenter, QFontMetricsF(font).elidedText(label, Qt::ElideRight, r.width() - 2));
            },
            [self, scale = choice.scale] {
                if (!self)
                    return;
                if (WysController *controller = self->controller())
                    controller->formatting().fontSize(scale);
                self->scheduleCloseAll();
            });
        cell->setObjectName(QStringLiteral("editorContextSizeCell"));
        cell->setAccessibleName(choice.cell);
        cell->setToolTip(choice.tooltip);
        cell->setProperty("zdSelected", selected);
        cell->setFixedHeight(24);
        // Equal stretch gives the cells the same share of the row's width, whatever the length of
        // their labels.
        layout->addWidget(cell, 1);
    }
    return row;
}

void EditorContextMenu::showFormatSubmenu() {
    if (!m_open || !mounted())
        return;
    const ContextMenuState &s = *m_open;
    const auto &t = S::current();
    // Read once, before the submenu is built. The marks on the swatches and size cells show the
    // styles at that moment and do not follow later changes.
    const ActiveInlineStyles active = m_editor->state().inlineFormatting().getActiveStylesAtSelection();
    QPointer<EditorContextMenu> self(this);
    QPointer<RichDocEditor> editor(m_editor);
    // Turns a formatting method without arguments into a tap. The controller is looked up when the
    // tap happens, not when the item is built, so a tap after the menu or controller has gone does
    // nothing.
    auto viaController = [self](void (WysFormatting::*op)()) {
        return [self, op] {
            if (self && self->controller())
                (self->controller()->formatting().*op)();
        };
    };
    // The submenu is placed level with the row that opens it, and that row's position depends on
    // which rows are listed above it in this particular menu.
    const double itemTop = contextMenuItemTop(formatOpenerRowsAbove(s.rows));
    // The builder captures locals by reference, `s` and `active` among them, so it has to run
    // before this method returns. The taps it creates hold their own copies.
    showSubmenu(itemTop, 280, 680, t.ctxmenu_format(), [&](QWidget *parent, QVBoxLayout *column) {
        using Kind = ContextMenuRowSpec::Kind;
        auto add = [&](const QString &label, char32_t icon, bool enabled, std::function<void()> tap) {
            column->addWidget(buildSubItem(parent, {Kind::subItem, label, icon, enabled, false, std::nullopt, std::move(tap)}));
        };
        add(t.ctxmenu_bold(), 57912, true, viaController(&WysFormatting::bold));
        add(t.ctxmenu_italic(), 57919, true, viaController(&WysFormatting::italic));
        add(t.ctxmenu_underline(), 57929, true, viaController(&WysFormatting::underline));
        add(t.ctxmenu_strikethrough(), 57943, true, viaController(&WysFormatting::strike));
        column->addWidget(subGap(parent, 7));
        // The editor's own callback takes precedence when it is set; the controller's inline code
        // is the fallback. The callback is looked up at tap time, so a later change to the
        // parameters counts.
        add(t.ctxmenu_inline_code(), 59503, true, [editor, code = viaController(&WysFormatting::codeInline)] {
            if (editor && editor->params().insertMenuActions.onCodeInline)
                editor->params().insertMenuActions.onCodeInline();
            else
                code();
        });
        column->addWidget(subGap(parent, 7));
        column->addWidget(subCaption(parent, t.ctxmenu_highlight(), s.ink, 8));
        column->addWidget(colorPanel(parent, true, subHexOf(active.highlight)));
        column->addWidget(subCaption(parent, t.ctxmenu_text_color(), s.ink, 6));
        column->addWidget(colorPanel(parent, false, subHexOf(active.textColor)));
        column->addWidget(subCaption(parent, t.ctxmenu_font_size(), s.ink, 6));
        column->addWidget(fontSizeRow(parent, active.fontSize));
        column->addWidget(subGap(parent, 7));
        // Enabled only with a selection, unlike the style items above it, which are offered at a
        // bare caret too.
        add(t.ctxmenu_clear_formatting(), 57913, s.hasSelection, viaController(&WysFormatting::clearInlineFormatting));
        column->addWidget(subGap(parent, 4));
    });
}

// ---- Paragraph

void EditorContextMenu::showParagraphSubmenu() {
    if (!m_open || !mounted())
        return;
    const ContextMenuState &s = *m_open;
    const auto &t = S::current();
    RichDocEditorState &state = m_editor->state();
    const auto selection = state.composer() ? state.composer()->selection() : std::nullopt;
    // Three outcomes matter: 1 to 6 marks a heading item, 0 marks normal text, and none marks
    // nothing. None remains when there is no selection or its extent is not in a paragraph node.
    std::optional<int> level;
    int candidates = 0;
    if (selection) {
        // The extent decides, that is, the end of the selection that moves. In a selection over
        // several blocks the marked level is the one of the block where it ends.
        if (auto paragraph = nodeAs<ParagraphNode>(state.tryGetNodeById(selection->extent().nodeId()))) {
            level = BlockWriter::detectHeadingLevelFromAttr(paragraph->text());
            // The level found on the text wins; the stored metadata is asked only when the text
            // gives none. A stored 2 marks Heading 2, while a missing or non-numeric value fails
            // the conversion and counts as 0, normal text.
            if (!level) {
                bool ok = false;
                const int stored = paragraph->getMetadataValue(QStringLiteral("qxHeadingLevel")).toInt(&ok);
                level = ok ? stored : 0;
            }
        }
        if (const MutableDocument *document = state.tryGetDocumentOrNull())
            candidates = int(selectedBodyNodeIds(*document, selection).size());
    }
    // Columns and free layout gather several blocks, so they need at least two selected body nodes
    // as well as a host with sections enabled. With a bare caret or a single block the three items
    // are shown but disabled.
    const bool canColumns = m_host && m_host->sectionsEnabled() && candidates > 1;
    const bool canFree = canColumns;
    QPointer<EditorContextMenu> self(this);
    QPointer<RichDocEditor> editor(m_editor);
    // Like the wrapper in the Format submenu, but for any operation on the controller, so that
    // items with an argument, inserts and sections can share it. The operation is copied into the
    // tap.
    auto withController = [self](std::function<void(WysController &)> op) {
        return [self, op] {
            if (self && self->controller())
                op(*self->controller());
        };
    };
    // Through the controller, which gives the editor back its focus and selection first.
    auto align = [self](const char *value) {
        return [self, value] {
            if (self && self->controller())
                self->controller()->safeExecute(
                    [value](RichDocEditorState &s) { s.blockFormatting().setBlockAlign(QString::fromLatin1(value)); });
        };
    };
    const double itemTop = contextMenuItemTop(paragraphOpenerRowsAbove(s.rows));
    showSubmenu(itemTop, 200, contextSubmenuHeight(21, 4), t.ctxmenu_paragraph(), [&](QWidget *parent, QVBoxLayout *column) {
        using Kind = ContextMenuRowSpec::Kind;
        auto add = [&](const QString &label, char32_t icon, bool enabled, bool selected, std::function<void()> tap) {
            column->addWidget(buildSubItem(parent, {Kind::subItem, label, icon, enabled, selected, std::nullopt, std::move(tap)}));
        };
        const QString headings[] = {t.ctxmenu_heading_1(), t.ctxmenu_heading_2(), t.ctxmenu_heading_3(),
                                    t.ctxmenu_heading_4(), t.ctxmenu_heading_5(), t.ctxmenu_heading_6()};
        const char32_t headingIcons[] = {58368, 58369, 58363, 58365, 58366, 58367};
        // Levels count from 1 and the arrays from 0, hence i - 1. The level is captured by value,
        // so each item keeps its own; comparing with an empty `level` is false, and then no
        // heading is marked.
        for (int i = 1; i <= 6; ++i)
            add(headings[i - 1], headingIcons[i - 1], true, level == i,
                withController([i](WysController &c) { c.formatting().heading(i); }));
        add(t.ctxmenu_normal_text(), 57954, true, level == 0, withController([](WysController &c) { c.formatting().heading(0); }));
        column->addWidget(subGap(parent, 7));
        add(t.ctxmenu_bullet_list(), 57921, true, false, withController([](WysController &c) { c.formatting().bullet(); }));
        add(t.ctxmenu_numbered_list(), 57922, true, false, withController([](WysController &c) { c.formatting().ordered(); }));
        add(t.ctxmenu_checklist(), 59870, true, false, withController([](WysController &c) { c.formatting().task(); }));
        column->addWidget(subGap(parent, 7));
        add(t.ctxmenu_blockquote(), 57924, true, false, withController([](WysController &c) { c.formatting().quote(); }));
        add(t.ctxmenu_collapsible(), 58839, true, false, withController([](WysController &c) { c.inserts().foldMarker(); }));
        column->addWidget(subGap(parent, 7));
        add(t.ctxmenu_align_left(), 57910, true, false, align("left"));
        add(t.ctxmenu_align_center(), 57908, true, false, align("center"));
        add(t.ctxmenu_align_right(), 57911, true, false, align("right"));
        add(t.ctxmenu_justify(), 57909, true, false, align("justify"));
        column->addWidget(subGap(parent, 7));
        add(t.ctxmenu_columns_2(), 59628, canColumns, false, withController([](WysController &c) { c.sections().makeSection(2); }));
        add(t.ctxmenu_columns_3(), 59635, canColumns, false, withController([](WysController &c) { c.sections().makeSection(3); }));
        add(t.ctxmenu_free_layout(), 57363, canFree, false, withController([](WysController &c) { c.sections().makeFreeSection(); }));
    });
}

// ---- Insert

void EditorContextMenu::showInsertSubmenu() {
    if (!m_open || !mounted())
        return;
    const auto &t = S::current();
    QPointer<RichDocEditor> editor(m_editor);
    QPointer<EditorContextMenu> self(this);
    // Takes a pointer to a member of InsertMenuActions, so one wrapper serves all the callbacks.
    // The member is read at tap time; if it is not set the item stays in the menu and the tap does
    // nothing.
    auto action = [editor](InsertMenuActions::Action InsertMenuActions::*member) {
        return [editor, member] {
            if (editor && editor->params().insertMenuActions.*member)
                (editor->params().insertMenuActions.*member)();
        };
    };
    const double itemTop = contextMenuItemTop(insertOpenerRowsAbove(m_open->rows));
    showSubmenu(itemTop, 220, 628, t.ctxmenu_insert(), [&](QWidget *parent, QVBoxLayout *column) {
        using Kind = ContextMenuRowSpec::Kind;
        auto add = [&](const QString &label, char32_t icon, std::function<void()> tap) {
            column->addWidget(buildSubItem(parent, {Kind::subItem, label, icon, true, false, std::nullopt, std::move(tap)}));
        };
        add(t.ctxmenu_link(), 57936, [self] {
            if (self && self->controller())
                self->controller()->links().link();
        });
        add(t.ctxmenu_image(), 58356, action(&InsertMenuActions::onImage));
        // Goes straight to the controller, whereas the item with the same label in the Format
        // submenu asks the editor's onCodeInline callback first.
        add(t.ctxmenu_inline_code(), 59503, [self] {
            if (self && self->controller())
                self->controller()->formatting().codeInline();
        });
        // The editor's callback comes first and the controller's rule block is used only when none
        // is set, so exactly one of the two runs and a tap cannot insert two rules.
        add(t.ctxmenu_horizontal_rule(), 61704, [self, editor] {
            if (editor && editor->params().insertMenuActions.onHr)
                editor->params().insertMenuActions.onHr();
            else if (self && self->controller())
                self->controller()->inserts().hrBlock();
        });
        column->addWidget(subGap(parent, 7));
        add(t.ctxmenu_table(), 57957, action(&InsertMenuActions::onTable));
        add(t.ctxmenu_code_block(), 60115, action(&InsertMenuActions::onFenceCode));
        add(t.ctxmenu_attachment(), 57894, action(&InsertMenuActions::onAttach));
        add(t.ctxmenu_math_formula(), 57930, action(&InsertMenuActions::onMath));
        // The hook belongs to the editor state rather than to the menu actions, so it is reached
        // through safeExecute and tested there; with no hook set nothing opens.
        add(t.ctxmenu_formula_editor(), 59999, [self] {
            if (self && self->controller())
                self->controller()->safeExecute([](RichDocEditorState &s) {
                    if (s.mathHooks.openFormulaEditorFromMenu)
                        s.mathHooks.openFormulaEditorFromMenu();
                });
        });
        column->addWidget(subGap(parent, 7));
        add(t.ctxmenu_diagram(), 58621, action(&InsertMenuActions::onDiagram));
        add(t.ctxmenu_whiteboard(), 59505, action(&InsertMenuActions::onCanvas));
        add(t.ctxmenu_drawing(), 62980, action(&InsertMenuActions::onInkCanvas));
        column->addWidget(subGap(parent, 7));
        add(t.ctxmenu_decorations(), 57811, action(&InsertMenuActions::onDecoration));
    });
}

// ---- AI

void EditorContextMenu::showAiSubmenu() {
    // Besides an open menu this needs the AI flag in the menu's state, so a stray call cannot show
    // the submenu where the menu offers no AI row.
    if (!m_open || !mounted() || !m_open->showAi)
        return;
    const auto &t = S::current();
    // Actions that work on chosen text are disabled without a selection; continuing, templates and
    // the document-wide items stay enabled.
    const bool sel = m_open->hasSelection;
    QPointer<EditorContextMenu> self(this);
    // The menus go before the action starts, so that its panel opens with nothing above it.
    auto run = [self](EditorMenuAiAction kind) {
        return [self, kind] {
            if (!self)
                return;
            // The host is read before the menus close, so that the last step no longer depends on
            // this object.
            EditorMenuHost *host = self->m_host;
            self->closeAllMenus();
            if (host)
                host->runAiAction(kind);
        };
    };
    const double itemTop = contextMenuItemTop(aiOpenerRowsAbove(m_open->rows));
    showSubmenu(itemTop, 220, 467, t.ctxmenu_ai_operations(), [&](QWidget *parent, QVBoxLayout *column) {
        using Kind = ContextMenuRowSpec::Kind;
        using A = EditorMenuAiAction;
        auto add = [&](const QString &label, char32_t icon, bool enabled, A kind) {
            column->addWidget(buildSubItem(parent, {Kind::subItem, label, icon, enabled, false, std::nullopt, run(kind)}));
        };
        add(t.ctxmenu_ai_continue(), 59620, true, A::continueWriting);
        add(t.ctxmenu_ai_rewrite(), 59205, sel, A::rewrite);
        add(t.ctxmenu_ai_translate(), 59618, sel, A::translate);
        add(t.ctxmenu_ai_summarize(), 61553, sel, A::summarize);
        add(t.ctxmenu_ai_explain(), 59663, sel, A::explain);
        column->addWidget(subGap(parent, 6));
        add(t.ctxmenu_ai_ask(), 58409, sel, A::askAi);
        column->addWidget(subGap(parent, 6));
        add(t.ctxmenu_ai_template(), 59803, true, A::aiTemplate);
        add(t.ctxmenu_ai_action_items(), 59057, true, A::actionItems);
        add(t.ctxmenu_ai_key_points(), 57921, true, A::keyPoints);
        add(t.ctxmenu_ai_outline(), 59614, true, A::outline);
        add(t.ctxmenu_ai_summary_card(), 61319, true, A::summaryCard);
    });
}

// ---- List Number

void EditorContextMenu::showListNumberSubmenu(std::shared_ptr<const ListItemNode> item) {
    // The item comes in as a shared pointer and the taps keep copies of it, so the node object
    // outlives the submenu even if the document drops it.
    if (!m_open || !mounted() || !item)
        return;
    const auto &t = S::current();
    QPointer<RichDocEditor> editor(m_editor);
    QPointer<EditorContextMenu> self(this);
    // Continue numbering is offered only when this item has a start number of its own; without one
    // there is nothing to undo and the entry is disabled.
    const bool custom = m_editor->state().listTasks().listStartNumberOf(item->id()).has_value();
    // None and a number go through the same call: none is what Continue numbering sends, and 1 is
    // what Restart sends.
    auto setStart = [editor, item](std::optional<qint64> number) {
        return [editor, item, number] {
            if (editor)
                editor->state().blockFormatting().setListStartNumber(item, number);
        };
    };
    const double itemTop = contextMenuItemTop(listNumberOpenerRowsAbove(m_open->rows));
    showSubmenu(itemTop, 200, 158, t.ctxmenu_list_number(), [&](QWidget *parent, QVBoxLayout *column) {
        using Kind = ContextMenuRowSpec::Kind;
        column->addWidget(buildSubItem(parent, {Kind::subItem, t.ctxmenu_continue_numbering(), 58824, custom, false,
                                                std::nullopt, setStart(std::nullopt)}));
        column->addWidget(buildSubItem(parent, {Kind::subItem, t.ctxmenu_restart_at_1(), 58368, true, false,
                                                std::nullopt, setStart(1)}));
        column->addWidget(subGap(parent, 7));
        column->addWidget(buildSubItem(parent, {Kind::subItem, t.ctxmenu_set_start_value(), 61591, true, false,
                                                std::nullopt, [self, item] {
                                                    if (!self)
                                                        return;
                                                    // The menus close before the dialog is asked for, so
                                                    // it does not open beneath them.
                                                    self->closeAllMenus();
                                                    self->showSetListStartNumberDialog(item);
                                                }}));
    });
}

// ---- the start value dialog

std::optional<qint64> EditorContextMenu::parseStartNumber(const QString &text) {
    // Accepts an optional sign and then either 0x with hex digits or plain decimal digits, and the
    // whole text must match: "0x1F" gives 31 and "-5" gives -5, while "1.5", "12a", a lone "0x"
    // and empty text give none.
    static const QRegularExpression form(QStringLiteral("^([+-]?)(?:0[xX]([0-9A-Fa-f]+)|([0-9]+))$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    // The hex group holds the digits without "0x", hence the explicit base 16. Base 10 is explicit
    // too, so "010" is ten and not octal eight.
    const qint64 magnitude = m.capturedLength(2) > 0 ? m.captured(2).toLongLong(&ok, 16) : m.captured(3).toLongLong(&ok, 10);
    // Digits that do not fit in 64 bits end here: "9223372036854775807" passes, one more gives
    // none. The sign is applied afterwards, so "-9223372036854775808" is refused as well.
    if (!ok)
        return std::nullopt;
    return m.captured(1) == QLatin1String("-") ? -magnitude : magnitude;
}

// The rule that both OK and Enter use: a list starts at 1 or higher. " 12 " gives 12 and "0x10"
// gives 16, while "0" and "-3" parse but are turned down here.
std::optional<qint64> EditorContextMenu::acceptedStartNumber(const QString &text) {
    const auto value = parseStartNumber(text);
    if (!value || *value < 1)
        return std::nullopt;
    return value;
}

namespace {

// The dialog's content: the title, the field and the two buttons.
class ListStartDialogContent : public QWidget {
public:
    // Built without a parent; the builder returns it to the dialog code, which takes it from
    // there. The buttons and the field are public so that the builder can connect them.
    ListStartDialogContent(const QString &initial, const QColor &surface, const QColor &ink) {
        setObjectName(QStringLiteral("listStartNumberDialog"));
        setMinimumWidth(280);
        const auto &t = S::current();
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(22, 18, 22, 14);
        column->setSpacing(10);
        auto *title = new QLabel(t.ctxmenu_set_start_value(), this);
        QFont tf = title->font();
        tf.setPixelSize(17);
        tf.setWeight(QFont::DemiBold);
        title->setFont(tf);
        QPalette tp = title->palette();
        tp.setColor(QPalette::WindowText, ink);
        title->setPalette(tp);
        column->addWidget(title);
        auto *label = new QLabel(t.ctxmenu_start_number(), this);
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, subOpacity(ink, 0.7));
        label->setPalette(lp);
        column->addWidget(label);
        field = new QLineEdit(initial, this);
        field->setObjectName(QStringLiteral("listStartNumberField"));
        field->setAccessibleName(t.ctxmenu_start_number());
        field->setPlaceholderText(QStringLiteral("1"));
        // Only a hint to on-screen keyboards; it does not restrict what can be typed or pasted, so
        // the text still has to go through acceptedStartNumber.
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        field->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;color:%1;border:none;border-bottom:1px solid %2;"
                                            "padding:4px 0;}QLineEdit:focus{border-bottom:1px solid %1;}")
                                 .arg(ink.name(QColor::HexArgb), subOpacity(ink, 0.3).name(QColor::HexArgb)));
        column->addWidget(field);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        cancel = new QPushButton(t.ctxmenu_cancel(), this);
        ok = new QPushButton(t.ctxmenu_ok(), this);
        // Push buttons inside a dialog are auto default, and Enter in the field could then press
        // one of them. Switching that off leaves Enter to the field's own handler, which closes
        // the dialog only for an accepted value.
        cancel->setAutoDefault(false);
        ok->setAutoDefault(false);
        cancel->setFlat(true);
        ok->setFlat(true);
        cancel->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:6px 10px;}").arg(subOpacity(ink, 0.7).name(QColor::HexArgb)));
        ok->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:6px 10px;font-weight:600;}").arg(ink.name(QColor::HexArgb)));
        buttons->addWidget(cancel);
        buttons->addWidget(ok);
        column->addLayout(buttons);
        // The corners outside the rounded shape must stay unpainted, so the widget leaves its
        // background to paintEvent.
        setAutoFillBackground(false);
        m_surface = surface;
        m_ink = ink;
    }
    QLineEdit *field = nullptr;
    QPushButton *cancel = nullptr;
    QPushButton *ok = nullptr;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(m_surface);
        p.setPen(QPen(subOpacity(m_ink, 0.15), 1));
        // The half pixel inset centres the 1 wide outline within the outermost pixels; without it
        // half of the line would fall outside the widget and be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    QColor m_surface;
    QColor m_ink;
};

} // namespace

// Takes what it needs from the item and the editor, not from m_open, because the submenu closes
// the menus before calling it.
void EditorContextMenu::showSetListStartNumberDialog(std::shared_ptr<const ListItemNode> item) {
    if (!item || !mounted())
        return;
    const auto current = m_editor->state().listTasks().listStartNumberOf(item->id());
    // The field starts with the item's own start number, or with 1 when it has none.
    const QString initial = current ? QString::number(*current) : QStringLiteral("1");
    const QString paper = m_editor->params().paperColorHex;
    const QColor surface = paper.isEmpty() ? m_editor->palette().color(QPalette::Window) : colorFromHex(paper);
    const QColor ink = inkColorFor(paper);
    DialogBuilder builder = [initial, surface, ink](QWidget *) -> QWidget * {
        auto *content = new ListStartDialogContent(initial, surface, ink);
        QLineEdit *field = content->field;
        QObject::connect(content->cancel, &QPushButton::clicked, content, [content] { DialogRoute::pop(content); });
        QObject::connect(content->ok, &QPushButton::clicked, content, [content, field] {
            const auto value = acceptedStartNumber(field->text());
            // OK closes the dialog whatever the field holds. Text that is not accepted is handed
            // on as none, which the waiting task treats just like Cancel.
            DialogRoute::pop(content, value ? std::optional<QVariant>(QVariant::fromValue(*value)) : std::nullopt);
        });
        // Enter takes only a value it accepts; anything else keeps the dialog open.
        QObject::connect(field, &QLineEdit::returnPressed, content, [content, field] {
            if (const auto value = acceptedStartNumber(field->text()))
                DialogRoute::pop(content, QVariant::fromValue(*value));
        });
        // Waits for the next turn of the event loop, since the content is not yet in a dialog
        // while the builder runs. Naming the field as context drops the call if the field is
        // destroyed first.
        QTimer::singleShot(0, field, [field] {
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
        });
        return content;
    };
    QPointer<RichDocEditor> editor(m_editor);
    // The coroutine's lambda captures nothing and takes all it uses as parameters. Parameters are
    // moved or copied into the coroutine frame, while captures would live in the temporary lambda
    // object and be gone once the coroutine resumes after its first suspension.
    auto task = [](QPointer<RichDocEditor> editor, DialogBuilder builder, std::shared_ptr<const ListItemNode> item) -> QCoro::Task<void> {
        QWidget *context = editor.data();
        const std::optional<QVariant> chosen = co_await showFixedDialog(context, std::move(builder));
        // The editor can be closed while the dialog waits, so both the pointer and the state are
        // tested again after co_await. No choice, from Cancel or refused text, ends here as well.
        if (!chosen || !editor || !editor->state().mounted())
            co_return;
        // The item may have gone while the dialog was open: then nothing changes.
        if (!editor->state().tryGetNodeById(item->id()))
            co_return;
        // The shared pointer keeps the node object alive but not its place in the document, which
        // is why the lookup by id comes before this write.
        editor->state().blockFormatting().setListStartNumber(item, chosen->toLongLong());
    }(editor, std::move(builder), item);
    runDetachedTask(std::move(task), QStringLiteral("[ContextMenu] list start value"));
}

} // namespace zd
