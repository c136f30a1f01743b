// The note card grid with a picture for every note: the first screen of 10,000 notes against
// the first screen of 1,000, and a scroll from top to bottom per card at 10,000 against
// 1,000. The pictures come from a source that hands out a small PNG per note and counts
// them, so the counts show that only the cards about to be seen ask for one.
#include "models/note/note_entry.h"
#include "support/ratio_reporter.h"
#include "support/screen_bench.h"
#include "ui/library/note_card_grid.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPainter>
#include <QScrollBar>

#include <cstdio>

using namespace zd;

namespace {

// The seed only picks the background hue, wrapped at 360; the two dark bars are the same in every
// picture.
QByteArray benchPicture(int seed) {
    QImage image(120, 160, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed % 360, 60, 235));
    QPainter p(&image);
    p.fillRect(10, 10, 100, 8, QColor(40, 40, 40));
    p.fillRect(10, 26, 80, 6, QColor(90, 90, 90));
    // Painting has to be finished before the writer reads the image.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

class BenchCardSource : public CardPreviewSource {
public:
    // The 16 pictures are encoded up front, so PNG encoding stays out of the thumbnail calls.
    // Seeds run from 0 to 345 in steps of 23, giving each its own hue.
    BenchCardSource() {
        for (int i = 0; i < 16; ++i)
            m_pictures << benchPicture(i * 23);
    }
    // Counts thumbnail requests. Each measured grid gets a new source, so the count starts at zero
    // for it.
    int drawings = 0;
    // This and the other coroutines here finish without awaiting anything, so no disk or
    // decryption time enters the results.
    QCoro::Task<std::optional<Json>> readDocument(QString) override {
        co_return Json{{"doc", {{"root", {"a"}}, {"blocks", {{"a", {{"type", "paragraph"}, {"content", {{"text", "text"}}}}}}}}}};
    }
    QCoro::Task<std::optional<QByteArray>> thumbnail(std::shared_ptr<const NoteEntry> note) override {
        ++drawings;
        // The index comes from the note's id, so a note gets the same picture each time it asks,
        // whatever the order of requests. The remainder is always 0 to 15.
        QByteArray bytes = m_pictures.at(int(qHash(note->id()) % m_pictures.size()));
        co_return bytes;
    }
    QCoro::Task<PreviewStyle> cardStyle(std::shared_ptr<const NoteEntry>, std::optional<Json>) override {
        co_return PreviewStyle{std::nullopt, QStringLiteral("#2A3420"), QStringLiteral("#EFF3E8")};
    }
    QCoro::Task<std::optional<QByteArray>> resolveResource(QString, QString) override { co_return std::nullopt; }
    bool hasUpgradableDiagrams(const QString &) const override { return false; }

private:
    QList<QByteArray> m_pictures;
};

NoteList benchNotes(int count) {
    NoteList notes;
    notes.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto meta = std::make_shared<NoteMeta>(QStringLiteral("Note %1").arg(i));
        // Each note is one minute older than the one before, so the times are distinct and the
        // list already runs from newest to oldest: note 3 lies 180,000 ms behind note 0.
        meta->updatedMs = 1'700'000'000'000 - qint64(i) * 60'000;
        notes << std::make_shared<NoteEntry>(QStringLiteral("/vault/notes/n%1.md.enc").arg(i), meta, QString());
    }
    return notes;
}

// Runs the event loop until every built card shows its picture.
bool settleCards(NoteCardGrid &grid) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20'000) {
        // Handles pending events for up to 5 ms and returns at once when there are none, so the
        // cards are checked again right after any progress.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bool done = true;
        // The list is asked for anew on every pass, since handling events can change which cards
        // exist. With no cards built, the grid counts as settled.
        for (NoteCard *card : grid.builtCards())
            if (card->face() != NoteCard::Face::Cover) {
                done = false;
                break;
            }
        if (done)
            return true;
    }
    std::printf("TIMEOUT: cards still loading\n");
    return false;
}

struct Shown {
    double seconds = 0;
    int drawings = 0;
    int cardsShown = 0;
    int cardsBuilt = 0;
    int perScreen = 0;
};

