/*
 * Runs InkTextService against a scripted recogniser and an in-memory vault, from a saved blob to
 * the text found in a note. A save queues a job; the job asks whether the note has its own
 * password, sends the writing strokes to the host, stores the answer in the cache and announces
 * the note. The cache is written to the vault later, after a quiet time. A test therefore calls
 * start(), saves, and waits with settle() before it looks at anything. The lookup tests at the end
 * need no running service and call static functions on documents and strokes.
 */
#include "core/ink/ink_model.h"
#include "core/ink_text/ink_text_service.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

using namespace zd;
using zd::channel::Reply;
using namespace std::chrono_literals;

namespace {

// Lower-case hex of the plain bytes, the form in which save() hands the service a blob's hash.
QString shaOf(const QByteArray &b) {
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
}

// `rows` rows of zigzag letters (one stroke each, ids from `firstId`), 60 apart.
QList<InkEntityPtr> letterRows(const QList<int> &rows, InkTool tool = InkTool::pen, qint64 firstId = 1) {
    QList<InkEntityPtr> out;
    // Ids run on across the rows, so rows of 4 and 3 letters hold strokes 1 to 4 and 5 to 7. The
    // tests that check which strokes belong to a line count on this.
    qint64 id = firstId;
    for (qsizetype r = 0; r < rows.size(); ++r)
        for (int i = 0; i < rows[r]; ++i) {
            InkStroke s;
            s.id = id++;
            s.tool = tool;
            const double x = 20 + 14 * i;
            const double base = 100 + 60 * r;
            s.points = {InkPoint::at(x, base), InkPoint::at(x + 3, base - 20), InkPoint::at(x + 6, base),
                        InkPoint::at(x + 10, base - 20)};
            out << StrokeEntity::fromStroke(s);
        }
    return out;
}

// The top comes before the left here, the reverse of fromLTWH. The default id lies far above the
// stroke ids the tests use.
InkEntityPtr textBox(double top, double left, const QString &text, qint64 id = 900) {
    TextBoxEntity::Fields f;
    f.id = id;
    f.bbox = InkRect::fromLTWH(left, top, 100, 30);
    f.text = text;
    return std::make_shared<TextBoxEntity>(f);
}

// A recogniser host that reads every line as "line N" and records the requests.
struct Recogniser {
    // Holds recognitions only; capability questions are answered without being recorded, so its
    // size is the number of blobs or selections sent.
    QList<QVariantMap> requests;
    QString version = QStringLiteral("tesseract-5.3.0|eng");
    std::optional<Reply> next; // a one-time answer in place of the reading
    bool available = true;
    bool needsModel = false;
    // Called while a request is answered (to act in the middle of a job).
    std::function<void()> during;

    InkTextChannel channel() {
        // The host is a member declared before the service, so it is still there when the service
        // is destroyed; this lambda relies on that.
        return [this](QString method, QVariantMap args) -> QCoro::Task<Reply> {
            if (method == QLatin1String("capability"))
                co_return Reply::success(QVariantMap{{"available", available}, {"recognizerVersion", version},
                                                     {"supportedLanguages", QVariantList{"en-US"}},
                                                     {"needsModel", needsModel}});
            requests << args;
            // Runs while the service is still waiting for this reply, so whatever it saves queues
            // up behind the running job.
            if (during)
                during();
            if (next) {
                // Taken out before it is returned, so that the request after it gets an ordinary
                // reading again.
                const Reply r = *next;
                next.reset();
                co_return r;
            }
            QVariantList texts;
            for (int i = 0; i < args.value("lines").toList().size(); ++i)
                texts << QStringLiteral("line %1").arg(i + 1);
            co_return Reply::success(QVariantMap{{"texts", texts}, {"recognizerVersion", version}});
        };
    }
};

// The maps and lists of the fixture take the place of the vault, the attachments and the password
// records, and the operations given to the service read and change them directly. A test steers
// the service by filling them, and sees what it did by looking at them afterwards.
class InkTextServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        service = std::make_unique<InkTextService>(std::make_unique<InkTextBridge>(
            host.channel(), InkTextBridge::thisPlatform(), std::nullopt, QList<QLocale>{}, QLocale(QLocale::English)));
        // Short waits in place of the service's own, so that a test need not sit through the real
        // quiet time before a cache write.
        service->setDurations(1ms, 20ms, 1000ms);
        InkTextOperations ops;
        ops.readVaultBlob = [this](QString name) -> QCoro::Task<std::optional<QByteArray>> {
            // A missing blob is nullopt and not empty bytes, as on a first start, when no cache
            // has been stored yet.
            co_return vaultBlobs.contains(name) ? std::optional<QByteArray>(vaultBlobs.value(name)) : std::nullopt;
        };
        ops.writeVaultBlob = [this](QString name, QByteArray bytes) -> QCoro::Task<void> {
            // Thrown before the counter goes up, so blobWrites counts only the writes that went
            // through.
            if (locked)
                throw StateError(QStringLiteral("Vault not unlocked: write prohibited"));
            ++blobWrites;
            vaultBlobs.insert(name, bytes);
            co_return;
        };
        ops.hasNotePassword = [this](QString id) -> QCoro::Task<bool> { co_return protectedNotes.contains(id); };
        ops.readAttachment = [this](QString id, QString name) -> QCoro::Task<QByteArray> {
            co_return attachments.value(id + '/' + name);
        };
        ops.attachmentSha256 = [](QString, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        ops.onNoteTextChanged = [this](QString id) { textChanged << id; };
        // Has to happen before start(), because the start already reads the stored cache and the
        // vault's blobs through these operations.
        service->setOperations(ops);
        QObject::connect(service.get(), &InkTextService::recognized, service.get(),
                         [this](const QString &id) { recognizedIds << id; });
    }

