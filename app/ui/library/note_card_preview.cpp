/*
 * Loads what a card shows in one detached coroutine per note version and passes it to whoever
 * waits. NoteCardGridState::loadPreview caches a pending CardPreview and starts
 * PreviewLoader::load, whose result goes to finish, which stores it and runs the listeners.
 * Picture bytes stay encoded until decode is called; that work runs on a pool thread and comes
 * back through completeDecode. A step of the load that throws a standard exception is logged and
 * the remaining steps still run.
 */
#include "ui/library/note_card_preview.h"

#include "models/note/note_entry.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QBuffer>
#include <QDebug>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

void cardGridLog(const QString &line) {
    qWarning().noquote() << line;
}

bool cardPreviewTextBlock(const std::string &type) {
    return type == "paragraph" || type == "list_item" || type == "todo_item" || type == "blockquote" ||
           type == "code_block";
}

} // namespace

// Walks the root ids in order, looks each up in blocks and joins the trimmed texts with two
// spaces. A document of an unexpected shape gives an empty excerpt, and malformed entries are
// skipped.
QString PreviewLoader::extractPreview(const Json &document) {
    if (!document.is_object())
        return {};
    const auto doc = document.find("doc");
    if (doc == document.end() || !doc->is_object())
        return {};
    // Static fallbacks let root and blocks be references in either case, without copying the
    // document or pointing at a temporary.
    static const Json kEmptyList = Json::array();
    static const Json kEmptyMap = Json::object();
    const auto rootAt = doc->find("root");
    const auto blocksAt = doc->find("blocks");
    const Json &root = rootAt != doc->end() && rootAt->is_array() ? *rootAt : kEmptyList;
    const Json &blocks = blocksAt != doc->end() && blocksAt->is_object() ? *blocksAt : kEmptyMap;
    QString excerpt;
    int examined = 0;
    for (const Json &id : root) {
        // The length is checked before a block is added, so the last one may overshoot; the cut at
        // the end deals with that.
        if (examined >= kMaxBlocks || excerpt.size() >= kMaxChars)
            break;
        if (!id.is_string())
            continue;
        const auto block = blocks.find(id.get<std::string>());
        if (block == blocks.end() || !block->is_object())
            continue;
        // Every block object found counts, even one without text, so eight pictures at the start
        // of a note leave the excerpt empty.
        ++examined;
        const auto content = block->find("content");
        if (content == block->end() || !content->is_object())
            continue;
        const auto type = block->find("type");
        if (type == block->end() || !type->is_string() || !cardPreviewTextBlock(type->get<std::string>()))
            continue;
        const auto text = content->find("text");
        if (text == content->end() || !text->is_string())
            continue;
        const QString trimmed = QString::fromStdString(text->get<std::string>()).trimmed();
        if (trimmed.isEmpty())
            continue;
        if (!excerpt.isEmpty())
            excerpt += QStringLiteral("  ");
        excerpt += trimmed;
    }
    if (excerpt.size() <= kMaxChars)
        return excerpt;
    // Texts of 100 and 150 characters join to 252 with the separator, and come out as 220
    // characters plus the ellipsis.
    return excerpt.left(kMaxChars) + QChar(0x2026);
}

// Six digits get full opacity, so "#2A3420" becomes FF2A3420; eight digits are read with alpha
// first.
QColor PreviewLoader::parseHex(const QString &text) {
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    if (hex.size() == 6)
        hex.prepend(QStringLiteral("FF"));
    bool ok = false;
    // Empty or overlong text skips the conversion, leaving ok false and so giving the default
    // paper.
    const uint value = hex.isEmpty() || hex.size() > 8 ? 0 : hex.toUInt(&ok, 16);
    if (!ok)
        return QColor::fromRgba(kDefaultPaper);
    return QColor::fromRgba(value);
}

