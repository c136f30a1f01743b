/*
 * Builds the style menu of a section card and carries the user's choice back to the card. Each
 * entry's value is a string made of a kind, a colon and an optional argument, such as
 * "frame:dashed" or "delete:". A coroutine reads the card's current settings into a model, turns
 * the model into entries, waits for the menu to close and hands the chosen string to
 * SectionCardStyles. The label helpers turn stored names into localized text, both for the entries
 * and for the hints that show the current setting beside a submenu.
 */
#include "views/editor/card_style_menu.h"

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/section_colour_row.h"
#include "views/editor/section_preset_grid.h"

#include <QGuiApplication>

namespace zd {

namespace {

// One selectable row. The value is what the menu's task yields when the row is picked, so it must
// be in the kind-and-colon form that applyMenuChoice is given.
FrostedMenuEntry choice(const QString &label, const QString &value, bool marked = false, std::optional<char32_t> icon = {}) {
    FrostedMenuEntry e = FrostedMenuEntry::item(label, value);
    e.selected = marked;
    e.icon = icon;
    return e;
}

// A row that opens children. It sets no value of its own; the choice comes from a child. The hint
// is the current setting, or nothing when there is none to show.
FrostedMenuEntry submenu(const QString &label, char32_t icon, double width, std::optional<QString> hint,
                         std::vector<FrostedMenuEntry> children) {
    FrostedMenuEntry e;
    e.label = label;
    e.icon = icon;
    e.submenuWidth = width;
    e.submenuHint = std::move(hint);
    e.children = std::move(children);
    return e;
}

// An unrecognised name falls through to the sticky label, so a frame added to the menu's list
// needs its own line here or it would read as sticky.
QString frameLabel(const QString &frame) {
    const auto &t = S::current();
    if (frame == QLatin1String("none")) return t.section_frame_none();
    if (frame == QLatin1String("solid")) return t.section_frame_solid();
    if (frame == QLatin1String("dashed")) return t.section_frame_dashed();
    if (frame == QLatin1String("dotted")) return t.section_frame_dotted();
    if (frame == QLatin1String("emphasis")) return t.section_frame_emphasis();
    if (frame == QLatin1String("sketch")) return t.section_frame_sketch();
    return t.section_frame_sticky();
}

// "rounded" has no test of its own: it is the fallback, which also catches unrecognised names.
QString shapeLabel(const QString &shape) {
    const auto &t = S::current();
    if (shape == QLatin1String("rect")) return t.section_shape_rect();
    if (shape == QLatin1String("circle")) return t.section_shape_circle();
    if (shape == QLatin1String("diamond")) return t.section_shape_diamond();
    if (shape == QLatin1String("capsule")) return t.section_shape_capsule();
    if (shape == QLatin1String("hexagon")) return t.section_shape_hexagon();
    return t.section_shape_rounded();
}

// An empty optional compares unequal to each string, so a card with no stored caption position
// gets the "below" label, the default.
QString captionLabel(const std::optional<QString> &caption) {
    const auto &t = S::current();
    if (caption == QStringLiteral("top")) return t.section_caption_above();
    if (caption == QStringLiteral("left")) return t.section_caption_left();
    if (caption == QStringLiteral("right")) return t.section_caption_right();
    return t.section_caption_below();
}

// The shapes in menu order with their icons.
struct ShapeEntry {
    const char *name;
    char32_t icon;
};
constexpr ShapeEntry kShapes[] = {{"rounded", 0xE920}, {"rect", 0xEB54},    {"circle", 0xEF4A},
                                  {"diamond", 0xEAD5}, {"capsule", 0xEB90}, {"hexagon", 0xEB39}};

// How high the menu reckons the preset grid when it places the submenu.
constexpr double kPresetRowHeight = 300;
// Narrower than the 318 given to the submenu that holds the grid, which leaves 18 over.
constexpr double kPresetGridWidth = 300;

} // namespace

// Sticky, sketch and emphasis reuse the frame labels. An unrecognised preset name gets the default
// card label.
QString sectionPresetLabel(const QString &name) {
    const auto &t = S::current();
    if (name == QLatin1String("alert")) return t.section_preset_alert();
    if (name == QLatin1String("success")) return t.section_preset_success();
    if (name == QLatin1String("warning")) return t.section_preset_warning();
    if (name == QLatin1String("info")) return t.section_preset_info();
    if (name == QLatin1String("idea")) return t.section_preset_idea();
    if (name == QLatin1String("focus")) return t.section_preset_focus();
    if (name == QLatin1String("minimal")) return t.section_preset_minimal();
    if (name == QLatin1String("sticky")) return t.section_frame_sticky();
    if (name == QLatin1String("sketch")) return t.section_frame_sketch();
    if (name == QLatin1String("emphasis")) return t.section_frame_emphasis();
    return t.section_card_default();
}

// The entries follow the model alone: the caption submenu, split and merge appear only when the
// model allows them, while preset, colour, frame, shape, move out and delete are present for every
// card.
std::vector<FrostedMenuEntry> cardStyleMenuEntries(const CardStyleMenuModel &model, const QColor &paper, const QColor &ink) {
    const auto &t = S::current();
    std::vector<FrostedMenuEntry> entries;

    FrostedMenuEntry grid;
    grid.height = kPresetRowHeight;
    // Captures copies, since the builder can run after this function has returned and the model
    // reference is no longer valid. Picking a preset closes the menu with its id, so "info" yields
    // "preset:info".
    grid.builder = [paper, ink, preset = model.preset](QWidget *parent, FrostedMenuEntry::Close close) -> QWidget * {
        return new SpatialPresetGrid(
            paper, ink, preset, [](const QString &id) { return sectionPresetLabel(id); },
            [close](const QString &id) { close(QVariant(QStringLiteral("preset:") + id)); }, kPresetGridWidth, parent);
    };
    std::vector<FrostedMenuEntry> presets;
    presets.push_back(std::move(grid));
    // Without a preset the hint stays empty, unlike the frame submenu, which then names the
    // default.
    entries.push_back(submenu(t.section_card_style_preset(), 0xE41D, 318,
                              model.preset ? std::optional(sectionPresetLabel(*model.preset)) : std::nullopt, std::move(presets)));
    entries.push_back(FrostedMenuEntry::separator());

    std::vector<FrostedMenuEntry> colours;
    // A picked colour is appended to the prefix; the bare "color:" is the value that carries no
    // colour.
    colours.push_back(sectionColourRow(
        model.color, [](const QString &hex) { return QVariant(QStringLiteral("color:") + hex); }, QVariant(QStringLiteral("color:"))));
    entries.push_back(submenu(t.section_card_color(), 0xE40A, 280, std::nullopt, std::move(colours)));

    std::vector<FrostedMenuEntry> frames;
    // The bare "frame:" means no frame setting and is marked when the model has none. It differs
    // from "frame:none" below, which is an explicit setting.
    frames.push_back(choice(t.section_card_default(), QStringLiteral("frame:"), !model.frame));
    frames.push_back(FrostedMenuEntry::separator());
    for (const char *name : {"none", "solid", "dashed", "dotted", "emphasis", "sketch", "sticky"}) {
        const QString frame = QString::fromLatin1(name);
        frames.push_back(choice(frameLabel(frame), QStringLiteral("frame:") + frame, model.frame == frame));
    }
    entries.push_back(submenu(t.section_card_frame(), 0xE231, 220, model.frame ? frameLabel(*model.frame) : t.section_card_default(),
                              std::move(frames)));

    std::vector<FrostedMenuEntry> shapes;
    for (const ShapeEntry &s : kShapes) {
        const QString shape = QString::fromLatin1(s.name);
        // The default shape is sent without an argument: rounded yields "shape:", circle yields
        // "shape:circle". The mark still compares the full name, so the model has to hold
        // "rounded" for that row to be marked.
        const QString value = shape == QLatin1String("rounded") ? QStringLiteral("shape:") : QStringLiteral("shape:") + shape;
        shapes.push_back(choice(shapeLabel(shape), value, model.shape == shape, s.icon));
    }
    entries.push_back(submenu(t.section_card_shape(), 0xE72C, 220, shapeLabel(model.shape), std::move(shapes)));

    if (model.imageCard) {
        const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
        std::vector<FrostedMenuEntry> captions;
        // Below is the default position, so it has no argument and is marked when no caption
        // position is stored.
        captions.push_back(choice(t.section_caption_below(), QStringLiteral("caption:"), !model.caption, 0xE258));
        captions.push_back(choice(t.section_caption_above(), QStringLiteral("caption:top"), model.caption == QStringLiteral("top"), 0xE25A));
        // Left and right swap their arrows in right-to-left text.
        captions.push_back(choice(t.section_caption_left(), QStringLiteral("caption:left"), model.caption == QStringLiteral("left"),
                                  rtl ? 0xE010 : 0xE00D));
        captions.push_back(choice(t.section_caption_right(), QStringLiteral("caption:right"), model.caption == QStringLiteral("right"),
                                  rtl ? 0xE00D : 0xE010));
        entries.push_back(submenu(t.section_card_caption_position(), 0xE048, 220, captionLabel(model.caption), std::move(captions)));
    }

    // Added only if split or merge follows; otherwise this separator and the one before "move out"
    // would stand next to each other.
    if (model.splitPoint || model.mergeAllowed)
        entries.push_back(FrostedMenuEntry::separator());
    // The split point travels inside the value, so the place to split is the one recorded when the
    // model was read, before the menu opened.
    if (model.splitPoint)
        entries.push_back(choice(t.section_card_split(), QStringLiteral("split:") + *model.splitPoint, false, 0xE0B6));
    if (model.mergeAllowed)
        entries.push_back(choice(t.section_card_merge(), QStringLiteral("merge:"), false, 0xE0B3));
    entries.push_back(FrostedMenuEntry::separator());
    entries.push_back(choice(t.section_card_move_out(), QStringLiteral("moveOut:"), false, 0xE7AD));
    entries.push_back(choice(t.section_card_delete(), QStringLiteral("delete:"), false, 0xE92E));
    return entries;
}

// The parameters are taken by value because the coroutine outlives the call: references could
// dangle while the menu is open. The QPointer turns null if the editor is destroyed meanwhile.
QCoro::Task<void> showSectionCardStyleMenu(QPointer<RichDocEditor> editor, QString cardId, QPoint globalPoint) {
    if (!editor || !editor->isVisible())
        co_return;
    const CardStyleMenuModel model = SectionCardStyles(editor->state()).menuModel(cardId);
    const QColor paper = colorWithFallback(editor->params().paperColorHex, Qt::white);
    // Ink is derived from the paper colour, with white paper as the fallback, so the menu's text
    // contrasts with its background.
    const QColor ink = getHighContrastInkColor(paper);
    FrostedMenuOptions options;
    options.globalPosition = globalPoint;
    auto shown = showFrostedMenu(editor, cardStyleMenuEntries(model, paper, ink), ink, paper, options);
    const std::optional<QVariant> chosen = co_await std::move(shown);
    // Checked again after the wait: the menu may have closed without a choice, and the editor may
    // have been destroyed or hidden while it was open. In each case the card is left as it was.
    if (!chosen || !editor || !editor->isVisible())
        co_return;
    // A fresh SectionCardStyles is made from the editor's state at this moment, so nothing taken
    // from the editor before the wait is used except the card id and the chosen string.
    SectionCardStyles(editor->state()).applyMenuChoice(cardId, chosen->toString());
}

} // namespace zd
