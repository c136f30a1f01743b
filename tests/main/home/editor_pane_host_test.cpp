// The home page with a real vault: notes made current through the page, typed into with real
// key events, switched away from and back to, and the window closed and opened again; what the
// editor shows and what the vault stores must be what was typed. Control+S waits for its
// writes and says so when they fail, and a save running while the user leaves a note does not
// lose the note's new title. A note changed in storage while open is reloaded with the caret
// where it was; one that cannot be read again is made read-only with a notice. Pasted images,
// files, image addresses and attachment references become attachments and blocks of the note.
#include "views/editor/editor_overlays.h"
#include "core/clipboard/editor_clipboard.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/media/media_paste.h"
#include "core/overlay/app_toast.h"
#include "core/keychain/keychain.h"
#include "core/settings/settings_service.h"
#include "main/startup/error_handlers.h"
#include "main/home/home_page.h"
#include "main/startup/notes_app.h"
#include "main/vault/launch_vault_services.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/notes/note_store.h"
#include "services/saving/note_drafts.h"
#include "utils/errors.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "support/regular_files.h"
#include "support/vault_window.h"
#include "support/wait_until.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_status_row.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/rich_body.h"
#include "views/links/rich_doc_links.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"

#include "folivane/editor/composer.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <nlohmann/json.hpp>
#include <csignal>
#include <cstdio>
#include <sys/types.h>

void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {


// A PNG of one colour.
QByteArray pngOf(const QColor &colour, int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Every text of the stored document's blocks, in document order, with the block type.
QStringList storedBlocks(const Json &document) {
    QStringList out;
    const Json &doc = document.contains("doc") ? document["doc"] : document;
    if (!doc.contains("root") || !doc.contains("blocks"))
        return out;
    for (const auto &id : doc["root"]) {
        const Json &block = doc["blocks"][id.get<std::string>()];
        const Json &content = block.value("content", Json::object());
        const QString text = content.contains("text") && content["text"].is_string() ? fromStd(content["text"].get<std::string>()) : QString();
        if (!text.isEmpty())
            out << fromStd(block.value("type", std::string())) + QStringLiteral(":") + text;
    }
    return out;
}

// The vault's note store, failing its document writes on demand as a full disk does.
class DiskFullStore : public NoteStore {
public:
    explicit DiskFullStore(NoteStore &inner) : m_inner(inner) {}
    bool full = false;

    QString rootPath() const override { return m_inner.rootPath(); }
    QCoro::Task<std::optional<SharedJson>> readPrimaryJson(QString id, std::optional<QString> np) override {
        return m_inner.readPrimaryJson(std::move(id), std::move(np));
    }
    QCoro::Task<void> writePrimaryJson(QString id, SharedJson document, NoteStoreWriteOptions options) override {
        if (full)
            throw IoError(QStringLiteral("No space left on device"));
        co_await m_inner.writePrimaryJson(std::move(id), std::move(document), std::move(options));
    }
    bool primaryJsonExists(const QString &id) const override { return m_inner.primaryJsonExists(id); }
    QCoro::Task<void> updateIndexMeta(QString id, std::function<void(IndexRecord &)> edit, bool force) override {
        return m_inner.updateIndexMeta(std::move(id), std::move(edit), force);
    }
    QCoro::Task<Wrapped> wrapDek(QByteArray mk, QByteArray key) override { return m_inner.wrapDek(std::move(mk), std::move(key)); }
    QCoro::Task<QString> encryptTextWithDek(QByteArray key, QString text) override {
        return m_inner.encryptTextWithDek(std::move(key), std::move(text));
    }
    QCoro::Task<void> atomicSavePublic(QString path, QString content) override {
        return m_inner.atomicSavePublic(std::move(path), std::move(content));
    }
    QCoro::Task<QByteArray> sealBytesWithDek(QByteArray key, QByteArray utf8) override {
        return m_inner.sealBytesWithDek(std::move(key), std::move(utf8));
    }
    QCoro::Task<void> atomicSaveBytes(QString path, QByteArray content) override {
        return m_inner.atomicSaveBytes(std::move(path), std::move(content));
    }
    void insertIndexRecord(const IndexRecord &record) override { m_inner.insertIndexRecord(record); }
    QCoro::Task<void> saveIndexPublic() override { return m_inner.saveIndexPublic(); }
    QCoro::Task<void> flushDeferredIndexSave() override { return m_inner.flushDeferredIndexSave(); }
    void recordWrittenDocument(const QString &id, const Json &document) override { m_inner.recordWrittenDocument(id, document); }
    bool isUnlocked() const override { return m_inner.isUnlocked(); }
    QCoro::Task<bool> hasNotePassword(QString id) override { return m_inner.hasNotePassword(std::move(id)); }
    QCoro::Task<std::optional<SharedJson>> decryptPrimaryJsonContent(QString id, QByteArray bytes) override {
        return m_inner.decryptPrimaryJsonContent(std::move(id), std::move(bytes));
    }

private:
    NoteStore &m_inner;
};

class EditorPaneHost : public zd::test::VaultWindowTest {
protected:
    void openWindow(std::unique_ptr<PageHomePageHost> host = nullptr) {
        VaultWindowTest::openWindow(QSize(900, 700), std::move(host));
    }

    // The window open on the vault with notes "Alpha" and `second`, Alpha current.
    void openInAlpha(const QString &second = QStringLiteral("Beta")) {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        m_a = createNote(QStringLiteral("Alpha"));
        if (!second.isEmpty())
            m_b = createNote(second);
        ASSERT_NO_FATAL_FAILURE(makeCurrent(m_a.entry));
    }

    QStringList stored(const QString &id) {
        NoteService::instance().clearPrimaryJsonCache(id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
        return doc ? storedBlocks(doc->get()) : QStringList{QStringLiteral("<none>")};
    }

    // The stored document of a note as JSON text ("" when there is none).
    QString storedDump(const QString &id) {
        NoteService::instance().clearPrimaryJsonCache(id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
        return doc ? fromStd(doc->get().dump()) : QString();
    }

    // Waits until the note has an attachment and answers their names.
    QStringList waitForAttachments(const QString &id) {
        QStringList names;
        waitUntil([&] {
            names = QCoro::waitFor(FileService::instance().repo().notes().listAttachmentNames(id));
            return !names.isEmpty();
        }, 5s);
        return names;
    }

    // The regular files under `folders` holding any of `needles`, and how many were read.
    static std::pair<QStringList, int> filesHolding(const QStringList &folders, const QList<QByteArray> &needles) {
        QStringList holding;
        int files = 0;
        for (const QString &folder : folders) {
            for (const QString &path : test::regularFilesUnder(folder)) {
                const std::optional<QByteArray> bytes = test::readRegularFile(path);
                if (!bytes)
                    continue;
                ++files;
                for (const QByteArray &needle : needles)
                    if (bytes->contains(needle)) {
                        holding << path;
                        break;
                    }
            }
        }
        return {holding, files};
    }

    // What the open wiki-link completion offers.
    QStringList offered() const {
        QStringList out;
        for (const WikiCompletion &c : body()->editor()->links().wiki().completions())
            out << c.target;
        return out;
    }

    static void putOnClipboard(QMimeData *mime) { QApplication::clipboard()->setMimeData(mime); }

    QString indexTitle(const QString &id) {
        const QList<IndexRecord> records = QCoro::waitFor(FileService::instance().repo().list());
        for (const IndexRecord &r : records)
            if (r.id == id)
                return r.title;
        return QStringLiteral("<none>");
    }

    NoteCreationResult m_a;
    NoteCreationResult m_b;
};

} // namespace

TEST_F(EditorPaneHost, TypedTextStaysAcrossSwitchingAwayAndBackAndReopening) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha());
    type(QStringLiteral("first line of alpha"));
    key(Qt::Key_Return);
    type(QStringLiteral("## Plan"));
    EXPECT_EQ(body()->shownText(), QStringLiteral("first line of alpha\nPlan"));

    // Left at once, well inside the stored document's debounce.
    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_b.entry));
    EXPECT_EQ(body()->shownText(), QString()) << "the other note shows nothing of the first";
    type(QStringLiteral("beta words"));

    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_a.entry));
    EXPECT_EQ(body()->shownText(), QStringLiteral("first line of alpha\nPlan"));
    type(QStringLiteral(" ahead"));
    EXPECT_EQ(body()->shownText(), QStringLiteral("first line of alpha\nPlan ahead"));
    ASSERT_TRUE(waitUntil([&] { return stored(m_b.record.id) == QStringList{QStringLiteral("paragraph:beta words")}; }, 5s))
        << stored(m_b.record.id).join(QStringLiteral(" | ")).toStdString();

    closeWindow();
    EXPECT_EQ(stored(m_a.record.id), (QStringList{QStringLiteral("paragraph:first line of alpha"), QStringLiteral("heading:Plan ahead")}));
    EXPECT_EQ(stored(m_b.record.id), QStringList{QStringLiteral("paragraph:beta words")});

    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_a.entry));
    EXPECT_EQ(body()->shownText(), QStringLiteral("first line of alpha\nPlan ahead"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_b.entry));
    EXPECT_EQ(body()->shownText(), QStringLiteral("beta words"));
    // The last note made current is remembered in the vault.
    QFile last(m_vault + QStringLiteral("/last_opened_note.txt"));
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(last.readAll()), m_b.record.id);
    // No decrypted word anywhere the app writes: the vault, the support folder with the
    // drafts, the temporary folder.
    const QStringList folders{m_vault, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                              QCoro::waitFor(NoteDrafts::instance().draftRootDir()), QDir::tempPath()};
    const auto [holding, files] = filesHolding(folders, {"first line of alpha", "beta words"});
    EXPECT_TRUE(holding.isEmpty()) << holding.join(QStringLiteral(", ")).toStdString();
    EXPECT_GT(files, 3);
}

