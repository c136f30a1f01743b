#include "core/ai/ai_service.h"

#include "core/ai/ai_text_stream.h"
#include "core/ai/anthropic_provider.h"
#include "core/ai/ollama_provider.h"
#include "core/ai/openai_compatible_provider.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QtDebug>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

QSet<QString> &maskedSecrets() {
    static QSet<QString> secrets;
    return secrets;
}

QString sanitized(const std::exception_ptr &error) { return AiService::sanitizeError(errorMessage(error)); }

} // namespace

bool AiFailover::isEligible(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const AiProviderException &e) {
        if (e.isTimeout || !e.statusCode)
            return true;
        const int s = *e.statusCode;
        return s >= 500 || s == 401 || s == 403 || s == 429;
    } catch (...) {
        return true;
    }
}

std::shared_ptr<AiTextStream> AiFailover::stream(std::function<std::shared_ptr<AiTextStream>()> primaryStream,
                                                 std::function<std::shared_ptr<AiTextStream>()> backupStream) {
    return AiTextStream::create([primaryStream, backupStream](const std::shared_ptr<AiTextStream> &out) {
        std::weak_ptr<AiTextStream> weakOut = out;
        auto primary = primaryStream();
        auto passedOn = std::make_shared<bool>(false);
        out->setCancelHandler([primary] { primary->cancel(); });
        primary->listen(
            [weakOut, passedOn](const QString &piece) {
                *passedOn = true;
                if (auto o = weakOut.lock())
                    o->push(piece);
            },
            [weakOut, passedOn, backupStream](std::exception_ptr error) {
                auto o = weakOut.lock();
                if (!o)
                    return;
                if (!error) {
                    o->end();
                    return;
                }
                if (*passedOn || !backupStream || !AiFailover::isEligible(error)) {
                    o->fail(error);
                    return;
                }
                qDebug().noquote() << "[AiService] primary stream failed, using backup:" << sanitized(error);
                auto backup = backupStream();
                o->setCancelHandler([backup] { backup->cancel(); });
                std::weak_ptr<AiTextStream> w = o;
                backup->listen(
                    [w](const QString &piece) {
                        if (auto b = w.lock())
                            b->push(piece);
                    },
                    [w](std::exception_ptr e) {
                        if (auto b = w.lock())
                            e ? b->fail(e) : b->end();
                    });
            });
    });
}

AiService &AiService::instance() {
    static AiService service;
    return service;
}

AiService::AiService() = default;
AiService::~AiService() {
    disposeProvider(m_provider);
    disposeProvider(m_backup);
    disposeProvider(m_embedding);
}

void AiService::disposeProvider(std::shared_ptr<AiProvider> &provider) {
    if (provider)
        provider->dispose();
    provider.reset();
}

void AiService::addSecretToMask(const QString &secret) {
    if (secret.trimmed().size() >= 4)
        maskedSecrets().insert(secret);
}

std::shared_ptr<AiProvider> AiService::createProvider(const AiConfig &config) {
    switch (config.providerType) {
    case AiProviderType::anthropic:
        return std::make_shared<AnthropicProvider>(config.baseUrl, config.apiKey, config.model);
    case AiProviderType::ollama:
        return std::make_shared<OllamaProvider>(config.baseUrl, config.model);
    case AiProviderType::openaiCompatible:
        break;
    }
    return std::make_shared<OpenAiCompatibleProvider>(config.baseUrl, config.apiKey, config.model, config.forceVision);
}

std::shared_ptr<AiProvider> AiService::build(const AiConfig &config) {
    addSecretToMask(config.apiKey);
    addSecretToMask(config.embeddingApiKey);
    return m_factory ? m_factory(config) : createProvider(config);
}

QCoro::Task<void> AiService::init(AiConfig config, std::optional<AiConfig> backupConfig) {
    m_config = config;
    if (config.isConfigured()) {
        try {
            disposeProvider(m_provider);
            m_provider = build(config);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AiService] init failed:" << sanitizeError(errorMessage(e));
            m_provider.reset();
        }
        if (m_provider) {
            updateEmbeddingProvider(config);
            updateBackupProvider(backupConfig);
        }
    } else {
        disposeProvider(m_provider);
        disposeProvider(m_embedding);
        disposeProvider(m_backup);
    }
    publishAvailability();
    emit configured();
    co_return;
}

QCoro::Task<void> AiService::switchProvider(AiConfig config, std::optional<AiConfig> backupConfig) {
    disposeProvider(m_provider);
    disposeProvider(m_backup);
    co_await init(std::move(config), std::move(backupConfig));
}

void AiService::publishAvailability() {
    const bool now = m_provider != nullptr;
    if (now == m_available)
        return;
    m_available = now;
    emit availabilityChanged(now);
}

