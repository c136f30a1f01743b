#pragma once
// The Vault Center's sync section: how the open vault is bound, the live sync status with
// the time of the last good cycle, Sync Now and the unresolved conflicts, the vault's own
// switches (sync on, idle check interval, reminders), the way to the settings' sync page
// and to the cloud sync wizard. Without a sync account it shows the local-sync notice or
// the WebDAV quick set-up instead. Everything comes from the panel's inputs and state.
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class QWidget;

namespace zd {

class MaintenanceCenterPanelState;
struct ColorScheme;

QWidget *buildSyncContent(MaintenanceCenterPanelState &state, const ColorScheme &scheme, QWidget *parent);

namespace sync_section {

enum class StatusKind { notEnabled, syncing, error, conflict, synced, offline };
// What the status line says for the vault's switch and the status word.
StatusKind statusKind(bool syncEnabled, const std::optional<QString> &syncStatus);
QString getSyncStatusText(StatusKind kind);
char32_t getSyncStatusIcon(StatusKind kind);
QColor getSyncStatusColor(StatusKind kind, const ColorScheme &scheme, const QColor &background);
// "Just now", "5 min ago", "3 hours ago", "2 days ago" (and the other languages).
QString formatSyncTime(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTimeUtc());
// The interval selector's choices: seconds and label.
QList<QPair<int, QString>> intervalChoices();

} // namespace sync_section

} // namespace zd
