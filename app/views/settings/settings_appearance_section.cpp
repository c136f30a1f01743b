/*
 * Builds two settings pages, one for the look of the app and one for the names of the note types.
 * Both read the shared SettingsDialogState and follow one cycle: a control's handler passes the
 * change to the state or to the host's callbacks, and refresh() copies the state back into the
 * controls. Theme mode, editor tint and seed colour go to the host directly and are mirrored in
 * local fields of the state, while the other switches and the language are applied as a changed
 * copy of the settings. The constructors call refresh() last, because it needs the controls they
 * create.
 */
#include "views/settings/settings_appearance_section.h"

#include "core/channel/distribution_channel.h"
#include "core/settings/ai_language.h"
#include "core/settings/first_use_hints.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "theme/theme.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "views/settings/settings_controls.h"
#include "views/settings/settings_views.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// A wrapping row: children left to right, onto the next line when the width is used up.
class AppearanceFlowRow : public QWidget {
public:
    // Every child gets the same square size, which lets the whole layout be worked out from the
    // item count and the width, without asking the children.
    AppearanceFlowRow(int itemSize, int gap, QWidget *parent) : QWidget(parent), m_size(itemSize), m_gap(gap) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // The row becomes the parent and so the owner of the child. Children are placed in the order
    // they are added.
    void add(QWidget *child) {
        child->setParent(this);
        child->setFixedSize(m_size, m_size);
        m_items << child;
        relayout();
    }
    // Makes the surrounding layout ask heightForWidth(), so it reserves room for the extra lines
    // when the row gets narrower.
    bool hasHeightForWidth() const override { return true; }
    // The last item of a line needs no gap after it, so one gap is added to the width before
    // dividing. With size 28, gap 6 and width 200 this gives 206 / 34 = 6 per line; ten items then
    // need 2 lines and 2 * 28 + 6 = 62 pixels. An empty row is still one item high, and a width
    // too small for one item counts as one per line, which also avoids dividing by zero.
    int heightForWidth(int width) const override {
        const int perRow = std::max(1, (width + m_gap) / (m_size + m_gap));
        const int rows = (int(m_items.size()) + perRow - 1) / perRow;
        return std::max(m_size, rows * m_size + std::max(0, rows - 1) * m_gap);
    }
    // Asks for the width that puts all items on one line; the minimum below allows shrinking to a
    // single column.
    QSize sizeHint() const override {
        return QSize(int(m_items.size()) * (m_size + m_gap), m_size);
    }
    QSize minimumSizeHint() const override { return QSize(m_size, m_size); }

protected:
    void resizeEvent(QResizeEvent *) override { relayout(); }

private:
    void relayout() {
        const int perRow = std::max(1, (width() + m_gap) / (m_size + m_gap));
        for (int i = 0; i < m_items.size(); ++i)
            m_items[i]->move((i % perRow) * (m_size + m_gap), (i / perRow) * (m_size + m_gap));
        // Tells the parent layout that the wanted size may have changed, as it does when an item
        // is added.
        updateGeometry();
    }
    int m_size;
    int m_gap;
    QList<QWidget *> m_items;
};

// Translates the English label of a palette entry. The comparison is exact, and a label without a
// branch here gets the name of the last colour, so a new palette entry needs its own branch.
QString seedLabel(const char *english) {
    const AppLocalizations &t = S::current();
    const QString name = QString::fromLatin1(english);
    if (name == QLatin1String("Jade"))
        return t.settings_theme_seed_jade();
    if (name == QLatin1String("Peach Blossom"))
        return t.settings_theme_seed_peach_blossom();
    if (name == QLatin1String("Cocoa"))
        return t.settings_theme_seed_cocoa();
    if (name == QLatin1String("Teal"))
        return t.settings_theme_seed_teal();
    if (name == QLatin1String("Cornflower Blue"))
        return t.settings_theme_seed_cornflower_blue();
    if (name == QLatin1String("Regal Purple"))
        return t.settings_theme_seed_regal_purple();
    if (name == QLatin1String("Mauve"))
        return t.settings_theme_seed_mauve();
    if (name == QLatin1String("Graphite Gray"))
        return t.settings_theme_seed_graphite_gray();
    return t.settings_theme_seed_quen_green();
}

