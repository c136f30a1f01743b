/*
 * Holds the working copy of the AI settings and runs the actions that the AI pages start. Edits go
 * through apply(), which stores them, tells the owner through a hook and emits changed() for the
 * pages. Services, storage and dialogs are reached mostly through hooks, with fillDefaults()
 * supplying the ones the owner left out. The long actions are coroutines: they set a busy flag,
 * emit changed(), wait, check that this object still exists, and then store the outcome and emit
 * changed() again.
 */
#include "views/settings/ai_settings_state.h"

#include "core/ai/ai_service.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "services/agent_api/agent_api_config.h"
#include "services/agent_api/agent_api_controller.h"
#include "services/ai_clients/ai_client_config.h"
#include "services/ai_clients/ai_service_reinit.h"
#include "utils/errors.h"
#include "views/settings/ai_embedding_provider_state.h"
#include "views/settings/ai_settings_dialogs.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QtDebug>

namespace zd {

namespace {

// Falls back to "en" when no localization is current, so the state can also be created outside a
// running user interface.
QString currentLocaleName() { return S::hasCurrent() ? S::current().localeName : QStringLiteral("en"); }

// Replaces only hooks that are empty, so the owner's own stay in force. It has to run before any
// action, because the methods below call the hooks without checking them.
void fillDefaults(AiSettingsState::Hooks &h) {
    if (!h.onChanged)
        h.onChanged = [](const AppSettings &) {};
    if (!h.onRestartAgentApi)
        h.onRestartAgentApi = []() -> QCoro::Task<void> {
            throw StateError(QStringLiteral("the agent API server cannot be restarted from here"));
            // Never reached, but it makes the lambda a coroutine. The exception is therefore kept
            // in the task and comes out at the caller's co_await, inside the try block of the
            // restart code.
            co_return;
        };
    if (!h.onEmbeddingModelChanged)
        h.onEmbeddingModelChanged = [](QString, QString) {};
    if (!h.askConsent)
        h.askConsent = [](QWidget *context) { return showAiDataFlowConsentDialog(context); };
    if (!h.showResult)
        h.showResult = [](QWidget *context, QString title, QString text) {
            showAiResultDialog(context, std::move(title), std::move(text));
        };
    if (!h.probe)
        h.probe = [](AiConfig c) { return AiService::instance().probeFor(std::move(c), true); };
    if (!h.listModels)
        h.listModels = [](AiConfig c) { return AiService::instance().listModelsFor(std::move(c), true); };
    if (!h.recentUsage)
        h.recentUsage = [] { return AiService::instance().recentUsage(); };
    if (!h.readEffectiveToken)
        h.readEffectiveToken = [] { return AgentApiTokenStorage::readEffective(); };
    if (!h.writeToken)
        h.writeToken = [](QString token) { return AgentApiTokenStorage::write(std::move(token)); };
    if (!h.generateToken)
        h.generateToken = [] { return AgentApiConfig::generateToken(); };
    if (!h.reinit)
        h.reinit = [](AiConfig c, std::optional<AiConfig> b) {
            AiServiceReinit::instance().request(std::move(c), std::move(b));
        };
    if (!h.setClipboardText)
        h.setClipboardText = [](QString text) { QGuiApplication::clipboard()->setText(text); };
    if (!h.home)
        h.home = [] { return AiClientConfig::home(); };
    if (!h.probeEmbedding)
        h.probeEmbedding = [](AiConfig c) { return AiService::instance().probeEmbeddingFor(std::move(c)); };
    if (!h.listEmbeddingModels)
        h.listEmbeddingModels = [](AiConfig c) { return AiService::instance().listEmbeddingModelsFor(std::move(c)); };
    if (!h.vaultFolder)
        h.vaultFolder = []() -> std::optional<QString> { return std::nullopt; };
    if (!h.agentApiActivity)
        h.agentApiActivity = [] {
            QList<AgentApiActivity> out;
            // Without a running controller the activity list is simply empty.
            if (const AgentApiController *controller = AgentApiController::current())
                for (const AuditLogEntry &e : controller->auditLog())
                    out.append(AgentApiActivity{e.ts, e.method, e.path, e.status});
            return out;
        };
    if (!h.onDeviceCapability)
        h.onDeviceCapability = [] { return OnDeviceAiBridge::instance().capability(); };
    if (h.executableDir.isNull())
        h.executableDir = QCoreApplication::applicationDirPath();
    if (h.localeName.isEmpty())
        h.localeName = currentLocaleName();
}

} // namespace

// All three languages are loaded on the first call and kept until the program ends, so the
// returned reference stays valid for as long as a page needs it.
const AppLocalizations &aiSettingsTexts(AiTextLang lang) {
    static const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(QLocale(QLocale::English));
    static const std::unique_ptr<AppLocalizations> chinese = lookupAppLocalizations(QLocale(QLocale::Chinese));
    static const std::unique_ptr<AppLocalizations> german = lookupAppLocalizations(QLocale(QLocale::German));
    switch (lang) {
    case AiTextLang::chinese:
        return *chinese;
    case AiTextLang::german:
        return *german;
    case AiTextLang::english:
        // Leaves the switch for the return at the end, which also serves a value outside the enum.
        break;
    }
    return *english;
}

// The embedding state receives a reference to this object before the body has filled in the
// missing hooks and set the language, so its constructor must not use either of them.
AiSettingsState::AiSettingsState(AppSettings settings, Hooks hooks, QObject *parent)
    : QObject(parent), m_s(std::move(settings)), m_hooks(std::move(hooks)),
      m_embedding(std::make_unique<AiEmbeddingProviderState>(*this)) {
    fillDefaults(m_hooks);
    m_lang = aiTextLangOf(m_hooks.localeName);
    // The baseline for notifyEmbeddingModelChanged(): the model in use at the start is not
    // reported as a change.
    m_embModelLastNotified = m_s.aiEmbeddingModel.trimmed();
    // Port and token from the settings are taken as the ones the server runs with. The owner can
    // replace both afterwards, as the settings page does.
    agentAppliedPort = m_s.aiAgentApiPort;
    agentAppliedToken = m_s.aiAgentApiToken;
}

// Defined here, where AiEmbeddingProviderState is a complete type, as unique_ptr needs in order to
// delete it.
AiSettingsState::~AiSettingsState() = default;


// Stores first, so that both the owner's hook and the slots of changed() read the new settings
// through s(). Passing m_s itself is allowed, as setAgentPortText() does.
void AiSettingsState::apply(const AppSettings &next) {
    m_s = next;
    m_hooks.onChanged(m_s);
    emit changed();
}

// The way in from the owner: unlike apply() it does not call onChanged, which would send the
// owner's own change back to it.
void AiSettingsState::setSettings(const AppSettings &settings) {
    m_s = settings;
    emit changed();
}

// Uses the stored settings, so callers must apply an edit before calling this. While failover is
// off no backup is passed.
void AiSettingsState::reinitAiService() {
    std::optional<AiConfig> backup;
    if (m_s.aiFailoverEnabled)
        backup = AiPresets::backupConfig(m_s);
    m_hooks.reinit(AiPresets::mainAiConfig(m_s), backup);
}

// Compares trimmed names, so added spaces are not a change. Going from "a" to an empty field and
// then to "b" gives one report, with an empty previous name and "b" as the new one, because the
// empty name was remembered in between.
void AiSettingsState::notifyEmbeddingModelChanged() {
    const QString now = m_s.aiEmbeddingModel.trimmed();
    if (now == m_embModelLastNotified)
        return;
    // Remembered before the hook runs, so a further call made from inside the hook finds no
    // difference and returns.
    const QString previous = std::exchange(m_embModelLastNotified, now);
    // An emptied model is remembered but not reported.
    if (!now.isEmpty())
        m_hooks.onEmbeddingModelChanged(previous, now);
}

// ---- chat provider ----

QCoro::Task<void> AiSettingsState::testAiConnection() {
    // Turns null if this object is deleted during the wait. Local variables live in the coroutine
    // frame and stay usable, but members may be touched only after the check.
    QPointer<AiSettingsState> self(this);
    testingAi = true;
    // Clears the previous result so that it is not shown as the outcome of the running test.
    aiTestResult.reset();
    emit changed();
    reinitAiService();
    // A copy taken before the wait: edits made meanwhile do not alter the test, and its result
    // belongs to the settings it began with.
    const AiConfig config = AiPresets::mainAiConfig(m_s);
    AiProbeOutcome outcome;
    try {
        QCoro::Task<AiProbeOutcome> task = m_hooks.probe(config);
        outcome = co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SettingsDialog] connection test failed:" << AiService::sanitizeError(errorMessage(e));
        // An exception is recorded as the unreachable kind, so it needs no wording of its own.
        outcome.failure = AiProbeFailure::unreachable;
    }
    if (!self)
        co_return;
    testingAi = false;
    // "ok" is a fixed marker for success, not a text in the user's language; any other value is
    // the message to show.
    aiTestResult = outcome.ok ? QStringLiteral("ok") : AiPresets::probeFailureMessage(outcome, m_lang);
    emit changed();
    // The result has already been announced, so it can be seen while the model list is still
    // loading.
    if (outcome.ok)
        co_await loadAiModels();
}

