/*
 * Shows one of four placeholder views and swaps it when the host's facts or the sync state change.
 * variantFor turns m_config and m_isSyncing into a variant; rebuild deletes the old view and has
 * one build method make the new one. setConfig and the queued status listener both end in rebuild,
 * and listen has to run before it because it sets the flag that rebuild reads. Buttons look up
 * their action in m_config when clicked, so replaced actions work without new widgets.
 */
#include "views/chrome/editor_empty_state.h"

#include "core/commands/command_catalogue.h"
#include "core/commands/command_registry.h"
#include "core/sync/sync_status.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/material_icons.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

namespace zd {

namespace {

constexpr char32_t kEmptyIconArrowBack = 0xE5C4; // arrow_back
constexpr char32_t kEmptyIconNotePen = 0xE745;   // edit_note
constexpr char32_t kEmptyIconHand = 0xE769;      // pan_tool_alt (pointing hand)
constexpr char32_t kEmptyIconPlusBox = 0xE146;   // add_box
constexpr char32_t kEmptyIconLink = 0xE157;      // link
constexpr char32_t kEmptyIconCommand = 0xEAE7;   // keyboard_command_key

// Connecting counts as syncing too, so an empty vault already shows the spinner then and not the
// first note's invitation.
bool emptyStateSyncing(const sync::SyncStatus &s) {
    return s.state == sync::SyncState::connecting || s.state == sync::SyncState::syncing;
}

// Size and weight go in through the font, the colour through the style sheet. Callers can
// therefore copy the font and change only its letter spacing, or set another alignment, after the
// call. A null name leaves the object name empty.
QLabel *emptyStateText(const QString &text, int px, int weight, const QColor &color, QWidget *parent, const char *name = nullptr) {
    auto *label = new QLabel(text, parent);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    QFont f = label->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    label->setFont(f);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    return label;
}

// Centres content in a fixed square of size by size pixels and takes it over as a child, so an
// icon made without a parent gets its owner here.
QWidget *emptyStateTile(int size, int radius, const QColor &fill, QWidget *content, QWidget *parent) {
    auto *tile = new QWidget(parent);
    tile->setObjectName(QStringLiteral("emptyStateTile"));
    tile->setFixedSize(size, size);
    tile->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the fill and the rounding on the tile itself; without it the rule
    // would reach the child widgets as well.
    tile->setStyleSheet(QStringLiteral("#emptyStateTile { background: %1; border-radius: %2px; }").arg(cssColor(fill)).arg(radius));
    auto *l = new QVBoxLayout(tile);
    l->setContentsMargins(0, 0, 0, 0);
    content->setParent(tile);
    l->addWidget(content, 0, Qt::AlignCenter);
    return tile;
}

// Returns a label without a parent: the caller has to hand it to a tile or a layout.
QLabel *emptyStateIcon(char32_t icon, int size, const QColor &color) {
    auto *label = new QLabel(MaterialIcons::text(icon));
    label->setFont(MaterialIcons::font(size));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    return label;
}

QPushButton *emptyStateButton(const QString &text, const char *name, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// The order of the tests is the rule: a closed vault outranks everything, and notes already there
// outrank a running sync. An open vault with notes gives selectNote even during a sync; without
// notes it gives syncing, and firstNote once the sync is over.
EditorEmptyState::Variant EditorEmptyState::variantFor(bool vaultOpen, bool libraryEmpty, bool syncing) {
    if (!vaultOpen)
        return Variant::welcome;
    if (!libraryEmpty)
        return Variant::selectNote;
    return syncing ? Variant::syncing : Variant::firstNote;
}

// Looks the palette command up by its id at each call. An unknown id and a command without a
// shortcut both give an empty string.
QString EditorEmptyState::paletteShortcut() {
    for (const CommandDef &c : globalCommands())
        if (c.id == QLatin1String("help.commandPalette"))
            return c.formatShortcut(true).value_or(QString());
    return QString();
}

// The layout has to exist before rebuild, which adds the new view to it, and listen comes first so
// that the first build sees a sync already running.
EditorEmptyState::EditorEmptyState(EditorEmptyStateConfig config, QWidget *parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("editorEmptyState"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    listen();
    rebuild();
}

// The status service may go before the view (a vault closed, the page torn down): the view
// never reaches back into it once it stops listening; its listener only finds the view gone.
EditorEmptyState::~EditorEmptyState() = default;

void EditorEmptyState::setConfig(EditorEmptyStateConfig config) {
    // Built again only when what it shows changes; the actions are taken either way.
    const bool same = config.vaultOpen == m_config.vaultOpen && config.libraryEmpty == m_config.libraryEmpty &&
                      config.showFirstUseHints == m_config.showFirstUseHints &&
                      bool(config.onOpenExampleVault) == bool(m_config.onOpenExampleVault) &&
                      bool(config.onOpenUserGuide) == bool(m_config.onOpenUserGuide) && config.syncStatus == m_config.syncStatus;
    // The comparison stands above because this move replaces the old values. It covers the
    // presence of the two optional actions, which decides whether their buttons exist; onNewNote
    // is left out, as its buttons test it on each click. A new status service counts as a change,
    // so the flag that listen sets anew gets shown.
    m_config = std::move(config);
    listen();
    if (!same || !m_content)
        rebuild();
}

void EditorEmptyState::listen() {
    // This service already has the view's listener; adding another would run the callback twice
    // for each change.
    if (m_listening == m_config.syncStatus)
        return;
    // The present state is read directly, without waiting for the next change. A null service
    // leaves m_isSyncing false.
    m_listening = m_config.syncStatus;
    m_isSyncing = m_listening && emptyStateSyncing(m_listening->status());
    if (!m_listening)
        return;
    // A status change may arrive in the middle of another view's work: the view follows it
    // after the current event.
    sync::SyncStatusService *service = m_listening;
    // The listener holds a QPointer, so a call after the view is destroyed ends at the first test.
    // The service is captured only to be compared as a pointer and is never called through.
    m_listener = m_listening->addListener([view = QPointer<EditorEmptyState>(this), service](const sync::SyncStatus &status) {
        if (!view)
            return;
        // Reduced to a bool now, because the status reference need not be valid any more when the
        // queued call runs.
        const bool syncing = emptyStateSyncing(status);
        // The tests inside run against the view as it is by then. From idle, connecting followed
        // by syncing posts two calls with true: the first sets the flag and rebuilds, the second
        // finds the flag already set and returns.
        QMetaObject::invokeMethod(
            view.data(),
            [view, syncing, service] {
                // A service the view no longer follows is not heard.
                if (!view || view->m_listening != service || view->m_isSyncing == syncing)
                    return;
                view->m_isSyncing = syncing;
                view->rebuild();
            },
            Qt::QueuedConnection);
    });
}

void EditorEmptyState::rebuild() {
    m_variant = variantFor(m_config.vaultOpen, m_config.libraryEmpty, m_isSyncing);
    // Deleting a widget also takes it out of the layout, so the new view becomes the layout's only
    // item. On the first call the pointer is null and nothing happens.
    delete m_content;
    switch (m_variant) {
    case Variant::welcome:
        m_content = buildWelcome(this);
        break;
    case Variant::syncing:
        m_content = buildSyncing(this);
        break;
    case Variant::firstNote:
        m_content = buildFirstNote(this);
        break;
    case Variant::selectNote:
        m_content = buildSelectNote(this);
        break;
    }
    layout()->addWidget(m_content);
    // A child made while its parent is already visible starts hidden, so it is shown explicitly.
    m_content->show();
}

namespace {
// A centred column at most `maxWidth` wide, scrolling when the area is too low.
std::pair<QWidget *, QVBoxLayout *> emptyStateColumn(int maxWidth, const char *name, QWidget *parent) {
    // Returns the scroll area to place and the inner layout to fill. Widgets may be made with the
    // scroll area as parent: adding them to that layout moves them to the column.
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QString::fromLatin1(name));
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget fills the viewport, which gives the column room to be centred vertically;
    // when the content needs more height, the area scrolls.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *outer = new QWidget(scroll);
    outer->setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(outer);
    row->setContentsMargins(32, 32, 32, 32);
    auto *column = new QWidget(outer);
    column->setMaximumWidth(maxWidth);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    row->addStretch(1);
    // The factor 100 against 1 on each side gives the column almost all the width until its
    // maximum stops it. Of 864 pixels, the margins of 32 leave 800: a column capped at 400 then
    // has 200 on each side, while in a narrow window it shrinks with the space.
    row->addWidget(column, 100, Qt::AlignVCenter);
    row->addStretch(1);
    scroll->setWidget(outer);
    return {scroll, v};
}
} // namespace

QWidget *EditorEmptyState::buildWelcome(QWidget *parent) {
    const QPalette pal = palette();
    const bool dark = !isLightColor(pal.color(QPalette::Window));
    const QColor primary = pal.color(QPalette::Highlight);
    const QColor surface = pal.color(QPalette::Window);
    const QColor ink = pal.color(QPalette::WindowText);
    auto [root, v] = emptyStateColumn(400, "emptyStateWelcome", parent);
    // One alpha serves both the tile's fill and the call that picks the leaf's ink; changing it
    // for one only would pick the ink for another background than the one shown.
    const double alpha = dark ? 0.25 : 0.4;
    auto *leaf = new QuenLeafIcon(36, accentInkOnTranslucent(primary, primary, surface, alpha));
    v->addWidget(emptyStateTile(72, 22, colorWithOpacity(primary, alpha), leaf, root), 0, Qt::AlignHCenter);
    v->addSpacing(20);
    QLabel *name = emptyStateText(S::current().empty_state_product_name(), 24, 700, ink, root, "emptyStateTitle");
    QFont nf = name->font();
    nf.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    name->setFont(nf);
    v->addWidget(name);
    v->addSpacing(8);
    // Tests the default QLocale, not S::current, and covers any region: zh_CN and zh_TW both
    // match. Chinese gets 16 pixels instead of 14, opacity 0.60 instead of 0.55, and 2 extra
    // pixels between characters.
    const bool zh = QLocale().name().startsWith(QLatin1String("zh"));
    QLabel *tagline = emptyStateText(S::current().empty_state_tagline(), zh ? 16 : 14, 400,
                                     colorWithOpacity(ink, zh ? 0.60 : 0.55), root, "emptyStateTagline");
    if (zh) {
        QFont tf = tagline->font();
        tf.setLetterSpacing(QFont::AbsoluteSpacing, 2.0);
        tagline->setFont(tf);
    }
    v->addWidget(tagline);
    v->addSpacing(32);
    auto *hint = new QWidget(root);
    hint->setObjectName(QStringLiteral("emptyStateWelcomeHint"));
    hint->setAttribute(Qt::WA_StyledBackground);
    hint->setStyleSheet(QStringLiteral("#emptyStateWelcomeHint { border-radius: 12px; border: 1px solid %1; background: %2; }")
                            .arg(cssColor(colorWithOpacity(pal.color(QPalette::Mid), 0.25)),
                                 cssColor(colorWithOpacity(pal.color(QPalette::AlternateBase), dark ? 0.25 : 0.4))));
    auto *h = new QHBoxLayout(hint);
    h->setContentsMargins(14, 12, 14, 12);
    QLabel *arrow = emptyStateIcon(kEmptyIconArrowBack, 18, colorWithOpacity(primary, 0.7));
    arrow->setLayoutDirection(layoutDirection());
    h->addWidget(arrow);
    h->addSpacing(10);
    QLabel *hintText = emptyStateText(S::current().empty_state_welcome_hint(), 14, 400, colorWithOpacity(ink, 0.65), hint, "emptyStateHintText");
    // emptyStateText centres its text; beside the arrow it has to start at the left.
    hintText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    h->addWidget(hintText, 1);
    v->addWidget(hint);
    return root;
}

// Unlike the other three views this one has no scrolling column: equal stretches above and below
// keep the short block in the middle.
QWidget *EditorEmptyState::buildSyncing(QWidget *parent) {
    const QColor ink = palette().color(QPalette::WindowText);
    auto *root = new QWidget(parent);
    root->setObjectName(QStringLiteral("emptyStateSyncing"));
    auto *v = new QVBoxLayout(root);
    v->addStretch(1);
    auto *spinner = new QProgressBar(root);
    spinner->setObjectName(QStringLiteral("emptyStateSpinner"));
    // Minimum and maximum both 0 put the bar into Qt's busy mode, which needs no progress value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 4);
    v->addWidget(spinner, 0, Qt::AlignHCenter);
    v->addSpacing(20);
    v->addWidget(emptyStateText(S::current().empty_state_syncing_title(), 16, 600, ink, root, "emptyStateTitle"));
    v->addSpacing(8);
    v->addWidget(emptyStateText(S::current().empty_state_syncing_text(), 12, 400, colorWithOpacity(ink, 0.6), root));
    v->addStretch(1);
    return root;
}

QWidget *EditorEmptyState::buildFirstNote(QWidget *parent) {
    const QPalette pal = palette();
    const bool dark = !isLightColor(pal.color(QPalette::Window));
    const QColor primary = pal.color(QPalette::Highlight);
    const QColor ink = pal.color(QPalette::WindowText);
    auto [root, v] = emptyStateColumn(420, "emptyStateFirstNote", parent);
    const double alpha = dark ? 0.3 : 0.5;
    QLabel *pen = emptyStateIcon(kEmptyIconNotePen, 40, accentInkOnTranslucent(primary, primary, pal.color(QPalette::Window), alpha));
    v->addWidget(emptyStateTile(80, 24, colorWithOpacity(primary, alpha), pen, root), 0, Qt::AlignHCenter);
    v->addSpacing(24);
    v->addWidget(emptyStateText(S::current().empty_state_first_title(), 24, 700, ink, root, "emptyStateTitle"));
    v->addSpacing(12);
    v->addWidget(emptyStateText(S::current().empty_state_first_text(), 14, 400, colorWithOpacity(ink, 0.65), root));
    v->addSpacing(32);
    QPushButton *create = emptyStateButton(S::current().empty_state_first_button(), "emptyStateCreateFirstNote", root);
    create->setMinimumHeight(52);
    create->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px;"
                                         " font-size: 16px; font-weight: 600; }")
                              .arg(cssColor(primary), cssColor(inkOnColor(primary, pal.color(QPalette::Window)))));
    // The action is read at the click, so one that setConfig swapped in without a rebuild is the
    // one called; without an action the click does nothing.
    connect(create, &QPushButton::clicked, this, [this] {
        if (m_config.onNewNote)
            m_config.onNewNote();
    });
    v->addWidget(create);
    v->addSpacing(24);
    if (m_config.showFirstUseHints) {
        const QColor variantInk = colorWithOpacity(ink, 0.7);
        const std::pair<char32_t, QString> hints[] = {
            {kEmptyIconPlusBox, S::current().empty_state_hint_slash()},
            {kEmptyIconLink, S::current().empty_state_hint_link()},
            {kEmptyIconCommand, S::current().empty_state_hint_palette(paletteShortcut())}};
        for (const auto &[icon, text] : hints) {
            auto *row = new QHBoxLayout;
            // The icon has no parent yet, since the row belongs to no widget; adding the row to
            // the column's layout below gives it one.
            row->addWidget(emptyStateIcon(icon, 18, variantInk));
            row->addSpacing(12);
            QLabel *label = emptyStateText(text, 14, 400, variantInk, root, "emptyStateHint");
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            row->addWidget(label, 1);
            v->addLayout(row);
            v->addSpacing(10);
        }
        // The last hint already left 10 pixels below it, so the gap to what follows becomes 16.
        v->addSpacing(6);
    }
    // Two absent actions leave no empty row behind, and the stretches centre a single button as
    // well as a pair.
    if (m_config.onOpenExampleVault || m_config.onOpenUserGuide) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        if (m_config.onOpenExampleVault) {
            QPushButton *b = emptyStateButton(S::current().empty_state_example_vault(), "emptyStateExampleVault", root);
            b->setFlat(true);
            b->setMinimumHeight(44);
            // No test for an empty function is needed: the button exists only if the action was
            // set, and setConfig rebuilds when one appears or goes away.
            connect(b, &QPushButton::clicked, this, [this] { m_config.onOpenExampleVault(); });
            row->addWidget(b);
        }
        if (m_config.onOpenUserGuide) {
            QPushButton *b = emptyStateButton(S::current().empty_state_user_guide(), "emptyStateUserGuide", root);
            b->setFlat(true);
            b->setMinimumHeight(44);
            connect(b, &QPushButton::clicked, this, [this] { m_config.onOpenUserGuide(); });
            row->addWidget(b);
        }
        row->addStretch(1);
        v->addLayout(row);
    }
    return root;
}

