// The note's cover image in the real pane over a real vault, driven by hover and clicks on the
// header's cover area: a picked image, a pasted PNG and a pasted web address become the stored
// cover; "Remove Cover" twice removes it; hostile addresses and clipboard paths store nothing
// and are logged; a failing index write of a task field or due date is undone and told.
#include "views/pane/editor_pane.h"
#include "views/pane/pane_note_meta.h"
#include "views/pane/rich_body.h"
#include "views/editor/drop_cap_builder.h"
#include "views/editor/rich_doc_editor.h"
#include "views/header/cover_image_area.h"
#include "views/header/note_header_state.h"

#include "core/diagnostics/diagnostic_log.h"
#include "services/vault/index_record.h"
#include "support/loopback_image_server.h"
#include "support/wait_until.h"
#include "vault_note_test.h"

#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Drives the cover image and other header fields of a note in a real pane and compares the note in
// memory with what the vault stored. The fixture opens the pane with a header style that has a
// cover area, stands in for the file picker and sends the hover that brings up the cover's
// buttons. Most checks wait for a visible change and then flush every write before reading the
// document back. A switchable vault lets one case make index writes fail while the real index
// stays readable. The last cases change the header style and the drop cap.
QByteArray coverPicture(const char *format, QColor color = QColor(40, 90, 160)) {
    QImage image(48, 24, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The opened vault, or, once `locked` is set, a store whose vault was never unlocked.
struct SwitchingVault final : PaneVault {
    TagService *tags() override { return &TagService::instance(); }
    // Follows store(), so setting `locked` switches the index along with the repository. It is
    // null when no vault is open.
    NoteIndex *noteIndex() override { return store() ? &store()->index() : nullptr; }
    EncryptedRepo *store() override { return locked ? locked : EncryptedRepo::currentOrNull(); }
    // Borrowed, not owned: the test that sets it must set it back to null before the repository it
    // points to goes out of scope.
    EncryptedRepo *locked = nullptr;
};

class PaneCoverTest : public test::VaultNoteTest {
protected:
    // The window and its pane go before the vault they work on. Deleting a null window is harmless
    // when a test never opened one.
    void TearDown() override {
        delete m_window;
        VaultNoteTest::TearDown();
    }
    // The metadata has to be set before the pane is built. `meta` runs after the magazine preset
    // and can therefore replace it. Since the checks inside only leave this function, callers wrap
    // it in ASSERT_NO_FATAL_FAILURE.
    void open(std::function<void(NoteMeta &)> meta = {}) {
        m_note.entry->meta().headerPresetId = QStringLiteral("magazine");
        if (meta)
            meta(m_note.entry->meta());
        m_window = new QWidget;
        auto *layout = new QVBoxLayout(m_window);
        EditorPaneInputs inputs = paneInputs();
        inputs.vault = m_vault;
        // Takes the place of the file dialog and answers at once. m_picked is read at the click,
        // so a test may fill it after the pane is open.
        inputs.pickFiles = [this](bool imagesOnly, std::function<void(const QStringList &)> done) {
            EXPECT_TRUE(imagesOnly);
            done(m_picked);
        };
        m_pane = new EditorPane(m_note.entry, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
        layout->addWidget(m_pane);
        m_window->resize(1000, 900);
        m_window->show();
        ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s));
        ASSERT_TRUE(waitUntil([&] { return cover() && cover()->isVisible(); }, 10s));
    }
    // Looked up anew on each call, because the body and its header can be rebuilt and a kept
    // pointer would then dangle. It is null while there is no body or header.
    CoverImageArea *cover() const {
        auto *state = m_pane->body() ? m_pane->body()->editor()->findChild<NoteHeaderComponentState *>() : nullptr;
        return state ? state->coverArea() : nullptr;
    }
    // The enter event is sent straight to the area, so the result does not depend on where the
    // real pointer is.
    void hover() {
        CoverImageArea *area = cover();
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), area->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(area, &enter);
    }
    // The action buttons appear only in answer to the hover, so the wanted one is polled for up to
    // 5 seconds before it is pressed.
    void click(const QString &button) {
        hover();
        QPushButton *b = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (b = cover()->actionButton(button)) != nullptr; }, 5s)) << button.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QString noteId() const { return m_note.record.id; }
    // The cover id in the stored document, once every write has settled.
    std::optional<QString> storedCoverId() {
        // The order matters: the pane first hands over its pending changes, the service then
        // finishes its writes, and the cached copy is dropped last so that the read comes from
        // storage.
        QCoro::waitFor(m_pane->flushAndWait());
        QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
        NoteService::instance().clearPrimaryJsonCache(noteId());
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(noteId()));
        // A failed read gets a value of its own. As nullopt it would look like a note without a
        // cover, and the checks that nothing was stored would pass wrongly.
        if (!doc)
            return QStringLiteral("<unreadable>");
        const Json &meta = doc->get()["meta"];
        if (!meta.contains("cover_image_id"))
            return std::nullopt;
        return QString::fromStdString(meta["cover_image_id"].get<std::string>());
    }
    QByteArray storedBytes(const QString &id) {
        return QCoro::waitFor(FileService::instance().repo().notes().readAttachment(noteId(), id, std::nullopt));
    }
    // The cover id of the note in memory, which can be ahead of what storedCoverId() reads back.
    std::optional<QString> coverId() const { return std::optional<QString>(m_note.entry->meta().coverImageId); }
    // Counts over the whole log, so callers take the number before an action and compare it
    // afterwards.
    int logLinesWith(const QString &needle) const {
        int n = 0;
        for (const QString &line : DiagnosticLog::instance().entries())
            n += line.contains(needle) ? 1 : 0;
        return n;
    }
    // The clipboard takes ownership of the mime object, so it is not deleted here.
    void pasteText(const QString &text) {
        auto *mime = new QMimeData;
        mime->setText(text);
        QApplication::clipboard()->setMimeData(mime);
        click(QStringLiteral("coverPaste"));
    }

    QTemporaryDir m_files;
    QStringList m_picked;
    // Shared with the pane, so a change of `locked` after opening reaches the pane at once.
    std::shared_ptr<SwitchingVault> m_vault = std::make_shared<SwitchingVault>();
    QWidget *m_window = nullptr;
    EditorPane *m_pane = nullptr;
};

