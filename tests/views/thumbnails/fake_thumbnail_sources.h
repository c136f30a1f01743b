#pragma once
// Sources and a painter that live in memory, for the service's tests: documents and blobs
// in maps, a diagram cache the test fills, and a painter that draws a real PNG and can be
// held until the test lets it finish.
#include "thumbnail_test_support.h"
#include "views/thumbnails/note_thumbnail_service.h"
#include "views/thumbnails/thumbnail_completer.h"

#include <QTimer>

#include <QCoro/QCoroSignal>

#include <map>

namespace zd::test {

class FakeThumbnailSources : public ThumbnailSources {
public:
    QHash<QString, Json> documents;
    QStringList failingDocuments; // reading these raises
    QHash<QString, QByteArray> blobs;
    std::optional<QString> blobReadError; // raised by every blob read
    bool writesFail = false;
    QStringList knownNotes;
    AppSettings settings;
    bool settingsFail = false;
    int settingsLoads = 0;
    int revision = 0;
    QHash<QString, QByteArray> diagramPngs; // code → PNG
    QHash<QString, InkLoadResult> ink;       // blob id → result
    QHash<QString, QByteArray> resources;    // resource id → bytes
    bool hideDiagramsOnRead = false;         // reading a document empties the diagram cache

    QCoro::Task<std::optional<Json>> readDocument(QString noteId) override {
        if (failingDocuments.contains(noteId))
            throw std::runtime_error("note not in the index");
        if (hideDiagramsOnRead)
            diagramPngs.clear();
        const auto it = documents.constFind(noteId);
        if (it == documents.cend())
            co_return std::nullopt;
        co_return *it;
    }
    QCoro::Task<std::optional<QByteArray>> readBlob(QString key, qint64 maxBytes) override {
        if (blobReadError)
            throw std::runtime_error(blobReadError->toStdString());
        const auto it = blobs.constFind(key);
        if (it == blobs.cend())
            co_return std::nullopt;
        if (it->size() > maxBytes * 2)
            throw std::runtime_error("too large");
        co_return *it;
    }
    QCoro::Task<void> writeBlob(QString key, QByteArray bytes) override {
        if (writesFail)
            throw std::runtime_error("vault locked");
        blobs.insert(key, bytes);
        co_return;
    }
    bool removeBlob(const QString &key) override {
        blobs.remove(key);
        return true;
    }
    QStringList thumbnailNoteIds() override {
        QStringList ids;
        for (auto it = blobs.cbegin(); it != blobs.cend(); ++it)
            ids << it.key().mid(QStringLiteral("thumbnails/").size());
        return ids;
    }
    std::optional<QStringList> noteIds() override { return knownNotes; }
    QCoro::Task<std::optional<QByteArray>> resolveResource(QString, QString resourceId) override {
        const auto it = resources.constFind(resourceId);
        if (it == resources.cend())
            co_return std::nullopt;
        co_return *it;
    }
    QCoro::Task<InkLoadResult> loadInk(QString, QString blobId) override {
        const auto it = ink.constFind(blobId);
        if (it == ink.cend())
            throw std::runtime_error("no such ink");
        co_return *it;
    }
    QCoro::Task<AppSettings> loadSettings() override {
        ++settingsLoads;
        if (settingsFail)
            throw std::runtime_error("settings unreadable");
        AppSettings copy = settings;
        co_return copy;
    }
    const NoteTagResolver *tags() override { return nullptr; }
    int diagramRevision() override { return revision; }
    std::optional<QByteArray> cachedDiagramPng(const QString &code, const QString &) override {
        const auto it = diagramPngs.constFind(code);
        return it == diagramPngs.cend() ? std::nullopt : std::optional<QByteArray>(*it);
    }
};

// Draws a PNG whose width tells the drawings apart; may hold each drawing until released.
class FakeThumbnailPainter : public ThumbnailPainter {
public:
    QList<ThumbnailDrawRequest> requests;
    int running = 0;
    int maxRunning = 0;
    bool holdDrawings = false;
    bool failDrawings = false;
    bool throwDrawings = false;
    int blockMs = 0; // blocks the loop this long inside a drawing
    std::function<void(int drawing)> onDraw; // called as a drawing starts
    std::vector<std::shared_ptr<ThumbnailCompleter>> held;

    QCoro::Task<std::optional<QByteArray>> draw(ThumbnailDrawRequest request) override {
        requests.append(request);
        const int n = int(requests.size());
        ++running;
        maxRunning = std::max(maxRunning, running);
        if (onDraw)
            onDraw(n);
        if (holdDrawings) {
            auto gate = std::make_shared<ThumbnailCompleter>();
            held.push_back(gate);
            co_await qCoro(gate.get(), &ThumbnailCompleter::done);
        }
        if (blockMs > 0) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < blockMs) {
            }
        }
        --running;
        if (throwDrawings)
            throw std::runtime_error("layout failed");
        if (failDrawings)
            co_return std::nullopt;
        co_return thumbTestPng(n, 1);
    }
    void releaseFirst() {
        auto gate = held.front();
        held.erase(held.begin());
        gate->complete();
    }
};

} // namespace zd::test