// The open note changes in storage (another window wrote it) and the pane reloads it: a change
// of one block is merged into the open body, a change too large for a merge builds the body
// anew; either way the caret stays where it was and typing goes on there.
TEST_F(EditorPaneHost, AReloadFromStorageKeepsTheCaret) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const struct {
        const char *name;
        // Blocks added at the end of the stored document; past the merge limit the body is
        // built anew.
        int appended;
        bool inPlace;
    } cases[] = {{"one block changed", 0, true}, {"too many blocks for a merge", 200, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const NoteCreationResult note = createNote(QStringLiteral("Reloaded"));
        const QString id = note.record.id;
        ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
        type(QStringLiteral("first line"));
        key(Qt::Key_Return);
        type(QStringLiteral("second line"));
        ASSERT_TRUE(waitUntil(
            [&] {
                return !NoteService::instance().hasPendingPrimaryJson(id) &&
                       stored(id) == QStringList{QStringLiteral("paragraph:first line"), QStringLiteral("paragraph:second line")};
            },
            10s))
            << stored(id).join(QStringLiteral(" | ")).toStdString();
        // The caret goes to "fir|st line".
        key(Qt::Key_Up);
        key(Qt::Key_Home);
        for (int i = 0; i < 3; ++i)
            key(Qt::Key_Right);
        RichBody *before = body();
        const auto caret = before->editor()->state().composer()->selection();
        ASSERT_TRUE(caret);
        ASSERT_TRUE(before->inputWidget()->hasFocus());

        // Another window writes the note: the second block changed, and maybe many more.
        NoteService::instance().clearPrimaryJsonCache(id);
        auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
        ASSERT_TRUE(doc);
        Json outside = doc->get();
        Json &inner = outside.contains("doc") ? outside["doc"] : outside;
        const std::string second = inner["root"][1].get<std::string>();
        inner["blocks"][second]["content"]["text"] = "second line changed elsewhere";
        inner["blocks"][second]["content"]["spans"] = Json::array();
        for (int i = 0; i < c.appended; ++i) {
            const std::string extra = "extra-" + std::to_string(i);
            Json block = inner["blocks"][second];
            block["id"] = extra;
            block["content"]["text"] = "more";
            inner["blocks"][extra] = block;
            inner["root"].push_back(extra);
        }
        QCoro::waitFor(NoteStore::to().writePrimaryJson(id, SharedJson(outside), NoteStoreWriteOptions{}));
        QCoro::waitFor(pane()->saveRoad().reloadFromPrimaryJson());

        ASSERT_TRUE(waitUntil([&] { return body() && pane()->loaded() && body()->shownText().contains(QStringLiteral("elsewhere")); }, 10s));
        EXPECT_EQ(body() == before, c.inPlace) << "merged into the open body, or built anew";
        // A full reload puts the caret back once the new body has loaded.
        ASSERT_TRUE(waitUntil([&] { return body()->editor()->state().composer()->selection() == caret; }, 5s))
            << (body()->editor()->state().composer()->selection() ? body()->editor()->state().composer()->selection()->toString().toStdString()
                                                                   : std::string("no selection"));
        type(QStringLiteral("X"));
        EXPECT_TRUE(body()->shownText().startsWith(QStringLiteral("firXst line\nsecond line changed elsewhere")))
            << body()->shownText().left(80).toStdString();
    }
}