    void start(bool enabled = true) {
        test::wait(service->init(vault.path(), enabled));
        // Both conditions are needed: a running job has already left the queue, and a queued one
        // may not have begun.
        ASSERT_TRUE(test::waitUntil([&] { return !service->pumping() && service->queuedJobs() == 0; }));
    }
    // A failed ASSERT leaves only this helper, so the test itself goes on and its later checks may
    // fail as a consequence.
    void settle() {
        ASSERT_TRUE(test::waitUntil([&] { return !service->pumping() && service->queuedJobs() == 0; }));
    }
    // Saves a blob as the store would announce it.
    void save(const QString &note, const QString &name, const QByteArray &bytes) {
        // Bytes and file are both in place before the service is told, as it may come back to the
        // blob later through readAttachment or a scan of the folder.
        attachments.insert(note + '/' + name, bytes);
        const QString dir = vault.filePath(QStringLiteral("notes/attachments/") + note);
        QDir().mkpath(dir);
        // The content of this file is not the blob; the scan goes by its folder and name, and the
        // bytes come from `attachments`.
        QFile sealed(dir + '/' + name + ".enc");
        if (sealed.open(QIODevice::WriteOnly))
            sealed.write("sealed");
        service->onInkBlobSaved(note, name, shaOf(bytes), bytes);
    }
    // The blocks form an object keyed by id here, while other documents in these tests hold a
    // list. The canvas is b1, the id a search hit in its blob resolves to.
    std::shared_ptr<const Json> docWithCanvas(const QString &blob, const QString &pageBlob = {}) {
        Json d = Json::object();
        d["meta"] = Json::object();
        if (!pageBlob.isEmpty())
            d["meta"]["page_ink_blob_id"] = toStd(pageBlob);
        d["doc"]["blocks"] = Json::object();
        d["doc"]["blocks"]["b1"] = Json{{"id", "b1"}, {"type", "ink_canvas"}, {"attrs", {{"stroke_blob_id", toStd(blob)}}}};
        return std::make_shared<const Json>(std::move(d));
    }

    QTemporaryDir vault;
    Recogniser host;
    std::unique_ptr<InkTextService> service;
    QHash<QString, QByteArray> vaultBlobs;
    QHash<QString, QByteArray> attachments;
    QSet<QString> protectedNotes;
    QStringList textChanged;
    QStringList recognizedIds;
    // Lets a test see that several changes end up in a single write of the cache.
    int blobWrites = 0;
    // Makes writes fail as they do in a locked vault, while reads still work.
    bool locked = false;
};

} // namespace

