// The derived service on a test clock over in-memory vaults: debounces, persistence,
// removal, rebuilds (joined, with updates made meanwhile re-applied), failed updates, a
// damaged stored index and two vaults opened in turn.
#include "core/derived/derived_service.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/errors.h"

#include <QCoro/QCoroSignal>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// Warnings written while a test runs.
QStringList &capturedWarnings() {
    // Qt takes a plain function as its message handler, which cannot carry state, so the lines
    // live in a function-local static. They persist between tests until the fixture clears them.
    static QStringList lines;
    return lines;
}

void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &msg) {
    if (type >= QtWarningMsg)
        capturedWarnings() << msg;
}

// Builds the smallest note document these tests need. The updated_at value is the same for every
// note, so two versions of a note differ only in title, text, links and tags.
Json noteDoc(const QString &title, const QString &text, const QStringList &linksTo = {}, const QStringList &tags = {}) {
    // Starting from an explicit object, and an explicit array for the tags, keeps them {} and []
    // when nothing is added; a default Json would be null.
    Json declared = Json::object();
    int i = 0;
    // Link keys are numbered by position: targets b and c become ref_0 and ref_1.
    for (const QString &target : linksTo)
        declared[toStd(QStringLiteral("ref_%1").arg(i++))] = Json{{"target", {{"note_id", toStd(target)}}}, {"kind", "wiki"}};
    Json tagIds = Json::array();
    for (const QString &t : tags)
        tagIds.push_back(toStd(t));
    return Json{{"meta", {{"title", toStd(title)}, {"updated_at", 1000}}},
                {"doc", {{"blocks", {{"p", {{"id", "p"}, {"type", "paragraph"}, {"content", {{"text", toStd(text)}}}}}}}}},
                {"refs", {{"declared", declared}}},
                {"tags", {{"tag_ids", tagIds}}}};
}

// One vault as the service sees it: notes, a blob store, and a gate that holds the loading
// of chosen notes until it opens.
class FakeVault {
public:
    // Kept apart from docs because a QHash has no fixed order. An id taken out of docs stays
    // listed here, which is how the tests make a note that is announced but can no longer be
    // loaded.
    QStringList order;
    QHash<QString, Json> docs;
    QHash<QString, QByteArray> blobs;
    // Filled after the gate, so a load that is still held does not appear yet.
    QStringList loads;
    int saves = 0;
    int idsCalls = 0;
    QSet<QString> gated;
    QTimer gate;

    FakeVault() { gate.setSingleShot(true); }
    void put(const QString &id, Json doc) {
        // Putting an existing id replaces its document but keeps its place in the order.
        if (!docs.contains(id))
            order << id;
        docs.insert(id, std::move(doc));
    }
    void openGate() {
        // Emptying the set lets later loads through; loads already waiting are released only by
        // the timeout. The zero timer fires from the event loop, so they resume after this call
        // has returned and not inside it.
        gated.clear();
        gate.start(0);
    }

    // The id is taken by value because the coroutine may suspend, and a reference to the caller's
    // string could be gone when it resumes.
    static QCoro::Task<std::optional<Json>> load(FakeVault *v, QString id) {
        if (v->gated.contains(id))
            co_await qCoro(&v->gate, &QTimer::timeout);
        v->loads << id;
        // Looked up after the gate, so a held load returns the document as it stands when the gate
        // opens. An unknown id gives nullopt, which the service treats as a removed note.
        const auto it = v->docs.constFind(id);
        if (it == v->docs.cend())
            co_return std::nullopt;
        co_return *it;
    }
    static QCoro::Task<QStringList> ids(FakeVault *v) {
        ++v->idsCalls;
        co_return v->order;
    }
    static QCoro::Task<std::optional<QByteArray>> readBlob(FakeVault *v, QString key) {
        const auto it = v->blobs.constFind(key);
        co_return it == v->blobs.cend() ? std::nullopt : std::optional<QByteArray>(*it);
    }
    static QCoro::Task<void> writeBlob(FakeVault *v, QString key, QByteArray text) {
        // Counts each write, even one that stores the same text again, so the tests can show that
        // the service skipped a write.
        ++v->saves;
        v->blobs.insert(key, text);
        co_return;
    }

