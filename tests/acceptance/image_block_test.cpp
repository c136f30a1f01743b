// Image blocks in the real application on a real display (Xvfb). Notes holding pictures are
// written into the vault before the application starts; a phase opens one as the library
// lists it and drives its picture with real mouse events: the menu aligns it, copies it to
// the X clipboard (read back with xclip) and saves it as a file; a double click opens the
// lightbox, one right turn and Save store it as a new attachment; a missing attachment is
// recovered from another note with its notice; a picture too large to decode and damaged
// bytes are refused with a message. The test then reads what the closed application stored.
#include "app_session.h"
#include "stored_vault.h"

#include "core/media/media_test_support.h"

#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "views/editor/block_clean_menu.h"
#include "views/editor/image_block_actions.h"
#include "views/editor/image_proxy_builder.h"
#include "views/editor/rich_doc_editor.h"
#include "views/images/image_lightbox.h"
#include "views/pane/rich_body.h"

#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

using Display = EncryptedImageWidgetState::Display;

// Encodes a picture of one solid colour as PNG bytes in memory. The tests keep the returned bytes
// and compare or search for exactly these later, so the same array must be the one stored in the
// vault or written to disk.
QByteArray ibPng(int w, int h, QRgb color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// ---------------------------------------------------------------- inside the application

folivane::FolivaneView *ibView(AppSession &s) {
    // Null while no note body or editor exists, which ibComponent passes on as "no component".
    RichBody *body = s.body();
    return body && body->editor() ? body->editor()->editorView() : nullptr;
}

// Finds the image component by its block's id, or null when there is no view, no component for the
// id, or the component is of another kind. The phases look it up afresh for each use instead of
// holding the pointer across changes to the document.
EncryptedImageComponent *ibComponent(AppSession &s, const QString &nodeId) {
    auto *view = ibView(s);
    return view ? dynamic_cast<EncryptedImageComponent *>(view->documentLayout().getViewComponentByNodeId(nodeId)) : nullptr;
}

// The centre of the picture's box in the main window.
QPoint ibCentre(AppSession &s, QWidget &window, const QString &nodeId) {
    // The view, the component and its rectangle must exist, as nothing is checked here; the phases
    // first wait with ibWaitShown.
    auto *view = ibView(s);
    auto *c = ibComponent(s, nodeId);
    const auto box = view->documentLayout().componentRect(nodeId);
    // contentRect is relative to the component, so it is moved by the component's place in the
    // document first. The result then goes from document to viewport to window coordinates,
    // because the mouse events are sent to the window's handle.
    const QPointF centre = c->contentRect().translated(box->topLeft()).center();
    return view->viewport()->mapTo(&window, view->documentToViewport(centre).toPoint());
}

// Polls for up to 15 seconds. A component that does not exist yet counts as "not shown", so this
// may be called right after a note opens or its picture is replaced.
bool ibWaitShown(AppSession &s, const QString &nodeId, Display display) {
    return waitUntil([&] { auto *c = ibComponent(s, nodeId); return c && c->state().display() == display; }, 15s);
}

// A right click on the picture and a click on the menu's entry.
bool ibChoose(AppSession &s, QWidget &window, const QString &nodeId, const QString &entry) {
    // Worked out anew for each choice, since an earlier entry such as an alignment or a
    // replacement can move or resize the picture.
    const QPoint at = ibCentre(s, window, nodeId);
    QTest::mousePress(window.windowHandle(), Qt::RightButton, {}, at);
    QTest::mouseRelease(window.windowHandle(), Qt::RightButton, {}, at);
    if (!waitUntil([] { return openBlockCleanMenuPanel() != nullptr; }, 5s))
        return s.fail(QStringLiteral("the image menu did not open"));
    // Measured while the panel is known to be open, before the click on a row.
    AppSession::report(QStringLiteral("MENU_INSIDE_WINDOW"),
                       window.rect().contains(openBlockCleanMenuPanel()->geometry()) ? QStringLiteral("yes") : QStringLiteral("no"));
    // Rows are found by object name, the prefix plus the entry's id: "copy" looks for
    // "blockCleanMenuRow_copy". Nothing here depends on the visible label.
    QWidget *row = openBlockCleanMenuPanel()->findChild<QWidget *>(QStringLiteral("blockCleanMenuRow_") + entry);
    if (!s.click(row, entry))
        return false;
    // Gives the application a moment to act on the choice before the caller reads the resulting
    // state.
    AppSession::pause(200);
    return true;
}

// Reads the X clipboard's PNG with xclip while the application keeps serving it.
QByteArray ibXclipPng() {
    // An X selection is served on request by the application that owns it, here this very process.
    // Blocking on xclip would leave each waiting for the other, so its end is polled for with
    // waitUntil. If xclip cannot be started, the result is empty and the comparison in the phase
    // reports "no".
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "image/png", "-o"});
    (void)waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10s);
    // After 10 seconds without an end the process is killed. The short blocking wait is fine here,
    // as a killed xclip no longer needs an answer from this process.
    if (xclip.state() != QProcess::NotRunning) {
        xclip.kill();
        xclip.waitForFinished(1000);
    }
    return xclip.readAllStandardOutput();
}