TEST_F(InkTextServiceTest, SavedHandwritingIsRecognisedCachedAndFoundByItsLines) {
    start();
    QList<InkEntityPtr> drawing = letterRows({4, 3});
    // The lower box is added first, so the expected order proves a sort by position: top 250 comes
    // before top 300. The blanks and line breaks around "second box" are trimmed.
    drawing << textBox(300, 10, QStringLiteral("  second box \n\n")) << textBox(250, 10, QStringLiteral("first box"));
    save("n1", "res_ink_a", encodeEntityBlob(drawing));
    settle();
    ASSERT_EQ(host.requests.size(), 1);
    EXPECT_EQ(host.requests[0].value("lines").toList().size(), 2) << "the text boxes are not sent";
    const InkTextEntry e = *service->cache()->get("n1", "res_ink_a");
    EXPECT_EQ(e.text, "line 1\nline 2");
    EXPECT_EQ(e.boxes, "first box\nsecond box");
    EXPECT_TRUE(e.rec);
    // List i holds the strokes of text line i; the text boxes take no part in it.
    EXPECT_EQ(e.ls, (QList<QList<qint64>>{{1, 2, 3, 4}, {5, 6, 7}}));
    EXPECT_EQ(recognizedIds, QStringList{"n1"});
    EXPECT_EQ(textChanged, QStringList{"n1"});

    const auto doc = docWithCanvas("res_ink_a");
    // Text boxes come before the handwriting, and the two calls that follow return each part
    // alone.
    EXPECT_EQ(test::wait(service->linesForAi("n1", doc)), (QStringList{"first box", "second box", "line 1", "line 2"}));
    EXPECT_EQ(test::wait(service->handwritingLines("n1", doc)), (QStringList{"line 1", "line 2"}));
    EXPECT_EQ(test::wait(service->canvasTextLines("n1", doc)), (QStringList{"first box", "second box"}));
    EXPECT_EQ(test::wait(service->textForIndex("n1", doc)), QString("first box\nsecond box\nline 1\nline 2"));
    // A document whose blob has no entry gives nullopt and not an empty string, so a caller can
    // tell unread ink from ink without text.
    EXPECT_EQ(test::wait(service->textForIndex("n1", docWithCanvas("res_ink_other"))), std::nullopt);
    EXPECT_EQ(test::wait(service->blockForQuery("n1", doc, "  LINE 2 ")), QString("b1"));

    // The same bytes again are up to date; the cache is written once, after the quiet time.
    save("n1", "res_ink_a", encodeEntityBlob(drawing));
    settle();
    // The hash equals that of the cached entry, so the second save causes no request.
    EXPECT_EQ(host.requests.size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return blobWrites == 1; }));
    // The stored version is the one with the bridge's suffix; the host's bare version would load
    // nothing.
    const auto stored = InkTextCache::fromJson(*parseJson(vaultBlobs.value(InkTextCache::kBlobName)), "tesseract-5.3.0|eng+marks1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->get("n1", "res_ink_a"), e);
}

// With recognition off a blob still gets an entry: its text boxes are read without the host, and
// `rec` stays false to mark the strokes as unread. That mark is what lets a later switch-on find
// them.
TEST_F(InkTextServiceTest, BlobsWithoutWritingOrWithRecognitionOffAreNotSent) {
    start(false);
    QList<InkEntityPtr> written = letterRows({2});
    written << textBox(0, 0, "typed");
    save("n1", "res_ink_box", encodeEntityBlob(written));
    save("n1", "res_ink_writing", encodeEntityBlob(letterRows({3})));
    settle();
    EXPECT_TRUE(host.requests.isEmpty());
    EXPECT_FALSE(service->cache()->get("n1", "res_ink_box")->rec);
    EXPECT_EQ(service->cache()->get("n1", "res_ink_box")->boxes, "typed");
    const auto doc = docWithCanvas("res_ink_box");
    EXPECT_EQ(test::wait(service->canvasTextLines("n1", doc)), QStringList{"typed"});
    EXPECT_TRUE(test::wait(service->handwritingLines("n1", doc)).isEmpty());

    // Turning recognition on tells every cached note and reads what was left unread.
    recognizedIds.clear();
    test::wait(service->setEnabled(true));
    // Every cached note is told at once; the blobs read again may tell it once more.
    ASSERT_FALSE(recognizedIds.isEmpty());
    EXPECT_EQ(recognizedIds.first(), "n1");
    // Two requests, one for each blob left unread; the text box in the first does not spare its
    // strokes from being read.
    ASSERT_TRUE(test::waitUntil([&] { return host.requests.size() == 2 && !service->pumping(); }));
    settle();
    EXPECT_EQ(service->cache()->get("n1", "res_ink_writing")->text, "line 1");
    EXPECT_EQ(service->cache()->get("n1", "res_ink_box")->text, "line 1");

    // Highlighter strokes alone: recognised as nothing, never sent.
    save("n2", "res_ink_marks", encodeEntityBlob(letterRows({5}, InkTool::highlighter)));
    settle();
    EXPECT_EQ(host.requests.size(), 2);
    // Marked as recognised with an empty text, which sets it apart from a blob still waiting to be
    // read.
    EXPECT_TRUE(service->cache()->get("n2", "res_ink_marks")->rec);
    EXPECT_EQ(service->cache()->get("n2", "res_ink_marks")->text, "");
}

