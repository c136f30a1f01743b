// Keyword search of the library: the search field's keyword over notes whose bodies are in
// memory — the base list, the view filters and the titles list's order (score, pinned
// first, sort order) — against a plain case-insensitive QString::contains scan of the same
// titles, tags and bodies, timed interleaved in one run.
//
// Shapes: 10,000 and 100,000 notes of mixed-case prose (1-2 KB bodies) with a keyword that a
// few notes carry; and worst shapes a user can paste: every body a run of one letter with a
// keyword that occurs on every second position, a run with a near-miss keyword, and prose in
// Greek and Cyrillic capitals. "warm" is a keystroke after earlier searches of the same
// notes; "cold" the first search after the notes were loaded.
#include "models/note/note_entry.h"
#include "models/note/note_tag_resolver.h"
#include "support/ratio_reporter.h"
#include "ui/library/home_page_library.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstdio>

using namespace zd;

namespace {

const char *const kWords[] = {"meeting", "Project", "garden", "Budget", "review", "travel", "Idea", "draft", "kitchen",
                              "Report", "summer", "notes", "Plan", "letter", "Monday", "design", "music", "Berlin"};

QString prose(QRandomGenerator &rng, int chars, const QString &rare, bool withRare) {
    QString out;
    out.reserve(chars + 16);
    while (out.size() < chars) {
        out += QLatin1String(kWords[rng.bounded(int(std::size(kWords)))]);
        out += rng.bounded(12) == 0 ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    if (withRare)
        out.insert(rng.bounded(int(out.size())), QLatin1Char(' ') + rare + QLatin1Char(' '));
    return out;
}

struct Shape {
    const char *name;
    int notes;
    QString keyword;
    std::function<QString(QRandomGenerator &, int i)> title;
    std::function<QString(QRandomGenerator &, int i)> body;
};

NoteList makeNotes(const Shape &shape) {
    QRandomGenerator rng(42);
    NoteList notes;
    notes.reserve(shape.notes);
    const qint64 base = 1'700'000'000'000;
    for (int i = 0; i < shape.notes; ++i) {
        auto meta = std::make_shared<NoteMeta>(shape.title(rng, i));
        const int tagCount = rng.bounded(4);
        for (int t = 0; t < tagCount; ++t)
            meta->tags << QLatin1String(kWords[rng.bounded(int(std::size(kWords)))]);
        meta->pinned = rng.bounded(50) == 0;
        meta->updatedMs = base - qint64(rng.bounded(100'000'000));
        notes << std::make_shared<NoteEntry>(QStringLiteral("/vault/note-%1.md.enc").arg(i), meta, shape.body(rng, i));
    }
    return notes;
}

// The library as the home page holds it, without the page around it.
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
    std::optional<QString> libraryVaultDir() const override { return std::nullopt; }
    std::shared_ptr<NoteEntry> libraryCurrentNote() const override { return nullptr; }
    QCoro::Task<bool> librarySaveCurrent() override { co_return false; }
    const NoteTagResolver &libraryTags() const override { return unloadedTagResolver(); }

private:
    AppSettings m_settings;
};

std::unique_ptr<Library> pageWith(const NoteList &notes) {
    auto page = std::make_unique<Library>();
    page->setNotes(notes);
    return page;
}

// The titles list of the library for the page's keyword.
NoteList titlesList(Library &page) {
    const QString kw = page.keyword();
    NoteList list = page.applyViewFilters(page.filtered(), true);
    const auto bySort = page.sortComparison(list);
    page.sortByScoreThen(list, kw, [&](const NoteEntry &a, const NoteEntry &b) {
        if (a.meta().pinned != b.meta().pinned)
            return a.meta().pinned ? -1 : 1;
        return bySort(a, b);
    });
    return list;
}

// The plain scan: a note is kept when its title, a tag or its body contains the keyword.
NoteList plainScan(const NoteList &notes, const QString &keyword) {
    NoteList out;
    for (const auto &n : notes) {
        const NoteMeta &m = n->meta();
        bool hit = m.title.contains(keyword, Qt::CaseInsensitive);
        for (qsizetype t = 0; !hit && t < m.tags.size(); ++t)
            hit = m.tags[t].contains(keyword, Qt::CaseInsensitive);
        if (hit || n->body().contains(keyword, Qt::CaseInsensitive))
            out << n;
    }
    return out;
}

// The same scan counting every occurrence, as the score must: the work a keyword that
// matches everywhere asks of any search that ranks its hits.
qsizetype countingScan(const NoteList &notes, const QString &keyword) {
    qsizetype total = 0;
    for (const auto &n : notes) {
        const NoteMeta &m = n->meta();
        total += m.title.count(keyword, Qt::CaseInsensitive);
        for (const QString &t : m.tags)
            total += t.count(keyword, Qt::CaseInsensitive);
        total += n->body().count(keyword, Qt::CaseInsensitive);
    }
    return total;
}

double secondsOf(const std::function<void()> &f) {
    return bench::nanosecondsOf(f) / 1e9;
}

// Only the shapes whose name contains this text run (all when empty).
QString g_only;

void runShape(const Shape &shape, int rounds, bool withCountingScan = false) {
    if (!QString::fromLatin1(shape.name).contains(g_only))
        return;
    const NoteList notes = makeNotes(shape);
    qint64 chars = 0;
    for (const auto &n : notes)
        chars += n->body().size();
    auto warmPage = pageWith(notes);
    warmPage->setSearchText(shape.keyword);
    size_t matched = 0, scanned = 0;
    // Warm: earlier keystrokes already searched these notes.
    bench::InterleavedRatio warm(std::string(shape.name) + " search (warm)", "plain contains scan");
    warm.run(
        [&] {
            NoteList list;
            const double s = secondsOf([&] { list = titlesList(*warmPage); });
            matched = size_t(list.size());
            return s;
        },
        [&] {
            NoteList list;
            const double s = secondsOf([&] { list = plainScan(notes, shape.keyword); });
            scanned = size_t(list.size());
            return s;
        },
        2, rounds);
    std::printf("%s: %d notes, %lld body chars, keyword \"%s\": %zu listed, %zu found by the scan\n", shape.name,
                shape.notes, (long long)chars, qPrintable(shape.keyword), matched, scanned);
    warm.print(1.5);
    // Cold: the first search after the notes were loaded.
    bench::InterleavedRatio cold(std::string(shape.name) + " search (cold)", "plain contains scan");
    cold.run(
        [&] {
            auto page = pageWith(notes);
            page->setSearchText(shape.keyword);
            return secondsOf([&] { benchmark::DoNotOptimize(titlesList(*page)); });
        },
        [&] { return secondsOf([&] { benchmark::DoNotOptimize(plainScan(notes, shape.keyword)); }); }, 1,
        std::max(3, rounds / 3));
    cold.print(1.5);
    if (!withCountingScan)
        return;
    bench::InterleavedRatio counted(std::string(shape.name) + " search (warm)", "case-insensitive counting scan");
    counted.run([&] { return secondsOf([&] { benchmark::DoNotOptimize(titlesList(*warmPage)); }); },
                [&] { return secondsOf([&] { benchmark::DoNotOptimize(countingScan(notes, shape.keyword)); }); }, 1,
                rounds);
    counted.print(1.5);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const auto title = [](QRandomGenerator &rng, int) {
        return QStringLiteral("%1 %2 %3").arg(QLatin1String(kWords[rng.bounded(int(std::size(kWords)))]),
                                             QLatin1String(kWords[rng.bounded(int(std::size(kWords)))]),
                                             QString::number(rng.bounded(1000)));
    };
    const QString rare = QStringLiteral("Quarterly");
    const auto proseBody = [rare](QRandomGenerator &rng, int i) {
        return prose(rng, 1000 + rng.bounded(1000), rare, i % 20 == 0);
    };
    const auto run = [](QChar c) {
        return [c](QRandomGenerator &, int) { return QString(1500, c); };
    };
    const auto capitals = [](QRandomGenerator &rng, int) {
        static const QString words[] = {QStringLiteral("ΑΘΗΝΑ"), QStringLiteral("Москва"), QStringLiteral("ΣΗΜΕΙΩΣΗ"),
                                        QStringLiteral("ЗАМЕТКА"), QStringLiteral("Ölçü"), QStringLiteral("Straße")};
        QString out;
        while (out.size() < 1500)
            out += words[rng.bounded(int(std::size(words)))] + QLatin1Char(' ');
        return out;
    };
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    if (argc > 2)
        g_only = QString::fromLocal8Bit(argv[2]);
    runShape({"10,000 notes", 10'000, QStringLiteral("quarterly"), title, proseBody}, rounds);
    runShape({"100,000 notes", 100'000, QStringLiteral("quarterly"), title, proseBody}, std::max(3, rounds / 3));
    runShape({"worst: every body matches everywhere", 10'000, QStringLiteral("aa"), title, run(QLatin1Char('A'))},
             rounds, true);
    runShape({"worst: near miss in every body", 10'000, QStringLiteral("aaaaaaab"), title, run(QLatin1Char('a'))},
             rounds);
    runShape({"worst: Greek and Cyrillic capitals", 10'000, QStringLiteral("заметка"), title, capitals}, rounds, true);
    return 0;
}
