// Documents and other apps' exports brought into a real vault from the home page: how each
// file is read by its extension, the picker's list, and import runs started with the
// library's Import button and by dropping files on the window, followed through the
// progress dialog and read back from the store.
#include "core/keychain/keychain.h"
#include "core/settings/settings_service.h"
#include "core/tags/tag_service.h"
#include "import/document_parsers.h"
#include "main/startup/error_handlers.h"
#include "main/home/file_drag_overlay.h"
#include "main/home/home_page.h"
#include "main/home/home_page_import.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/notes/note_service.h"
#include "services/notes/note_store.h"
#include "services/vault/encrypted_repo.h"
#include "support/pseudo_texts.h"
#include "support/qcoro_wait.h"
#include "support/settings_file.h"
#include "support/startup_unlock.h"
#include "support/wait_until.h"
#include "utils/json_util.h"
#include "views/import/import_progress_dialog.h"
#include "utils/detached_task.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_ai.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"

#include "folivane/model/document_node.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QDropEvent>
#include <QSignalSpy>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

using namespace zd;
using zd::test::unlockAtStartup;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace home_page_import_test {

// Used twice for the same vault: given to the file service when SetUp creates it, and entered
// again when the page unlocks it at startup. Both must match or no test gets past SetUp.
const QString kPassword = QStringLiteral("correct horse battery");

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

TEST(DocumentImportParse, EachExtensionIsReadAsItsKindOrRefused) {
    QTemporaryDir dir;
    // Each row is one file: its name, its bytes and either the exact failure text or a piece of
    // the content expected. The rows cover an upper-case extension, front matter with nothing
    // after it, bytes that are not valid UTF-8 and become the replacement character, an empty
    // picture, and a .docx that is no zip archive.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *failure; // null: a note
        const char *contains;
        bool plain;
    } cases[] = {
        {"Notes.MD", "# Head\n\ntext", nullptr, "# Head", false},
        {"front.md", "---\ntags: [a, b/c]\n---\nBody", nullptr, "Body", false},
        {"only-front.md", "---\ntags: [a]\n---\n", "File has no readable content", nullptr, false},
        {"bad.txt", "caf\xff\xfe ok", nullptr, "caf\xEF\xBF\xBD", true},
        {"archive.tar.gz", "x", "This file type is not supported", nullptr, false},
        {"sheet.xls", "x", "This file type is not supported", nullptr, false},
        {"old.doc", "x", "Legacy .doc/.ppt format is not supported. Please save as .docx/.pptx in Office and try again.",
         nullptr, false},
        {"empty.png", "", "File has no readable content", nullptr, false},
        {"run.log", "line one", nullptr, "```\nline one", false},
        {"data.json", "{\"a\":1}", nullptr, "```json\n{\n", false},
        {"table.csv", "name,qty\napple,3", nullptr, "| name | qty |", false},
        {"broken.docx", "not a zip", "Word content is empty or could not be parsed", nullptr, false},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        writeFile(path, c.bytes);
        const ImportParseOutcome out = test::wait(HomePageImport::parseImportFile(path));
        SCOPED_TRACE(c.name);
        // The title is the file name up to its last dot, so "archive.tar.gz" gives "archive.tar".
        // It is checked for refused files as well, because the result view names those too. The
        // empty case would be a name with nothing before its extension.
        EXPECT_EQ(out.title, QFileInfo(path).completeBaseName().section(QLatin1Char('.'), 0, -1).isEmpty()
                                 ? QString()
                                 : QString::fromUtf8(c.name).left(QString::fromUtf8(c.name).lastIndexOf(QLatin1Char('.'))));
        if (c.failure) {
            // An outcome holds either a failure or content, never both, in these rows; each branch
            // checks the side it expects.
            EXPECT_EQ(out.failure, std::optional<QString>(QString::fromUtf8(c.failure)));
            EXPECT_FALSE(out.content.has_value());
        } else {
            ASSERT_TRUE(out.content.has_value()) << (out.failure ? out.failure->toStdString() : std::string());
            EXPECT_TRUE(out.content->contains(QString::fromUtf8(c.contains))) << out.content->toStdString();
            // Marks whether the content is to be taken as plain text instead of Markdown. Of these
            // rows only the .txt file is; the log file is wrapped in a code fence and counts as
            // Markdown.
            EXPECT_EQ(out.plainText, c.plain);
        }
    }
    const ImportParseOutcome front = test::wait(HomePageImport::parseImportFile(dir.filePath(QStringLiteral("front.md"))));
    // The front matter is taken out of the body and its tags are handed over separately. The slash
    // in "b/c" is kept at this stage; splitting it into levels is not the parser's work.
    EXPECT_EQ(front.frontMatterTags, (QStringList{QStringLiteral("a"), QStringLiteral("b/c")}));
    writeFile(dir.filePath(QStringLiteral("pic.png")), "PNGBYTES");
    const ImportParseOutcome image = test::wait(HomePageImport::parseImportFile(dir.filePath(QStringLiteral("pic.png"))));
    ASSERT_EQ(image.images.size(), 1);
    // A picture becomes a note whose whole content is one image link. The link must use the very
    // name under which the bytes are handed over, or the note would point at an attachment that
    // does not exist.
    EXPECT_EQ(image.content, QStringLiteral("![](att://") + image.images[0].name + QStringLiteral(")"));
    EXPECT_EQ(image.images[0].bytes, QByteArray("PNGBYTES"));
    // A supported extension whose file is missing gives its own reason, different from an
    // unsupported type or an empty file.
    EXPECT_EQ(test::wait(HomePageImport::parseImportFile(dir.filePath(QStringLiteral("missing.md")))).failure,
              std::optional<QString>(QStringLiteral("Could not read this file")));
}