char32_t kindGlyph(NoteKind kind) {
    switch (kind) {
    case NoteKind::Note: return 0xE873;
    case NoteKind::Task: return 0xE834;
    case NoteKind::Project: return 0xE8F9;
    case NoteKind::Meeting: return 0xE7EF;
    case NoteKind::Reference: return 0xE865;
    case NoteKind::Journal: return 0xE8DF;
    }
    // Reached only by a value that is not one of the enumerators; it gets the glyph of a plain
    // note.
    return 0xE873;
}

// The order here is the order of the tiles on the note types page, and a kind left out gets no
// tile.
constexpr NoteKind kAllKinds[] = {NoteKind::Note,    NoteKind::Task,      NoteKind::Project,
                                  NoteKind::Meeting, NoteKind::Reference, NoteKind::Journal};

} // namespace

// ---- swatch ------------------------------------------------------------------------------

namespace {

// What assistive technology learns of a swatch: a button, checked while it is selected.
class SeedSwatchAccessible : public QAccessibleWidget {
public:
    explicit SeedSwatchAccessible(ThemeSeedSwatch *swatch) : QAccessibleWidget(swatch, QAccessible::Button), m_swatch(swatch) {}
    // The swatch is never made checkable as a button, so the base class knows nothing of its
    // selection. Both flags are added here from selected() each time the state is asked for.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = m_swatch->selected();
        return s;
    }

private:
    ThemeSeedSwatch *m_swatch;
};

// Qt offers this factory other objects too, so it must return null for whatever is not a swatch,
// which lets other factories answer. The property set in the swatch's constructor is the proof
// that the static_cast is valid.
QAccessibleInterface *seedSwatchAccessible(const QString &, QObject *object) {
    if (object && object->isWidgetType() && object->property("zdThemeSeedSwatch").toBool())
        return new SeedSwatchAccessible(static_cast<ThemeSeedSwatch *>(object));
    return nullptr;
}

} // namespace

// An empty colour makes the swatch the entry for picking a custom one, which paintEvent() draws as
// an outline.
ThemeSeedSwatch::ThemeSeedSwatch(std::optional<QColor> color, const QString &label, QWidget *parent)
    : QPushButton(parent), m_color(std::move(color)) {
    // A static local is initialised once, so the factory is installed with the first swatch and
    // not again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&seedSwatchAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setProperty("zdThemeSeedSwatch", true);
    setFixedSize(28, 28);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(label);
    setAccessibleName(label);
    // onTap is looked up at the time of the click, so it can be assigned after construction, as
    // the appearance page does.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap)
            onTap();
    });
}

// An unchanged value returns early, so the refresh() of the page, which calls this on each palette
// swatch, announces and repaints just those that really changed.
void ThemeSeedSwatch::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    // This marks which flag changed, not its new value. A listener reads the value from state(),
    // so m_selected has to be set before the event is sent.
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

