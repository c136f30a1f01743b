#pragma once
// The security page of the settings dialog, the one it opens on: start-up, auto-lock, the
// clipboard, re-authentication on vault switches, how long note passwords are remembered,
// re-locking the notes, and the ways to the recovery key and the vault centre.
#include "views/settings/settings_dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace zd {

class SettingsSecuritySection : public SettingsPage {
public:
    SettingsSecuritySection(SettingsDialogState &state, QWidget *parent = nullptr);
    void refresh() override;

    static SettingsPage *build(SettingsDialogState &state, QWidget *parent);

private:
    QCheckBox *m_openLast;
    QComboBox *m_autoLock;
    QLineEdit *m_clearClipboard;
    QCheckBox *m_forceReauth;
    QComboBox *m_npPolicy;
    QWidget *m_npIdleRow;
    QLineEdit *m_npIdle;
    QPushButton *m_lockAll;
};

} // namespace zd
