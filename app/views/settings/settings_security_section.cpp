/*
 * Builds the security page and keeps its controls in step with the stored settings. The
 * constructor makes the controls once and wires the editable ones so that a user's change goes to
 * m_state.apply() as a copy of the settings with one field replaced. refresh() goes the other way,
 * writing m_state.s into the controls without setting off those handlers. The rows that lead to
 * the vault centre close the dialog and then act from the event loop. The recovery key flow is a
 * coroutine that may finish after the page is gone, so it checks before refreshing. A helper
 * widget moves a drop-down below its tile when space is short.
 */
#include "views/settings/settings_security_section.h"

#include "l10n/localization_scope.h"
#include "services/files/file_service.h"
#include "theme/status_color.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "views/settings/settings_views.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QResizeEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

namespace {

// Minutes offered by the auto-lock drop-down. 0 is listed as "never", and the same numbers are
// kept as item data, so refresh() can find the entry by its stored value.
constexpr int kAutoLockChoices[] = {0, 1, 5, 10, 15, 30, 60};

// A whole number of 0 or more, else none (the stored value then stays).
std::optional<int> countOf(const QString &text) {
    // " 15 " gives 15 and "0" gives 0. An empty text, "-3", "5s" or a number too large for int
    // gives none, so a half-typed field does not overwrite the setting.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < 0)
        return std::nullopt;
    return n;
}

// The dialog closes first; the action runs once it has gone.
void closeDialogThen(SettingsDialogState &state, std::function<void()> action) {
    // Nothing of the state is used after this signal, because its receivers may tear the dialog
    // down.
    emit state.closeRequested();
    // The timer's context is qApp and not a widget of the dialog: with a context that dies with
    // the dialog, the action would be dropped. The action must therefore own what it needs, as the
    // callers do by capturing the shared inputs.
    if (action)
        QTimer::singleShot(0, qApp, std::move(action));
}

// A flat push button laid out as a list row: leading icon, title with an optional hint below it,
// and an end mark. Building on a button gives the whole row click and keyboard handling through
// the single clicked signal.
QWidget *tappableTile(const QString &name, char32_t glyph, const QString &title, const QString &subtitle, char32_t end,
                      std::function<void()> onTap, QWidget *parent) {
    auto *tile = new QPushButton(parent);
    tile->setObjectName(name);
    tile->setFlat(true);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setMinimumHeight(48);
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);
    auto *icon = new QLabel(MaterialIcons::text(glyph), tile);
    icon->setFont(MaterialIcons::font(20));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(new QLabel(title, tile));
    if (!subtitle.isEmpty())
        texts->addWidget(settingsHint(subtitle, tile, 12));
    row->addLayout(texts, 1);
    auto *mark = new QLabel(MaterialIcons::text(end), tile);
    mark->setFont(MaterialIcons::font(18));
    row->addWidget(mark);
    // The labels cover most of the button, so they let mouse events through; the press then lands
    // on the button itself.
    for (QLabel *l : tile->findChildren<QLabel *>())
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(tile, &QPushButton::clicked, tile, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    return tile;
}

} // namespace

SecurityTileWithDropdown::SecurityTileWithDropdown(QWidget *tile, QComboBox *dropdown, int dropdownWidth,
                                                   QWidget *parent)
    : QWidget(parent), m_tile(tile), m_dropdown(dropdown), m_dropdownWidth(dropdownWidth) {
    // Both widgets become children of this one, so they are destroyed with it whatever parent they
    // were made with.
    tile->setParent(this);
    dropdown->setParent(this);
    m_layout = new QGridLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setHorizontalSpacing(12);
    m_layout->setVerticalSpacing(0);
    // A first layout from the width known so far; resizeEvent() corrects it once the real width
    // arrives.
    arrange(width());
}

// 300 px are reserved for the tile. With a drop-down of 180 px, a width of 479 stacks (479 < 480)
// and 480 keeps both side by side.
bool SecurityTileWithDropdown::stackedAt(int availableWidth, int dropdownWidth) {
    return availableWidth < 300 + dropdownWidth;
}

