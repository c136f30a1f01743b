/*
 * Draws the list of saved looks as cards, each with a small paper sample, a name, a description
 * and a mark, above a button that stores the current look under a name. A tap on a card goes
 * straight to the model, while saving and deleting first pass through a dialog or a menu followed
 * by a question. Those answers arrive later, when the tab may already be gone, so their handlers
 * hold it through a QPointer and test it before touching the model. Between builds the tab
 * remembers which cards were applied, and a rebuilt card uses this to move from its former look to
 * its new one.
 */
#include "views/toolbox/page_tab/page_tab.h"
#include "views/toolbox/look_change.h"

#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/fixed_confirm.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "ui/common/tap_frame.h"
#include "utils/detached_task.h"
#include "views/toolbox/page_tab/page_tab_parts.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zd {

using namespace page_tab_parts;

namespace {

constexpr char32_t kIconAdd = 0xE145;
constexpr char32_t kIconApplied = 0xF0BE;
constexpr char32_t kIconNotApplied = 0xEF4A;
constexpr char32_t kIconDelete = 0xE92E;

// A card that a tap applies and, for the user's own presets, a secondary click opens a menu on.
class PresetCard : public TapFrame {
public:
    // An empty onMenu is allowed and means the card has no menu; contextMenuEvent tests for it
    // before calling.
    PresetCard(std::function<void()> onTap, std::function<void(QPoint)> onMenu, QWidget *parent)
        : TapFrame(std::move(onTap), parent), m_onMenu(std::move(onMenu)) {}

protected:
    // Without a menu the event is ignored, which in Qt passes it on to the parent widget, so a
    // secondary click on a built-in card can still be handled further up.
    void contextMenuEvent(QContextMenuEvent *event) override {
        if (!m_onMenu) {
            event->ignore();
            return;
        }
        // The position is handed on in screen coordinates, because showPresetMenu puts it
        // unchanged into the menu's globalPosition.
        m_onMenu(event->globalPos());
        event->accept();
    }

private:
    std::function<void(QPoint)> m_onMenu;
};

} // namespace

// ── presets ──

QWidget *PageTab::buildPresetsSegment() {
    const QColor ink = m_model->inkColor();
    const QColor paper = m_model->surfaceColor();
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(16, 4, 16, 16);
    col->setSpacing(8);
    col->addWidget(sectionTitle(S::current().page_presets_title(), ink, page));
    // A card rebuilt while the segment stays in view moves on from the look it had; coming from
    // another segment, every card starts at its own look.
    if (m_builtSegment != kSegmentPresets)
        m_cardLooks.clear();
    // The new states are gathered in a map of their own, since buildPresetCard still reads
    // m_cardLooks for the state before this build. Replacing the old map after the loop also drops
    // the ids of presets that are no longer listed.
    QHash<QString, bool> looks;
    for (const EditorThemePreset &preset : m_model->themePresets()) {
        col->addWidget(buildPresetCard(preset));
        looks.insert(preset.id, m_model->presetApplied(preset));
    }
    m_cardLooks = std::move(looks);

    auto *add = new QPushButton(MaterialIcons::text(kIconAdd) + QStringLiteral("  ") + S::current().page_preset_save(), page);
    add->setObjectName(QStringLiteral("savePresetButton"));
    add->setFixedHeight(40);
    add->setCursor(Qt::PointingHandCursor);
    add->setStyleSheet(QStringLiteral("QPushButton{border:1px solid %1;border-radius:10px;color:%2;background:transparent;}")
                           .arg(css(colorWithOpacity(ink, 0.2)), css(ink)));
    connect(add, &QPushButton::clicked, this, [this] { showSavePresetDialog(); });
    (void)paper;
    col->addWidget(add);
    col->addStretch();
    return page;
}