TEST_F(EditorPaneHost, ControlSWaitsForItsWritesAndReportsAFailure) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha());
    type(QStringLiteral("saved by hand"));

    std::optional<bool> result;
    QString message;
    QObject::connect(pane(), &EditorPane::manualSaveFinished, m_page, [&](bool ok, const QString &m) {
        result = ok;
        message = m;
    });
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 5s));
    EXPECT_TRUE(*result) << message.toStdString();
    // Reported only once the note is stored: nothing is left waiting for its debounce.
    EXPECT_FALSE(NoteService::instance().hasPendingPrimaryJson(m_a.record.id));
    EXPECT_EQ(stored(m_a.record.id), QStringList{QStringLiteral("paragraph:saved by hand")});

    // The disk fills up: the next Control+S says the save failed instead of claiming it.
    NoteStore *vaultStore = NoteStore::current();
    ASSERT_NE(vaultStore, nullptr);
    DiskFullStore store(*vaultStore);
    store.full = true;
    NoteStore::setCurrent(&store);
    type(QStringLiteral(" and more"));
    result.reset();
    key(Qt::Key_S, Qt::ControlModifier);
    const bool finished = waitUntil([&] { return result.has_value(); }, 10s);
    store.full = false;
    NoteStore::setCurrent(nullptr);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(*result);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Save failed"))) << message.toStdString();
    EXPECT_EQ(m_page->state().lastToast(), message);
}

TEST_F(EditorPaneHost, ASaveRunningWhileLeavingANoteKeepsItsNewTitle) {
    // Each metadata save takes a while, as on a slow disk.
    auto written = std::make_shared<QStringList>();
    struct SlowSaveHost : PageHomePageHost {
        std::shared_ptr<QStringList> written;
        QCoro::Task<bool> saveNoteEntry(std::shared_ptr<NoteEntry> note, bool force) override {
            const bool ok = co_await NoteService::instance().saveNote(note, force);
            if (ok)
                *written << note->title();
            co_await QCoro::sleepFor(std::chrono::milliseconds(300));
            co_return ok;
        }
    };
    auto host = std::make_unique<SlowSaveHost>();
    host->written = written;
    ASSERT_NO_FATAL_FAILURE(openWindow(std::move(host)));
    m_a = createNote(QStringLiteral("Alpha"));
    m_b = createNote(QStringLiteral("Beta"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_a.entry));
    HomePageState &state = m_page->state();

    state.setTitleField(QStringLiteral("Alpha renamed"));
    std::optional<bool> first;
    [](HomePageState &s, std::optional<bool> &out) -> QCoro::Task<void> { out = co_await s.save(); }(state, first);
    ASSERT_TRUE(state.saveInProgress());
    ASSERT_TRUE(waitUntil([&] { return written->size() == 1; }));
    ASSERT_TRUE(state.saveInProgress());
    // Renamed again and left while the first save still runs.
    state.setTitleField(QStringLiteral("Alpha final"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_b.entry));

    ASSERT_TRUE(waitUntil([&] { return first.has_value() && written->size() == 2; }, 10s)) << written->join(',').toStdString();
    EXPECT_TRUE(*first);
    EXPECT_EQ(*written, (QStringList{QStringLiteral("Alpha renamed"), QStringLiteral("Alpha final")}));
    EXPECT_EQ(indexTitle(m_a.record.id), QStringLiteral("Alpha final"));
    EXPECT_EQ(indexTitle(m_b.record.id), QStringLiteral("Beta"));
    EXPECT_EQ(state.titleField(), QStringLiteral("Beta"));
}

TEST_F(EditorPaneHost, ListsTasksBoldLinksUndoAndRedoSurviveSwitchingAndReopening) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha());
    type(QStringLiteral("Errands"));
    key(Qt::Key_Return);
    type(QStringLiteral("- first item"));
    key(Qt::Key_Return);
    type(QStringLiteral("second item"));
    key(Qt::Key_Return);
    key(Qt::Key_Return); // an empty item ends the list
    type(QStringLiteral("- [ ] call the bank"));
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    type(QStringLiteral("plain "));
    key(Qt::Key_B, Qt::ControlModifier);
    type(QStringLiteral("bold"));
    key(Qt::Key_B, Qt::ControlModifier);
    type(QStringLiteral(" see [[Beta]] typo"));
    key(Qt::Key_Z, Qt::ControlModifier);
    const QString undone = body()->shownText();
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    const QString shown = body()->shownText();
    EXPECT_NE(undone, shown) << "undo changed nothing";
    EXPECT_TRUE(shown.endsWith(QStringLiteral("typo"))) << shown.toStdString();

    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_b.entry));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_a.entry));
    EXPECT_EQ(body()->shownText(), shown);
    closeWindow();
    const QStringList blocks = stored(m_a.record.id);
    ASSERT_EQ(blocks.size(), 5) << blocks.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(blocks[0], QStringLiteral("paragraph:Errands"));
    EXPECT_TRUE(blocks[1].endsWith(QStringLiteral("first item")));
    EXPECT_TRUE(blocks[2].endsWith(QStringLiteral("second item")));
    EXPECT_TRUE(blocks[3].endsWith(QStringLiteral("call the bank")));
    EXPECT_EQ(blocks[4], QStringLiteral("paragraph:plain bold see Beta typo"));
    // The bold run and the wiki link are stored as spans of the last block.
    const Json doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(m_a.record.id))->get()["doc"];
    const Json &last = doc["blocks"][doc["root"].back().get<std::string>()];
    EXPECT_EQ(last["content"]["spans"], Json::parse(R"([{"kind":"bold","start":6,"end":9},{"kind":"wiki","data":{"target":"Beta"},"start":15,"end":18}])"));
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_a.entry));
    EXPECT_EQ(body()->shownText(), shown);
    EXPECT_EQ(stored(m_a.record.id), blocks);
}