TEST(DocumentImportParse, ThePickerOffersOnlyWhatAConverterReads) {
    const QStringList picker = HomePageImport::pickerExtensions();
    // At least one document extension has to come before the three export formats that end the
    // list.
    ASSERT_GE(picker.size(), 4);
    EXPECT_EQ(picker.mid(picker.size() - 3), (QStringList{QStringLiteral("zip"), QStringLiteral("enex"), QStringLiteral("bear2bk")}));
    QTemporaryDir dir;
    for (const QString &ext : HomePageImport::supportedDocumentExtensions()) {
        // The supported extensions carry their own dot, unlike the picker's "zip", so the name is
        // joined without adding one.
        const QString path = dir.filePath(QStringLiteral("sample") + ext);
        writeFile(path, "some text");
        const ImportParseOutcome out = test::wait(HomePageImport::parseImportFile(path));
        // The bytes are plain text whatever the extension says, so formats such as .docx may well
        // fail to parse. The one failure ruled out is the unsupported type, which would mean an
        // extension is offered without a converter.
        EXPECT_NE(out.failure, std::optional<QString>(QStringLiteral("This file type is not supported"))) << ext.toStdString();
        EXPECT_TRUE(HomePageImport::isSupportedImportFile(path)) << ext.toStdString();
    }
    for (const char *ext : {"pdf", "pptx", "html", "tex", "doc", "ppt"})
        EXPECT_FALSE(picker.contains(QString::fromLatin1(ext))) << ext;
}

// Turns a stored note into lines of "type:text", in the order of the root list, so that a whole
// note can be compared at once. Only the ids in the root list are visited, not blocks nested below
// them. The document must have "doc" with "root" and "blocks", since the const operator[] of the
// JSON library does not allow a missing key.
QStringList storedBlocks(const Json &document) {
    QStringList out;
    const Json &doc = document["doc"];
    for (const auto &id : doc["root"]) {
        const Json &block = doc["blocks"][id.get<std::string>()];
        const Json content = block.value("content", Json::object());
        // Blocks without a text string, such as tables, give an empty text, so a table comes out
        // as just "table:".
        const QString text = content.contains("text") && content["text"].is_string()
                                 ? QString::fromStdString(content["text"].get<std::string>())
                                 : QString();
        out << QString::fromStdString(block.value("type", std::string())) + QStringLiteral(":") + text;
    }
    return out;
}