// Builds one card without a parent; adding it to the segment's column gives it one. Whether the
// preset is applied is asked once at the top, and the name's colour, the mark and the final look
// all follow that answer.
QWidget *PageTab::buildPresetCard(const EditorThemePreset &preset) {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const bool applied = m_model->presetApplied(preset);
    std::function<void(QPoint)> onMenu;
    // For a built-in preset onMenu stays empty, so its card offers no way to delete it. The id and
    // name are copied because the menu opens long after the reference to the preset has ended.
    if (!preset.isBuiltIn) {
        const QString id = preset.id, name = preset.name;
        onMenu = [this, id, name](QPoint pos) { showPresetMenu(pos, id, name); };
    }
    // The tap handler keeps its own copy of the preset, as it runs after the loop that supplied
    // the reference.
    auto *card = new PresetCard([this, preset] { m_model->tapPreset(preset); }, std::move(onMenu), nullptr);
    // The name has to be set before the card is styled: stylePresetCard builds its selector from
    // it, and it differs per preset so that each rule meets one card.
    card->setObjectName(QStringLiteral("preset_") + preset.id);
    card->setProperty("applied", applied);
    card->setCursor(Qt::PointingHandCursor);
    // A card without a remembered state falls back to its present one, so start and end are equal
    // and nothing moves. If the map says false and the preset is now applied, the look goes from 0
    // to 1.
    const bool wasApplied = m_cardLooks.value(preset.id, applied);
    showLookChange(card, QStringLiteral("cardAnimation"), wasApplied, applied, kPresetCardMs,
                   [this, card](double look) { stylePresetCard(card, look); });
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);
    auto *thumb = new PaperThumbnail(colorOfHex(preset.paperColorHex), preset.paperStyle, colorOfHex(preset.lineColorHex),
                                     colorOfHex(preset.fontColorHex), preset.lined, true, card);
    thumb->setFixedSize(44, 56);
    row->addWidget(thumb);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new QLabel(preset.name, card);
    name->setObjectName(QStringLiteral("presetName"));
    // The text colour takes its final value at once; the gradual change covers just the background
    // and the bar that stylePresetCard draws.
    name->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(css(applied ? accent : ink)));
    texts->addWidget(name);
    auto *desc = new QLabel(preset.isBuiltIn ? builtInPresetDesc(preset.id) : S::current().page_preset_custom(), card);
    desc->setWordWrap(true);
    desc->setStyleSheet(QStringLiteral("color:%1;font-size:10.5px;").arg(css(colorWithOpacity(ink, 0.55))));
    texts->addWidget(desc);
    // The comparison receives only the paper colour and paper style in use. The chip therefore
    // marks a preset whose paper still matches although the preset as a whole does not count as
    // applied.
    if (!applied && preset.matchesPartial(m_model->values().paperColorHex, m_model->values().paperStyle)) {
        auto *chip = new QLabel(S::current().page_preset_modified(), card);
        chip->setObjectName(QStringLiteral("modifiedChip"));
        chip->setStyleSheet(QStringLiteral("color:%1;background:%2;font-size:9px;font-weight:600;border-radius:4px;padding:1px 4px;")
                                .arg(css(accent), css(colorWithOpacity(accent, 0.15))));
        texts->addWidget(chip, 0, Qt::AlignLeft);
    }
    row->addLayout(texts, 1);

    auto *mark = new QLabel(MaterialIcons::text(applied ? kIconApplied : kIconNotApplied), card);
    mark->setObjectName(QStringLiteral("presetMark"));
    mark->setFont(MaterialIcons::font(20));
    mark->setStyleSheet(QStringLiteral("color:%1;").arg(css(applied ? accent : colorWithOpacity(ink, 0.15))));
    if (m_model->presetRevertible(preset))
        mark->setToolTip(S::current().page_preset_revert_tip());
    row->addWidget(mark);
    return card;
}

// `applied` runs from 0 (the plain card) to 1 (the applied card's background and bar).
void PageTab::stylePresetCard(QWidget *card, double applied) {
    // May be called repeatedly with values between the two ends. At 0.5 the background lies midway
    // between the ink at 5 % and the accent at 7 %, so at about 6 % opacity, and the bar shows the
    // accent at half strength.
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    card->setProperty("look", applied);
    // The id selector keeps the rule off the labels inside the card, which would otherwise take on
    // the background and bar too. The border is 3px wide at both ends and merely fades in, so the
    // contents do not shift sideways when a preset becomes applied.
    card->setStyleSheet(QStringLiteral("%1{background:%2;border-radius:10px;border-left:3px solid %3;}")
                            .arg(QLatin1Char('#') + card->objectName(),
                                 css(mixColor(colorWithOpacity(ink, 0.05), colorWithOpacity(accent, 0.07), applied)),
                                 css(mixColor(colorWithOpacity(accent, 0.0), accent, applied))));
}