QWidget *EditorEmptyState::buildSelectNote(QWidget *parent) {
    const QPalette pal = palette();
    const bool dark = !isLightColor(pal.color(QPalette::Window));
    const QColor ink = pal.color(QPalette::WindowText);
    auto [root, v] = emptyStateColumn(380, "emptyStateSelectNote", parent);
    QLabel *hand = emptyStateIcon(kEmptyIconHand, 32, colorWithOpacity(ink, 0.5));
    v->addWidget(emptyStateTile(64, 20, colorWithOpacity(pal.color(QPalette::AlternateBase), dark ? 0.4 : 0.6), hand, root), 0,
                 Qt::AlignHCenter);
    v->addSpacing(20);
    v->addWidget(emptyStateText(S::current().empty_state_select_title(), 22, 600, colorWithOpacity(ink, 0.8), root, "emptyStateTitle"));
    v->addSpacing(8);
    v->addWidget(emptyStateText(S::current().empty_state_select_text(), 14, 400, colorWithOpacity(ink, 0.55), root));
    v->addSpacing(24);
    auto *divider = new QHBoxLayout;
    // Each call makes a new frame, because a widget can sit in a layout only once. Both lines get
    // the same stretch, which keeps the word between them centred.
    const auto line = [&] {
        auto *f = new QFrame(root);
        f->setFixedHeight(1);
        f->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(colorWithOpacity(pal.color(QPalette::Mid), 0.4))));
        return f;
    };
    divider->addWidget(line(), 1);
    divider->addSpacing(16);
    divider->addWidget(emptyStateText(S::current().empty_state_or(), 12, 400, colorWithOpacity(ink, 0.45), root));
    divider->addSpacing(16);
    divider->addWidget(line(), 1);
    v->addLayout(divider);
    v->addSpacing(20);
    QPushButton *create = emptyStateButton(S::current().empty_state_new_note(), "emptyStateNewNote", root);
    create->setMinimumHeight(44);
    create->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 12px; background: transparent; color: %2; }")
                              .arg(cssColor(colorWithOpacity(pal.color(QPalette::Mid), 0.8)), cssColor(ink)));
    connect(create, &QPushButton::clicked, this, [this] {
        if (m_config.onNewNote)
            m_config.onNewNote();
    });
    v->addWidget(create);
    return root;
}

} // namespace zd
