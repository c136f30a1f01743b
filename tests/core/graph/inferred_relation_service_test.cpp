// The inferred relation service: mention links and their rules, semantic pairs joined into
// them, dismissals kept in the vault blob until a note's text changes, the mention cache,
// resets during a run, and the three blob formats.
#include "core/derived/derived_service.h"
#include "support/loaded_derived_index.h"
#include "core/tags/tag_service.h"
#include "models/note/note_entry.h"
#include "services/graph/inferred_relation_service.h"
#include "services/vault/vault_fixture.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>

namespace zd::kg {
namespace {

using test::wait;

struct NoteSpec {
    QString id;
    QString title;
    QString text;
    bool locked = false;
    bool imported = false;
    qint64 created = 0;
};

// A derived service whose stored index holds the notes' plain texts and the written links.
std::unique_ptr<DerivedService> derivedFor(const QList<NoteSpec> &notes, const QList<std::pair<QString, QString>> &links) {
    DerivedIndex record;
    for (const NoteSpec &n : notes) {
        SearchIndexEntry e;
        e.noteId = n.id;
        e.title = n.title;
        e.plainText = n.text;
        record.search.insertOrAssign(n.id, e);
    }
    int ref = 0;
    for (const auto &[s, t] : links) {
        BacklinkIndexEntry e;
        e.noteId = s;
        e.targetNoteId = t;
        e.refId = QStringLiteral("r%1").arg(ref++);
        record.backlinks[t].append(e);
    }
    return test::loadedDerivedService(record);
}

// The service gets no text through these; it reads the texts from `derived`. A test that edits a
// note's text must therefore build a new derived service, or the edit stays unseen.
QList<InferenceNote> inferenceNotes(const QList<NoteSpec> &notes) {
    QList<InferenceNote> out;
    for (const NoteSpec &n : notes) out.append({n.id, n.title, n.locked, n.imported, n.created, {}});
    return out;
}

// Vault blobs held in memory, shared by the service instances of one test.
struct MemoryBlobs {
    std::map<QString, QByteArray> blobs;
    int writes = 0;
    // The callbacks keep a pointer to this object, so it has to outlive the service it is attached
    // to; the tests declare it before the service.
    void attach(InferredRelationService &s) {
        s.readBlob = [this](QString name) -> QCoro::Task<std::optional<QByteArray>> {
            const auto it = blobs.find(name);
            if (it == blobs.end()) co_return std::nullopt;
            std::optional<QByteArray> copy = it->second; // co_return would move from the map
            co_return copy;
        };
        s.writeBlob = [this](QString name, QByteArray bytes) -> QCoro::Task<void> {
            blobs[name] = bytes;
            ++writes;
            co_return;
        };
    }
};

QStringList edgeList(const QList<InferredEdge> &edges) {
    QStringList out;
    for (const InferredEdge &e : edges) {
        const char *kind = e.kind == InferredKind::mention ? "mention" : (e.kind == InferredKind::semantic ? "semantic" : "ai");
        out << QStringLiteral("%1->%2 %3").arg(e.source, e.target, QString::fromLatin1(kind));
    }
    return out;
}

// After the text come the locked flag and then the imported flag. d and e share a title apart from
// case, f is the locked note that h names as "Secret", and c repeats its own title.
const QList<NoteSpec> kNotes = {
    {"a", "Garden", "Plans for the garden. See the Kitchen list and the Recipe box."},
    {"b", "Kitchen", "The kitchen needs paint; ask about the garden."},
    {"c", "Recipe box", "A recipe box mentions itself: recipe box."},
    {"d", "plan", "I plan to do it"},
    {"e", "Plan", "Nothing here."},
    {"f", "Secret", "garden and kitchen", true},
    {"g", "Chat about soup", "We talked about the Garden and the kitchen.", false, true},
    {"h", "Soup", "Chat about soup was long. Secret stays secret."},
    {"i", "x", "one x letter"},
};

TEST(InferredRelationService, MentionLinks) {
    // a links to b in writing, so neither direction between them is inferred.
    auto derived = derivedFor(kNotes, {{"a", "b"}});
    MemoryBlobs blobs;
    InferredRelationService service;
    service.derived = derived.get();
    blobs.attach(service);
    const QList<InferredEdge> edges = wait(service.mentionEdges(inferenceNotes(kNotes)));
    // a: Kitchen is written, Recipe box is a mention. b: garden is written (pair a|b).
    // c mentions only itself. "plan" names two notes, so no target. f is locked, g imported
    // (a target but never a source), "x" is too short.
    EXPECT_EQ(edgeList(edges), (QStringList{"a->c mention", "h->g mention"}));
    ASSERT_EQ(edges.size(), 2);
    EXPECT_EQ(edges[0].anchor, "Recipe box");
    // The snippet is the sentence around the mention, not the whole text: "Plans for the garden."
    // is cut off.
    EXPECT_EQ(edges[0].snippet, QString::fromUtf8("See the Kitchen list and the Recipe box."));
    EXPECT_EQ(edges[1].anchor, "Chat about soup");
    EXPECT_FALSE(edges[0].evidence.has_value());
}

TEST(InferredRelationService, MutualMentionsGiveOneLinkFoundFirst) {
    // Titles match without regard to case: "apple" finds Apple and "pear" finds Pear. Either
    // direction would do, but a pair gets one link, and p comes first in the list.
    const QList<NoteSpec> notes = {{"p", "Pear", "an apple a day"}, {"q", "Apple", "pear trees"}};
    auto derived = derivedFor(notes, {});
    MemoryBlobs blobs;
    InferredRelationService service;
    service.derived = derived.get();
    blobs.attach(service);
    EXPECT_EQ(edgeList(wait(service.mentionEdges(inferenceNotes(notes)))), QStringList{"p->q mention"});
}

// Long enough that a few added characters change little of its fingerprint, and it names the
// Kitchen, which gives the link that gets dismissed.
const QString kGardenText = QStringLiteral(
    "Plans for the garden this year: raised beds along the south fence, tomatoes and beans in the first bed, "
    "herbs near the Kitchen door, a compost heap behind the shed, and a water butt under the gutter. "
    "Order seeds in February and start the seedlings on the window sill in March.");

TEST(InferredRelationService, DismissalSurvivesANewInstanceUntilTheTextChanges) {
    QList<NoteSpec> notes = {{"a", "Garden", kGardenText}, {"b", "Kitchen", "Paint and tiles."}};
    auto derived = derivedFor(notes, {});
    MemoryBlobs blobs;
    {
        InferredRelationService service;
        service.derived = derived.get();
        blobs.attach(service);
        const QList<InferredEdge> edges = wait(service.mentionEdges(inferenceNotes(notes)));
        ASSERT_EQ(edgeList(edges), QStringList{"a->b mention"});
        EXPECT_TRUE(wait(service.dismiss(edges[0])));
        EXPECT_TRUE(wait(service.mentionEdges(inferenceNotes(notes))).isEmpty());
    }
    ASSERT_TRUE(blobs.blobs.count(blob::kDismissed));
    {
        // As after a restart: a new instance reads the stored dismissal.
        InferredRelationService service;
        service.derived = derived.get();
        blobs.attach(service);
        EXPECT_TRUE(wait(service.mentionEdges(inferenceNotes(notes))).isEmpty());
    }
    // A small edit keeps the dismissal; rewriting the text revokes it and rewrites the blob.
    notes[0].text = kGardenText + " Beans!";
    // Checks the premise of the next part: the edit moves the fingerprint by 6 bits at most, a
    // distance at which a dismissal still holds.
    ASSERT_LE(hamming(simhash32(kGardenText), simhash32(notes[0].text)), 6);
    auto edited = derivedFor(notes, {});
    {
        InferredRelationService service;
        service.derived = edited.get();
        blobs.attach(service);
        EXPECT_TRUE(wait(service.mentionEdges(inferenceNotes(notes))).isEmpty());
    }
    // The new text still names the Kitchen, so the mention is found again and only the dismissal
    // could hide it.
    notes[0].text = "Completely different words now: the Kitchen is where we cook soups and stews in winter.";
    auto rewritten = derivedFor(notes, {});
    InferredRelationService service;
    service.derived = rewritten.get();
    blobs.attach(service);
    const int writesBefore = blobs.writes;
    EXPECT_EQ(edgeList(wait(service.mentionEdges(inferenceNotes(notes)))), QStringList{"a->b mention"});
    // The changed blob may be saved after the links are returned, so the write count is read once
    // nothing is pending.
    ASSERT_TRUE(test::waitUntil([&] { return service.pendingSaves() == 0; }));
    EXPECT_EQ(blobs.writes, writesBefore + 1);
    // The outdated entry is taken out of the blob, not merely passed over.
    EXPECT_TRUE(blob::decodeDismissals(blobs.blobs[blob::kDismissed], nullptr).empty());
}

class InferredRelationVaultTest : public test::VaultTest {};

TEST_F(InferredRelationVaultTest, DismissalsAreStoredEncryptedInTheVault) {
    useFastKdf();
    auto repo = open("pw");
    EncryptedRepo::setCurrent(repo.get());
    // The services in this test get no read and write callbacks, so they go through the shared
    // store, which is bound to this repository here.
    inferredRelationStore().bind(*repo);
    const QList<NoteSpec> notes = {{"a", "Garden", "The Kitchen is green."}, {"b", "Kitchen", "Tiles."}};
    auto derived = derivedFor(notes, {});
    {
        InferredRelationService service;
        service.derived = derived.get();
        const QList<InferredEdge> edges = wait(service.mentionEdges(inferenceNotes(notes)));
        ASSERT_EQ(edges.size(), 1);
        EXPECT_TRUE(wait(service.dismiss(edges[0])));
    }
    const QByteArray onDisk = test::readBytes(path("derived/graph_inferred_dismissed.enc.json"));
    ASSERT_FALSE(onDisk.isEmpty());
    EXPECT_FALSE(onDisk.contains("a|b"));
    InferredRelationService later;
    later.derived = derived.get();
    EXPECT_TRUE(wait(later.mentionEdges(inferenceNotes(notes))).isEmpty());
    ASSERT_TRUE(later.dismissals().has_value());
    EXPECT_EQ(later.dismissals()->count("a|b"), 1u);
    // `repo` ends with this test, so the global pointer to it is cleared first.
    EncryptedRepo::setCurrent(nullptr);
}

TEST(InferredRelationService, WithoutAVaultStoreTheDismissalIsNotSaved) {
    EncryptedRepo::setCurrent(nullptr);
    const QList<NoteSpec> notes = {{"a", "Garden", "The Kitchen is green."}, {"b", "Kitchen", "Tiles."}};
    auto derived = derivedFor(notes, {});
    InferredRelationService service;
    service.derived = derived.get();
    const QList<InferredEdge> edges = wait(service.mentionEdges(inferenceNotes(notes)));
    ASSERT_EQ(edges.size(), 1);
    // Finding links works without a store; just the saving fails, and the caller learns it from
    // the false result.
    EXPECT_FALSE(wait(service.dismiss(edges[0])));
}

TEST(InferredRelationService, ScansOnlyChangedNotesAndLargeSetsInTheBackground) {
    QList<NoteSpec> notes;
    // The notes form a ring: each names the next one, and n59 names Topic 0, which gives 60 links.
    // "see Topic 10 here" also contains the letters of "Topic 1", so a match on part of a number
    // would raise the count.
    for (int i = 0; i < 60; ++i)
        notes.append({QStringLiteral("n%1").arg(i), QStringLiteral("Topic %1").arg(i),
                      QStringLiteral("see Topic %1 here").arg((i + 1) % 60)});
    auto derived = derivedFor(notes, {});
    MemoryBlobs blobs;
    InferredRelationService service;
    service.derived = derived.get();
    blobs.attach(service);
    EXPECT_EQ(wait(service.mentionEdges(inferenceNotes(notes))).size(), 60);
    EXPECT_EQ(service.lastScanCount(), 60);
    EXPECT_EQ(wait(service.mentionEdges(inferenceNotes(notes))).size(), 60);
    EXPECT_EQ(service.lastScanCount(), 0);
    notes[3].text = "nothing now";
    auto changed = derivedFor(notes, {});
    service.derived = changed.get();
    EXPECT_EQ(wait(service.mentionEdges(inferenceNotes(notes))).size(), 59);
    EXPECT_EQ(service.lastScanCount(), 1);
    // A new title list scans everything again.
    notes[10].title = "Renamed";
    // n9 still says "Topic 10", a title that no longer exists, so 59 falls to 58. The derived
    // service was not rebuilt, which shows that titles are taken from the notes passed in. A new
    // title may occur in any text, hence the full scan of 60.
    EXPECT_EQ(wait(service.mentionEdges(inferenceNotes(notes))).size(), 58);
    EXPECT_EQ(service.lastScanCount(), 60);
}

TEST(InferredRelationService, ResetDuringARunGivesTheEmptyResult) {
    const QList<NoteSpec> notes = {{"a", "Garden", "The Kitchen is green."}, {"b", "Kitchen", "Tiles."}};
    auto derived = derivedFor(notes, {});
    InferredRelationService service;
    service.derived = derived.get();
    // Reading takes 30 ms while the reset below fires after 5 ms, so the reset falls in the middle
    // of the run.
    service.readBlob = [](QString) -> QCoro::Task<std::optional<QByteArray>> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(30);
        co_await timer;
        co_return std::nullopt;
    };
    // Set before the wait because the timer needs the event loop, which runs while the test waits
    // for the task.
    QTimer::singleShot(5, [&] { service.reset(); });
    const InferredResult r = wait(service.inferredEdges(inferenceNotes(notes)));
    // Results worked out across a reset belong to the old state, so the run gives none of them,
    // not even the link that does exist.
    EXPECT_TRUE(r.edges.isEmpty());
    EXPECT_EQ(r.semantic, (SemanticState{SemanticStatus::off, 0, 0}));
    // The next run, in the new generation, finds the link.
    const InferredResult again = wait(service.inferredEdges(inferenceNotes(notes)));
    EXPECT_EQ(edgeList(again.edges), QStringList{"a->b mention"});
    EXPECT_EQ(again.semantic.status, SemanticStatus::unavailable);
}

TEST(InferredRelationService, SemanticPairsJoinTheMentionLinks) {
    const QList<NoteSpec> notes = {
        {"a", "Garden", "The Kitchen is green.", false, false, 100},
        {"b", "Kitchen", "Tiles.", false, false, 200},
        {"c", "Older", "", false, false, 50},
        {"d", "Newer", "", false, false, 500},
        {"e", "Chat one", "", false, true, 900},
        {"f", "Chat two", "", false, true, 10},
        {"g", "Locked", "", true},
        {"h", "Written", "", false, false, 1},
        {"i", "Same time", "", false, false, 500},
    };
    // This written link runs from h to c, yet it also blocks the semantic pair given as c and h:
    // direction does not matter.
    auto derived = derivedFor(notes, {{"h", "c"}});
    MemoryBlobs blobs;
    InferredRelationService service;
    service.derived = derived.get();
    blobs.attach(service);
    // The order of ids in a pair does not set the link's direction; the service derives it. c was
    // created at 50 and d at 500, so d links to c. e is newer than c, yet the link runs c to e
    // because e is imported. d and i both have 500, so the lower id d is the source.
    service.semanticSource = [](QList<InferenceNote>) -> QCoro::Task<std::pair<QList<SemanticPair>, SemanticState>> {
        co_return std::pair<QList<SemanticPair>, SemanticState>{
            {{"a", "b", 0.9, 1, 1, 2.5},
             {"c", "d", 0.8, 1, 1, 2.0},
             {"c", "e", 0.8, 1, 2, 1.9},
             {"e", "f", 0.8, 1, 1, 1.8},
             {"a", "g", 0.8, 1, 1, 1.7},
             {"c", "h", 0.8, 1, 1, 1.6},
             {"d", "i", 0.8, 1, 1, 1.5},
             {"a", "zz", 0.8, 1, 1, 1.4}},
            SemanticState{SemanticStatus::ready, 0, 0}};
    };
    const InferredResult r = wait(service.inferredEdges(inferenceNotes(notes)));
    EXPECT_EQ(r.semantic.status, SemanticStatus::ready);
    // The mention keeps its kind and direction and gains the evidence; newer links to older;
    // the other note links to the imported one; two imported notes, a locked note, a written
    // pair and an unknown note give nothing; equal times run from the lower id.
    EXPECT_EQ(edgeList(r.edges), (QStringList{"a->b mention", "d->c semantic", "c->e semantic", "d->i semantic"}));
    // The semantic pair a and b does not add a second edge. By age alone it would run from b (200)
    // to a (100), but the mention's direction stays, and its anchor too.
    ASSERT_TRUE(r.edges[0].evidence.has_value());
    EXPECT_EQ(r.edges[0].evidence->z, 2.5);
    EXPECT_EQ(r.edges[0].anchor, "Kitchen");
}

TEST(InferredRelationService, CachedAiVerdictsJoinTheLinks) {
    const QList<NoteSpec> notes = {
        {"a", "Garden", kGardenText},
        {"b", "Kitchen", "Paint and tiles."},
        {"c", "Humus", "Layers of green and brown."},
        {"d", "Chat about beds", "We talked about raised beds.", false, true},
        {"e", "Locked", "Private.", true},
        {"f", "Fence", "Posts and wire."},
        {"g", "Gate", "Hinges."},
    };
    auto derived = derivedFor(notes, {});
    const qint64 simA = simhash32(kGardenText), simC = simhash32("Layers of green and brown.");
    // The map key has the two ids in sorted order, while the record keeps its own source and
    // target: "c|d" holds d to c. The last two values are the fingerprints of the texts the
    // verdict was made for, in key order, and nothing when unknown.
    std::map<QString, AiRecord> records = {
        // Confirms the mention a->b: the link becomes an AI link.
        {"a|b", {"a", "b", AiLinkRelation::buildsOn, "Kitchen plans", "m1", "", std::nullopt, std::nullopt}},
        // An AI-only link, anchored in the source.
        {"a|c", {"a", "c", AiLinkRelation::supports, "Compost feeds beds", "m1", "compost heap", simA, simC}},
        // Suggested from the imported chat: the link runs to the chat, without an anchor.
        {"c|d", {"d", "c", std::nullopt, "", "m2", "beds", std::nullopt, std::nullopt}},
        // Unrelated: no link of its own.
        {"f|g", {"f", "g", AiLinkRelation::unrelated, "no", "m1", "", std::nullopt, std::nullopt}},
        // A locked note: dropped.
        {"a|e", {"a", "e", AiLinkRelation::example, "", "m1", "", std::nullopt, std::nullopt}},
        // Written when g's text was different: dropped.
        {"c|g", {"c", "g", AiLinkRelation::sameTopic, "", "m1", "", simC, qint64(simhash32("Something else entirely, long ago."))}},
    };
    MemoryBlobs blobs;
    blobs.blobs[blob::kAi] = blob::encodeAi(records);
    InferredRelationService service;
    service.derived = derived.get();
    blobs.attach(service);
    const InferredResult r = wait(service.inferredEdges(inferenceNotes(notes)));
    // The garden text also mentions the fence: a plain mention without a verdict.
    EXPECT_EQ(edgeList(r.edges), (QStringList{"a->f mention", "a->b ai", "a->c ai", "c->d ai"}));
    ASSERT_EQ(r.edges.size(), 4);
    EXPECT_FALSE(r.edges[0].verdict.has_value());
    EXPECT_EQ(r.edges[1].anchor, "Kitchen");
    EXPECT_EQ(r.edges[1].verdict->relation, AiLinkRelation::buildsOn);
    EXPECT_EQ(r.edges[2].anchor, "compost heap");
    // The suggested anchor "beds" was for a link starting at d. The link now starts at c, whose
    // text does not hold that word, so it has no anchor.
    EXPECT_TRUE(r.edges[3].anchor.isEmpty());
    // A verdict without a relation still makes a link; it is the "unrelated" one, as f|g shows,
    // that makes none.
    EXPECT_FALSE(r.edges[3].verdict->relation.has_value());
    ASSERT_TRUE(test::waitUntil([&] { return service.pendingSaves() == 0; }));
    const auto saved = blob::decodeAi(blobs.blobs[blob::kAi]);
    // Records that can no longer count are removed from the blob, not just skipped, while the
    // unrelated verdict stays stored although it gives no link.
    EXPECT_EQ(saved.count("a|e"), 0u);
    EXPECT_EQ(saved.count("c|g"), 0u);
    EXPECT_EQ(saved.count("f|g"), 1u);
    // Fingerprints are filled in where they were missing.
    EXPECT_EQ(saved.at("a|b").simLo, simA);
}

TEST(InferredRelationService, SemanticComputationsRunOneAtATime) {
    InferredRelationService service;
    MemoryBlobs blobs;
    blobs.attach(service);
    QStringList log;
    int call = 0;
    service.semanticSource = [&](QList<InferenceNote>) -> QCoro::Task<std::pair<QList<SemanticPair>, SemanticState>> {
        const int n = ++call;
        log << QStringLiteral("start %1").arg(n);
        QTimer timer;
        timer.setSingleShot(true);
        // The first run is the slower one, 40 ms against 5. Run side by side, the log would read
        // start 1, start 2, end 2, end 1.
        timer.start(n == 1 ? 40 : 5);
        co_await timer;
        log << QStringLiteral("end %1").arg(n);
        // The first computation fails after its last log entry; a failure has to free the way for
        // the one waiting behind it.
        if (n == 1) throw std::runtime_error("vectors failed");
        co_return std::pair<QList<SemanticPair>, SemanticState>{{}, SemanticState{SemanticStatus::tooFew, 0, 0}};
    };
    auto first = service.semanticPairs({});
    // Both calls are made before either is waited for; otherwise there would be nothing to queue.
    auto second = service.semanticPairs({});
    EXPECT_THROW(wait(std::move(first)), std::runtime_error);
    EXPECT_EQ(wait(std::move(second)).second.status, SemanticStatus::tooFew);
    EXPECT_EQ(log, (QStringList{"start 1", "end 1", "start 2", "end 2"}));
}

TEST(InferredRelationFingerprints, HashesAndSnippets) {
    EXPECT_EQ(fnv32(""), 0x811C9DC5u);
    EXPECT_EQ(fnv32("a"), 0xE40C292Cu);
    // White space does not count, so a text of nothing else gives 0, which differs from the hash
    // of an empty string above.
    EXPECT_EQ(simhash32(" \n"), 0u);
    // A text of one letter gets the same value as the plain hash of that letter in lower case.
    EXPECT_EQ(simhash32("A"), fnv32("a"));
    EXPECT_EQ(simhash32("Hello World"), simhash32("helloworld"));
    EXPECT_EQ(simhash32(QString::fromUtf8("a\u3000b")), simhash32("ab")); // ideographic space is white space
    EXPECT_LE(hamming(simhash32("the quick brown fox jumps over the lazy dog"),
                      simhash32("the quick brown fox jumps over the lazy dog!")),
              6);
    // 0xF0 and 0x0F differ in all eight low bits: the xor is 0xFF.
    EXPECT_EQ(hamming(0xF0u, 0x0Fu), 8);
    // Unrelated texts are far apart, so rewriting a note ends its dismissals.
    const QStringList prose = {kGardenText, "Completely different words now: the Kitchen is where we cook soups and stews in winter.",
                               "Meeting notes for the quarterly budget review with the design team and the client."};
    for (int i = 0; i < prose.size(); ++i) {
        for (int j = i + 1; j < prose.size(); ++j) EXPECT_GT(hamming(simhash32(prose[i]), simhash32(prose[j])), 6) << i << j;
    }

    struct Case {
        QString text;
        int start, end;
        QString snippet;
    };
    const QString longText = QString(60, 'x') + " Plan " + QString(60, 'y');
    // The numbers are the start and end of the mention. The first text is cut at the full stop and
    // the exclamation mark, and runs of white space shrink to one space. In the long text, without
    // a sentence end, 48 characters are kept on each side, 47 letters and the space, and an
    // ellipsis marks each cut. The ideographic full stop ends a sentence too.
    const QList<Case> cases = {
        {"First. The Plan   is\tgood! Next.", 11, 15, "The Plan is good!"},
        {longText, 61, 65, QString::fromUtf8("…") + QString(47, 'x') + " Plan " + QString(47, 'y') + QString::fromUtf8("…")},
        {"Plan", 0, 4, "Plan"},
        {QString::fromUtf8("前文。计划在这里"), 3, 5, QString::fromUtf8("计划在这里")},
    };
    for (const Case &c : cases) EXPECT_EQ(mentionEvidence(c.text, c.start, c.end), c.snippet) << c.text.toStdString();
}

TEST(InferenceNote, FromEntry) {
    auto meta = std::make_shared<NoteMeta>(QStringLiteral("Soup chat"));
    // `hasNp` is what marks the note as locked, and the origin set below marks it as imported.
    meta->hasNp = true;
    meta->origin = QStringLiteral("claude");
    meta->updatedMs = 77;
    meta->tags = {"food", "chat"};
    const InferenceNote n = InferenceNote::fromEntry(NoteEntry("x1.md.enc", meta, QString()), TagService::instance());
    // The id is the file name without ".md.enc".
    EXPECT_EQ(n.id, "x1");
    EXPECT_EQ(n.title, "Soup chat");
    EXPECT_TRUE(n.locked);
    EXPECT_TRUE(n.imported);
    EXPECT_EQ(n.createdMs, 77); // no creation time: the update time
    EXPECT_EQ(n.tags, (QStringList{"food", "chat"}));
    // The entry shares `meta`, so a new one built from it sees this value; a real creation time
    // now wins over the update time 77.
    meta->createdMs = 5;
    EXPECT_EQ(InferenceNote::fromEntry(NoteEntry("x1.md.enc", meta, QString()), TagService::instance()).createdMs, 5);
    const InferenceNote plain = InferenceNote::fromEntry(NoteEntry("y.md.enc", std::make_shared<NoteMeta>(), QString()), TagService::instance());
    EXPECT_FALSE(plain.locked || plain.imported);
    EXPECT_EQ(plain.createdMs, 0);
}

TEST(InferredRelationBlobs, Formats) {
    // Dismissals: "v" is ignored; a value that is not a number ends the reading there.
    QString error;
    // A list of the wrong length is passed over ("skip"), 4.0 is read as 4, and the text "x" stops
    // the reading, so the valid "g|h" behind it is lost. What was read before stays: two entries,
    // with the error reported.
    const DismissalMap d = blob::decodeDismissals(
        R"({"v":7,"pairs":{"a|b":[1,2],"skip":[1],"c|d":[3,4.0],"e|f":["x",1],"g|h":[5,6]}})", &error);
    EXPECT_EQ(d.size(), 2u);
    EXPECT_EQ(d.at("c|d"), std::make_pair(qint64(3), qint64(4)));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(blob::decodeDismissals(blob::encodeDismissals(d), nullptr), d);
    EXPECT_EQ(blob::encodeDismissals({{"a|b", {1, 2}}}), QByteArray(R"({"v":1,"pairs":{"a|b":[1,2]}})"));

    // AI verdicts and the semantic cache need "v": 1.
    EXPECT_TRUE(blob::decodeAi(R"({"v":2,"pairs":{"a|b":{"s":"a","t":"b","sim":[null,null]}}})").empty());
    // Each bad record is dropped by itself here: "friends" is no known relation, and a "sim" list
    // needs two places. A relation that is not text counts as none, so "g|h" stays.
    const auto ai = blob::decodeAi(R"({"v":1,"pairs":{
        "a|b":{"s":"a","t":"b","rel":"buildsOn","why":"w","model":"m","anchor":"x","sim":[1,null]},
        "c|d":{"s":"c","t":"d","rel":"friends","sim":[null,null]},
        "e|f":{"s":"e","t":"f","sim":[1]},
        "g|h":{"s":"g","t":"h","rel":5,"sim":[null,2]}}})");
    ASSERT_EQ(ai.size(), 2u);
    EXPECT_EQ(ai.at("a|b").rel, AiLinkRelation::buildsOn);
    EXPECT_EQ(ai.at("a|b").simLo, 1);
    EXPECT_FALSE(ai.at("a|b").simHi.has_value());
    EXPECT_FALSE(ai.at("g|h").rel.has_value());
    EXPECT_EQ(blob::decodeAi(blob::encodeAi(ai)), ai);

    EXPECT_TRUE(blob::decodeSemantic(QByteArray(R"({"v":2,"model":"m"})")).model.isEmpty());
    // A fingerprint that is not a number and a pair without its other fields are left out, so one
    // of each remains.
    const SemanticCache sc = blob::decodeSemantic(QByteArray(
        R"({"v":1,"model":"e5","fps":{"a":3,"b":"x"},"pairs":[{"a":"a","b":"b","s":0.5,"ra":1,"rb":2,"z":1.5},{"a":"a"}]})"));
    EXPECT_EQ(sc.model, "e5");
    EXPECT_EQ(sc.fingerprints.size(), 1u);
    ASSERT_EQ(sc.pairs.size(), 1);
    EXPECT_EQ(sc.pairs[0], (SemanticPair{"a", "b", 0.5, 1, 2, 1.5}));
    EXPECT_EQ(blob::decodeSemantic(blob::encodeSemantic(sc)).pairs, sc.pairs);
    // The key sorts the two ids, so a pair has the same key whichever way round it is given.
    EXPECT_EQ(inferredPairKey("b", "a"), "a|b");
}

} // namespace
} // namespace zd::kg
