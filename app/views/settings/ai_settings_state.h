#pragma once
// The AI pages' share of the settings dialog's state: the working copy of the settings and
// its apply step, the view state of the chat, failover and agent API blocks, and their
// asynchronous actions (connection tests, model lists, the agent API server's restart and
// token, outside AI clients, skill prompts). A result that arrives after the pages closed
// is dropped.
#include "core/ai/ai_types.h"
#include "core/ai/ai_usage.h"
#include "core/ai/on_device_ai_bridge.h"
#include "core/settings/app_settings.h"
#include "services/ai_clients/ai_presets.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace zd {

class AppLocalizations;
class AiEmbeddingProviderState;

// One request of the agent API as the activity list shows it.
struct AgentApiActivity {
    QDateTime time;
    QString method;
    QString path;
    int status = 0;
};

// The texts of the AI pages in `lang`: they speak the language they were opened with (their
// hooks name it), which need not be the interface's current one.
const AppLocalizations &aiSettingsTexts(AiTextLang lang);

class AiSettingsState : public QObject {
    Q_OBJECT
public:
    // What the pages need from the dialog and the application; an empty hook takes the
    // application's own service.
    struct Hooks {
        // The dialog's apply step: takes the changed record into force (saved at once).
        std::function<void(const AppSettings &)> onChanged;
        std::function<QCoro::Task<void>()> onRestartAgentApi;
        // The embedding model changed: the one reported last and the new one.
        std::function<void(QString, QString)> onEmbeddingModelChanged;
        // The AI data-flow consent; true only when the user agreed.
        std::function<QCoro::Task<bool>(QWidget *)> askConsent;
        // A result dialog with a title, a text and one button.
        std::function<void(QWidget *, QString, QString)> showResult;
        std::function<QCoro::Task<AiProbeOutcome>(AiConfig)> probe;
        std::function<QCoro::Task<QList<AiModelInfo>>(AiConfig)> listModels;
        std::function<QList<AiUsageEvent>()> recentUsage;
        std::function<QCoro::Task<std::optional<QString>>()> readEffectiveToken;
        std::function<QCoro::Task<void>(QString)> writeToken;
        std::function<QString()> generateToken;
        std::function<void(AiConfig, std::optional<AiConfig>)> reinit;
        std::function<void(QString)> setClipboardText;
        std::function<QString()> home;
        // The embedding provider's connection test and model list.
        std::function<QCoro::Task<AiProbeOutcome>(AiConfig)> probeEmbedding;
        std::function<QCoro::Task<QList<AiModelInfo>>(AiConfig)> listEmbeddingModels;
        // The folder of the open vault; none while no vault is open.
        std::function<std::optional<QString>()> vaultFolder;
        // The requests the running agent API served, oldest first.
        std::function<QList<AgentApiActivity>()> agentApiActivity;
        // Whether this device has a model of its own for writing suggestions.
        std::function<QCoro::Task<OnDeviceAiCapability>()> onDeviceCapability;
        QString executableDir;
        QString localeName;
    };

    struct Feedback {
        bool isError = false;
        QString message;
    };

    AiSettingsState(AppSettings settings, Hooks hooks, QObject *parent = nullptr);
    ~AiSettingsState() override;

    const AppSettings &s() const { return m_s; }
    AiTextLang lang() const { return m_lang; }
    const AppLocalizations &texts() const { return aiSettingsTexts(m_lang); }

    // The apply step: the working copy becomes `next`, the dialog takes it, the pages show it.
    void apply(const AppSettings &next);
    // The dialog applied a record itself: the pages show it without applying it again.
    void setSettings(const AppSettings &settings);
    void reinitAiService();
    void notifyEmbeddingModelChanged();
    void touch() { emit changed(); }
    const Hooks &hooks() const { return m_hooks; }
    // The embedding provider's view state and actions.
    AiEmbeddingProviderState &embedding() const { return *m_embedding; }

    // ---- chat provider ----
    bool apiKeyObscured = true;
    bool testingAi = false;
    std::optional<QString> aiTestResult;
    QList<AiModelInfo> aiModels;
    bool loadingAiModels = false;
    int aiUrlFieldGeneration = 0;
    bool showOtherEmbeddingModels = false;
    QCoro::Task<void> testAiConnection();
    QCoro::Task<void> loadAiModels();

    // ---- failover ----
    bool backupKeyObscured = true;
    int backupUrlFieldGeneration = 0;
    QList<AiModelInfo> backupModels;
    bool loadingBackupModels = false;
    bool testingBackup = false;
    std::optional<QString> backupTestResult;
    QCoro::Task<void> testBackupConnection();
    QCoro::Task<void> loadBackupModels();

    // ---- agent API ----
    int agentAppliedPort = 0;
    QString agentAppliedToken;
    bool tokenObscured = true;
    bool agentConfigDirty = false;
    std::optional<QString> agentApiError;
    bool agentApiBusy = false;
    std::optional<Feedback> skillFeedback;
    QCoro::Task<void> setAgentApiEnabled(bool on, QWidget *context);
    void setAgentPortText(const QString &text);
    void setAgentAllowRemote(bool on);
    QCoro::Task<void> restartAgentApi();
    QCoro::Task<void> regenerateAgentToken();
    void copyAgentToken();
    QCoro::Task<void> copySkillToClipboard(QString assetPath, QString successMessage);
    QCoro::Task<void> connectToAiClient(QString clientName, QString configPath, QWidget *context);
    QString cursorConfigPath() const;
    QString claudeCodeConfigPath() const;
    bool isZh() const { return m_lang == AiTextLang::chinese; }
    // Reads the token in force (the running server's, else the keychain's) once the pages open.
    QCoro::Task<void> loadAgentApiToken();

    QList<AiUsageEvent> recentUsage() const { return m_hooks.recentUsage(); }

signals:
    // The working copy or the view state changed: the pages show it again.
    void changed();

private:
    void markAgentDirtyByPortAndToken();

    AppSettings m_s;
    Hooks m_hooks;
    std::unique_ptr<AiEmbeddingProviderState> m_embedding;
    AiTextLang m_lang;
    QString m_embModelLastNotified;
};

} // namespace zd
