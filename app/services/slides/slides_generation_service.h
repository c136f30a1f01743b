#pragma once
// Writes a slide deck about a topic from the user's notes in two model steps (an outline,
// then the content of every slide), cleans and validates it, and gives the deck JSON with
// the source notes of the images its slides show.
#include "core/ai/ai_note_visibility.h"
#include "utils/json_util.h"
#include "utils/owned_json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zd {

class AiService;
class AiSummaryService;
class HandedTags;

struct SlidesGenerationResult {
    std::optional<OwnedJson> deck;
    std::optional<QString> error;
    int slideCount = 0;
    QStringList warnings;
    // Slide key → the note whose image the slide shows.
    QHash<QString, QString> mediaRefs;

    static SlidesGenerationResult failure(const QString &error);
};

struct SlidesSourceImage {
    QString alias;
    QString hint;
    QString noteId;
    QString resourceId;
    bool operator==(const SlidesSourceImage &) const = default;
};

// What the generation reads of the vault; the open vault installs these lookups.
struct SlidesVaultAccess {
    struct Entry {
        QString title;
        QString plainText;
    };
    // The note's search entry in the derived index, none when it has none.
    std::function<std::optional<Entry>(const QString &noteId)> searchEntry;
    // The notes carrying a tag.
    std::function<QStringList(const QString &tag)> notesWithTag;
    std::function<bool()> embeddingsAvailable;
    // The note's stored document; none when it has none.
    std::function<QCoro::Task<std::optional<OwnedJson>>(QString noteId)> readPrimaryJson;

    struct Compressed {
        QByteArray bytes;
        bool reencodedAsJpeg = false;
    };
    // The bytes of a note's attachment; raises when it cannot be read.
    std::function<QCoro::Task<QByteArray>(QString noteId, QString resourceId)> readAttachment;
    // The image made smaller (longest side, JPEG quality); raises when it cannot be decoded.
    std::function<QCoro::Task<Compressed>(QByteArray bytes, int longestSide, int quality)> compressImage;
    // Stores bytes as an attachment of the note; the saved name, none when it failed.
    std::function<QCoro::Task<std::optional<QString>>(QByteArray bytes, QString name, QString noteId)> saveDeckAttachment;
    // Microseconds since the epoch, read anew for every copied image.
    std::function<qint64()> nowMicros;
};

// ("jpg", "image/jpeg") for a re-encoded image, else the name's own extension in lower case
// ("png" without one) and its image type.
std::pair<QString, QString> deckImageExtAndMime(const QString &fileName, bool reencodedAsJpeg);

class SlidesGenerationService {
public:
    static constexpr int kMaxImages = 12;
    static constexpr int kMaxImagesPerNote = 3;

    static SlidesGenerationService &instance();
    // The open vault's tags the application's service finds the notes of a tag with; the
    // vault's session hands them on.
    static HandedTags &vaultTags();
    // Null services take the process-wide ones.
    explicit SlidesGenerationService(AiService *ai = nullptr, AiSummaryService *summaries = nullptr,
                                     AiNoteVisibility *visibility = nullptr);

    void setVaultAccess(SlidesVaultAccess access) { m_vault = std::move(access); }
    // Whether a primary AI provider is set up (generate fails at once without one).
    bool providerConfigured() const;

    QCoro::Task<SlidesGenerationResult> generate(QString aspectRatio, QString audience, QString outputLanguage,
                                                 QStringList noteIds, AiReader reader, QString searchQuery,
                                                 std::optional<int> slideCount, QStringList tags, QString theme,
                                                 QString topic, std::optional<QString> preferredNoteId = std::nullopt,
                                                 bool groundFromTopicIfEmpty = false);

    QCoro::Task<QStringList> resolveNoteIds(QStringList noteIds, QString searchQuery, QStringList tags, AiReader reader,
                                            std::optional<QString> currentNoteId);
    QCoro::Task<QString> buildSourceDigest(QStringList noteIds, bool compact, bool chinese);
    QCoro::Task<QList<SlidesSourceImage>> collectSourceImages(QStringList noteIds);

    static QString buildImageDigest(const QList<SlidesSourceImage> &images, const QStringList &noteIds, bool chinese);
    static void resolveSlideProvenance(Json &deck, const QStringList &noteIds);
    static QHash<QString, QString> resolveMediaRefs(Json &deck, const Json &outline,
                                                    const QList<SlidesSourceImage> &images);
    static std::optional<Json> parseJsonMap(const QString &text);
    static void postProcessDeckJson(Json &deck);
    static bool isContentDegenerate(const Json &slide);
    // The slide's "id" when not empty, else "#" + its position.
    static QString slideKey(const Json &slide, int index);

    // Copies every referenced image, compressed, into the deck note and points the slide's
    // media at the copy; a slide whose image cannot be copied loses its media. Never raises.
    // The deck must outlive the returned task.
    QCoro::Task<void> materializeDeckMedia(Json &deck, QString deckNoteId, QHash<QString, QString> mediaRefs);

    static QString buildStepASystemPrompt(bool chinese, const std::optional<QString> &languageName,
                                          std::optional<int> slideCount, int noteCount);
    static QString buildStepBSystemPrompt(bool chinese, const std::optional<QString> &languageName);

private:
    QCoro::Task<std::optional<OwnedJson>> runStepA(QString topic, QString audience, QString digest, bool chinese,
                                              std::optional<QString> languageName, std::optional<int> slideCount,
                                              int noteCount);
    QCoro::Task<std::optional<OwnedJson>> runStepB(QString digest, QString feedback, bool chinese,
                                              std::optional<QString> languageName, Json outline, QString topic);
    QCoro::Task<std::optional<OwnedJson>> ask(QString system, QString user, int maxTokens);
    std::optional<SlidesVaultAccess::Entry> entryOf(const QString &noteId) const;

    AiService &ai() const;
    AiSummaryService &summaries() const;
    AiNoteVisibility &visibility() const;

    AiService *m_ai = nullptr;
    AiSummaryService *m_summaries = nullptr;
    AiNoteVisibility *m_visibility = nullptr;
    SlidesVaultAccess m_vault;
};

} // namespace zd
