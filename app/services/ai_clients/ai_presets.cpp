#include "services/ai_clients/ai_presets.h"

#include "core/settings/app_settings.h"

namespace zd {

AiTextLang aiTextLangOf(const QString &localeName) {
    const QString code = localeName.section(u'_', 0, 0).section(u'-', 0, 0).toLower();
    if (code == QLatin1String("zh"))
        return AiTextLang::chinese;
    if (code == QLatin1String("de"))
        return AiTextLang::german;
    return AiTextLang::english;
}

QString aiPick(AiTextLang lang, const char *english, const char *chinese, const char *german) {
    switch (lang) {
    case AiTextLang::chinese:
        return QString::fromUtf8(chinese);
    case AiTextLang::german:
        return QString::fromUtf8(german);
    case AiTextLang::english:
        break;
    }
    return QString::fromUtf8(english);
}

const QStringList &AiPresets::ids() {
    static const QStringList list{QStringLiteral("ollama"),   QStringLiteral("openai"), QStringLiteral("anthropic"),
                                  QStringLiteral("deepseek"), QStringLiteral("qwen"),   QStringLiteral("doubao"),
                                  QStringLiteral("custom")};
    return list;
}

bool AiPresets::isKnown(const QString &id) { return ids().contains(id); }

QString AiPresets::shownId(const QString &storedId) { return isKnown(storedId) ? storedId : QStringLiteral("custom"); }

QString AiPresets::label(const QString &id, AiTextLang lang) {
    if (id == QLatin1String("ollama"))
        return aiPick(lang, "Ollama (Local)", "Ollama (本地)", "Ollama (lokal)");
    if (id == QLatin1String("openai"))
        return QStringLiteral("OpenAI");
    if (id == QLatin1String("anthropic"))
        return QStringLiteral("Claude (Anthropic)");
    if (id == QLatin1String("deepseek"))
        return QStringLiteral("DeepSeek");
    if (id == QLatin1String("qwen"))
        return aiPick(lang, "Qwen (Tongyi)", "通义千问 (Qwen)", "Qwen (Tongyi)");
    if (id == QLatin1String("doubao"))
        return aiPick(lang, "Doubao (ByteDance)", "豆包 (字节跳动)", "Doubao (ByteDance)");
    if (id == QLatin1String("custom"))
        return aiPick(lang, "Custom (OpenAI Compatible)", "自定义 (OpenAI 兼容)", "Benutzerdefiniert (OpenAI-kompatibel)");
    return id;
}

QString AiPresets::modelHint(const QString &id) {
    if (id == QLatin1String("ollama"))
        return QStringLiteral("llama3.2");
    if (id == QLatin1String("openai"))
        return QStringLiteral("gpt-4o-mini");
    if (id == QLatin1String("anthropic"))
        return QStringLiteral("claude-sonnet-4-20250514");
    if (id == QLatin1String("deepseek"))
        return QStringLiteral("deepseek-chat");
    if (id == QLatin1String("qwen"))
        return QStringLiteral("qwen-turbo");
    if (id == QLatin1String("doubao"))
        return QStringLiteral("ep-xxxxxxxxxx-xxxxx");
    return QStringLiteral("model-id");
}

QString AiPresets::apiKeyHint(const QString &id) {
    return id == QLatin1String("anthropic") ? QStringLiteral("sk-ant-…") : QStringLiteral("sk-…");
}

QString AiPresets::endpointHint(const QString &id) {
    QString url = AiConfig::defaultUrlForPreset(id);
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    return scheme >= 0 ? url.mid(scheme + 3) : url;
}

QString AiPresets::probeFailureMessage(const AiProbeOutcome &outcome, AiTextLang lang) {
    switch (outcome.failure) {
    case AiProbeFailure::missingEndpoint:
        return aiPick(lang, "Enter the endpoint URL first", "请先填写端点地址", "Gib zuerst die Endpunkt-URL ein");
    case AiProbeFailure::missingApiKey:
        return aiPick(lang, "Enter the API key first", "请先填写 API Key", "Gib zuerst den API-Schlüssel ein");
    case AiProbeFailure::httpError: {
        const QString detail = outcome.statusCode ? QString::number(*outcome.statusCode) : QStringLiteral("?");
        return aiPick(lang, "Server returned ", "服务器返回 ", "Server meldet ") + detail;
    }
    case AiProbeFailure::unreachable:
    case AiProbeFailure::none:
        break;
    }
    return aiPick(lang, "Cannot reach the endpoint — check the URL and network", "无法连接到端点，请检查地址与网络",
                  "Endpunkt nicht erreichbar – prüfe URL und Netzwerk");
}

AiConfig AiPresets::mainAiConfig(const AppSettings &settings) {
    AiConfig c = AiConfig::primaryFromSettings(settings);
    c.forceVision = false;
    return c;
}

AiConfig AiPresets::backupConfig(const AppSettings &settings) {
    AiConfig c;
    c.providerType = aiProviderTypeOf(settings.aiBackupProviderType);
    c.apiKey = settings.aiBackupApiKey;
    c.baseUrl = settings.aiBackupBaseUrl.isEmpty() ? AiConfig::defaultUrlForPreset(settings.aiBackupProviderType)
                                                   : settings.aiBackupBaseUrl;
    c.model = settings.aiBackupModel;
    c.enabled = true;
    c.temperature = 0.7;
    c.maxTokens = 2048;
    c.forceVision = false;
    return c;
}

bool AiPresets::isLikelyEmbeddingModel(const QString &modelId) {
    static const char *const marks[] = {"embed", "bge",  "nomic",  "e5-",      "gte-",
                                        "mxbai", "minilm", "jina", "sentence", "retrieval"};
    const QString id = modelId.toLower();
    for (const char *mark : marks)
        if (id.contains(QLatin1String(mark)))
            return true;
    return false;
}

QString truncateError(const QString &text) {
    if (text.size() <= 80)
        return text;
    return text.left(77) + QStringLiteral("...");
}

} // namespace zd
