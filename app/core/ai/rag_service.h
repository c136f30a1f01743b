#pragma once
// Grounds AI answers in the user's own notes: the notes most similar to a question become
// sources with a bounded excerpt, and the answer streams from the primary provider told to
// use only those excerpts. Note text can never close the blocks that fence it.
#include "core/ai/embedding_service.h"
#include "core/ai/rag_source.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class AiService;
class AiTextStream;
struct AiRequest;

class RagService {
public:
    static constexpr int kMaxSourceUnits = 2000;
    static constexpr double kMinScore = 0.45;
    static const QString kSystemPrompt;

    static RagService &instance();
    explicit RagService(EmbeddingService *embeddings = nullptr, AiService *ai = nullptr);

    bool isAvailable() const;
    QCoro::Task<QList<RagSource>> retrieveSources(QString question, QHash<QString, EmbedNote> notes, int topK,
                                                  std::optional<QString> currentNoteId = std::nullopt,
                                                  std::function<void(const QString &)> onError = {},
                                                  std::optional<QSet<QString>> restrictToNoteIds = std::nullopt);
    // Null when no provider is configured or there are no sources.
    std::shared_ptr<AiTextStream> askStream(const QString &question, const QList<RagSource> &sources);

    // The request `askStream` sends.
    AiRequest buildRequest(const QString &question, const QList<RagSource> &sources) const;
    static QString buildContext(const QList<RagSource> &sources);
    static QString escapeTitle(const QString &title);
    // Breaks the closing tags of the prompt's fences ("</context>", "</user_note>", in any
    // case and spacing) so that a note cannot end its block and speak as the app.
    static QString neutraliseFences(const QString &text);
    static QString similarityText(double similarity);

private:
    EmbeddingService &embeddings() const;
    AiService &ai() const;

    EmbeddingService *m_embeddings;
    AiService *m_ai;
};

} // namespace zd
