/*
 * Connects the AI section to the settings dialog. The section works on its own copy of the
 * settings: its edits go out through the onChanged hook to the dialog's apply(), and refresh()
 * brings changes of the dialog's copy back in. The connection profile bars are created here but
 * placed in layouts that the section's blocks provide, and a bar is replaced when the active
 * profile of its slot changes.
 */
#include "views/settings/ai_settings_page.h"

#include "views/settings/ai_chat_provider_block.h"
#include "views/settings/ai_failover_block.h"
#include "views/settings/ai_settings_section.h"
#include "views/settings/profile_bar.h"
#include "views/settings/settings_views.h"

#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

namespace zd {

SettingsPage *AiSettingsPage::build(SettingsDialogState &state, QWidget *parent) { return new AiSettingsPage(state, parent); }

AiSettingsPage::AiSettingsPage(SettingsDialogState &state, QWidget *parent) : SettingsPage(state, parent) {
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    AiSettingsState::Hooks hooks;
    // The hook is kept by the section's state and can be called when the dialog state is already
    // gone or disposed; such a call then does nothing.
    QPointer<SettingsDialogState> dialog(&state);
    hooks.onChanged = [dialog](const AppSettings &next) {
        if (dialog && !dialog->disposed())
            dialog->apply(next);
    };
    // The hooks share ownership of the inputs, so a restart or a model report that outlasts the
    // dialog state still has valid callbacks to call.
    std::shared_ptr<const SettingsDialogInputs> in = state.sharedInputs();
    hooks.onRestartAgentApi = [in] { return in->onRestartAgentApi(); };
    hooks.onEmbeddingModelChanged = [in](const QString &previous, const QString &next) {
        in->onEmbeddingModelChanged(previous, next);
    };
    // In the form the vault's store gives its root, which the agent API compares with.
    hooks.vaultFolder = [in]() -> std::optional<QString> {
        // No open folder and an empty path are both reported as none. Otherwise the path is made
        // absolute and cleaned, so "/home/me/notes/../vault/" becomes "/home/me/vault".
        const std::optional<QString> folder = in->openVaultFolder();
        if (!folder || folder->isEmpty())
            return std::nullopt;
        return QDir::cleanPath(QFileInfo(*folder).absoluteFilePath());
    };
    // The dialog loads the token in force itself when it opens.
    hooks.readEffectiveToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    m_section = new AiSettingsSection(state.s, hooks, settingsSchemeFor(this), this);
    m_section->setTitleVisible(!state.hideSectionTitleOnMobile());
    AiSettingsState *ai = m_section->state();
    // The section's state filled this pair from the settings in its constructor. The dialog's own
    // record replaces it, so that the check for a pending restart compares with what the dialog
    // holds as applied.
    ai->agentAppliedPort = state.agentAppliedPort;
    ai->agentAppliedToken = state.agentAppliedToken;
    col->addWidget(m_section);
    placeProfileBars();
}

// Creates or replaces the bars whose active profile changed, then hands the current settings to
// all three. It runs once from the constructor and again on each refresh().
void AiSettingsPage::placeProfileBars() {
    const AppSettings &s = m_state.s;
    // The order matters: reinitAiService() reads the settings that apply() has just stored.
    auto onChange = [this](const AppSettings &next) {
        m_section->state()->apply(next);
        m_section->state()->reinitAiService();
    };
    // The flag is needed for the first run: with no active profile both sides of the comparison
    // are empty and equal, and without the flag no bar would be created.
    if (!m_barsPlaced || s.activeAiProfileId != m_primaryProfile) {
        // Not deleted at once: the old bar may be the one reporting this change.
        if (m_primaryBar) {
            // Deletion waits for the event loop, so the old bar is hidden now to keep it from
            // showing beside its successor.
            m_primaryBar->hide();
            m_primaryBar->deleteLater();
        }
        m_primaryBar = new ConnectionProfileBar(m_state, onChange, s, sync::ConnectionSlot::aiPrimary, this);
        m_primaryBar->setObjectName(QStringLiteral("conn-ai-") + s.activeAiProfileId.value_or(QString()));
        m_section->chatProvider()->profileBarSlot()->addWidget(m_primaryBar);
        m_primaryProfile = s.activeAiProfileId;
    }
    if (!m_barsPlaced || s.activeAiBackupProfileId != m_backupProfile) {
        // Not deleted at once: the old bar may be the one reporting this change.
        if (m_backupBar) {
            m_backupBar->hide();
            m_backupBar->deleteLater();
        }
        m_backupBar = new ConnectionProfileBar(m_state, onChange, s, sync::ConnectionSlot::aiBackup, this);
        m_backupBar->setObjectName(QStringLiteral("conn-ai-backup-") + s.activeAiBackupProfileId.value_or(QString()));
        m_section->failover()->profileBarSlot()->addWidget(m_backupBar);
        m_backupProfile = s.activeAiBackupProfileId;
    }
    if (!m_barsPlaced || s.activeAiEmbeddingProfileId != m_embeddingProfile) {
        // Not deleted at once: the old bar may be the one reporting this change.
        if (m_embeddingBar) {
            m_embeddingBar->hide();
            m_embeddingBar->deleteLater();
        }
        m_embeddingBar = new ConnectionProfileBar(m_state, onChange, s, sync::ConnectionSlot::aiEmbedding, this);
        m_embeddingBar->setObjectName(QStringLiteral("conn-ai-emb-") + s.activeAiEmbeddingProfileId.value_or(QString()));
        m_section->embeddingProfileBarSlot()->addWidget(m_embeddingBar);
        m_embeddingProfile = s.activeAiEmbeddingProfileId;
    }
    // A bar that was kept still has the settings of its last update, so it gets the new ones here.
    if (m_embeddingBar)
        m_embeddingBar->setSettings(s);
    if (m_primaryBar)
        m_primaryBar->setSettings(s);
    if (m_backupBar)
        m_backupBar->setSettings(s);
    // Set last, because the three checks above all read it.
    m_barsPlaced = true;
}

void AiSettingsPage::refresh() {
    AiSettingsState *ai = m_section->state();
    // After an edit made in the section both copies are already equal, and skipping the call saves
    // a second changed(). setSettings() does not call onChanged, so nothing goes back to the
    // dialog from here.
    if (!(ai->s() == m_state.s))
        ai->setSettings(m_state.s);
    // Filled in only while empty, so a token that the section recorded after its own restart is
    // not overwritten by the dialog's.
    if (ai->agentAppliedToken.isEmpty() && !m_state.agentAppliedToken.isEmpty())
        ai->agentAppliedToken = m_state.agentAppliedToken;
    m_section->setTitleVisible(!m_state.hideSectionTitleOnMobile());
    placeProfileBars();
}

} // namespace zd
