#pragma once
// The "AI Assistant" section of the settings dialog: the master switches, the chat
// provider, the failover box, the embedding model group, the AI usage box, the AI feature
// switches and the agent API groups. With the assistant off it holds only the first switch.
#include "theme/color_scheme.h"
#include "views/settings/ai_settings_state.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace zd {

class AgentApiSection;
class AiActivityPanel;
class AiChatProviderBlock;
class AiEmbeddingPicker;
class AiFailoverBlock;
class AiSwitchRow;

class AiSettingsSection : public QWidget {
    Q_OBJECT
public:
    AiSettingsSection(AppSettings settings, AiSettingsState::Hooks hooks, const ColorScheme &scheme,
                      QWidget *parent = nullptr);

    AiSettingsState *state() const { return m_state; }
    void setTitleVisible(bool visible);
    AiChatProviderBlock *chatProvider() const { return m_chat; }
    AiFailoverBlock *failover() const { return m_failover; }
    AgentApiSection *agentApi() const { return m_agent; }
    // Where the dialog puts the connection profile bar of the embedding slot.
    QVBoxLayout *embeddingProfileBarSlot() const { return m_embeddingProfileSlot; }

private:
    void refresh();

    AiSettingsState *m_state;
    QLabel *m_title;
    AiSwitchRow *m_enabled;
    QWidget *m_rest;
    AiSwitchRow *m_capsule;
    AiChatProviderBlock *m_chat;
    AiFailoverBlock *m_failover;
    QVBoxLayout *m_embeddingProfileSlot;
    AiEmbeddingPicker *m_embedding;
    AiActivityPanel *m_activity;
    AgentApiSection *m_agent;
};

} // namespace zd