class ImportRun : public ::testing::Test {
protected:
    // Creates a real encrypted vault, closes it again, and then starts a home page that finds it
    // through the saved registry and unlocks it, as at a normal start of the program. The tests
    // begin with the library of this empty vault on screen.
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ::zd::test::clearSettingsFile();
        m_keychain = std::make_shared<MemoryKeychainBackend>();
        // Set before the backend is installed, so the page never starts from a password kept in
        // the keychain; the unlock further down supplies it instead.
        m_keychain->failing = true;
        setKeychainBackendForTesting(m_keychain);
        FileService::instance().resetForTesting();
        // Returns the handler that was in place, which TearDown puts back, since Qt's message
        // handler is shared by the whole process.
        m_previousHandler = installMessageHandler();
        const QString folder = m_root.filePath(QStringLiteral("vault"));
        QDir().mkpath(folder);
        const QString password = kPassword;
        // This first init makes the vault on disk, with the password given by the callback. The
        // reset after it drops the open vault, so the page has to open it anew.
        QCoro::waitFor(FileService::instance().init(folder, [password](QString) -> QCoro::Task<std::optional<QString>> {
            co_return password;
        }));
        FileService::instance().resetForTesting();
        // The folder has to exist by now, because canonicalPath returns an empty string for a path
        // that does not. The resolved form also avoids a mismatch where the temporary folder is
        // reached through a symbolic link.
        m_vault = QDir(folder).canonicalPath();
        Json registry = Json::object();
        registry["recents"] = toJsonArray(QStringList{m_vault});
        registry["lastUsed"] = toStd(m_vault);
        // The registry must be saved before the page starts, since that is how the page learns
        // which vault to open.
        QCoro::waitFor(SettingsService::instance().saveVaultRegistry(registry));

        m_window = new QMainWindow;
        m_page = new HomePage(AppSettings(), std::make_unique<PageHomePageHost>());
        // The main window takes ownership of the page, so deleting the window in TearDown deletes
        // the page too.
        m_window->setCentralWidget(m_page);
        m_window->resize(1000, 760);
        m_window->show();
        m_page->start();
        ASSERT_TRUE(unlockAtStartup(m_page, kPassword));
        // Unlocking is not the end of the start: the page is still loading for a while. Tests that
        // click or drop earlier would meet a half-built library.
        ASSERT_TRUE(waitUntil([&] { return !m_page->state().bootstrapping(); }, 20s));
        ASSERT_EQ(m_page->body(), HomePage::Body::Vault);
    }
    void TearDown() override {
        // TearDown also runs when a failed ASSERT cut SetUp short, so the window may never have
        // been made.
        if (m_window) {
            m_window->close();
            delete m_window;
        }
        // The page is gone by now and starts no new writes. What is still queued has to reach the
        // store before the cache is cleared and the file service is reset.
        QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
        NoteService::instance().clearAllPrimaryJsonCache();
        NoteStore::setCurrent(nullptr);
        qInstallMessageHandler(m_previousHandler);
        FileService::instance().resetForTesting();
        ::zd::test::clearSettingsFile();
    }

    // Looked up anew on each call instead of being kept, because the dialog comes and goes with
    // each run. Null means that no import dialog is open.
    ImportProgressDialogState *dialog() { return ImportProgressDialog::openState(m_page); }
    // Waits for the run's last event, then reads the result view and presses Done.
    QStringList finishRun() {
        // A run can take a while, as it parses, encrypts and stores each file, hence the long
        // limit. If no dialog ever appears, an empty list is returned and the caller's checks on
        // its texts fail with it.
        EXPECT_TRUE(waitUntil([&] { return dialog() && dialog()->current().finished; }, 60s));
        QStringList out;
        if (!dialog())
            return out;
        // Widgets given to deleteLater are removed now. Otherwise labels of the progress view that
        // the result view replaced could still be found below and mixed into the list.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QLabel *label : dialog()->findChildren<QLabel *>())
            if (label->objectName() == QLatin1String("resultRowText") || label->objectName() == QLatin1String("importFailureName") ||
                label->objectName() == QLatin1String("importFailureReason") || label->objectName() == QLatin1String("importDetail"))
                out << label->text();
        QPushButton *done = dialog()->findChild<QPushButton *>(QStringLiteral("importDoneButton"));
        EXPECT_TRUE(done);
        if (done)
            QTest::mouseClick(done, Qt::LeftButton);
        // The run counts as going on until the dialog has been answered, so a test may start
        // another import only after this wait.
        EXPECT_TRUE(waitUntil([&] { return !m_page->imports().running(); }, 10s));
        return out;
    }
    // Searches the index and not the list on screen, and returns a copy of the first record with
    // that title. With two notes of one title the second is not seen.
    std::optional<IndexRecord> byTitle(const QString &title) {
        for (const IndexRecord &r : FileService::instance().repo().index().items())
            if (r.title == title)
                return r;
        return std::nullopt;
    }
    QStringList blocksOf(const QString &id) {
        NoteService::instance().clearPrimaryJsonCache(id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
        return doc ? storedBlocks(doc->get()) : QStringList{QStringLiteral("<none>")};
    }
    // Records hold tag ids, so each is turned into its name. An id without a tag is kept as it is,
    // which makes a dangling reference visible in the failure message.
    QStringList tagNames(const IndexRecord &r) {
        QStringList out;
        for (const QString &id : r.tags) {
            const std::optional<TagNode> node = TagService::instance().getTag(id);
            out << (node ? node->name : id);
        }
        return out;
    }

    QTemporaryDir m_root;
    // The files to import live in a folder apart from the vault, so nothing in the tests can take
    // them for part of it. Both folders are removed together with the fixture.
    QTemporaryDir m_files;
    QString m_vault;
    QtMessageHandler m_previousHandler = nullptr;
    std::shared_ptr<MemoryKeychainBackend> m_keychain;
    QMainWindow *m_window = nullptr;
    HomePage *m_page = nullptr;
};

