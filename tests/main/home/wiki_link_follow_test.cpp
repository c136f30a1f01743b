// Following links from the open note on the home page: Control+click on a wiki link opens the
// note its title names (in any case), on the note itself it says so, a title no note has asks
// before it makes that note (tagged "Wikilink", stored in the vault), and a web address with
// its scheme in capitals reaches the browser instead of becoming a note.
#include "support/vault_window.h"

#include "core/tags/tag_service.h"
#include "services/files/file_service.h"
#include "services/notes/note_resolver.h"
#include "services/saving/secure_temp_manager.h"
#include "services/vault/attachment_ids.h"
#include "services/vault/encrypted_repo.h"
#include "core/clipboard/block_insertion.h"
#include "views/editor/image_proxy_builder.h"
#include "views/editor/rich_doc_editor.h"
#include "views/links/universal_link_dialog.h"

#include "folivane/view/folivane_view.h"

#include <QDesktopServices>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUrl>

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Stands in for the browser. QDesktopServices calls a handler by its slot name, so this has to be
// a QObject with a slot that takes a QUrl, and the moc include at the end of the file is needed
// for it.
class FollowedUrls : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were opened. Each test has its own fixture object, so the list
    // starts empty and nothing has to clear it.
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class WikiLinkFollow : public zd::test::VaultWindowTest {
protected:
    // The handlers are process-wide and are looked up by scheme. With both web schemes claimed, a
    // followed link ends up in m_urls and no real browser starts during the tests.
    void SetUp() override {
        VaultWindowTest::SetUp();
        for (const char *scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "open");
    }
    // The handlers point at m_urls, a member of this fixture, so they are withdrawn while it still
    // exists. Left in place, they would also catch addresses opened by later tests.
    void TearDown() override {
        for (const char *scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        VaultWindowTest::TearDown();
    }
    folivane::FolivaneView *view() const { return body()->editor()->editorView(); }

    // Types `word` on a new line, selects it and links it to `target` with Control+K.
    void typeLink(const QString &word, const QString &target) {
        // An empty note already has a line to type on. Otherwise Return starts a new one, so that
        // the word stands alone in its block and controlClick can find it there.
        if (!body()->shownText().isEmpty())
            key(Qt::Key_Return);
        type(word);
        // Control+Shift+Left selects back over one word, so `word` must not contain spaces: with
        // two words only the last would be linked.
        key(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
        key(Qt::Key_K, Qt::ControlModifier);
        UniversalLinkDialogState *dialog = nullptr;
        // The lambda also stores the dialog it finds, so the pointer is set once the wait
        // succeeds. An ASSERT here leaves only this helper, which is why the tests wrap its calls
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitUntil([&] { return (dialog = m_window->findChild<UniversalLinkDialogState *>()) != nullptr; }));
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("linkTarget"));
        ASSERT_TRUE(field);
        field->setFocus();
        QTest::keyClicks(field, target);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("linkInsert")), Qt::LeftButton);
        // The dialog has to be gone and the note's input focused again before more keys are sent.
        // End then puts the caret behind the link, where the next call can begin a new line.
        ASSERT_TRUE(waitUntil([&] { return m_window->findChild<UniversalLinkDialogState *>() == nullptr; }));
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == body()->inputWidget(); }));
        key(Qt::Key_End);
    }
    // Control+click on the second letter of `word`.
    void controlClick(const QString &word) {
        // The rectangles asked for below come from the layout, which has to include the text just
        // typed.
        view()->ensureLaidOut();
        for (const auto &node : body()->editor()->state().tryGetDocumentOrNull()->nodes()) {
            // A node that is not text gives a null pointer and counts as no match. The first text
            // node containing the word wins, so a test must choose words that do not occur earlier
            // in the note.
            const auto text = folivane::nodeAs<folivane::TextNode>(node);
            const int at = text ? text->text().text().indexOf(word) : -1;
            if (at < 0)
                continue;
            // Two neighbouring caret positions enclose the second letter: for "jump" at index 0
            // they are 1 and 2, around the "u". The middle between their left edges is well inside
            // the link, away from the word's border. The word therefore needs at least two
            // letters.
            const auto from =
                view()->documentLayout().getRectForPosition(folivane::DocumentPosition(node->id(), folivane::TextNodePosition(at + 1)));
            const auto to =
                view()->documentLayout().getRectForPosition(folivane::DocumentPosition(node->id(), folivane::TextNodePosition(at + 2)));
            ASSERT_TRUE(from && to);
            const QPoint point = view()->documentToViewport(QPointF((from->left() + to->left()) / 2, from->center().y())).toPoint();
            QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::ControlModifier, point);
            // What the click starts may finish later than this, so callers still wait for the
            // result they expect.
            QApplication::processEvents();
            return;
        }
        FAIL() << "no word " << word.toStdString();
    }
    // Only a visible question counts, because a closed dialog can remain a hidden child of the
    // window until it is deleted. All children of that name are searched, so a hidden one cannot
    // mask a newer visible one.
    QWidget *question() const {
        for (QWidget *w : m_window->findChildren<QWidget *>(QStringLiteral("createLinkedNoteQuestion")))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    std::shared_ptr<NoteEntry> current() const { return m_page->state().currentNote(); }
    // The text of the block that holds the caret; empty when there is none.
    QString caretBlockText() const {
        // While no note is shown or one is still loading the answer is empty, so a test can poll
        // this across a change of note without touching an unfinished document.
        if (!body() || body()->loading())
            return {};
        const auto selection = body()->editor()->state().composer()->selection();
        const auto document = body()->editor()->state().tryGetDocumentOrNull();
        if (!selection || !document)
            return {};
        // The extent is the moving end of the selection, which is where the caret is. A caret in a
        // block that is not text also gives an empty string.
        const auto text = folivane::nodeAs<folivane::TextNode>(document->getNodeById(selection->extent().nodeId()));
        return text ? QString(text->text().text()) : QString();
    }
    // Compares titles exactly, case included, and counts duplicates, so a result of 1 shows both
    // that the note exists and that it was made once.
    int notesTitled(const QString &title) const {
        int n = 0;
        for (const auto &entry : m_page->state().notes())
            n += entry->title() == title;
        return n;
    }

    FollowedUrls m_urls;
};

