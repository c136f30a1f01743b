// A note save or an ink write that fails (a full disk) reaches the user in the window: once
// while writes keep failing, once more when they succeed again.
#include "main/home/home_page.h"
#include "core/tags/tag_service.h"
#include "models/note/note_entry.h"
#include "services/notes/note_service.h"
#include "services/notes/note_store.h"
#include "ui/common/app_toast_host.h"
#include "utils/atomic_file.h"
#include "utils/clock.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// Writes note files under a folder, or fails every write as a full disk does.
class FailingNoteStore : public NoteStore {
public:
    explicit FailingNoteStore(QString root) : m_root(std::move(root)) {}
    // Clears the current store only if it is still this one, so a store that was set later stays
    // in place.
    ~FailingNoteStore() override {
        if (NoteStore::current() == this)
            NoteStore::setCurrent(nullptr);
    }
    bool diskFull = false;
    // Counts finished writes only; a write refused by diskFull throws before it gets here.
    int written = 0;

    QString rootPath() const override { return m_root; }
    QCoro::Task<std::optional<SharedJson>> readPrimaryJson(QString, std::optional<QString>) override {
        co_return std::nullopt;
    }
    // The error is thrown inside the coroutine, so it reaches the caller when the returned task is
    // awaited, as a real write error would.
    QCoro::Task<void> writePrimaryJson(QString noteId, SharedJson document, NoteStoreWriteOptions options) override {
        if (diskFull)
            throw IoError(QStringLiteral("No space left on device"));
        // Without encoded JSON an empty file is written. The test relies on the number of writes
        // and not on what the files contain.
        writeFileAtomic(m_root + "/" + noteId + ".json", options.preEncodedJson.value_or(QByteArray()));
        Q_UNUSED(document);
        ++written;
        co_return;
    }
    // Together with the empty result of readPrimaryJson this makes each note look as if it had no
    // stored document yet.
    bool primaryJsonExists(const QString &) const override { return false; }
    QCoro::Task<void> updateIndexMeta(QString, std::function<void(IndexRecord &)>, bool) override { co_return; }
    QCoro::Task<Wrapped> wrapDek(QByteArray, QByteArray) override { co_return Wrapped{}; }
    QCoro::Task<QString> encryptTextWithDek(QByteArray, QString text) override { co_return text; }
    QCoro::Task<void> atomicSavePublic(QString, QString) override { co_return; }
    void insertIndexRecord(const IndexRecord &) override {}
    QCoro::Task<void> saveIndexPublic() override { co_return; }

private:
    QString m_root;
};

// The smallest document with text: one paragraph, b1, which has to appear both in the root list
// and in the blocks map. Each call in the test passes another text, so no save repeats the content
// of the one before.
SharedJson blocks(const QString &text) {
    Json b = Json::object({{"id", "b1"}, {"type", "paragraph"}});
    b["content"] = Json::object({{"text", toStd(text)}, {"spans", Json::array()}});
    Json doc = Json::object();
    doc["root"] = Json::array({"b1"});
    doc["blocks"] = Json::object({{"b1", b}});
    return SharedJson(doc);
}

} // namespace

// The page's host in a window: not a sandboxed build.
struct UnsandboxedHost : PageHomePageHost {
    QCoro::Task<bool> isMacSandbox() override { co_return false; }
};

// Time moves only when the test advances the manual clock, so each debounced save runs at a known
// point. The path under test is: the service tries to write, the store throws or succeeds, the
// page hears of it and the toast host shows the message.
TEST(HomeSaveFailures, UserIsToldOnceWhileSavesFailAndAgainWhenTheySucceed) {
    QTemporaryDir dir;
    FailingNoteStore store(dir.path());
    // Set before the service is made. The store is also declared before it and so outlives it.
    NoteStore::setCurrent(&store);
    ManualClock clock;
    NoteService service(clock);
    service.handedTags().hand(TagService::instance());
    service.primaryJsonEnabledReader = []() -> QCoro::Task<bool> { co_return true; };

    QMainWindow window;
    AppToast::instance().dismiss();
    auto *page = new HomePage(AppSettings(), std::make_unique<UnsandboxedHost>(), &clock);
    auto *host = new AppToastHost(page, &clock);
    window.setCentralWidget(host);
    window.resize(800, 600);
    window.show();
    // The page has to watch the service before the first save, or the first failure would have no
    // listener.
    page->watchNoteSaves(service);
    // Counts toasts from the page's state, while the lambda below reads what the window really
    // shows; a message could pass one check and fail the other.
    QSignalSpy toasts(&page->state(), &HomePageState::toastShown);
    // The text of the toast the window shows; empty without one.
    const auto shown = [host]() -> QString {
        // The host may have no card yet, and a card that is hidden counts as no toast.
        QWidget *text = host->card() ? host->card()->findChild<QWidget *>(QStringLiteral("toastText")) : nullptr;
        return text && host->card()->isVisible() ? text->accessibleName() : QString();
    };

    auto meta = std::make_shared<NoteMeta>(QStringLiteral("T"));
    auto entry = std::make_shared<NoteEntry>(dir.filePath("n1.md.enc"), meta, QString());
    auto typeAndWait = [&](const QString &text) {
        service.savePrimaryJsonDebounced("n1", entry, blocks(text));
        // Advancing by the debounce and the minimum gap together gets past both waits, so the save
        // is tried even when another one has just run.
        clock.advance(NoteService::kDefaultDebounceMs + NoteService::kMinGapMs);
        QCoreApplication::processEvents();
    };

    store.diskFull = true;
    // The first save has no earlier one to keep a gap from, so the debounce alone is enough.
    service.savePrimaryJsonDebounced("n1", entry, blocks("draft 0"));
    clock.advance(NoteService::kDefaultDebounceMs);
    QCoreApplication::processEvents();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(shown().contains(QStringLiteral("could not be saved"))) << shown().toStdString();
    EXPECT_TRUE(shown().contains(QStringLiteral("No space left on device")));
    // Drafts 1 to 3 fail after draft 0 did, which makes four failures, and the toast count has to
    // stay at 1.
    for (int i = 1; i < 4; ++i)
        typeAndWait(QStringLiteral("draft %1").arg(i));
    EXPECT_EQ(store.written, 0);
    EXPECT_TRUE(service.savesFailing());
    EXPECT_EQ(toasts.size(), 1); // four failed saves, one message

    store.diskFull = false;
    // The first success after failures is what brings the second toast; the write count goes from
    // 0 to 1.
    service.savePrimaryJsonDebounced("n1", entry, blocks("draft 4"));
    clock.advance(NoteService::kDefaultDebounceMs);
    QCoreApplication::processEvents();
    EXPECT_EQ(store.written, 1);
    EXPECT_FALSE(service.savesFailing());
    ASSERT_EQ(toasts.size(), 2); // told once that saving works again
    EXPECT_EQ(shown(), QStringLiteral("Your changes are saved again."));
    // A success that follows a success is silent: the write count reaches 2 and the toast count
    // stays at 2.
    typeAndWait(QStringLiteral("draft 5"));
    EXPECT_EQ(store.written, 2);
    EXPECT_EQ(toasts.size(), 2);

    // Failing again is news again.
    store.diskFull = true;
    // The success in between ended the earlier run of failures, so this failure is told as the
    // third toast.
    typeAndWait(QStringLiteral("draft 6"));
    EXPECT_EQ(toasts.size(), 3);
}

