/*
 * Turns the panel state's inputs into the sync section, with one of three bodies: full controls
 * for a configured account, a pointer to the settings for a LAN hub or local folder, or the WebDAV
 * quick setup. The helpers in sync_section reduce the raw status string to a StatusKind first,
 * then derive text, icon and colour from that kind, so the three can't disagree. The widgets are a
 * snapshot taken at build time, and their handlers act on the state or on callbacks from its
 * inputs. They hold the state by reference, so it must outlive them. Handlers that lead elsewhere
 * copy their callback, ask the panel to close, and then run it.
 */
#include "views/maintenance/sync_section.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "theme/status_color.h"
#include "ui/common/material_icons.h"
#include "views/maintenance/maintenance_center.h"
#include "views/maintenance/maintenance_widgets.h"
#include "views/maintenance/sync_activity_section.h"
#include "views/maintenance/webdav_quick_setup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

using maintenance::glyph;
using maintenance::textLabel;

namespace sync_section {

namespace {
constexpr char32_t kCloudOff = 0xE2C1;
constexpr char32_t kSync = 0xE627;
constexpr char32_t kError = 0xE000;
constexpr char32_t kWarning = 0xE002;
constexpr char32_t kCloudDone = 0xE2BF;
constexpr char32_t kWifiOff = 0xE648;
} // namespace

// Sync being switched off wins over the status: off with "error" still gives notEnabled, as does a
// missing status. The words are compared exactly, including case.
StatusKind statusKind(bool syncEnabled, const std::optional<QString> &syncStatus) {
    if (!syncEnabled || !syncStatus)
        return StatusKind::notEnabled;
    const QString &w = *syncStatus;
    if (w == QLatin1String("syncing"))
        return StatusKind::syncing;
    if (w == QLatin1String("error"))
        return StatusKind::error;
    if (w == QLatin1String("conflict"))
        return StatusKind::conflict;
    // Idle means no run is under way and no trouble is reported, which the user sees as synced.
    if (w == QLatin1String("idle"))
        return StatusKind::synced;
    if (w == QLatin1String("offline"))
        return StatusKind::offline;
    // An unknown word is treated as sync not being enabled, so a new status needs its own branch
    // above.
    return StatusKind::notEnabled;
}

// The text is looked up on each call, so a rebuilt section picks up the current language.
QString getSyncStatusText(StatusKind kind) {
    switch (kind) {
    case StatusKind::notEnabled:
        return S::current().maint_sync_not_enabled();
    case StatusKind::syncing:
        return S::current().maint_syncing();
    case StatusKind::error:
        return S::current().maint_sync_error();
    case StatusKind::conflict:
        return S::current().maint_conflicts_to_resolve();
    case StatusKind::synced:
        return S::current().maint_synced();
    case StatusKind::offline:
        return S::current().maint_cant_reach_server();
    }
    // Reached only by a value outside the enum's listed kinds; the status label is then blank.
    return QString();
}

// Offline and not enabled share a colour in getSyncStatusColor, so this icon and the text are what
// tell them apart.
char32_t getSyncStatusIcon(StatusKind kind) {
    switch (kind) {
    case StatusKind::notEnabled: return kCloudOff;
    case StatusKind::syncing: return kSync;
    case StatusKind::error: return kError;
    case StatusKind::conflict: return kWarning;
    case StatusKind::synced: return kCloudDone;
    case StatusKind::offline: return kWifiOff;
    }
    return kCloudOff;
}

// The background is passed on to StatusColor, so callers must give the colour the text really
// stands on, not just the theme's surface. Syncing uses the primary colour, and the two inactive
// kinds stay neutral.
QColor getSyncStatusColor(StatusKind kind, const ColorScheme &scheme, const QColor &background) {
    // Falls back to the main text colour when the scheme leaves the variant unset, because an
    // invalid colour would make a broken style rule.
    const QColor secondary = scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface;
    switch (kind) {
    case StatusKind::syncing: return scheme.primary;
    case StatusKind::error: return StatusColor::danger(scheme, background);
    case StatusKind::conflict: return StatusColor::warning(scheme, background);
    case StatusKind::synced: return StatusColor::success(scheme, background);
    case StatusKind::notEnabled:
    case StatusKind::offline: return secondary;
    }
    return secondary;
}

// Each unit is the one before, rounded down: 3,599 seconds gives 59 minutes, and 90,000 seconds
// gives 25 hours and so 1 day. Days are the largest unit, so old times keep growing in days. A
// time ahead of now gives a negative span and reads as just now, as does an invalid time, whose
// span is 0.
QString formatSyncTime(const QDateTime &time, const QDateTime &now) {
    const qint64 seconds = time.secsTo(now);
    const qint64 minutes = seconds / 60;
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    if (seconds < 60)
        return S::current().maint_just_now();
    if (minutes < 60)
        return S::current().maint_minutes_ago(minutes);
    if (hours < 24)
        return S::current().maint_hours_ago(hours);
    return S::current().maint_days_ago(days);
}

// Pairs seconds with a translated label. The seconds become the combo box's item data and are what
// gets stored, so a label and its number must be changed together. The list is made anew on each
// call to follow the language.
QList<QPair<int, QString>> intervalChoices() {
    return {
        {60, S::current().maint_every_1_minute()},
        {120, S::current().maint_every_2_minutes()},
        {300, S::current().maint_every_5_minutes()},
        {900, S::current().maint_every_15_minutes()},
        {1800, S::current().maint_every_30_minutes()},
        {3600, S::current().maint_every_hour()},
    };
}

} // namespace sync_section