// The link to the open note is followed first, while Alpha is still current. Following the other
// link replaces Alpha, after which "self" would no longer be on screen.
TEST_F(WikiLinkFollow, AWikiLinkOpensItsNoteOrSaysItIsOpen) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult alpha = createNote(QStringLiteral("Alpha"));
    const NoteCreationResult beta = createNote(QStringLiteral("Beta Plans"));
    QCoro::waitFor(m_page->state().scan());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(alpha.entry));
    // The title in another case and with blanks around it names the same note.
    ASSERT_NO_FATAL_FAILURE(typeLink(QStringLiteral("other"), QStringLiteral("beta plans")));
    ASSERT_NO_FATAL_FAILURE(typeLink(QStringLiteral("self"), QStringLiteral("Alpha")));
    // The spy starts after the links are typed, so a toast shown during the setup cannot be taken
    // for the answer to the click.
    QSignalSpy toasts(&m_page->state(), &HomePageState::toastShown);
    ASSERT_NO_FATAL_FAILURE(controlClick(QStringLiteral("self")));
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts.first().first().toString(), QStringLiteral("Already in current note"));
    EXPECT_EQ(current()->file(), alpha.entry->file());
    ASSERT_NO_FATAL_FAILURE(controlClick(QStringLiteral("other")));
    // The current note is tested for null before its file is compared, since the wait may run at a
    // moment when no note is current.
    ASSERT_TRUE(waitUntil([&] { return current() && current()->file() == beta.entry->file(); }))
        << "the wiki link did not open its note";
    // Neither link was treated as a web address, and neither title was taken for a missing note.
    EXPECT_TRUE(m_urls.urls.isEmpty());
    EXPECT_EQ(question(), nullptr);
}