// Answers the save dialog that opens next with `path`, typed into its file name field.
void ibAnswerFileDialog(const QString &path) {
    // Call this before choosing the menu entry that opens the dialog: a modal dialog can run its
    // own event loop and hold up the caller until it closes, while the timer still fires inside
    // that loop. The flag is shared because the callback outlives this function.
    auto typed = std::make_shared<bool>(false);
    auto *timer = new QTimer(qApp);
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, path, typed] {
        // Each tick does nothing until a file dialog is the active modal widget, so it does not
        // matter how long the dialog takes to appear.
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || *typed)
            return;
        // This is the object name of the name field in Qt's own file dialog. If the field is not
        // found, the next tick tries again.
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!field)
            return;
        *typed = true;
        // Typing replaces the selected text, so a name the dialog suggests does not end up mixed
        // with the path. The flag is already set by now, which keeps a tick that fires during the
        // typing from entering the path twice.
        field->selectAll();
        QTest::keyClicks(field, path);
        QTest::keyClick(field, Qt::Key_Return);
        timer->deleteLater();
    });
    timer->start();
    // Gives up after 15 seconds if no dialog came. The timer is also the context object of this
    // call, so when it has already been deleted after an answer, the callback does not run.
    QTimer::singleShot(15000, timer, [timer] { timer->deleteLater(); });
}