// Five saves of one blob make one job and the 33 blobs after it make 33 more, 34 in all for 32
// places. The two oldest go: res_ink_same and res_ink_0, while res_ink_1 to res_ink_32 are read.
TEST_F(InkTextServiceTest, QueueKeepsOneJobPerBlobAndAtMostThirtyTwo) {
    start();
    // The first job holds the recogniser while more blobs arrive.
    bool released = false;
    // Saving from inside the request is what fills the queue; saved one after another from
    // outside, the jobs could be taken out as fast as they come.
    host.during = [&] {
        host.during = nullptr;
        for (int i = 0; i < 5; ++i)
            save("n", "res_ink_same", encodeEntityBlob(letterRows({i + 1})));
        for (int i = 0; i < InkTextService::kMaxQueue + 1; ++i)
            save("m", QStringLiteral("res_ink_%1").arg(i), encodeEntityBlob(letterRows({1})));
        // The job being answered right now is not counted, so the full bound is available to those
        // waiting.
        EXPECT_EQ(service->queuedJobs(), InkTextService::kMaxQueue);
        released = true;
    };
    save("first", "res_ink_first", encodeEntityBlob(letterRows({1})));
    // Shows that the hook ran, and with it the check of the queue length inside.
    ASSERT_TRUE(test::waitUntil([&] { return released; }));
    settle();
    EXPECT_FALSE(service->cache()->get("n", "res_ink_same")) << "the oldest queued job was dropped";
    EXPECT_FALSE(service->cache()->get("m", "res_ink_0"));
    EXPECT_TRUE(service->cache()->get("m", "res_ink_32"));
}

// Save i holds i + 1 rows of two letters, so the number of lines in the request tells which bytes
// were read: 5 means the last save. Bytes taken from an earlier save would store text for ink that
// no longer exists.
TEST_F(InkTextServiceTest, ReplacedBlobKeepsOnlyItsLastBytes) {
    start();
    bool released = false;
    host.during = [&] {
        host.during = nullptr;
        for (int i = 0; i < 5; ++i)
            save("n", "res_ink_same", encodeEntityBlob(letterRows(QList<int>(i + 1, 2))));
        released = true;
    };
    save("first", "res_ink_first", encodeEntityBlob(letterRows({1})));
    ASSERT_TRUE(test::waitUntil([&] { return released; }));
    settle();
    // The first request is the job that held the recogniser, the second the replaced blob.
    ASSERT_EQ(host.requests.size(), 2) << "one job for the blob saved five times";
    EXPECT_EQ(host.requests[1].value("lines").toList().size(), 5) << "with the last bytes";
}

// The password comes after the first blob was read, so the test sees both halves of the rule: new
// ink is not sent, and text cached earlier is removed as soon as the service meets the note again.
TEST_F(InkTextServiceTest, NotesWithTheirOwnPasswordNeverReachTheRecogniser) {
    start();
    save("secret", "res_ink_a", encodeEntityBlob(letterRows({2})));
    settle();
    ASSERT_TRUE(service->cache()->get("secret", "res_ink_a"));
    protectedNotes.insert("secret");
    save("secret", "res_ink_b", encodeEntityBlob(letterRows({3})));
    settle();
    // Still the one request made before the note had a password.
    EXPECT_EQ(host.requests.size(), 1);
    EXPECT_FALSE(service->cache()->hasNote("secret")) << "what it had is dropped";
    EXPECT_TRUE(test::wait(service->linesForAi("secret", docWithCanvas("res_ink_a"))).isEmpty());
}

// When the question itself fails, the answer is yes. Answering no would send the ink of a note
// that may well be protected.
TEST_F(InkTextServiceTest, ANoteWhosePasswordCannotBeToldCountsAsProtected) {
    protectedNotes.insert("secret");
    EXPECT_TRUE(test::wait(service->noteHasOwnPassword("secret")));
    EXPECT_FALSE(test::wait(service->noteHasOwnPassword("open")));
    // setOperations() replaces the whole set, so the working password lookup of the fixture is
    // gone from here on.
    InkTextOperations failing;
    failing.hasNotePassword = [](QString) -> QCoro::Task<bool> {
        throw StateError(QStringLiteral("the store is closed"));
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself and not the awaited task.
        co_return false;
    };
    service->setOperations(failing);
    EXPECT_TRUE(test::wait(service->noteHasOwnPassword("open"))) << "its ink stays unread";
}

