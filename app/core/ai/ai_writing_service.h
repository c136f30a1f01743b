#pragma once
// The editor's and the chat's writing requests as streamed AI jobs: a writing action on a
// text (continue, rewrite, translate, summarise, explain, a custom instruction), ghost-text
// completion (on the on-device model when allowed and ready, else the cloud provider) and
// follow-ups on an earlier result. Every request returns at once a handle of the job id and
// a stream of text chunks; the prompts are Chinese or English by the language of the text.
#include "core/ai/ai_broadcast_stream.h"
#include "core/ai/ai_types.h"
#include "core/ai/rag_source.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

struct AppSettings;
class AiJobScheduler;
class AiService;
class NoteEntry;
class OnDeviceAiBridge;

enum class AiWritingAction { continueWriting, rewrite, translate, summarize, explain, custom };

// "continueWriting", ...: also the name of the action's job.
QString aiWritingActionName(AiWritingAction action);
// "AiWritingAction." followed by the value's name.
QString aiWritingActionText(AiWritingAction action);

enum class AiTranslateLanguage { chinese, english, japanese, korean, french, spanish };

struct AiTranslateLanguageInfo {
    // "zh", "en", ...: what the settings keep.
    QString code;
    // In the language's own script: what the pickers show.
    QString label;
    QString englishName;
};

// Every language, in picker order.
QList<AiTranslateLanguage> aiTranslateLanguages();
AiTranslateLanguageInfo aiTranslateLanguageInfo(AiTranslateLanguage language);
// "AiTranslateLanguage." followed by the value's name.
QString aiTranslateLanguageText(AiTranslateLanguage language);

using AiWritingHandle = AiStreamedJobHandle;
// Loaded notes by id, which retrieval reads titles and texts from.
using AiNoteMap = QHash<QString, std::shared_ptr<NoteEntry>>;

class AiWritingService {
public:
    // Writing actions keep the first this many characters of the text.
    static constexpr int kMaxTextChars = 8000;
    // Ghost text keeps the last this many characters of its context.
    static constexpr int kMaxCompletionContextChars = 2000;
    static constexpr int kRagQueryChars = 200;
    static constexpr int kRagTopK = 3;

    // Created on first use, with the process's on-device bridge.
    static AiWritingService &instance();
    // Null arguments take the process-wide instances.
    explicit AiWritingService(OnDeviceAiBridge *bridge = nullptr, AiService *service = nullptr,
                              AiJobScheduler *scheduler = nullptr);

    // Raises AiProviderException "AI provider is not configured" without a primary provider,
    // and "No text selected" for a blank text unless the action is continueWriting; no job
    // exists then. A new request of the same action on the same note replaces the older one.
    AiWritingHandle request(AiWritingAction action, std::optional<QString> noteId, std::optional<QString> noteTitle,
                            QString text, std::optional<QString> customInstruction = std::nullopt,
                            std::optional<AiNoteMap> noteMap = std::nullopt,
                            std::optional<AiTranslateLanguage> targetLanguage = std::nullopt, bool useRag = false);
    // Ghost text. Raises "AI provider is not configured" when neither the on-device model is
    // ready nor a primary provider configured, "No context for completion" for a blank context.
    AiWritingHandle requestCompletion(QString contextText, std::optional<QString> noteId,
                                      std::optional<QString> noteTitle);
    // A further instruction on an earlier result, sent with the conversation so far.
    AiWritingHandle requestWithHistory(AiWritingAction action, QString instruction, QList<AiMessage> history,
                                       std::optional<QString> noteId);
    void cancel(const QString &jobId);

    // The user allows the on-device model and the bridge's latest capability says it is there.
    bool onDeviceReady() const;
    static std::optional<AiTranslateLanguage> langFromCode(const QString &code);

    // The prompts, exposed for the callers that show or test them.
    static QString systemPromptFor(AiWritingAction action, bool chinese);
    static QString buildUserPrompt(AiWritingAction action, const std::optional<QString> &customInstruction,
                                   bool chineseDominant, const std::optional<QString> &noteTitle,
                                   std::optional<AiTranslateLanguage> targetLanguage, const QString &text);
    static QString completionSystemPrompt(bool chinese);
    static QString followUpSystemPrompt(bool chinese);
    static double temperatureFor(AiWritingAction action);
    static int maxTokensFor(AiWritingAction action);

    // At AI initialisation: the remembered translation target from the settings' code, and
    // the on-device model allowed unless the writing suggestions come from "service".
    void applySettings(const AppSettings &settings);
    // The remembered translation target as the settings keep it ("" for none).
    QString lastTargetLanguageCode() const;

    // Whether the user allows the on-device model for ghost text; the home page installs it.
    std::function<bool()> preferOnDevice;
    // The translation target remembered between uses.
    std::optional<AiTranslateLanguage> lastTargetLanguage;
    // The notes that grounded the latest writing action; emptied by every `request`.
    QList<RagSource> lastRagSources;

    // Retrieval of grounding notes, installed by semantic search; without it no action is
    // grounded. The retriever gets the query, the note map, the number of notes wanted and
    // the current note id, and gives an empty list on any failure.
    using RagRetriever = std::function<QCoro::Task<QList<RagSource>>(QString, AiNoteMap, int, QString)>;
    std::function<bool()> ragAvailable;
    RagRetriever retrieveSources;
    // The user model's segment appended to writing prompts; none appends nothing.
    std::function<QCoro::Task<std::optional<QString>>()> userModelSegment;

private:
    AiService &service() const;
    AiJobScheduler &scheduler() const;
    OnDeviceAiBridge &bridge() const;

    OnDeviceAiBridge *m_bridge = nullptr;
    AiService *m_service = nullptr;
    AiJobScheduler *m_scheduler = nullptr;
};

} // namespace zd