TEST_F(PaneCoverTest, APickedImageBecomesTheStoredCoverAndRemoveCoverTwiceRemovesIt) {
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(cover()->shows(), CoverImageArea::Shows::placeholder);
    const QByteArray jpeg = coverPicture("JPG");
    QFile file(m_files.filePath(QStringLiteral("Holiday.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpeg);
    // Closing writes out QFile's buffer; the pane must find the whole picture on disk when it
    // reads the path.
    file.close();
    m_picked = {file.fileName()};
    click(QStringLiteral("coverBrowse"));
    ASSERT_TRUE(waitUntil([&] { return coverId().has_value(); }, 10s));
    EXPECT_TRUE(coverId()->endsWith(QLatin1String(".jpg"))) << "named by its bytes, not by its file name";
    EXPECT_TRUE(m_note.entry->dirty());
    EXPECT_EQ(storedCoverId(), coverId());
    // The bytes must match exactly, so the picture is stored as picked and not encoded again.
    EXPECT_EQ(storedBytes(*coverId()), jpeg);
    ASSERT_TRUE(waitUntil([&] { return cover() && cover()->shows() == CoverImageArea::Shows::image; }, 10s));
    EXPECT_EQ(cover()->image().size(), QSize(48, 24));

    click(QStringLiteral("coverRemove"));
    EXPECT_EQ(cover()->actionButton(QStringLiteral("coverRemove"))->text(), QStringLiteral("Confirm Remove"));
    EXPECT_TRUE(coverId().has_value()) << "one press only arms the removal";
    QTest::mouseClick(cover()->actionButton(QStringLiteral("coverRemove")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !coverId().has_value(); }, 5s));
    EXPECT_EQ(storedCoverId(), std::nullopt);
}

TEST_F(PaneCoverTest, AClipboardPngAndAPastedWebAddressBecomeTheCover) {
    QTemporaryDir certs;
    test::LoopbackImageServer server;
    QString error;
    ASSERT_TRUE(server.start(certs.path(), &error)) << error.toStdString();
    server.trustOnlyThisServer();
    const QByteArray cat = coverPicture("JPG", QColor(200, 150, 20));
    // The address pasted later ends in CAT.JPG?x=1, so an upper-case ending followed by a query
    // must still lead to this picture.
    server.on("/c/CAT.JPG", {200, {{"Content-Type", "image/jpeg"}}, cat});
    ASSERT_NO_FATAL_FAILURE(open());

    // Image data wins over the text beside it.
    const QByteArray png = coverPicture("PNG");
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), png);
    mime->setText(server.url(QStringLiteral("/c/CAT.JPG?x=1")));
    QApplication::clipboard()->setMimeData(mime);
    click(QStringLiteral("coverPaste"));
    ASSERT_TRUE(waitUntil([&] { return coverId().has_value(); }, 10s));
    EXPECT_EQ(storedBytes(*coverId()), png);
    EXPECT_EQ(storedCoverId(), coverId());

    // The address alone: the served picture becomes the cover.
    const QString pngId = *coverId();
    // Calls the handler directly, without the two presses of the button. The placeholder is waited
    // for so that the next cover can come only from the paste.
    m_pane->noteMeta().handleCoverImageRemove();
    ASSERT_TRUE(waitUntil([&] { return cover() && cover()->shows() == CoverImageArea::Shows::placeholder; }, 5s));
    pasteText(server.url(QStringLiteral("/c/CAT.JPG?x=1")));
    ASSERT_TRUE(waitUntil([&] { return coverId() && *coverId() != pngId; }, 20s));
    EXPECT_EQ(storedBytes(*coverId()), cat);
    EXPECT_EQ(storedCoverId(), coverId());
}