// The blobs are on disk before the start and onInkBlobSaved is not called, so only the service's
// own scan of the attachments folder can find them.
TEST_F(InkTextServiceTest, BackfillReadsEveryUnreadBlobOfTheVault) {
    const QByteArray a = encodeEntityBlob(letterRows({2}));
    const QByteArray b = encodeEntityBlob(letterRows({2, 2}));
    for (const auto &[note, name, bytes] : {std::tuple{"n1", "res_ink_a", a}, std::tuple{"n2", "res_ink_b", b},
                                            std::tuple{"locked", "res_ink_c", a}}) {
        const QString dir = vault.filePath(QStringLiteral("notes/attachments/") + note);
        QDir().mkpath(dir);
        QFile f(dir + '/' + name + ".enc");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("sealed");
        attachments.insert(QString(note) + '/' + name, bytes);
    }
    // An attachment that is not ink lies in the same folder; the scan must pass it by, or there
    // would be a request too many.
    QFile other(vault.filePath("notes/attachments/n1/image.png.enc"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // This note holds the same bytes as n1, so they would be readable: only the password keeps
    // them from becoming a third request.
    protectedNotes.insert("locked");
    start();
    // An idle queue does not prove that the scan has found its blobs, so the wait is for the
    // requests themselves.
    ASSERT_TRUE(test::waitUntil([&] { return host.requests.size() == 2 && !service->pumping(); }));
    settle();
    EXPECT_EQ(service->cache()->get("n1", "res_ink_a")->text, "line 1");
    EXPECT_EQ(service->cache()->get("n2", "res_ink_b")->text, "line 1\nline 2");
    EXPECT_FALSE(service->cache()->hasNote("locked"));

    // A later start for the same vault finds everything read.
    test::wait(service->flushCache());
    service->dispose();
    start();
    settle();
    EXPECT_EQ(host.requests.size(), 2);
}

// Two answers that must not become text. An engine error leaves an entry with `rec` false and the
// service remembers the content as failed; a reading by another recogniser leaves no entry at all.
TEST_F(InkTextServiceTest, FailedContentIsNotRetriedAndAChangedRecogniserDiscardsTheResult) {
    start();
    host.next = Reply::error("recognize_failed", "engine broke");
    const QByteArray bytes = encodeEntityBlob(letterRows({2}));
    save("n", "res_ink_a", bytes);
    settle();
    EXPECT_FALSE(service->cache()->get("n", "res_ink_a")->rec);
    // Recognition is possible and the entry is not recognised, so the blob is not up to
    // date; yet the content that failed is not sent again.
    save("n", "res_ink_a", bytes);
    settle();
    EXPECT_EQ(host.requests.size(), 1);

    // The version differs from the one the cache was opened with. Stored there, the text would
    // pass for a reading by the cache's own recogniser.
    host.next = Reply::success(QVariantMap{{"texts", QVariantList{"late"}}, {"recognizerVersion", "tesseract-9"}});
    save("n", "res_ink_b", encodeEntityBlob(letterRows({1})));
    settle();
    EXPECT_FALSE(service->cache()->get("n", "res_ink_b")) << "a result of another recogniser is not stored";
}

// The stored cache names vision-r3 and the host reports tesseract, so its entries are not taken
// over and the service begins with an empty cache under the new version.
TEST_F(InkTextServiceTest, AStoredCacheOfAnotherRecogniserIsReplaced) {
    InkTextCache old("vision-r3");
    InkTextEntry e;
    e.sha = "x";
    e.text = "old";
    old.put("n", "res_ink_a", e);
    vaultBlobs.insert(InkTextCache::kBlobName, dumpJson(old.toJson()));
    start();
    EXPECT_EQ(service->cache()->entryCount(), 0);
    EXPECT_EQ(service->cache()->recognizer(), "tesseract-5.3.0|eng+marks1");
    // A save while the vault is locked changes nothing stored.
    save("n", "res_ink_b", encodeEntityBlob(letterRows({1})));
    settle();
    locked = true;
    // The write fails with a StateError, which flushCache() keeps to itself; passed on, it would
    // be thrown by this wait.
    test::wait(service->flushCache());
    EXPECT_EQ(blobWrites, 0);
    // The older cache stays in the vault as it was until a write goes through.
    EXPECT_EQ(vaultBlobs.value(InkTextCache::kBlobName), dumpJson(old.toJson()));
}

// The vault is closed while the host is still answering, so the reply arrives for a service that
// has let go of its cache. The job has to notice this before it stores or announces anything.
TEST_F(InkTextServiceTest, AJobOfAClosedVaultStoresNothing) {
    start();
    host.during = [&] { service->dispose(); };
    save("n", "res_ink_a", encodeEntityBlob(letterRows({1})));
    settle();
    // After dispose() there is no cache, and a caller of cache() has to expect null.
    EXPECT_EQ(service->cache(), nullptr);
    EXPECT_TRUE(recognizedIds.isEmpty());
}

// A hit on page ink goes to the block that most strokes of the line are anchored to. "Groceries
// list" has strokes 1 to 5: p1 holds 1 and 4, p2 holds 2, 3 and 5, so p2 wins by three to two. A
// hit in a canvas goes to the canvas block itself.
TEST(InkTextLookups, SearchHitsGoToTheBlockHoldingMostOfTheLine) {
    const Json doc = *parseJson(QByteArray(R"({"meta":{"page_ink_blob_id":"res_ink_page","page_ink_anchors":[
        {"id":1,"block":"p1"},{"id":2,"block":"p2"},{"id":3,"block":"p2"},{"id":4,"block":"p1"},{"id":5,"block":"p2"},
        {"id":"7","block":"bad"}]},
        "doc":{"blocks":[{"id":"c1","type":"ink_canvas","attrs":{"strokeBlobId":"res_ink_canvas"}},
                         {"type":"paragraph"}]}})"));
    OrderedMap<InkTextEntry> entries;
    InkTextEntry page;
    page.text = "Groceries list\nunanchored GROCERIES\nnothing";
    // Three lines but only two lists. Stroke 7 has no usable anchor, as the document gives that id
    // as a string, and the line "nothing" has no strokes to go by, so finding it leads to no
    // block.
    page.ls = {{1, 2, 3, 4, 5}, {7}};
    entries.insert("res_ink_page", page);
    InkTextEntry canvas;
    canvas.text = "handwritten plan";
    canvas.boxes = "Typed Agenda";
    entries.insert("res_ink_canvas", canvas);
    EXPECT_EQ(InkTextService::resolveBlockForQuery(doc, entries, "groceries", true), QString("p2"));
    EXPECT_EQ(InkTextService::resolveBlockForQuery(doc, entries, "plan", true), QString("c1"));
    // The last argument says whether handwriting counts. Without it "plan" is not found, while
    // "agenda", typed in a text box of the same canvas, still is.
    EXPECT_EQ(InkTextService::resolveBlockForQuery(doc, entries, "plan", false), std::nullopt);
    EXPECT_EQ(InkTextService::resolveBlockForQuery(doc, entries, "agenda", false), QString("c1"));
    EXPECT_EQ(InkTextService::resolveBlockForQuery(doc, entries, "nothing", true), std::nullopt);
    EXPECT_EQ(InkTextService::referencedInkBlobNames(doc), (QStringList{"res_ink_page", "res_ink_canvas"}));
}

