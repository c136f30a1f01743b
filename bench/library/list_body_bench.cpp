// The library's list body: a rebuild of the titles list (narrowing, order, one model reset,
// the rows on screen painted) against the library's own pipeline alone (the same narrowing
// and order without a view), and scrolling a page of a large list against scrolling a
// page of a list of 40 notes. Shapes: 10,000 and 100,000 notes, with and without a keyword.
#include "models/note/note_entry.h"
#include "models/note/note_tag_resolver.h"
#include "support/screen_bench.h"
#include "support/ratio_reporter.h"
#include "ui/library/home_page_library.h"
#include "ui/library/library_list_body.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>

#include <cstdio>

using namespace zd;

namespace {

// Mixed case on purpose of the keyword "plan", which meets "Plan" only when case is ignored. With
// three draws from 16 words, about 18% of the titles contain it.
const char *const kWords[] = {"meeting", "Project", "garden", "Budget", "review", "travel", "Idea", "draft",
                              "kitchen", "Report", "summer", "notes", "Plan", "letter", "Monday", "design"};

// The fixed seed repeats the same notes for the same count, so runs can be compared.
NoteList makeNotes(int count) {
    QRandomGenerator rng(7);
    NoteList notes;
    notes.reserve(count);
    const qint64 base = 1'700'000'000'000;
    for (int i = 0; i < count; ++i) {
        QString title;
        // Each word brings a space after it; trimmed() below removes the last one, leaving for
        // example "Plan draft garden".
        for (int w = 0; w < 3; ++w)
            title += QLatin1String(kWords[rng.bounded(int(std::size(kWords)))]) + QLatin1Char(' ');
        auto meta = std::make_shared<NoteMeta>(title.trimmed());
        meta->pinned = rng.bounded(50) == 0;
        meta->hasNp = rng.bounded(40) == 0;
        // Up to 100,000,000 ms, almost 28 hours, before the base and in random order, so sorting
        // by time has real work to do.
        meta->updatedMs = base - qint64(rng.bounded(100'000'000));
        if (rng.bounded(3) == 0)
            meta->tags << QLatin1String(kWords[rng.bounded(int(std::size(kWords)))]);
        // The body text contains none of the words above, so "plan" can match a title or a tag but
        // not a body.
        notes << std::make_shared<NoteEntry>(QStringLiteral("/vault/notes/n%1.md.enc").arg(i), meta,
                                             QStringLiteral("body of note %1").arg(i));
    }
    return notes;
}

// Applies changes at once and rebuilds no view, so whoever changes this library calls the list
// body's rebuild() to show the result.
class Library : public HomePageLibrary {
public:
    Library() : HomePageLibrary(nullptr) {}

protected:
    void libraryRebuild(const std::function<void()> &change) override {
        if (change)
            change();
    }
    bool libraryShown() const override { return true; }
    const AppSettings &librarySettings() const override { return m_settings; }
    std::optional<QString> libraryVaultDir() const override { return QStringLiteral("/vault"); }
    std::shared_ptr<NoteEntry> libraryCurrentNote() const override { return nullptr; }
    QCoro::Task<bool> librarySaveCurrent() override { co_return false; }
    const NoteTagResolver &libraryTags() const override { return unloadedTagResolver(); }

private:
    AppSettings m_settings;
};

// The baseline: narrows and orders the notes as the titles list does, but with no model or view.
// It reads the keyword and filters from the library it is given.
NoteList pipelineOnly(Library &lib) {
    const QString kw = lib.keyword();
    NoteList list = lib.applyViewFilters(lib.filtered(), true);
    const auto bySort = lib.sortComparison(list);
    lib.sortByScoreThen(list, kw, [&](const NoteEntry &a, const NoteEntry &b) {
        // Negative puts a first: a pinned note precedes an unpinned one, and two of the same state
        // fall through to the library's sort order.
        if (a.meta().pinned != b.meta().pinned)
            return a.meta().pinned ? -1 : 1;
        return bySort(a, b);
    });
    return list;
}

struct Screen {
    // Must stay declared before body, which is constructed from it; members are destroyed in
    // reverse, so the body also goes first.
    Library lib;
    LibraryListBody body;
    // The same size as the body and reused for each paint, so no image is allocated within the
    // timing.
    QImage frame{320, 800, QImage::Format_ARGB32_Premultiplied};

    explicit Screen(const NoteList &notes) : body(lib, LibraryListBodyHooks{}) {
        body.resize(320, 800);
        body.show();
        // The notes go in before the rebuild, so the first list already has its rows.
        lib.setNotes(notes);
        body.rebuild();
    }
    // Draws what the list shows, as a frame would.
    void paint() {
        // Rendering through a painter draws at once, without waiting for the event loop to deliver
        // a paint event.
        QPainter p(&frame);
        body.titlesView()->viewport()->render(&p);
    }
};

double secondsOf(const std::function<void()> &f) {
    return bench::nanosecondsOf(f) / 1e9;
}

void runRebuild(int count, const QString &keyword) {
    const NoteList notes = makeNotes(count);
    Screen screen(notes);
    screen.lib.setSearchText(keyword);
    // A library of its own with the same notes and keyword, so that neither side profits from
    // results the other's library may keep.
    Library baseline;
    baseline.setNotes(notes);
    baseline.setSearchText(keyword);
    const std::string name = std::to_string(count) + " notes, keyword \"" + keyword.toStdString() + "\": rebuild and paint";
    bench::InterleavedRatio ratio(name, "the library pipeline alone");
    size_t rows = 0;
    ratio.run(
        [&] {
            return secondsOf([&] {
                screen.body.rebuild();
                screen.paint();
                // Kept outside the lambda for the printout below, which shows the row count of the
                // last rebuild.
                rows = size_t(screen.body.titles().size());
            });
        },
        [&] { return secondsOf([&] { benchmark::DoNotOptimize(pipelineOnly(baseline)); }); }, 2, 15);
    std::printf("%d notes, keyword \"%s\": %zu rows\n", count, qPrintable(keyword), rows);
    ratio.print(1.3);
}

// Both lists have the same view size, so the ratio shows whether a page costs more when far more
// notes lie outside the view.
void runScroll(int count) {
    Screen large(makeNotes(count));
    Screen small(makeNotes(40));
    auto pageDown = [](Screen &s) {
        QScrollBar *bar = s.body.titlesView()->verticalScrollBar();
        // Goes back to the top when the next page would reach the end: at value 900 with a page of
        // 100 and a maximum of 1000, the bar returns to 0. The short list can thus be scrolled as
        // often as the long one.
        bar->setValue(bar->value() + bar->pageStep() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
        s.paint();
    };
    bench::InterleavedRatio ratio(std::to_string(count) + " notes: scroll a page and paint", "the same in 40 notes");
    ratio.run([&] { return secondsOf([&] { pageDown(large); }); }, [&] { return secondsOf([&] { pageDown(small); }); },
              5, 41);
    ratio.print(1.5);
}

} // namespace

int main(int argc, char **argv) {
    // Stays ahead of QApplication, so whatever it prepares is in place when the application
    // starts.
    zd::bench::prepareScreenBench();
    QApplication app(argc, argv);
    for (int count : {10'000, 100'000}) {
        // The null keyword measures the list without a search; the next call narrows the same
        // notes by "plan".
        runRebuild(count, QString());
        runRebuild(count, QStringLiteral("plan"));
        runScroll(count);
    }
    return 0;
}