// One link is followed twice, first declined and then accepted. This also shows that declining
// leaves the link working and that the question can be asked again.
TEST_F(WikiLinkFollow, AMissingNoteIsMadeOnlyAfterCreate) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult alpha = createNote(QStringLiteral("Alpha"));
    QCoro::waitFor(m_page->state().scan());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(alpha.entry));
    ASSERT_NO_FATAL_FAILURE(typeLink(QStringLiteral("later"), QStringLiteral("Gamma Ideas")));
    const int before = int(m_page->state().notes().size());
    // Cancel has to come first: once Create has made the note, the link finds it and there is no
    // question left to decline.
    for (const bool create : {false, true}) {
        SCOPED_TRACE(create ? "Create" : "Cancel");
        ASSERT_NO_FATAL_FAILURE(controlClick(QStringLiteral("later")));
        // question() is looked up again at each use instead of being kept, because the widget of
        // the first round is closed before the second begins.
        ASSERT_TRUE(waitUntil([&] { return question() != nullptr; })) << "no question before making a note";
        auto *message = question()->findChild<QLabel *>(QStringLiteral("createLinkedNoteQuestionMessage"));
        ASSERT_TRUE(message);
        EXPECT_EQ(message->text(), QStringLiteral("Create a new note named \"Gamma Ideas\"?"));
        const QString button = create ? QStringLiteral("createLinkedNoteCreate") : QStringLiteral("createLinkedNoteCancel");
        QTest::mouseClick(question()->findChild<QPushButton *>(button), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }));
        if (!create) {
            // Something that must not happen cannot be waited for, so a short fixed pause gives a
            // note made by mistake time to appear before the counts are compared.
            QTest::qWait(100);
            EXPECT_EQ(int(m_page->state().notes().size()), before);
            EXPECT_EQ(notesTitled(QStringLiteral("Gamma Ideas")), 0);
            EXPECT_EQ(current()->file(), alpha.entry->file());
        }
    }
    // Making, storing and opening the note all happen after the click, so this wait is given ten
    // seconds.
    ASSERT_TRUE(waitUntil([&] { return current() && current()->title() == QStringLiteral("Gamma Ideas"); }, 10s))
        << "the made note was not opened";
    EXPECT_EQ(notesTitled(QStringLiteral("Gamma Ideas")), 1);
    EXPECT_EQ(current()->meta().kind, NoteKind::Note);
    QStringList tagNames;
    // The entries in the note's metadata are turned into display names first, so the test compares
    // what the user reads and not the form in which a tag is stored.
    for (const QString &tag : current()->meta().tags)
        tagNames << NoteMeta::resolveDisplayName(tag, TagService::instance());
    EXPECT_EQ(tagNames, QStringList{QStringLiteral("Wikilink")});
    // Resolving the title in lower case yields the id of the new note. The same id must name both
    // its content file, as id plus ".md.enc", and its record in the repository, which ties the two
    // together.
    const std::optional<QString> id = NoteResolver::instance().resolveToId(QStringLiteral("gamma ideas"));
    ASSERT_TRUE(id);
    EXPECT_EQ(QFileInfo(current()->file()).fileName(), *id + QStringLiteral(".md.enc"));
    EXPECT_TRUE(QFile::exists(FileService::instance().repo().notes().primaryJsonPath(*id))) << "the made note is not stored in the vault";
    EXPECT_TRUE(current()->file().startsWith(m_vault)) << current()->file().toStdString();
    // The link followed again opens the note made, without asking.
    ASSERT_NO_FATAL_FAILURE(makeCurrent(alpha.entry));
    ASSERT_NO_FATAL_FAILURE(controlClick(QStringLiteral("later")));
    ASSERT_TRUE(waitUntil([&] { return current() && current()->title() == QStringLiteral("Gamma Ideas"); }));
    EXPECT_EQ(question(), nullptr);
    // Still one note of this title, so following the link again did not make a second.
    EXPECT_EQ(notesTitled(QStringLiteral("Gamma Ideas")), 1);
}

// In the Chinese interface the made note's tag is the Chinese word for a wiki link.
TEST_F(WikiLinkFollow, AMadeNoteIsTaggedInTheInterfaceLanguage) {
    // A default-constructed QLocale is a copy of the current default, so this keeps the old
    // setting. The guard puts it back even when an ASSERT leaves the test early; otherwise later
    // tests would run in Chinese.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    // The window opens after the locale is changed, so everything it builds and every note made
    // from it sees the Chinese setting.
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult alpha = createNote(QStringLiteral("Alpha"));
    QCoro::waitFor(m_page->state().scan());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(alpha.entry));
    ASSERT_NO_FATAL_FAILURE(typeLink(QStringLiteral("later"), QStringLiteral("Delta")));
    ASSERT_NO_FATAL_FAILURE(controlClick(QStringLiteral("later")));
    ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
    QTest::mouseClick(question()->findChild<QPushButton *>(QStringLiteral("createLinkedNoteCreate")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return current() && current()->title() == QStringLiteral("Delta"); }, 10s));
    QStringList tagNames;
    for (const QString &tag : current()->meta().tags)
        tagNames << NoteMeta::resolveDisplayName(tag, TagService::instance());
    EXPECT_EQ(tagNames, QStringList{QStringLiteral("双链")});
}