// The blobs a draft's "doc" member references: the page's first, then each ink canvas
// block's in block order, under either attribute name; blocks of other kinds, canvases
// without a blob and a "blocks" member of another shape give none.
TEST(InkTextLookups, BlobsReferencedByADraftDocument) {
    const struct {
        const char *doc;
        std::optional<QString> page;
        QStringList expected;
    } cases[] = {
        {R"({"blocks":{"a":{"type":"ink_canvas","attrs":{"stroke_blob_id":"one"}},
                       "b":{"type":"paragraph","attrs":{"stroke_blob_id":"not ink"}},
                       "c":{"type":"ink_canvas","attrs":{"strokeBlobId":"two"}},
                       "d":{"type":"ink_canvas","attrs":{"stroke_blob_id":""}},
                       "e":{"type":"ink_canvas"}}})",
         QStringLiteral("page"), {"page", "one", "two"}},
        {R"({"blocks":[{"type":"ink_canvas","attrs":{"strokeBlobId":"x"}},{"type":5}]})", std::nullopt, {"x"}},
        {R"({"blocks":"none"})", QStringLiteral("page"), {"page"}},
        {R"({"root":[]})", std::nullopt, {}},
    };
    // The same blocks handed over one by one, as the editor hands a draft's blocks.
    class Blocks final : public DraftBlocks {
    public:
        // Keeps pointers into the document, which must therefore outlive this object. A "blocks"
        // member that is neither object nor list leaves it empty.
        explicit Blocks(const Json &doc) {
            if (const auto b = doc.find("blocks"); b != doc.end() && (b->is_object() || b->is_array()))
                for (const Json &block : *b) {
                    // A block without a usable type, such as {"type":5}, is kept with an empty
                    // one, so that types and records stay in step by index.
                    const auto type = block.is_object() ? block.find("type") : block.end();
                    types.push_back(type != block.end() && type->is_string() ? type->get<std::string>() : std::string());
                    records.push_back(&block);
                }
        }
        size_t size() const override { return records.size(); }
        const std::string &typeAt(size_t i) const override { return types[i]; }
        const Json &recordAt(size_t i) const override { return *records[i]; }
        const DraftOutlineEntry *outlineAt(size_t) const override { return nullptr; }
        std::vector<std::string> types;
        std::vector<const Json *> records;
    };
    for (const auto &c : cases) {
        const Json doc = *parseJson(QByteArray(c.doc));
        EXPECT_EQ(InkTextService::referencedInkBlobNames(c.page, &doc), c.expected) << c.doc;
        // This form takes the page's blob from the document's "meta", which is absent here, so the
        // expected list loses its first name wherever the case has a page.
        EXPECT_EQ(InkTextService::referencedInkBlobNames(Json{{"doc", doc}}), c.expected.mid(c.page ? 1 : 0)) << c.doc;
        EXPECT_EQ(InkTextService::referencedInkBlobNames(c.page, Blocks(doc)), c.expected) << c.doc;
    }
}