void AiService::updateEmbeddingProvider(const AiConfig &config) {
    disposeProvider(m_embedding);
    if (!config.hasIndependentEmbeddingProvider())
        return;
    AiConfig e = effectiveEmbeddingConfigOf(config);
    if (e.baseUrl.isEmpty() || e.providerType == AiProviderType::anthropic)
        return;
    try {
        m_embedding = build(e);
    } catch (const std::exception &ex) {
        qWarning().noquote() << "[AiService] embedding provider init failed:" << sanitizeError(errorMessage(ex));
        m_embedding.reset();
    }
}

void AiService::updateBackupProvider(const std::optional<AiConfig> &backupConfig) {
    disposeProvider(m_backup);
    if (!backupConfig || !backupConfig->isConfigured())
        return;
    try {
        m_backup = build(*backupConfig);
    } catch (const std::exception &ex) {
        qWarning().noquote() << "[AiService] backup provider init failed:" << sanitizeError(errorMessage(ex));
        m_backup.reset();
    }
}

void AiService::recordUsage(const QString &usageLabel, bool success, qint64 latencyMs, int inputTokens, int outputTokens) {
    m_usage.append(AiUsageEvent{usageLabel, success, latencyMs, inputTokens, outputTokens});
    while (m_usage.size() > kAiUsageEventLimit)
        m_usage.removeFirst();
}

QCoro::Task<AiResult> AiService::complete(AiRequest request, QString usageLabel) {
    auto primary = m_provider;
    auto backup = m_backup;
    if (!primary)
        throw AiProviderException(QStringLiteral("AI provider is not configured"));
    QElapsedTimer clock;
    clock.start();
    std::function<QCoro::Task<AiResult>()> first = [primary, request] { return primary->complete(request); };
    std::function<QCoro::Task<AiResult>()> second;
    if (backup)
        second = [backup, request] { return backup->complete(request); };
    try {
        AiResult result = co_await AiFailover::run<AiResult>(first, second);
        recordUsage(usageLabel, true, clock.elapsed(), result.inputTokens, result.outputTokens);
        co_return result;
    } catch (...) {
        recordUsage(usageLabel, false, clock.elapsed());
        throw;
    }
}

std::shared_ptr<AiTextStream> AiService::completeStream(AiRequest request, QString usageLabel) {
    auto primary = m_provider;
    auto backup = m_backup;
    if (!primary)
        return AiTextStream::failing(std::make_exception_ptr(AiProviderException(QStringLiteral("AI provider is not configured"))));
    QPointer<AiService> self = this;
    return AiTextStream::create([=](const std::shared_ptr<AiTextStream> &out) {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        auto counts = std::make_shared<std::pair<int, int>>(0, 0);
        AiUsageCallback onUsage = [counts](int in, int outTokens) { *counts = {in, outTokens}; };
        std::function<std::shared_ptr<AiTextStream>()> second;
        if (backup)
            second = [backup, request, onUsage] { return backup->completeStream(request, onUsage); };
        auto inner = AiFailover::stream([primary, request, onUsage] { return primary->completeStream(request, onUsage); }, second);
        out->setCancelHandler([inner] { inner->cancel(); });
        std::weak_ptr<AiTextStream> weakOut = out;
        inner->listen(
            [weakOut](const QString &piece) {
                if (auto o = weakOut.lock())
                    o->push(piece);
            },
            [weakOut, self, clock, counts, usageLabel](std::exception_ptr error) {
                if (self)
                    self->recordUsage(usageLabel, !error, clock->elapsed(), counts->first, counts->second);
                if (auto o = weakOut.lock())
                    error ? o->fail(error) : o->end();
            });
    });
}

QCoro::Task<Json> AiService::completeWithTools(Json messages, QString systemPrompt, Json tools) {
    auto primary = m_provider;
    auto backup = m_backup;
    if (!primary)
        co_return Json{{"text", "AI provider not available."}, {"content", Json::array()}};
    QElapsedTimer clock;
    clock.start();
    std::function<QCoro::Task<Json>()> first = [primary, messages, systemPrompt, tools] {
        return primary->completeWithTools(messages, systemPrompt, tools);
    };
    std::function<QCoro::Task<Json>()> second;
    if (backup)
        second = [backup, messages, systemPrompt, tools] { return backup->completeWithTools(messages, systemPrompt, tools); };
    try {
        Json result = co_await AiFailover::run<Json>(first, second);
        recordUsage(QStringLiteral("tool_call"), true, clock.elapsed());
        co_return result;
    } catch (...) {
        recordUsage(QStringLiteral("tool_call"), false, clock.elapsed());
        throw;
    }
}