// "image-menu": align, copy, save as, then the lightbox's right turn saved.
void imageMenuPhase(AppSession &s, QWidget &window, const QStringList &args) {
    // The steps build on one another: the alignment and the caption are set before the picture is
    // replaced and turned, so the stored document later shows whether they outlast both changes.
    // Results go out as named reports, which the test compares after the run.
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    const QString img = QStringLiteral("img");
    // The copy and save checks below dereference the component's bytes, so the picture has to be
    // loaded first.
    if (!ibWaitShown(s, img, Display::image)) {
        s.fail(QStringLiteral("the picture did not show"));
        return;
    }
    s.screenshot(QStringLiteral("1-shown"));
    if (!ibChoose(s, window, img, QStringLiteral("align_center")))
        return;
    AppSession::report(QStringLiteral("ALIGN"), ibComponent(s, img)->state().params().align);
    if (!ibChoose(s, window, img, QStringLiteral("copy")))
        return;
    const QByteArray copied = ibXclipPng();
    AppSession::report(QStringLiteral("XCLIP_BYTES"), QString::number(copied.size()));
    // Compares byte for byte: a PNG encoded again from the same pixels could differ and would
    // report "no".
    AppSession::report(QStringLiteral("XCLIP_SAME"), copied == *ibComponent(s, img)->state().bytes() ? "yes" : "no");
    const QString saved = phaseArg(args, QStringLiteral("saveTo"));
    // Armed before the menu entry is chosen, so that the timer is already running when the dialog
    // opens.
    ibAnswerFileDialog(saved);
    if (!ibChoose(s, window, img, QStringLiteral("save_as")))
        return;
    (void)waitUntil([&] { return QFile::exists(saved); }, 10s);
    QFile file(saved);
    // A file that cannot be opened also gives "no", because the second half is then not evaluated.
    AppSession::report(QStringLiteral("SAVED_SAME"),
                       file.open(QIODevice::ReadOnly) && file.readAll() == *ibComponent(s, img)->state().bytes() ? "yes" : "no");

    // A caption, then the picture replaced by a chosen file.
    if (!ibChoose(s, window, img, QStringLiteral("add_caption")))
        return;
    // Asks the document itself whether a caption block follows the picture, before any text is
    // typed into it.
    const auto *doc = s.body()->editor()->state().tryGetDocumentOrNull();
    AppSession::report(QStringLiteral("CAPTION"), doc && ImageProxyBuilder::captionIdAfter(*doc, img) ? "yes" : "no");
    // The caret stands in the new caption.
    s.type(QStringLiteral("Sunset"));
    AppSession::pause(300);
    // The same helper answers the dialog that picks the replacement, this time with the path of an
    // existing file.
    ibAnswerFileDialog(phaseArg(args, QStringLiteral("replaceWith")));
    if (!ibChoose(s, window, img, QStringLiteral("replace")))
        return;
    (void)waitUntil([&] { auto *c = ibComponent(s, img); return c && c->state().intrinsicSize() == QSizeF(30, 90); }, 15s);
    // The wait above looks for the size 30 by 90 because the display state alone would not tell
    // the pictures apart: the first one, 120 by 60, was already shown as an image.
    AppSession::report(QStringLiteral("REPLACED_URL"), ibComponent(s, img) ? ibComponent(s, img)->state().params().url : QString());
    (void)ibWaitShown(s, img, Display::image);

    // The lightbox: a double click, one right turn, Save.
    const QPoint at = ibCentre(s, window, img);
    // The point was computed after the replacement, whose different shape can put the centre
    // elsewhere.
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, at);
    if (!waitUntil([] { return ImageLightbox::current() != nullptr; }, 5s)) {
        s.fail(QStringLiteral("the lightbox did not open"));
        return;
    }
    // The QPointer turns null when the lightbox is destroyed, which is how the phase sees below
    // that saving has closed it.
    QPointer<ImageLightbox> box = ImageLightbox::current();
    s.screenshot(QStringLiteral("2-lightbox"));
    // The order matters: the turn has to be made before Save. If either click fails, the phase
    // ends here.
    if (!s.click(box->findChild<QToolButton *>(QStringLiteral("imageLightboxRotateRight")), QStringLiteral("rotate right")) ||
        !s.click(box->findChild<QToolButton *>(QStringLiteral("imageLightboxSave")), QStringLiteral("save")))
        return;
    (void)waitUntil([&] { return box.isNull(); }, 15s);
    AppSession::report(QStringLiteral("LIGHTBOX_CLOSED"), box.isNull() ? "yes" : "no");
    (void)waitUntil([&] { auto *c = ibComponent(s, img); return c && c->state().intrinsicSize() == QSizeF(90, 30); }, 15s);
    auto *c = ibComponent(s, img);
    AppSession::report(QStringLiteral("TURNED_URL"), c ? c->state().params().url : QString());
    // A quarter turn swaps the sides, so 30 by 90 becomes 90 by 30 and is reported as "90x30".
    // Without a component or a known size the report is empty and the test's comparison fails.
    AppSession::report(QStringLiteral("TURNED_SIZE"), c && c->state().intrinsicSize()
                                                          ? QStringLiteral("%1x%2").arg(c->state().intrinsicSize()->width()).arg(c->state().intrinsicSize()->height())
                                                          : QString());
    s.screenshot(QStringLiteral("3-turned"));
    closeMainWindow(s, window);
}

