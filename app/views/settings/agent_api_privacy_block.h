#pragma once
// The agent API's "Permissions" and "Privacy & Audit" subgroups, shown while the server is
// enabled: what outside clients may do, closing the open vault to them, pausing every
// request, and the most recent requests the server answered.
#include "theme/color_scheme.h"

#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace zd {

class AiSettingsState;
class AiSwitchRow;

// The vault path as the switch's subtitle shows it: at most 60 characters, cut in front.
QString agentApiShownVaultPath(const QString &path);

class AgentApiPrivacyBlock : public QWidget {
    Q_OBJECT
public:
    static constexpr int kActivityRows = 50;

    AgentApiPrivacyBlock(AiSettingsState *state, const ColorScheme &scheme, QWidget *parent = nullptr);

private:
    void refresh();
    void fillActivity();

    AiSettingsState *m_state;
    ColorScheme m_scheme;
    AiSwitchRow *m_read;
    AiSwitchRow *m_create;
    AiSwitchRow *m_modify;
    AiSwitchRow *m_delete;
    AiSwitchRow *m_vaultOff;
    QLabel *m_vaultPath;
    QWidget *m_pausedBanner;
    AiSwitchRow *m_paused;
    QToolButton *m_activityToggle;
    QWidget *m_activity;
    QVBoxLayout *m_activityRows;
};

} // namespace zd
