// The first screen of the note card grid over 10,000 notes with its pictures made by the
// thumbnail service (its caches empty, over an in-memory vault), against the same grid
// whose pictures the generator draws directly from the same documents: what the service's
// caching, reading and style resolution add to the first screen.
#include "models/note/note_entry.h"
#include "support/ratio_reporter.h"
#include "support/screen_bench.h"
#include "ui/library/note_card_grid.h"
#include "views/thumbnails/note_thumbnail_service.h"
#include "views/thumbnails/thumbnail_generator.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace zd;

namespace {

Json benchDocument(int i) {
    // The explicit array() and object() fix the types of the empty values, which bare empty braces
    // would turn into null.
    Json doc = {{"doc", {{"root", Json::array()}, {"blocks", Json::object()}}}, {"meta", Json::object()}};
    for (int b = 0; b < 6; ++b) {
        const std::string id = "b" + std::to_string(b);
        doc["doc"]["root"].push_back(id);
        doc["doc"]["blocks"][id] = {{"type", b == 0 ? "heading" : "paragraph"},
                                    {"content", {{"text", "Line " + std::to_string(b) + " of note " + std::to_string(i)}}}};
    }
    return doc;
}

// A vault held in memory for the service. None of its coroutines awaits anything, so reads and
// writes finish without disk time, and the blobs are its only state.
class MemorySources : public ThumbnailSources {
public:
    QCoro::Task<std::optional<Json>> readDocument(QString noteId) override {
        // mid(1) drops the leading letter, so "n42" asks for document 42. When the rest is not a
        // number toInt gives 0, and the note gets document 0.
        co_return benchDocument(noteId.mid(1).toInt());
    }
    QCoro::Task<std::optional<QByteArray>> readBlob(QString key, qint64) override {
        // Testing for the key first keeps a blob stored with no bytes distinct from a key that was
        // never written.
        if (m_blobs.contains(key))
            co_return m_blobs.value(key);
        co_return std::nullopt;
    }
    QCoro::Task<void> writeBlob(QString key, QByteArray bytes) override {
        m_blobs.insert(key, bytes);
        co_return;
    }
    bool removeBlob(const QString &key) override { return m_blobs.remove(key); }
    QStringList thumbnailNoteIds() override { return {}; }
    std::optional<QStringList> noteIds() override { return QStringList(); }
    QCoro::Task<std::optional<QByteArray>> resolveResource(QString, QString) override { co_return std::nullopt; }
    QCoro::Task<InkLoadResult> loadInk(QString, QString) override { co_return InkLoadResult{}; }
    QCoro::Task<AppSettings> loadSettings() override { co_return AppSettings(); }
    const NoteTagResolver *tags() override { return nullptr; }
    int diagramRevision() override { return 0; }
    std::optional<QByteArray> cachedDiagramPng(const QString &, const QString &) override { return std::nullopt; }

private:
    // Lives as long as its MemorySources. main makes a new one for each service, so a picture
    // stored in one round can't be found in the next.
    QHash<QString, QByteArray> m_blobs;
};

// Pictures from the service.
class ServiceSource : public CardPreviewSource {
public:
    explicit ServiceSource(NoteThumbnailService &service) : m_service(service) {}
    QCoro::Task<std::optional<Json>> readDocument(QString noteId) override { co_return benchDocument(noteId.mid(1).toInt()); }
    QCoro::Task<std::optional<QByteArray>> thumbnail(std::shared_ptr<const NoteEntry> note) override {
        QCoro::Task<std::optional<QByteArray>> drawing = m_service.getThumbnail(std::move(note));
        co_return co_await std::move(drawing);
    }
    // Waits for the service to resolve the style, then carries over the three values a
    // PreviewStyle takes. This is work that DirectSource doesn't do.
    QCoro::Task<PreviewStyle> cardStyle(std::shared_ptr<const NoteEntry> note, std::optional<Json> document) override {
        QCoro::Task<CardStyle> resolving = m_service.resolveCardStyle(std::move(note), std::move(document));
        const CardStyle style = co_await std::move(resolving);
        co_return PreviewStyle{style.fontFamily, style.inkHex, style.paperHex};
    }
    QCoro::Task<std::optional<QByteArray>> resolveResource(QString, QString) override { co_return std::nullopt; }
    bool hasUpgradableDiagrams(const QString &) const override { return false; }

private:
    // Not owned: the service must outlive this source and the grid that holds it.
    NoteThumbnailService &m_service;
};

// Pictures drawn by the generator directly, from the same documents in the default style.
class DirectSource : public CardPreviewSource {
public:
    QCoro::Task<std::optional<Json>> readDocument(QString noteId) override { co_return benchDocument(noteId.mid(1).toInt()); }
    QCoro::Task<std::optional<QByteArray>> thumbnail(std::shared_ptr<const NoteEntry> note) override {
        ThumbnailDrawRequest request;
        request.noteId = note->id();
        request.document = benchDocument(note->id().mid(1).toInt());
        request.title = note->meta().title;
        // The lambda must stay free of captures, or keep them alive elsewhere: a coroutine
        // lambda's captures live in the lambda object, not in the coroutine's frame, and may be
        // gone when the body resumes.
        request.resolver = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
        QCoro::Task<std::optional<QByteArray>> drawing = m_painter.draw(std::move(request));
        co_return co_await std::move(drawing);
    }
    QCoro::Task<PreviewStyle> cardStyle(std::shared_ptr<const NoteEntry>, std::optional<Json>) override {
        // Default values, without a look at the note or its document, so style resolution costs
        // this side nothing.
        const EffectiveStyle style;
        co_return PreviewStyle{style.fontFamily, style.inkHex, style.paperHex};
    }
    QCoro::Task<std::optional<QByteArray>> resolveResource(QString, QString) override { co_return std::nullopt; }
    bool hasUpgradableDiagrams(const QString &) const override { return false; }

private:
    ThumbnailGeneratorPainter m_painter;
};

// Notes from newest to oldest, one minute apart: note 3 is 180,000 ms older than note 0. The
// number in the path is the one the sources later read back from the note's id to build its
// document. The bodies are empty.
NoteList benchNotes(int count) {
    NoteList notes;
    notes.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto meta = std::make_shared<NoteMeta>(QStringLiteral("Note %1").arg(i));
        // The cast widens before the multiplication. In 32-bit int, i * 60'000 would overflow from
        // i = 35,792 on, which a large --notes value reaches.
        meta->updatedMs = 1'700'000'000'000 - qint64(i) * 60'000;
        notes << std::make_shared<NoteEntry>(QStringLiteral("/vault/notes/n%1.md.enc").arg(i), meta, QString());
    }
    return notes;
}