// A link with a block anchor puts the caret on that block: at once in the open note (no
// "Already in current note"), and in another note once that note has loaded, scrolled to it.
TEST_F(WikiLinkFollow, AnAnchorLinkPutsTheCaretOnItsBlock) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult alpha = createNote(QStringLiteral("Alpha"));
    const NoteCreationResult beta = createNote(QStringLiteral("Beta Plans"));
    QCoro::waitFor(m_page->state().scan());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(beta.entry));
    // Eighty lines push the target far below the first screen, so reaching it needs real
    // scrolling. The Return after each line leaves an empty block for the next one and, at the
    // end, for the target.
    for (int i = 0; i < 80; ++i) {
        type(QStringLiteral("filler line %1").arg(i));
        key(Qt::Key_Return);
    }
    // The "^far1" at the end of the line is the anchor that a link names after "#". It stays part
    // of the block's text, so the caret checks below compare against the full line.
    type(QStringLiteral("far target ^far1"));
    // The text typed into Beta has to survive this change of note, because the jump later looks
    // for its anchor there.
    ASSERT_NO_FATAL_FAILURE(makeCurrent(alpha.entry));
    type(QStringLiteral("top line ^top1"));
    ASSERT_NO_FATAL_FAILURE(typeLink(QStringLiteral("jump"), QStringLiteral("Beta Plans#far1")));
    ASSERT_NO_FATAL_FAILURE(typeLink(QStringLiteral("here"), QStringLiteral("Alpha#top1")));
    QSignalSpy toasts(&m_page->state(), &HomePageState::toastShown);
    // The caret is on the last line, where the links were typed, so finding it on the top line
    // shows that the click moved it.
    ASSERT_NO_FATAL_FAILURE(controlClick(QStringLiteral("here")));
    EXPECT_TRUE(waitUntil([&] { return caretBlockText() == QStringLiteral("top line ^top1"); }))
        << "the caret is in: " << caretBlockText().toStdString();
    EXPECT_EQ(current()->file(), alpha.entry->file());
    EXPECT_TRUE(toasts.isEmpty());
    ASSERT_NO_FATAL_FAILURE(controlClick(QStringLiteral("jump")));
    ASSERT_TRUE(waitUntil([&] { return current() && current()->file() == beta.entry->file(); }));
    EXPECT_TRUE(waitUntil([&] { return caretBlockText() == QStringLiteral("far target ^far1"); }, 10s))
        << "the caret is in: " << caretBlockText().toStdString();
    // A missing offset counts as 0, meaning not scrolled. A note that merely opened at its top
    // would stay at 0 and fail here.
    EXPECT_TRUE(waitUntil([&] { return pane()->scrollOffset().value_or(0) > 0; })) << "the block was not scrolled to";
    // The request to scroll has been used up, so it cannot move the caret or the view again later.
    EXPECT_FALSE(m_page->pendingScrollBlockId());
    EXPECT_EQ(question(), nullptr);
}

