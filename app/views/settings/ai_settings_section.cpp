/*
 * Lays out the AI section from top to bottom and creates the AiSettingsState that its blocks
 * share. The blocks do not call one another: an edit goes to the state, and the state's changed()
 * signal tells its listeners to show the new values. The section itself handles only the title,
 * the master switch and the capsule switch.
 */
#include "views/settings/ai_settings_section.h"

#include "l10n/app_localizations.h"
#include "utils/detached_task.h"
#include "views/settings/agent_api_section.h"
#include "views/settings/ai_activity_panel.h"
#include "views/settings/ai_chat_provider_block.h"
#include "views/settings/ai_embedding_picker.h"
#include "views/settings/ai_embedding_provider_block.h"
#include "views/settings/ai_feature_switches.h"
#include "views/settings/ai_failover_block.h"
#include "views/settings/ai_settings_widgets.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zd {

// The state is created in the initializer list because the body needs its texts and passes its
// pointer to each block. As a child of the section it is deleted with it.
AiSettingsSection::AiSettingsSection(AppSettings settings, AiSettingsState::Hooks hooks, const ColorScheme &scheme,
                                     QWidget *parent)
    : QWidget(parent), m_state(new AiSettingsState(std::move(settings), std::move(hooks), this)) {
    setObjectName(QStringLiteral("aiSettingsSection"));
    auto *v = new QVBoxLayout(this);
    m_title = new QLabel(m_state->texts().setdlg_ai_ai_assistant(), this);
    m_title->setObjectName(QStringLiteral("aiSectionTitle"));
    QFont tf = m_title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.25);
    m_title->setFont(tf);
    v->addWidget(m_title);
    m_enabled = new AiSwitchRow(QStringLiteral("aiEnabled"),
                                m_state->texts().setdlg_ai_enable_ai_assistant(),
                                m_state->texts().setdlg_ai_enable_ai_features_for_tag(),
                                this);
    v->addWidget(m_enabled);

    // Everything below the master switch sits in this one widget, so refresh() can show or hide it
    // with a single call.
    m_rest = new QWidget(this);
    auto *r = new QVBoxLayout(m_rest);
    r->setContentsMargins(0, 0, 0, 0);
    m_capsule = new AiSwitchRow(QStringLiteral("aiCapsuleEnabled"),
                                m_state->texts().setdlg_ai_show_floating_ai_capsule(),
                                m_state->texts().setdlg_ai_when_off_use_the_edge(),
                                m_rest);
    r->addWidget(m_capsule);
    m_chat = new AiChatProviderBlock(m_state, scheme, m_rest);
    r->addWidget(m_chat);
    // aiFramedBox() returns the frame and sets this pointer to the layout inside it, which then
    // takes the block.
    QVBoxLayout *failoverBox = nullptr;
    r->addWidget(aiFramedBox(scheme, m_rest, &failoverBox));
    m_failover = new AiFailoverBlock(m_state, scheme, m_rest);
    failoverBox->addWidget(m_failover);
    r->addWidget(aiGroupHeader(m_state->texts().setdlg_ai_embedding_model(), scheme, m_rest));
    // Stays empty here; the settings page adds the embedding profile bar through
    // embeddingProfileBarSlot().
    m_embeddingProfileSlot = new QVBoxLayout;
    r->addLayout(m_embeddingProfileSlot);
    r->addWidget(new AiEmbeddingProviderBlock(m_state, scheme, m_rest));
    m_embedding = new AiEmbeddingPicker(m_state, scheme, m_rest);
    r->addWidget(m_embedding);
    QVBoxLayout *activityBox = nullptr;
    r->addWidget(aiFramedBox(scheme, m_rest, &activityBox));
    m_activity = new AiActivityPanel(m_state, scheme, m_rest);
    activityBox->addWidget(m_activity);
    r->addWidget(new AiFeatureSwitches(m_state, scheme, m_rest));
    m_agent = new AgentApiSection(m_state, scheme, m_rest);
    r->addWidget(m_agent);
    v->addWidget(m_rest);
    v->addStretch(1);

    // The new value is applied first, since the restart of the AI service is configured from the
    // stored settings.
    connect(m_enabled->toggle(), &QCheckBox::toggled, this, [this](bool on) {
        AppSettingsPatch p;
        p.aiEnabled = on;
        m_state->apply(m_state->s().copyWith(p));
        m_state->reinitAiService();
    });
    // Only stored: the capsule switch does not restart the AI service.
    connect(m_capsule->toggle(), &QCheckBox::toggled, this, [this](bool on) {
        AppSettingsPatch p;
        p.aiCapsuleEnabled = on;
        m_state->apply(m_state->s().copyWith(p));
    });
    connect(m_state, &AiSettingsState::changed, this, &AiSettingsSection::refresh);
    refresh();
    // A constructor cannot wait, so the read runs on its own. It starts after the connection to
    // refresh(), so a changed() from it is not missed, and it checks that the state still exists
    // before storing the token.
    runDetachedTask(m_state->loadAgentApiToken(), QStringLiteral("[SettingsDialog] agent API token load"));
}

void AiSettingsSection::setTitleVisible(bool visible) { m_title->setVisible(visible); }

void AiSettingsSection::refresh() {
    const AppSettings &s = m_state->s();
    m_enabled->show(s.aiEnabled);
    m_capsule->show(s.aiCapsuleEnabled);
    // Hiding keeps the blocks alive, so their widgets and the state's test results are still there
    // when the assistant is switched on again.
    m_rest->setVisible(s.aiEnabled);
}

} // namespace zd