// Run by the crash test in a process of its own: opens the vault, makes a new note current,
// types into it, prints where things are and waits to be killed.
TEST_F(EditorPaneHost, DISABLED_CrashChildTypesAndWaits) {
    m_vault = QString::fromUtf8(qgetenv("ZD_CRASH_VAULT"));
    Json registry = Json::object();
    registry["recents"] = toJsonArray(QStringList{m_vault});
    registry["lastUsed"] = toStd(m_vault);
    QCoro::waitFor(SettingsService::instance().saveVaultRegistry(registry));
    ASSERT_NO_FATAL_FAILURE(openWindow());
    m_a = createNote(QStringLiteral("Crash"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_a.entry));
    type(QStringLiteral("typed before the crash"));
    key(Qt::Key_Return);
    type(QStringLiteral("## last words"));
    std::printf("TYPED\t%s\t%s\n", qPrintable(m_a.entry->file()), qPrintable(QCoro::waitFor(NoteDrafts::instance().draftRootDir())));
    std::fflush(stdout);
    QTest::qWait(60'000);
}

TEST_F(EditorPaneHost, KilledOneSecondAfterTheLastKeyTheNoteReopensWithEverything) {
    const QString vault = m_vault;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZD_CRASH_VAULT"), vault);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=EditorPaneHost.DISABLED_CrashChildTypesAndWaits")});
    QString line;
    ASSERT_TRUE(waitUntil(
        [&] {
            while (child.canReadLine()) {
                const QString l = QString::fromUtf8(child.readLine());
                if (l.startsWith(QStringLiteral("TYPED\t")))
                    line = l.trimmed();
            }
            return !line.isEmpty() || child.state() == QProcess::NotRunning;
        },
        60s));
    ASSERT_FALSE(line.isEmpty()) << child.readAllStandardError().right(2000).toStdString();
    QTest::qWait(1000);
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(5000));
    const QStringList parts = line.split(QLatin1Char('\t'));
    const QString file = parts.value(1);
    // The drafts the killed process left are where this process looks for them.
    const QString drafts = QCoro::waitFor(NoteDrafts::instance().draftRootDir());
    QDirIterator it(parts.value(2), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = drafts + QLatin1Char('/') + QDir(parts.value(2)).relativeFilePath(from);
        QDir().mkpath(QFileInfo(to).path());
        QFile::copy(from, to);
    }

    ASSERT_NO_FATAL_FAILURE(openWindow());
    auto note = std::make_shared<NoteEntry>(file, std::make_shared<NoteMeta>(QStringLiteral("Crash")), QString());
    QCoro::waitFor(m_page->state().switchToNote(note));
    ASSERT_TRUE(waitUntil([&] { return pane() && body() && pane()->loaded(); }, 10s));
    QTest::qWait(100);
    EXPECT_EQ(body()->shownText(), QStringLiteral("typed before the crash\nlast words"));
    const QString id = NoteEntry::idFromFile(file);
    ASSERT_TRUE(waitUntil([&] { return stored(id).size() == 2; }, 5s)) << stored(id).join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(stored(id), (QStringList{QStringLiteral("paragraph:typed before the crash"), QStringLiteral("heading:last words")}));
}

TEST_F(EditorPaneHost, ADraftThatCannotBeWrittenIsToldOnce) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha());
    // A file where the drafts folder belongs: no draft can be written.
    const QString drafts = QCoro::waitFor(NoteDrafts::instance().draftRootDir());
    const QString aside = drafts + QStringLiteral(".aside");
    QDir().rename(drafts, aside);
    QFile blocker(drafts);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy toasts(&m_page->state(), &HomePageState::toastShown);
    type(QStringLiteral("first"));
    body()->flushDraftNow(QStringLiteral("test"));
    const bool told = waitUntil([&] { return !toasts.isEmpty(); }, 5s);
    type(QStringLiteral(" second"));
    body()->flushDraftNow(QStringLiteral("test"));
    QTest::qWait(300);
    QFile::remove(drafts);
    QDir().rename(aside, drafts);
    ASSERT_TRUE(told);
    EXPECT_TRUE(toasts.first().first().toString().startsWith(QStringLiteral("Save failed: "))) << toasts.first().first().toString().toStdString();
    EXPECT_EQ(toasts.size(), 1) << "told once while the drafts keep failing";
}

// The clipboard keys of the body work in a vault note: a copied word pastes back, and the
// stored note keeps it.
TEST_F(EditorPaneHost, ACopiedWordPastesBackAndIsStored) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha(QString()));
    ASSERT_TRUE(body()->editor()->params().clipboardHost.has_value());
    type(QStringLiteral("hello world"));
    for (int i = 0; i < 5; ++i)
        key(Qt::Key_Left, Qt::ShiftModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([] { return QApplication::clipboard()->text() == QStringLiteral("world"); }, 5s))
        << QApplication::clipboard()->text().toStdString();
    key(Qt::Key_End);
    type(QStringLiteral(" "));
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return body()->shownText() == QStringLiteral("hello world world"); }, 5s))
        << body()->shownText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return stored(m_a.record.id) == QStringList{QStringLiteral("paragraph:hello world world")}; }, 5s))
        << stored(m_a.record.id).join(QStringLiteral(" | ")).toStdString();
}

// An image on the clipboard pasted with Control+V becomes an image block of the note; its
// bytes are an attachment of the note in the vault, and no plain copy of them is written.
TEST_F(EditorPaneHost, APastedImageBecomesAnEncryptedAttachmentOfTheNote) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha(QString()));
    type(QStringLiteral("before"));
    const QByteArray png = pngOf(QColor(10, 200, 30), 16);
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), png);
    putOnClipboard(mime);
    key(Qt::Key_V, Qt::ControlModifier);

    const QStringList names = waitForAttachments(m_a.record.id);
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(QCoro::waitFor(FileService::instance().repo().notes().readAttachment(m_a.record.id, names.first())), png);
    // The stored note holds an image block naming the attachment.
    ASSERT_TRUE(waitUntil([&] {
        const QString dump = storedDump(m_a.record.id);
        return dump.contains(QStringLiteral("\"image\"")) && dump.contains(names.first());
    }, 5s)) << storedDump(m_a.record.id).toStdString();

    closeWindow();
    const auto [holding, files] = filesHolding({m_vault, QDir::tempPath()}, {png});
    EXPECT_TRUE(holding.isEmpty()) << holding.join(QStringLiteral(", ")).toStdString();
    EXPECT_GT(files, 3);
}