// An attachment link opens a private plain copy named as imported in the system's viewer; a
// program asks first, and declining hands nothing over.
TEST_F(WikiLinkFollow, AnAttachmentLinkOpensAPrivateCopy) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    // Plain copies go below the test's own temporary folder, apart from those of a real session.
    SecureTempManager::instance().setTempBaseForTesting(m_tmp);
    const NoteCreationResult alpha = createNote(QStringLiteral("Alpha"));
    QCoro::waitFor(m_page->state().scan());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(alpha.entry));
    // The note's id is its file name without the seven characters of ".md.enc": "abc.md.enc" gives
    // "abc". Attachments are saved under this id.
    const QString noteId = QFileInfo(alpha.entry->file()).fileName().chopped(int(qstrlen(".md.enc")));
    EncryptedRepo &repo = FileService::instance().repo();
    const QByteArray report("plain report bytes");
    const QByteArray script("#!/bin/sh\necho hi\n");
    // The ids are made from names that differ from those in the links (r.txt against Report.txt,
    // t.sh against tool.sh), so the checks can tell which of the two names the opened copy bears.
    const QString reportId = newAttachmentResourceId(QStringLiteral("r.txt"));
    const QString scriptId = newAttachmentResourceId(QStringLiteral("t.sh"));
    QCoro::waitFor(repo.saveAttachment(report, noteId, reportId, false));
    QCoro::waitFor(repo.saveAttachment(script, noteId, scriptId, false));
    // What the viewer would have seen at the moment of the hand-over. It is recorded then because
    // the copy on disk is temporary and may be gone when the checks run.
    struct Opened {
        QString name;
        QByteArray bytes;
        QFile::Permissions permissions;
    };
    QList<Opened> opened;
    // Replaces the system's viewer, so no program starts. The file is read inside the command,
    // which shows that the copy is complete by the time it is handed over.
    m_page->setOpenFileCommand([&opened](QString path) -> QCoro::Task<void> {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        opened << Opened{QFileInfo(path).fileName(), file.readAll(), file.permissions()};
        co_return;
    });
    // The pane's entry for every activated link (editor, table cell, embed).
    const auto activate = [&](const QString &link) { pane()->handleLinkClick(link); };
    QSignalSpy toasts(&m_page->state(), &HomePageState::toastShown);
    // The blanks around this link are deliberate: it must still be recognised as an attachment,
    // and they must not end up in the file name.
    activate(QStringLiteral("  att://%1?qx_name=Report.txt ").arg(reportId));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; })) << "the attachment was not handed to the viewer";
    EXPECT_EQ(opened[0].name, QStringLiteral("Report.txt"));
    EXPECT_EQ(opened[0].bytes, report);
    // Masks out the group and other read and write bits and expects none to be left. Mode 0600
    // passes, while 0644 fails because group and others could read the copy.
    EXPECT_EQ(opened[0].permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
    // Hides the fixture's question() and looks for a different dialog, the one about programs. The
    // cast on the last return gives both returns the same type, which the lambda needs to deduce
    // its own.
    const auto question = [&] {
        for (QWidget *w : m_window->findChildren<QWidget *>(QStringLiteral("executableOpenQuestion")))
            if (w->isVisible())
                return w;
        return static_cast<QWidget *>(nullptr);
    };
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "Open" : "Cancel");
        activate(QStringLiteral("att://%1?qx_name=tool.sh").arg(scriptId));
        ASSERT_TRUE(waitUntil([&] { return question() != nullptr; })) << "a script opened without asking";
        // Still 1, the report from before: nothing is handed over while the question is waiting
        // for an answer.
        EXPECT_EQ(opened.size(), 1);
        const QString button = open ? QStringLiteral("executableOpenOpen") : QStringLiteral("executableOpenCancel");
        QTest::mouseClick(question()->findChild<QPushButton *>(button), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }));
        if (!open) {
            QTest::qWait(100);
            EXPECT_EQ(opened.size(), 1) << "declining still opened the script";
        }
    }
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[1].name, QStringLiteral("tool.sh"));
    EXPECT_EQ(opened[1].bytes, script);
    EXPECT_TRUE(toasts.isEmpty());
    // this-> reaches the fixture's question about making a note, which the local lambda of the
    // same name hides.
    EXPECT_EQ(this->question(), nullptr) << "an attachment link offered to make a note";
    // The plain copies are removed before the test ends, and the wait makes sure the removal has
    // finished.
    QCoro::waitFor(SecureTempManager::instance().cleanupAll());
}