void SecurityTileWithDropdown::arrange(int width) {
    const bool stacked = stackedAt(width, m_dropdownWidth);
    // Resizing calls this often, so the grid is touched only when the mode flips. m_arranged is
    // needed because m_stacked starts as false: without it, a first call with a wide width would
    // return before anything was placed.
    if (m_arranged && stacked == m_stacked)
        return;
    m_arranged = true;
    m_stacked = stacked;
    // Both are taken out first, so that neither keeps its old cell when it is added again at its
    // new place.
    m_layout->removeWidget(m_tile);
    m_layout->removeWidget(m_dropdown);
    if (stacked) {
        // The tile alone, the drop-down across the width below it, then 8 px.
        m_dropdown->setMinimumWidth(0);
        // Undoes the maximum that setFixedWidth() set in the other branch, as the line before
        // undoes its minimum; otherwise the drop-down could not stretch across the row.
        m_dropdown->setMaximumWidth(QWIDGETSIZE_MAX);
        m_layout->addWidget(m_tile, 0, 0);
        m_layout->addWidget(m_dropdown, 1, 0);
        // Row 2 holds no widget. Its minimum height alone makes the gap, and the side-by-side
        // branch sets it back to 0.
        m_layout->setRowMinimumHeight(2, 8);
    } else {
        m_dropdown->setFixedWidth(m_dropdownWidth);
        m_layout->addWidget(m_tile, 0, 0);
        m_layout->addWidget(m_dropdown, 0, 1, Qt::AlignVCenter);
        m_layout->setRowMinimumHeight(2, 0);
    }
    // Spare width goes to column 0, which is the tile's column and, when stacked, the drop-down's
    // as well.
    m_layout->setColumnStretch(0, 1);
}

void SecurityTileWithDropdown::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

// Row for the recovery key. The flag chooses icon, tint, title and button text, and the explaining
// hint is added only while no key is set.
QWidget *SettingsSecuritySection::recoveryTile(bool set, QWidget *parent) {
    const ColorScheme scheme = settingsSchemeFor(parent);
    auto *tile = new QWidget(parent);
    tile->setObjectName(QStringLiteral("securityRecoveryKey"));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);
    auto *icon = new QLabel(MaterialIcons::text(set ? 0xE86C : 0xE002), tile);
    icon->setObjectName(QStringLiteral("securityRecoveryIcon"));
    icon->setFont(MaterialIcons::font(20));
    const QColor surface = scheme.surface;
    const QColor tint = set ? StatusColor::success(scheme, surface, 3.0) : StatusColor::warning(scheme, surface, 3.0);
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(tint.name()));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *title = new QLabel(set ? S::current().recovery_set_card() : S::current().recovery_not_set_card(), tile);
    title->setObjectName(QStringLiteral("securityRecoveryTitle"));
    title->setWordWrap(true);
    texts->addWidget(title);
    if (!set)
        texts->addWidget(settingsHint(S::current().recovery_not_set_card_desc(), tile, 12));
    row->addLayout(texts, 1);
    auto *button = new QPushButton(set ? S::current().recovery_regenerate() : S::current().recovery_setup_title(), tile);
    button->setObjectName(QStringLiteral("securityRecoveryButton"));
    // Regenerating is a text button; setting up the first key stands out as a tonal one.
    button->setFlat(set);
    if (!set)
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                                             " padding: 6px 14px; }")
                                  .arg(scheme.secondaryContainer.name(), scheme.onSecondaryContainer.name()));
    row->addWidget(button, 0, Qt::AlignVCenter);
    // The guarded pointer is checked at the click, before the coroutine is started on the page.
    connect(button, &QPushButton::clicked, this, [self = QPointer<SettingsSecuritySection>(this)] {
        if (self)
            runDetachedTask(self->runRecoveryFlow(), QStringLiteral("[Settings] recovery key"));
    });
    return tile;
}

// The flow reports its own failures; the page only shows the state afterwards.
QCoro::Task<void> SettingsSecuritySection::runRecoveryFlow() {
    // The coroutine may resume after the page has been destroyed, so nothing of this object may be
    // read then without asking self first.
    QPointer<SettingsSecuritySection> self(this);
    // Keeps the inputs, and with them the callback that started the flow, alive across the wait
    // even if the dialog goes.
    const std::shared_ptr<const SettingsDialogInputs> in = m_state.sharedInputs();
    QCoro::Task<void> flow = in->onSetupRecoveryKey();
    co_await std::move(flow);
    // The order matters: m_state is reached through the page, so the page must be known to exist
    // before the state is asked.
    if (self && !self->m_state.disposed())
        self->refresh();
}

SettingsPage *SettingsSecuritySection::build(SettingsDialogState &state, QWidget *parent) {
    return new SettingsSecuritySection(state, parent);
}