// A pasted image shows in its block: the picture read back from the vault is painted.
TEST_F(EditorPaneHost, APastedImageShowsInItsBlock) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha(QString()));
    const QColor green(10, 200, 30);
    const QByteArray png = pngOf(green, 64);
    const auto showsGreen = [&] {
        const QImage shot = body()->grab().toImage();
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                if (shot.pixelColor(x, y) == green)
                    return true;
        return false;
    };
    ASSERT_FALSE(showsGreen());
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), png);
    putOnClipboard(mime);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil(showsGreen, 5s));
    // A reference that is not one of the note's attachments reads as an error, not as bytes.
    std::optional<QString> error;
    bool answered = false;
    body()->editor()->params().onImageResolve(QStringLiteral("att://missing.png"),
                                              [&](std::optional<QByteArray> bytes, std::optional<QString> e) {
                                                  answered = true;
                                                  error = bytes && !bytes->isEmpty() ? std::nullopt : std::optional<QString>(e.value_or(QStringLiteral("empty")));
                                              });
    ASSERT_TRUE(waitUntil([&] { return answered; }, 5s));
    EXPECT_TRUE(error.has_value());
}

// Typing a wiki link offers the vault's notes whose titles match what was typed.
TEST_F(EditorPaneHost, AWikiLinkOffersTheMatchingNotesOfTheVault) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha(QStringLiteral("Beta plan")));
    createNote(QStringLiteral("Gamma"));
    WikiLinkCompletion &wiki = body()->editor()->links().wiki();
    type(QStringLiteral("see [[pla"));
    ASSERT_TRUE(waitUntil([&] { return wiki.overlayShown(); }, 5s));
    EXPECT_EQ(offered(), QStringList{QStringLiteral("Beta plan")});
    type(QStringLiteral("x"));
    EXPECT_FALSE(wiki.overlayShown()) << offered().join(QStringLiteral(", ")).toStdString();
}

// A heading link offers the headings stored in the linked note.
TEST_F(EditorPaneHost, AHeadingLinkOffersTheHeadingsOfTheLinkedNote) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    m_a = createNote(QStringLiteral("Alpha"));
    m_b = createNote(QStringLiteral("Beta"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_b.entry));
    type(QStringLiteral("## Budget"));
    key(Qt::Key_Return);
    type(QStringLiteral("words"));
    key(Qt::Key_Return);
    type(QStringLiteral("## Timeline"));
    ASSERT_TRUE(waitUntil([&] { return stored(m_b.record.id).size() == 3; }, 5s)) << stored(m_b.record.id).join(QStringLiteral(" | ")).toStdString();
    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_a.entry));
    type(QStringLiteral("[[Beta#"));
    ASSERT_TRUE(waitUntil([&] { return offered().size() == 2; }, 5s)) << offered().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(offered(), (QStringList{QStringLiteral("Beta#Budget"), QStringLiteral("Beta#Timeline")}));
    type(QStringLiteral("time"));
    ASSERT_TRUE(waitUntil([&] { return offered() == QStringList{QStringLiteral("Beta#Timeline")}; }, 5s))
        << offered().join(QStringLiteral(", ")).toStdString();
}

// A file copied in the file manager and pasted becomes an attachment block of the note.
TEST_F(EditorPaneHost, APastedFileBecomesAnAttachmentOfTheNote) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha(QString()));
    const QString path = m_root.filePath(QStringLiteral("report.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("quarterly figures inside");
    file.close();
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path)});
    putOnClipboard(mime);
    key(Qt::Key_V, Qt::ControlModifier);

    const QStringList names = waitForAttachments(m_a.record.id);
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(QCoro::waitFor(FileService::instance().repo().notes().readAttachment(m_a.record.id, names.first())),
              QByteArray("quarterly figures inside"));
    ASSERT_TRUE(waitUntil([&] { return storedDump(m_a.record.id).contains(names.first()); }, 5s));
}

// A reload that cannot read the open note (its own password is no longer at hand) leaves the
// editor read-only with a notice of why: typed keys change nothing shown or stored. Opening the
// note again makes it editable.
TEST_F(EditorPaneHost, AFencedEditorShowsWhyAndTakesNoTyping) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha());
    type(QStringLiteral("kept words"));
    const QString id = m_a.record.id;
    ASSERT_TRUE(waitUntil([&] { return !NoteService::instance().hasPendingPrimaryJson(id) && stored(id) == QStringList{QStringLiteral("paragraph:kept words")}; }, 10s));
    auto *notice = pane()->findChild<QLabel *>(QStringLiteral("editorPaneNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());

    m_a.entry->meta().hasNp = true;
    QCoro::waitFor(pane()->saveRoad().reloadFromPrimaryJson());
    ASSERT_TRUE(pane()->saveRoad().fenced());
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains(QStringLiteral("password"))) << notice->text().toStdString();
    type(QStringLiteral(" lost"));
    key(Qt::Key_Return);
    key(Qt::Key_Backspace);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(body()->shownText(), QStringLiteral("kept words")) << "the fenced editor took keys";
    body()->flushDraftNow(QStringLiteral("test"));
    QTest::qWait(300);
    EXPECT_EQ(stored(id), QStringList{QStringLiteral("paragraph:kept words")});

    m_a.entry->meta().hasNp = false;
    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_b.entry));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_a.entry));
    EXPECT_FALSE(notice->isVisible());
    type(QStringLiteral(" again"));
    EXPECT_EQ(body()->shownText(), QStringLiteral("kept words again"));
    ASSERT_TRUE(waitUntil([&] { return stored(id) == QStringList{QStringLiteral("paragraph:kept words again")}; }, 10s))
        << stored(id).join(QStringLiteral(" | ")).toStdString();
}

