// Importing in the real application on a real display (Xvfb): files chosen through the
// library's Import button (its file picker answered by the test) and a folder dropped on
// the window, followed through the import progress dialog, then read back through the
// store: a hand-written Evernote export, an Obsidian vault and its ZIP, a Word document made
// by python-docx, a CSV table and a source file; hostile input (a ZIP member climbing out of
// the export, a truncated Evernote file); the same export again; and an import killed with
// SIGKILL whose written notes are back in the index after the restart.
#include "app_session.h"
#include "stored_vault.h"

#include "core/tags/tag_service.h"
#include "main/home/home_page.h"
#include "main/home/home_page_import.h"
#include "main/home/home_page_state.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "views/pane/editor_pane.h"
#include "views/import/import_progress_dialog.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

// Named, so that helpers of the other acceptance files in the same unity batch stay apart.
namespace import_acceptance {

// ---------------------------------------------------------------- inside the application

// What the dialog shows once the run has finished: its rows, failures and sentences.
QString resultView(ImportProgressDialogState *dialog) {
    // Labels are picked by object name and joined in the order findChildren yields them, so the
    // test can search one string such as "9 imported | Broken.enex | ..." without knowing the
    // dialog's layout.
    QStringList out;
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        const QString name = label->objectName();
        if (name == QLatin1String("resultRowText") || name == QLatin1String("importFailureName") ||
            name == QLatin1String("importFailureReason") || name == QLatin1String("importDetail"))
            out << label->text();
    }
    return out.join(QStringLiteral(" | "));
}

// Runs of the same phase keep their screenshots apart.
QString &phaseTagStore() {
    // A function-local static shared by the whole phase: importRunPhase sets it before the first
    // import, and finishRun reads it through phaseTag when it names a screenshot.
    static QString tag;
    return tag;
}
QString phaseTag() { return phaseTagStore(); }

// Follows a started import to its end: waits for the finished state, reports the result text under
// the tag, takes a screenshot, clicks Done and waits until the page has no running import. Returns
// false on failure so that callers stop the phase there.
bool finishRun(AppSession &s, HomePage *page, const QString &tag) {
    ImportProgressDialogState *dialog = nullptr;
    // The predicate assigns dialog on every poll because the dialog may not be open yet right
    // after the click or drop. Once the wait succeeds, dialog is non-null and is the one seen as
    // finished.
    if (!test::waitUntil([&] { return (dialog = ImportProgressDialog::openState(page)) && dialog->current().finished; }, 90s))
        return s.fail(tag + QStringLiteral(": the import did not finish"));
    // The finished flag comes from the dialog's state, whereas the next line reads its widgets;
    // the pause leaves time between the two.
    AppSession::pause(300);
    AppSession::report(tag, resultView(dialog));
    // The first run yields names such as "picked-first" and "dropped-first", the second
    // "picked-again". Both runs share one screenshot folder, so the tag alone would not tell them
    // apart.
    s.screenshotScreen(tag.toLower() + QLatin1Char('-') + phaseTag());
    auto *done = dialog->findChild<QPushButton *>(QStringLiteral("importDoneButton"));
    if (!done || !s.click(done, QStringLiteral("Done")))
        return false;
    // The click only starts the closing. Waiting for running() to turn false matters because the
    // same page may be given a dropped folder next.
    return test::waitUntil([&] { return !page->imports().running(); }, 20s) || s.fail(tag + QStringLiteral(": Done did not close"));
}

bool pickAndImport(AppSession &s, HomePage *page, const QStringList &files, const QString &tag) {
    // The picker ignores its argument and answers at once with a list captured by value. It must
    // be installed before the click, since the click is what makes the page ask for files.
    page->imports().setFilePicker([files](QStringList) -> QCoro::Task<std::optional<QStringList>> { co_return files; });
    auto *button = s.waitForShown<QToolButton>(QStringLiteral("importButton"), 10s);
    if (!button || !s.click(button, QStringLiteral("the Import button")))
        return false;
    return finishRun(s, page, tag);
}