// Fetches the models of the main provider. A failure is only logged and leaves an empty list,
// which replaces the one loaded earlier.
QCoro::Task<void> AiSettingsState::loadAiModels() {
    QPointer<AiSettingsState> self(this);
    loadingAiModels = true;
    emit changed();
    reinitAiService();
    const AiConfig config = AiPresets::mainAiConfig(m_s);
    QList<AiModelInfo> models;
    try {
        QCoro::Task<QList<AiModelInfo>> task = m_hooks.listModels(config);
        models = co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SettingsDialog] model list failed:" << AiService::sanitizeError(errorMessage(e));
    }
    if (!self)
        co_return;
    loadingAiModels = false;
    aiModels = models;
    emit changed();
}

// ---- failover ----

QCoro::Task<void> AiSettingsState::testBackupConnection() {
    // Probes the backup configuration directly. Unlike the main test it neither restarts the AI
    // service nor goes on to load the models.
    QPointer<AiSettingsState> self(this);
    testingBackup = true;
    backupTestResult.reset();
    emit changed();
    const AiConfig config = AiPresets::backupConfig(m_s);
    AiProbeOutcome outcome;
    try {
        QCoro::Task<AiProbeOutcome> task = m_hooks.probe(config);
        outcome = co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SettingsDialog] backup connection test failed:"
                             << AiService::sanitizeError(errorMessage(e));
        outcome.failure = AiProbeFailure::unreachable;
    }
    if (!self)
        co_return;
    testingBackup = false;
    backupTestResult = outcome.ok ? QStringLiteral("ok") : AiPresets::probeFailureMessage(outcome, m_lang);
    emit changed();
}

