#pragma once
// The security page of the settings dialog, the one it opens on: start-up, auto-lock, the
// clipboard, re-authentication on vault switches, how long note passwords are remembered,
// re-locking the notes, and the ways to the recovery key and the vault centre.
#include "views/settings/settings_dialog.h"

#include <QCoro/QCoroTask>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;

namespace zd {

// A list tile with a drop-down at its end; when the width left for the tile would be below
// 300 px, the drop-down goes across the full width under the tile instead.
class SecurityTileWithDropdown : public QWidget {
public:
    SecurityTileWithDropdown(QWidget *tile, QComboBox *dropdown, int dropdownWidth, QWidget *parent = nullptr);
    bool stacked() const { return m_stacked; }
    static bool stackedAt(int availableWidth, int dropdownWidth);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(int width);
    QWidget *m_tile;
    QComboBox *m_dropdown;
    int m_dropdownWidth;
    QGridLayout *m_layout;
    bool m_stacked = false;
    bool m_arranged = false;
};

class SettingsSecuritySection : public SettingsPage {
public:
    SettingsSecuritySection(SettingsDialogState &state, QWidget *parent = nullptr);
    void refresh() override;

    static SettingsPage *build(SettingsDialogState &state, QWidget *parent);

private:
    QWidget *recoveryTile(bool set, QWidget *parent);
    QCoro::Task<void> runRecoveryFlow();

    QCheckBox *m_openLast;
    QComboBox *m_autoLock;
    QLineEdit *m_clearClipboard;
    QCheckBox *m_forceReauth;
    QComboBox *m_npPolicy;
    SecurityTileWithDropdown *m_npRow;
    QWidget *m_npIdleRow;
    QLineEdit *m_npIdle;
    QPushButton *m_lockAll;
};

} // namespace zd