TEST_F(PaneCoverTest, HostileAddressesAndClipboardPathsStoreNothing) {
    QTemporaryDir certs;
    test::LoopbackImageServer server;
    QString error;
    ASSERT_TRUE(server.start(certs.path(), &error)) << error.toStdString();
    server.trustOnlyThisServer();
    server.on("/broken.png", {500, {{"Content-Type", "text/plain"}}, "boom"});
    // The header claims a PNG but the body is a web page, so the refusal has to come from the
    // bytes.
    server.on("/page.png", {200, {{"Content-Type", "image/png"}}, "<!doctype html><html><body>hello</body></html>"});
    // The announced size is 2147483648 bytes, one more than a 32-bit int can hold, hence the ll
    // suffix.
    server.on("/huge.png", {200, {{"Content-Type", "image/png"}}, {}, 2ll * 1024 * 1024 * 1024});
    // The redirect points away from the web to a local file, and following it must count as a
    // failed download.
    server.on("/moved.png", {302, {{"Location", "file:///etc/hostname"}}, {}});
    ASSERT_TRUE(QDir(m_files.path()).mkdir(QStringLiteral("x.png")));
    const QString fifo = m_files.filePath(QStringLiteral("pipe.png"));
    // Opening a named pipe for reading normally blocks until a writer comes, and none does here.
    // The path must be refused by its file type, or the paste would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // On Unix, Qt takes its temporary directory from TMPDIR. Pointing it at an empty directory
    // lets the end of the test see any file left behind.
    qputenv("TMPDIR", tmp.path().toUtf8());
    ASSERT_NO_FATAL_FAILURE(open());

    struct Case {
        QString text;
        QString logged;
    };
    const Case cases[] = {
        {server.url(QStringLiteral("/broken.png")), QStringLiteral("Failed to download image")},
        {server.url(QStringLiteral("/huge.png")), QStringLiteral("Failed to download image")},
        {server.url(QStringLiteral("/page.png")), QStringLiteral("no picture")},
        {server.url(QStringLiteral("/moved.png")), QStringLiteral("Failed to download image")},
        {m_files.filePath(QStringLiteral("x.png")), QStringLiteral("not a regular file")},
        {fifo, QStringLiteral("not a regular file")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Three cases share the text "Failed to download image", so its presence proves nothing
        // after the first; the count has to grow.
        const int logged = logLinesWith(c.logged);
        pasteText(c.text);
        // The log line is the sign that the paste has been dealt with. Without this wait the check
        // for no cover would pass before anything had happened.
        ASSERT_TRUE(waitUntil([&] { return logLinesWith(c.logged) > logged; }, 40s));
        EXPECT_FALSE(coverId().has_value());
    }
    EXPECT_EQ(storedCoverId(), std::nullopt);
    // Shows that the download was given up early: the server got to write less than its cap of the
    // huge body.
    EXPECT_LT(server.lazyBytesWritten, test::LoopbackImageServer::lazyWriteCap);
    EXPECT_TRUE(QDir(tmp.path()).isEmpty()) << "no temporary file is left";
    qputenv("TMPDIR", oldTmp);
}

TEST_F(PaneCoverTest, AFailingIndexWriteUndoesTheTaskFieldsAndTheDueDate) {
    ASSERT_NO_FATAL_FAILURE(open());
    PaneNoteMeta &meta = m_pane->noteMeta();
    // These first changes go through the open vault. They set the values that the failed changes
    // below must fall back to.
    QCoro::waitFor(meta.handleTaskStatusChanged(QStringLiteral("doing")));
    EXPECT_EQ(std::optional<QString>(m_note.entry->meta().taskStatus), QStringLiteral("doing"));
    EXPECT_EQ(QCoro::waitFor(FileService::instance().repo().index().getRecord(noteId())).taskStatus, QStringLiteral("doing"));
    DueDateResult due;
    due.dueDate = QDateTime(QDate(2027, 3, 1), QTime(10, 0));
    due.reminderMinutesBefore = 30;
    QCoro::waitFor(meta.handleDueDateChanged(due));
    // The index keeps the moment of the reminder and not the minutes: due at 10:00 with 30
    // minutes' notice gives 09:30, which is 1800 seconds earlier, in milliseconds.
    EXPECT_EQ(QCoro::waitFor(FileService::instance().repo().index().getRecord(noteId())).remindAt,
              due.dueDate.addSecs(-30 * 60).toMSecsSinceEpoch());

    // With the vault locked the index refuses: the note keeps what the index keeps.
    EncryptedRepo locked({}, {}, false);
    // Only the pane's view of the vault changes. FileService still holds the open repository, so
    // the real index can be read at the end.
    m_vault->locked = &locked;
    const int toldBefore = logLinesWith(QStringLiteral("not saved"));
    QCoro::waitFor(meta.handleTaskStatusChanged(QStringLiteral("done")));
    // No priority was ever set, so undoing this one must leave the field empty, while the status
    // goes back to "doing".
    QCoro::waitFor(meta.handleTaskPriorityChanged(QStringLiteral("high")));
    // nullopt asks for the due date to be cleared; the undo has to bring back both the date and
    // its 30 minute reminder.
    QCoro::waitFor(meta.handleDueDateChanged(std::nullopt));
    EXPECT_EQ(std::optional<QString>(m_note.entry->meta().taskStatus), QStringLiteral("doing"));
    EXPECT_FALSE(std::optional<QString>(m_note.entry->meta().taskPriority).has_value());
    EXPECT_EQ(m_note.entry->meta().dueDateMs, due.dueDate.toMSecsSinceEpoch());
    EXPECT_EQ(m_note.entry->meta().reminderMinutesBefore, 30);
    // One line for each of the three refused changes.
    EXPECT_EQ(logLinesWith(QStringLiteral("not saved")), toldBefore + 3);
    // Cleared while the locked repository still exists, because the pane keeps using this vault
    // until TearDown.
    m_vault->locked = nullptr;
    EXPECT_EQ(QCoro::waitFor(FileService::instance().repo().index().getRecord(noteId())).taskStatus, QStringLiteral("doing"));
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST_F(PaneCoverTest, TheHeaderStyleIsStoredAndTheNewspaperCoverSpansTheWidth) {
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_FALSE(cover()->fullWidth());
    EXPECT_EQ(cover()->height(), 100);
    m_pane->noteMeta().handleHeaderStyleChanged(HeaderStyle::newspaper);
    EXPECT_EQ(std::optional<QString>(m_note.entry->meta().headerPresetId), QStringLiteral("newspaper"));
    // The magazine cover was 100 high and not full width. Both properties are waited for together,
    // so a half-applied change does not pass.
    ASSERT_TRUE(waitUntil([&] { return cover() && cover()->fullWidth() && cover()->height() == 80; }, 5s));
    QCoro::waitFor(m_pane->flushAndWait());
    QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    NoteService::instance().clearPrimaryJsonCache(noteId());
    const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(noteId()));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->get()["meta"]["header_preset_id"].get<std::string>(), "newspaper");

    // A style without a cover hides the area.
    m_pane->noteMeta().handleHeaderStyleChanged(HeaderStyle::classic);
    // Either outcome counts: the header may drop the area or only hide it.
    ASSERT_TRUE(waitUntil([&] { return !cover() || !cover()->isVisible(); }, 5s));
}