// The canvases' blobs of a draft's blocks are read again only where a canvas was or is among
// the blocks that changed since the last ones read; else the last blobs stand as they were.
TEST(InkTextLookups, CanvasBlobsAreReadAgainOnlyWhereACanvasChanged) {
    // Blocks held by identity, as the editor's lists are: a block replaced is another record.
    class Blocks final : public DraftBlocks {
    public:
        explicit Blocks(std::vector<std::shared_ptr<const Json>> r) : records(std::move(r)) {
            for (const auto &b : records)
                types.push_back(b->value("type", std::string()));
        }
        size_t size() const override { return records.size(); }
        const std::string &typeAt(size_t i) const override { return types[i]; }
        const Json &recordAt(size_t i) const override { return *records[i]; }
        const DraftOutlineEntry *outlineAt(size_t) const override { return nullptr; }
        // The indexes of the blocks that differ, or nullopt when the two lists cannot be compared
        // place by place. The cast holds because both sides are of this class.
        std::optional<std::vector<size_t>> changedSince(const DraftBlocks &earlier) const override {
            const auto &e = static_cast<const Blocks &>(earlier);
            if (e.size() != size())
                return std::nullopt;
            std::vector<size_t> out;
            // Compared by pointer: a block rebuilt with equal content counts as changed, which
            // costs a read but misses nothing.
            for (size_t i = 0; i < size(); ++i)
                if (records[i] != e.records[i])
                    out.push_back(i);
            return out;
        }
        std::vector<std::shared_ptr<const Json>> records;
        std::vector<std::string> types;
    };
    auto paragraph = [](const char *text) {
        return std::make_shared<const Json>(Json{{"type", "paragraph"}, {"content", {{"text", text}}}});
    };
    auto canvas = [](const char *blob) {
        return std::make_shared<const Json>(Json{{"type", "ink_canvas"}, {"attrs", {{"stroke_blob_id", blob}}}});
    };
    // Canvases stand at 1 and 3, paragraphs at 0 and 2. The cases replace them in both directions,
    // since a canvas that turns into a paragraph shows only in the earlier blocks.
    const std::vector<std::shared_ptr<const Json>> base{paragraph("a"), canvas("one"), paragraph("b"), canvas("two")};
    const Blocks earlier(base);
    // A name that no block holds, so getting it back proves that the canvases were not read again.
    const QStringList stale{"as read before"};
    const struct {
        const char *name;
        std::function<void(std::vector<std::shared_ptr<const Json>> &)> change;
        bool readAgain;
    } cases[] = {
        {"typed in a paragraph", [&](auto &r) { r[2] = paragraph("b and more"); }, false},
        {"nothing changed", [](auto &) {}, false},
        {"a canvas drawn on", [&](auto &r) { r[1] = canvas("three"); }, true},
        {"a paragraph became a canvas", [&](auto &r) { r[0] = canvas("four"); }, true},
        {"a canvas became a paragraph", [&](auto &r) { r[3] = paragraph("c"); }, true},
        {"a block added", [&](auto &r) { r.push_back(paragraph("d")); }, true},
    };
    for (const auto &c : cases) {
        // The copy shares its records with `base`, so only what the case replaces differs by
        // identity. An added block changes the length and forces a full read, even though it is a
        // paragraph.
        std::vector<std::shared_ptr<const Json>> records = base;
        c.change(records);
        const Blocks now(records);
        // The last blobs handed in stand for what was read before: kept as they are, or not.
        const QStringList got = InkTextService::canvasBlobNames(now, &earlier, stale);
        // Called with the blocks alone, canvasBlobNames() reads them all, which gives the expected
        // names without a list by hand.
        EXPECT_EQ(got, c.readAgain ? InkTextService::canvasBlobNames(now) : stale) << c.name;
    }
}