namespace {

using sync_section::formatSyncTime;
using sync_section::getSyncStatusColor;
using sync_section::getSyncStatusIcon;
using sync_section::getSyncStatusText;
using sync_section::intervalChoices;
using sync_section::StatusKind;
using sync_section::statusKind;
constexpr char32_t kSyncGlyph = 0xE627;
constexpr char32_t kWarningGlyph = 0xE002;
constexpr char32_t kCloudDownloadGlyph = 0xE2C0;
constexpr char32_t kLanGlyph = 0xEB2F;
constexpr char32_t kSettingsGlyph = 0xE8B8;

// The colour and size are set by stylesheet, so a later setFont with another size wouldn't take
// effect on these labels.
QLabel *muted(const QString &text, const ColorScheme &scheme, QWidget *parent, const char *name = nullptr) {
    auto *l = textLabel(text, parent, name);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(scheme.onSurfaceVariant)));
    return l;
}

// A row with a title, a subtitle and a switch at its end.
QCheckBox *switchRow(QVBoxLayout *column, const QString &title, const QString &subtitle, bool on, bool enabled,
                     const char *name, const ColorScheme &scheme, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new QLabel(title, row));
    texts->addWidget(muted(subtitle, scheme, row));
    layout->addLayout(texts, 1);
    // The box itself has no text, since the title is a separate label. That is why the title is
    // also given as its accessible name below; without it a screen reader would have nothing to
    // announce.
    auto *box = new QCheckBox(row);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(on);
    box->setEnabled(enabled);
    box->setAccessibleName(title);
    layout->addWidget(box, 0, Qt::AlignVCenter);
    column->addWidget(row);
    // Returned unconnected, so each caller decides which state method a click reaches.
    return box;
}

// Shown for the two local kinds of sync, which are not configured from this panel. It offers no
// sync controls, only the way to the settings.
QWidget *buildLocalNotice(MaintenanceCenterPanelState &state, const ColorScheme &scheme, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *row = new QHBoxLayout;
    row->addWidget(glyph(kLanGlyph, 20, scheme.primary, box), 0, Qt::AlignTop);
    row->addWidget(textLabel(S::current().maint_local_sync_and_external_folder(),
                             box, "syncLocalNotice"),
                   1);
    column->addLayout(row);
    auto *configure = new QPushButton(MaterialIcons::text(kSettingsGlyph) + QStringLiteral("  ") +
                                          S::current().maint_configure_in_settings(),
                                      box);
    configure->setObjectName(QStringLiteral("syncConfigureInSettings"));
    QObject::connect(configure, &QPushButton::clicked, box, [&state] {
        // The callback is copied first, because closing may tear down the panel or its inputs.
        // After the signal only this local copy is used, and an empty callback just closes the
        // panel.
        const auto open = state.inputs().onOpenSyncSettings;
        emit state.closeRequested();
        if (open)
            open();
    });
    column->addWidget(configure);
    return box;
}