TEST_F(ImportRun, ImportButtonPicksDocumentsAndTheDialogListsTheBrokenOne) {
    const QString md = m_files.filePath(QStringLiteral("Trip.md"));
    writeFile(md, "---\ntags: [travel/italy]\n---\n# Rome\n\nColosseum");
    const QString csv = m_files.filePath(QStringLiteral("Stock.csv"));
    writeFile(csv, "item,qty\npens,4");
    const QString bad = m_files.filePath(QStringLiteral("Broken.docx"));
    writeFile(bad, "not a package");
    QStringList offered;
    // Replaces the system's file dialog with a fixed answer and records which extensions the page
    // asked for. The function refers to variables of this test, so it must not be called after the
    // test has ended.
    m_page->imports().setFilePicker([&](QStringList extensions) -> QCoro::Task<std::optional<QStringList>> {
        offered = extensions;
        co_return QStringList{md, csv, bad};
    });
    QToolButton *button = m_page->findChild<QToolButton *>(QStringLiteral("importButton"));
    ASSERT_TRUE(button);
    // A click on a hidden button would not stand for anything a user can do, so the test waits for
    // the toolbar to be shown.
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }));
    QTest::mouseClick(button, Qt::LeftButton);
    const QStringList shown = finishRun();
    EXPECT_EQ(offered, HomePageImport::pickerExtensions());
    // One broken file must not stop the others: of three picked, two are imported and the third is
    // listed with its name and the parser's reason.
    EXPECT_TRUE(shown.contains(QStringLiteral("2 imported"))) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("1 could not be imported")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Broken.docx")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Word content is empty or could not be parsed")));

    const auto trip = byTitle(QStringLiteral("Trip"));
    ASSERT_TRUE(trip);
    // The title comes from the file name, so the heading "Rome" stays in the note as its first
    // block, and none of the front matter turns up in the text.
    EXPECT_EQ(blocksOf(trip->id), (QStringList{QStringLiteral("heading:Rome"), QStringLiteral("paragraph:Colosseum")}));
    const QStringList tripTags = tagNames(*trip);
    EXPECT_TRUE(tripTags.contains(QStringLiteral("Imported"))) << tripTags.join(',').toStdString();
    // The slash in "travel/italy" is read as nesting, and the note is tagged with the last level,
    // named "italy". The tag "Imported" is added by the import itself.
    EXPECT_TRUE(tripTags.contains(QStringLiteral("italy"))) << tripTags.join(',').toStdString();
    const auto stock = byTitle(QStringLiteral("Stock"));
    ASSERT_TRUE(stock);
    // The two lines of the file make one table block, not two paragraphs. A table has no text of
    // its own, so only the start of the line is compared.
    EXPECT_EQ(blocksOf(stock->id).size(), 1);
    EXPECT_TRUE(blocksOf(stock->id).first().startsWith(QStringLiteral("table:"))) << blocksOf(stock->id).join('|').toStdString();
    // Both are listed in the library.
    int listed = 0;
    for (const auto &n : m_page->state().notes())
        if (n->title() == QLatin1String("Trip") || n->title() == QLatin1String("Stock"))
            ++listed;
    EXPECT_EQ(listed, 2);
}