    DerivedServiceCallbacks callbacks() {
        DerivedServiceCallbacks c;
        // The lambdas only forward to static coroutines. A capturing lambda that was itself a
        // coroutine would lose its captures if the lambda object went away while suspended. They
        // hold this vault's address, so the vault must be alive whenever the service calls them.
        c.noteLoader = [this](QString id) { return load(this, std::move(id)); };
        c.noteIdsProvider = [this] { return ids(this); };
        c.loadBlob = [this](QString key) { return readBlob(this, std::move(key)); };
        c.saveBlob = [this](QString key, QByteArray text) { return writeBlob(this, std::move(key), std::move(text)); };
        return c;
    }
    QString storedIndex() const { return QString::fromUtf8(blobs.value(QStringLiteral("derived_index"))); }
};

class DerivedServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        capturedWarnings().clear();
        // The previous handler is kept and put back in TearDown(), so capturing ends with the
        // test.
        m_previousHandler = qInstallMessageHandler(captureWarnings);
    }
    void TearDown() override { qInstallMessageHandler(m_previousHandler); }

    QStringList searchIds(const QString &q) {
        QStringList out;
        for (const SearchResult &r : service.searchNotes(q))
            out << r.noteId;
        return out;
    }
    QStringList backlinkSources(const QString &target) {
        QStringList out;
        for (const BacklinkIndexEntry &e : service.getBacklinksTo(target))
            out << e.noteId;
        return out;
    }

    QtMessageHandler m_previousHandler = nullptr;
    // Declared before the service, which is given its address and measures its delays on it.
    ManualClock clock;
    DerivedService service{&clock};
    FakeVault vault;
};

TEST_F(DerivedServiceTest, DebounceCollapsesBurstsAndPersistsOnceAfterTheLast) {
    vault.put("a", noteDoc("Alpha", "first words"));
    vault.put("b", noteDoc("Beta", "second words"));
    test::wait(service.init(vault.callbacks()));
    ASSERT_TRUE(service.isInitialized());
    // Each call comes 100 ms after the one before and restarts the note's delay, so none runs yet.
    // The last call for "a" is at 900 ms and the loop ends at 1000 ms.
    for (int i = 0; i < 10; ++i) {
        service.updateNoteDebounced("a");
        clock.advance(100);
    }
    service.updateNoteDebounced("b");
    EXPECT_TRUE(vault.loads.isEmpty());
    // The delay is 1500 ms per note. "a" was last touched at 900 ms and is due at 2400; this step
    // stops at 2399. "b" was touched at 1000 and follows at 2500.
    clock.advance(1399);
    EXPECT_TRUE(vault.loads.isEmpty());
    clock.advance(1);
    EXPECT_EQ(vault.loads, QStringList{"a"});
    clock.advance(100);
    EXPECT_EQ(vault.loads, (QStringList{"a", "b"}));
    EXPECT_EQ(searchIds("words"), (QStringList{"a", "b"}));

    // One write 3 s after the last update of the burst.
    clock.advance(2999);
    EXPECT_EQ(vault.saves, 0);
    clock.advance(1);
    // Advancing the clock fires the timer; the wait gives the write it started time to finish.
    ASSERT_TRUE(test::waitUntil([&] { return vault.saves == 1; }));
    const DerivedIndex stored = DerivedIndex::fromJson(*parseJson(vault.storedIndex()));
    EXPECT_EQ(stored.search.size(), 2);
    EXPECT_EQ(stored.search.find("a")->plainText, QStringLiteral("first words"));

    // The same content again writes nothing.
    test::wait(service.updateNote("a"));
    test::wait(service.saveToPersistence());
    EXPECT_EQ(vault.saves, 1);
}