// Every note of the store: title, tag names, block kinds and texts, attachment digests.
void reportStore(const QString &tag) {
    // Runs inside the application process and reads through its live repository, so the report
    // shows what the running application holds after the imports.
    EncryptedRepo &repo = FileService::instance().repo();
    QStringList lines;
    for (const IndexRecord &r : repo.index().items()) {
        QStringList tags;
        for (const QString &id : r.tags) {
            // An id the tag service does not know is reported as the raw id, so it shows up in the
            // line instead of vanishing. For a known tag only the first parent is put in front:
            // "garden" under "Evernote" becomes "Evernote/garden".
            const std::optional<TagNode> node = TagService::instance().getTag(id);
            QString name = node ? node->name : id;
            if (node && !node->parents.isEmpty())
                if (const auto parent = TagService::instance().getTag(node->parents.first()))
                    name = parent->name + QLatin1Char('/') + name;
            tags << name;
        }
        QStringList attachments;
        try {
            // waitFor blocks until the coroutine is done and rethrows its exception here. A failed
            // read therefore ends the attachments of this note with an "<unreadable: ...>" entry,
            // while the remaining notes are still reported.
            const QStringList names = QCoro::waitFor(repo.notes().listAttachmentNames(r.id));
            for (const QString &name : names) {
                const QByteArray bytes = QCoro::waitFor(repo.notes().readAttachment(r.id, name));
                // The digest stands in for the bytes, and the name is dropped on purpose of the
                // comparison: two attachments with equal content give the same digest twice, which
                // the test looks for as "digest,digest".
                attachments << QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
            }
        } catch (const std::exception &e) {
            attachments << QStringLiteral("<unreadable: ") + QString::fromUtf8(e.what()) + QLatin1Char('>');
        }
        attachments.sort();
        // The order of the fields matters to the test: it finds a note by the line's start, "title
        // ~ ", and checks the creation time, in milliseconds, with endsWith.
        lines << r.title + QStringLiteral(" ~ ") + tags.join(QLatin1Char(',')) + QStringLiteral(" ~ ") +
                     attachments.join(QLatin1Char(',')) + QStringLiteral(" ~ ") + QString::number(r.created);
    }
    // Sorting makes the report independent of the index order. With n notes the joined text holds
    // n - 1 separators " || ", which the test counts to compare two runs.
    lines.sort();
    AppSession::report(tag, lines.join(QStringLiteral(" || ")));
}

// Phase "import-run": unlocks, imports the picked files, then the dropped folder if one was given,
// reports the store and closes the window. Each step that fails returns early, so STORE is only
// reported after the requested imports have ended.
void importRunPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    auto *page = static_cast<HomePage *>(s.page());
    phaseTagStore() = phaseArg(args, QStringLiteral("run"));
    // The test joins the paths with '|', so a path that contains this character would be split in
    // two.
    const QStringList files = phaseArg(args, QStringLiteral("files")).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (!pickAndImport(s, page, files, QStringLiteral("PICKED")))
        return;
    // The second run of the test passes no drop argument, and then the phase goes straight on to
    // the store report.
    const QString folder = phaseArg(args, QStringLiteral("drop"));
    if (!folder.isEmpty()) {
        // A drop on the window beside the open note (on the note list): the page imports it.
        // A drop on the note's own editor would attach the folder to that note instead.
        auto *mime = new QMimeData;
        // The mime data stays owned by this function; the events only point to it. It has to
        // outlive both events and is deleted on each way out of this block.
        mime->setUrls({QUrl::fromLocalFile(folder)});
        // The centre of the page serves when no editor pane is visible. Otherwise the x coordinate
        // is halfway between the page's left edge and the pane: with the pane starting at 400 on a
        // page 800 high, the drop lands at (200, 400).
        QPointF at(page->width() / 2.0, page->height() / 2.0);
        if (auto *pane = page->findChild<EditorPane *>(); pane && pane->isVisible()) {
            // mapTo gives the pane's corner in page coordinates even when the pane is nested in
            // other widgets; its own position would be relative to its direct parent.
            const QRect onPage(pane->mapTo(page, QPoint(0, 0)), pane->size());
            at = QPointF(onPage.left() / 2.0, page->height() / 2.0);
            // Below 40 pixels the drop point would lie less than 20 pixels from the page's edge,
            // so the phase reports a failure instead of dropping there.
            if (onPage.left() < 40) {
                AppSession::report(QStringLiteral("FAIL"), QStringLiteral("DROPPED: no room beside the open note"));
                delete mime;
                return;
            }
        }
        // sendEvent delivers straight to the page and returns after it was handled, so the events
        // can live on the stack. No widget is looked up under the pointer: the position carried by
        // the event is all that tells the page where the drop is. Enter comes before drop, as in a
        // real drag.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &enter);
        QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &drop);
        // The result is kept so that the mime data is released on success and on failure alike
        // before the function can return.
        const bool ok = finishRun(s, page, QStringLiteral("DROPPED"));
        delete mime;
        if (!ok)
            return;
    }
    reportStore(QStringLiteral("STORE"));
    closeMainWindow(s, window);
}