SettingsSecuritySection::SettingsSecuritySection(SettingsDialogState &state, QWidget *parent) : SettingsPage(state, parent) {
    const SettingsDialogInputs &in = state.inputs();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto *card = new SettingsSectionCard(S::current().settings_section_security(), !state.hideSectionTitleOnMobile(), this);
    col->addWidget(card);

    // The unlock mode is chosen in the vault centre; the row leads there.
    if (in.offersVaultCenter())
        card->addChild(tappableTile(QStringLiteral("securityUnlockMode"), 0xE897,
                                    S::current().settings_unlock_mode_hint(),
                                    S::current().settings_unlock_mode_hint_desc(),
                                    0xE5CC, [this] { closeDialogThen(m_state, [in = m_state.sharedInputs()] { in->onOpenVaultCenter(); }); }, card));

    auto *openLast = new QWidget(card);
    auto *openLastCol = new QVBoxLayout(openLast);
    openLastCol->setContentsMargins(0, 0, 0, 0);
    openLastCol->setSpacing(2);
    m_openLast = new QCheckBox(S::current().settings_open_last_vault(),
                               openLast);
    m_openLast->setObjectName(QStringLiteral("securityOpenLastVault"));
    openLastCol->addWidget(m_openLast);
    openLastCol->addWidget(settingsHint(S::current().settings_open_last_vault_desc(),
                                        openLast));
    // toggled also fires when code changes the box, which is why refresh() blocks signals around
    // setChecked().
    connect(m_openLast, &QCheckBox::toggled, this,
            [this](bool on) { m_state.apply(m_state.s.copyWith({.openLastVaultOnLaunch = on})); });
    card->addChild(openLast);

    auto *autoLock = new QWidget(card);
    auto *autoLockCol = new QVBoxLayout(autoLock);
    autoLockCol->setContentsMargins(0, 0, 0, 0);
    autoLockCol->addWidget(new QLabel(S::current().settings_auto_lock_label(), autoLock));
    m_autoLock = new QComboBox(autoLock);
    m_autoLock->setObjectName(QStringLiteral("securityAutoLock"));
    for (const int minutes : kAutoLockChoices)
        m_autoLock->addItem(minutes == 0 ? S::current().settings_auto_lock_never()
                                         : S::current().settings_auto_lock_minutes(minutes),
                            minutes);
    autoLockCol->addWidget(m_autoLock);
    // activated reports only a choice made by the user, so filling the list and setting the index
    // in refresh() store nothing.
    connect(m_autoLock, &QComboBox::activated, this, [this](int index) {
        m_state.apply(m_state.s.copyWith({.autoLockMinutes = m_autoLock->itemData(index).toInt()}));
    });
    // labelledField() hands back the line edit through the pointer argument, so m_clearClipboard
    // may be used only after this call.
    QWidget *clipboard = labelledField(S::current().settings_clear_clipboard(),
                                       &m_clearClipboard, card,
                                       S::current().settings_clear_clipboard_hint());
    m_clearClipboard->setObjectName(QStringLiteral("securityClearClipboard"));
    m_clearClipboard->setInputMethodHints(Qt::ImhDigitsOnly);
    // textEdited stays silent on setText(), so refresh() does not write back. Clearing "30" to
    // type "45" passes through an empty text, which countOf() rejects: 30 stays stored until "4"
    // and then "45" arrive.
    connect(m_clearClipboard, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (const std::optional<int> seconds = countOf(text))
            m_state.apply(m_state.s.copyWith({.clearClipboardAfterSeconds = *seconds}));
    });
    card->addChild(new FieldPair({autoLock, clipboard}, card));

    m_forceReauth = new QCheckBox(S::current().settings_force_reauth(),
                                  card);
    m_forceReauth->setObjectName(QStringLiteral("securityForceReauth"));
    connect(m_forceReauth, &QCheckBox::toggled, this,
            [this](bool on) { m_state.apply(m_state.s.copyWith({.forceReauthOnSwitch = on})); });
    card->addChild(m_forceReauth);

    card->body()->addSpacing(12);
    auto *npTile = new QWidget(card);
    auto *npTexts = new QVBoxLayout(npTile);
    npTexts->setContentsMargins(0, 0, 0, 0);
    npTexts->setSpacing(0);
    npTexts->addWidget(new QLabel(S::current().setdlg_remember_note_passwords(), npTile));
    npTexts->addWidget(settingsHint(S::current().setdlg_np_policy_desc(), npTile, 12));
    m_npPolicy = new QComboBox(card);
    m_npPolicy->setObjectName(QStringLiteral("securityNpPolicy"));
    // The item data is what gets stored and what refresh() looks up; the visible label may change
    // with the language.
    m_npPolicy->addItem(S::current().setdlg_until_app_closes(), QStringLiteral("session"));
    m_npPolicy->addItem(S::current().setdlg_on_every_switch(), QStringLiteral("none"));
    // The width is worked out from both labels, so it follows the current language; it also
    // decides when the row stacks.
    const int policyWidth = SettingsDialogState::dropdownWidthFor(
        {S::current().setdlg_until_app_closes(), S::current().setdlg_on_every_switch()});
    connect(m_npPolicy, &QComboBox::activated, this, [this](int index) {
        m_state.apply(m_state.s.copyWith({.npCachePolicy = m_npPolicy->itemData(index).toString()}));
    });
    m_npRow = new SecurityTileWithDropdown(npTile, m_npPolicy, policyWidth, card);
    m_npRow->setObjectName(QStringLiteral("securityNpRow"));
    card->addChild(m_npRow);

    m_npIdleRow = labelledField(S::current().settings_np_idle_timeout(),
                                &m_npIdle, card,
                                S::current().settings_np_idle_timeout_hint());
    m_npIdle->setObjectName(QStringLiteral("securityNpIdle"));
    m_npIdle->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(m_npIdle, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (const std::optional<int> minutes = countOf(text))
            m_state.apply(m_state.s.copyWith({.npIdleTimeoutMinutes = *minutes}));
    });
    card->addChild(m_npIdleRow);

    m_lockAll = new QPushButton(MaterialIcons::text(0xE897) + QStringLiteral("  ") +
                                    S::current().cmd_lock_all_notes(),
                                card);
    m_lockAll->setObjectName(QStringLiteral("securityLockAllNotes"));
    m_lockAll->setFlat(true);
    // Locking changes what is cached but not the settings, so the page is refreshed by hand to
    // bring the button's enabled state up to date.
    connect(m_lockAll, &QPushButton::clicked, this, [this] {
        m_state.inputs().onLockAllNotes();
        refresh();
    });
    card->addChild(m_lockAll);

    if (in.offersRecoveryKeySetup()) {
        card->body()->addSpacing(12);
        card->addChild(recoveryTile(in.hasRecoveryKey, card));
    }
    // The inner callback captures the shared inputs before closeDialogThen() emits its signal.
    // They stay valid for the delayed call even when page and state are gone by then.
    if (in.offersVaultCenter()) {
        card->body()->addSpacing(12);
        card->addChild(tappableTile(QStringLiteral("securityVaultCenter"), 0xE1DB,
                                    S::current().vault_center_title(),
                                    in.vaultLabel.value_or(S::current().vault_not_opened()),
                                    0xE89E, [this] { closeDialogThen(m_state, [in = m_state.sharedInputs()] { in->onOpenVaultCenter(); }); }, card));
    }
    col->addStretch(1);
    // Runs last because it writes to all the controls made above; until then they show no stored
    // values.
    refresh();
}