// "image-recover": a tap on the failure box recovers the picture from another note.
void imageRecoverPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    const QString img = QStringLiteral("img");
    // The failure box must be up before the click, since the click on it is what starts the
    // recovery.
    if (!ibWaitShown(s, img, Display::failed)) {
        s.fail(QStringLiteral("the failure box did not show"));
        return;
    }
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, ibCentre(s, window, img));
    (void)waitUntil([] { return ImageBlockActions::openNotice() != nullptr; }, 20s);
    QWidget *notice = ImageBlockActions::openNotice();
    auto *message = notice ? notice->findChild<QLabel *>(QStringLiteral("imageNoticeMessage")) : nullptr;
    AppSession::report(QStringLiteral("NOTICE"), message ? message->text() : QStringLiteral("<none>"));
    (void)ibWaitShown(s, img, Display::image);
    AppSession::report(QStringLiteral("DISPLAY_AFTER"), ibComponent(s, img) && ibComponent(s, img)->state().display() == Display::image ? "image" : "other");
    s.screenshot(QStringLiteral("1-recovered"));
    if (notice)
        (void)s.click(notice->findChild<QWidget *>(QStringLiteral("imageNoticeOk")), QStringLiteral("OK"));
    closeMainWindow(s, window);
}

// "image-hostile": a picture too large to decode and damaged bytes.
void imageHostilePhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    // The block ids double as report names, "huge" becoming HUGE and "junk" becoming JUNK. The
    // wait's result is ignored: if a block is not refused in time, its message at that moment is
    // reported and fails the test's text comparison.
    for (const QString &id : {QStringLiteral("huge"), QStringLiteral("junk")}) {
        (void)ibWaitShown(s, id, Display::refused);
        auto *c = ibComponent(s, id);
        AppSession::report(id.toUpper(), c ? c->state().message() : QStringLiteral("<none>"));
    }
    s.screenshot(QStringLiteral("1-refused"));
    closeMainWindow(s, window);
}

// Runs during static initialisation, so the phases are known by name before any test or phase
// starts. The chain stops at the first registration that returns false, and SetUp asserts the
// combined result.
const bool kImagePhases = registerPhase(QStringLiteral("image-menu"), imageMenuPhase) &&
                          registerPhase(QStringLiteral("image-recover"), imageRecoverPhase) &&
                          registerPhase(QStringLiteral("image-hostile"), imageHostilePhase);

// ---------------------------------------------------------------- the test's side

Json ibParagraph(const char *id, const char *text) {
    // In nlohmann::json a braced list of pairs that begin with strings becomes an object. The
    // empty list of spans has to be spelled Json::array(), as empty braces would give null.
    return {{"id", id}, {"type", "paragraph"}, {"content", {{"text", text}, {"spans", Json::array()}}}};
}

// Names the attachment by id only; its bytes must be saved separately under the same id, or the
// block has nothing to show.
Json ibImage(const char *id, const char *resource) {
    return {{"id", id}, {"type", "image"}, {"content", {{"resource_id", resource}, {"alt", ""}}}, {"attrs", Json::object()}};
}

// Looks in "content" first and then in "attrs", so the id is found in whichever part holds it, and
// returns an empty string when neither does. The block must exist, because indexing a const Json
// does not create a missing key.
QString ibResourceOf(const Json &doc, const char *id) {
    const Json &block = doc["blocks"][id];
    for (const char *part : {"content", "attrs"})
        if (block.contains(part) && block[part].contains("resource_id"))
            return QString::fromStdString(block[part]["resource_id"].get<std::string>());
    return {};
}

// Files outside `vault` under the temporary and home folders, changed since `since`, that hold
// `needle`.
QStringList ibFilesOutside(const QString &vault, const QByteArray &needle, const QDateTime &since) {
    // The two roots are walked independently, so a file lying under both is listed twice; the
    // caller's removeAll drops every such copy.
    QStringList found;
    for (const QString &root : {QDir::tempPath(), QDir::homePath()}) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // These checks need no file contents, so they come before the read. Files over 64 MiB
            // (67,108,864 bytes) are left out, which bounds what is loaded into memory at once.
            if (path.startsWith(vault) || it.fileInfo().lastModified() < since || it.fileInfo().size() > 64 * 1024 * 1024)
                continue;
            QFile f(path);
            // A file that cannot be opened, for instance one removed during the walk, is passed
            // over without failing the test.
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
                found << path;
        }
    }
    return found;
}

