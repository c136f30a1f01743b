#pragma once
// Structured text derived from a note by the language model: a checklist of action items,
// key points, an outline or a summary card, streamed as a job of the AI job scheduler. Also
// the language test by which the AI services choose Chinese or English prompts.
#include "core/ai/ai_broadcast_stream.h"

#include <QString>

#include <optional>

namespace zd {

class AiJobScheduler;
class AiService;

enum class AiExtractionType { actionItems, keyPoints, outline, summaryCard };

// "actionItems", ...
QString aiExtractionTypeName(AiExtractionType type);

using AiExtractionHandle = AiStreamedJobHandle;

class AiExtractionService {
public:
    static constexpr int kMaxContentChars = 10000;

    static AiExtractionService &instance();
    // Null arguments take the process-wide instances.
    explicit AiExtractionService(AiService *service = nullptr, AiJobScheduler *scheduler = nullptr);

    // Raises AiProviderException "AI provider is not configured" without a provider and "No
    // content to extract from" for blank content, before any job exists. A new extraction of
    // the same kind for the same note replaces the older one.
    AiExtractionHandle extract(const QString &content, std::optional<QString> noteId,
                               std::optional<QString> noteTitle, AiExtractionType type);
    void cancel(const QString &jobId);

    // More CJK characters (U+4E00–U+9FFF, U+3400–U+4DBF, U+3000–U+303F) than ASCII letters.
    static bool isCjkDominant(const QString &text);

    static QString systemPromptFor(AiExtractionType type, bool chinese);
    static QString buildUserPrompt(const QString &content, const std::optional<QString> &noteTitle, bool chinese);
    static int maxTokensFor(AiExtractionType type);
    // "extract_" followed by the kind's name: the job's name and usage label.
    static QString jobNameFor(AiExtractionType type);

private:
    AiService &service() const;
    AiJobScheduler &scheduler() const;

    AiService *m_service = nullptr;
    AiJobScheduler *m_scheduler = nullptr;
};

} // namespace zd
