#pragma once
// The backup page of the settings dialog: the daily backup and its time, a backup on every
// vault opening, the backup folder, retention by age and by number, and the compression
// level. The host rebuilds the backup scheduler from every change it is handed.
#include "views/settings/settings_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace zd {

class SettingsBackupSection : public SettingsPage {
public:
    SettingsBackupSection(SettingsDialogState &state, QWidget *parent = nullptr);
    void refresh() override;

    static SettingsPage *build(SettingsDialogState &state, QWidget *parent);
    // The folder as the page shows it: the path (its last 48 characters after "…" when
    // longer), or "(Default) " and the default folder when none is set.
    static QString shortPath(const std::optional<QString> &path, const QString &defaultDir);

private:
    QCheckBox *m_daily;
    QLabel *m_time;
    QPushButton *m_pickTime;
    QCheckBox *m_everyOpen;
    QLabel *m_folder;
    QLineEdit *m_keepDays;
    QLineEdit *m_maxCount;
    QSlider *m_level;
    QLabel *m_levelLabel;
};

} // namespace zd