// No canvas block exists in this editor: the text of a copied canvas block is not taken as a
// block, and pastes as the text it is.
TEST_F(EditorPaneHost, ACopiedCanvasBlockPastesAsItsText) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha(QString()));
    const QString canvas = QStringLiteral(R"({"v":1,"qx_block":"canvas","data":{"strokes":[]}})");
    auto *mime = new QMimeData;
    mime->setText(canvas);
    putOnClipboard(mime);
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return body()->shownText().contains(QStringLiteral("qx_block")); }, 5s)) << body()->shownText().toStdString();
    EXPECT_NE(body()->editor()->clipboard()->lastPasteHandler(), QStringLiteral("CanvasBlockPaste"));
    ASSERT_TRUE(waitUntil([&] { return storedDump(m_a.record.id).contains(QStringLiteral("qx_block")); }, 5s));
    EXPECT_FALSE(storedDump(m_a.record.id).contains(QStringLiteral("qxBlockType"))) << storedDump(m_a.record.id).toStdString();
}

// An image address is fetched under a notice; when it cannot be fetched the user is told and
// the address is pasted as text where the caret was.
TEST_F(EditorPaneHost, AnImageAddressThatCannotBeFetchedIsToldAndPastedAsText) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha(QString()));
    type(QStringLiteral("see "));
    QStringList toasts;
    const QMetaObject::Connection watch = QObject::connect(&AppToast::instance(), &AppToast::messageChanged, [&] {
        if (AppToast::instance().message())
            toasts << AppToast::instance().message()->text;
    });
    // Nothing listens on the discard port: the fetch fails at once.
    const QString address = QStringLiteral("http://127.0.0.1:9/picture.png");
    auto *mime = new QMimeData;
    mime->setText(address);
    putOnClipboard(mime);
    key(Qt::Key_V, Qt::ControlModifier);
    const QString locale = QLocale().name();
    // The notice shows in the app's toast; the failure in the editor's own toast.
    const bool told = waitUntil(
        [&] {
            if (auto *layer = qobject_cast<EditorToastLayer *>(body()->editor()->state().overlays().toastEntry());
                layer && !toasts.contains(layer->message()))
                toasts << layer->message();
            return toasts.contains(MediaPaste::downloadFailedText(locale));
        },
        10s);
    QObject::disconnect(watch);
    ASSERT_TRUE(told) << toasts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(body()->editor()->clipboard()->lastPasteHandler(), QStringLiteral("ImageUrlPaste"));
    EXPECT_EQ(toasts.first(), MediaPaste::downloadingText(locale));
    EXPECT_EQ(body()->shownText(), QStringLiteral("see ") + address);
    EXPECT_TRUE(QCoro::waitFor(FileService::instance().repo().notes().listAttachmentNames(m_a.record.id)).isEmpty());
}

// Lines of text with a reference to an attachment of the note paste as paragraphs and an image
// block of that attachment.
TEST_F(EditorPaneHost, TextLinesWithAnAttachmentOfTheNotePasteAsTextAndImage) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha(QString()));
    auto *image = new QMimeData;
    image->setData(QStringLiteral("image/png"), pngOf(QColor(200, 10, 30), 16));
    putOnClipboard(image);
    key(Qt::Key_V, Qt::ControlModifier);
    const QStringList names = waitForAttachments(m_a.record.id);
    ASSERT_EQ(names.size(), 1);
    const auto imageBlocks = [&] { return storedDump(m_a.record.id).count(QStringLiteral("\"type\":\"image\"")); };
    ASSERT_TRUE(waitUntil([&] { return imageBlocks() == 1; }, 5s)) << storedDump(m_a.record.id).toStdString();

    auto *mime = new QMimeData;
    mime->setText(QStringLiteral("caption words\natt://") + names.first());
    putOnClipboard(mime);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(body()->editor()->clipboard()->lastPasteHandler(), QStringLiteral("MixedTextResourcePaste"));
    ASSERT_TRUE(waitUntil([&] { return imageBlocks() == 2 && storedDump(m_a.record.id).contains(QStringLiteral("caption words")); }, 5s))
        << storedDump(m_a.record.id).toStdString();
    EXPECT_EQ(QCoro::waitFor(FileService::instance().repo().notes().listAttachmentNames(m_a.record.id)).size(), 1) << "the same attachment, not a copy";
}

// A reload too large to merge builds the body anew; the document is shown scrolled where the
// user had it.
TEST_F(EditorPaneHost, AFullReloadKeepsTheScrollPosition) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha(QString()));
    type(QStringLiteral("first"));
    const QString id = m_a.record.id;
    ASSERT_TRUE(waitUntil([&] { return !NoteService::instance().hasPendingPrimaryJson(id) && stored(id).size() == 1; }, 10s));
    // Another window writes the note with `count` blocks of `text` after the first.
    const auto writeOutside = [&](const char *text, int count) {
        NoteService::instance().clearPrimaryJsonCache(id);
        Json outside = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id))->get();
        Json &inner = outside.contains("doc") ? outside["doc"] : outside;
        const Json first = inner["blocks"][inner["root"][0].get<std::string>()];
        Json root = Json::array({inner["root"][0]});
        for (int i = 0; i < count; ++i) {
            const std::string blockId = std::string(text) + "-" + std::to_string(i);
            Json block = first;
            block["id"] = blockId;
            block["content"]["text"] = text;
            block["content"]["spans"] = Json::array();
            inner["blocks"][blockId] = block;
            root.push_back(blockId);
        }
        inner["root"] = root;
        QCoro::waitFor(NoteStore::to().writePrimaryJson(id, SharedJson(outside), NoteStoreWriteOptions{}));
        QCoro::waitFor(pane()->saveRoad().reloadFromPrimaryJson());
    };
    writeOutside("more", 200);
    ASSERT_TRUE(waitUntil([&] { return body() && pane()->loaded() && body()->shownText().endsWith(QStringLiteral("more")); }, 10s));
    body()->inputWidget()->clearFocus();
    ASSERT_TRUE(waitUntil([&] { return pane()->scrollMaxExtent().value_or(0) > 1000; }, 5s));
    body()->jumpScroll(700);
    ASSERT_EQ(body()->scrollOffset(), 700);

    RichBody *before = body();
    writeOutside("again", 200);
    ASSERT_TRUE(waitUntil([&] { return body() && body() != before && pane()->loaded() && body()->shownText().endsWith(QStringLiteral("again")); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return body()->scrollOffset() == 700; }, 5s)) << body()->scrollOffset().value_or(-1);
}