// Same course as loadAiModels(), but for the backup configuration and without restarting the
// service; here too a failure ends in an empty list.
QCoro::Task<void> AiSettingsState::loadBackupModels() {
    QPointer<AiSettingsState> self(this);
    loadingBackupModels = true;
    emit changed();
    const AiConfig config = AiPresets::backupConfig(m_s);
    QList<AiModelInfo> models;
    try {
        QCoro::Task<QList<AiModelInfo>> task = m_hooks.listModels(config);
        models = co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SettingsDialog] backup model list failed:"
                             << AiService::sanitizeError(errorMessage(e));
    }
    if (!self)
        co_return;
    loadingBackupModels = false;
    backupModels = models;
    emit changed();
}

// ---- agent API ----

QCoro::Task<void> AiSettingsState::setAgentApiEnabled(bool on, QWidget *context) {
    QPointer<AiSettingsState> self(this);
    // Switching off needs no consent, and consent given once is stored and not asked for again.
    if (!on || m_s.aiAgentApiConsentGiven) {
        AppSettingsPatch p;
        p.aiAgentApiEnabled = on;
        apply(m_s.copyWith(p));
        co_return;
    }
    const bool agreed = co_await m_hooks.askConsent(context);
    if (!self)
        co_return;
    if (!agreed) {
        emit changed(); // the switch goes back off
        co_return;
    }
    // Both fields go into one patch, so no listener sees the API enabled without the consent
    // recorded.
    AppSettingsPatch p;
    p.aiAgentApiEnabled = true;
    p.aiAgentApiConsentGiven = true;
    apply(m_s.copyWith(p));
}

// Compares with the pair last recorded as applied. With 8080 applied, typing 8081 sets the mark
// and typing 8080 again clears it.
void AiSettingsState::markAgentDirtyByPortAndToken() {
    agentConfigDirty = m_s.aiAgentApiPort != agentAppliedPort || m_s.aiAgentApiToken != agentAppliedToken;
}

// Takes the port as typed. Text that is not a number from 1 to 65535 is ignored and the earlier
// port stays: " 8080 " is accepted after trimming, while "80a", "0" and "65536" are not.
void AiSettingsState::setAgentPortText(const QString &text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return;
    AppSettingsPatch p;
    p.aiAgentApiPort = port;
    // Stored ahead of apply() because the check on the next line reads m_s. That way changed() is
    // emitted once, with port and mark both up to date.
    m_s = m_s.copyWith(p);
    markAgentDirtyByPortAndToken();
    apply(m_s);
}