// Returns the seconds from showing the window to a rendered frame with the covers in sight. Both
// sources go through this same function, so only the source differs between the two times.
double firstScreen(const NoteList &notes, std::shared_ptr<CardPreviewSource> source) {
    QWidget window;
    window.resize(760, 900);
    // The window is the parent and deletes the grid when it leaves scope, so the grid needs no
    // delete here.
    auto *grid = new NoteCardGrid(std::move(source), &window);
    grid->setGeometry(0, 0, 760, 900);
    QElapsedTimer timer;
    // Building the window and the grid is left out of the time; showing, laying out, drawing the
    // pictures and rendering are in it.
    timer.start();
    window.show();
    NoteCardGridInputs in;
    in.notes = notes;
    grid->setInputs(std::move(in));
    // Events are pumped by hand in slices of about 5 ms, with the cards checked after each slice.
    // After 60 s the wait ends and the time so far counts.
    while (timer.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bool done = true;
        // The screen: the cards in sight (those built beyond it load on after).
        const QRect view = grid->viewport()->rect();
        for (NoteCard *card : grid->builtCards())
            done = done && (!card->geometry().intersects(view) || card->face() == NoteCard::Face::Cover);
        if (done)
            break;
    }
    // Rendering into an image puts the painting of the finished cards inside the measured time.
    QImage frame(grid->size(), QImage::Format_ARGB32_Premultiplied);
    grid->render(&frame);
    // Read before the draining below, so the cards out of sight don't count.
    const double seconds = timer.nsecsElapsed() / 1e9;
    // The cards beyond the screen finish too before the grid and its source go.
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bool done = true;
        for (NoteCard *card : grid->builtCards())
            done = done && card->face() == NoteCard::Face::Cover;
        if (done)
            break;
    }
    // Keeps events running a little longer while the window, grid and source still exist, for
    // anything still queued after the last cover.
    QTest::qWait(50);
    return seconds;
}

} // namespace

int main(int argc, char **argv) {
    bench::prepareScreenBench();
    QApplication app(argc, argv);
    const int rounds = bench::roundsArgument(argc, argv, 5);
    // "--notes=N": another vault size (the grid builds only the cards about to be seen).
    int count = 10'000;
    // The prefix is 8 characters long, so "--notes=500" gives 500. Text that is no number gives 0,
    // which is raised to 1, and the last such argument wins.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--notes=", 8) == 0)
            count = std::max(1, std::atoi(argv[i] + 8));
    const NoteList notes = benchNotes(count);
    bench::InterleavedRatio ratio("first screen through the thumbnail service", "first screen drawn by the generator directly");
    ratio.run(
        [&] {
            // A fresh service each round: its memory cache starts empty, as at a vault's opening.
            NoteThumbnailService service(std::make_shared<MemorySources>(), std::make_shared<ThumbnailGeneratorPainter>());
            // firstScreen destroys the window and grid before it returns, so the service, a local
            // of this lambda, outlives the source that refers to it.
            return firstScreen(notes, std::make_shared<ServiceSource>(service));
        },
        [&] { return firstScreen(notes, std::make_shared<DirectSource>()); }, 1, rounds);
    ratio.print(1.5);
    return 0;
}