// A new grid over `notes`: its first screen loaded and painted.
Shown firstScreen(const NoteList &notes) {
    // The window is declared after the source and owns the grid, so the grid is gone before this
    // function lets go of the source.
    auto source = std::make_shared<BenchCardSource>();
    QWidget window;
    window.resize(760, 900);
    auto *grid = new NoteCardGrid(source, &window);
    grid->setGeometry(0, 0, 760, 900);
    QElapsedTimer timer;
    // The clock covers showing the window, setting the notes, loading and painting; building the
    // widgets is left out, and so is the counting further down.
    timer.start();
    window.show();
    NoteCardGridInputs in;
    in.notes = notes;
    grid->setInputs(std::move(in));
    settleCards(*grid);
    // Rendering into an image forces a full paint within the measured time.
    QImage frame(grid->size(), QImage::Format_ARGB32_Premultiplied);
    grid->render(&frame);
    Shown out;
    out.seconds = timer.nsecsElapsed() / 1e9;
    out.drawings = source->drawings;
    const QRect view = grid->viewport()->rect();
    // The scan stops at 200 cells, so counting costs no more for 10,000 notes than for 1,000.
    for (int i = 0; i < notes.size() && i < 200; ++i)
        out.cardsShown += grid->cellRect(i).intersects(view) ? 1 : 0;
    out.cardsBuilt = int(grid->builtCards().size());
    const NoteCardGrid::Geometry g = grid->geometry();
    // Whole rows that fit, plus two for rows cut at the top and bottom. With 4 columns, a height
    // of 900 and 250 per row with its gap, 3.6 becomes 3, then 5 rows, so 20 cards.
    out.perScreen = g.columns * (int(grid->viewport()->height() / (g.cellHeight + NoteCardGrid::kGap)) + 2);
    return out;
}

// Seconds per card of a scroll from the top to the bottom, a screen at a time, each screen
// loaded and painted.
double scrollPerCard(const NoteList &notes) {
    auto source = std::make_shared<BenchCardSource>();
    QWidget window;
    window.resize(760, 900);
    auto *grid = new NoteCardGrid(source, &window);
    grid->setGeometry(0, 0, 760, 900);
    window.show();
    NoteCardGridInputs in;
    in.notes = notes;
    grid->setInputs(std::move(in));
    // The first screen is settled before the clock starts, so only the scrolling is timed.
    settleCards(*grid);
    QScrollBar *bar = grid->verticalScrollBar();
    QImage frame(grid->size(), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    timer.start();
    while (bar->value() < bar->maximum()) {
        // Capping the step at the maximum makes the last one land exactly on the end, which stops
        // the loop: with a maximum of 2,000 and a page of 900 the stops are 900, 1,800 and 2,000.
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        settleCards(*grid);
        grid->render(&frame);
    }
    // Dividing by the number of notes makes lists of different length comparable: a steady cost
    // per card gives a ratio near 1.
    return timer.nsecsElapsed() / 1e9 / double(notes.size());
}

} // namespace

int main(int argc, char **argv) {
    // This stays ahead of the QApplication, because Qt picks its platform while that object is
    // built.
    bench::prepareScreenBench();
    QApplication app(argc, argv);
    const int rounds = bench::roundsArgument(argc, argv, 7);
    const NoteList small = benchNotes(1'000);
    const NoteList large = benchNotes(10'000);

    // A separate run supplies the counts, so printing them does not touch the timed rounds.
    const Shown counted = firstScreen(large);
    std::printf("first screen of 10,000 notes: %d cards shown, %d built, %d drawings (at most %d: shown plus a screen)\n",
                counted.cardsShown, counted.cardsBuilt, counted.drawings, counted.cardsShown + counted.perScreen);
    // Cards built just outside the view may ask for pictures too, hence the extra screen: with 12
    // shown and 20 per screen, up to 32 requests pass.
    if (counted.drawings > counted.cardsShown + counted.perScreen)
        std::printf("TOO MANY DRAWINGS\n");

    bench::InterleavedRatio first("first screen of 10,000 notes", "first screen of 1,000 notes");
    first.run([&] { return firstScreen(large).seconds; }, [&] { return firstScreen(small).seconds; }, 1, rounds);
    first.print(1.2);

    bench::InterleavedRatio scroll("scroll per card at 10,000 notes", "scroll per card at 1,000 notes");
    // A full scroll is much longer than a first screen, so it gets a third of the rounds, but at
    // least one: 7 becomes 2, and 2 becomes 1.
    scroll.run([&] { return scrollPerCard(large); }, [&] { return scrollPerCard(small); }, 0, std::max(1, rounds / 3));
    scroll.print(1.3);
    return 0;
}