// Phase "import-kill": starts a folder import through the same button and then holds still to be
// killed. It has no orderly end, so the window is not closed here.
void importKillPhase(AppSession &s, QWidget &, const QStringList &args) {
    if (!s.unlock())
        return;
    auto *page = static_cast<HomePage *>(s.page());
    // One folder is handed over as a list with a single entry; unlike the "files" argument it is
    // not split.
    const QStringList files{phaseArg(args, QStringLiteral("folder"))};
    page->imports().setFilePicker([files](QStringList) -> QCoro::Task<std::optional<QStringList>> { co_return files; });
    auto *button = s.waitForShown<QToolButton>(QStringLiteral("importButton"), 10s);
    if (!button || !s.click(button, QStringLiteral("the Import button")))
        return;
    // Killed while notes are being written: after the 120th, between two index saves.
    ImportProgressDialogState *dialog = nullptr;
    // The separators around the number make the match exact: " · 120 / " does not match a count of
    // 12 or 1200. The dialog is looked up anew on each poll because it opens some time after the
    // click.
    if (!test::waitUntil([&] {
            dialog = ImportProgressDialog::openState(page);
            return dialog && dialog->current().detail.contains(QStringLiteral(" · 120 / "));
        }, 90s)) {
        s.fail(QStringLiteral("the import did not reach its 120th note"));
        return;
    }
    // The test names KILL_NOW as the report at which the process is killed, and it later checks
    // the progress text sent along with it.
    AppSession::report(QStringLiteral("KILL_NOW"), dialog->current().detail);
    // Keeps the phase from returning while the test's side reacts to the report.
    AppSession::pause(60'000);
}

// Phase "import-count": after the restart it counts the bulk notes twice, once in the repository's
// index and once in the page's note list, so the test can tell a note missing from the index from
// one that is merely not shown.
void countPhase(AppSession &s, QWidget &window, const QStringList &) {
    if (!s.unlock())
        return;
    int bulk = 0;
    for (const IndexRecord &r : FileService::instance().repo().index().items())
        if (r.title.startsWith(QLatin1String("Bulk ")))
            ++bulk;
    AppSession::report(QStringLiteral("BULK_NOTES"), QString::number(bulk));
    int listed = 0;
    // This list belongs to the page's state and is filled separately from the index loop above,
    // hence its own count.
    for (const auto &note : static_cast<HomePage *>(s.page())->state().notes())
        if (note->title().startsWith(QLatin1String("Bulk ")))
            ++listed;
    AppSession::report(QStringLiteral("BULK_LISTED"), QString::number(listed));
    closeMainWindow(s, window);
}

// Registration happens while the namespace's constants are initialised, before any test body runs.
// The && chain stops at the first failing registration, and the tests assert the combined result
// before they start a phase.
const bool kImportPhases = registerPhase(QStringLiteral("import-run"), importRunPhase) &&
                           registerPhase(QStringLiteral("import-kill"), importKillPhase) &&
                           registerPhase(QStringLiteral("import-count"), countPhase);

// ---------------------------------------------------------------- the test's side

void writeFile(const QString &path, const QByteArray &bytes) {
    // Creates missing parent folders, so a caller can write "Notebook/Daily/Walk.md" directly. The
    // assertion below leaves only this helper when it fails, which is why the function returns
    // void.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

bool runTool(const QString &program, const QStringList &arguments, const QString &workDir = QString()) {
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, arguments);
    // waitForFinished returns false both when the program cannot be started and when it takes over
    // 60 seconds; a non-zero exit code covers the rest. The recorded failure does not stop the
    // test, so callers assert the returned value.
    if (!p.waitForFinished(60'000) || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

QByteArray md5Hex(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex(); }

// Three notes as the public export format writes them.
QByteArray handWrittenEnex(const QByteArray &picture) {
    // The note body refers to a picture by the MD5 of its bytes, so this hash must come from the
    // same bytes as the Base64 data.
    const QByteArray hash = md5Hex(picture);
    const QByteArray b64 = picture.toBase64();
    QByteArray x;
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export4.dtd\">\n"
         "<en-export export-date=\"20240105T101010Z\" application=\"Evernote\" version=\"10.0\">\n";
    // This note carries two resources with identical data but different file names, and two
    // references by the same hash. It checks that equal content is not merged into one attachment.
    // The link's text is the title of the next note, and the flagged task is what leads to the "1
    // task had a flag" sentence.
    x += "<note><title>Garden plan</title><created>20230301T080000Z</created><updated>20230302T090000Z</updated>"
         "<tag>garden</tag><tag>spring</tag><content><![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\"><en-note>"
         "<div><en-todo checked=\"true\"/>Buy seeds</div>"
         "<div>See <a href=\"evernote:///view/1/s1/aaa/aaa/\">Seed list</a>.</div>"
         "<div><en-media hash=\"" + hash + "\" type=\"image/png\" width=\"120\"/></div>"
         "<div><en-media hash=\"" + hash + "\" type=\"image/png\"/></div>"
         "</en-note>]]></content>"
         "<resource><data encoding=\"base64\">" + b64 + "</data><mime>image/png</mime>"
         "<resource-attributes><file-name>bed.png</file-name></resource-attributes></resource>"
         "<resource><data encoding=\"base64\">" + b64 + "</data><mime>image/png</mime>"
         "<resource-attributes><file-name>bed-copy.png</file-name></resource-attributes></resource>"
         "<task><title>Water beds</title><taskStatus>open</taskStatus><taskFlag>true</taskFlag>"
         "<sortWeight>A</sortWeight></task>"
         "</note>\n";
    // Unlike the first note, this one has no XML declaration or document type inside its content,
    // and no update time. The code block is marked only by a style on a div.
    x += "<note><title>Seed list</title><created>20230303T080000Z</created><tag>garden</tag>"
         "<content><![CDATA[<en-note><div>Tomatoes</div><div style=\"--en-codeblock:true\"><div>rows = 4</div></div></en-note>]]></content></note>\n";
    // The encrypted passage cannot be read by the import, so this note still counts as imported
    // while the dialog mentions one placeholder.
    x += "<note><title>Locker</title><created>20230304T080000Z</created>"
         "<content><![CDATA[<en-note><div>Code:</div><en-crypt cipher=\"AES\" length=\"128\">c2VjcmV0</en-crypt></en-note>]]></content></note>\n";
    x += "</en-export>\n";
    return x;
}

TEST(ImportInTheApp, DocumentsExportsAndHostileFilesComeInThroughThePickerAndADrop) {
    ASSERT_TRUE(kImportPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("Import"), currentTestName());
    // Opening and closing the service in the test process leaves a vault on disk that the
    // application can then open by itself.
    openVaultService(vault);
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    QTemporaryDir files;
    // The picture is an 8-byte PNG signature followed by 300 filler bytes. Since 7 and 256 share
    // no factor, i * 7 runs through every byte value, zero included, so the digest would reveal
    // any text conversion on the way.
    QByteArray picture("\x89PNG\r\n\x1a\n");
    for (int i = 0; i < 300; ++i)
        picture.append(char(i * 7));
    const QString enex = files.filePath(QStringLiteral("Garden.enex"));
    writeFile(enex, handWrittenEnex(picture));
    const QByteArray whole = handWrittenEnex(picture);
    const QString truncated = files.filePath(QStringLiteral("Broken.enex"));
    // Half of a valid export ends before the closing tag. The expected total of 9 has no room for
    // notes from this file; it must only appear by name in the result.
    writeFile(truncated, whole.left(whole.size() / 2));
    // An Obsidian vault, and the same vault as a ZIP archive.
    const QString obsidian = files.filePath(QStringLiteral("Notebook"));
    writeFile(obsidian + QStringLiteral("/.obsidian/app.json"), "{}");
    // The embed names leaf.png without a path although the picture lies one folder up, so the
    // import has to find it within the vault. Reading.md likewise links to this note by its bare
    // name.
    writeFile(obsidian + QStringLiteral("/Daily/Walk.md"), "# Walk\n\n> [!note] Sunny\n> It was warm.\n\n![[leaf.png|200]]\n\n#a #b");
    writeFile(obsidian + QStringLiteral("/leaf.png"), picture);
    writeFile(obsidian + QStringLiteral("/Reading.md"), "Books to read, see [[Walk]]");
    const QString zipped = files.filePath(QStringLiteral("NotebookZip.zip"));
    // Zipping "." from within the vault makes the member names relative to its root, the hidden
    // .obsidian folder included.
    ASSERT_TRUE(runTool(QStringLiteral("zip"), {QStringLiteral("-qr"), zipped, QStringLiteral(".")}, obsidian));
    // A ZIP whose member climbs out of the export.
    const QString hostile = files.filePath(QStringLiteral("Escape.zip"));
    const QString outside = QDir(files.path()).filePath(QStringLiteral("x"));
    ASSERT_TRUE(runTool(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral("-c"),
                         QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\nz.writestr('../../x','escaped')\n"
                                        "z.writestr('Note.md','# Inside')\nz.close()"),
                         hostile}));
    // A Word document made by python-docx.
    const QString docx = files.filePath(QStringLiteral("Report.docx"));
    ASSERT_TRUE(runTool(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral("-c"),
                         QStringLiteral("import docx,sys\nd=docx.Document()\nd.add_heading('Quarter',1)\n"
                                        "p=d.add_paragraph('Sales ')\np.add_run('rose').bold=True\n"
                                        "d.add_paragraph('first',style='List Bullet')\nt=d.add_table(rows=2,cols=2)\n"
                                        "t.cell(0,0).text='k'\nt.cell(0,1).text='v'\nt.cell(1,0).text='a'\nt.cell(1,1).text='1'\n"
                                        "d.save(sys.argv[1])"),
                         docx}));
    const QString csv = files.filePath(QStringLiteral("Stock.csv"));
    writeFile(csv, "item,qty\npens,4\n");
    const QString code = files.filePath(QStringLiteral("tool.py"));
    writeFile(code, "print('hi')\n");

    PhaseRunOptions options;
    options.timeout = 240s;
    const QStringList picked{enex, zipped, docx, csv, code, hostile, truncated};
    const PhaseRun r = runApplicationPhase(QStringLiteral("import-run"),
                                           {QStringLiteral("run=first"), QStringLiteral("files=") + picked.join(QLatin1Char('|')),
                                            QStringLiteral("drop=") + obsidian},
                                           shots, options);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    const QString pickedView = r.value("PICKED");
    // 3 Evernote notes, 2 from the ZIP, the Word document, the table, the code file, and the
    // one good member of the hostile ZIP.
    EXPECT_TRUE(pickedView.contains(QStringLiteral("9 imported"))) << r.all();
    EXPECT_TRUE(pickedView.contains(QStringLiteral("1 encrypted passage could not be read and got a placeholder instead"))) << r.all();
    EXPECT_TRUE(pickedView.contains(QStringLiteral("1 task had a flag"))) << r.all();
    EXPECT_TRUE(pickedView.contains(QStringLiteral("Broken.enex"))) << r.all();
    EXPECT_FALSE(QFileInfo::exists(outside)) << "a ZIP member was written outside the export";
    const QString dropped = r.value("DROPPED");
    EXPECT_TRUE(dropped.contains(QStringLiteral("0 imported"))) << r.all(); // the ZIP brought the same notes
    EXPECT_TRUE(dropped.contains(QStringLiteral("2 notes were already in the vault and skipped"))) << r.all();

    const QString store = r.value("STORE");
    const QByteArray digest = md5Hex(picture);
    // Titles, tags under "Evernote", both identical resources with the Base64's bytes, times.
    EXPECT_TRUE(store.contains(QStringLiteral("Garden plan ~ "))) << store.toStdString();
    // The loop only checks lines it finds; a missing note would pass unnoticed here. That is why
    // the presence of each title is asserted separately, before and after the loop.
    for (const QString &line : store.split(QStringLiteral(" || "))) {
        if (line.startsWith(QStringLiteral("Garden plan ~ "))) {
            EXPECT_TRUE(line.contains(QStringLiteral("Evernote"))) << line.toStdString();
            EXPECT_TRUE(line.contains(QStringLiteral("garden"))) << line.toStdString();
            EXPECT_TRUE(line.contains(QString::fromLatin1(digest + "," + digest))) << line.toStdString();
            // The expected value is the note's created field, 20230301T080000Z, as milliseconds
            // since the epoch: 1677657600000.
            EXPECT_TRUE(line.endsWith(QString::number(QDateTime::fromString(QStringLiteral("2023-03-01T08:00:00Z"), Qt::ISODate).toMSecsSinceEpoch())))
                << line.toStdString();
        }
        if (line.startsWith(QStringLiteral("Walk ~ ")))
            EXPECT_TRUE(line.contains(QString::fromLatin1(digest))) << line.toStdString();
    }
    for (const char *title : {"Seed list ~ ", "Locker ~ ", "Walk ~ ", "Reading ~ ", "Report ~ ", "Stock ~ ", "tool ~ "})
        EXPECT_TRUE(store.contains(QString::fromLatin1(title))) << title << " " << store.toStdString();

    // Blocks read back through the store.
    openVaultService(vault);
    // Titles are unique among the notes imported here; for equal titles a later record would
    // replace an earlier one in the map.
    QMap<QString, QString> idByTitle;
    for (const IndexRecord &rec : FileService::instance().repo().index().items())
        idByTitle.insert(rec.title, rec.id);
    closeVaultService();
    // Renders the top-level blocks of a stored note as "type:text" joined by " / "; nested blocks
    // are not listed. A block without a text string leaves nothing after the colon, so a table
    // reads "table:". An unknown title gives "<missing>", which fails the checks with a readable
    // message.
    auto blocks = [&](const QString &title) {
        QStringList out;
        if (!idByTitle.contains(title))
            return QStringLiteral("<missing>");
        const Json stored = readStoredDocument(vault, idByTitle.value(title));
        const Json &doc = documentOf(stored);
        for (const auto &id : doc["root"]) {
            const Json &b = doc["blocks"][id.get<std::string>()];
            const Json content = b.value("content", Json::object());
            out << QString::fromStdString(b.value("type", std::string())) + QLatin1Char(':') +
                       (content.contains("text") && content["text"].is_string() ? QString::fromStdString(content["text"].get<std::string>())
                                                                                 : QString());
        }
        return out.join(QStringLiteral(" / "));
    };
    const QString garden = blocks(QStringLiteral("Garden plan"));
    EXPECT_TRUE(garden.contains(QStringLiteral("todo_item"))) << garden.toStdString();
    EXPECT_TRUE(garden.contains(QStringLiteral("Seed list"))) << garden.toStdString();
    EXPECT_TRUE(garden.contains(QStringLiteral("image:"))) << garden.toStdString();
    EXPECT_TRUE(blocks(QStringLiteral("Seed list")).contains(QStringLiteral("code"))) << blocks(QStringLiteral("Seed list")).toStdString();
    EXPECT_TRUE(blocks(QStringLiteral("Report")).contains(QStringLiteral("heading:Quarter"))) << blocks(QStringLiteral("Report")).toStdString();
    EXPECT_TRUE(blocks(QStringLiteral("Report")).contains(QStringLiteral("table"))) << blocks(QStringLiteral("Report")).toStdString();
    EXPECT_TRUE(blocks(QStringLiteral("Stock")).startsWith(QStringLiteral("table:"))) << blocks(QStringLiteral("Stock")).toStdString();
    EXPECT_TRUE(blocks(QStringLiteral("tool")).startsWith(QStringLiteral("code"))) << blocks(QStringLiteral("tool")).toStdString();

    // The same export again writes nothing.
    const PhaseRun again = runApplicationPhase(QStringLiteral("import-run"), {QStringLiteral("run=again"), QStringLiteral("files=") + enex}, shots, options);
    ASSERT_EQ(again.failures(), QString()) << again.all();
    EXPECT_TRUE(again.value("PICKED").contains(QStringLiteral("0 imported"))) << again.all();
    EXPECT_TRUE(again.value("PICKED").contains(QStringLiteral("3 notes were already in the vault and skipped"))) << again.all();
    EXPECT_EQ(again.value("STORE").count(QStringLiteral(" || ")), store.count(QStringLiteral(" || "))) << again.all();
}

TEST(ImportInTheApp, AnImportKilledMidwayHasItsWrittenNotesInTheIndexAfterARestart) {
    ASSERT_TRUE(kImportPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("Import"), currentTestName());
    openVaultService(vault);
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));
    QTemporaryDir files;
    const QString folder = files.filePath(QStringLiteral("Bulk"));
    // Names run from "Bulk 000" to "Bulk 599". The letter repeats every 26 files, so files 0 and
    // 26 have identical bytes and differ in name only. File name and heading both begin with "Bulk
    // ", the prefix counted after the restart.
    for (int i = 0; i < 600; ++i)
        writeFile(folder + QStringLiteral("/Bulk %1.md").arg(i, 3, 10, QLatin1Char('0')),
                  QByteArray("# Bulk note\n\n") + QByteArray(900, 'a' + char(i % 26)));

    PhaseRunOptions kill;
    kill.timeout = 180s;
    kill.killAt = QStringLiteral("KILL_NOW");
    const PhaseRun killed = runApplicationPhase(QStringLiteral("import-kill"), {QStringLiteral("folder=") + folder}, shots, kill);
    ASSERT_TRUE(killed.value("KILL_NOW").contains(QStringLiteral(" · 120 / 600"))) << killed.all();
    // A process ended by the kill cannot report a clean exit; zero would mean the phase had run to
    // its end.
    EXPECT_NE(killed.exitCode, 0) << killed.all();

    PhaseRunOptions options;
    options.timeout = 120s;
    const PhaseRun after = runApplicationPhase(QStringLiteral("import-count"), {}, shots, options);
    ASSERT_EQ(after.failures(), QString()) << after.all();
    // At least the 120 written before the kill, although the index was last saved after 100.
    EXPECT_GE(after.number("BULK_NOTES"), 120) << after.all();
    // Fewer than 600 shows that the kill really landed midway; a finished import would satisfy the
    // lower bound without testing the recovery.
    EXPECT_LT(after.number("BULK_NOTES"), 600) << after.all();
    EXPECT_EQ(after.number("BULK_LISTED"), after.number("BULK_NOTES")) << after.all();
}

} // namespace import_acceptance