void ThemeSeedSwatch::paintEvent(QPaintEvent *) {
    const ColorScheme scheme = settingsSchemeFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of one pixel leaves room for the selection ring: its pen is 2 wide and centred on
    // the edge, so it reaches one pixel outwards and would otherwise be cut off.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (!m_color) {
        p.setPen(QPen(scheme.outline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r);
        p.setFont(MaterialIcons::font(16));
        p.setPen(scheme.onSurfaceVariant);
        p.drawText(rect(), Qt::AlignCenter, MaterialIcons::text(0xE145));
        // The custom swatch ends here and therefore never shows a selection ring.
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(*m_color);
    p.drawEllipse(r);
    if (m_selected) {
        p.setPen(QPen(scheme.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        p.setFont(MaterialIcons::font(16));
        // The glyph colour is worked out from the swatch's own colour, since one fixed ink would
        // not stand out on both light and dark seeds.
        p.setPen(inkOnColor(*m_color, scheme.surface));
        p.drawText(rect(), Qt::AlignCenter, MaterialIcons::text(0xE5CA));
    }
}

// ---- appearance --------------------------------------------------------------------------

SettingsPage *SettingsAppearanceSection::build(SettingsDialogState &state, QWidget *parent) {
    return new SettingsAppearanceSection(state, parent);
}

SettingsAppearanceSection::SettingsAppearanceSection(SettingsDialogState &state, QWidget *parent)
    : SettingsPage(state, parent) {
    const AppLocalizations &t = S::current();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto *card = new SettingsSectionCard(t.settings_section_appearance(), !state.hideSectionTitleOnMobile(), this);
    col->addWidget(card);

    card->addChild(settingsLabelledCombo(QStringLiteral("appearanceThemeMode"), t.settings_theme_mode(), &m_themeMode, card));
    m_themeMode->addItem(t.theme_system(), QStringLiteral("system"));
    m_themeMode->addItem(t.theme_light(), QStringLiteral("light"));
    m_themeMode->addItem(t.theme_dark(), QStringLiteral("dark"));
    m_themeMode->addItem(t.theme_follow_editor(), QStringLiteral("editor"));
    // activated reports only a choice made by the user, not an index set by refresh(). The host is
    // told first, then the local mirror is updated, and refresh() swaps the two switches that
    // depend on the mode.
    connect(m_themeMode, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        const QString pref = m_themeMode->itemData(index).toString();
        m_state.inputs().onThemeModePrefChanged(pref);
        m_state.modePrefLocal = pref;
        refresh();
    });

    m_followTint = new SettingsSwitchTile(QStringLiteral("appearanceFollowTint"), t.settings_follow_editor_tint(),
                                          t.settings_follow_editor_tint_desc(), card);
    connect(m_followTint->box(), &QCheckBox::toggled, this, [this](bool on) {
        m_state.inputs().onFollowEditorTintChanged(on);
        m_state.followTintLocal = on;
        refresh();
    });
    card->addChild(m_followTint);
    m_nightPaper = new SettingsSwitchTile(QStringLiteral("appearanceNightPaper"), t.settings_night_paper(),
                                          t.settings_night_paper_desc(), card);
    connect(m_nightPaper->box(), &QCheckBox::toggled, this,
            [this](bool on) { m_state.apply(m_state.s.copyWith({.editorNightPaper = on})); });
    card->addChild(m_nightPaper);

    // Theme colours: the palette, then the custom colour.
    card->addChild(settingsHeading(t.settings_theme_color(), card));
    auto *swatches = new AppearanceFlowRow(28, 6, card);
    swatches->setObjectName(QStringLiteral("appearanceSwatches"));
    for (const ThemeSeedOption &option : kThemeSeedPalette) {
        // fromRgba keeps the alpha of the palette value, which fromRgb would replace by opaque.
        // refresh() compares all four channels with the same palette value, so the colour has to
        // survive unchanged.
        auto *swatch = new ThemeSeedSwatch(QColor::fromRgba(option.color), seedLabel(option.label), swatches);
        // Masking drops the alpha and the padding keeps six digits, so a colour of 0xFF00A0B4
        // would give the name appearanceSeed_00A0B4.
        swatch->setObjectName(
            QStringLiteral("appearanceSeed_%1").arg(QStringLiteral("%1").arg(option.color & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper()));
        const QRgb color = option.color;
        swatch->onTap = [this, color] {
            m_state.inputs().onSeedPicked(QColor::fromRgba(color));
            m_state.seedLocal = QColor::fromRgba(color);
            refresh();
        };
        swatches->add(swatch);
        // Only palette swatches are listed, with the value refresh() compares them by. The custom
        // swatch below is left out, so it is never marked as selected.
        m_swatches.append({swatch, option.color});
    }
    auto *custom = new ThemeSeedSwatch(std::nullopt, t.settings_theme_seed_custom(), swatches);
    custom->setObjectName(QStringLiteral("appearanceSeedCustom"));
    // The weak pointer is tested before the coroutine starts, since pickCustomColor() uses the
    // page right away. What happens if the page goes away later is handled inside the coroutine.
    custom->onTap = [self = QPointer<SettingsAppearanceSection>(this)] {
        if (self)
            runDetachedTask(self->pickCustomColor(), QStringLiteral("[Settings] theme colour"));
    };
    swatches->add(custom);
    card->addChild(swatches);

    // The interface language, unless the build fixes it.
    if (!kLanguageLocked()) {
        // When the language is locked this combo is not created, so code that uses m_language has
        // to test it first, as refresh() does.
        card->addChild(settingsLabelledCombo(QStringLiteral("appearanceLanguage"), t.settings_language(), &m_language, card));
        m_language->addItem(t.lang_system(), QStringLiteral("system"));
        for (const AppLanguage &language : kShippedAppLanguages)
            m_language->addItem(QString::fromUtf8(language.nativeName), QString::fromLatin1(language.code));
        // The item data, a language code or "system", is what gets stored; the visible native name
        // is for display only.
        connect(m_language, &QComboBox::activated, this, [this](int index) {
            if (index >= 0)
                m_state.apply(m_state.s.copyWith({.locale = m_language->itemData(index).toString()}));
        });
    }

    m_rememberLayout = new SettingsSwitchTile(QStringLiteral("appearanceRememberLayout"),
                                              t.settings_remember_window_layout(),
                                              t.settings_remember_window_layout_desc(), card);
    connect(m_rememberLayout->box(), &QCheckBox::toggled, this,
            [this](bool on) { m_state.apply(m_state.s.copyWith({.rememberWindowLayout = on})); });
    card->addChild(m_rememberLayout);
    m_hints = new SettingsSwitchTile(QStringLiteral("appearanceHints"), t.settings_first_use_hints(),
                                     t.settings_first_use_hints_desc(), card);
    connect(m_hints->box(), &QCheckBox::toggled, this,
            [this](bool on) { m_state.apply(m_state.s.copyWith({.firstUseHintsEnabled = on})); });
    card->addChild(m_hints);
    m_hintsReset = new QPushButton(t.settings_first_use_hints_reset(), card);
    m_hintsReset->setObjectName(QStringLiteral("appearanceHintsReset"));
    m_hintsReset->setFlat(true);
    m_hintsReset->setMinimumHeight(44);
    // The host's callback for the hint copies runs first, then the settings with the seen marks
    // reset are applied.
    connect(m_hintsReset, &QPushButton::clicked, this, [this] {
        m_state.inputs().onResetHintCopies();
        m_state.apply(FirstUseHints::resetSeen(m_state.s));
    });
    card->addChild(m_hintsReset);
    card->body()->setAlignment(m_hintsReset, Qt::AlignLeft);

    // The box and its description share one container, so the card handles them as one child and
    // they stay 2 pixels apart.
    auto *menuBar = new QWidget(card);
    auto *bc = new QVBoxLayout(menuBar);
    bc->setContentsMargins(0, 0, 0, 0);
    bc->setSpacing(2);
    m_menuBar = new QCheckBox(t.menu_bar_always_show(), menuBar);
    m_menuBar->setObjectName(QStringLiteral("alwaysShowMenuBar"));
    bc->addWidget(m_menuBar);
    bc->addWidget(settingsHint(t.menu_bar_always_show_desc(), menuBar));
    // Compares with the stored value first, so a toggle that only repeats what the settings
    // already hold does not apply them again.
    connect(m_menuBar, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_state.s.alwaysShowMenuBar)
            m_state.apply(m_state.s.copyWith({.alwaysShowMenuBar = on}));
    });
    card->addChild(menuBar);
    col->addStretch(1);
    refresh();
}

// Asks the host for a colour and applies the answer. The page may be destroyed while the picker is
// open, so after the co_await only locals are used until self has been checked.
QCoro::Task<void> SettingsAppearanceSection::pickCustomColor() {
    QPointer<SettingsAppearanceSection> self(this);
    // Sharing ownership keeps the callbacks alive for the whole wait, even if the dialog's state
    // lets go of them.
    const std::shared_ptr<const SettingsDialogInputs> in = m_state.sharedInputs();
    // The picker starts with the current seed as # and six upper-case hex digits, without alpha.
    QCoro::Task<std::optional<QString>> asking = in->onPickColorHex(
        this, QLatin1Char('#') + QStringLiteral("%1").arg(m_state.seedLocal.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper());
    const std::optional<QString> chosen = co_await std::move(asking);
    // The order matters: an empty answer means nothing was chosen, then self must be tested before
    // m_state is reached through it, and a disposed state must not be changed.
    if (!chosen || !self || self->m_state.disposed())
        co_return;
    // Digits that are not hexadecimal leave the colour as it was.
    const std::optional<QColor> color = SettingsDialogState::parseHex(*chosen);
    if (!color)
        co_return;
    // The same steps as a tap on a palette swatch. If the chosen colour equals a palette entry,
    // refresh() marks that swatch; otherwise none is marked.
    in->onSeedPicked(*color);
    self->m_state.seedLocal = *color;
    self->refresh();
}

// Reads mode, tint and seed from the local mirrors and the rest from the settings.
void SettingsAppearanceSection::refresh() {
    const AppSettings &s = m_state.s;
    const QString mode = m_state.modePrefLocal;
    {
        // An unknown mode gives index -1 and so an empty combo. The blocker keeps this
        // programmatic change silent.
        const QSignalBlocker block(m_themeMode);
        m_themeMode->setCurrentIndex(m_themeMode->findData(mode));
    }
    // Just one of these two switches is visible at a time: the tint in editor mode, night paper in
    // every other mode. The hidden one is still updated, so it is right as soon as it appears.
    m_followTint->setVisible(mode == QLatin1String("editor"));
    m_followTint->setOn(m_state.followTintLocal);
    m_nightPaper->setVisible(mode != QLatin1String("editor"));
    m_nightPaper->setOn(s.editorNightPaper);
    for (const auto &[swatch, color] : m_swatches)
        swatch->setSelected(m_state.seedLocal.rgba() == color);
    if (m_language) {
        // A stored code that is not offered selects nothing and stays stored.
        const QSignalBlocker block(m_language);
        m_language->setCurrentIndex(m_language->findData(s.locale));
    }
    m_rememberLayout->setOn(s.rememberWindowLayout);
    m_hints->setOn(s.firstUseHintsEnabled);
    // The reset button is usable only while the hints are switched on.
    m_hintsReset->setEnabled(s.firstUseHintsEnabled);
    const QSignalBlocker block(m_menuBar);
    m_menuBar->setChecked(s.alwaysShowMenuBar);
}

// ---- note types --------------------------------------------------------------------------

struct SettingsNoteKindSection::KindFields {
    // The widgets belong to their Qt parents; this record merely points to them. It is held by
    // shared pointer in m_kinds, because the signal handlers keep its raw address.
    NoteKind kind;
    QToolButton *header = nullptr;
    QWidget *body = nullptr;
    QLineEdit *zh = nullptr;
    QLineEdit *en = nullptr;
    QToolButton *clearZh = nullptr;
    QToolButton *clearEn = nullptr;
};

SettingsPage *SettingsNoteKindSection::build(SettingsDialogState &state, QWidget *parent) {
    return new SettingsNoteKindSection(state, parent);
}

SettingsNoteKindSection::SettingsNoteKindSection(SettingsDialogState &state, QWidget *parent)
    : SettingsPage(state, parent) {
    const AppLocalizations &t = S::current();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto *card = new SettingsSectionCard(t.setdlg_section_note_kinds(), true, this);
    col->addWidget(card);
    QLabel *explanation = settingsHint(t.settings_note_kinds_desc(), card, 13);
    card->addChild(explanation);
    auto *divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    card->addChild(divider);
    // Loaded so that the placeholders show the default name in the language of each field,
    // whatever language the interface uses. They are needed only while the fields are built and
    // are freed when the constructor ends.
    const std::unique_ptr<AppLocalizations> zh = localizationsOrEnglish(QLocale(QLocale::Chinese));
    const std::unique_ptr<AppLocalizations> en = localizationsOrEnglish(QLocale(QLocale::English));
    for (const NoteKind kind : kAllKinds) {
        auto f = std::make_shared<KindFields>();
        f->kind = kind;
        const QString id = noteKindName(kind);
        auto *tile = new QWidget(card);
        tile->setObjectName(QStringLiteral("noteKind_") + id);
        auto *tileCol = new QVBoxLayout(tile);
        tileCol->setContentsMargins(0, 0, 0, 0);
        tileCol->setSpacing(4);
        f->header = new QToolButton(tile);
        f->header->setObjectName(QStringLiteral("noteKindHeader_") + id);
        f->header->setCheckable(true);
        f->header->setAutoRaise(true);
        f->header->setToolButtonStyle(Qt::ToolButtonTextOnly);
        f->header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *hrow = new QHBoxLayout(f->header);
        hrow->setContentsMargins(8, 4, 8, 4);
        hrow->setSpacing(12);
        auto *icon = new QLabel(MaterialIcons::text(kindGlyph(kind)), f->header);
        icon->setFont(MaterialIcons::font(20));
        hrow->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *label = new QLabel(SettingsDialogState::getDefaultKindLabel(kind), f->header);
        QFont lf = label->font();
        lf.setPointSize(14);
        label->setFont(lf);
        texts->addWidget(label);
        texts->addWidget(settingsHint(id, f->header, 12));
        hrow->addLayout(texts, 1);
        auto *chevron = new QLabel(MaterialIcons::text(0xE5CF), f->header);
        chevron->setFont(MaterialIcons::font(18));
        hrow->addWidget(chevron);
        // The labels lie on top of the button and would catch the mouse; made transparent, they
        // let a click anywhere in the header toggle it.
        for (QLabel *l : f->header->findChildren<QLabel *>())
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A tool button computes its size from its own text and icon and ignores the layout placed
        // inside it, so without this minimum the two lines of text could be cut off.
        f->header->setMinimumHeight(hrow->sizeHint().height());
        tileCol->addWidget(f->header);

        f->body = new QWidget(tile);
        auto *bodyCol = new QVBoxLayout(f->body);
        bodyCol->setContentsMargins(40, 0, 8, 8);
        bodyCol->setSpacing(12);
        // Builds one labelled line edit with its clear button and returns both through the
        // pointers. It captures by reference and adds to the current bodyCol, so it must not be
        // kept beyond this pass of the loop.
        auto field = [&](const QString &name, const QString &labelText, const QString &hint, QLineEdit **edit,
                         QToolButton **clear) {
            auto *box = new QWidget(f->body);
            auto *bc = new QVBoxLayout(box);
            bc->setContentsMargins(0, 0, 0, 0);
            bc->setSpacing(2);
            bc->addWidget(new QLabel(labelText, box));
            auto *row = new QHBoxLayout;
            *edit = new QLineEdit(box);
            (*edit)->setObjectName(name);
            (*edit)->setPlaceholderText(hint);
            row->addWidget(*edit, 1);
            *clear = new QToolButton(box);
            (*clear)->setObjectName(name + QStringLiteral("Clear"));
            (*clear)->setAutoRaise(true);
            (*clear)->setFont(MaterialIcons::font(16));
            (*clear)->setText(MaterialIcons::text(0xE5CD));
            (*clear)->setToolTip(S::current().settings_note_kind_clear());
            row->addWidget(*clear);
            bc->addLayout(row);
            bodyCol->addWidget(box);
        };
        field(QStringLiteral("noteKindZh_") + id, t.settings_note_kind_name_zh(),
              SettingsDialogState::getDefaultKindLabel(kind, zh.get()), &f->zh, &f->clearZh);
        field(QStringLiteral("noteKindEn_") + id, t.settings_note_kind_name_en(),
              SettingsDialogState::getDefaultKindLabel(kind, en.get()), &f->en, &f->clearEn);
        // Starts closed, in step with the header, which is unchecked at first; from then on the
        // toggled handler keeps the two together.
        f->body->setVisible(false);
        tileCol->addWidget(f->body);
        card->addChild(tile);

        // The raw pointer stays valid because f is appended to m_kinds at the end of this pass.
        // Without that, the record would be freed and the handlers would use a dangling address.
        KindFields *raw = f.get();
        connect(f->header, &QToolButton::toggled, this, [this, raw](bool open) {
            raw->body->setVisible(open);
            // Opening reloads the stored names first and then puts both cursors at the end of the
            // text, so typing continues the name.
            if (open) {
                refresh();
                raw->zh->setCursorPosition(int(raw->zh->text().size()));
                raw->en->setCursorPosition(int(raw->en->text().size()));
            }
        });
        // Reads the name of one language from the settings at the moment of the call. An update
        // always carries both names, English before Chinese, so each handler fills in the language
        // it does not edit from here and leaves it unchanged.
        auto stored = [this, id](bool chinese) {
            const KindCustomization c = m_state.s.kindCustomizations.value(id);
            return (chinese ? c.displayNameZh : c.displayNameEn).value_or(QString());
        };
        // textEdited fires for typing but not for setText(), so the values that refresh() writes
        // into the fields do not come back as edits.
        connect(f->zh, &QLineEdit::textEdited, this, [this, raw, stored](const QString &text) {
            m_state.updateKindCustomization(raw->kind, stored(false), text);
        });
        connect(f->en, &QLineEdit::textEdited, this, [this, raw, stored](const QString &text) {
            m_state.updateKindCustomization(raw->kind, text, stored(true));
        });
        connect(f->clearZh, &QToolButton::clicked, this, [this, raw, stored] {
            // The field is emptied by hand because refresh() skips a field that has the focus.
            // clear() does not emit textEdited, so the state has to be updated explicitly in the
            // next line.
            raw->zh->clear();
            m_state.updateKindCustomization(raw->kind, stored(false), QString());
        });
        connect(f->clearEn, &QToolButton::clicked, this, [this, raw, stored] {
            raw->en->clear();
            m_state.updateKindCustomization(raw->kind, QString(), stored(true));
        });
        m_kinds << f;
    }
    col->addStretch(1);
    refresh();
}

void SettingsNoteKindSection::refresh() {
    for (const auto &f : m_kinds) {
        // A kind without an entry yields a default record with no names. Both fields are then
        // empty and show their placeholders, the default names.
        const KindCustomization c = m_state.s.kindCustomizations.value(noteKindName(f->kind));
        const QString zh = c.displayNameZh.value_or(QString());
        const QString en = c.displayNameEn.value_or(QString());
        // A field being typed in keeps the user's text (blanks the store trims included).
        if (!f->zh->hasFocus())
            f->zh->setText(zh);
        if (!f->en->hasFocus())
            f->en->setText(en);
        // Depends on the stored name rather than on the text in the field, so the button appears
        // only when there is a stored name to remove.
        f->clearZh->setVisible(!zh.isEmpty());
        f->clearEn->setVisible(!en.isEmpty());
    }
}

} // namespace zd