TEST_F(ImportRun, DroppedObsidianFolderIsImportedUnderItsFolderTagsAndOpened) {
    const QString vault = m_files.filePath(QStringLiteral("MyVault"));
    // The settings folder is what marks the dropped folder as an Obsidian vault. Its own file is
    // not counted as a note, so the run reports two.
    writeFile(vault + QStringLiteral("/.obsidian/app.json"), "{}");
    writeFile(vault + QStringLiteral("/Projects/Plan.md"), "# Plan\n\nSee [[Ideas]] #work");
    writeFile(vault + QStringLiteral("/Ideas.md"), "Ideas body");
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(vault)});
    // A drag enter comes before the drop, as Qt would deliver them. The events only point to the
    // mime data, so it must live until the last event has been sent and is deleted by the test.
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_page, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_page, &drop);
    const QStringList shown = finishRun();
    EXPECT_TRUE(shown.contains(QStringLiteral("2 imported"))) << shown.join(QLatin1Char('|')).toStdString();
    const auto plan = byTitle(QStringLiteral("Plan"));
    ASSERT_TRUE(plan);
    const QStringList tags = tagNames(*plan);
    // The tags come from two places: "Projects" from the folder the file lies in, "work" from the
    // hashtag inside the text.
    EXPECT_TRUE(tags.contains(QStringLiteral("Projects"))) << tags.join(',').toStdString();
    EXPECT_TRUE(tags.contains(QStringLiteral("work"))) << tags.join(',').toStdString();
    // The drop opens the first imported note.
    EXPECT_TRUE(waitUntil([&] { return m_page->state().currentNote() != nullptr; }, 10s));
    // The same folder again writes nothing and says so.
    const int before = int(FileService::instance().repo().index().items().size());
    // (The open note's editor takes drops over it now; the run is the drop's own.)
    runDetachedTask(m_page->imports().importFilesFromDrop({vault}), QStringLiteral("drop again"));
    const QStringList again = finishRun();
    // Both counts matter: nothing new, and two notes recognised as already there. The size of the
    // index, compared with the number from before, confirms that no copy was written.
    EXPECT_TRUE(again.contains(QStringLiteral("0 imported"))) << again.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(again.contains(QStringLiteral("2 notes were already in the vault and skipped")))
        << again.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(int(FileService::instance().repo().index().items().size()), before);
    delete mime;

    // The open note's assistant imports through the same page import.
    ASSERT_TRUE(waitUntil([&] { return m_page->editorPane() != nullptr; }, 10s));
    const QString agenda = m_files.filePath(QStringLiteral("Assistant pick.md"));
    writeFile(agenda, "From the assistant");
    // Takes the host that the open note's assistant uses, so the call goes the same way as a
    // request made in the chat. It returns the number of notes imported.
    AiChatHost &host = m_page->editorPane()->ai().controller().host();
    ASSERT_TRUE(host.offers(AiChatHost::Offer::importNotes));
    EXPECT_EQ(test::wait(host.importNotes(agenda), 20s), 1);
    EXPECT_TRUE(byTitle(QStringLiteral("Assistant pick")));
}

