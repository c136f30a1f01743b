// The library share of the home page: which notes the library lists and in which order,
// the pin order file, and range selection over the displayed list.
#include "main/home/home_page_state.h"
#include "core/tags/tag_service.h"
#include "models/note/note_entry.h"
#include "services/notes/note_service.h"
#include "utils/atomic_file.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <functional>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace zd;

namespace library_test {

const qint64 kNow = QDateTime(QDate(2024, 3, 10), QTime(12, 0)).toMSecsSinceEpoch();

qint64 localMs(int day, int hour, int minute = 0, int month = 3) {
    return QDateTime(QDate(2024, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

struct Spec {
    QString id{};
    QString title{};
    QStringList tags{};
    QString body{};
    qint64 updated = 0;
    bool pinned = false;
    bool masked = false;
    bool hidden = false;
    bool hasNp = false;
    NoteKind kind = NoteKind::Note;
    std::optional<QString> status{};
    std::optional<QString> priority{};
    std::optional<qint64> created{};
    std::optional<qint64> remindAt{};
};

std::shared_ptr<NoteEntry> make(const Spec &s, const QString &folder = QStringLiteral("/vault")) {
    auto meta = std::make_shared<NoteMeta>(s.title.isNull() ? s.id : s.title);
    meta->tags = s.tags;
    meta->pinned = s.pinned;
    meta->hidden = s.hidden;
    meta->hasNp = s.hasNp;
    meta->kind = s.kind;
    meta->taskStatus = s.status;
    meta->taskPriority = s.priority;
    meta->createdMs = s.created;
    meta->remindAtMs = s.remindAt;
    meta->updatedMs = s.updated;
    return std::make_shared<NoteEntry>(folder + QLatin1Char('/') + s.id + QStringLiteral(".md.enc"), meta,
                                       s.masked ? QStringLiteral("(Encrypted)") : s.body, std::nullopt, s.masked);
}

QStringList idsOf(const NoteList &list) {
    QStringList out;
    for (const auto &n : list)
        out << n->id();
    return out;
}

QString join(const NoteList &list) {
    return idsOf(list).join(QLatin1Char(','));
}

struct Page {
    // Notes the saved notes' files and pins.
    struct Host : DefaultHomePageHost {
        QStringList *savedFiles = nullptr;
        QCoro::Task<bool> saveNoteEntry(std::shared_ptr<NoteEntry> note, bool) override {
            *savedFiles << note->file() + (note->meta().pinned ? QStringLiteral(" pinned") : QStringLiteral(" unpinned"));
            co_return true;
        }
    };

    ManualClock clock{kNow};
    QStringList savedFiles;
    Host host;
    std::unique_ptr<HomePageState> state;

    Page() {
        host.savedFiles = &savedFiles;
        state = std::make_unique<HomePageState>(AppSettings(), host, &clock);
    }
    HomePageState *operator->() { return state.get(); }
};

} // namespace library_test

using namespace library_test;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

// The keyword (trimmed, lower-cased) against title and tags, derived hits and bodies in memory.
TEST(LibraryList, KeywordMatchCases) {
    const struct Case {
        const char *why;
        Spec note;
        const char *search;
        bool match;
    } cases[] = {
        {"title and tags joined by one space", {"a", "Plan", {"work"}}, "n w", true},
        {"tags joined by a comma", {"a", "x", {"a", "b"}}, "a,b", true},
        {"tags joined without spaces", {"a", "x", {"a", "b"}}, "a, b", false},
        {"blanks around and capitals", {"a", "Plan"}, "  PLAN\t", true},
        {"body in memory", {"a", "t", {}, "Some Secret text"}, "secret", true},
        {"masked body never matches", {"a", "t", {}, "Secret", 0, false, true}, "secret", false},
        {"masked placeholder is not text", {"a", "t", {}, {}, 0, false, true}, "encrypted", false},
        {"masked note by its title", {"a", "Secret plan", {}, {}, 0, false, true}, "secret", true},
        {"no word boundaries", {"a", "Transplant"}, "spl", true},
        {"absent", {"a", "Plan", {"work"}, "body"}, "zzz", false},
    };
    for (const Case &c : cases) {
        Page page;
        page->setNotes({make(c.note), make({"other", "unrelated"})});
        page->setSearchText(QString::fromUtf8(c.search));
        EXPECT_EQ(idsOf(page->filtered()).contains(QStringLiteral("a")), c.match) << c.why;
        EXPECT_EQ(page->noteMatchesKeyword(*page->notes()[0], page->keyword()), c.match) << c.why;
    }
}

// An empty or blank search is no keyword: every note, library order, no derived query.
TEST(LibraryList, BlankSearchIsNoKeyword) {
    Page page;
    int queries = 0;
    page->setLibraryServices({[] { return true; },
                              [&](const QString &, int) {
                                  ++queries;
                                  return QList<SearchResult>{};
                              },
                              {}, {}, {}});
    page->setNotes({make({"b", "B", {}, {}, 2}), make({"a", "A", {}, {}, 1})});
    page->setSearchText(QStringLiteral("   "));
    EXPECT_EQ(page->keyword(), QString());
    EXPECT_EQ(join(page->filtered()), QStringLiteral("b,a"));
    EXPECT_EQ(queries, 0);
    EXPECT_EQ(join(page->getDisplayedNotesList()), QStringLiteral("b,a"));
}

TEST(LibraryList, CountOccurrencesCases) {
    const struct {
        const char *text, *keyword;
        int count;
    } cases[] = {{"AAAA", "aa", 2}, {"aaa", "aa", 1}, {"anything", "", 0}, {"xAbyAB", "ab", 2}, {"", "a", 0},
                 {"ÄÖäö", "äö", 2}};
    for (const auto &c : cases)
        EXPECT_EQ(HomePageState::countOccurrences(QString::fromUtf8(c.text), QString::fromUtf8(c.keyword)), c.count)
            << c.text << " / " << c.keyword;
}

// The score with the default weights 5, 3, 1 and 0.5, with and without derived hits.
TEST(LibraryList, SearchScoreCases) {
    Page page;
    QList<SearchResult> derived{{QStringLiteral("hitContent"), true}, {QStringLiteral("hitTitleOnly"), false}};
    page->setLibraryServices({[] { return true; }, [&](const QString &, int) { return derived; }, {}, {}, {}});
    page->setNotes({
        make({"hitContent", "Plan plan", {"plan"}, "plan plan plan", 0, true}),
        make({"hitTitleOnly", "x", {}, "plan plan"}),
        make({"noHit", "x", {"a", "planning"}, "plan, PLAN and plan"}),
        make({"masked", "x", {}, {}, 0, false, true}),
    });
    page->setSearchText(QStringLiteral("Plan"));
    (void)page->filtered(); // fetches the derived hits for the keyword
    const QString kw = page->keyword();
    const auto &n = page->notes();
    EXPECT_DOUBLE_EQ(page->searchScore(*n[0], kw), 5 * 2 + 3 * 1 + 1 + 0.5);
    EXPECT_DOUBLE_EQ(page->searchScore(*n[1], kw), 0.0);
    EXPECT_DOUBLE_EQ(page->searchScore(*n[2], kw), 3 * 1 + 1 * 3);
    EXPECT_DOUBLE_EQ(page->searchScore(*n[3], kw), 0.0);
    // The derived hit makes the title-only note a match; its body term stays 0.
    EXPECT_EQ(join(page->filtered()), QStringLiteral("hitContent,hitTitleOnly,noHit"));
    // Weights come from the page's current settings.
    AppSettings s;
    s.searchWeightTag = 10;
    page->setSettings(s);
    EXPECT_DOUBLE_EQ(page->searchScore(*n[2], kw), 10 * 1 + 1 * 3);
}

// The derived index is asked once per distinct keyword, with its limit of 50, and its hits go
// away with the keyword.
TEST(LibraryList, DerivedHitsFollowTheKeyword) {
    Page page;
    QStringList asked;
    page->setLibraryServices({[] { return true; },
                              [&](const QString &kw, int limit) {
                                  asked << kw + QLatin1Char('/') + QString::number(limit);
                                  return QList<SearchResult>{{QStringLiteral("a"), true}};
                              },
                              {}, {}, {}});
    page->setNotes({make({"a", "x"})});
    page->setSearchText(QStringLiteral("Foo"));
    (void)page->filtered();
    (void)page->filtered();
    page->setSearchText(QStringLiteral("foo "));
    (void)page->getDisplayedNotesList();
    EXPECT_EQ(asked, QStringList{QStringLiteral("foo/50")});
    EXPECT_EQ(page->derivedSearchKeyword(), QStringLiteral("foo"));
    page->setSearchText(QString());
    (void)page->filtered();
    EXPECT_TRUE(page->derivedSearchHits().isEmpty());
    EXPECT_EQ(page->derivedSearchKeyword(), QString());
}

// Without the derived index nothing is asked and bodies in memory decide.
TEST(LibraryList, WithoutDerivedIndexBodiesInMemoryDecide) {
    Page page;
    page->setNotes({make({"a", "x", {}, "has needle"}), make({"b", "x", {}, "none"})});
    page->setSearchText(QStringLiteral("needle"));
    EXPECT_EQ(join(page->filtered()), QStringLiteral("a"));
}

// The base filters of the list: pinned only, time range (ends included), note passwords.
TEST(LibraryList, BaseFilterCases) {
    const NoteList notes{
        make({"start", "s", {}, {}, localMs(5, 9), false, false, false, false, NoteKind::Note, {}, {}, localMs(1, 0)}),
        make({"end", "e", {}, {}, localMs(2, 9), true, false, false, true, NoteKind::Note, {}, {}, localMs(3, 0)}),
        make({"before", "b", {}, {}, localMs(9, 9), false, false, false, true, NoteKind::Note, {}, {}, localMs(1, 0) - 1}),
        // No creation time: the updated time counts.
        make({"noCreated", "n", {}, {}, localMs(2, 0)}),
    };
    const TimeRange range{QDateTime::fromMSecsSinceEpoch(localMs(1, 0)), QDateTime::fromMSecsSinceEpoch(localMs(3, 0))};
    const struct Case {
        const char *why;
        std::function<void(HomePageState &)> set;
        const char *expected;
    } cases[] = {
        {"none", [](HomePageState &) {}, "start,end,before,noCreated"},
        {"pinned only", [](HomePageState &s) { s.setPinnedOnly(true); }, "end"},
        {"time range, both ends inclusive", [&](HomePageState &s) { s.setTimeRange(range); }, "start,end,noCreated"},
        {"locked true", [](HomePageState &s) { s.setLockedFilter(true); }, "end,before"},
        {"locked false", [](HomePageState &s) { s.setLockedFilter(false); }, "start,noCreated"},
        {"locked null", [](HomePageState &s) { s.setLockedFilter(std::nullopt); }, "start,end,before,noCreated"},
    };
    for (const Case &c : cases) {
        Page page;
        page->setNotes(notes);
        c.set(*page.state);
        EXPECT_EQ(join(page->filtered()), QString::fromLatin1(c.expected)) << c.why;
    }
}

// The view filter chain: each filter alone, on notes updated at known local times.
TEST(LibraryList, ViewFilterCases) {
    const NoteList notes{
        make({"today", "t", {"Work"}, {}, localMs(10, 0, 30)}),
        make({"yesterdayLate", "y", {}, {}, localMs(9, 23)}),
        make({"sixDays", "s", {"home"}, {}, kNow - 6 * 86'400'000LL - 1, true}),
        make({"sevenDays", "v", {}, {}, kNow - 7 * 86'400'000LL}),
        make({"hidden", "h", {}, {}, localMs(10, 1), false, false, true}),
        make({"taskNone", "k", {}, {}, 0, false, false, false, false, NoteKind::Task}),
        make({"taskDone", "d", {}, {}, 0, false, false, false, false, NoteKind::Task, QStringLiteral("completed"),
              QStringLiteral("high")}),
        make({"future", "f", {}, {}, kNow + 3'600'000}),
    };
    const struct Case {
        const char *why;
        std::function<void(HomePageState &)> set;
        const char *expected;
    } cases[] = {
        {"hidden notes left out", [](HomePageState &) {}, "today,yesterdayLate,sixDays,sevenDays,taskNone,taskDone,future"},
        {"hidden notes shown", [](HomePageState &s) { s.setShowHidden(true); },
         "today,yesterdayLate,sixDays,sevenDays,hidden,taskNone,taskDone,future"},
        {"today", [](HomePageState &s) { s.setFocusFilter(FocusFilter::today); }, "today,future"},
        {"recent7 excludes today and seven whole days",
         [](HomePageState &s) { s.setFocusFilter(FocusFilter::recent7); }, "yesterdayLate,sixDays"},
        {"focus pinned", [](HomePageState &s) { s.setFocusFilter(FocusFilter::pinned); }, "sixDays"},
        {"kind", [](HomePageState &s) { s.setKindFilter(NoteKind::Task); }, "taskNone,taskDone"},
        {"status pending when absent", [](HomePageState &s) { s.setTaskStatusFilter(QStringLiteral("pending")); },
         "taskNone"},
        {"status", [](HomePageState &s) { s.setTaskStatusFilter(QStringLiteral("completed")); }, "taskDone"},
        {"priority absent never passes", [](HomePageState &s) { s.setTaskPriorityFilter(QStringLiteral("high")); },
         "taskDone"},
        {"tags, any, case-insensitive",
         [](HomePageState &s) { s.setTagFilters({QStringLiteral("work"), QStringLiteral("HOME")}); }, "today,sixDays"},
        {"pinned only", [](HomePageState &s) { s.setPinnedOnly(true); }, "sixDays"},
    };
    for (const Case &c : cases) {
        Page page;
        page->setNotes(notes);
        c.set(*page.state);
        EXPECT_EQ(join(page->applyViewFilters(notes, true)), QString::fromLatin1(c.expected)) << c.why;
    }
    // The selection list leaves the tag filter out.
    Page page;
    page->setNotes(notes);
    page->setTagFilters({QStringLiteral("work")});
    EXPECT_EQ(page->getDisplayedNotesList().size(), 7);
    EXPECT_EQ(join(page->applyFocusFilter(notes)), join(notes));
}

// Each sort order on the same notes; files give the sizes, a missing file sorts last.
TEST(LibraryList, SortOrderCases) {
    QTemporaryDir dir;
    const QString f = dir.path();
    auto write = [&](const char *id, int bytes) {
        QFile file(f + QLatin1Char('/') + QLatin1String(id) + QStringLiteral(".json.enc"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    };
    write("b", 300);
    write("c", 10);
    write("z", 20);
    const NoteList notes{
        make({"b", "banana", {}, {}, 300, false, false, false, false, NoteKind::Note, {}, {}, 5, 2000}, f),
        make({"c", "Apple", {}, {}, 200, false, false, false, false, NoteKind::Note, {}, {}, {}, 1000}, f),
        make({"z", "éclair", {}, {}, 100, false, false, false, false, NoteKind::Note, {}, {}, 400, {}}, f),
        make({"n", "zebra", {}, {}, 400, false, false, false, false, NoteKind::Note, {}, {}, 1, {}}, f),
    };
    const struct {
        NoteSortBy by;
        const char *expected;
    } cases[] = {
        {NoteSortBy::updated, "n,b,c,z"},
        {NoteSortBy::created, "z,c,b,n"}, // c has no creation time: its updated time, 200
        {NoteSortBy::title, "c,b,n,z"},   // code units: "zebra" before "éclair"
        {NoteSortBy::remindAt, "c,b,n,z"},
        {NoteSortBy::fileSize, "b,z,c,n"},
    };
    Page page;
    page->setNotes(notes);
    for (const auto &c : cases) {
        noteSortBy = c.by;
        NoteList list = notes;
        page->sortByScoreThen(list, QString(), page->sortComparison(list));
        EXPECT_EQ(join(list), QString::fromLatin1(c.expected)) << int(c.by);
        std::stable_sort(list.begin(), list.end(),
                         [&](const auto &a, const auto &b) { return page->compareBySort(*a, *b) < 0; });
        EXPECT_EQ(join(list), QString::fromLatin1(c.expected)) << "comparison, " << int(c.by);
    }
    noteSortBy = NoteSortBy::updated;
    EXPECT_EQ(HomePageState::notePrimaryJsonSize(*notes[3]), 0);
}

// A linked reminder earlier than the note's own time counts.
TEST(LibraryList, LinkedReminderTakesTheEarlierTime) {
    Page page;
    const NoteList notes{make({"own", "o", {}, {}, 0, false, false, false, false, NoteKind::Note, {}, {}, {}, 500}),
                         make({"linked", "l", {}, {}, 0, false, false, false, false, NoteKind::Note, {}, {}, {}, 900})};
    page->setLibraryServices({{}, {}, {}, {}, [](const NoteEntry &n) -> std::optional<qint64> {
                                  if (n.id() == QLatin1String("linked"))
                                      return 100;
                                  return std::nullopt;
                              }});
    noteSortBy = NoteSortBy::remindAt;
    EXPECT_GT(page->compareBySort(*notes[0], *notes[1]), 0);
    noteSortBy = NoteSortBy::updated;
}

// With a keyword the selection list orders by score, ties newest first.
TEST(LibraryList, DisplayedListScoreOrder) {
    Page page;
    page->setNotes({
        make({"bodyOnce", "x", {}, "plan", 50}),
        make({"titleOnce", "Plan", {}, {}, 10}),
        make({"titleOnceNewer", "plan", {}, {}, 20}),
        make({"tagAndBody", "x", {"plan"}, "plan plan", 5}),
        make({"none", "x", {}, {}, 100}),
    });
    page->setSearchText(QStringLiteral("PLAN"));
    EXPECT_EQ(join(page->getDisplayedNotesList()), QStringLiteral("titleOnceNewer,titleOnce,tagAndBody,bodyOnce"));
}

// While embeddings are available the base list is the keyword hits in library order, then
// the semantic hits, each note once; time range and locked filter do not apply.
TEST(LibraryList, SemanticMerge) {
    Page page;
    page->setLibraryServices({{}, {}, [] { return true; }, {}, {}});
    page->setNotes({make({"a", "plan a", {}, {}, 1, false, false, false, true}), make({"b", "x"}),
                    make({"c", "plan c", {}, {}, 5}), make({"d", "x", {}, {}, 3})});
    page->setSemanticResults({QStringLiteral("c"), QStringLiteral("gone"), QStringLiteral("d"), QStringLiteral("d")});
    page->setLockedFilter(false);
    page->setTimeRange(TimeRange{QDateTime::fromMSecsSinceEpoch(0), QDateTime::fromMSecsSinceEpoch(0)});
    page->setSearchText(QStringLiteral("plan"));
    EXPECT_EQ(join(page->filtered()), QStringLiteral("a,c,d"));
    EXPECT_EQ(page->keywordHitIds(), (QSet<QString>{QStringLiteral("a"), QStringLiteral("c")}));
    // Without a keyword the semantic hits alone.
    page->setSearchText(QString());
    EXPECT_EQ(join(page->filtered()), QStringLiteral("c,d"));
    // The selection list does not score while embeddings are available.
    page->setSearchText(QStringLiteral("plan"));
    EXPECT_EQ(join(page->getDisplayedNotesList()), QStringLiteral("c,d,a")); // newest first
}

// The lower-cased texts the search keeps follow every change of title, tags and body.
TEST(LibraryList, SearchSeesEditedTexts) {
    Page page;
    auto n = make({"a", "Old title", {"t1"}, "old body"});
    page->setNotes({n});
    page->setSearchText(QStringLiteral("old"));
    EXPECT_EQ(page->filtered().size(), 1);
    EXPECT_DOUBLE_EQ(page->searchScore(*n, page->keyword()), 5 + 1);
    n->setTitle(QStringLiteral("New title"));
    n->setBody(QStringLiteral("new body"));
    EXPECT_EQ(page->filtered().size(), 0);
    page->setSearchText(QStringLiteral("new"));
    EXPECT_DOUBLE_EQ(page->searchScore(*n, page->keyword()), 5 + 1);
    n->setTags({QStringLiteral("NewTag")}, TagService::instance());
    EXPECT_DOUBLE_EQ(page->searchScore(*n, page->keyword()), 5 + 3 + 1);
    page->setSearchText(QStringLiteral("t1"));
    EXPECT_EQ(page->filtered().size(), 0);
    // A replaced entry at the same address with other texts.
    page->setNotes({});
    n.reset();
    for (int i = 0; i < 50; ++i) {
        auto m = make({QStringLiteral("m%1").arg(i), QStringLiteral("title %1").arg(i), {}, QStringLiteral("body%1").arg(i)});
        page->setNotes({m});
        page->setSearchText(QStringLiteral("body%1").arg(i));
        ASSERT_EQ(page->filtered().size(), 1) << i;
    }
}

// Ranking the list again with the same keyword after an edit scores the edited texts: each
// edit gives the score and the order a page that never searched before gives.
TEST(LibraryList, SameKeywordAfterEditsScoresTheNewTexts) {
    struct Edit {
        const char *what;
        std::function<void(NoteEntry &)> apply;
    };
    const std::vector<Edit> edits = {
        {"title", [](NoteEntry &n) { n.setTitle(QStringLiteral("Plan plan PLAN")); }},
        {"tags", [](NoteEntry &n) { n.setTags({QStringLiteral("plan"), QStringLiteral("planning")}, TagService::instance()); }},
        {"body", [](NoteEntry &n) { n.setBody(QStringLiteral("plan plan plan plan plan")); }},
        {"body emptied", [](NoteEntry &n) { n.setBody(QString()); }},
        {"title without the keyword", [](NoteEntry &n) { n.setTitle(QStringLiteral("Other")); }},
    };
    for (const Edit &edit : edits) {
        Page page;
        const NoteList notes = {make({"a", "Plan", {}, "one plan", 3}), make({"b", "Other", {}, "plan and plan", 2}),
                                make({"c", "Plans", {}, "nothing", 1})};
        page->setNotes(notes);
        page->setSearchText(QStringLiteral("plan"));
        ASSERT_EQ(join(page->getDisplayedNotesList()), QStringLiteral("a,c,b")) << edit.what;
        edit.apply(*notes[1]);
        Page fresh;
        fresh->setNotes(notes);
        fresh->setSearchText(QStringLiteral("plan"));
        for (const auto &n : notes)
            EXPECT_DOUBLE_EQ(page->searchScore(*n, page->keyword()), fresh->searchScore(*n, fresh->keyword()))
                << edit.what << " " << n->id().toStdString();
        EXPECT_EQ(join(page->getDisplayedNotesList()), join(fresh->getDisplayedNotesList())) << edit.what;
    }
}

TEST(LibraryList, NoteIdFromPathCases) {
    const struct {
        const char *path, *id;
    } cases[] = {{"/v/abc.md.enc", "abc"}, {"/v/abc.md", "abc"}, {"/v/abc.json", "abc"}, {"/v/abc", "abc"},
                 {"/v/a.b.md", "a.b"},     {"C:\\v\\x.md.enc", "x"}, {"rel.enc", "rel"}, {"/v.d/noext", "noext"}};
    for (const auto &c : cases)
        EXPECT_EQ(HomePageState::noteIdFromPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.id)) << c.path;
}

// Three stamps within 1.5 s set the updated time once, to the last value; an unknown id and a
// page that is gone do nothing.
TEST(LibraryList, IndexStampsDebounce) {
    Page page;
    auto n = make({"a", "t", {}, {}, 5});
    page->setNotes({n});
    int changes = 0;
    QObject listener;
    n->onChanged(&listener, [&changes] { ++changes; });
    page->onNoteIndexStamped(QStringLiteral("a"), 100);
    page.clock.advance(1000);
    page->onNoteIndexStamped(QStringLiteral("a"), 200);
    page.clock.advance(1000);
    page->onNoteIndexStamped(QStringLiteral("a"), 300);
    page->onNoteIndexStamped(QStringLiteral("unknown"), 300);
    page.clock.advance(1499);
    EXPECT_EQ(n->meta().updatedMs, 5);
    EXPECT_EQ(changes, 0);
    page.clock.advance(1);
    EXPECT_EQ(n->meta().updatedMs, 300);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(page->indexStampPending(QStringLiteral("a")));
    page->onNoteIndexStamped(QStringLiteral("a"), 400);
    page->dispose();
    EXPECT_EQ(page.clock.pendingTimers(), 0);
    page.clock.advance(2000);
    EXPECT_EQ(n->meta().updatedMs, 300);
}

TEST(LibraryList, ShowHiddenReachesTheAssistant) {
    Page page;
    QList<bool> told;
    page->setLibraryServices({{}, {}, {}, [&](bool v) { told << v; }, {}});
    QSignalSpy rebuilds(page.state.get(), &HomePageState::rebuilt);
    page->setShowHidden(true);
    page->setShowHidden(false);
    EXPECT_EQ(told, (QList<bool>{true, false}));
    EXPECT_EQ(rebuilds.count(), 2);
}

// ---- pin order

namespace library_test {

QByteArray bytesOf(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace library_test

// A vault without the file: pinning writes it with the note at 0, plain, two-space indent.
TEST(PinOrder, FirstPinWritesTheFile) {
    QTemporaryDir vault;
    Page page;
    page->setVaultFolder(vault.path());
    const QString file = vault.filePath(QStringLiteral("pin_order.json"));
    EXPECT_EQ(page->pinOrderFile(), file);
    QCoro::waitFor(page->loadPinOrder());
    EXPECT_TRUE(page->pinOrder().isEmpty());
    auto old = make({"old", "o", {}, {}, 1, true}, vault.path());
    auto a = make({"a", "a", {}, {}, 5}, vault.path());
    auto b = make({"b", "b", {}, {}, 9}, vault.path());
    page->setNotes({b, a, old});
    QCoro::waitFor(page->switchToNote(a));
    int changes = 0;
    QObject listener;
    a->onChanged(&listener, [&changes] { ++changes; });
    QCoro::waitFor(page->togglePin());
    EXPECT_TRUE(a->meta().pinned);
    EXPECT_GE(changes, 1);
    EXPECT_EQ(bytesOf(file), "{\n  \"" + a->file().toUtf8() + "\": 0\n}");
    // Pinned with a position first, then the pinned note without one, then the others.
    EXPECT_EQ(join(page->notes()), QStringLiteral("a,old,b"));
    EXPECT_EQ(page.savedFiles, QStringList{a->file() + QStringLiteral(" pinned")});
    // No current note: nothing.
    Page empty;
    QCoro::waitFor(empty->togglePin());
    EXPECT_TRUE(empty->pinOrder().isEmpty());
}

// Positions are never renumbered; re-pinning moves a note to the end.
TEST(PinOrder, GapsStayAndRepinMovesToTheEnd) {
    QTemporaryDir vault;
    Page page;
    page->setVaultFolder(vault.path());
    const QString file = vault.filePath(QStringLiteral("pin_order.json"));
    NoteList notes;
    for (const char *id : {"n0", "n1", "n2", "n3"})
        notes << make({QString::fromLatin1(id), QString::fromLatin1(id), {}, {}, 1}, vault.path());
    page->setNotes(notes);
    for (int i = 0; i < 3; ++i) {
        QCoro::waitFor(page->switchToNote(notes[i]));
        QCoro::waitFor(page->togglePin());
    }
    QCoro::waitFor(page->switchToNote(notes[1]));
    QCoro::waitFor(page->togglePin()); // unpin the note at 1
    const QByteArray p = vault.path().toUtf8();
    EXPECT_EQ(bytesOf(file), "{\n  \"" + p + "/n0.md.enc\": 0,\n  \"" + p + "/n2.md.enc\": 2\n}");
    EXPECT_EQ(page->nextPinOrderIndex(), 3);
    QCoro::waitFor(page->switchToNote(notes[3]));
    QCoro::waitFor(page->togglePin());
    EXPECT_EQ(page->pinOrder().value(notes[3]->file()), 3);
    QCoro::waitFor(page->switchToNote(notes[0]));
    QCoro::waitFor(page->togglePin());
    QCoro::waitFor(page->togglePin());
    EXPECT_EQ(page->pinOrder().value(notes[0]->file()), 4);
    EXPECT_EQ(join(page->notes()), QStringLiteral("n2,n3,n0,n1"));
    // A reload reads back what was written.
    Page again;
    again->setVaultFolder(vault.path());
    QCoro::waitFor(again->loadPinOrder());
    EXPECT_EQ(again->pinOrder(), page->pinOrder());
}

// A note pinned again while its entry survived keeps the old position and writes nothing.
TEST(PinOrder, StaleEntryKeepsItsPosition) {
    QTemporaryDir vault;
    Page page;
    page->setVaultFolder(vault.path());
    const QString file = vault.filePath(QStringLiteral("pin_order.json"));
    auto a = make({"a", "a"}, vault.path());
    writeBytes(file, "{\"" + a->file().toUtf8() + "\": 7}");
    QCoro::waitFor(page->loadPinOrder());
    page->setNotes({a});
    QCoro::waitFor(page->switchToNote(a));
    QCoro::waitFor(page->togglePin());
    EXPECT_EQ(page->pinOrder().value(a->file()), 7);
    EXPECT_EQ(bytesOf(file), "{\"" + a->file().toUtf8() + "\": 7}");
}

TEST(PinOrder, LoadCases) {
    const struct {
        const char *bytes;
        QMap<QString, qint64> expected;
    } cases[] = {
        {"{\"/v/a.md.enc\": 1, \"/v/b.md.enc\": 0}", {{"/v/a.md.enc", 1}, {"/v/b.md.enc", 0}}},
        {"{\"/v/a.md.enc\": 2.9}", {{"/v/a.md.enc", 2}}},
        {"{\"/v/a.md.enc\": -1.5}", {{"/v/a.md.enc", -1}}},
        {"[1, 2]", {}},
        {"null", {}},
        {"{\"/v/a.md.enc\": \"1\"}", {}},
        {"{\"/v/a.md.enc\": 1, \"/v/b.md.enc\": true}", {}},
        {"{\"/v/a.md.enc\": 1e300}", {}},
        {"{not json", {}},
        {"", {}},
    };
    for (const auto &c : cases) {
        QTemporaryDir vault;
        Page page;
        page->setVaultFolder(vault.path());
        writeBytes(vault.filePath(QStringLiteral("pin_order.json")), c.bytes);
        QCoro::waitFor(page->loadPinOrder());
        EXPECT_EQ(page->pinOrder(), c.expected) << c.bytes;
    }
    // No vault: no file, an empty map, and saving writes nothing.
    Page page;
    EXPECT_FALSE(page->pinOrderFile().has_value());
    QCoro::waitFor(page->loadPinOrder());
    EXPECT_TRUE(page->pinOrder().isEmpty());
}

// A write that fails before its rename leaves the old file whole; the map keeps the change.
TEST(PinOrder, FailedWriteKeepsTheOldFile) {
    QTemporaryDir vault;
    Page page;
    page->setVaultFolder(vault.path());
    const QString file = vault.filePath(QStringLiteral("pin_order.json"));
    auto a = make({"a", "a"}, vault.path());
    const QByteArray before = "{\"" + vault.path().toUtf8() + "/other.md.enc\": 3}";
    writeBytes(file, before);
    QCoro::waitFor(page->loadPinOrder());
    page->setNotes({a});
    QCoro::waitFor(page->switchToNote(a));
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::TempWritten; });
    QCoro::waitFor(page->togglePin());
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(bytesOf(file), before);
    EXPECT_EQ(page->pinOrder().value(a->file()), 4);
}

TEST(PinOrder, LibraryOrderCases) {
    const QMap<QString, qint64> order{{"/vault/p1.md.enc", 1}, {"/vault/p0.md.enc", 0}};
    NoteList notes{make({"u_old", "x", {}, {}, 1}),      make({"pNone", "x", {}, {}, 1, true}),
                   make({"p1", "x", {}, {}, 1, true}),   make({"u_new", "x", {}, {}, 9}),
                   make({"p0", "x", {}, {}, 0, true})};
    std::stable_sort(notes.begin(), notes.end(),
                     [&](const auto &a, const auto &b) { return HomePageState::compareLibraryOrder(*a, *b, order) < 0; });
    EXPECT_EQ(join(notes), QStringLiteral("p0,p1,pNone,u_new,u_old"));
    EXPECT_EQ(HomePageState::compareLibraryOrder(*notes[3], *notes[3], order), 0);
}

// ---- range selection

// A range selects the same notes in both directions, adds only, flashes for 150 ms and moves
// the anchor; an anchor out of the list changes nothing.
TEST(RangeSelection, RangeCases) {
    Page page;
    NoteList notes;
    for (int i = 0; i < 6; ++i)
        notes << make({QStringLiteral("n%1").arg(i), QStringLiteral("t"), {}, {}, 100 - i});
    notes << make({"hidden", "t", {}, {}, 1000, false, false, true});
    page->setNotes(notes);
    const auto path = [&](int i) { return notes[i]->file(); };

    page->selectNoteRange(path(1), path(3));
    const QStringList down = page->selectedNotePaths();
    EXPECT_EQ(down, (QStringList{path(1), path(2), path(3)}));
    EXPECT_TRUE(page->rangeFlashActive());
    EXPECT_EQ(page->rangeFlashPaths().size(), 3);
    EXPECT_EQ(page->selectionAnchorPath(), path(3));
    EXPECT_FALSE(page->isMultiSelectMode()); // the mode flag is not touched
    page.clock.advance(149);
    EXPECT_TRUE(page->rangeFlashActive());
    page.clock.advance(1);
    EXPECT_FALSE(page->rangeFlashActive());
    EXPECT_TRUE(page->rangeFlashPaths().isEmpty());

    page->exitMultiSelectMode();
    page->selectNoteRange(path(3), path(1));
    QStringList up = page->selectedNotePaths();
    std::sort(up.begin(), up.end());
    EXPECT_EQ(up, down);

    // Adds only: an earlier selection outside the range stays.
    page->addNoteToSelection(*notes[5]);
    page->selectNoteRange(path(0), path(1));
    EXPECT_EQ(page->selectedCount(), 5);

    // The hidden note is not in the displayed list: nothing changes, the anchor stays.
    page->setSelectionAnchorPath(path(2));
    page->selectNoteRange(notes[6]->file(), path(4));
    EXPECT_EQ(page->selectedCount(), 5);
    EXPECT_EQ(page->selectionAnchorPath(), path(2));
    page->selectNoteRange(path(4), QStringLiteral("/vault/nowhere.md.enc"));
    EXPECT_EQ(page->selectedCount(), 5);
}

// Select all takes every note of the vault, invert only the displayed ones.
TEST(RangeSelection, SelectAllThenInvertInAFilteredView) {
    Page page;
    const NoteList notes{make({"a", "plan a"}), make({"b", "x"}), make({"c", "plan c"}), make({"h", "plan h", {}, {}, 0, false, false, true})};
    page->setNotes(notes);
    page->setSearchText(QStringLiteral("plan"));
    page->selectAllNotes(page->notes());
    EXPECT_EQ(page->selectedCount(), 4);
    page->invertSelection(page->getDisplayedNotesList());
    EXPECT_EQ(page->selectedNotePaths(), (QStringList{notes[1]->file(), notes[3]->file()}));
    EXPECT_TRUE(page->isMultiSelectMode());
}

// The page's rebuild carries every selection change.
TEST(RangeSelection, SelectionChangesRebuild) {
    Page page;
    auto a = make({"a", "a"});
    page->setNotes({a});
    QSignalSpy rebuilds(page.state.get(), &HomePageState::rebuilt);
    page->enterMultiSelectMode(*a);
    page->selectNoteRange(a->file(), a->file());
    page.clock.advance(150);
    page->exitMultiSelectMode();
    EXPECT_EQ(rebuilds.count(), 4);
}

// ---- the search's own lower-casing and substring counting

namespace library_test {

int referenceCount(const QString &text, const QString &keyword) {
    if (keyword.isEmpty())
        return 0;
    const QString lower = text.toLower();
    int count = 0;
    for (qsizetype at = lower.indexOf(keyword); at >= 0; at = lower.indexOf(keyword, at + keyword.size()))
        ++count;
    return count;
}

} // namespace library_test

// Counting agrees with QString::toLower and a plain search on texts built from letters whose
// lower case is special (U+0130 grows, surrogate pairs, Greek final sigma), at lengths around
// the eight-unit blocks the search tests at once and keywords past its short-keyword limit.
TEST(LibrarySearchText, CountMatchesLowerCaseReference) {
    const QString alphabet[] = {QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("İ"),
                                QStringLiteral("i"), QString::fromUcs4(U"\U00010400"), QString::fromUcs4(U"\U00010428"),
                                QStringLiteral("É"), QStringLiteral("ς"), QStringLiteral("Σ")};
    QRandomGenerator rng(7);
    const auto text = [&](int units, int letters) {
        QString out;
        while (out.size() < units)
            out += alphabet[rng.bounded(letters)];
        return out;
    };
    int checked = 0, nonZero = 0;
    for (int round = 0; round < 3000; ++round) {
        const int letters = round % 2 ? 3 : int(std::size(alphabet)); // dense matches, then mixed scripts
        const QString hay = text(rng.bounded(40), letters);
        const QString keyword = text(1 + rng.bounded(round % 5 == 0 ? 20 : 4), letters).toLower();
        const int expected = referenceCount(hay, keyword);
        ASSERT_EQ(HomePageState::countOccurrences(hay, keyword), expected) << hay.toStdString() << " / " << keyword.toStdString();
        ++checked;
        nonZero += expected > 0;
    }
    EXPECT_GT(nonZero, checked / 4);
    // Long runs, a near-miss keyword and a keyword longer than the short limit.
    const QString run(1000, QLatin1Char('A'));
    EXPECT_EQ(HomePageState::countOccurrences(run, QStringLiteral("aa")), 500);
    EXPECT_EQ(HomePageState::countOccurrences(run, QStringLiteral("aaaaaaab")), 0);
    EXPECT_EQ(HomePageState::countOccurrences(run + QLatin1Char('b'), QString(20, QLatin1Char('a')) + QLatin1Char('b')), 1);
    EXPECT_EQ(HomePageState::countOccurrences(QStringLiteral("İSTANBUL"), QStringLiteral("i̇stanbul")), 1);
    // Every ASCII unit, at every offset within a block of eight, as text and as keyword.
    QString ascii;
    for (int shift = 0; shift < 8; ++shift) {
        ascii += QString(shift, QLatin1Char(' '));
        for (char16_t u = 1; u < 128; ++u)
            ascii += QChar(u);
    }
    for (char16_t u = 1; u < 128; ++u) {
        const QString keyword = QString(QChar(u)).toLower();
        EXPECT_EQ(HomePageState::countOccurrences(ascii, keyword), referenceCount(ascii, keyword)) << int(u);
    }
}

// Counting in long texts of two letters, where hits of a keyword that overlaps itself run on
// across the eight-unit blocks (a hit may end up to fifteen units past its block), and the
// score's body term follows the same count.
TEST(LibrarySearchText, CountOfSelfOverlappingKeywordsInLongTextsMatchesReference) {
    QRandomGenerator rng(11);
    const QStringList keywords{QStringLiteral("a"),        QStringLiteral("aa"),         QStringLiteral("aba"),
                               QStringLiteral("aab"),      QStringLiteral("abab"),       QStringLiteral("aaaaaaa"),
                               QStringLiteral("abaabaaba"), QStringLiteral("aaaaaaaaaaaaaab"), QString(16, QLatin1Char('a')),
                               QString(17, QLatin1Char('a'))};
    for (int round = 0; round < 400; ++round) {
        QString hay;
        const int units = 50 + rng.bounded(400);
        const int bias = 1 + rng.bounded(8); // from mixed to long runs of a
        while (hay.size() < units)
            hay += rng.bounded(bias + 1) ? QLatin1Char('A') : QLatin1Char('b');
        for (const QString &kw : keywords)
            ASSERT_EQ(HomePageState::countOccurrences(hay, kw), referenceCount(hay, kw)) << hay.toStdString() << " / "
                                                                                         << kw.toStdString();
    }
    Page page;
    page->setNotes({make({"n", "x", {}, QString(1003, QLatin1Char('A'))})});
    EXPECT_DOUBLE_EQ(page->searchScore(*page->notes().first(), QStringLiteral("aaa")), 334.0);
}

// The keyword match uses the same lower case as the score on such texts.
TEST(LibrarySearchText, MatchFollowsFullLowerCase) {
    Page page;
    page->setNotes({make({"turkish", "x", {}, QStringLiteral("İzmir trip")}),
                    make({"deseret", QString::fromUcs4(U"\U00010400ABC")})});
    page->setSearchText(QStringLiteral("i̇zmir"));
    EXPECT_EQ(join(page->filtered()), QStringLiteral("turkish"));
    page->setSearchText(QString::fromUcs4(U"\U00010428abc"));
    EXPECT_EQ(join(page->filtered()), QStringLiteral("deseret"));
}

// The page hears the note service's index stamps from its start and lets go of the hook when
// it goes, unless another page has taken it meanwhile.
TEST(LibraryList, PageOwnsTheIndexStampHookWhileShown) {
    Page first;
    auto n = make({"a", "t", {}, {}, 5});
    first->setNotes({n});
    QList<bool> told;
    first->setLibraryServices({{}, {}, {}, [&](bool v) { told << v; }, {}});
    first->initState(nullptr);
    EXPECT_EQ(told, QList<bool>{false});
    ASSERT_TRUE(NoteService::instance().onNoteIndexStamped);
    NoteService::instance().onNoteIndexStamped(QStringLiteral("a"), 77);
    first.clock.advance(HomePageState::kIndexStampDebounceMs);
    EXPECT_EQ(n->meta().updatedMs, 77);
    first->dispose();
    EXPECT_FALSE(NoteService::instance().onNoteIndexStamped);

    Page second, third;
    second->initState(nullptr);
    third->initState(nullptr);
    second->dispose();
    EXPECT_TRUE(NoteService::instance().onNoteIndexStamped); // the third page's
    third->dispose();
    EXPECT_FALSE(NoteService::instance().onNoteIndexStamped);
}