// Two sources meet here: the status card shows the inputs, while the switches and the interval
// show the state's local values, which the user edits. The card can therefore lag behind a switch
// until the inputs are refreshed.
QWidget *buildConfigured(MaintenanceCenterPanelState &state, const ColorScheme &scheme, QWidget *parent) {
    const MaintenanceCenterInputs &in = state.inputs();
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The status card.
    QColor container = scheme.surfaceContainerHigh.value_or(scheme.surface);
    // Mixes 60 % surface with 40 % container: a red of 1.0 over 0.9 gives 0.96. Without a
    // container colour both parts are the surface, so the result is the surface itself. The mix is
    // worked out as a solid colour because the status colours below are chosen against it.
    const QColor cardBackground = QColor::fromRgbF(scheme.surface.redF() * 0.6 + container.redF() * 0.4,
                                                   scheme.surface.greenF() * 0.6 + container.greenF() * 0.4,
                                                   scheme.surface.blueF() * 0.6 + container.blueF() * 0.4);
    auto *card = new QFrame(box);
    card->setObjectName(QStringLiteral("syncStatusCard"));
    // The id selector keeps the background and the rounded corners on the card; a bare rule would
    // pass to its child widgets as well.
    card->setStyleSheet(QStringLiteral("#syncStatusCard { background: %1; border-radius: 12px; }").arg(cssColor(cardBackground)));
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(14, 12, 14, 12);
    // Worked out once, so the icon, text and colour below all describe the same status.
    const StatusKind kind = statusKind(in.syncEnabled, in.syncStatus);
    const QColor statusColor = getSyncStatusColor(kind, scheme, cardBackground);
    // Taken from the raw status and not from kind, so it doesn't depend on sync being enabled. A
    // missing status compares unequal and counts as not syncing.
    const bool syncing = in.syncStatus == QStringLiteral("syncing");
    auto *first = new QHBoxLayout;
    first->addWidget(glyph(getSyncStatusIcon(kind), 20, statusColor, card));
    auto *statusText = new QLabel(getSyncStatusText(kind), card);
    statusText->setObjectName(QStringLiteral("syncStatusText"));
    statusText->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(cssColor(statusColor)));
    first->addWidget(statusText);
    if (syncing) {
        auto *spinner = glyph(kSyncGlyph, 14, scheme.primary, card);
        spinner->setObjectName(QStringLiteral("syncSpinner"));
        first->addWidget(spinner);
    }
    first->addStretch(1);
    // The age is fixed when the card is built and moves on only with the next build. A vault
    // without a recorded sync gets no label.
    if (in.lastSyncTime) {
        auto *last = new QLabel(S::current().maint_last_sync() +
                                    formatSyncTime(*in.lastSyncTime),
                                card);
        last->setObjectName(QStringLiteral("syncLastSync"));
        last->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(scheme.onSurfaceVariant)));
        first->addWidget(last);
    }
    cardColumn->addLayout(first);
    auto *second = new QHBoxLayout;
    // While a sync runs, the button only tells so: it has no click handler, so this card can't
    // start a second run.
    if (syncing) {
        auto *busy = new QPushButton(S::current().maint_syncing_busy(),
                                     card);
        busy->setObjectName(QStringLiteral("syncBusyButton"));
        second->addWidget(busy);
    } else {
        const QString label = S::current().maint_sync_now();
        auto *now = new QPushButton(MaterialIcons::text(kSyncGlyph) + QStringLiteral("  ") + label, card);
        now->setObjectName(QStringLiteral("syncNowButton"));
        QObject::connect(now, &QPushButton::clicked, card, [&state] { state.syncNow(); });
        second->addWidget(now);
    }
    // Both are needed: a count above zero, and a callback that can show the conflicts. Otherwise
    // the button would lead nowhere.
    if (in.conflictCount > 0 && in.onViewConflicts) {
        auto *conflicts = new QPushButton(MaterialIcons::text(kWarningGlyph) + QStringLiteral("  ") +
                                              S::current().maint_view_conflicts(in.conflictCount),
                                          card);
        conflicts->setObjectName(QStringLiteral("syncViewConflicts"));
        conflicts->setFlat(true);
        conflicts->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(StatusColor::warning(scheme, cardBackground))));
        QObject::connect(conflicts, &QPushButton::clicked, card, [&state] {
            // Copied before closing, for the same reason as in buildLocalNotice.
            const auto view = state.inputs().onViewConflicts;
            emit state.closeRequested();
            if (view)
                view();
        });
        second->addWidget(conflicts);
    }
    second->addStretch(1);
    cardColumn->addLayout(second);
    column->addWidget(card);

    // The vault's own switches.
    column->addWidget(MaintenanceCenterPanel::buildSubsectionHeader(
        S::current().maint_automatic_sync(),
        scheme, box));
    auto *enabled = switchRow(column,
                              S::current().maint_enable_sync_for_this_vault(),
                              S::current().maint_allow_this_vault_to_sync(),
                              state.localSyncEnabled, true, "syncEnabledSwitch", scheme, box);
    // Uses clicked, which only a user's action or an explicit click() emits. With toggled, setting
    // the box from code would also write to the state.
    QObject::connect(enabled, &QCheckBox::clicked, box, [&state](bool on) { state.setSyncEnabled(on); });

    auto *intervalRow = new QWidget(box);
    auto *intervalLayout = new QHBoxLayout(intervalRow);
    intervalLayout->setContentsMargins(0, 4, 0, 4);
    auto *intervalTexts = new QVBoxLayout;
    intervalTexts->addWidget(new QLabel(S::current().maint_sync_interval(),
                                        intervalRow));
    intervalTexts->addWidget(muted(
        S::current().maint_your_edits_sync_automatically_a(),
        scheme, intervalRow, "syncIntervalHelp"));
    intervalLayout->addLayout(intervalTexts, 1);
    auto *combo = new QComboBox(intervalRow);
    combo->setObjectName(QStringLiteral("syncIntervalCombo"));
    // Tells whether the stored interval matched one of the standard choices.
    bool known = false;
    for (const auto &[seconds, label] : intervalChoices()) {
        combo->addItem(label, seconds);
        if (seconds == state.localSyncInterval) {
            // The item just added is the last one, so count() - 1 is its index: a stored 300
            // selects index 2.
            combo->setCurrentIndex(combo->count() - 1);
            known = true;
        }
    }
    if (!known) {
        // A stored interval none of the choices names is shown as it is.
        const int s = state.localSyncInterval;
        // Whole minutes are told in minutes and anything else in seconds: 600 reads as 10 minutes,
        // 90 as 90 seconds.
        const QString text = s % 60 == 0
                                 ? S::current().maint_every_n_minutes(s / 60)
                                 : S::current().maint_every_n_seconds(s);
        // The extra item keeps the stored value visible. Without it the combo box would stay on
        // its first choice and show one minute for a vault that syncs at another pace.
        combo->addItem(text, s);
        combo->setCurrentIndex(combo->count() - 1);
    }
    // activated is emitted only for a choice made by the user, so the setCurrentIndex calls above
    // don't store anything.
    QObject::connect(combo, &QComboBox::activated, box, [&state, combo](int index) {
        // The value stored is the item's seconds, not its position, so the extra item for an
        // unusual interval works like the others. An index without data is ignored.
        const QVariant value = combo->itemData(index);
        if (value.isValid())
            state.setSyncInterval(value.toInt());
    });
    intervalLayout->addWidget(combo, 0, Qt::AlignTop);
    column->addWidget(intervalRow);

    // Reminders travel with the vault's sync, so the switch can be used only while sync is on. It
    // is greyed out otherwise but still shows its stored value.
    auto *reminders = switchRow(
        column, S::current().maint_sync_reminders(),
        S::current().maint_sync_reminders_to_your_other(),
        state.localSyncReminders, state.localSyncEnabled, "syncRemindersSwitch", scheme, box);
    QObject::connect(reminders, &QCheckBox::clicked, box, [&state](bool on) { state.setSyncReminders(on); });
    // Depends on the reminder setting alone, so the explanation also stays in view while sync is
    // off and the switch is greyed out.
    if (state.localSyncReminders) {
        const QString text =
            S::current().maint_reminder_data_titles_times_and() +
            QStringLiteral("\n\n") +
            S::current().maint_encrypted_with_the_same_aes() +
            QStringLiteral("\n") +
            S::current().maint_what_is_stored_remotely_is() +
            QStringLiteral("\n") +
            S::current().maint_notification_delivery_records_never_leave();
        auto *info = muted(text, scheme, box, "syncRemindersInfo");
        info->setContentsMargins(16, 0, 0, 0);
        column->addWidget(info);
    }
    // The builder may return null, in which case no row is added and no gap is left in the column.
    if (QWidget *feedback = MaintenanceCenterPanel::buildInlineFeedback(state.syncFeedback, scheme, box)) {
        feedback->setObjectName(QStringLiteral("syncFeedback"));
        column->addWidget(feedback);
    }

    // Offered only for the WebDAV provider; a configured account of another kind gets no such
    // button.
    if (in.syncProvider == QLatin1String("webdav")) {
        auto *fromCloud = new QPushButton(MaterialIcons::text(kCloudDownloadGlyph) + QStringLiteral("  ") +
                                              S::current().maint_sync_from_cloud(),
                                          box);
        fromCloud->setObjectName(QStringLiteral("syncFromCloud"));
        QObject::connect(fromCloud, &QPushButton::clicked, box, [&state] {
            // Taken before the close request, as in the other handlers that leave the panel.
            const auto open = state.inputs().onSyncFromCloud;
            emit state.closeRequested();
            if (open)
                open();
        });
        column->addWidget(fromCloud);
    }

    auto *account = new QWidget(box);
    auto *accountLayout = new QHBoxLayout(account);
    accountLayout->setContentsMargins(0, 4, 0, 4);
    auto *accountTexts = new QVBoxLayout;
    accountTexts->addWidget(new QLabel(S::current().maint_sync_account(),
                                       account));
    // An account without a label is described as not set up yet, so the row never shows an empty
    // subtitle for a missing value.
    accountTexts->addWidget(muted(in.syncAccountLabel.value_or(S::current().maint_sync_not_set_up_yet()),
                                  scheme, account, "syncAccountSubtitle"));
    accountLayout->addLayout(accountTexts, 1);
    auto *manage = new QPushButton(S::current().maint_manage_sync_account(),
                                   account);
    manage->setObjectName(QStringLiteral("syncManageAccount"));
    manage->setFlat(true);
    QObject::connect(manage, &QPushButton::clicked, account, [&state] {
        // The same callback that the local notice uses, again copied before the panel is asked to
        // close.
        const auto open = state.inputs().onOpenSyncSettings;
        emit state.closeRequested();
        if (open)
            open();
    });
    accountLayout->addWidget(manage);
    column->addWidget(account);
    // The log closes this body only; the local notice and the quick setup are built without it.
    column->addWidget(buildActivityLogSection(state, scheme, box));
    return box;
}

} // namespace

// The title is common to all cases, and exactly one body follows it. The order of the tests
// matters: a configured account gets the full controls whatever its provider, so "lan_hub" leads
// to the notice only while no account is configured. Any other provider, or none, ends at the
// WebDAV quick setup.
QWidget *buildSyncContent(MaintenanceCenterPanelState &state, const ColorScheme &scheme, QWidget *parent) {
    const MaintenanceCenterInputs &in = state.inputs();
    auto *content = new QWidget(parent);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(MaintenanceCenterPanel::buildSectionTitle(vaultSectionLabel(VaultSection::sync), content));
    if (in.syncAccountConfigured)
        column->addWidget(buildConfigured(state, scheme, content));
    else if (in.syncProvider == QLatin1String("lan_hub") || in.syncProvider == QLatin1String("local_folder"))
        column->addWidget(buildLocalNotice(state, scheme, content));
    else
        column->addWidget(buildWebdavQuickSetup(state, scheme, content));
    return content;
}

} // namespace zd
