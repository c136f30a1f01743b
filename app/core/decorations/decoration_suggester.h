#pragma once
// Stickers proposed for a note: the configured language model picks from the built-in
// catalogue and gives a short reason for each; when the model is not configured, fails, is too
// slow or answers badly, a local score by keywords, note kind and a little chance decides.
#include "core/stickers/sticker_pack.h"
#include "models/note/note_meta.h"
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <random>

namespace zd {

class StickerPackRegistry;

struct DecorationSuggestion {
    QString resourceId;
    QString reason;
    StickerSpec spec;

    // {"resourceId", "reason"}.
    Json toJson() const;
};

class DecorationSuggester {
public:
    static constexpr int kMaxCount = 10;
    static constexpr int kMaxReasonLength = 100;
    static constexpr qsizetype kMaxNoteChars = 2000;
    static constexpr std::chrono::milliseconds kModelTimeLimit{8000};

    static DecorationSuggester &instance();
    // Over the given registry (null: the process one).
    explicit DecorationSuggester(const StickerPackRegistry *registry = nullptr);

    // At most `count` (clamped into 1..10) suggestions; never fails.
    QCoro::Task<QList<DecorationSuggestion>> suggest(std::optional<QString> languageCode, int count, QString plainText,
                                                      NoteKind kind, QString title);

    // The suggestions of a model answer, empty when it is unusable.
    QList<DecorationSuggestion> parseLlmResponse(const QString &text, int count) const;
    static QString sanitizeReason(const QString &reason);
    // Category bonus of the soft kind match.
    static QHash<StickerCategory, int> softKindMatch(NoteKind kind);

    // The local scoring alone.
    QList<DecorationSuggestion> fallback(int count, const QString &plainText, NoteKind kind);

    // The texts of the model request.
    static QString systemPrompt();
    QString catalogText() const;
    QString userMessage(const std::optional<QString> &languageCode, int count, const QString &plainText,
                        const QString &title) const;

    // The catalogue description of an id, none for an id the catalogue lacks.
    static std::optional<QString> catalogDescription(const QString &resourceId);
    static int clampCount(int count);

    // Tests: the chance part of the score (0..2); unset restores the random one.
    void setJitterForTesting(std::function<int()> jitter) { m_jitter = std::move(jitter); }
    // Tests: a shorter time limit for the model.
    void setTimeLimitForTesting(std::chrono::milliseconds limit) { m_timeLimit = limit; }

private:
    const StickerPackRegistry &registry() const;
    QCoro::Task<QList<DecorationSuggestion>> modelSuggestions(std::optional<QString> languageCode, int count,
                                                              QString plainText, QString title);
    int jitter();

    const StickerPackRegistry *m_registry;
    std::mt19937 m_random{std::random_device{}()};
    std::function<int()> m_jitter;
    std::chrono::milliseconds m_timeLimit = kModelTimeLimit;
};

} // namespace zd
