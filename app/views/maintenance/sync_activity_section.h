#pragma once
// The foot of the sync section: the vault's sync activity log as a collapsible block whose
// collapsed line tells the latest event; expanded, every event newest first and a button
// that copies the whole log as text. It only reads the log.
#include "core/sync/sync_activity_log.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

class QWidget;

namespace zd {

class MaintenanceCenterPanelState;
struct ColorScheme;

QWidget *buildActivityLogSection(MaintenanceCenterPanelState &state, const ColorScheme &scheme, QWidget *parent);

namespace sync_activity {

struct ActivityVisual {
    char32_t glyph;
    QColor colour;
    bool mirrored = false; // in right-to-left layouts
};
ActivityVisual activityTypeVisual(sync::SyncActivityType type, const ColorScheme &scheme);
// "Just now", "5m ago", "3h ago", then the date and time.
QString formatActivityTime(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTime());
// One line per entry, newest first: time, two spaces, "[type]", two spaces, message.
QString activityLogText(const QList<sync::SyncActivityEntry> &entries, const QDateTime &now = QDateTime::currentDateTime());

} // namespace sync_activity

} // namespace zd
