#pragma once
// The one facade through which every AI feature reaches a model: it builds the configured
// providers, runs each call with failover to the backup, records usage, publishes whether
// AI is available and removes secrets from every provider text it passes on.
#include "core/ai/ai_types.h"
#include "core/ai/ai_usage.h"

#include <QObject>
#include <QSet>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class AiTextStream;

// Whether a failure of the primary goes to the backup, and the two ways of running a call.
class AiFailover {
public:
    static bool isEligible(const std::exception_ptr &error);

    template <typename T>
    static QCoro::Task<T> run(std::function<QCoro::Task<T>()> primaryCall, std::function<QCoro::Task<T>()> backupCall = {}) {
        std::exception_ptr error;
        try {
            co_return co_await primaryCall();
        } catch (...) {
            error = std::current_exception();
        }
        if (!backupCall || !isEligible(error))
            std::rethrow_exception(error);
        co_return co_await backupCall();
    }

    // Chunks of the primary; when it fails before its first chunk with an eligible error,
    // the backup (started only then) continues.
    static std::shared_ptr<AiTextStream> stream(std::function<std::shared_ptr<AiTextStream>()> primaryStream,
                                                std::function<std::shared_ptr<AiTextStream>()> backupStream = {});
};

class AiService : public QObject {
    Q_OBJECT
public:
    static AiService &instance();
    AiService();
    ~AiService() override;

    QCoro::Task<void> init(AiConfig config, std::optional<AiConfig> backupConfig = std::nullopt);
    QCoro::Task<void> switchProvider(AiConfig config, std::optional<AiConfig> backupConfig = std::nullopt);

    QCoro::Task<AiResult> complete(AiRequest request, QString usageLabel = QStringLiteral("other"));
    std::shared_ptr<AiTextStream> completeStream(AiRequest request, QString usageLabel = QStringLiteral("other"));
    QCoro::Task<Json> completeWithTools(Json messages, QString systemPrompt, Json tools);
    QCoro::Task<std::optional<AiEmbedResult>> embed(AiEmbedRequest request);
    bool supportsEmbedding() const;

    QCoro::Task<QList<AiModelInfo>> listModelsFor(AiConfig config, bool requireApiKey = true);
    QCoro::Task<QList<AiModelInfo>> listEmbeddingModelsFor(AiConfig config);
    QCoro::Task<AiProbeOutcome> probeFor(AiConfig config, bool requireApiKey = true);
    QCoro::Task<AiProbeOutcome> probeEmbeddingFor(AiConfig config);
    static AiConfig effectiveEmbeddingConfigOf(const AiConfig &config);

    std::shared_ptr<AiProvider> provider() const { return m_provider; }
    std::shared_ptr<AiProvider> backupProvider() const { return m_backup; }
    std::shared_ptr<AiProvider> embeddingProvider() const { return m_embedding; }
    const AiConfig &config() const { return m_config; }
    bool availability() const { return m_available; }

    void recordUsage(const QString &usageLabel, bool success, qint64 latencyMs, int inputTokens = 0, int outputTokens = 0);
    QList<AiUsageEvent> recentUsage() const { return m_usage; }

    // Masks API keys (the known vendor forms, every configured key, "x-api-key" values),
    // bearer tokens, Authorization values and URL queries.
    static QString sanitizeError(const QString &text);
    // The sanitised text of an error, fit to show.
    static QString userFacingError(const std::exception_ptr &error);
    static QString userFacingError(const std::exception &error);

    // Keys that sanitizeError masks wherever they appear; the facade registers every key it
    // is configured with. Process-wide.
    static void addSecretToMask(const QString &secret);

    // The factory of providers; tests replace it.
    using ProviderFactory = std::function<std::shared_ptr<AiProvider>(const AiConfig &)>;
    static std::shared_ptr<AiProvider> createProvider(const AiConfig &config);
    void setProviderFactoryForTesting(ProviderFactory factory) { m_factory = std::move(factory); }

signals:
    void availabilityChanged(bool available);
    // `init` finished with a new configuration (its providers are built).
    void configured();

private:
    std::shared_ptr<AiProvider> build(const AiConfig &config);
    void updateEmbeddingProvider(const AiConfig &config);
    void updateBackupProvider(const std::optional<AiConfig> &backupConfig);
    void publishAvailability();
    static void disposeProvider(std::shared_ptr<AiProvider> &provider);

    AiConfig m_config = AiConfig::defaults();
    std::shared_ptr<AiProvider> m_provider;
    std::shared_ptr<AiProvider> m_backup;
    std::shared_ptr<AiProvider> m_embedding;
    QList<AiUsageEvent> m_usage;
    bool m_available = false;
    ProviderFactory m_factory;
};

} // namespace zd
