// The embedding service against a loopback embedding server speaking the OpenAI and the
// Ollama shapes: batches, what is sent (never hidden or protected notes), when a note is
// read again, model changes, refresh pauses, re-embedding with its progress and stop, and
// searches in place and in the background worker.
#include "core/ai/ai_note_visibility.h"
#include "core/ai/ai_service.h"
#include "core/ai/embedding_service.h"
#include "core/ai/ollama_provider.h"
#include "core/ai/openai_compatible_provider.h"
#include "utils/clock.h"

#include "loopback_embedding_server.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTemporaryDir>

using namespace zd;

namespace {

// Pads n to twelve decimal digits, so idOf(7) ends in 000000000007. The result has 36 characters,
// which is exactly the width of the id field in the vector file, so ids come back from a decode
// uncut.
QString idOf(int n) { return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

// Stored documents of one paragraph each.
Json docWith(const QString &text) {
    // The key in blocks, the block's own id and the entry in root must be the same string, because
    // root refers to blocks by that name.
    Json blocks = Json::object();
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", text.toStdString()}}}};
    return Json{{"doc", {{"root", Json::array({"p0"})}, {"blocks", blocks}}}};
}

// The service holds pointers to the store, the AI service and the clock, so those members are
// declared before it and are destroyed after it. The sets, notes and blobs below are read through
// lambdas at the time of a call, so a test can change them after SetUp.
class EmbeddingServiceTest : public ::testing::TestWithParam<AiProviderType> {
protected:
    test::LoopbackEmbeddingServer server;
    AiService ai;
    EmbeddingStore store;
    // Time moves only when a test sets or advances it, so pauses of seconds and checks a day apart
    // run without real waiting.
    ManualClock clock;
    EmbeddingService service{&store, &ai, &clock};
    QTemporaryDir dir;
    QHash<QString, Json> docs;
    QHash<QString, QByteArray> blobs;
    QSet<QString> hidden;
    QSet<QString> protectedIds;

    void SetUp() override {
        // Has to be installed before configure(), whose ai.init() is the first point at which a
        // provider can be asked for. It builds the real provider classes, so the requests that
        // reach the loopback server have their real shape.
        ai.setProviderFactoryForTesting([](const AiConfig &c) -> std::shared_ptr<AiProvider> {
            if (c.providerType == AiProviderType::ollama) {
                auto p = std::make_shared<OllamaProvider>(c.baseUrl, c.model);
                p->setTimeoutsForTesting(AiTimeouts{3000, 3000});
                return p;
            }
            auto p = std::make_shared<OpenAiCompatibleProvider>(c.baseUrl, c.apiKey, c.model, false);
            p->setTimeoutsForTesting(AiTimeouts{3000, 3000});
            return p;
        });
        // This is one object for the whole process, so whatever a test leaves in it is seen by the
        // next one. That is why the reveal flag is reset here and both sources are set again for
        // each fixture.
        AiNoteVisibility &v = AiNoteVisibility::instance();
        v.hiddenRevealed = false;
        v.setHiddenIdsSource([this] { return hidden; });
        v.setNpIdsSource([this] { return protectedIds; });
        configure(QStringLiteral("word-vectors"));
        open();
    }
    void TearDown() override {
        // Both sources capture this fixture. They must be emptied before it is destroyed, or the
        // singleton would keep lambdas pointing at a dead object.
        AiNoteVisibility::instance().setHiddenIdsSource({});
        AiNoteVisibility::instance().setNpIdsSource({});
    }

    // Changes the AI configuration and leaves the store alone, so a second call with another name
    // produces a store full of vectors from the previous model. The server is told to report the
    // same name, which keeps the configured and the reported model equal.
    void configure(const QString &model) {
        AiConfig c;
        c.providerType = GetParam();
        c.apiKey = QStringLiteral("sk-test-0123456789abcdefghij");
        c.baseUrl = server.baseUrl();
        c.model = QStringLiteral("chat");
        c.enabled = true;
        c.embeddingModel = model;
        server.modelReported = model;
        test::wait(ai.init(c));
    }
    void open() {
        // The key is taken by value because this is a coroutine: a parameter held by reference
        // could be gone by the time a suspended body resumes. An absent key gives nullopt, which
        // is not an error.
        EmbeddingBlobReader reader = [this](QString key) -> QCoro::Task<std::optional<QByteArray>> {
            if (!blobs.contains(key))
                co_return std::nullopt;
            co_return blobs.value(key);
        };
        // Keeps the bytes in memory and leaves an empty file with the .enc.json ending on disk,
        // since the loader looks for that file when the store is opened again. The co_return also
        // makes the lambda a coroutine, which it must be to return a Task.
        EmbeddingBlobWriter writer = [this](QString key, QByteArray bytes) -> QCoro::Task<void> {
            blobs.insert(key, bytes);
            QDir().mkpath(dir.filePath(QStringLiteral("derived/emb")));
            QFile f(dir.filePath(key + QStringLiteral(".enc.json")));
            if (!f.open(QIODevice::WriteOnly))
                throw IoError(QStringLiteral("cannot write"));
            co_return;
        };
        // The text of a note comes from here, so replacing an entry in docs is how a test edits a
        // note.
        EmbeddingService::PrimaryJsonReader primary = [this](QString id) -> QCoro::Task<std::optional<Json>> {
            if (!docs.contains(id))
                co_return std::nullopt;
            co_return docs.value(id);
        };
        test::wait(service.init(dir.path(), {}, {}, reader, primary, writer));
    }
    // Registers the document and returns the note that refers to it. The id is carried by the file
    // name alone, and body stays empty, so the text sent is the title plus the document's
    // paragraph. A second call with the same n replaces the document.
    EmbedNote note(int n, const QString &title, const QString &text) {
        docs.insert(idOf(n), docWith(text));
        EmbedNote e;
        e.filePath = QStringLiteral("/vault/notes/") + idOf(n) + QStringLiteral(".md.enc");
        e.title = title;
        return e;
    }
    // Forty notes on everyday things; note 7 is about cats and never says "feline".
    QList<EmbedNote> fortyNotes() {
        // Topics repeat every five notes, but the week number keeps the texts distinct. Without
        // the special case note 7 would get topic 7 % 5 = 2, bread baking.
        static const QStringList topics = {QStringLiteral("tomato garden"), QStringLiteral("bicycle repair"),
                                           QStringLiteral("bread baking"), QStringLiteral("tax forms"),
                                           QStringLiteral("piano practice")};
        QList<EmbedNote> out;
        for (int i = 0; i < 40; ++i) {
            if (i == 7)
                out << note(i, QStringLiteral("Whiskers"), QStringLiteral("My cat sleeps all day and chases the kitten."));
            else
                out << note(i, QStringLiteral("Note %1").arg(i), topics[i % topics.size()] + QStringLiteral(" week %1").arg(i));
        }
        return out;
    }
};

TEST(EmbeddingTextHash, IsFnv1aOverUtf16CodeUnits) {
    // No round runs for an empty text, so the result is the FNV offset basis itself.
    EXPECT_EQ(EmbeddingService::embeddingTextHash(QString()), 2166136261u);
    // For ASCII the code units and the UTF-8 bytes have the same values, so this is the ordinary
    // 32-bit FNV-1a value of "abc" and also fixes the order of xor before multiply.
    EXPECT_EQ(EmbeddingService::embeddingTextHash(QStringLiteral("abc")), 440920331u);
    // "é" is one code unit above 127; as UTF-8 it would be two bytes.
    quint32 bytes = 2166136261u;
    // Five rounds here, two bytes and then three, against two rounds over code units. The cast to
    // quint8 matters where char is signed: a byte such as 0xC3 would otherwise be sign-extended
    // and change the upper bits too.
    for (const char c : QStringLiteral("é语").toUtf8())
        bytes = (bytes ^ quint8(c)) * 16777619u;
    EXPECT_NE(EmbeddingService::embeddingTextHash(QStringLiteral("é语")), bytes);
}

TEST(EmbeddingText, ABodyWithoutDocumentTextLosesItsFrontMatter) {
    EmbedNote n;
    // The title is still empty, so no title line is put in front. The blank line after the closing
    // dashes goes together with the front matter.
    n.body = QStringLiteral("---\ntags: [x]\n---\n\nOnly this line.");
    EXPECT_EQ(EmbeddingService::composeNoteText(n, std::nullopt), QStringLiteral("Only this line."));
    n.title = QStringLiteral("T");
    // Document text takes the place of the body, which is still set here and must not appear in
    // the result.
    EXPECT_EQ(EmbeddingService::composeNoteText(n, QStringLiteral("doc\n")), QStringLiteral("T\ndoc\n"));
    EmbedNote masked;
    masked.title = QStringLiteral("Locked");
    masked.body = QStringLiteral("(Encrypted)");
    masked.bodyMasked = true;
    // A masked body holds a placeholder and not the note's words, so only the title and its line
    // break remain.
    EXPECT_EQ(EmbeddingService::composeNoteText(masked, std::nullopt), QStringLiteral("Locked\n"));
    // The title "T" is still set, so the text before the cut is longer than 9000 units. The limit
    // applies to the composed text, title included.
    n.body = QString(9000, QLatin1Char('x'));
    EXPECT_EQ(EmbeddingService::composeNoteText(n, std::nullopt).size(), EmbeddingService::kMaxTextUnits);
}

TEST_P(EmbeddingServiceTest, FortyNotesEmbedAndFelineFindsTheCatNote) {
    ASSERT_TRUE(service.isAvailable());
    const QList<EmbedNote> notes = fortyNotes();
    EXPECT_EQ(test::wait(service.generateForAll(notes)), 40);
    EXPECT_EQ(store.count(), 40);
    EXPECT_FALSE(service.progress());
    const QByteArray path = GetParam() == AiProviderType::ollama ? "/api/embed" : "/embeddings";
    // One request per note: the forty notes are not gathered into a shared request.
    ASSERT_EQ(server.requests.size(), 40);
    EXPECT_TRUE(server.requests[0].path.endsWith(path)) << server.requests[0].path.toStdString();
    // The file on disk is the store's own: the blob, 40 rows of the server's length.
    const auto decoded = decodeEmbeddingVectors(blobs.value(QStringLiteral("derived/emb/vectors")));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 40);
    EXPECT_EQ(int(decoded->begin()->second.size()), server.dims);

    // No note contains the word, so a hit can only come from comparing vectors. The minimum score
    // of 0.3 keeps weak matches out.
    const auto hits = test::wait(service.search(QStringLiteral("feline"), 5, 0.3));
    ASSERT_FALSE(hits.isEmpty());
    EXPECT_EQ(hits[0].first, idOf(7));
    // Unchanged notes are not sent again the same day.
    server.requests.clear();
    EXPECT_EQ(test::wait(service.generateForAll(notes)), 0);
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_P(EmbeddingServiceTest, HiddenAndProtectedNotesNeverReachTheServer) {
    QList<EmbedNote> notes = {note(1, QStringLiteral("Open"), QStringLiteral("public words")),
                              note(2, QStringLiteral("Hidden"), QStringLiteral("zanzibar hidden words")),
                              note(3, QStringLiteral("Locked"), QStringLiteral("quixotic locked words")),
                              note(4, QStringLiteral("Own password"), QStringLiteral("marmalade secret words"))};
    // Three separate routes to exclusion: the hidden set, the protected set and the flag on the
    // note itself. Leaving out any one of them would raise the counts below.
    hidden = {idOf(2)};
    protectedIds = {idOf(3)};
    notes[3].hasOwnPassword = true;
    // Even while the library shows hidden notes, embedding does not send them.
    AiNoteVisibility::instance().hiddenRevealed = true;
    EXPECT_EQ(test::wait(service.generateForAll(notes)), 1);
    // A full re-embed ignores what is already stored, but has to apply the same exclusions as the
    // ordinary run.
    EXPECT_EQ(test::wait(service.reEmbedAll(notes)), 1);
    AiNoteVisibility::instance().hiddenRevealed = false;
    const QByteArray log = server.allBodies();
    // "Hidden" and "Locked" are titles, so this covers titles as well as text. The log holds the
    // bodies of both runs.
    for (const char *secret : {"zanzibar", "quixotic", "marmalade", "Hidden", "Locked"})
        EXPECT_FALSE(log.contains(secret)) << secret;
    EXPECT_TRUE(log.contains("public words"));
    EXPECT_EQ(store.noteIds(), QStringList{idOf(1)});
}

TEST_P(EmbeddingServiceTest, NotesAreReadAgainOnlyAfterADay) {
    EmbedNote n = note(1, QStringLiteral("T"), QStringLiteral("garden beans"));
    ASSERT_TRUE(test::wait(service.generateForNote(n)));
    const qint64 first = *store.lastCheckedMs(idOf(1));
    struct Case {
        qint64 laterHours;
        bool checkMoves;
    } cases[] = {{23, false}, {25, true}};
    // The order of the cases matters, as both compare with the first check time. At 23 hours the
    // note is not examined and the time stays. At 25 hours it is examined, the text turns out
    // unchanged, and just the check time moves without a request.
    for (const Case &c : cases) {
        clock.setNow(first + c.laterHours * 3'600'000);
        server.requests.clear();
        EXPECT_FALSE(test::wait(service.generateForNote(n))) << c.laterHours;
        EXPECT_TRUE(server.requests.isEmpty()) << "unchanged text sent again after " << c.laterHours << "h";
        EXPECT_EQ(*store.lastCheckedMs(idOf(1)) != first, c.checkMoves) << c.laterHours;
    }
    // A changed text is embedded again at the next examination.
    docs.insert(idOf(1), docWith(QStringLiteral("garden peas")));
    // The last examination was 25 hours after the first, so another 25 hours puts this one more
    // than a day after it. Without the step the new text would go unnoticed.
    clock.setNow(clock.nowMs() + 25 * 3'600'000);
    EXPECT_TRUE(test::wait(service.generateForNote(n)));
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_P(EmbeddingServiceTest, AModelChangeDropsTheOldVectorsAndSearchWaitsForTheNewOnes) {
    ASSERT_EQ(test::wait(service.generateForAll(fortyNotes())), 40);
    configure(QStringLiteral("other-model"));
    server.requests.clear();
    // Vectors of another model only: the query is not even sent.
    EXPECT_TRUE(test::wait(service.search(QStringLiteral("cat"), 5)).isEmpty());
    EXPECT_TRUE(server.requests.isEmpty());
    // Opening again purges them; a re-embed makes all forty with the new model.
    test::wait(service.dispose());
    open();
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(test::wait(service.reEmbedAll(fortyNotes())), 40);
    EXPECT_TRUE(store.anyModelMatches(QStringLiteral("other-model")));
    EXPECT_FALSE(store.anyModelMatches(QStringLiteral("word-vectors")));
}

TEST_P(EmbeddingServiceTest, ABurstOfRefreshesEmbedsOnceAfterThePause) {
    EmbedNote n = note(1, QStringLiteral("T"), QStringLiteral("ink words"));
    ASSERT_TRUE(test::wait(service.generateForNote(n)));
    server.requests.clear();
    // Refreshes happen at 0, 5 and 10 seconds and the loop ends at 15. A pause counted from the
    // first refresh would be over by then, so the empty request list shows that each refresh
    // restarts it.
    for (int i = 0; i < 3; ++i) {
        service.refreshForNote(n);
        clock.advance(5'000);
    }
    EXPECT_TRUE(server.requests.isEmpty());
    // Five seconds have passed since the last refresh, so this makes 14,999 ms and the next step
    // exactly 15,000.
    clock.advance(9'999);
    EXPECT_TRUE(server.requests.isEmpty()) << "embedded before 15 s after the last change";
    clock.advance(1);
    // The clock starts the work, but the request and the flush finish on the event loop, so the
    // test has to wait. The text never changed and no day has passed, yet it is sent: a refresh is
    // not held back by those checks.
    ASSERT_TRUE(test::waitUntil([&] { return store.count() == 1 && !server.requests.isEmpty() && !store.vectorsDirty(); }));
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_FALSE(service.refreshPending(idOf(1)));
}

TEST_P(EmbeddingServiceTest, ReEmbedSkipsProtectedNotesAndAStopFlushesAndClearsProgress) {
    QList<EmbedNote> notes;
    for (int i = 0; i < 120; ++i) {
        notes << note(i, QStringLiteral("N%1").arg(i), QStringLiteral("word%1 text").arg(QChar(u'a' + i % 26)));
        // Every sixth note is protected: 20 of 120, which leaves the 100 that both the result and
        // the total count.
        notes.last().hasOwnPassword = i % 6 == 0;
    }
    QList<EmbedProgress> events;
    EXPECT_EQ(test::wait(service.reEmbedAll(notes, [&](const EmbedProgress &p) {
                  events << p;
                  return true;
              })),
              100);
    ASSERT_EQ(events.size(), 100);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(events[i].done, i + 1);
        EXPECT_EQ(events[i].total, 100);
    }
    EXPECT_FALSE(service.progress());

    // Stopped at the eleventh note: ten made, written, no progress left showing.
    events.clear();
    int progressSignals = 0;
    QObject::connect(&service, &EmbeddingService::progressChanged, &service, [&] { ++progressSignals; });
    EXPECT_EQ(test::wait(service.reEmbedAll(notes, [&](const EmbedProgress &p) {
                  events << p;
                  // The callback runs before its note is embedded, so refusing at done = 11 leaves
                  // ten made while eleven events were recorded.
                  return p.done <= 10;
              })),
              10);
    EXPECT_EQ(events.size(), 11);
    EXPECT_FALSE(service.progress());
    EXPECT_GT(progressSignals, 0);
    EXPECT_FALSE(store.vectorsDirty());
    const auto decoded = decodeEmbeddingVectors(blobs.value(QStringLiteral("derived/emb/vectors")));
    ASSERT_TRUE(decoded);
    // Ten and not a hundred: a re-embed discards the vectors of the earlier run, so a stopped one
    // leaves just what it had made so far.
    EXPECT_EQ(decoded->size(), 10);
}

TEST_P(EmbeddingServiceTest, WorkerAndInPlaceSearchesAgree) {
    // 51 vectors go to the worker, 50 stay in place; both must rank the same.
    QList<EmbedNote> notes;
    // The remainders by 3 and 5 give four distinct texts, for example "cat fish dog rock" for note
    // 0, so many notes have equal scores.
    for (int i = 0; i < 51; ++i)
        notes << note(i, QString(), QStringLiteral("cat %1 dog %2").arg(i % 3 ? "bird" : "fish").arg(i % 5 ? "tree" : "rock"));
    ASSERT_EQ(test::wait(service.generateForAll(notes)), 51);
    const auto worker = test::wait(service.search(QStringLiteral("cat fish"), 60, 0.1));
    const std::vector<double> raw = server.vectorOf(QStringLiteral("cat fish"));
    // The query is narrowed to 32-bit floats as the stored vectors are. Comparing the doubles
    // directly could change the last digits, and the scores below are compared exactly.
    const EmbeddingVector q = toFloat32(QList<double>(raw.begin(), raw.end()));
    const auto inPlace = store.search(q, std::nullopt, 60, 0.1);
    ASSERT_EQ(worker.size(), inPlace.size());
    QHash<QString, double> byId;
    // Notes with equal scores are matched by id and not by position. The -1 default makes an id
    // missing from the in-place result fail the comparison.
    for (const auto &[id, s] : inPlace)
        byId.insert(id, s);
    for (const auto &[id, s] : worker)
        EXPECT_EQ(byId.value(id, -1), s) << id.toStdString();
    // Leaves 50 vectors, so the next search takes the in-place path. The result may shrink by one,
    // and only if the removed note had been a hit.
    store.remove(idOf(50));
    const auto small = test::wait(service.search(QStringLiteral("cat fish"), 60, 0.1));
    EXPECT_EQ(small.size(), worker.size() - (byId.contains(idOf(50)) ? 1 : 0));
}

TEST_P(EmbeddingServiceTest, RelatedNotesNeverIncludeTheNoteItself) {
    QList<EmbedNote> notes = {note(1, QString(), QStringLiteral("cat nap")), note(2, QString(), QStringLiteral("cat nap time")),
                              note(3, QString(), QStringLiteral("cat nap place"))};
    ASSERT_EQ(test::wait(service.generateForAll(notes)), 3);
    // The set holds ids to leave out. Note 1 would match itself perfectly, so it has to be dropped
    // as well, and note 2 is what remains.
    const auto related = test::wait(service.findRelated(idOf(1), QSet<QString>{idOf(3)}));
    ASSERT_EQ(related.size(), 1);
    EXPECT_EQ(related[0].first, idOf(2));
}

TEST_P(EmbeddingServiceTest, AFailingServerReportsThroughTheCallbackWithoutItsKey) {
    // A vector of the current model has to exist first, because a search with no matching vectors
    // sends no query and would not meet the failing server.
    ASSERT_EQ(test::wait(service.generateForAll({note(1, QString(), QStringLiteral("cat"))})), 1);
    server.failStatus = 500;
    QString reported;
    // The failure arrives as text in the callback and not as an exception, and the search still
    // returns an empty list.
    const auto hits = test::wait(service.search(QStringLiteral("cat"), 5, std::nullopt, [&](const QString &e) { reported = e; }));
    EXPECT_TRUE(hits.isEmpty());
    EXPECT_FALSE(reported.isEmpty());
    // This literal must stay equal to the key set in configure(), or the check would pass without
    // testing anything.
    EXPECT_FALSE(reported.contains(QStringLiteral("sk-test-0123456789abcdefghij")));
}

// Runs each TEST_P above once per provider. The returned names become part of the test names,
// where GoogleTest accepts no spaces or punctuation such as dashes.
INSTANTIATE_TEST_SUITE_P(Providers, EmbeddingServiceTest,
                         ::testing::Values(AiProviderType::openaiCompatible, AiProviderType::ollama),
                         [](const auto &info) { return info.param == AiProviderType::ollama ? "Ollama" : "OpenAI"; });

} // namespace
