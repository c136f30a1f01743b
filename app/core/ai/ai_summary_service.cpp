/*
 * Condenses a note into a short summary with one model completion and remembers it by note ID.
 * getSummary looks in the cache, then checks provider and text length, picks the prompt language
 * from the text itself, and stores the answer once the completion has succeeded. The prompt
 * builders are static and depend on nothing but their arguments.
 */
#include "core/ai/ai_summary_service.h"

#include "core/ai/ai_extraction_service.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_types.h"

namespace zd {

namespace {

// The note's text sits inside a data block; a closing tag in it must not end that block early.
QString neutralisedContent(QString content) {
    // The match ignores case, so an upper-case closing tag is escaped too; it comes out in lower
    // case.
    content.replace(QStringLiteral("</note_content>"), QStringLiteral("&lt;/note_content&gt;"), Qt::CaseInsensitive);
    return content;
}

} // namespace

AiSummaryService &AiSummaryService::instance() {
    static AiSummaryService service;
    return service;
}

AiSummaryService::AiSummaryService(AiService *service) : m_service(service) {}

AiService &AiSummaryService::service() const { return m_service ? *m_service : AiService::instance(); }

QString AiSummaryService::systemPrompt(bool chinese) {
    if (chinese)
        return QStringLiteral("你是一个笔记摘要助手。为给定的笔记生成简洁的摘要（2-4句话）。\n规则：\n"
                              "1. 抓住笔记的主旨和要点。\n"
                              "2. 摘要不超过200字。\n"
                              "3. 使用与笔记相同的语言。\n"
                              "4. 不要使用标题、列表或 Markdown 格式。\n"
                              "5. 只输出摘要文本。");
    return QStringLiteral("You are a note summarization assistant. Generate a concise summary (2-4 sentences) of the given note.\n"
                          "Rules:\n"
                          "1. Capture the main idea and key points.\n"
                          "2. Keep the summary under 200 words.\n"
                          "3. Write in the same language as the note.\n"
                          "4. Do not use headers, bullet points or Markdown formatting.\n"
                          "5. Output only the summary text.");
}

QString AiSummaryService::buildUserPrompt(const QString &title, const QString &content, bool chinese) {
    const QString head = chinese ? QStringLiteral("请总结以下笔记：\n\n标题：") : QStringLiteral("Summarize this note:\n\nTitle: ");
    return head + title + QStringLiteral("\n\n<note_content>\n") + neutralisedContent(content) +
           QStringLiteral("\n</note_content>");
}

QCoro::Task<AiSummaryResult> AiSummaryService::getSummary(QString content, QString noteId, QString title) {
    // The lookup precedes the provider check, so a cached note is answered even with no provider
    // set.
    if (const auto it = m_cache.constFind(noteId); it != m_cache.constEnd())
        co_return *it;
    AiService &ai = service();
    if (!ai.provider())
        throw AiProviderException(QStringLiteral("AI provider is not configured"));
    QString text = content.trimmed();
    // Surrounding blanks do not count: 29 characters padded to 50 are still refused.
    if (text.size() < kMinContentChars)
        throw AiProviderException(QStringLiteral("Note content is too short to summarize"));
    // A 9000-character note is cut to its first 6000. The language test and the prompt both see
    // the cut text; escaping comes later and can lengthen it again.
    if (text.size() > kMaxContentChars)
        text.truncate(kMaxContentChars);
    const bool chinese = AiExtractionService::isCjkDominant(text);

    AiRequest request;
    request.systemPrompt = systemPrompt(chinese);
    request.prompt = buildUserPrompt(title, text, chinese);
    // With no configured model the request keeps its own default.
    if (!ai.config().model.isEmpty())
        request.model = ai.config().model;
    request.temperature = 0.4;
    request.maxTokens = 512;
    request.jsonMode = false;
    request.disableThinking = true;
    // An exception here leaves the coroutine before the insert, so a later call asks the model
    // again.
    const AiResult answer = co_await ai.complete(std::move(request));
    AiSummaryResult result{answer.content.trimmed()};
    m_cache.insert(noteId, result);
    co_return result;
}

} // namespace zd