void AiSettingsState::setAgentAllowRemote(bool on) {
    AppSettingsPatch p;
    p.aiAgentApiAllowRemote = on;
    // The applied record has no field for remote access, so there is nothing to compare with and
    // the mark is set outright. It is set before apply() so that the slots of changed() see it.
    agentConfigDirty = true;
    apply(m_s.copyWith(p));
}

// Restarts the server through the owner's hook. Only a success clears the pending mark and updates
// the applied pair; after a failure both stay as they were and the error is shown.
QCoro::Task<void> AiSettingsState::restartAgentApi() {
    QPointer<AiSettingsState> self(this);
    agentApiBusy = true;
    emit changed();
    std::optional<QString> failure;
    try {
        co_await m_hooks.onRestartAgentApi();
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (failure) {
        // Logged before the check on this object, so the failure is recorded even if the page was
        // closed during the restart.
        qWarning().noquote() << "[SettingsDialog] restart failed: " + *failure;
        if (!self)
            co_return;
        agentApiBusy = false;
        agentApiError = QStringLiteral("restart: ") + truncateError(*failure);
        emit changed();
        co_return;
    }
    if (!self)
        co_return;
    agentApiBusy = false;
    agentConfigDirty = false;
    agentAppliedPort = m_s.aiAgentApiPort;
    agentAppliedToken = m_s.aiAgentApiToken;
    agentApiError.reset();
    emit changed();
}

// Replaces the token in three steps: write it to storage, put it in the settings, restart the
// server. The order keeps a failed write harmless to the settings: they keep the old token and no
// restart is tried.
QCoro::Task<void> AiSettingsState::regenerateAgentToken() {
    QPointer<AiSettingsState> self(this);
    agentApiBusy = true;
    agentApiError.reset();
    emit changed();
    const QString token = m_hooks.generateToken();
    std::optional<QString> failure;
    try {
        QCoro::Task<void> task = m_hooks.writeToken(token);
        co_await std::move(task);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (failure) {
        qWarning().noquote() << "[SettingsDialog] keychain write failed: " + *failure;
        if (!self)
            co_return;
        agentApiBusy = false;
        agentApiError = QStringLiteral("keychain: ") + truncateError(*failure);
        emit changed();
        co_return;
    }
    if (!self)
        co_return;
    // Reached only after the write succeeded, so the settings do not hold a token that storage
    // refused.
    AppSettingsPatch p;
    p.aiAgentApiToken = token;
    apply(m_s.copyWith(p));
    try {
        co_await m_hooks.onRestartAgentApi();
    } catch (const std::exception &e) {
        // The variable is empty when this try block begins, since a failed write has already
        // returned; a value now means the restart failed.
        failure = errorMessage(e);
    }
    if (failure) {
        qWarning().noquote() << "[SettingsDialog] server restart failed: " + *failure;
        if (!self)
            co_return;
        agentApiBusy = false;
        // The new token is stored but the restart did not succeed, so the change is marked as
        // pending and the applied token keeps its old value.
        agentConfigDirty = true;
        agentApiError = QStringLiteral("restart: ") + truncateError(*failure);
        emit changed();
        co_return;
    }
    if (!self)
        co_return;
    agentApiBusy = false;
    agentConfigDirty = false;
    agentAppliedPort = m_s.aiAgentApiPort;
    agentAppliedToken = token;
    agentApiError.reset();
    emit changed();
}

// With no token the clipboard is left alone, so its present content is not replaced by nothing.
void AiSettingsState::copyAgentToken() {
    if (!m_s.aiAgentApiToken.isEmpty())
        m_hooks.setClipboardText(m_s.aiAgentApiToken);
}

// Fetches the token in force once, when the section is created. A read error is logged and leaves
// the settings as they are.
QCoro::Task<void> AiSettingsState::loadAgentApiToken() {
    QPointer<AiSettingsState> self(this);
    std::optional<QString> token;
    try {
        token = co_await m_hooks.readEffectiveToken();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SettingsDialog] agent API token not read: " + errorMessage(e);
        co_return;
    }
    // The check on this object comes first, because the last comparison reads a member. An absent,
    // empty or unchanged token ends here without a signal.
    if (!self || !token || token->isEmpty() || *token == m_s.aiAgentApiToken)
        co_return;
    AppSettingsPatch p;
    p.aiAgentApiToken = *token;
    // Written directly instead of through apply(): the value was read, not edited, so the owner's
    // onChanged hook is not called.
    m_s = m_s.copyWith(p);
    // A token just read counts as the applied one if none was known, so loading it does not look
    // like a change waiting for a restart.
    if (agentAppliedToken.isEmpty())
        agentAppliedToken = *token;
    emit changed();
}

QCoro::Task<void> AiSettingsState::copySkillToClipboard(QString assetPath, QString successMessage) {
    QPointer<AiSettingsState> self(this);
    try {
        // Throws when the text cannot be loaded, in which case the clipboard keeps its content and
        // the feedback below is marked as an error by its first field.
        const QString text = AiClientConfig::loadSkillText(assetPath, m_hooks.executableDir);
        m_hooks.setClipboardText(text);
        if (!self)
            co_return;
        skillFeedback = Feedback{false, successMessage};
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SettingsDialog] Failed to load skill asset: " + errorMessage(e);
        if (!self)
            co_return;
        skillFeedback = Feedback{true, texts().setdlg_ai_failed_to_load_skill_file() +
                                           assetPath};
    }
    emit changed();
    co_return;
}