// Runs of a Word document with several marks come into the note as that formatting, with no
// Markdown marks left in its text.
TEST_F(ImportRun, WordRunsWithSeveralMarksArriveFormatted) {
    const QString docx = m_files.filePath(QStringLiteral("Marks.docx"));
    QProcess python;
    // The document is written by python-docx, so the test needs that module for the system's
    // Python. With -c the path given after the script is sys.argv[1]. The script puts plain single
    // spaces between the marked runs, so that no two marked runs touch.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import sys, docx\n"
                                                       "d = docx.Document()\n"
                                                       "p = d.add_paragraph('a ')\n"
                                                       "r = p.add_run('t'); r.bold = True; r.font.strike = True; r.underline = True\n"
                                                       "p.add_run(' ')\n"
                                                       "r = p.add_run('v'); r.italic = True; r.underline = True\n"
                                                       "p.add_run(' ')\n"
                                                       "r = p.add_run('w'); r.bold = True; r.italic = True; r.underline = True\n"
                                                       "p.add_run(' ')\n"
                                                       "r = p.add_run('x'); r.underline = True\n"
                                                       "d.save(sys.argv[1])\n"),
                  docx});
    // Waits for up to two minutes, since waitForFinished gives up after 30 seconds by default. The
    // exit code is checked next, because a script that fails also finishes.
    ASSERT_TRUE(python.waitForFinished(120000)) << "python did not finish";
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    m_page->imports().setFilePicker([&](QStringList) -> QCoro::Task<std::optional<QStringList>> { co_return QStringList{docx}; });
    QToolButton *button = m_page->findChild<QToolButton *>(QStringLiteral("importButton"));
    ASSERT_TRUE(button);
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }));
    QTest::mouseClick(button, Qt::LeftButton);
    const QStringList shown = finishRun();
    EXPECT_TRUE(shown.contains(QStringLiteral("1 imported"))) << shown.join(QLatin1Char('|')).toStdString();
    const auto note = byTitle(QStringLiteral("Marks"));
    ASSERT_TRUE(note);

    NoteService::instance().clearPrimaryJsonCache(note->id);
    // Read straight from the store, as storedBlocks keeps only the text and would lose the marks.
    // The result is held in a variable because doc and content refer into it.
    const auto stored = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(note->id));
    ASSERT_TRUE(stored);
    const Json &doc = stored->get()["doc"];
    ASSERT_EQ(doc["root"].size(), 1u) << doc.dump();
    const Json &content = doc["blocks"][doc["root"][0].get<std::string>()]["content"];
    // The letters sit at positions 0, 2, 4, 6 and 8 with spaces between them. Stars or tildes left
    // over from Markdown would show in the text and shift the positions below.
    EXPECT_EQ(QString::fromStdString(content.value("text", std::string())), QStringLiteral("a t v w x")) << doc.dump();
    // Each mark as "kind@start-end" (the end inclusive), in one order.
    QStringList marks;
    // The default of -1 makes a span without a start or an end stand out in the comparison instead
    // of passing as position 0.
    for (const Json &span : content.value("spans", Json::array()))
        marks << QStringLiteral("%1@%2-%3")
                     .arg(QString::fromStdString(span.value("kind", std::string())))
                     .arg(span.value("start", -1))
                     .arg(span.value("end", -1));
    // The spans may be stored in whatever order, so they are sorted as text. That is enough here
    // because the positions have one digit.
    marks.sort();
    // "t" at 2 is bold, struck and underlined, "v" at 4 italic and underlined, "w" at 6 bold,
    // italic and underlined, and "x" at 8 underlined: nine marks in all, each covering a single
    // letter.
    EXPECT_EQ(marks, (QStringList{"bold@2-2", "bold@6-6", "italic@4-4", "italic@6-6", "strike@2-2", "underline@2-2",
                                  "underline@4-4", "underline@6-6", "underline@8-8"}))
        << doc.dump();
}

TEST_F(ImportRun, TheAssistantsImportActionImportsOneFileOrRaisesTheReason) {
    const QString md = m_files.filePath(QStringLiteral("Agenda.md"));
    writeFile(md, "Standup at nine");
    // This way in has no result dialog to close; the number of imported notes is the return value.
    EXPECT_EQ(test::wait(m_page->imports().importNotesFromPath(md), 20s), 1);
    ASSERT_TRUE(byTitle(QStringLiteral("Agenda")));
    const QString xls = m_files.filePath(QStringLiteral("Sheet.xls"));
    writeFile(xls, "x");
    try {
        test::wait(m_page->imports().importNotesFromPath(xls), 20s);
        // Reached only if no exception came. Without this line a silent success would let the test
        // pass.
        ADD_FAILURE() << "no error";
    } catch (const std::exception &e) {
        // The message has to be the same reason that the parser gives, as it is what the assistant
        // can pass on.
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("This file type is not supported"));
    }
}