// Copies the stored settings into the controls. It can be called at any time after construction
// and must not cause another apply().
void SettingsSecuritySection::refresh() {
    const AppSettings &s = m_state.s;
    {
        const QSignalBlocker block(m_openLast);
        m_openLast->setChecked(s.openLastVaultOnLaunch);
    }
    {
        const QSignalBlocker block(m_autoLock);
        // A stored value outside the choices, such as 20, gives index -1. The drop-down then shows
        // no entry, and the stored 20 stays until the user picks one.
        const int at = m_autoLock->findData(s.autoLockMinutes);
        m_autoLock->setCurrentIndex(at);
    }
    // A field being typed in is left alone. Typing "05" stores 5, and writing "5" back at once
    // would change the text under the cursor.
    if (!m_clearClipboard->hasFocus())
        m_clearClipboard->setText(QString::number(s.clearClipboardAfterSeconds));
    {
        const QSignalBlocker block(m_forceReauth);
        m_forceReauth->setChecked(s.forceReauthOnSwitch);
    }
    {
        const QSignalBlocker block(m_npPolicy);
        // Any value other than "none" is shown as "session", so an unknown policy still selects an
        // entry.
        m_npPolicy->setCurrentIndex(m_npPolicy->findData(s.npCachePolicy == QLatin1String("none") ? QStringLiteral("none")
                                                                                                 : QStringLiteral("session")));
    }
    // With "none" the idle time has no row; its stored number is kept and is back when the policy
    // changes.
    m_npIdleRow->setVisible(s.npCachePolicy != QLatin1String("none"));
    if (!m_npIdle->hasFocus())
        m_npIdle->setText(QString::number(s.npIdleTimeoutMinutes));
    // Reads the cache and not the settings, so the button is enabled only while at least one note
    // password is held.
    m_lockAll->setEnabled(FileService::instance().hasAnyNpCached());
}

} // namespace zd
