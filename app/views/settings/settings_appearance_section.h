#pragma once
// The appearance page of the settings dialog: whether the window's menu bar is always
// shown or only while Alt is held.
#include "views/settings/settings_dialog.h"

class QCheckBox;

namespace zd {

class SettingsAppearanceSection : public SettingsPage {
public:
    SettingsAppearanceSection(SettingsDialogState &state, QWidget *parent = nullptr);
    void refresh() override;

    static SettingsPage *build(SettingsDialogState &state, QWidget *parent);

private:
    QCheckBox *m_menuBar;
};

} // namespace zd
