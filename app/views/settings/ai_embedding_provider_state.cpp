/*
 * Carries out the actions of the embedding provider settings and holds what the views show about
 * them, such as the test result and the loaded models. Changes are applied to the shared settings
 * first, and then the AI service is set up again. The two network actions are coroutines that
 * raise a flag, wait, and then store their result and report it through touch(). Since the
 * settings state may be destroyed during the wait, they check it before touching anything again.
 */
#include "views/settings/ai_embedding_provider_state.h"

#include "core/ai/ai_service.h"
#include "l10n/app_localizations.h"
#include "services/ai_clients/ai_presets.h"
#include "utils/errors.h"
#include "views/settings/ai_settings_state.h"

#include <QPointer>
#include <QtDebug>

namespace zd {

const QStringList &AiEmbeddingProviderState::choices() {
    static const QStringList ids = {QStringLiteral("same"),     QStringLiteral("ollama"), QStringLiteral("openai"),
                                    QStringLiteral("deepseek"), QStringLiteral("qwen"),   QStringLiteral("doubao"),
                                    QStringLiteral("custom")};
    return ids;
}

// The inverse of the mapping in choose(): the settings hold an empty id where the list shows
// "same".
QString AiEmbeddingProviderState::shownChoice(const QString &storedId) {
    return storedId.isEmpty() ? QStringLiteral("same") : storedId;
}

// An id outside the known choices comes back unchanged, so even an unknown stored provider has a
// readable entry.
QString AiEmbeddingProviderState::label(const QString &choice) const {
    const AppLocalizations &t = m_state.texts();
    if (choice == QLatin1String("same"))
        return t.setdlg_ai_emb_same_as_chat();
    if (choice == QLatin1String("ollama"))
        return t.setdlg_ai_emb_ollama();
    if (choice == QLatin1String("openai"))
        return t.setdlg_ai_emb_openai();
    if (choice == QLatin1String("deepseek"))
        return t.setdlg_ai_emb_deepseek();
    if (choice == QLatin1String("qwen"))
        return t.setdlg_ai_emb_qwen();
    if (choice == QLatin1String("doubao"))
        return t.setdlg_ai_emb_doubao();
    if (choice == QLatin1String("custom"))
        return t.setdlg_ai_emb_custom();
    return choice;
}

bool AiEmbeddingProviderState::independent() const { return !m_state.s().aiEmbeddingProviderType.isEmpty(); }

// Returns a reference to a live list, which choose() or a finished load can change. Callers should
// read it at once and not keep it.
const QList<AiModelInfo> &AiEmbeddingProviderState::pickerModels() const {
    return independent() ? models : m_state.aiModels;
}

bool AiEmbeddingProviderState::pickerLoading() const { return independent() ? loadingModels : m_state.loadingAiModels; }

// Picking "same" stores an empty id and address; picking "qwen" stores "qwen" with its default
// address.
void AiEmbeddingProviderState::choose(const QString &choice) {
    const QString stored = choice == QLatin1String("same") ? QString() : choice;
    AppSettingsPatch p;
    p.aiEmbeddingProviderType = stored;
    p.aiEmbeddingBaseUrl = stored.isEmpty() ? QString() : AiConfig::defaultUrlForPreset(stored);
    // The list and test result belong to the previous provider. They are dropped before the
    // settings are applied, so a refresh that follows can't show them beside the new choice.
    models.clear();
    testResult.reset();
    m_state.apply(m_state.s().copyWith(p));
    m_state.reinitAiService();
}

void AiEmbeddingProviderState::setBaseUrl(const QString &url) {
    AppSettingsPatch p;
    p.aiEmbeddingBaseUrl = url;
    m_state.apply(m_state.s().copyWith(p));
    m_state.reinitAiService();
}

void AiEmbeddingProviderState::setApiKey(const QString &key) {
    AppSettingsPatch p;
    p.aiEmbeddingApiKey = key.trimmed();
    m_state.apply(m_state.s().copyWith(p));
    m_state.reinitAiService();
}

void AiEmbeddingProviderState::clearApiKey() { setApiKey(QString()); }

// Probes the provider with the current settings, and on success goes on to load its models, so the
// task ends only after both.
QCoro::Task<void> AiEmbeddingProviderState::testConnection() {
    // m_state is a plain reference and can't tell whether its object still exists. This pointer
    // turns null when the state is destroyed.
    QPointer<AiSettingsState> alive(&m_state);
    testing = true;
    testResult.reset();
    m_state.touch();
    m_state.reinitAiService();
    const AiConfig config = AiPresets::mainAiConfig(m_state.s());
    AiProbeOutcome outcome;
    try {
        QCoro::Task<AiProbeOutcome> task = m_state.hooks().probeEmbedding(config);
        outcome = co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SettingsDialog] embedding connection test failed:"
                             << AiService::sanitizeError(errorMessage(e));
        // An exception counts as an unreachable provider. Its details go to the log, while the
        // user gets the general failure message.
        outcome.failure = AiProbeFailure::unreachable;
    }
    // Must come before any access to members after the wait.
    if (!alive)
        co_return;
    testing = false;
    // The exact text "ok" marks success; the block's refresh() compares against it.
    testResult = outcome.ok ? QStringLiteral("ok") : AiPresets::probeFailureMessage(outcome, m_state.lang());
    m_state.touch();
    if (outcome.ok) {
        QCoro::Task<void> load = loadModels();
        co_await std::move(load);
    }
}

// A failed request is only logged, and the flow continues with an empty list. The loading flag is
// therefore lowered in that case too, and the picker falls back to manual input.
QCoro::Task<void> AiEmbeddingProviderState::loadModels() {
    QPointer<AiSettingsState> alive(&m_state);
    loadingModels = true;
    m_state.touch();
    m_state.reinitAiService();
    const AiConfig config = AiPresets::mainAiConfig(m_state.s());
    QList<AiModelInfo> loaded;
    try {
        QCoro::Task<QList<AiModelInfo>> task = m_state.hooks().listEmbeddingModels(config);
        loaded = co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SettingsDialog] embedding model list failed:"
                             << AiService::sanitizeError(errorMessage(e));
    }
    if (!alive)
        co_return;
    loadingModels = false;
    models = loaded;
    m_state.touch();
}

// The source is decided once, at the start, by the same test that pickerModels() and
// pickerLoading() use.
QCoro::Task<void> AiEmbeddingProviderState::loadModelsForPicker() {
    if (independent()) {
        QCoro::Task<void> task = loadModels();
        co_await std::move(task);
    } else {
        QCoro::Task<void> task = m_state.loadAiModels();
        co_await std::move(task);
    }
}

} // namespace zd
