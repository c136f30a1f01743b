#pragma once
// Short plain-text summaries of notes by the language model, kept in memory for the whole
// run so that a note is summarised at most once. The slide deck generation condenses long
// source notes with it.
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

namespace zd {

class AiService;

struct AiSummaryResult {
    QString summary;
};

class AiSummaryService {
public:
    static constexpr int kMinContentChars = 30;
    static constexpr int kMaxContentChars = 6000;

    static AiSummaryService &instance();
    // A null service takes the process-wide one.
    explicit AiSummaryService(AiService *service = nullptr);

    // A cached result for `noteId` comes back at once, whatever the content given now.
    // Raises AiProviderException without a provider or for content too short, and passes on
    // the completion's errors; a failure caches nothing.
    QCoro::Task<AiSummaryResult> getSummary(QString content, QString noteId, QString title);

    static QString buildUserPrompt(const QString &title, const QString &content, bool chinese);
    static QString systemPrompt(bool chinese);

    bool hasCached(const QString &noteId) const { return m_cache.contains(noteId); }

private:
    AiService &service() const;

    AiService *m_service = nullptr;
    QHash<QString, AiSummaryResult> m_cache;
};

} // namespace zd