TEST(InkTextLookups, StrokesUnderALineAndWritingStrokes) {
    const QList<InkEntityPtr> rows = letterRows({3, 2});
    QList<StrokeEntityPtr> strokes;
    // The cast is sound because letterRows() makes nothing but strokes.
    for (const InkEntityPtr &e : rows)
        strokes << std::static_pointer_cast<const StrokeEntity>(e);
    // The first row spans y 80…100; a box ending 4 above it still touches it.
    EXPECT_EQ(InkTextService::strokesUnderLine(QRectF(0, 60, 200, 17), strokes), (QList<qint64>{1, 2, 3}));
    // This box ends at 75.9, which is 4.1 above the strokes and just out of reach; the one before
    // ends at 77, only 3 above. The second row begins at 140 and is far from both.
    EXPECT_TRUE(InkTextService::strokesUnderLine(QRectF(0, 60, 200, 15.9), strokes).isEmpty());
    EXPECT_EQ(InkTextService::strokesUnderLine(QRectF(0, 0, 500, 500), strokes).size(), 5);
    const auto marker = std::static_pointer_cast<const StrokeEntity>(letterRows({1}, InkTool::marker).first());
    const auto highlighter = std::static_pointer_cast<const StrokeEntity>(letterRows({1}, InkTool::highlighter).first());
    // A marker counts as writing and a highlighter does not, so highlighting over a line adds
    // nothing to the text sent.
    EXPECT_TRUE(InkTextService::isWritingStroke(*marker));
    EXPECT_FALSE(InkTextService::isWritingStroke(*highlighter));
    EXPECT_EQ(InkTextService::textStrokesOf({highlighter, marker}).size(), 1);
}

// Switched off, a request for a selection gives an empty list and no exception, so a caller cannot
// tell it from strokes without text.
TEST_F(InkTextServiceTest, OnDemandRecognitionIsEmptyWhenOff) {
    start(false);
    QList<StrokeEntityPtr> strokes;
    for (const InkEntityPtr &e : letterRows({2}))
        strokes << std::static_pointer_cast<const StrokeEntity>(e);
    EXPECT_TRUE(test::wait(service->recognizeStrokes(strokes)).isEmpty());
    test::wait(service->setEnabled(true));
    settle();
    const QList<InkTextLine> lines = test::wait(service->recognizeStrokes(strokes));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, "line 1");
}

TEST_F(InkTextServiceTest, AMissingModelIsFetchedAndTheBlobReadAfterIt) {
    // Goes out with the capability reply, so it is set before start().
    host.needsModel = true;
    start();
    QList<InkModelState> states;
    // Connected after the start, so the list holds only the changes from here on.
    QObject::connect(service.get(), &InkTextService::modelStateChanged, service.get(),
                     [&states](InkModelState s) { states << s; });
    // The host says its model is gone: no failure is recorded, the state says so.
    host.next = Reply::error("model_unavailable", "the model was removed");
    save("n", "res_ink_a", encodeEntityBlob(letterRows({2})));
    settle();
    EXPECT_FALSE(service->cache()->get("n", "res_ink_a")->rec);
    EXPECT_EQ(service->modelState(), InkModelState::absent);

    // Asking for a selection now starts the download and says the model is not ready.
    QList<StrokeEntityPtr> strokes;
    for (const InkEntityPtr &e : letterRows({1}))
        strokes << std::static_pointer_cast<const StrokeEntity>(e);
    try {
        test::wait(service->recognizeStrokes(strokes));
        ADD_FAILURE() << "recognised without a model";
    } catch (const InkModelNotReadyException &e) {
        // Not failed means that the model is on its way and asking again later makes sense.
        EXPECT_FALSE(e.failed());
    }
    // Once it is there the scan reads the blob again, since it was not a failure.
    ASSERT_TRUE(test::waitUntil([&] { return service->modelState() == InkModelState::ready; }));
    // The model being ready comes first and the reading follows in a job of its own, so the entry
    // needs a wait of its own. It is looked up afresh each time, as the job replaces it.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto e = service->cache()->get("n", "res_ink_a");
        return e && e->rec && !service->pumping();
    }));
    EXPECT_EQ(service->cache()->get("n", "res_ink_a")->text, "line 1");
    // Each state is announced once, in this order; the selection asked for in between is what
    // moved it from absent to downloading.
    EXPECT_EQ(states, (QList<InkModelState>{InkModelState::absent, InkModelState::downloading, InkModelState::ready}));
}