// Control+= and Control+- change the editor's font size; the app keeps it as its setting and
// the next note opens at that size.
TEST_F(EditorPaneHost, AFontSizeChangedFromTheKeyboardIsKeptForTheNextNote) {
    QList<double> kept;
    struct FontSizeHost : PageHomePageHost {
        QList<double> *kept = nullptr;
        void setEditorFontSize(double size) override { *kept << size; }
    };
    auto host = std::make_unique<FontSizeHost>();
    host->kept = &kept;
    ASSERT_NO_FATAL_FAILURE(openWindow(std::move(host)));
    m_a = createNote(QStringLiteral("Alpha"));
    m_b = createNote(QStringLiteral("Beta"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_a.entry));
    const double start = body()->editor()->state().keys().runtimeFontSize();
    key(Qt::Key_Equal, Qt::ControlModifier);
    key(Qt::Key_Equal, Qt::ControlModifier);
    key(Qt::Key_Minus, Qt::ControlModifier);
    ASSERT_EQ(kept, (QList<double>{start + 1, start + 2, start + 1}));
    EXPECT_EQ(m_page->state().settings().editorFontSize, start + 1);

    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_b.entry));
    EXPECT_EQ(body()->editor()->state().keys().runtimeFontSize(), start + 1);
}

// What the editor changes in the settings is stored whole: the toolbox's last tab, a kind's
// style from the style tab and a saved preset, not only the few fields the editor once set.
TEST_F(EditorPaneHost, SettingsTheEditorChangesAreStoredForTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha(QString()));
    AppSettings next = pane()->settings();
    next.toolboxLastTab = 4;
    next.kindThemes.insert(QStringLiteral("task"), JsonBox(Json{{"paper_style", "grid"}}));
    next.editorCustomPresets = QStringLiteral("[{\"id\":\"p1\",\"name\":\"Mine\"}]");
    pane()->handleSettingsChanged(next);
    ASSERT_TRUE(waitUntil([&] {
        const AppSettings stored = QCoro::waitFor(SettingsService::instance().loadApp());
        return stored.toolboxLastTab == 4 && stored.kindThemes == next.kindThemes &&
               stored.editorCustomPresets == next.editorCustomPresets;
    }, 10s));
}

// With the line width limited, a wide window shows the body in a centred column of reading
// width; a narrow one gives the body its whole width.
TEST_F(EditorPaneHost, TheBodyColumnIsCentredAtReadingWidthInAWideWindow) {
    AppSettings settings;
    settings.pageLimitLineWidth = true;
    QCoro::waitFor(SettingsService::instance().saveApp(settings));
    ASSERT_NO_FATAL_FAILURE(openInAlpha(QString()));
    auto *column = pane()->findChild<QWidget *>(QStringLiteral("editorColumn"));
    ASSERT_NE(column, nullptr);
    QWidget *area = column->parentWidget();
    const struct {
        int windowWidth;
        bool capped;
    } cases[] = {{1600, true}, {600, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.windowWidth);
        m_window->resize(c.windowWidth, 700);
        ASSERT_TRUE(waitUntil([&] { return area->width() > 0 && area->width() <= c.windowWidth && body()->width() == column->width(); }, 5s));
        QApplication::processEvents();
        const int left = column->x();
        const int right = area->width() - column->x() - column->width();
        if (c.capped) {
            EXPECT_LT(column->width(), area->width() - 200);
            EXPECT_GT(column->width(), 500);
            // Centred in the area less the scroll bar's 16-pixel gutter on the right.
            EXPECT_LE(std::abs(left - (right - 16)), 1) << left << " / " << right;
        } else {
            EXPECT_EQ(column->width(), area->width());
        }
        EXPECT_EQ(column->height(), area->height());
    }
    type(QStringLiteral("still typed in the column"));
    EXPECT_EQ(body()->shownText(), QStringLiteral("still typed in the column"));
}

// The status row under the body shows the note's word count while the footer stats are on,
// and follows typing.
TEST_F(EditorPaneHost, TheStatusRowCountsTheWordsTypedAndHidesWithTheFooterStats) {
    for (const bool stats : {true, false}) {
        SCOPED_TRACE(stats);
        AppSettings settings;
        settings.editorShowFooterStats = stats;
        QCoro::waitFor(SettingsService::instance().saveApp(settings));
        ASSERT_NO_FATAL_FAILURE(openInAlpha(QString()));
        auto *row = pane()->findChild<PaneStatusRow *>(QStringLiteral("paneStatusRow"));
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->isVisible());
        auto *words = row->findChild<QLabel *>(QStringLiteral("editorStatusWords"));
        ASSERT_NE(words, nullptr);
        EXPECT_EQ(words->isVisible(), stats);
        EXPECT_TRUE(row->zoomControl()->isVisible());
        // Below the body, across the pane.
        auto *column = pane()->findChild<QWidget *>(QStringLiteral("editorColumn"));
        EXPECT_GE(row->mapTo(pane(), QPoint(0, 0)).y(), column->mapTo(pane(), QPoint(0, column->height())).y());
        type(QStringLiteral("one two three"));
        EXPECT_TRUE(waitUntil([&] { return words->text() == QStringLiteral("3 words"); }, 5s)) << words->text().toStdString();
        // Back to "one".
        for (int i = 0; i < 10; ++i)
            key(Qt::Key_Backspace);
        EXPECT_TRUE(waitUntil([&] { return words->text() == QStringLiteral("1 word"); }, 5s)) << words->text().toStdString();
        closeWindow();
    }
}