// Gives each test a vault folder and a screenshot folder of its own. The tests then share one
// order: fill the vault, close it, remember it for the launch, run a phase, and read the results.
class ImageBlockInTheApp : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no application is
        // launched for a phase that was not registered.
        ASSERT_TRUE(kImagePhases);
        m_shots = freshScreenshotFolder();
        m_vault = freshVaultFolder(QStringLiteral("Images"), currentTestName());
    }
    QString m_vault;
    QString m_shots;
};

} // namespace

TEST_F(ImageBlockInTheApp, MenuAlignsCopiesAndSavesAndTheLightboxStoresATurn) {
    // The sizes tell the stages apart: 120 by 60 for the original, 30 by 90 for the replacement,
    // and 90 by 30 once that is turned.
    const QByteArray picture = ibPng(120, 60, 0xFF2080C0);
    openVaultService(m_vault);
    const StoredNote note = createStoredNote(QStringLiteral("Pictures"), Json{"p0", "img", "p1"},
                                             {{"p0", ibParagraph("p0", "Above")}, {"img", ibImage("img", "res_pic.png")},
                                              {"p1", ibParagraph("p1", "Below")}},
                                             Json::object());
    // The attachment id must match the one in the image block, and the note id must be the note's
    // own. The last test below shows the refusals, the one before it a missing attachment.
    QCoro::waitFor(FileService::instance().repo().saveAttachment(picture, note.id, QStringLiteral("res_pic.png"), false));
    // The store is closed before the launch, so the application opens the vault from what is on
    // disk.
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));
    // The folder is deleted when this object goes out of scope, so it has to live until the phase
    // has used both paths.
    QTemporaryDir out;
    const QString saveTo = out.filePath(QStringLiteral("saved.png"));
    const QString replaceWith = out.filePath(QStringLiteral("other.png"));
    const QByteArray other = ibPng(30, 90, 0xFFC08020);
    {
        // The inner scope closes the file, which flushes it to disk before the application reads
        // it.
        QFile f(replaceWith);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(other);
    }
    // One second of slack covers coarse file times: with a start at 5.7 s, a file stamped 5.0 s
    // would look older than the run, but against 4.7 s it still counts.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);

    const PhaseRun r = runApplicationPhase(QStringLiteral("image-menu"),
                                           {QStringLiteral("note=") + note.file, QStringLiteral("saveTo=") + saveTo,
                                            QStringLiteral("replaceWith=") + replaceWith},
                                           m_shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    EXPECT_EQ(r.value("MENU_INSIDE_WINDOW"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("ALIGN"), QStringLiteral("center")) << r.all();
    EXPECT_EQ(r.value("XCLIP_SAME"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("SAVED_SAME"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("LIGHTBOX_CLOSED"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("CAPTION"), QStringLiteral("yes")) << r.all();
    EXPECT_NE(r.value("REPLACED_URL"), QStringLiteral("att://res_pic.png")) << r.all();
    EXPECT_EQ(r.value("TURNED_SIZE"), QStringLiteral("90x30")) << r.all();
    EXPECT_NE(r.value("TURNED_URL"), r.value("REPLACED_URL")) << r.all();

    // Read from the vault after the application has ended, so this checks what was saved and not
    // just what was on screen.
    const Json doc = documentOf(readStoredDocument(m_vault, note.id));
    const QString resource = ibResourceOf(doc, "img");
    EXPECT_FALSE(resource.isEmpty()) << doc.dump();
    EXPECT_NE(resource, QStringLiteral("res_pic.png")) << "the turn is a new attachment";
    // The alignment was chosen before the replacement and the turn, so this also shows that both
    // kept the block's attributes.
    EXPECT_EQ(doc["blocks"]["img"]["attrs"].value("align", std::string()), "center") << doc.dump();
    int captions = 0;
    // Each match adds one. Exactly one is expected: zero would mean the caption or its text was
    // lost, two that a later step had duplicated it.
    for (const auto &[id, block] : doc["blocks"].items())
        captions += block.value("type", std::string()) == "image_caption" && block.dump().find("Sunset") != std::string::npos;
    EXPECT_EQ(captions, 1) << doc.dump();
    // The picture and its turned form never lay in the clear outside the vault (the saved
    // copy the user asked for aside).
    QStringList outside = ibFilesOutside(m_vault, picture, started);
    // The saved copy holds the same bytes as the picture, so the search is expected to find it.
    outside.removeAll(saveTo);
    outside.removeAll(replaceWith);
    EXPECT_EQ(outside, QStringList());
    EXPECT_EQ(filesHolding(m_vault, picture), QStringList()) << "the vault holds the picture encrypted only";
    EXPECT_EQ(filesHolding(m_vault, other), QStringList());
}

TEST_F(ImageBlockInTheApp, AMissingAttachmentIsRecoveredFromAnotherNote) {
    const QByteArray picture = ibPng(80, 40, 0xFF40A060);
    openVaultService(m_vault);
    // Both notes name the same resource id, but the bytes are saved under this note alone. The
    // copy therefore opens with a failure box, and the recovery has exactly one place to find the
    // picture.
    const StoredNote holder = createStoredNote(QStringLiteral("Original"), Json{"p0", "img"},
                                               {{"p0", ibParagraph("p0", "Has it")}, {"img", ibImage("img", "res_shared.png")}},
                                               Json::object());
    QCoro::waitFor(FileService::instance().repo().saveAttachment(picture, holder.id, QStringLiteral("res_shared.png"), false));
    const StoredNote copy = createStoredNote(QStringLiteral("Copy"), Json{"p0", "img"},
                                             {{"p0", ibParagraph("p0", "Lost it")}, {"img", ibImage("img", "res_shared.png")}},
                                             Json::object());
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));
    const PhaseRun r = runApplicationPhase(QStringLiteral("image-recover"), {QStringLiteral("note=") + copy.file}, m_shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    EXPECT_EQ(r.value("NOTICE"), QStringLiteral("Recovered this image from another note")) << r.all();
    EXPECT_EQ(r.value("DISPLAY_AFTER"), QStringLiteral("image")) << r.all();
    EXPECT_EQ(filesHolding(m_vault, picture), QStringList()) << "no plain copy is left in the vault's folder";
}

TEST_F(ImageBlockInTheApp, PicturesTooLargeOrDamagedAreRefusedWithAMessage) {
    openVaultService(m_vault);
    const StoredNote note = createStoredNote(QStringLiteral("Hostile"), Json{"p0", "huge", "junk"},
                                             {{"p0", ibParagraph("p0", "Hostile pictures")},
                                              {"huge", ibImage("huge", "res_huge.png")},
                                              {"junk", ibImage("junk", "res_junk.png")}},
                                             Json::object());
    // At 20000 by 20000 the picture would have 400 million pixels, or 1.6 billion bytes at four
    // bytes each. The expected message quotes these dimensions.
    QCoro::waitFor(FileService::instance().repo().saveAttachment(test::forgedPng(20000, 20000), note.id, QStringLiteral("res_huge.png"), false));
    // The 8 bytes of the PNG signature followed by the 7 letters of "nothing" make the length of
    // 15. The data thus starts like a PNG but holds no chunk that could be decoded.
    QCoro::waitFor(FileService::instance().repo().saveAttachment(QByteArray("\x89PNG\r\n\x1a\nnothing", 15), note.id,
                                                                 QStringLiteral("res_junk.png"), false));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));
    const PhaseRun r = runApplicationPhase(QStringLiteral("image-hostile"), {QStringLiteral("note=") + note.file}, m_shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    EXPECT_EQ(r.value("HUGE"), QStringLiteral("This image is too large to show (20000 × 20000 pixels)")) << r.all();
    EXPECT_EQ(r.value("JUNK"), QStringLiteral("This image can't be shown: its data is damaged or of an unknown kind")) << r.all();
    // A refusal must affect the display only: both blocks still have to name their original
    // attachments in the stored document.
    const Json doc = documentOf(readStoredDocument(m_vault, note.id));
    EXPECT_EQ(ibResourceOf(doc, "huge"), QStringLiteral("res_huge.png")) << "nothing is lost";
    EXPECT_EQ(ibResourceOf(doc, "junk"), QStringLiteral("res_junk.png"));
}