// A file kept in an image block that is no picture shows as a chip: a click on it opens a
// private copy in the system's viewer, and a program asks first.
TEST_F(WikiLinkFollow, AFileInAnImageBlockOpensFromItsChipAndAProgramAsksFirst) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    SecureTempManager::instance().setTempBaseForTesting(m_tmp);
    const NoteCreationResult alpha = createNote(QStringLiteral("Alpha"));
    QCoro::waitFor(m_page->state().scan());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(alpha.entry));
    const QString noteId = QFileInfo(alpha.entry->file()).fileName().chopped(int(qstrlen(".md.enc")));
    EncryptedRepo &repo = FileService::instance().repo();
    // Neither content is an image, so both blocks become chips. The first is an ordinary document
    // and must open directly; the second is a desktop launcher that runs a command, so it counts
    // as a program.
    const QByteArray pdf("%PDF-1.4 a report, no picture");
    const QByteArray launcher("[Desktop Entry]\nExec=sh -c 'echo hi'\n");
    const QString pdfId = newAttachmentResourceId(QStringLiteral("report.pdf"));
    const QString launcherId = newAttachmentResourceId(QStringLiteral("start.desktop"));
    QCoro::waitFor(repo.saveAttachment(pdf, noteId, pdfId, false));
    QCoro::waitFor(repo.saveAttachment(launcher, noteId, launcherId, false));
    QList<QPair<QString, QByteArray>> opened;
    m_page->setOpenFileCommand([&opened](QString path) -> QCoro::Task<void> {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        opened << qMakePair(QFileInfo(path).fileName(), file.readAll());
        co_return;
    });
    BlockInsertion(body()->editor()->state()).insertImageNodeAtCaret(QStringLiteral("att://") + pdfId);
    BlockInsertion(body()->editor()->state()).insertImageNodeAtCaret(QStringLiteral("att://") + launcherId);
    // The chip of the image block of `url`, once its file was read and found no picture.
    const auto chipCentre = [&](const QString &url) -> std::optional<QPoint> {
        view()->ensureLaidOut();
        for (const auto &node : body()->editor()->state().tryGetDocumentOrNull()->nodes()) {
            const auto image = folivane::nodeAs<folivane::ImageNode>(node);
            if (!image || image->imageUrl() != url)
                continue;
            auto *chip = dynamic_cast<EncryptedImageComponent *>(view()->documentLayout().getViewComponentByNodeId(node->id()));
            const auto box = view()->documentLayout().componentRect(node->id());
            // The block turns notDrawable once its file has been found to be no picture. Before
            // that, or with an empty rectangle, there is no chip and a click would miss it.
            if (!chip || !box || chip->state().display() != EncryptedImageWidgetState::Display::notDrawable ||
                chip->contentRect().isEmpty())
                return std::nullopt;
            // The chip's rectangle is relative to its block, so the block's top left corner is
            // added first. A chip centred at (50, 20) in a block at (10, 300) lies at (60, 320) in
            // the document, which is then mapped to the viewport.
            return view()->documentToViewport(chip->contentRect().translated(box->topLeft()).center()).toPoint();
        }
        return std::nullopt;
    };
    const auto clickChip = [&](const QString &url) {
        std::optional<QPoint> at;
        ASSERT_TRUE(waitUntil([&] { return (at = chipCentre(url)).has_value(); }, 10s)) << "no chip for " << url.toStdString();
        // Waits longer than the double-click interval, so that this click and the one before it
        // are not joined into a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, *at);
    };
    ASSERT_NO_FATAL_FAILURE(clickChip(QStringLiteral("att://") + pdfId));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; })) << "the file was not handed to the viewer";
    // The block's address has no qx_name, so the copy bears the resource id as its name.
    EXPECT_EQ(opened[0].first, pdfId);
    EXPECT_EQ(opened[0].second, pdf);
    const auto question = [&] {
        for (QWidget *w : m_window->findChildren<QWidget *>(QStringLiteral("executableOpenQuestion")))
            if (w->isVisible())
                return w;
        return static_cast<QWidget *>(nullptr);
    };
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "Open" : "Cancel");
        // The position is worked out anew in each round, so a layout that changed in between does
        // not send the click astray.
        ASSERT_NO_FATAL_FAILURE(clickChip(QStringLiteral("att://") + launcherId));
        ASSERT_TRUE(waitUntil([&] { return question() != nullptr; })) << "a launcher opened without asking";
        EXPECT_EQ(opened.size(), 1);
        const QString button = open ? QStringLiteral("executableOpenOpen") : QStringLiteral("executableOpenCancel");
        QTest::mouseClick(question()->findChild<QPushButton *>(button), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }));
        if (!open) {
            QTest::qWait(100);
            EXPECT_EQ(opened.size(), 1) << "declining still opened the launcher";
        }
    }
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[1].first, launcherId);
    EXPECT_EQ(opened[1].second, launcher);
    QCoro::waitFor(SecureTempManager::instance().cleanupAll());
}

// A web address with its scheme in capitals goes to the browser: no note is offered or made.
TEST_F(WikiLinkFollow, AWebAddressInCapitalsReachesTheBrowserNotANote) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult alpha = createNote(QStringLiteral("Alpha"));
    QCoro::waitFor(m_page->state().scan());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(alpha.entry));
    ASSERT_NO_FATAL_FAILURE(typeLink(QStringLiteral("shout"), QStringLiteral("HTTPS://EXAMPLE.COM/news")));
    const int before = int(m_page->state().notes().size());
    ASSERT_NO_FATAL_FAILURE(controlClick(QStringLiteral("shout")));
    ASSERT_TRUE(waitUntil([&] { return !m_urls.urls.isEmpty(); }));
    // QUrl puts the scheme and host in lower case and leaves the path alone, so the typed address
    // equals this one. Comparing the whole list also shows that it was opened exactly once.
    EXPECT_EQ(m_urls.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/news"))});
    // The browser has been reached by now; the pause leaves time for a question or a note that
    // should not follow.
    QTest::qWait(100);
    EXPECT_EQ(question(), nullptr);
    EXPECT_EQ(int(m_page->state().notes().size()), before);
}

} // namespace

#include "wiki_link_follow_test.moc"