// If the style cannot be had, it stays blank and the lines below turn it into the default colours
// and no font. The source is held by reference and must outlive the task.
QCoro::Task<PreviewData> PreviewLoader::loadVisualAxes(std::shared_ptr<const NoteEntry> note,
                                                       std::optional<Json> document, CardPreviewSource &source) {
    PreviewData out;
    PreviewStyle style;
    try {
        QCoro::Task<PreviewStyle> resolving = source.cardStyle(note, std::move(document));
        style = co_await std::move(resolving);
    } catch (const std::exception &e) {
        cardGridLog(QStringLiteral("[CardGrid] card style failed for ") + note->id() + QStringLiteral(": ") +
                    errorMessage(e));
    }
    if (style.fontFamily && !style.fontFamily->isEmpty() && *style.fontFamily != QStringLiteral("系统默认"))
        out.fontFamily = style.fontFamily;
    out.paperColor = parseHex(style.paperHex);
    // Blank ink is caught first because parseHex would answer it with the paper colour.
    out.inkColor = style.inkHex.trimmed().isEmpty() ? QColor::fromRgba(kDefaultInk) : parseHex(style.inkHex);
    co_return out;
}

// The order matters: the document yields the excerpt and cover id, the cover is fetched only when
// there is no thumbnail, and the style step comes last because it takes the document over.
QCoro::Task<PreviewData> PreviewLoader::load(std::shared_ptr<const NoteEntry> note, CardPreviewSource &source) {
    const QString id = note->id();
    if (note->meta().hasNp) {
        // Nothing of a note with its own password is read.
        QCoro::Task<PreviewData> axes = loadVisualAxes(note, std::nullopt, source);
        // The excerpt and both pictures stay empty on this path, so hasPicture is false.
        co_return co_await std::move(axes);
    }
    std::optional<Json> document;
    QString excerpt;
    std::optional<QString> coverId;
    try {
        QCoro::Task<std::optional<Json>> reading = source.readDocument(id);
        document = co_await std::move(reading);
        if (document) {
            excerpt = extractPreview(*document);
            if (document->is_object()) {
                const auto meta = document->find("meta");
                if (meta != document->end() && meta->is_object()) {
                    const auto cover = meta->find("cover_image_id");
                    if (cover != meta->end() && cover->is_string() && !cover->get<std::string>().empty())
                        coverId = QString::fromStdString(cover->get<std::string>());
                }
            }
        }
    } catch (const std::exception &e) {
        cardGridLog(QStringLiteral("[CardGrid] readPrimaryJson failed for ") + id + QStringLiteral(": ") + errorMessage(e));
        // The exception may come after some parts were already taken, so all three are cleared
        // together and the style is then resolved without a document.
        document.reset();
        excerpt.clear();
        coverId.reset();
    }
    std::optional<QByteArray> thumbnail;
    try {
        QCoro::Task<std::optional<QByteArray>> drawing = source.thumbnail(note);
        thumbnail = co_await std::move(drawing);
    } catch (const std::exception &e) {
        cardGridLog(QStringLiteral("[CardGrid] thumbnail failed for ") + id + QStringLiteral(": ") + errorMessage(e));
    }
    std::optional<QByteArray> cover;
    // A thumbnail that failed counts as none, so the cover can still stand in for it.
    if (!thumbnail && coverId) {
        try {
            QCoro::Task<std::optional<QByteArray>> resolving = source.resolveResource(id, *coverId);
            cover = co_await std::move(resolving);
        } catch (const std::exception &e) {
            cardGridLog(QStringLiteral("[CardGrid] cover resolve failed ") + id + QStringLiteral("/") + *coverId +
                        QStringLiteral(": ") + errorMessage(e));
        }
    }
    QCoro::Task<PreviewData> axes = loadVisualAxes(note, std::move(document), source);
    PreviewData out = co_await std::move(axes);
    out.excerpt = std::move(excerpt);
    out.thumbnailBytes = std::move(thumbnail);
    out.coverBytes = std::move(cover);
    co_return out;
}

// On a finished preview the listener runs inside this call, so callers must be ready for that.
void CardPreview::whenFinished(std::function<void()> listener) {
    if (finished()) {
        listener();
        return;
    }
    m_listeners.push_back(std::move(listener));
}

// The data is set before the listeners run, so they see a finished preview. They are moved out
// first, so the vector being walked cannot change if one of them registers another.
void CardPreview::finish(PreviewData data) {
    m_data = std::move(data);
    std::vector<std::function<void()>> listeners = std::exchange(m_listeners, {});
    for (auto &l : listeners)
        l();
}

bool CardPreview::hasPicture() const {
    return m_data && (m_data->thumbnailBytes || m_data->coverBytes);
}