#include "services/saving/ink_stroke_store.h"

// Ink that cannot be written reaches the user in the window once; switching to another vault
// whose ink saves fine does not claim it is saved; once its own vault is open again and it is
// written, the window says so once.
TEST(HomeSaveFailures, InkNotSavedIsToldOnceAndSavedAgainOnlyWhenItsOwnVaultHasIt) {
    ManualClock clock;
    // The write and currentVault lambdas hold this by reference, so assigning it is how the test
    // switches vaults.
    std::optional<QString> openVault = QString("A");
    bool diskFull = true;
    QSet<QString> written;
    InkVaultAccess access;
    access.write = [&](QByteArray, QString note, QString blob) -> QCoro::Task<void> {
        if (diskFull)
            throw IoError(QStringLiteral("No space left on device"));
        // The key holds the vault open at the moment of writing, for example "B:b-note/set". Ink
        // written while the wrong vault is open would therefore show up under the wrong letter.
        written.insert(*openVault + ":" + note + "/" + blob);
        co_return;
    };
    access.currentVault = [&openVault] { return openVault; };
    access.available = [] { return true; };
    InkStrokeStore ink(access, &clock);

    QMainWindow window;
    AppToast::instance().dismiss();
    auto *page = new HomePage(AppSettings(), std::make_unique<UnsandboxedHost>(), &clock);
    auto *host = new AppToastHost(page, &clock);
    window.setCentralWidget(host);
    window.resize(800, 600);
    window.show();
    // Watching starts before the first stroke is drawn, so the first failed write is heard.
    page->watchInkSaves(ink);
    QSignalSpy toasts(&page->state(), &HomePageState::toastShown);
    const auto shown = [host]() -> QString {
        QWidget *text = host->card() ? host->card()->findChild<QWidget *>(QStringLiteral("toastText")) : nullptr;
        return text && host->card()->isVisible() ? text->accessibleName() : QString();
    };
    // Schedules n strokes for a note and lets the debounce run out. For n = 3 the ids are 1, 2 and
    // 3 and the strokes end at (0,0), (1,1) and (2,2); another n gives other content to save.
    const auto draw = [&](const QString &note, int n) {
        QList<InkStroke> strokes;
        for (int i = 0; i < n; ++i) {
            InkStroke s;
            s.id = quint64(i + 1);
            s.points = {InkPoint::at(0, 0), InkPoint::at(i, i)};
            strokes << s;
        }
        ink.schedule(note, strokes, QString("set"));
        clock.advance(InkStrokeStore::kDebounceMs);
        // Several passes, because handling one event can queue another that the write or the toast
        // still needs.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    };

    draw("a-note", 1);
    // The second drawing fails as well and must not bring a second toast.
    draw("a-note", 2);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(shown().contains(QStringLiteral("ink could not be saved"))) << shown().toStdString();
    EXPECT_TRUE(shown().contains(QStringLiteral("No space left on device")));

    diskFull = false;
    // The vault is switched while the ink of a-note is still unsaved. The disk works again, so
    // b-note is written, but that success says nothing about the ink held for A.
    openVault = QString("B");
    draw("b-note", 3);
    EXPECT_TRUE(written.contains("B:b-note/set"));
    EXPECT_EQ(toasts.size(), 1) << "the ink of the vault left behind is still not saved";

    openVault = QString("A");
    // Called only after A is open again, since the held ink belongs to that vault. No new stroke
    // is drawn, so what is written now is the ink kept from the failed attempts.
    ink.retryHeldWrites();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    // The letter A shows that the held ink went into its own vault, and only then does the second
    // toast appear.
    EXPECT_TRUE(written.contains("A:a-note/set"));
    ASSERT_EQ(toasts.size(), 2);
    EXPECT_EQ(shown(), QStringLiteral("Your ink is saved again."));
}