// Both paths start from the home hook. connectToAiClient() takes an empty path to mean that there
// is no home folder.
QString AiSettingsState::cursorConfigPath() const { return AiClientConfig::cursorConfigPath(m_hooks.home()); }
QString AiSettingsState::claudeCodeConfigPath() const { return AiClientConfig::claudeCodeConfigPath(m_hooks.home()); }

// Enters the app's relay in the configuration file of an outside client. The checks run in a fixed
// order, API enabled, consent given, token present, and the first that fails ends the action
// before the file is touched. The parameters are taken by value because the coroutine outlives the
// caller's arguments.
QCoro::Task<void> AiSettingsState::connectToAiClient(QString clientName, QString configPath, QWidget *context) {
    QPointer<AiSettingsState> self(this);
    QPointer<QWidget> where(context);
    if (!m_s.aiAgentApiEnabled) {
        m_hooks.showResult(context, clientName, texts().setdlg_ai_please_enable_the_agent_api());
        co_return;
    }
    if (!m_s.aiAgentApiConsentGiven) {
        const bool agreed = co_await m_hooks.askConsent(context);
        if (!self || !agreed)
            co_return;
        // Consent is saved as soon as it is given, so it is kept even if a later step stops the
        // action.
        AppSettingsPatch p;
        p.aiAgentApiConsentGiven = true;
        apply(m_s.copyWith(p));
    }
    if (m_s.aiAgentApiToken.isEmpty()) {
        m_hooks.showResult(context, clientName,
                           texts().setdlg_ai_please_generate_an_api_token());
        co_return;
    }
    const QString relay = AiClientConfig::relayCommand(m_hooks.executableDir);
    // The entry is built from the relay command and the port; the token is checked above but not
    // passed in here.
    const QString entry = AiClientConfig::serverEntryJson(relay, m_s.aiAgentApiPort);
    std::optional<QString> failure;
    if (configPath.isEmpty()) {
        // No home folder: refuse rather than write under the file-system root.
        failure = texts().setdlg_ai_no_home_folder();
    } else {
        try {
            QCoro::Task<void> task = AiClientConfig::mergeServerEntryAsync(configPath, entry);
            co_await std::move(task);
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
    }
    // Needs both this object and the widget the result dialog opens from. If either is gone, the
    // action ends without a message, whatever became of the file.
    if (!self || !where)
        co_return;
    if (failure) {
        qWarning().noquote() << "[SettingsDialog] client configuration failed: " + *failure;
        m_hooks.showResult(where, clientName,
                           texts().setdlg_ai_failed_to_update_config_file() +
                               QStringLiteral(": ") + *failure);
        co_return;
    }
    const QString title = clientName + u' ' + texts().setdlg_ai_configured();
    // Three paragraphs separated by blank lines: restart the client, how the relay is started or
    // that it was not found, and a reminder to check the permissions. A relay that was found is
    // shown on its own indented line.
    const QString text =
        texts().setdlg_ai_restart_the_app_to_connect() +
        QStringLiteral("\n\n") +
        // The relay comes with the app; a bare name means it is not beside the executable.
        (relay == QLatin1String(AiClientConfig::kRelayName)
             ? texts().setdlg_ai_daveruz_mcp_was_not_found()
             : texts().setdlg_ai_the_client_starts_the_relay() +
                   QStringLiteral("\n  ") + relay) +
        QStringLiteral("\n\n") +
        texts().setdlg_ai_check_your_agent_api_permissions();
    m_hooks.showResult(where, title, text);
}

} // namespace zd