// Several callers share one decode: the first starts it and the others only queue. Before the load
// has finished there is no picture yet, so done runs at once with no image; call this after
// finish. A failed decode is not tried again.
void CardPreview::decode(std::function<void()> done) {
    if (!hasPicture() || m_image || m_decodeError) {
        if (done)
            done();
        return;
    }
    if (done)
        m_decodeListeners.push_back(std::move(done));
    if (m_decoding)
        return;
    m_decoding = true;
    // The worker gets its own reference to the bytes, so they remain even if the preview goes.
    const QByteArray bytes = m_data->thumbnailBytes ? *m_data->thumbnailBytes : *m_data->coverBytes;
    auto *watcher = new QFutureWatcher<std::pair<QImage, QString>>();
    // A preview dropped while its picture decodes takes the result nowhere.
    QObject::connect(watcher, &QFutureWatcher<std::pair<QImage, QString>>::finished, watcher,
                     [weak = weak_from_this(), watcher] {
        const auto [image, error] = watcher->result();
        // The watcher has no parent and frees itself, deferred because its own signal is still
        // being delivered.
        watcher->deleteLater();
        const std::shared_ptr<CardPreview> self = weak.lock();
        if (!self)
            return;
        self->completeDecode(image, error);
    });
    // Set only after the signal is connected, so a decode that ends quickly is not missed.
    watcher->setFuture(QtConcurrent::run([bytes] {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Applies the orientation stored in the picture, which the reader ignores by default.
        reader.setAutoTransform(true);
        QImage image = reader.read();
        return std::pair(image, image.isNull() ? reader.errorString() : QString());
    }));
}

// Exactly one of image and error is set, and the running flag is cleared before the listeners are
// called, so a listener that calls decode again gets its answer at once.
void CardPreview::completeDecode(const QImage &image, const QString &error) {
    m_decoding = false;
    if (image.isNull())
        m_decodeError = error.isEmpty() ? QStringLiteral("no picture") : error;
    else
        m_image = image;
    std::vector<std::function<void()>> listeners = std::exchange(m_decodeListeners, {});
    for (auto &l : listeners)
        l();
}

NoteCardGridState::NoteCardGridState(std::shared_ptr<CardPreviewSource> source) : m_source(std::move(source)) {}

NoteCardGridState::~NoteCardGridState() {
    *m_alive = false;
}

// Gives keys such as "n1|1700|Plans", with 0 for a missing time. The id comes first because
// onDiagramCached cuts it off at the first bar, so an id must not contain one; a bar in the title
// does no harm.
QString NoteCardGridState::previewKey(const NoteEntry &note) {
    return note.id() + QLatin1Char('|') + QString::number(note.meta().updatedMs.value_or(0)) + QLatin1Char('|') +
           note.meta().title;
}

std::shared_ptr<CardPreview> NoteCardGridState::loadPreview(const std::shared_ptr<NoteEntry> &note) {
    const QString key = previewKey(*note);
    if (auto found = m_cache.constFind(key); found != m_cache.cend())
        return *found;
    auto preview = std::make_shared<CardPreview>();
    // Cached before the load starts, so a second ask meanwhile shares this preview.
    m_cache.insert(key, preview);
    ++m_loadsStarted;
    // The note as it is now: a later edit makes a new version with its own preview.
    runDetachedTask(
        [](std::shared_ptr<const NoteEntry> n, std::shared_ptr<CardPreviewSource> source,
           std::shared_ptr<CardPreview> target) -> QCoro::Task<void> {
            // The coroutine's own parameters keep the source and the target alive until the load
            // ends, even if the grid is gone by then.
            QCoro::Task<PreviewData> loading = PreviewLoader::load(std::move(n), *source);
            PreviewData data = co_await std::move(loading);
            target->finish(std::move(data));
        }(note, m_source, preview),
        QStringLiteral("[CardGrid] loading a preview"));
    return preview;
}

// Keys are collected first because removing them during the walk would invalidate the iterator. A
// dropped preview lives on while a card or a running load holds it, and the next loadPreview for
// that note starts afresh.
bool NoteCardGridState::onDiagramCached() {
    QStringList dropped;
    for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it) {
        const QString id = it.key().section(QLatin1Char('|'), 0, 0);
        if (m_source->hasUpgradableDiagrams(id))
            dropped << it.key();
    }
    for (const QString &key : std::as_const(dropped))
        m_cache.remove(key);
    return !dropped.isEmpty();
}

} // namespace zd