// A picture dropped on the open note's editor becomes an image of that note where it was
// dropped, not a new imported note; a drop on the library list still imports.
TEST_F(ImportRun, APictureDroppedOnTheOpenNoteIsPutWhereItLanded) {
    const QString md = m_files.filePath(QStringLiteral("Plan.md"));
    writeFile(md, "# Plan\n\nFirst paragraph\n\nSecond paragraph");
    // Dropping the note file brings in the note and opens it, which saves the test from clicking
    // it in the library.
    runDetachedTask(m_page->imports().importFilesFromDrop({md}), QStringLiteral("import the note"));
    (void)finishRun();
    const auto plan = byTitle(QStringLiteral("Plan"));
    ASSERT_TRUE(plan);
    // The note, its pane and the editor inside come up one after another, so each pointer is
    // checked before the next is used. The id is compared too, so that the picture cannot land in
    // some other note.
    ASSERT_TRUE(waitUntil([&] {
        EditorPane *pane = m_page->editorPane();
        return m_page->state().currentNote() && m_page->state().currentNote()->id() == plan->id && pane && pane->body() &&
               pane->loaded() && pane->body()->editor() && pane->body()->editor()->editorView();
    }, 10s));
    RichDocEditor *editor = m_page->editorPane()->body()->editor();
    folivane::FolivaneView *view = editor->editorView();
    QString first;
    // Finds the id of the paragraph by its text, since ids are given during the import and cannot
    // be known beforehand.
    for (const auto &n : editor->state().tryGetDocumentOrNull()->nodes())
        if (const auto t = folivane::nodeAs<folivane::TextNode>(n); t && t->text().text() == QLatin1String("First paragraph"))
            first = n->id();
    ASSERT_FALSE(first.isEmpty());
    // The rectangle is in document coordinates. It has to go through the viewport and then to the
    // page before it can serve as the position of a drop event.
    const auto box = view->documentLayout().componentRect(first);
    ASSERT_TRUE(box);
    // Just after the first paragraph's text, as the pointer leaves it there.
    const QPoint inViewport = view->documentToViewport(QPointF(box->right() - 2, box->center().y())).toPoint();
    // The events are sent to the page, so the position must be given in its coordinates. From that
    // position the page has to find the editor that lies beneath.
    const QPoint onPage = view->viewport()->mapTo(m_page, inViewport);

    const QString picture = m_files.filePath(QStringLiteral("photo.png"));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture, "PNG"));
    // Counted after the note itself was imported, so any increase later on could come only from
    // the picture.
    const int notesBefore = int(FileService::instance().repo().index().items().size());
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(picture)});
    QDragEnterEvent enter(onPage, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_page, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(onPage), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_page, &drop);
    QStringList blocks;
    // The picture is not expected in the document at once after the drop. The list is rebuilt on
    // each try, so it holds the final state when the wait ends and serves for the checks below.
    EXPECT_TRUE(waitUntil([&] {
        blocks.clear();
        for (const auto &n : editor->state().tryGetDocumentOrNull()->nodes()) {
            const auto t = folivane::nodeAs<folivane::TextNode>(n);
            blocks << (n->blockType() == QLatin1String("image") || folivane::nodeAs<folivane::ImageNode>(n)
                           ? QStringLiteral("image")
                           : t ? t->text().text() : n->blockType());
        }
        return blocks.contains(QStringLiteral("image"));
    }, 10s)) << blocks.join('|').toStdString();
    const qsizetype at = blocks.indexOf(QStringLiteral("First paragraph"));
    ASSERT_GE(at, 0);
    // Checks the place and not just the presence: with the paragraph at position 1, the picture
    // must be at 2, ahead of the second paragraph. An image added at the end of the note would
    // fail here.
    EXPECT_EQ(blocks.indexOf(QStringLiteral("image")), at + 1) << "the picture lands after the paragraph it was dropped on: "
                                                                << blocks.join('|').toStdString();
    // The other half of the rule: a picture dropped on the editor must not also start an import,
    // so there is no dialog, no new record and no note named after the file.
    EXPECT_FALSE(ImportProgressDialog::openState(m_page)) << "nothing was imported";
    EXPECT_EQ(int(FileService::instance().repo().index().items().size()), notesBefore) << "no new note";
    EXPECT_FALSE(byTitle(QStringLiteral("photo")));
    delete mime;
}

} // namespace home_page_import_test

