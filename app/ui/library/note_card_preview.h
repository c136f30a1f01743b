#pragma once
// What a note card shows of its note, gathered once per note version: the excerpt of its
// first text blocks, its page thumbnail or cover image, and its paper, ink and font. The
// grid keeps one preview per version (id, updated time and title), so scrolling and
// redrawing never read a note twice.
#include "utils/json_util.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class NoteEntry;

struct PreviewData {
    QString excerpt;
    std::optional<QByteArray> coverBytes;
    std::optional<QByteArray> thumbnailBytes;
    QColor paperColor;
    QColor inkColor;
    std::optional<QString> fontFamily;
};

// The note's font, ink and paper as the thumbnails see them (colours as hex texts).
struct PreviewStyle {
    std::optional<QString> fontFamily;
    QString inkHex;
    QString paperHex;
};

// Where a preview's parts come from: the open vault and the thumbnail service in the
// program, fakes in tests. Each read may raise; the loader logs it and goes on.
class CardPreviewSource {
public:
    virtual ~CardPreviewSource() = default;
    // The stored document of the note; none when it has none.
    virtual QCoro::Task<std::optional<Json>> readDocument(QString noteId) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> thumbnail(std::shared_ptr<const NoteEntry> note) = 0;
    virtual QCoro::Task<PreviewStyle> cardStyle(std::shared_ptr<const NoteEntry> note, std::optional<Json> document) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> resolveResource(QString noteId, QString resourceId) = 0;
    // Whether the note's remembered thumbnail would now be drawn with more of its diagrams.
    virtual bool hasUpgradableDiagrams(const QString &noteId) const = 0;
};

namespace PreviewLoader {
inline constexpr int kMaxBlocks = 8;
inline constexpr int kMaxChars = 220;
// 0xFFEFF3E8, the default paper, stands in for any colour text that does not read.
inline constexpr QRgb kDefaultPaper = 0xFFEFF3E8;
inline constexpr QRgb kDefaultInk = 0xFF2A3420;

// Never fails: each failing step is logged and leaves its part empty.
QCoro::Task<PreviewData> load(std::shared_ptr<const NoteEntry> note, CardPreviewSource &source);
QString extractPreview(const Json &document);
QCoro::Task<PreviewData> loadVisualAxes(std::shared_ptr<const NoteEntry> note, std::optional<Json> document,
                                        CardPreviewSource &source);
QColor parseHex(const QString &text);
} // namespace PreviewLoader

// One preview of one note version, pending until its load finishes; afterwards it keeps the
// decoded picture, made off the event loop the first time a card asks for it.
class CardPreview : public std::enable_shared_from_this<CardPreview> {
public:
    bool finished() const { return m_data.has_value(); }
    const std::optional<PreviewData> &data() const { return m_data; }
    // Runs `listener` once the preview has finished (at once when it has).
    void whenFinished(std::function<void()> listener);
    void finish(PreviewData data);

    // The picture the card shows (thumbnail, else cover), decoded; none while not decoded
    // or when there is none. `decodeFailed` holds the error of a picture that did not decode.
    const std::optional<QImage> &image() const { return m_image; }
    const std::optional<QString> &decodeFailed() const { return m_decodeError; }
    bool hasPicture() const;
    // Starts decoding the picture unless done or running; `done` runs on the event loop.
    void decode(std::function<void()> done);

private:
    void completeDecode(const QImage &image, const QString &error);

    std::optional<PreviewData> m_data;
    std::vector<std::function<void()>> m_listeners;
    std::optional<QImage> m_image;
    std::optional<QString> m_decodeError;
    bool m_decoding = false;
    std::vector<std::function<void()>> m_decodeListeners;
};

// The grid's previews by note version.
class NoteCardGridState {
public:
    explicit NoteCardGridState(std::shared_ptr<CardPreviewSource> source);
    ~NoteCardGridState();

    static QString previewKey(const NoteEntry &note);
    // The pending or finished preview of the note's version, loaded on the first ask.
    std::shared_ptr<CardPreview> loadPreview(const std::shared_ptr<NoteEntry> &note);
    // A diagram render entered the cache: drops the previews of notes whose thumbnails would
    // now show more; true when any was dropped (the grid then builds its cards again).
    bool onDiagramCached();

    int loadsStarted() const { return m_loadsStarted; }
    qsizetype cachedCount() const { return m_cache.size(); }

private:
    std::shared_ptr<CardPreviewSource> m_source;
    QHash<QString, std::shared_ptr<CardPreview>> m_cache;
    int m_loadsStarted = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The program's source: the open vault's store, the thumbnail service and the files service.
std::shared_ptr<CardPreviewSource> vaultCardPreviewSource();

} // namespace zd
