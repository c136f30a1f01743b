#include "views/maintenance/sync_section.h"
#include "theme/colors.h"

#include "theme/status_color.h"
#include "ui/common/material_icons.h"
#include "views/maintenance/maintenance_center.h"
#include "views/maintenance/maintenance_widgets.h"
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
using maintenance::tr3;

namespace sync_section {

namespace {
constexpr char32_t kCloudOff = 0xE2C1;
constexpr char32_t kSync = 0xE627;
constexpr char32_t kError = 0xE000;
constexpr char32_t kWarning = 0xE002;
constexpr char32_t kCloudDone = 0xE2BF;
constexpr char32_t kWifiOff = 0xE648;
} // namespace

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
    if (w == QLatin1String("idle"))
        return StatusKind::synced;
    if (w == QLatin1String("offline"))
        return StatusKind::offline;
    return StatusKind::notEnabled;
}

QString getSyncStatusText(StatusKind kind) {
    switch (kind) {
    case StatusKind::notEnabled:
        return tr3(QStringLiteral("Sync Not Enabled"), QStringLiteral("Synchronisierung nicht aktiviert"),
                   QStringLiteral("同步未启用"));
    case StatusKind::syncing:
        return tr3(QStringLiteral("Syncing..."), QStringLiteral("Wird synchronisiert …"), QStringLiteral("正在同步..."));
    case StatusKind::error:
        return tr3(QStringLiteral("Sync Error"), QStringLiteral("Synchronisierungsfehler"), QStringLiteral("同步出错"));
    case StatusKind::conflict:
        return tr3(QStringLiteral("Conflicts to Resolve"), QStringLiteral("Ungelöste Konflikte"),
                   QStringLiteral("有冲突待解决"));
    case StatusKind::synced:
        return tr3(QStringLiteral("Synced"), QStringLiteral("Synchronisiert"), QStringLiteral("已同步"));
    case StatusKind::offline:
        return tr3(QStringLiteral("Can't Reach Server"), QStringLiteral("Server nicht erreichbar"),
                   QStringLiteral("连不上服务器"));
    }
    return QString();
}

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