TEST_F(PaneCoverTest, TogglingTheDropCapKeepsTheUnsavedText) {
    ASSERT_NO_FATAL_FAILURE(open());
    m_pane->body()->focusAtEnd();
    // Keys typed before the input widget has the focus might not reach the document.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s));
    QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("kept across"));
    auto shownText = [&] {
        QString all;
        if (folivane::MutableDocument *doc = m_pane->body()->editor()->state().tryGetDocumentOrNull())
            for (const auto &node : doc->nodes())
                if (const auto text = folivane::nodeAs<folivane::TextNode>(node))
                    all += text->text().text();
        return all;
    };
    ASSERT_TRUE(waitUntil([&] { return shownText().contains(QStringLiteral("kept across")); }, 10s)) << "typed";
    // Kept only to compare addresses. Once the drop cap is toggled the old body is replaced, so
    // this pointer must not be followed.
    RichBody *before = m_pane->body();
    m_pane->noteMeta().handleDropCapChanged(true);
    EXPECT_TRUE(m_note.entry->meta().dropCapEnabled);
    ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->body() != before && m_pane->loaded(); }, 10s));
    // The new editor's document holds what was typed.
    ASSERT_TRUE(waitUntil([&] { return shownText().contains(QStringLiteral("kept across")); }, 10s)) << shownText().toStdString();
    // And it opens the note's first content paragraph with the cap.
    auto capShown = [&] {
        // This is polled while the body is being replaced, so a missing body, document or view
        // simply means no cap yet. Either of the two drop cap components counts.
        RichDocEditor *editor = m_pane->body() ? m_pane->body()->editor() : nullptr;
        folivane::MutableDocument *doc = editor ? editor->state().tryGetDocumentOrNull() : nullptr;
        if (!doc || !editor->editorView())
            return false;
        const QString first = DropCapParagraphBuilder::firstContentParagraphId(*doc);
        auto *component = first.isEmpty() ? nullptr : editor->editorView()->documentLayout().getViewComponentByNodeId(first);
        return dynamic_cast<TrueDropCapComponent *>(component) || dynamic_cast<DropCapParagraphComponent *>(component);
    };
    EXPECT_TRUE(waitUntil(capShown, 10s));
    // Waits for a loaded body as well, because without one capShown() is false too and the check
    // would pass too early.
    m_pane->noteMeta().handleDropCapChanged(false);
    EXPECT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded() && !capShown(); }, 10s));
}

} // namespace
} // namespace zd
