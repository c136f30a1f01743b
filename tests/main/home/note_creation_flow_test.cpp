// New notes made from the home page on a real vault: the note is listed first and opened at
// once, what is typed into it with key events is stored (also keys pressed while a long one
// still opens), and a note whose first write failed keeps what is typed and is written at its
// next save. Titles taken from a note's first text.
#include "core/keychain/keychain.h"
#include "core/settings/settings_service.h"
#include "main/home/home_page_note_creation.h"
#include "main/startup/error_handlers.h"
#include "main/home/home_page.h"
#include "main/vault/launch_vault_services.h"
#include "main/library/new_note_title.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/notes/note_store.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "support/settings_file.h"
#include "support/startup_unlock.h"
#include "support/wait_until.h"
#include "utils/errors.h"
#include "utils/text_stats.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include <functional>

using namespace zd;
using zd::test::unlockAtStartup;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace note_creation_flow_test {

// ---- titles

struct TitleCase {
    const char *name;
    QString content;
    std::optional<QString> title;
};

class NewNoteTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(NewNoteTitle, ComesFromTheFirstUsefulLine) {
    const TitleCase &c = GetParam();
    EXPECT_EQ(titleFromContent(c.content), c.title);
}

const QString kSixtyOne = QString(61, QLatin1Char('x'));
// 59 letters, then a character outside the basic plane (two units, 60 and 61).
const QString kPairAtCut = QString(59, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F600") + QStringLiteral("tail");

INSTANTIATE_TEST_SUITE_P(
    Cases, NewNoteTitle,
    ::testing::Values(
        TitleCase{"PreambleThenHeading", QStringLiteral("Sure, here is your plan:\n\n# Weekly plan\n- item"), QStringLiteral("Weekly plan")},
        TitleCase{"PreambleThenBullet", QStringLiteral("Sure, here is your plan:\n\n- item"), QStringLiteral("item")},
        TitleCase{"EnglishPreambleAnyCase", QStringLiteral("SURE, here it is\nCertainly! Below is the summary\nReal line"), QStringLiteral("Real line")},
        TitleCase{"ChinesePreamble", QStringLiteral("好的，这是计划\n周计划"), QStringLiteral("周计划")},
        TitleCase{"HeadingAfterLine15NotPreferred",
                  QStringLiteral("first words\n") + QStringLiteral("\n").repeated(14) + QStringLiteral("# Late heading"),
                  QStringLiteral("first words")},
        TitleCase{"HeadingWithinFifteen",
                  QStringLiteral("first words\n") + QStringLiteral("\n").repeated(13) + QStringLiteral("## Heading"),
                  QStringLiteral("Heading")},
        TitleCase{"OrderedItem", QStringLiteral("1. First step"), QStringLiteral("First step")},
        TitleCase{"Quote", QStringLiteral("> quoted"), QStringLiteral("quoted")},
        TitleCase{"LeadingBold", QStringLiteral("**Bold** text"), QStringLiteral("Bold** text")},
        TitleCase{"Underscores", QStringLiteral("my_file_name"), QStringLiteral("myfilename")},
        TitleCase{"SevenMarks", QStringLiteral("####### Seven"), QStringLiteral("Seven")},
        TitleCase{"RulesAndFencesSkipped", QStringLiteral("---\n```\n| - |\n* * *\n~~~\nbody"), QStringLiteral("body")},
        TitleCase{"OnlyMarkup", QStringLiteral("\n---\n```\n\n===\n"), std::nullopt},
        TitleCase{"Empty", QString(), std::nullopt},
        TitleCase{"CutAtSixty", kSixtyOne, QString(60, QLatin1Char('x'))},
        TitleCase{"CutKeepsSurrogatePair", kPairAtCut, QString(59, QLatin1Char('a'))},
        TitleCase{"PairBeforeCutKept", QString(58, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b"),
                  QString(58, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F600")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LeftOnCodePoint, NeverEndsInsideAPair) {
    const QString face = QString::fromUcs4(U"\U0001F600");
    const struct {
        QString text;
        qsizetype units;
        QString expected;
    } cases[] = {
        {QStringLiteral("abc"), 5, QStringLiteral("abc")},
        {QStringLiteral("abcdef"), 3, QStringLiteral("abc")},
        {QStringLiteral("ab") + face, 3, QStringLiteral("ab")},
        {QStringLiteral("ab") + face, 4, QStringLiteral("ab") + face},
        {QStringLiteral("ab") + face + QStringLiteral("c"), 4, QStringLiteral("ab") + face},
        {face, 1, QString()},
        {QStringLiteral("abc"), 0, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(leftOnCodePoint(c.text, c.units), c.expected) << c.text.toStdString() << " at " << c.units;
    // Every cut of a text of pairs ends on a whole character.
    const QString faces = face.repeated(40);
    for (qsizetype n = 1; n < faces.size(); ++n)
        EXPECT_FALSE(leftOnCodePoint(faces, n).back().isHighSurrogate()) << n;
}

// ---- the flow on a real vault

const QString kPassword = QStringLiteral("correct horse battery");

// The vault's note store, failing every write on demand as a full disk does.
class FullDiskStore : public NoteStore {
public:
    explicit FullDiskStore(NoteStore &inner) : m_inner(inner) {}
    bool full = false;
    int refusedWrites = 0;

    QString rootPath() const override { return m_inner.rootPath(); }
    QCoro::Task<std::optional<SharedJson>> readPrimaryJson(QString id, std::optional<QString> np) override {
        return m_inner.readPrimaryJson(std::move(id), std::move(np));
    }
    QCoro::Task<void> writePrimaryJson(QString id, SharedJson document, NoteStoreWriteOptions options) override {
        refuseWhenFull();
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
        refuseWhenFull();
        co_await m_inner.atomicSavePublic(std::move(path), std::move(content));
    }
    QCoro::Task<QByteArray> sealBytesWithDek(QByteArray key, QByteArray utf8) override {
        return m_inner.sealBytesWithDek(std::move(key), std::move(utf8));
    }
    QCoro::Task<void> atomicSaveBytes(QString path, QByteArray content) override {
        refuseWhenFull();
        co_await m_inner.atomicSaveBytes(std::move(path), std::move(content));
    }
    QCoro::Task<void> sealAndSaveBytes(QByteArray key, QString path, QByteArray utf8) override {
        refuseWhenFull();
        co_await m_inner.sealAndSaveBytes(std::move(key), std::move(path), std::move(utf8));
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
    void refuseWhenFull() {
        if (!full)
            return;
        ++refusedWrites;
        throw IoError(QStringLiteral("No space left on device"));
    }
    NoteStore &m_inner;
};

// The texts of a stored document's blocks in order, each after its block type.
QStringList storedBlocks(const Json &document) {
    QStringList out;
    const Json &doc = document["doc"];
    for (const auto &id : doc["root"]) {
        const Json &block = doc["blocks"][id.get<std::string>()];
        const Json content = block.value("content", Json::object());
        const QString text = content.contains("text") ? fromStd(content["text"].get<std::string>()) : QString();
        if (!text.isEmpty())
            out << fromStd(block.value("type", std::string())) + QStringLiteral(":") + text;
    }
    return out;
}

// Types a text into a widget at the first timer event seen once the widget is there and has
// the focus, before that event is delivered.
class KeysAheadOfTimers : public QObject {
public:
    KeysAheadOfTimers(std::function<QWidget *()> target, QString text) : m_target(std::move(target)), m_text(std::move(text)) {}
    bool typed() const { return m_typed; }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (m_typed || event->type() != QEvent::Timer)
            return QObject::eventFilter(watched, event);
        if (QWidget *input = m_target(); input && input->hasFocus()) {
            m_typed = true;
            QTest::keyClicks(input, m_text);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<QWidget *()> m_target;
    QString m_text;
    bool m_typed = false;
};

class NoteCreationFlow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ::zd::test::clearSettingsFile();
        m_keychain = std::make_shared<MemoryKeychainBackend>();
        m_keychain->failing = true;
        setKeychainBackendForTesting(m_keychain);
        FileService::instance().resetForTesting();
        m_previousHandler = installMessageHandler();
        const QString folder = m_root.filePath(QStringLiteral("vault"));
        QDir().mkpath(folder);
        const QString password = kPassword;
        QCoro::waitFor(FileService::instance().init(folder, [password](QString) -> QCoro::Task<std::optional<QString>> {
            co_return password;
        }));
        FileService::instance().resetForTesting();
        m_vault = QDir(folder).canonicalPath();
        Json registry = Json::object();
        registry["recents"] = toJsonArray(QStringList{m_vault});
        registry["lastUsed"] = toStd(m_vault);
        QCoro::waitFor(SettingsService::instance().saveVaultRegistry(registry));
    }
    void TearDown() override {
        NoteStore::setCurrent(nullptr);
        closeWindow();
        qInstallMessageHandler(m_previousHandler);
        FileService::instance().resetForTesting();
        ::zd::test::clearSettingsFile();
    }

    // The window open on the vault (its password typed into the prompt) with one older
    // note, "Alpha", listed in the library.
    void openWindow() {
        m_window = new QMainWindow;
        m_page = new HomePage(AppSettings(), std::make_unique<PageHomePageHost>());
        m_window->setCentralWidget(m_page);
        m_window->resize(900, 700);
        m_window->show();
        m_page->start();
        ASSERT_TRUE(unlockAtStartup(m_page, kPassword));
        ASSERT_TRUE(waitUntil([&] { return !m_page->state().bootstrapping(); }, 20s));
        ASSERT_EQ(m_page->body(), HomePage::Body::Vault);

        EncryptedRepo &repo = FileService::instance().repo();
        auto &creation = NoteCreationService::instance();
        const QByteArray mk = deriveMkFromParamsNow(kPassword, *repo.mkParams());
        m_alpha = QCoro::waitFor(creation.createInMemory(QStringLiteral("note"), mk, {}, QStringLiteral("Alpha"), repo.rootPath(),
                                                         NoteCreateOptions{1'000, 1'000, std::nullopt, std::nullopt}));
        QCoro::waitFor(creation.persistToStorage(m_alpha, {}));
        m_page->state().setNotes({m_alpha.entry});
    }

    void closeWindow() {
        if (!m_window)
            return;
        m_window->close();
        delete m_window;
        m_window = nullptr;
        m_page = nullptr;
        QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
        NoteService::instance().clearAllPrimaryJsonCache();
    }

    HomePageState &state() { return m_page->state(); }
    EditorPane *pane() const { return m_page->editorPane(); }
    RichBody *body() const { return pane() ? pane()->body() : nullptr; }

    // Starts a new note the way the library's New Note action does and waits until it is
    // listed, current and shown with its editor ready for keys.
    std::shared_ptr<NoteEntry> newNote(std::optional<QStringList> tags = std::nullopt,
                                       std::optional<QString> content = std::nullopt) {
        const int before = int(state().notes().size());
        state().noteCreation().runNewNoteFlow(std::move(tags), std::move(content));
        EXPECT_TRUE(waitUntil([&] { return state().notes().size() == before + 1; }, 10s));
        if (state().notes().size() != before + 1)
            return nullptr;
        const std::shared_ptr<NoteEntry> made = state().notes().first();
        EXPECT_TRUE(waitUntil([&] { return state().currentNote() == made && pane() && pane()->entry() == made && pane()->loaded(); }, 10s))
            << "current " << (state().currentNote() == made) << " pane " << (pane() != nullptr) << " entry "
            << (pane() && pane()->entry() == made) << " body " << (body() != nullptr);
        return made;
    }

    bool editorHasFocus() const { return body() && body()->inputWidget()->hasFocus(); }

    void type(const QString &text) {
        QTest::keyClicks(body()->inputWidget(), text);
        QApplication::processEvents();
    }

    QStringList stored(const QString &id) {
        NoteService::instance().clearPrimaryJsonCache(id);
        try {
            const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
            return doc ? storedBlocks(doc->get()) : QStringList{QStringLiteral("<none>")};
        } catch (const std::exception &e) {
            return QStringList{QStringLiteral("<unreadable> ") + QString::fromUtf8(e.what())};
        }
    }

    // The note's blocks as the vault's store reads them from its file. Unlike stored(), the
    // note service's cached document is left alone: with it dropped, the next flush of the open
    // editor writes its document again, and a read would store what it checks.
    QStringList storedInVault(const QString &id) {
        NoteStore *store = NoteStore::current();
        if (!store)
            return QStringList{QStringLiteral("<no store>")};
        try {
            const auto doc = QCoro::waitFor(store->readPrimaryJson(id, std::nullopt));
            return doc ? storedBlocks(doc->get()) : QStringList{QStringLiteral("<none>")};
        } catch (const std::exception &e) {
            return QStringList{QStringLiteral("<unreadable> ") + QString::fromUtf8(e.what())};
        }
    }

    // The note's record in the open vault's index (read from its file after a restart), or
    // none.
    std::optional<IndexRecord> indexed(const QString &id) {
        EncryptedRepo &repo = FileService::instance().repo();
        for (const IndexRecord &r : repo.index().items())
            if (r.id == id)
                return r;
        return std::nullopt;
    }

    QTemporaryDir m_root;
    QString m_vault;
    QtMessageHandler m_previousHandler = nullptr;
    std::shared_ptr<MemoryKeychainBackend> m_keychain;
    QMainWindow *m_window = nullptr;
    HomePage *m_page = nullptr;
    NoteCreationResult m_alpha;
};

TEST_F(NoteCreationFlow, NewNoteIsListedFirstOpenedAndWhatIsTypedIsStored) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const std::shared_ptr<NoteEntry> made = newNote();
    ASSERT_TRUE(made);
    ASSERT_NE(body(), nullptr);
    const QString id = HomePageLibrary::noteIdFromPath(made->file());

    // On top of the library, before the older note, and shown in the editor with the keys.
    ASSERT_EQ(state().notes().size(), 2);
    EXPECT_EQ(state().notes().at(1), m_alpha.entry);
    ASSERT_FALSE(state().filtered().isEmpty());
    EXPECT_EQ(state().filtered().first(), made);
    EXPECT_EQ(made->meta().kind, NoteKind::Journal);
    EXPECT_FALSE(made->title().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return editorHasFocus(); }));
    // Its file lies in the vault's notes folder and is written.
    EXPECT_EQ(QFileInfo(made->file()).absolutePath(), QDir(m_vault).filePath(QStringLiteral("notes")));
    EXPECT_TRUE(waitUntil([&] { return !NoteCreationService::instance().pendingCreation(id); }));
    ASSERT_TRUE(indexed(id).has_value());
    EXPECT_EQ(indexed(id)->kind, QStringLiteral("journal"));

    type(QStringLiteral("typed words"));
    EXPECT_TRUE(waitUntil([&] { return stored(id) == QStringList{QStringLiteral("paragraph:typed words")}; }, 10s))
        << stored(id).join(QLatin1Char('|')).toStdString();

    // After a restart the vault holds the note with what was typed.
    closeWindow();
    FileService::instance().resetForTesting();
    ASSERT_NO_FATAL_FAILURE(openWindow());
    EXPECT_EQ(stored(id), QStringList{QStringLiteral("paragraph:typed words")});
}

TEST_F(NoteCreationFlow, InitialContentGivesTitleBodyAndOneTag) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const std::shared_ptr<NoteEntry> made =
        newNote(QStringList{QStringLiteral("  work "), QString(), QStringLiteral("work")},
                QStringLiteral("Sure, here is your plan:\n\n# Weekly plan\n- item"));
    ASSERT_TRUE(made);
    const QString id = HomePageLibrary::noteIdFromPath(made->file());
    EXPECT_EQ(made->title(), QStringLiteral("Weekly plan"));
    EXPECT_EQ(made->meta().tags.size(), 1);
    EXPECT_EQ(state().tagUsage().value(made->meta().tags.value(0)), 1);
    EXPECT_TRUE(state().allTags().contains(made->meta().tags.value(0)));
    EXPECT_TRUE(waitUntil([&] { return !NoteCreationService::instance().pendingCreation(id); }));
    EXPECT_EQ(stored(id), (QStringList{QStringLiteral("paragraph:Sure, here is your plan:"), QStringLiteral("heading:Weekly plan"),
                                       QStringLiteral("list_item:item")}));
}

TEST_F(NoteCreationFlow, FailedFirstWriteKeepsTypedWordsAndIsRetriedAtTheNextSave) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    NoteStore *vaultStore = NoteStore::current();
    ASSERT_NE(vaultStore, nullptr);
    FullDiskStore store(*vaultStore);
    store.full = true;
    NoteStore::setCurrent(&store);

    const std::shared_ptr<NoteEntry> made = newNote();
    ASSERT_TRUE(made);
    const QString id = HomePageLibrary::noteIdFromPath(made->file());
    // The write failed and the user is told; the note stays listed first and open.
    EXPECT_TRUE(waitUntil([&] { return state().lastToast().contains(QStringLiteral("No space left on device")); }))
        << state().lastToast().toStdString();
    EXPECT_GE(store.refusedWrites, 1);
    EXPECT_EQ(state().notes().first(), made);
    EXPECT_EQ(state().currentNote(), made);
    EXPECT_FALSE(indexed(id).has_value());

    // It is open for typing: an empty editor with the keys.
    ASSERT_NE(body(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return editorHasFocus(); }));
    type(QStringLiteral("kept words"));
    // Its save fails too while the disk is full, and the words stay.
    const int refused = store.refusedWrites;
    EXPECT_TRUE(waitUntil([&] { return store.refusedWrites > refused; }, 10s));
    EXPECT_EQ(body()->shownText(), QStringLiteral("kept words"));
    EXPECT_TRUE(NoteService::instance().hasPendingPrimaryJson(id));

    // Space again: the next save creates the note and stores what was typed.
    store.full = false;
    type(QStringLiteral(" more"));
    EXPECT_TRUE(waitUntil([&] { return stored(id) == QStringList{QStringLiteral("paragraph:kept words more")}; }, 15s))
        << stored(id).join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(indexed(id).has_value());
    EXPECT_EQ(indexed(id)->title, made->title());
    EXPECT_FALSE(NoteCreationService::instance().hasFailedPersist(id));
    NoteStore::setCurrent(nullptr);

    closeWindow();
    FileService::instance().resetForTesting();
    ASSERT_NO_FATAL_FAILURE(openWindow());
    EXPECT_EQ(stored(id), QStringList{QStringLiteral("paragraph:kept words more")});
    int records = 0;
    for (const IndexRecord &r : FileService::instance().repo().index().items())
        records += r.id == id ? 1 : 0;
    EXPECT_EQ(records, 1);
}

// Keys pressed the moment a long note's editor takes them, before its opening steps have run
// (a user typing while the note still opens), are stored without a further key.
TEST_F(NoteCreationFlow, WordsTypedWhileALongNoteOpensAreStored) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const QString first = QStringLiteral("Long note");
    const QString rest = QStringList(12'000, QStringLiteral("lorem ipsum dolor sit amet")).join(QLatin1Char(' '));
    ASSERT_GT(rest.size(), 320'000);
    const QString words = QStringLiteral("typed words");
    // The keys go to the editor as soon as it is loaded and has the focus: at the first timer
    // event after that, ahead of every step the open left for later, as a user's keys queued
    // while the note opens.
    KeysAheadOfTimers keys([this]() -> QWidget * { return pane() && pane()->loaded() && body() ? body()->inputWidget() : nullptr; },
                           words);
    qApp->installEventFilter(&keys);
    const std::shared_ptr<NoteEntry> made = newNote(std::nullopt, first + QStringLiteral("\n\n") + rest);
    ASSERT_TRUE(made);
    const bool typed = waitUntil([&] { return keys.typed(); });
    qApp->removeEventFilter(&keys);
    ASSERT_TRUE(typed) << "the loaded editor never took the focus";
    ASSERT_NE(body(), nullptr);
    EXPECT_TRUE(body()->shownText().contains(words));
    const QString id = HomePageLibrary::noteIdFromPath(made->file());

    // Stored: the words once, and the note's first content around them whole.
    const QStringList expected{QStringLiteral("paragraph:") + first, QStringLiteral("paragraph:") + rest};
    auto holdsTheWords = [&](const QStringList &blocks) {
        QStringList without = blocks;
        for (QString &b : without)
            b.remove(words);
        return blocks.join(QLatin1Char('\n')).count(words) == 1 && without == expected;
    };
    auto brief = [](const QStringList &blocks) {
        QStringList out;
        for (const QString &b : blocks)
            out << QStringLiteral("%1 (%2 chars)").arg(b.left(40)).arg(b.size());
        return out.join(QStringLiteral(" | ")).toStdString();
    };
    EXPECT_TRUE(waitUntil([&] { return holdsTheWords(storedInVault(id)); }, 10s)) << brief(storedInVault(id));
}

TEST_F(NoteCreationFlow, WithoutAnOpenVaultNothingIsCreatedAndTheUserIsTold) {
    DefaultHomePageHost pageHost;
    HomePageState page{AppSettings(), pageHost};
    page.noteCreation().runNewNoteFlow();
    const QString told = QStringLiteral("Vault password required to Creating Note");
    EXPECT_TRUE(waitUntil([&] { return page.lastToast() == told; })) << page.lastToast().toStdString();
    EXPECT_TRUE(page.notes().isEmpty());
    EXPECT_EQ(page.currentNote(), nullptr);
    // No note file was written into the vault.
    EXPECT_FALSE(QDir(m_vault).exists(QStringLiteral("notes")) &&
                 !QDir(QDir(m_vault).filePath(QStringLiteral("notes"))).isEmpty(QDir::Files | QDir::NoDotAndDotDot));
    page.dispose();
}

// The action the refusal names is in the interface's language.
TEST_F(NoteCreationFlow, TheRefusedActionIsNamedInTheLanguageShown) {
    const QLocale before;
    for (const auto &[language, action] : {std::pair{QLocale::Chinese, QStringLiteral("新建笔记")},
                                           std::pair{QLocale::German, QStringLiteral("Notiz wird erstellt")}}) {
        QLocale::setDefault(QLocale(language));
        DefaultHomePageHost pageHost;
        HomePageState page{AppSettings(), pageHost};
        page.noteCreation().runNewNoteFlow();
        // The German message puts the action inside ("Zum … ist das Tresorpasswort erforderlich").
        EXPECT_TRUE(waitUntil([&] { return page.lastToast().contains(action); })) << page.lastToast().toStdString();
        EXPECT_NE(page.lastToast(), action);
        page.dispose();
    }
    QLocale::setDefault(before);
}

} // namespace note_creation_flow_test