TEST_F(DerivedServiceTest, CancelledTimersNeverRun) {
    vault.put("a", noteDoc("Alpha", "x"));
    test::wait(service.init(vault.callbacks()));
    test::wait(service.updateNote("a"));
    // Makes sure a write is really pending, otherwise the cancellation below would prove nothing.
    ASSERT_TRUE(service.persistPending());
    service.updateNoteDebounced("a");
    service.cancelPendingTimers();
    // Far beyond both the update delay and the write delay. The single load is the direct update
    // made before the timers were cancelled.
    clock.advance(60'000);
    EXPECT_EQ(vault.loads, QStringList{"a"});
    EXPECT_EQ(vault.saves, 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(DerivedServiceTest, ANoteTheLoaderNoLongerGivesIsRemovedAndWrittenAtOnce) {
    vault.put("a", noteDoc("Alpha", "unique", {"b"}, {"t"}));
    vault.put("b", noteDoc("Beta", "plain"));
    test::wait(service.init(vault.callbacks()));
    test::wait(service.rebuildAll());
    const int savesAfterRebuild = vault.saves;
    ASSERT_EQ(backlinkSources("b"), QStringList{"a"});
    // Events arrive through the event loop, so those of the rebuild are delivered before the spy
    // is attached and cannot be taken for the removal's event.
    QCoreApplication::processEvents(); // the rebuild's own events
    QSignalSpy events(&service, &DerivedService::updates);
    vault.docs.remove("a");
    test::wait(service.updateNote("a"));
    EXPECT_TRUE(searchIds("unique").isEmpty());
    EXPECT_TRUE(service.getBacklinksTo("b").isEmpty());
    EXPECT_TRUE(service.getTagsForNote("a").isEmpty());
    EXPECT_FALSE(service.getSearchEntry("a").has_value());
    // The clock has not moved since the rebuild, so this write did not wait for the usual 3 s
    // delay.
    EXPECT_EQ(vault.saves, savesAfterRebuild + 1);
    ASSERT_TRUE(events.wait(int(zd::test::kDefaultWaitTimeout.count())));
    EXPECT_EQ(events.at(0).at(0).value<DerivedIndexEvent>().type, DerivedIndexEventType::noteRemoved);
}

TEST_F(DerivedServiceTest, RebuildReportsProgressAndCountsEveryGivenId) {
    for (int i = 0; i < 130; ++i)
        vault.put(QStringLiteral("n%1").arg(i), noteDoc(QStringLiteral("T%1").arg(i), "body", {"n0"}));
    // These three ids are still listed but load as nothing. They count towards progress and the
    // event's note count, 130, but not towards the record, which holds 127 notes.
    for (int i : {3, 70, 129})
        vault.docs.remove(QStringLiteral("n%1").arg(i));
    test::wait(service.init(vault.callbacks()));
    QSignalSpy events(&service, &DerivedService::updates);
    QList<std::pair<int, int>> progress;
    test::wait(service.rebuildAll([&](int done, int total) { progress << std::pair{done, total}; }));
    ASSERT_EQ(progress.size(), 130);
    EXPECT_EQ(progress.first(), (std::pair{1, 130}));
    EXPECT_EQ(progress.last(), (std::pair{130, 130}));
    EXPECT_EQ(service.record().search.size(), 127);
    // All 127 loaded notes link to n0, n0 itself included, so a link from a note to itself counts
    // as a backlink.
    EXPECT_EQ(service.getBacklinksTo("n0").size(), 127);
    ASSERT_TRUE(test::waitUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(events.at(0).at(0).value<DerivedIndexEvent>().type, DerivedIndexEventType::rebuildStarted);
    const auto done = events.at(1).at(0).value<DerivedIndexEvent>();
    EXPECT_EQ(done.type, DerivedIndexEventType::rebuildCompleted);
    EXPECT_EQ(done.noteCount, 130);
    EXPECT_FALSE(service.isRebuilding());
}

TEST_F(DerivedServiceTest, ASecondRebuildRequestJoinsTheRunningOne) {
    vault.put("a", noteDoc("Alpha", "x", {"b"}));
    vault.put("b", noteDoc("Beta", "y"));
    // Holding b stops the first rebuild halfway, which leaves time for a second request to arrive.
    vault.gated = {"b"};
    test::wait(service.init(vault.callbacks()));
    bool firstDone = false, secondDone = false;
    // Everything the coroutine needs is passed as an argument, so it does not depend on the lambda
    // object. QCoro tasks start at once, so the first call has already entered the rebuild when
    // the next line checks for it.
    auto run = [](DerivedService *s, bool *done) -> QCoro::Task<void> {
        co_await s->rebuildAll();
        *done = true;
    };
    run(&service, &firstDone);
    ASSERT_TRUE(service.isRebuilding());
    run(&service, &secondDone);
    QCoreApplication::processEvents();
    EXPECT_FALSE(secondDone) << "the second request must wait for the running rebuild";
    vault.openGate();
    ASSERT_TRUE(test::waitUntil([&] { return firstDone && secondDone; }));
    // One listing of the ids and one load per note show that the second request started no work of
    // its own.
    EXPECT_EQ(vault.idsCalls, 1);
    EXPECT_EQ(vault.loads, (QStringList{"a", "b"}));
    EXPECT_EQ(backlinkSources("b"), QStringList{"a"});
}

TEST_F(DerivedServiceTest, AnUpdateMadeWhileARebuildRunsIsAppliedAgainOnTheNewRecord) {
    vault.put("y", noteDoc("Why", "stale words"));
    vault.put("g", noteDoc("Gated", "gate"));
    vault.gated = {"g"};
    test::wait(service.init(vault.callbacks()));
    auto rebuild = service.rebuildAll(); // has read y, waits on g
    ASSERT_EQ(vault.loads, QStringList{"y"});
    vault.put("y", noteDoc("Why", "fresh words", {"g"}));
    // Clears the set without starting the timer, so the rebuild stays suspended on g while y is
    // updated. The rebuild has already read the old y, and finishing without applying the update
    // again would bring "stale words" back.
    vault.gated.clear();
    test::wait(service.updateNote("y"));
    vault.openGate();
    test::wait(std::move(rebuild));
    EXPECT_EQ(searchIds("fresh"), QStringList{"y"});
    EXPECT_TRUE(searchIds("stale").isEmpty());
    EXPECT_EQ(backlinkSources("g"), QStringList{"y"});
    // The stored copy must hold the newer text too, not only the record in memory.
    const DerivedIndex stored = DerivedIndex::fromJson(*parseJson(vault.storedIndex()));
    EXPECT_EQ(stored.search.find("y")->plainText, QStringLiteral("fresh words"));
}

TEST_F(DerivedServiceTest, AFailedUpdateChangesNothingAndNoErrorLeavesItsTimer) {
    vault.put("a", noteDoc("Alpha", "old text", {"b"}, {"t"}));
    test::wait(service.init(vault.callbacks()));
    test::wait(service.updateNote("a"));
    const DerivedIndex before = service.record();
    // Removes the write left pending by the successful update, so that persistPending() below
    // speaks for the failed one alone.
    service.cancelPendingTimers();

    // New links and text, but a tag list of the wrong type.
    Json broken = noteDoc("Alpha", "new text", {"c"});
    // The links and the text are valid and only the assignments have the wrong type. An update
    // that changed the record field by field would leave the new link or text behind when it
    // failed.
    broken["tags"] = Json{{"assignments", Json::object()}};
    vault.put("a", broken);
    QCoreApplication::processEvents(); // the first update's event
    QSignalSpy events(&service, &DerivedService::updates);
    EXPECT_THROW(test::wait(service.updateNote("a")), FormatError);
    EXPECT_EQ(service.record().backlinks, before.backlinks);
    EXPECT_EQ(service.record().search, before.search);
    EXPECT_EQ(service.record().tags, before.tags);
    EXPECT_FALSE(service.persistPending());

    // Through the debounce the failure is logged, not raised into the clock.
    capturedWarnings().clear();
    service.updateNoteDebounced("a");
    clock.advance(1500);
    // The failed run must still clear its pending entry.
    EXPECT_FALSE(service.hasPendingUpdate("a"));
    EXPECT_EQ(service.record().backlinks, before.backlinks);
    EXPECT_TRUE(capturedWarnings().filter("Update error for a").size() >= 1) << capturedWarnings().join('\n').toStdString();
    QCoreApplication::processEvents();
    // Covers both failures, the direct one and the debounced one: neither may announce a change
    // that did not happen.
    EXPECT_EQ(events.size(), 0);
}

TEST_F(DerivedServiceTest, TwoVaultsInTurnKeepTheirOwnRecordsAndBlobs) {
    FakeVault other;
    vault.put("a", noteDoc("Alpha", "alphaword", {"a"}));
    other.put("b", noteDoc("Beta", "betaword", {"b"}));
    test::wait(service.initForVault(vault.callbacks()));
    // With no stored index, opening the vault starts a rebuild in the background. Waiting for its
    // write gives a known count of one.
    ASSERT_TRUE(test::waitUntil([&] { return !service.isRebuilding() && vault.saves == 1; }));
    ASSERT_EQ(searchIds("alphaword"), QStringList{"a"});

    // A's pending debounce, a load still running and a write under way when B opens.
    vault.put("a", noteDoc("Alpha", "alphaword later"));
    service.updateNoteDebounced("a");
    // Set after the debounce was requested, so the direct update on the next line is held at the
    // gate while the other vault opens.
    vault.gated = {"a"};
    auto inflight = service.updateNote("a");
    auto write = service.saveToPersistence();
    // The switch happens with a timer, a load and a save request of the first vault still
    // outstanding. None of them may reach the second vault's record or store.
    test::wait(service.initForVault(other.callbacks()));
    vault.openGate();
    test::wait(std::move(inflight));
    test::wait(std::move(write));
    ASSERT_TRUE(test::waitUntil([&] { return !service.isRebuilding() && other.saves == 1; }));
    // Runs any timer that survived the switch, so that a late update or write would show up in the
    // checks below.
    clock.advance(60'000);
    QCoreApplication::processEvents();

    EXPECT_TRUE(searchIds("alphaword").isEmpty());
    EXPECT_EQ(searchIds("betaword"), QStringList{"b"});
    EXPECT_TRUE(service.getBacklinksTo("a").isEmpty());
    EXPECT_FALSE(other.storedIndex().contains("alphaword"));
    EXPECT_FALSE(other.loads.contains("a"));
    // Still the one write from the first rebuild, so nothing started before the switch added
    // another.
    EXPECT_EQ(vault.saves, 1);
    EXPECT_FALSE(vault.storedIndex().contains("betaword"));

    // Back to A: its own stored record answers again.
    test::wait(service.init(vault.callbacks()));
    EXPECT_EQ(searchIds("alphaword"), QStringList{"a"});
    EXPECT_TRUE(searchIds("betaword").isEmpty());
}

TEST_F(DerivedServiceTest, ADamagedStoredIndexIsLoggedAndRebuiltWithNothingLost) {
    vault.put("a", noteDoc("Alpha", "kept words", {"b"}, {"t"}));
    vault.put("b", noteDoc("Beta", "more"));
    const QHash<QString, Json> docsBefore = vault.docs;
    // Valid JSON of the current version, but the entry for "b" is an object where a list is
    // needed, so reading it raises an error and does not yield half a record.
    vault.blobs.insert("derived_index", R"({"version":3,"backlinks":{"b":{"not":"a list"}},"search":{}})");
    // Attached before opening, so the completed rebuild cannot be missed. The wait searches the
    // whole list because other events may come first.
    QSignalSpy events(&service, &DerivedService::updates);
    test::wait(service.initForVault(vault.callbacks()));
    EXPECT_TRUE(capturedWarnings().filter("[DerivedService] Load error: ").size() == 1)
        << capturedWarnings().join('\n').toStdString();
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto &args : events)
            if (args.at(0).value<DerivedIndexEvent>().type == DerivedIndexEventType::rebuildCompleted)
                return true;
        return false;
    }));
    // The notes are the source and the index is derived from them: recovery reads the documents
    // and leaves them as they were.
    EXPECT_EQ(vault.docs, docsBefore);
    EXPECT_EQ(backlinkSources("b"), QStringList{"a"});
    EXPECT_EQ(service.getTagsForNote("a"), QStringList{"t"});
    const DerivedIndex stored = DerivedIndex::fromJson(*parseJson(vault.storedIndex()));
    EXPECT_EQ(stored.getBacklinksTo("b").size(), 1);
    EXPECT_EQ(stored.search.find("a")->plainText, QStringLiteral("kept words"));
}

TEST_F(DerivedServiceTest, AStaleOrUnreadableIndexStartsEmpty) {
    vault.put("a", noteDoc("Alpha", "x", {"a"}));
    // An older version with a well-formed link, text that is not JSON, and JSON that is not an
    // object. init() does not rebuild by itself, so a link found afterwards could only have come
    // from the refused blob.
    for (const char *blob : {R"({"version":2,"backlinks":{"a":[{"note_id":"a","target_note_id":"a","ref_id":"r"}]}})",
                             "not json", "[1,2]"}) {
        vault.blobs.insert("derived_index", blob);
        test::wait(service.init(vault.callbacks()));
        EXPECT_TRUE(service.isInitialized());
        EXPECT_TRUE(service.record().backlinks.isEmpty()) << blob;
        EXPECT_TRUE(service.record().search.isEmpty()) << blob;
    }
}

TEST_F(DerivedServiceTest, MissingTitleIsUntitledAndSearchLimitDefaultsToFifty) {
    for (int i = 0; i < 60; ++i) {
        Json d = noteDoc("x", "common");
        // The key is removed altogether, not set to an empty title.
        d["meta"].erase("title");
        vault.put(QStringLiteral("n%1").arg(i), d);
    }
    test::wait(service.init(vault.callbacks()));
    test::wait(service.rebuildAll());
    EXPECT_EQ(service.getSearchEntry("n0")->title, QStringLiteral("Untitled"));
    // All 60 notes match, so the limit decides the size and not the number of hits.
    EXPECT_EQ(service.searchNotes("common").size(), 50);
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// A small graph around c. Links arrive from a, b, d, e, x and c itself, six in all; c links to f
// and to itself. a also links to b, and f links to "ghost", which has no note.
class GraphSliceTest : public DerivedServiceTest {
protected:
    void SetUp() override {
        // The base class resets the captured warnings and installs the message handler, so it has
        // to run first.
        DerivedServiceTest::SetUp();
        vault.put("c", noteDoc("Centre", "", {"f", "c"}, {"hub"}));
        vault.put("a", noteDoc("A", "", {"c", "b"}));
        vault.put("b", noteDoc("B", "", {"c"}));
        vault.put("d", noteDoc("D", "", {"c"}));
        vault.put("e", noteDoc("E", "", {"c"}));
        vault.put("x", noteDoc("X", "", {"c"}));
        vault.put("f", noteDoc("F", "", {"ghost"}));
        test::wait(service.init(vault.callbacks()));
        test::wait(service.rebuildAll());
    }
    // Writes each node as id(label in/out) in slice order, so one string comparison covers
    // membership, order, labels and degrees.
    static QString nodes(const GraphSlice &s) {
        QStringList out;
        for (const GraphSliceNode &n : s.nodes)
            out << n.id + '(' + n.label + ' ' + QString::number(n.inDegree) + '/' + QString::number(n.outDegree) + ')';
        return out.join(' ');
    }
    static QString edges(const GraphSlice &s) {
        QStringList out;
        for (const GraphSliceEdge &e : s.edges)
            out << e.from + '>' + e.to;
        return out.join(' ');
    }
};

TEST_F(GraphSliceTest, DepthMaximumAndExclusionsShapeTheNeighbourhood) {
    const QSet<QString> hidden{"x"};
    GraphSlice s = service.getGraphSlice("c", 0, 200);
    // Depth 0 gives the centre alone. Its degrees still count the whole graph, 6 in and 2 out, but
    // even the link from c to itself is not drawn.
    EXPECT_EQ(nodes(s), QStringLiteral("c(Centre 6/2)"));
    EXPECT_TRUE(s.edges.isEmpty());
    // The maximum includes the centre, so a limit of one leaves no room for neighbours at any
    // depth.
    EXPECT_EQ(service.getGraphSlice("c", 3, 1).nodes.size(), 1);

    s = service.getGraphSlice("c", 1, 200, hidden);
    // Hiding x removes its node and also lowers c's incoming degree from 6 to 5.
    EXPECT_EQ(nodes(s), QStringLiteral("c(Centre 5/2) a(A 0/2) b(B 1/1) d(D 0/1) e(E 0/1) f(F 1/1)"));
    // At depth 1 only links touching the centre are listed. a and b are both present, yet a>b
    // appears only once their own links are followed at depth 2.
    EXPECT_EQ(edges(s), QStringLiteral("c>c a>c b>c d>c e>c c>f"));
    EXPECT_EQ(s.nodes.first().tags, QStringList{"hub"});

    // Two hops: the link between two neighbours shows once; a target without a note is
    // labelled with its id.
    s = service.getGraphSlice("c", 2, 200, hidden);
    EXPECT_EQ(edges(s), QStringLiteral("c>c a>c b>c d>c e>c c>f a>b f>ghost"));
    EXPECT_TRUE(nodes(s).endsWith(QStringLiteral("ghost(ghost 1/0)"))) << nodes(s).toStdString();

    // With room for three, the centre and the first two notes found (incoming first).
    s = service.getGraphSlice("c", 1, 3, hidden);
    EXPECT_EQ(nodes(s), QStringLiteral("c(Centre 5/2) a(A 0/2) b(B 1/1)"));
    EXPECT_EQ(service.getInDegree("c", hidden), 5);
    EXPECT_EQ(service.getInDegree("c"), 6);
    // a links to c and b; leaving b out makes it one.
    EXPECT_EQ(service.getOutDegree("a", {"b"}), 1);

    // An excluded centre is still the centre.
    EXPECT_EQ(service.getGraphSlice("x", 1, 200, hidden).nodes.first().id, QStringLiteral("x"));
}

} // namespace
} // namespace zd
