#pragma once
// The notifications page of the settings dialog: system notifications for reminders on or
// off and how much a notification reveals, with a notice while the system refuses the
// application's notifications.
#include "views/settings/settings_dialog.h"

class QCheckBox;
class QLabel;
class QRadioButton;

namespace zd {

// The notice shown while the system does not allow notifications; it asks again whenever
// the application comes back to the foreground.
class NotificationPermissionNoticeTile : public QWidget {
public:
    NotificationPermissionNoticeTile(SettingsDialogState &state, QWidget *parent = nullptr);
    bool permissionDenied() const { return m_permissionDenied; }
    void refresh();
    void openSystemSettings();

private:
    SettingsDialogState &m_state;
    bool m_permissionDenied = false;
};

// Exact alarms cannot be refused on the platforms served here: the tile shows nothing.
class ExactAlarmNoticeTile : public QWidget {
public:
    explicit ExactAlarmNoticeTile(QWidget *parent = nullptr);
};

class SettingsNotificationsSection : public SettingsPage {
public:
    SettingsNotificationsSection(SettingsDialogState &state, QWidget *parent = nullptr);
    void refresh() override;

    static SettingsPage *build(SettingsDialogState &state, QWidget *parent);

private:
    QCheckBox *m_enabled;
    QWidget *m_tiles;
    NotificationPermissionNoticeTile *m_notice = nullptr;
    QWidget *m_levels;
    QList<QRadioButton *> m_choices;
};

} // namespace zd
