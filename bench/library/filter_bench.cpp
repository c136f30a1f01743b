// The library's filter fields (kind, task status, a time range, pinned only) over 10,000 and
// 100,000 notes, against a plain loop that tests the same fields of the same notes, and the
// growth from the one to the other.
#include "models/note/note_entry.h"
#include "models/note/note_tag_resolver.h"
#include "support/ratio_reporter.h"
#include "ui/library/home_page_library.h"
#include "ui/library_filter/library_filter.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstdio>

namespace zd {
namespace {

// The least a HomePageLibrary needs to run without a page. A change is applied at once inside
// libraryRebuild and nothing is redrawn, so the timings hold no view work.
class Library : public HomePageLibrary {
public:
    Library() : HomePageLibrary(nullptr) {}

protected:
    void libraryRebuild(const std::function<void()> &change) override {
        // An empty std::function throws when called, so a rebuild without a change must skip the
        // call.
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

// A fixed day in place of the current date keeps the notes and the month range the same in every
// run.
const QDate kToday(2026, 12, 17);

// The fixed seed gives the same notes for the same count. The draws form one sequence, so adding
// or removing one changes the notes after it.
NoteList makeNotes(int count) {
    QRandomGenerator rng(7);
    NoteList notes;
    notes.reserve(count);
    const QDateTime base(kToday, QTime(12, 0));
    static const char *const statuses[] = {"pending", "in_progress", "completed"};
    for (int i = 0; i < count; ++i) {
        auto meta = std::make_shared<NoteMeta>(QStringLiteral("note %1").arg(i));
        meta->kind = static_cast<NoteKind>(rng.bounded(6));
        // Only tasks draw a status; about a third of them become pending, and the other kinds
        // leave it unset.
        if (meta->kind == NoteKind::Task)
            meta->taskStatus = QString::fromLatin1(statuses[rng.bounded(3)]);
        // Up to 7,776,000 seconds before noon on 17 December, so creation times reach back to 18
        // September and many fall outside the month.
        meta->createdMs = base.addSecs(-qint64(rng.bounded(90 * 24 * 3600))).toMSecsSinceEpoch();
        // With both times equal, a range picks the same notes by either one; plainLoop looks at
        // the creation time.
        meta->updatedMs = meta->createdMs;
        meta->pinned = rng.bounded(3) == 0;
        notes << std::make_shared<NoteEntry>(QStringLiteral("/vault/n%1.md.enc").arg(i), meta, QString());
    }
    return notes;
}

// The panel's choice: tasks, pending, this month, pinned only.
void choose(Library &library) {
    // plainLoop tests these same choices with constants of its own, so a change here needs the
    // matching change there.
    library.setKindFilter(NoteKind::Task);
    library.setTaskStatusFilter(QStringLiteral("pending"));
    library.setTimeRange(libraryfilter::monthRange(kToday));
    library.setPinnedOnly(true);
}

// The baseline: one pass that keeps the order of the notes and drops a note at its first failed
// test.
NoteList plainLoop(const NoteList &notes, const TimeRange &range) {
    const qint64 start = range.start.toMSecsSinceEpoch(), end = range.end.toMSecsSinceEpoch();
    NoteList out;
    for (const auto &n : notes) {
        const NoteMeta &m = n->meta();
        if (m.hidden || !m.pinned || m.kind != NoteKind::Task)
            continue;
        // A task without a status counts as pending.
        if (m.taskStatus.value_or(QStringLiteral("pending")) != QLatin1String("pending"))
            continue;
        // A missing creation time becomes 0, the start of 1970, and so falls before the month's
        // start.
        const qint64 created = m.createdMs.value_or(0);
        // Both ends belong to the range: a note created exactly at start or end is kept.
        if (created < start || created > end)
            continue;
        out << n;
    }
    return out;
}

void compare(int count, int rounds) {
    const NoteList notes = makeNotes(count);
    Library library;
    library.setNotes(notes);
    choose(library);
    const TimeRange range = libraryfilter::monthRange(kToday);
    // Both sides are run once untimed to compare their counts, since a ratio means little if they
    // list different numbers of notes.
    const qsizetype listed = library.applyViewFilters(library.filtered(), true).size();
    const qsizetype plain = plainLoop(notes, range).size();
    std::printf("%d notes: the library lists %lld, the plain loop finds %lld\n", count, (long long)listed, (long long)plain);
    if (listed != plain)
        std::printf("MISMATCH: the filter and the plain loop disagree\n");
    bench::InterleavedRatio ratio("filter fields over " + std::to_string(count) + " notes", "plain loop of the same tests");
    // DoNotOptimize keeps the compiler from dropping a result nobody reads.
    ratio.run([&] { return bench::nanosecondsOf([&] { benchmark::DoNotOptimize(library.applyViewFilters(library.filtered(), true)); }) / 1e9; },
              [&] { return bench::nanosecondsOf([&] { benchmark::DoNotOptimize(plainLoop(notes, range)); }) / 1e9; }, 2,
              rounds);
    ratio.print(1.5);
}

} // namespace
} // namespace zd

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = zd::bench::roundsArgument(argc, argv, 15);
    zd::compare(10'000, rounds);
    // Fewer rounds for ten times the notes: 15 become 5, and 6 would give 2, raised to 3.
    zd::compare(100'000, std::max(3, rounds / 3));
    zd::bench::printGrowthRatio<zd::NoteList>(
        "filter fields",
        [](int n) -> std::function<zd::NoteList()> {
            // The setup stays in the outer lambda and the returned function only lists. It shares
            // ownership of the library, which keeps it alive, and can be copied as std::function
            // requires.
            auto library = std::make_shared<zd::Library>();
            library->setNotes(zd::makeNotes(n));
            zd::choose(*library);
            return [library] { return library->applyViewFilters(library->filtered(), true); };
        },
        10'000, std::max(3, rounds / 3), 12);
    return 0;
}