// Asks for a name and stores the current look under it. The first function builds the body, and
// the last receives whatever DialogRoute::pop was given, as an optional value.
void PageTab::showSavePresetDialog() {
    const QColor ink = m_model->inkColor();
    const QColor paper = m_model->surfaceColor();
    QPointer<PageTab> self(this);
    openFixedDialog(
        this,
        [ink, paper](QWidget *parent) {
            auto *body = new QFrame(parent);
            body->setObjectName(QStringLiteral("savePresetDialog"));
            body->setStyleSheet(QStringLiteral("#savePresetDialog{background:%1;border-radius:14px;} QLabel{color:%2;}")
                                    .arg(css(paper), css(ink)));
            auto *col = new QVBoxLayout(body);
            col->setContentsMargins(20, 18, 20, 18);
            col->addWidget(new QLabel(S::current().page_preset_name_title(), body));
            auto *field = new QLineEdit(body);
            field->setObjectName(QStringLiteral("presetNameField"));
            field->setFixedWidth(260);
            field->setPlaceholderText(S::current().page_preset_name_hint());
            col->addWidget(field);
            auto *buttons = new QHBoxLayout;
            buttons->addStretch();
            auto *cancel = new QPushButton(S::current().page_cancel(), body);
            cancel->setObjectName(QStringLiteral("presetNameCancel"));
            auto *ok = new QPushButton(S::current().page_ok(), body);
            ok->setObjectName(QStringLiteral("presetNameOk"));
            buttons->addWidget(cancel);
            buttons->addWidget(ok);
            col->addLayout(buttons);
            // Shared by the OK button and the Return key. Spaces at the ends are cut, so "  Notes
            // " is saved as "Notes", and a name of nothing but spaces leaves the dialog open.
            auto submit = [field] {
                const QString name = field->text().trimmed();
                if (!name.isEmpty())
                    DialogRoute::pop(field, name);
            };
            QObject::connect(ok, &QPushButton::clicked, field, submit);
            QObject::connect(field, &QLineEdit::returnPressed, field, submit);
            // Cancelling pops without a name, and the handler below saves nothing unless it gets a
            // value.
            QObject::connect(cancel, &QPushButton::clicked, field, [field] { DialogRoute::pop(field); });
            field->setFocus();
            return body;
        },
        {}, [self](std::optional<QVariant> value) {
            // Both tests are needed: the tab may have been destroyed while the dialog was open,
            // and the dialog may have closed without a name.
            if (self && value)
                self->m_model->saveCustomPreset(value->toString());
        });
}

// Opens a menu with a single entry, so it is enough to know that something was chosen; the handler
// takes the id from its own capture and not from the returned value. Choosing the entry deletes
// nothing yet but leads on to confirmDeletePreset.
void PageTab::showPresetMenu(const QPoint &globalPos, const QString &id, const QString &name) {
    FrostedMenuEntry remove = FrostedMenuEntry::item(S::current().page_delete(), QVariant(id));
    remove.icon = kIconDelete;
    remove.iconColor = QColor(Qt::red);
    FrostedMenuOptions options;
    options.globalPosition = globalPos;
    QPointer<PageTab> self(this);
    openFrostedMenu(this, {remove}, m_model->inkColor(), m_model->surfaceColor(), options,
                    [self, id, name](std::optional<QVariant> chosen) {
                        if (self && chosen)
                            self->confirmDeletePreset(id, name);
                    });
}

// Asks before deleting and returns at once; the rest runs as a detached coroutine once the answer
// is there.
void PageTab::confirmDeletePreset(const QString &id, const QString &name) {
    QPointer<PageTab> self(this);
    FixedConfirmTexts texts;
    texts.title = S::current().page_delete();
    texts.text = S::current().page_delete_preset_text(name);
    texts.no = S::current().page_cancel();
    texts.yes = S::current().page_delete();
    texts.objectName = QStringLiteral("deletePresetConfirm");
    texts.yesColor = QColor(Qt::red);
    // The lambda captures nothing and takes all it needs as parameters. A coroutine keeps its
    // parameters in its own frame, whereas captures would live in the lambda object, which is gone
    // after this statement while the coroutine still waits.
    runDetachedTask(
        [](QPointer<PageTab> tab, FixedConfirmTexts t, QString presetId) -> QCoro::Task<void> {
            QWidget *context = tab.data();
            const bool yes = co_await askFixedConfirm(context, std::move(t));
            // The tab is tested again because it can be destroyed during the wait; the QPointer is
            // then null and the preset stays.
            if (yes && tab)
                tab->m_model->deleteCustomPreset(presetId);
        }(self, std::move(texts), id),
        QStringLiteral("Deleting a style preset"));
}

} // namespace zd