QCoro::Task<std::optional<AiEmbedResult>> AiService::embed(AiEmbedRequest request) {
    auto p = m_embedding ? m_embedding : m_provider;
    if (!p || !p->supportsEmbedding())
        co_return std::nullopt;
    co_return co_await p->embed(std::move(request));
}

bool AiService::supportsEmbedding() const {
    auto p = m_embedding ? m_embedding : m_provider;
    return p && p->supportsEmbedding();
}

AiConfig AiService::effectiveEmbeddingConfigOf(const AiConfig &config) {
    if (!config.hasIndependentEmbeddingProvider())
        return config;
    AiConfig c;
    c.providerType = aiProviderTypeOf(config.embeddingProviderType);
    c.apiKey = config.embeddingApiKey;
    c.baseUrl = config.embeddingBaseUrl.isEmpty() ? AiConfig::defaultUrlForPreset(config.embeddingProviderType)
                                                  : config.embeddingBaseUrl;
    c.enabled = true;
    return c;
}

QCoro::Task<QList<AiModelInfo>> AiService::listModelsFor(AiConfig config, bool requireApiKey) {
    if (config.baseUrl.trimmed().isEmpty())
        co_return {};
    if (requireApiKey && config.providerType != AiProviderType::ollama && config.apiKey.isEmpty())
        co_return {};
    std::shared_ptr<AiProvider> p;
    QList<AiModelInfo> out;
    try {
        p = build(config);
        out = co_await p->listModels();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AiService] listModelsFor failed:" << sanitizeError(errorMessage(e));
        out.clear();
    }
    disposeProvider(p);
    co_return out;
}

QCoro::Task<QList<AiModelInfo>> AiService::listEmbeddingModelsFor(AiConfig config) {
    const bool independent = config.hasIndependentEmbeddingProvider();
    co_return co_await listModelsFor(effectiveEmbeddingConfigOf(config), !independent);
}

QCoro::Task<AiProbeOutcome> AiService::probeFor(AiConfig config, bool requireApiKey) {
    if (config.baseUrl.trimmed().isEmpty())
        co_return AiProbeOutcome{false, AiProbeFailure::missingEndpoint, std::nullopt};
    if (requireApiKey && config.providerType != AiProviderType::ollama && config.apiKey.isEmpty())
        co_return AiProbeOutcome{false, AiProbeFailure::missingApiKey, std::nullopt};
    std::shared_ptr<AiProvider> p;
    AiProbeOutcome out;
    try {
        p = build(config);
        out = co_await p->probeConnection();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AiService] probeFor failed:" << sanitizeError(errorMessage(e));
        out = AiProbeOutcome{false, AiProbeFailure::unreachable, std::nullopt};
    }
    disposeProvider(p);
    co_return out;
}

QCoro::Task<AiProbeOutcome> AiService::probeEmbeddingFor(AiConfig config) {
    const bool independent = config.hasIndependentEmbeddingProvider();
    co_return co_await probeFor(effectiveEmbeddingConfigOf(config), !independent);
}

QString AiService::sanitizeError(const QString &text) {
    static const QRegularExpression openAiKey(QStringLiteral("sk-[A-Za-z0-9]{10,}"));
    static const QRegularExpression anthropicKey(QStringLiteral("sk-ant-[A-Za-z0-9-]{10,}"));
    static const QRegularExpression apiKeyHeader(QStringLiteral("([Xx]-[Aa]pi-[Kk]ey\"?\\s*[:=]\\s*\"?)[^\\s\",}]+"));
    static const QRegularExpression bearer(QStringLiteral("Bearer\\s+\\S+"));
    static const QRegularExpression authorization(QStringLiteral("[Aa]uthorization:\\s*\\S+"));
    static const QRegularExpression query(QStringLiteral("\\?[^\\s\\]]+"));
    QString s = text;
    for (const QString &secret : std::as_const(maskedSecrets()))
        s.replace(secret, QStringLiteral("<api-key>"));
    s.replace(anthropicKey, QStringLiteral("<api-key>"));
    s.replace(openAiKey, QStringLiteral("<api-key>"));
    s.replace(apiKeyHeader, QStringLiteral("\\1<redacted>"));
    s.replace(bearer, QStringLiteral("Bearer <redacted>"));
    s.replace(authorization, QStringLiteral("Authorization: <redacted>"));
    s.replace(query, QStringLiteral("?<params>"));
    return s;
}

QString AiService::userFacingError(const std::exception &error) { return sanitizeError(errorMessage(error)); }

QString AiService::userFacingError(const std::exception_ptr &error) { return sanitizeError(errorMessage(error)); }

} // namespace zd