namespace home_page_import_test {

// Files dragged over the window show the invitation to drop over the whole page; leaving
// the window takes it away, and a drop takes it away and imports.
TEST_F(ImportRun, DraggingFilesOverThePageShowsTheDropOverlayUntilLeftOrDropped) {
    const QString md = m_files.filePath(QStringLiteral("Dragged.md"));
    writeFile(md, "# Dragged\n\nbody");
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(md)});
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_page, &enter);
    ASSERT_TRUE(enter.isAccepted());
    // The overlay exists only while a drag is over the page. The pointer must not be used after
    // the leave or drop below, so the test asks the page again each time.
    FileDragOverlay *overlay = m_page->fileDragOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), m_page->rect());
    // The overlay covers everything but must let mouse events through to the widgets beneath it.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QLabel *title = overlay->findChild<QLabel *>(QStringLiteral("fileDragTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Drop files to import"));

    QDragLeaveEvent leave;
    QApplication::sendEvent(m_page, &leave);
    // The overlay is gone as soon as the leave event has been handled, with no wait in between.
    EXPECT_EQ(m_page->fileDragOverlay(), nullptr);

    QDragEnterEvent again(QPoint(300, 300), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_page, &again);
    ASSERT_TRUE(m_page->fileDragOverlay());
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_page, &drop);
    // Taken away during the drop itself, before the import has finished, so that it does not lie
    // over the progress dialog.
    EXPECT_EQ(m_page->fileDragOverlay(), nullptr);
    const QStringList shown = finishRun();
    EXPECT_TRUE(shown.contains(QStringLiteral("1 imported"))) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(byTitle(QStringLiteral("Dragged")));
    delete mime;
}

// Without an open vault the drag is still taken, so that the drop can say why nothing
// happens: it tells the user to open a vault and imports nothing.
TEST_F(ImportRun, ADropWithoutAnOpenVaultSaysSoAndImportsNothing) {
    const QString md = m_files.filePath(QStringLiteral("Nowhere.md"));
    writeFile(md, "# Nowhere\n\nbody");
    // Only the page's state forgets the vault. The repo stays open, which lets byTitle look at the
    // end whether a note was written after all.
    m_page->state().setVaultFolder(std::nullopt);
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(md)});
    // Connected after the vault folder was taken away, so the count holds only what the drag and
    // the drop cause.
    QSignalSpy toasts(&m_page->state(), &HomePageState::toastShown);
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_page, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "the drag is taken, not refused in silence";
    ASSERT_TRUE(m_page->fileDragOverlay());
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_page, &drop);
    EXPECT_EQ(m_page->fileDragOverlay(), nullptr);
    // Exactly one toast, already there when sendEvent returns. It comes from the drop; the first
    // index picks the emission and the second its first argument, the message.
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.at(0).at(0).toString(), QStringLiteral("Please open a vault first"));
    EXPECT_FALSE(byTitle(QStringLiteral("Nowhere")));
    delete mime;
}

TEST_F(ImportRun, TheDropOverlayTakesItsTextsFromTheTable) {
    // Put in place before the drag, because the overlay is built during the drag enter and takes
    // its texts then. It is undone at the end of the test.
    test::PseudoLanguage pseudo;
    auto *mime = new QMimeData;
    // The file is never written. The overlay is shown on the strength of the dragged address
    // alone, and the drag leaves again without a drop.
    mime->setUrls({QUrl::fromLocalFile(m_files.filePath(QStringLiteral("x.md")))});
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_page, &enter);
    ASSERT_TRUE(m_page->fileDragOverlay());
    // Collects the overlay's texts that lack the mark of the pseudo language. One that is found
    // was written in the code instead of being taken from the table, and the first is shown in the
    // failure message.
    const auto unmarked = test::unmarkedTexts(m_page->fileDragOverlay());
    EXPECT_TRUE(unmarked.empty()) << (unmarked.empty() ? std::string() : unmarked.front().text.toStdString());
    QDragLeaveEvent leave;
    QApplication::sendEvent(m_page, &leave);
    delete mime;
}

} // namespace home_page_import_test
