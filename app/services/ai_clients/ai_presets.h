#pragma once
// The seven provider presets the AI settings offer (labels, example models, key hints), the
// texts of a failed connection probe, and the AI configurations made from the settings for
// the chat provider and the backup provider.
#include "core/ai/ai_types.h"

#include <QString>
#include <QStringList>

namespace zd {

struct AppSettings;

// The interface language of these texts; French and every other language show English.
enum class AiTextLang { english, chinese, german };

AiTextLang aiTextLangOf(const QString &localeName);
QString aiPick(AiTextLang lang, const char *english, const char *chinese, const char *german);

class AiPresets {
public:
    // "ollama", "openai", "anthropic", "deepseek", "qwen", "doubao", "custom", in list order.
    static const QStringList &ids();
    static bool isKnown(const QString &id);
    // The id a drop-down shows: the id itself when known, else "custom".
    static QString shownId(const QString &storedId);
    // An unknown id is labelled with itself.
    static QString label(const QString &id, AiTextLang lang);
    static QString modelHint(const QString &id);
    // How a key of the provider begins, followed by an ellipsis.
    static QString apiKeyHint(const QString &id);
    // The preset's default endpoint without its scheme; empty without a default.
    static QString endpointHint(const QString &id);

    static QString probeFailureMessage(const AiProbeOutcome &outcome, AiTextLang lang);

    // The chat provider with the embedding settings, the endpoint as stored, vision off.
    static AiConfig mainAiConfig(const AppSettings &settings);
    // The backup provider, whether or not failover is on: its endpoint, or the preset's
    // default when empty.
    static AiConfig backupConfig(const AppSettings &settings);

    // Whether a model id looks like one of an embedding model.
    static bool isLikelyEmbeddingModel(const QString &modelId);
};

// At most 80 characters: a longer text becomes its first 77 and "...".
QString truncateError(const QString &text);

} // namespace zd