QColor getSyncStatusColor(StatusKind kind, const ColorScheme &scheme, const QColor &background) {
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

QString formatSyncTime(const QDateTime &time, const QDateTime &now) {
    const qint64 seconds = time.secsTo(now);
    const qint64 minutes = seconds / 60;
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    if (seconds < 60)
        return tr3(QStringLiteral("Just now"), QStringLiteral("Gerade eben"), QStringLiteral("刚刚"));
    if (minutes < 60) {
        const QString n = QString::number(minutes);
        return tr3(n + QStringLiteral(" min ago"), QStringLiteral("vor ") + n + QStringLiteral(" Min."),
                   n + QStringLiteral("分钟前"));
    }
    if (hours < 24) {
        const QString n = QString::number(hours);
        return tr3(n + QStringLiteral(" hours ago"), QStringLiteral("vor ") + n + QStringLiteral(" Std."),
                   n + QStringLiteral("小时前"));
    }
    const QString n = QString::number(days);
    return tr3(n + QStringLiteral(" days ago"),
               QStringLiteral("vor ") + n + (days == 1 ? QStringLiteral(" Tag") : QStringLiteral(" Tagen")),
               n + QStringLiteral("天前"));
}

QList<QPair<int, QString>> intervalChoices() {
    return {
        {60, tr3(QStringLiteral("Every 1 minute"), QStringLiteral("Jede Minute"), QStringLiteral("每 1 分钟"))},
        {120, tr3(QStringLiteral("Every 2 minutes"), QStringLiteral("Alle 2 Minuten"), QStringLiteral("每 2 分钟"))},
        {300, tr3(QStringLiteral("Every 5 minutes"), QStringLiteral("Alle 5 Minuten"), QStringLiteral("每 5 分钟"))},
        {900, tr3(QStringLiteral("Every 15 minutes"), QStringLiteral("Alle 15 Minuten"), QStringLiteral("每 15 分钟"))},
        {1800, tr3(QStringLiteral("Every 30 minutes"), QStringLiteral("Alle 30 Minuten"), QStringLiteral("每 30 分钟"))},
        {3600, tr3(QStringLiteral("Every hour"), QStringLiteral("Jede Stunde"), QStringLiteral("每小时"))},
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
    auto *box = new QCheckBox(row);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(on);
    box->setEnabled(enabled);
    box->setAccessibleName(title);
    layout->addWidget(box, 0, Qt::AlignVCenter);
    column->addWidget(row);
    return box;
}

QWidget *buildLocalNotice(MaintenanceCenterPanelState &state, const ColorScheme &scheme, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *row = new QHBoxLayout;
    row->addWidget(glyph(kLanGlyph, 20, scheme.primary, box), 0, Qt::AlignTop);
    row->addWidget(textLabel(tr3(QStringLiteral("Local Sync and External Folder are configured in Settings. Once "
                                                "connected, sync status will appear here."),
                                 QStringLiteral("Lokale Synchronisierung und externe Ordner werden in den Einstellungen "
                                                "eingerichtet. Sobald verbunden, erscheint hier der Sync-Status."),
                                 QStringLiteral("本地同步和外部文件夹请在设置中配置。连接后，同步状态会显示在这里。")),
                             box, "syncLocalNotice"),
                   1);
    column->addLayout(row);
    auto *configure = new QPushButton(MaterialIcons::text(kSettingsGlyph) + QStringLiteral("  ") +
                                          tr3(QStringLiteral("Configure in Settings"),
                                              QStringLiteral("In den Einstellungen einrichten"),
                                              QStringLiteral("前往设置完成配置")),
                                      box);
    configure->setObjectName(QStringLiteral("syncConfigureInSettings"));
    QObject::connect(configure, &QPushButton::clicked, box, [&state] {
        const auto open = state.inputs().onOpenSyncSettings;
        emit state.closeRequested();
        if (open)
            open();
    });
    column->addWidget(configure);
    return box;
}

QWidget *buildConfigured(MaintenanceCenterPanelState &state, const ColorScheme &scheme, QWidget *parent) {
    const MaintenanceCenterInputs &in = state.inputs();
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The status card.
    QColor container = scheme.surfaceContainerHigh.value_or(scheme.surface);
    const QColor cardBackground = QColor::fromRgbF(scheme.surface.redF() * 0.6 + container.redF() * 0.4,
                                                   scheme.surface.greenF() * 0.6 + container.greenF() * 0.4,
                                                   scheme.surface.blueF() * 0.6 + container.blueF() * 0.4);
    auto *card = new QFrame(box);
    card->setObjectName(QStringLiteral("syncStatusCard"));
    card->setStyleSheet(QStringLiteral("#syncStatusCard { background: %1; border-radius: 12px; }").arg(cssColor(cardBackground)));
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(14, 12, 14, 12);
    const StatusKind kind = statusKind(in.syncEnabled, in.syncStatus);
    const QColor statusColor = getSyncStatusColor(kind, scheme, cardBackground);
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
    if (in.lastSyncTime) {
        auto *last = new QLabel(tr3(QStringLiteral("Last sync: "), QStringLiteral("Letzte Synchronisierung: "),
                                    QStringLiteral("最近同步: ")) +
                                    formatSyncTime(*in.lastSyncTime),
                                card);
        last->setObjectName(QStringLiteral("syncLastSync"));
        last->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(scheme.onSurfaceVariant)));
        first->addWidget(last);
    }
    cardColumn->addLayout(first);
    auto *second = new QHBoxLayout;
    if (syncing) {
        auto *busy = new QPushButton(tr3(QStringLiteral("Syncing…"), QStringLiteral("Wird synchronisiert …"),
                                         QStringLiteral("同步中…")),
                                     card);
        busy->setObjectName(QStringLiteral("syncBusyButton"));
        second->addWidget(busy);
    } else {
        const QString label = maintenance::french()
                                  ? QStringLiteral("Synchroniser maintenant")
                                  : tr3(QStringLiteral("Sync Now"), QStringLiteral("Jetzt synchronisieren"),
                                        QStringLiteral("立即同步"));
        auto *now = new QPushButton(MaterialIcons::text(kSyncGlyph) + QStringLiteral("  ") + label, card);
        now->setObjectName(QStringLiteral("syncNowButton"));
        QObject::connect(now, &QPushButton::clicked, card, [&state] { state.syncNow(); });
        second->addWidget(now);
    }
    if (in.conflictCount > 0 && in.onViewConflicts) {
        const QString n = QString::number(in.conflictCount);
        auto *conflicts = new QPushButton(MaterialIcons::text(kWarningGlyph) + QStringLiteral("  ") +
                                              tr3(QStringLiteral("View Conflicts ("), QStringLiteral("Konflikte anzeigen ("),
                                                  QStringLiteral("查看冲突 (")) +
                                              n + QStringLiteral(")"),
                                          card);
        conflicts->setObjectName(QStringLiteral("syncViewConflicts"));
        conflicts->setFlat(true);
        conflicts->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(StatusColor::warning(scheme, cardBackground))));
        QObject::connect(conflicts, &QPushButton::clicked, card, [&state] {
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
        tr3(QStringLiteral("Automatic Sync"), QStringLiteral("Automatische Synchronisierung"), QStringLiteral("自动同步")),
        scheme, box));
    auto *enabled = switchRow(column,
                              tr3(QStringLiteral("Enable Sync for This Vault"),
                                  QStringLiteral("Synchronisierung für diesen Tresor aktivieren"),
                                  QStringLiteral("为此库启用同步")),
                              tr3(QStringLiteral("Allow this vault to sync"), QStringLiteral("Diesen Tresor synchronisieren lassen"),
                                  QStringLiteral("允许此库同步")),
                              state.localSyncEnabled, true, "syncEnabledSwitch", scheme, box);
    QObject::connect(enabled, &QCheckBox::clicked, box, [&state](bool on) { state.setSyncEnabled(on); });

    auto *intervalRow = new QWidget(box);
    auto *intervalLayout = new QHBoxLayout(intervalRow);
    intervalLayout->setContentsMargins(0, 4, 0, 4);
    auto *intervalTexts = new QVBoxLayout;
    intervalTexts->addWidget(new QLabel(tr3(QStringLiteral("Sync Interval"), QStringLiteral("Sync-Intervall"),
                                            QStringLiteral("同步间隔")),
                                        intervalRow));
    intervalTexts->addWidget(muted(
        tr3(QStringLiteral("Your edits sync automatically a few seconds after you stop typing — this interval doesn't "
                           "affect that. It only controls how often the app checks for updates from other devices "
                           "while idle. Local Sync also catches up right away whenever something changes on the hub."),
            QStringLiteral("Deine Änderungen werden wenige Sekunden nach dem Tippen automatisch synchronisiert – dieses "
                           "Intervall ändert daran nichts. Es legt nur fest, wie oft die App im Leerlauf nach "
                           "Änderungen anderer Geräte sucht. Die lokale Synchronisierung holt Änderungen am Hub "
                           "außerdem sofort nach."),
            QStringLiteral("你的编辑会在停止输入几秒后自动同步，此间隔不影响这一点。它只决定应用空闲时多久检查一次其他设备"
                           "的更新。本地同步在枢纽有变化时也会立即跟进。")),
        scheme, intervalRow, "syncIntervalHelp"));
    intervalLayout->addLayout(intervalTexts, 1);
    auto *combo = new QComboBox(intervalRow);
    combo->setObjectName(QStringLiteral("syncIntervalCombo"));
    bool known = false;
    for (const auto &[seconds, label] : intervalChoices()) {
        combo->addItem(label, seconds);
        if (seconds == state.localSyncInterval) {
            combo->setCurrentIndex(combo->count() - 1);
            known = true;
        }
    }
    if (!known) {
        // A stored interval none of the choices names is shown as it is.
        const int s = state.localSyncInterval;
        const QString text = s % 60 == 0
                                 ? tr3(QStringLiteral("Every %1 minutes"), QStringLiteral("Alle %1 Minuten"),
                                       QStringLiteral("每 %1 分钟"))
                                       .arg(s / 60)
                                 : tr3(QStringLiteral("Every %1 seconds"), QStringLiteral("Alle %1 Sekunden"),
                                       QStringLiteral("每 %1 秒"))
                                       .arg(s);
        combo->addItem(text, s);
        combo->setCurrentIndex(combo->count() - 1);
    }
    QObject::connect(combo, &QComboBox::activated, box, [&state, combo](int index) {
        const QVariant value = combo->itemData(index);
        if (value.isValid())
            state.setSyncInterval(value.toInt());
    });
    intervalLayout->addWidget(combo, 0, Qt::AlignTop);
    column->addWidget(intervalRow);

    auto *reminders = switchRow(
        column, tr3(QStringLiteral("Sync Reminders"), QStringLiteral("Erinnerungen synchronisieren"), QStringLiteral("同步提醒")),
        tr3(QStringLiteral("Sync reminders to your other devices along with the vault (turn off if you don't want them "
                           "going off on every device)"),
            QStringLiteral("Erinnerungen zusammen mit dem Tresor auf deine anderen Geräte übertragen (ausschalten, wenn "
                           "sie nicht auf jedem Gerät auslösen sollen)"),
            QStringLiteral("随库将提醒同步到你的其他设备（如果不希望每台设备都响铃，请关闭）")),
        state.localSyncReminders, state.localSyncEnabled, "syncRemindersSwitch", scheme, box);
    QObject::connect(reminders, &QCheckBox::clicked, box, [&state](bool on) { state.setSyncReminders(on); });
    if (state.localSyncReminders) {
        const QString text =
            tr3(QStringLiteral("Reminder data (titles, times, and descriptions) syncs to your other devices along with the vault."),
                QStringLiteral("Erinnerungsdaten (Titel, Zeiten und Beschreibungen) werden mit dem Tresor auf deine anderen "
                               "Geräte übertragen."),
                QStringLiteral("提醒数据（标题、时间和描述）会随库同步到你的其他设备。")) +
            QStringLiteral("\n\n") +
            tr3(QStringLiteral("• Encrypted with the same AES-256-GCM as your notes"),
                QStringLiteral("• Mit demselben AES-256-GCM verschlüsselt wie deine Notizen"),
                QStringLiteral("• 与笔记相同，使用 AES-256-GCM 加密")) +
            QStringLiteral("\n") +
            tr3(QStringLiteral("• What is stored remotely is ciphertext — whoever holds it cannot read the contents"),
                QStringLiteral("• Entfernt liegt nur Chiffretext – wer ihn hat, kann den Inhalt nicht lesen"),
                QStringLiteral("• 远端只存密文，持有者无法读取内容")) +
            QStringLiteral("\n") +
            tr3(QStringLiteral("• Notification delivery records never leave this device"),
                QStringLiteral("• Zustellprotokolle von Benachrichtigungen verlassen dieses Gerät nie"),
                QStringLiteral("• 通知送达记录不会离开本设备"));
        auto *info = muted(text, scheme, box, "syncRemindersInfo");
        info->setContentsMargins(16, 0, 0, 0);
        column->addWidget(info);
    }
    if (QWidget *feedback = MaintenanceCenterPanel::buildInlineFeedback(state.syncFeedback, scheme, box)) {
        feedback->setObjectName(QStringLiteral("syncFeedback"));
        column->addWidget(feedback);
    }

    if (in.syncProvider == QLatin1String("webdav")) {
        auto *fromCloud = new QPushButton(MaterialIcons::text(kCloudDownloadGlyph) + QStringLiteral("  ") +
                                              tr3(QStringLiteral("Sync from Cloud"), QStringLiteral("Aus der Cloud synchronisieren"),
                                                  QStringLiteral("从云端同步")),
                                          box);
        fromCloud->setObjectName(QStringLiteral("syncFromCloud"));
        QObject::connect(fromCloud, &QPushButton::clicked, box, [&state] {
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
    accountTexts->addWidget(new QLabel(tr3(QStringLiteral("Sync Account"), QStringLiteral("Sync-Konto"), QStringLiteral("同步账号")),
                                       account));
    accountTexts->addWidget(muted(in.syncAccountLabel.value_or(tr3(QStringLiteral("Sync not set up yet"),
                                                                   QStringLiteral("Synchronisierung noch nicht eingerichtet"),
                                                                   QStringLiteral("尚未配置同步"))),
                                  scheme, account, "syncAccountSubtitle"));
    accountLayout->addLayout(accountTexts, 1);
    auto *manage = new QPushButton(tr3(QStringLiteral("Manage Sync Account"), QStringLiteral("Sync-Konto verwalten"),
                                       QStringLiteral("管理同步账号")),
                                   account);
    manage->setObjectName(QStringLiteral("syncManageAccount"));
    manage->setFlat(true);
    QObject::connect(manage, &QPushButton::clicked, account, [&state] {
        const auto open = state.inputs().onOpenSyncSettings;
        emit state.closeRequested();
        if (open)
            open();
    });
    accountLayout->addWidget(manage);
    column->addWidget(account);
    return box;
}

} // namespace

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
