#pragma once
// The "Agent API" group of the AI section, its "Connection" subgroup: the server switch
// (asking the AI data-flow consent once), port, token with its buttons, the status line and
// "Restart Server", remote access, the skill prompts and the set-up of outside AI clients;
// while the server is enabled, its permissions and privacy subgroups follow.
#include "theme/color_scheme.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zd {

class AiBusyRing;
class AiSettingsState;
class AiSwitchRow;

class AgentApiSection : public QWidget {
    Q_OBJECT
public:
    AgentApiSection(AiSettingsState *state, const ColorScheme &scheme, QWidget *parent = nullptr);
    QMenu *clientMenu() const { return m_clientMenu; }

private:
    void refresh();
    void toggleClientMenu();

    AiSettingsState *m_state;
    ColorScheme m_scheme;
    AiSwitchRow *m_switch;
    QWidget *m_body;
    QWidget *m_privacy;
    QLineEdit *m_port;
    QLineEdit *m_token;
    QToolButton *m_tokenEye;
    QToolButton *m_tokenCopy;
    QToolButton *m_regenerate;
    AiBusyRing *m_regenerateRing;
    QLabel *m_status;
    QPushButton *m_restart;
    AiSwitchRow *m_remote;
    QLabel *m_skillFeedback;
    QPushButton *m_connect;
    QPointer<QMenu> m_clientMenu;
    QString m_tokenIdentity;
};

} // namespace zd