// The zoom read-out's popover steps the page zoom by tens of percent within 25..400 and
// resets it to 100; Control+wheel over the body steps it by 0.1.
TEST_F(EditorPaneHost, TheZoomControlAndControlWheelChangeThePageZoomWithinItsRange) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha(QString()));
    auto *control = pane()->findChild<PageZoomControl *>(QStringLiteral("pageZoomControl"));
    ASSERT_NE(control, nullptr);
    QToolButton *readout = control->readout();
    EXPECT_EQ(readout->text(), QStringLiteral("100%"));
    QTest::mouseClick(readout, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return control->popover()->isVisible(); }, 2s));
    auto *plus = control->popover()->findChild<QToolButton *>(QStringLiteral("pageZoomPlus"));
    auto *minus = control->popover()->findChild<QToolButton *>(QStringLiteral("pageZoomMinus"));
    auto *reset = control->popover()->findChild<QPushButton *>(QStringLiteral("pageZoomReset"));
    QTest::mouseClick(plus, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(pane()->pageZoom(), 1.1);
    EXPECT_EQ(readout->text(), QStringLiteral("110%"));
    for (int i = 0; i < 40; ++i)
        QTest::mouseClick(plus, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(pane()->pageZoom(), 4.0);
    EXPECT_FALSE(plus->isEnabled());
    for (int i = 0; i < 50; ++i)
        QTest::mouseClick(minus, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(pane()->pageZoom(), 0.25);
    EXPECT_EQ(readout->text(), QStringLiteral("25%"));
    EXPECT_FALSE(minus->isEnabled());
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(pane()->pageZoom(), 1.0);
    EXPECT_FALSE(control->popover()->isVisible());

    // Control+wheel over the body: away from the user zooms in, toward the user zooms out.
    QWidget *target = body()->editor()->editorView()->viewport();
    auto wheel = [&](int angle, Qt::KeyboardModifiers mods) {
        const QPoint at(target->width() / 2, target->height() / 2);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    };
    const struct {
        int angle;
        Qt::KeyboardModifiers mods;
        double zoom;
    } steps[] = {{120, Qt::ControlModifier, 1.1}, {120, Qt::ControlModifier, 1.2}, {-120, Qt::ControlModifier, 1.1},
                 {120, Qt::NoModifier, 1.1}};
    for (const auto &s : steps) {
        wheel(s.angle, s.mods);
        EXPECT_NEAR(pane()->pageZoom(), s.zoom, 1e-9) << s.angle;
    }
    EXPECT_EQ(readout->text(), QStringLiteral("110%"));
    for (int i = 0; i < 12; ++i)
        wheel(-120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(pane()->pageZoom(), 0.25);
}

// Settings the app's root changes while a note is open reach that note's pane at once, the
// body kept; a setting only the home page changed keeps the page's value.
TEST_F(EditorPaneHost, SettingsChangedInTheAppReachTheOpenNote) {
    // The shell changes the application's palette and locale: both come back afterwards.
    struct Restore {
        QPalette palette = QApplication::palette();
        QLocale locale;
        ~Restore() {
            QApplication::setPalette(palette);
            QLocale::setDefault(locale);
        }
    } restore;
    // The window's root is the app shell hosting the home page, as in the application.
    m_window = new QMainWindow;
    auto *root = new NotesApp(
        NotesAppServices(),
        [this](NotesAppState &state, QWidget *parent) {
            m_page = new HomePage(state.settings(), std::make_unique<PageHomePageHost>(), nullptr, parent);
            return m_page;
        },
        m_window);
    m_window->setCentralWidget(root);
    m_window->resize(900, 700);
    m_window->show();
    m_page->start();
    ASSERT_TRUE(test::unlockAtStartup(m_page, password()));
    ASSERT_TRUE(waitUntil([&] { return !m_page->state().bootstrapping() && root->state().settings() == m_page->state().settings(); }, 20s));
    m_a = createNote(QStringLiteral("Alpha"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(m_a.entry));
    type(QStringLiteral("typed words"));
    RichBody *shown = body();
    ASSERT_FALSE(pane()->placement().fixedPage);

    // The page's own change, then the root's.
    AppSettings pageOwn = m_page->state().settings();
    pageOwn.linkHoverPreview = !pageOwn.linkHoverPreview;
    m_page->state().setSettings(pageOwn);
    AppSettings changed = root->state().settings();
    changed.pageSizeMode = QStringLiteral("fixed");
    changed.editorPaperColorHex = QStringLiteral("#D0E8FF");
    root->state().updateFullSettings(changed);
    QApplication::processEvents();
    EXPECT_TRUE(pane()->placement().fixedPage);
    EXPECT_EQ(body()->editor()->params().paperColorHex, QStringLiteral("#D0E8FF"));
    EXPECT_EQ(m_page->state().settings().linkHoverPreview, pageOwn.linkHoverPreview);
    EXPECT_EQ(pane()->settings().linkHoverPreview, pageOwn.linkHoverPreview);

    root->state().setEditorFontSize(21);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(body()->editor()->state().keys().runtimeFontSize(), 21);
    EXPECT_EQ(body(), shown) << "the body was built anew";
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(body()->shownText(), QStringLiteral("typed words"));

    closeWindow();
}

// A table's cell image is stored as an attachment of the note: the pane's image store answers a
// Markdown image whose reference the pane's reader gives back as the same bytes; bytes that are
// no image are not stored.
TEST_F(EditorPaneHost, ATableImageIsStoredAsAnAttachmentAndReadBack) {
    ASSERT_NO_FATAL_FAILURE(openInAlpha(QString()));
    const QByteArray png = pngOf(QColor(200, 20, 30), 12);
    const auto &params = body()->editor()->params();
    ASSERT_TRUE(params.onImageSave);
    std::optional<std::optional<QString>> markdown;
    params.onImageSave(png, [&](std::optional<QString> answer) { markdown = answer; });
    ASSERT_TRUE(waitUntil([&] { return markdown.has_value(); }, 5s));
    ASSERT_TRUE(markdown->has_value());
    const std::optional<QString> reference = zd::markdownImageTarget(**markdown);
    ASSERT_TRUE(reference.has_value()) << markdown->value().toStdString();
    EXPECT_TRUE(reference->startsWith(QStringLiteral("att://")));
    std::optional<QByteArray> read;
    bool answered = false;
    params.onImageResolve(*reference, [&](std::optional<QByteArray> bytes, std::optional<QString>) {
        answered = true;
        read = bytes;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }, 5s));
    EXPECT_EQ(read, std::optional<QByteArray>(png));

    std::optional<std::optional<QString>> refused;
    params.onImageSave(QByteArray("not an image at all"), [&](std::optional<QString> answer) { refused = answer; });
    ASSERT_TRUE(waitUntil([&] { return refused.has_value(); }, 5s));
    EXPECT_FALSE(refused->has_value());
    closeWindow();
}
