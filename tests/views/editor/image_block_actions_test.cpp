// The image block's menu, replacement, recovery and lightbox in the rich editor, driven by
// real clicks: what the menu offers, what each entry stores or puts on the clipboard, the
// replacement by identical bytes that reads again, the recovery with its notice, and a
// rotation saved from the lightbox as a new attachment with no plain copy in any file.
#include "views/editor/image_block_actions.h"
#include "views/editor/block_clean_menu.h"
#include "views/editor/editor_context_menu_port.h"
#include "views/editor/rich_doc_editor.h"
#include "views/images/image_lightbox.h"
#include "views/links/rich_doc_links.h"

#include "core/overlay/app_toast.h"
#include "folivane/view/folivane_view.h"

#include "core/media/media_test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace zd {
namespace {

using namespace folivane;
using Display = EncryptedImageWidgetState::Display;

// Turns a menu into a plain list of ids with "-" for each divider, so one comparison checks the
// entries, their order and where the dividers stand.
QStringList imgActIds(const std::vector<BlockMenuItem> &items) {
    QStringList ids;
    for (const BlockMenuItem &item : items)
        ids << (item.divider ? QStringLiteral("-") : item.id);
    return ids;
}

// The tail of the menu is the same in all four cases and only the lead changes. For a first block
// that already has a caption the expected list is insert_above, a divider, then the ten items of
// the tail; a later block with a caption starts straight at copy.
TEST(ImageBlockMenuItems, FirstBlockAndCaptionDecideTheLeadingEntries) {
    const QStringList rest{"copy", "save_as", "-", "align_left", "align_center", "align_right", "-", "replace", "-", "delete"};
    struct Case {
        bool first, caption;
        QStringList lead;
    } cases[] = {{true, false, {"insert_above", "-", "add_caption", "-"}},
                 {true, true, {"insert_above", "-"}},
                 {false, false, {"add_caption", "-"}},
                 {false, true, {}}};
    for (const Case &c : cases)
        EXPECT_EQ(imgActIds(imageBlockMenuItems(c.first, c.caption, "left")), c.lead + rest) << c.first << c.caption;
    // The current alignment is the one marked by a trailing element: with "center" passed in,
    // align_center has it while align_left and align_right do not. The same pass checks that
    // delete alone carries the danger flag.
    for (const QString align : {"left", "center", "right"}) {
        for (const BlockMenuItem &item : imageBlockMenuItems(false, true, align)) {
            if (item.id.startsWith("align_"))
                EXPECT_EQ(item.trailing.has_value(), item.id == "align_" + align) << item.id.toStdString();
            EXPECT_EQ(item.danger, item.id == "delete") << item.id.toStdString();
        }
    }
}

// The second argument ends up in the name, 42 giving "image_42", and the extension comes from the
// reference with its letter case kept. A five-character extension, no extension, or one with a
// slash in it falls back to .png, so the reference cannot bring a path separator into the
// suggested name.
TEST(ImageSaveAsName, KeepsAShortExtensionOnly) {
    struct Case {
        const char *reference;
        const char *want;
    } cases[] = {{"att://f_a.jpeg", "image_42.jpeg"}, {"att://f_a.tiff2", "image_42.png"}, {"att://f_noext", "image_42.png"},
                 {"attachment://f_b.GIF", "image_42.GIF"}, {"att://f_c.p/ng", "image_42.png"}};
    for (const Case &c : cases)
        EXPECT_EQ(imageSaveAsSuggestedName(c.reference, 42), QString::fromUtf8(c.want)) << c.reference;
}

// The status alone does not settle the text. A recovered image is reported as a failure when the
// stored copy is not readable, and an ambiguous one switches between "1 note contains" and "3
// notes contain" by the count. Among these cases the file name shows up just in the notFound text.
TEST(ImageRecoveryMessages, EveryOutcomeIsTold) {
    using St = AttachmentRecoveryStatus;
    struct Case {
        St status;
        int count;
        bool readable;
        const char *want;
    } cases[] = {
        {St::recovered, 0, true, "Recovered this image from another note"},
        {St::recovered, 0, false, "Found the original, but saving it into this note failed — please try again"},
        {St::alreadyPresent, 0, false, "This image is in this note, but can't be read (the file may be damaged)"},
        {St::notFound, 0, false, "Couldn't find the original of \"f_x.png\" — it may no longer be in this vault"},
        {St::ambiguous, 1, false, "1 note contains an image with the same name, so the right one can't be identified — please copy it again from the original note"},
        {St::ambiguous, 3, false, "3 notes contain an image with the same name, so the right one can't be identified — please copy it again from the original note"},
        {St::blockedByNp, 0, false, "The note holding the original has a note password, so it isn't copied over automatically"},
        {St::unavailable, 0, false, "Please fix this image from the main window"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(imageRecoveryMessage(c.status, "f_x.png", c.count, c.readable), QString::fromUtf8(c.want));
}

// The expected points fit a notice 320 wide and 150 high with a gap of 8. An image at y 100 with
// height 100 puts it at 208; x 700 is pulled back to 800 - 8 - 320 = 472. An image ending at 500
// leaves too little room below, so the notice goes to 400 - 8 - 150 = 242. Where neither side
// fits, or the overlay is smaller than the notice, the coordinate is held at 8.
TEST(ImageNoticePosition, BelowTheImageInsideTheOverlayElseAbove) {
    struct Case {
        QRectF view;
        QSizeF overlay;
        QPointF want;
    } cases[] = {{{100, 100, 200, 100}, {800, 600}, {100, 208}},
                 {{0, 100, 200, 100}, {800, 600}, {8, 208}},
                 {{700, 100, 80, 80}, {800, 600}, {472, 188}},
                 {{100, 400, 200, 100}, {800, 600}, {100, 242}},
                 {{100, 50, 200, 500}, {800, 600}, {100, 8}},
                 {{100, 50, 200, 100}, {200, 150}, {8, 8}}};
    for (const Case &c : cases)
        EXPECT_EQ(imageNoticePosition(c.view, c.overlay), c.want) << c.view.x() << "," << c.view.y();
}

// Runs a real editor against a note store kept in memory. Tests fill attachments, and recovery
// where they need it, then call open() and usually shown(), and act through choose() or mouse
// events. The callbacks read the fixture's fields when they are called, so a test may change
// savePath or pickedPath between two menu choices.
class ImageActionsTest : public ::testing::Test {
protected:
    std::unique_ptr<RichDocEditor> editor;
    QHash<QString, QByteArray> attachments; // reference → bytes
    // Holds the bytes of every import call in order, including those answered with an existing
    // reference, so its size counts calls and not new attachments.
    QList<QByteArray> imported;
    // The answer handed to the editor's next search; it has to be set before the click that starts
    // the search.
    ImageRecoveryFound recovery;
    int recoverySearches = 0;
    QTemporaryDir dir;

    // Builds a fresh editor with the image between two paragraphs, or as the very first block when
    // firstId is "img". A second call replaces the previous editor but keeps attachments and
    // imported. A failed ASSERT in here leaves this helper and not the calling test, as usual with
    // GoogleTest.
    void open(const QString &url, const QString &firstId = QStringLiteral("p0")) {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        // Answers at once, within the call. A reference that is not in the hash yields an empty
        // byte array, which is how tests stage a missing attachment: they open a URL that was not
        // inserted.
        params.onImageResolve = [this](const QString &reference, EncryptedImageWidgetState::LoadDone done) {
            done(attachments.value(reference), std::nullopt);
        };
        // The note's store: identical bytes answer the attachment that holds them already.
        params.onImportAttachmentBytes = [this](QByteArray bytes, QString) -> QCoro::Task<std::optional<QString>> {
            // Recorded before the search for a duplicate, so a replacement by identical bytes
            // still shows up as an import.
            imported << bytes;
            for (auto it = attachments.cbegin(); it != attachments.cend(); ++it)
                if (it.value() == bytes)
                    co_return it.key();
            const QString reference = QStringLiteral("att://f_new%1.png").arg(attachments.size());
            attachments.insert(reference, bytes);
            co_return reference;
        };
        params.onRecoverMissingAttachment = [this](QString) -> QCoro::Task<ImageRecoveryFound> {
            ++recoverySearches;
            co_return recovery;
        };
        editor = std::make_unique<RichDocEditor>(std::move(params));
        // The window is sized and shown before the document is set, because the tests need a
        // laid-out view to turn block positions into click points.
        editor->resize(800, 600);
        editor->show();
        NodeList nodes;
        if (firstId != QLatin1String("img"))
            nodes.push_back(std::make_shared<ParagraphNode>(firstId, AttributedText("Above")));
        // The stored width of 200 is what later tests look for: a replacement has to keep it and a
        // quarter turn has to drop it.
        nodes.push_back(std::make_shared<ImageNode>("img", url, QString(), QVariantMap{{"width", 200.0}}));
        nodes.push_back(std::make_shared<ParagraphNode>("p1", AttributedText("Below")));
        editor->state().open().initEditorWithNodes(nodes);
        // The image's component appears once the layout has built it, and the two path hooks below
        // hang on its host, so they cannot be set earlier.
        ASSERT_TRUE(test::waitUntil([&] { return component() != nullptr; }));
        // Takes the place of the save dialog: it notes the suggested name and returns the path the
        // test has prepared, or nothing if none was set.
        component()->host()->pickSavePath = [this](const QString &, const QString &name) -> std::optional<QString> {
            suggested = name;
            return savePath;
        };
        component()->host()->pickImagePath = [this](const QString &, const QString &) { return pickedPath; };
    }
    std::optional<QString> savePath;
    std::optional<QString> pickedPath;
    QString suggested;

    FolivaneView &view() { return *editor->editorView(); }
    // Looked up again on each call, since a change to the document may rebuild the component. It
    // is null before the editor has a view and while no image component is laid out for the block,
    // which is why waits after a node change test it first.
    EncryptedImageComponent *component() {
        if (!editor->editorView())
            return nullptr;
        return dynamic_cast<EncryptedImageComponent *>(view().documentLayout().getViewComponentByNodeId("img"));
    }
    // The centre of the picture in viewport coordinates: the content rectangle is relative to the
    // component, so it is moved by the block's place in the document and then converted. Both
    // lookups are dereferenced unchecked, so the image must be laid out before this is called.
    QPoint contentPoint() {
        const QRectF box = *view().documentLayout().componentRect("img");
        return view().documentToViewport(component()->contentRect().translated(box.topLeft()).center()).toPoint();
    }
    // Fetches the current node from the document, so a caller sees the latest URL and metadata. It
    // yields null once the image has been deleted.
    std::shared_ptr<const ImageNode> node() { return nodeAs<ImageNode>(editor->state().tryGetNodeById("img")); }
    // Opens the menu by a right click on the image and picks an entry.
    void choose(const QString &id) {
        QTest::mousePress(view().viewport(), Qt::RightButton, {}, contentPoint());
        QTest::mouseRelease(view().viewport(), Qt::RightButton, {}, contentPoint());
        ASSERT_TRUE(test::waitUntil([&] { return openBlockCleanMenuPanel() != nullptr; }));
        // Rows are found by object name, for instance blockCleanMenuRow_copy, so the ids passed
        // here are the ones listed in the menu item test at the top.
        auto *row = openBlockCleanMenuPanel()->findChild<QWidget *>("blockCleanMenuRow_" + id);
        ASSERT_TRUE(row) << id.toStdString();
        QTest::mouseClick(row, Qt::LeftButton);
        // The panel has to be gone before returning, or the next choose() would take the closing
        // panel for its own.
        ASSERT_TRUE(test::waitUntil([&] { return openBlockCleanMenuPanel() == nullptr; }));
        // The chosen entry's action runs on the loop's next turn.
        QTest::qWait(20);
    }
    QString toast() { return AppToast::instance().message() ? AppToast::instance().message()->text : QString(); }
    // Waits until the bytes have been read and the picture is on display. Entries such as copy and
    // save_as need this, because they do nothing while there are no bytes.
    void shown() {
        ASSERT_TRUE(test::waitUntil([&] { return component() && component()->state().display() == Display::image; }));
    }
};

// The image is opened as the first block, since insert_above is offered just there.
TEST_F(ImageActionsTest, AlignmentCaptionAndLineAboveAreStoredOnTheNode) {
    attachments.insert("att://f_pic.png", test::encodedImage("PNG", 200, 100));
    open("att://f_pic.png", "img");
    shown();
    // Left comes last so that it has to replace a stored "right"; checked first, it could not be
    // told apart from a default.
    for (const QString align : {"center", "right", "left"}) {
        choose("align_" + align);
        EXPECT_EQ(node()->getMetadataValue("align").toString(), align);
    }
    choose("add_caption");
    const auto *doc = editor->state().tryGetDocumentOrNull();
    const auto caption = ImageProxyBuilder::captionIdAfter(*doc, "img");
    ASSERT_TRUE(caption.has_value());
    // The caret stands in the caption and the editor has the keyboard.
    ASSERT_TRUE(QApplication::focusWidget());
    // The keys go to whichever widget has the focus, with no click on the caption beforehand, so
    // the text arrives there only if add_caption has placed the caret itself.
    QTest::keyClicks(QApplication::focusWidget(), "Sun");
    // Zero-width spaces are taken out before comparing, so a placeholder character in the
    // caption's text does not matter.
    EXPECT_TRUE(test::waitUntil([&] {
        const auto node = nodeAs<ParagraphNode>(editor->state().tryGetNodeById(*caption));
        return node && QString(node->text().text()).remove(QChar(0x200B)) == QStringLiteral("Sun");
    }));
    // The image stood at index 0 and moves to 1. The caption added earlier lies after it and has
    // no part in that number.
    choose("insert_above");
    EXPECT_EQ(editor->state().tryGetDocumentOrNull()->getNodeIndexById("img"), 1) << "a line went above the image";
}

// Records where the editor's own menu was asked for.
class RecordingEditorMenu : public EditorContextMenuPort {
public:
    QList<QPointF> shownAt;
    void showEditorContextMenuForBlock(QPointF global) override { shownAt << global; }
    void editorDisposed() override {}
};

// A right click on an image: its own menu when the image is selected alone or nothing is
// selected, the editor's menu when the selection runs over text and the image.
TEST_F(ImageActionsTest, ARightClickInAMixedSelectionOpensTheEditorsMenu) {
    attachments.insert("att://f_pic.png", test::encodedImage("PNG", 200, 100));
    open("att://f_pic.png");
    shown();
    RecordingEditorMenu menu;
    // The editor holds a pointer to a local object and outlives it, as it belongs to the fixture;
    // the reset at the end of the test must therefore stay.
    editor->setContextMenu(&menu);
    struct Case {
        const char *name;
        std::function<void()> select;
        bool editorsMenu;
    };
    const std::vector<Case> cases{
        {"text and the image",
         [&] {
             // The selection starts in the paragraph above and ends in the one below, so it covers
             // the image without naming it.
             editor->state().composer()->setSelectionWithReason(DocumentSelection(
                 DocumentPosition("p0", TextNodePosition(2)), DocumentPosition("p1", TextNodePosition(3))));
         },
         true},
        {"the image alone", [&] { editor->blockSelectionContext()->selectWholeNode(QStringLiteral("img")); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        menu.shownAt.clear();
        c.select();
        // Lets the selection change be handled before the click, since the choice between the two
        // menus depends on it.
        QApplication::processEvents();
        QTest::mousePress(view().viewport(), Qt::RightButton, {}, contentPoint());
        QTest::mouseRelease(view().viewport(), Qt::RightButton, {}, contentPoint());
        if (c.editorsMenu) {
            ASSERT_TRUE(test::waitUntil([&] { return !menu.shownAt.isEmpty(); }));
            EXPECT_EQ(menu.shownAt.front().toPoint(), view().viewport()->mapToGlobal(contentPoint()));
            // Nothing signals that a menu did not open, so the test gives a second one 50 ms to
            // appear before checking that there is none.
            QTest::qWait(50);
            EXPECT_EQ(openBlockCleanMenuPanel(), nullptr) << "no image menu besides";
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return openBlockCleanMenuPanel() != nullptr; }));
            QWidget *row = openBlockCleanMenuPanel()->findChild<QWidget *>("blockCleanMenuRow_align_left");
            ASSERT_TRUE(row) << "the image's own menu";
            EXPECT_TRUE(menu.shownAt.isEmpty());
            // Picking an entry is used here as the way to close the panel, so that none is left
            // open behind the case.
            QTest::mouseClick(row, Qt::LeftButton);
            ASSERT_TRUE(test::waitUntil([&] { return openBlockCleanMenuPanel() == nullptr; }));
        }
    }
    editor->setContextMenu(nullptr);
}

TEST_F(ImageActionsTest, AWholeSelectedImageOffersItsMenuInTheBlockToolbar) {
    attachments.insert("att://f_pic.png", test::encodedImage("PNG", 200, 100));
    open("att://f_pic.png");
    shown();
    SelectionToolbarController &toolbar = editor->links().toolbar();
    // The toolbar can offer the image's entries only after the block has registered them, which
    // happens with the layout; selecting before that would race with it.
    ASSERT_TRUE(test::waitUntil([&] { return toolbar.embeddedBlockMenus().contains(QStringLiteral("img")); }))
        << "a laid-out image registers its menu";
    editor->blockSelectionContext()->selectWholeNode(QStringLiteral("img"));
    QToolButton *button = nullptr;
    // The toolbar is searched for from the window, not from the editor, and rows that exist but
    // are hidden are skipped. The button is recognised by its accessible name, so a change to that
    // text breaks this search.
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWidget *row : editor->window()->findChildren<QWidget *>(QStringLiteral("blockToolbarRow")))
            if (row->isVisible())
                for (QToolButton *b : row->findChildren<QToolButton *>())
                    if (b->accessibleName() == QStringLiteral("Block Menu") && b->isVisible())
                        button = b;
        return button != nullptr;
    }));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return openBlockCleanMenuPanel() != nullptr; }));
    QWidget *row = openBlockCleanMenuPanel()->findChild<QWidget *>("blockCleanMenuRow_align_right");
    ASSERT_TRUE(row) << "the image's own menu";
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return node()->getMetadataValue("align").toString() == QStringLiteral("right"); }));
    // Once the menu is closed the selection toolbar must be released again, or it would stay
    // hidden for later selections.
    EXPECT_TRUE(test::waitUntil([&] { return !toolbar.selToolbarSuppressed; }));
    // A deleted image no longer offers a menu.
    ImageProxyBuilder::deleteImage(*editor->state().editor(), QStringLiteral("img"));
    EXPECT_TRUE(test::waitUntil([&] { return !toolbar.embeddedBlockMenus().contains(QStringLiteral("img")); }));
}

// The reference says .jpeg while the bytes are a PNG. The clipboard is expected to offer
// image/png, matching the data, whereas the suggested file name keeps the extension of the
// reference.
TEST_F(ImageActionsTest, CopyPutsTheBytesOnTheClipboardAndSaveAsWritesThem) {
    const QByteArray bytes = test::encodedImage("PNG", 120, 60);
    attachments.insert("att://f_pic.jpeg", bytes);
    open("att://f_pic.jpeg");
    shown();
    // Emptied first so that bytes left by something else cannot satisfy the check.
    QApplication::clipboard()->clear();
    choose("copy");
    ASSERT_TRUE(QApplication::clipboard()->mimeData());
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data("image/png"), bytes);
    EXPECT_EQ(toast(), QStringLiteral("Image copied"));

    // Set before the choice, because the hook reads it while the entry's action runs.
    savePath = dir.filePath("out.jpeg");
    choose("save_as");
    EXPECT_TRUE(suggested.startsWith("image_") && suggested.endsWith(".jpeg")) << suggested.toStdString();
    QFile saved(*savePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), bytes);
    EXPECT_EQ(toast(), QStringLiteral("Saved to: ") + *savePath);

    // A folder that cannot be written says so and writes nothing.
    savePath = dir.filePath("missing/sub/out.png");
    // The parent folders do not exist, so the file cannot be opened for writing.
    choose("save_as");
    EXPECT_FALSE(QFile::exists(*savePath));
    EXPECT_TRUE(toast().startsWith("The image could not be saved: ")) << toast().toStdString();
}

// The reference has no entry in the store, so the read comes back empty and the block ends in its
// failed state.
TEST_F(ImageActionsTest, CopyAndSaveAsBeforeTheBytesAreReadDoNothing) {
    open("att://f_missing.png");
    ASSERT_TRUE(test::waitUntil([&] { return component()->state().display() == Display::failed; }));
    // A known text on the clipboard shows that copy leaves the old content alone instead of
    // clearing it.
    QApplication::clipboard()->setText("before");
    choose("copy");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    // A usable path is prepared on purpose: the missing file then proves that the absent bytes
    // stopped the save, not a cancelled dialog.
    savePath = dir.filePath("never.png");
    choose("save_as");
    EXPECT_FALSE(QFile::exists(*savePath));
}

TEST_F(ImageActionsTest, ReplacingByIdenticalBytesReadsAgainAndNewBytesPointTheNodeOn) {
    const QByteArray bytes = test::encodedImage("PNG", 200, 100);
    attachments.insert("att://f_pic.png", bytes);
    open("att://f_pic.png");
    shown();
    QFile same(dir.filePath("same.png"));
    ASSERT_TRUE(same.open(QIODevice::WriteOnly));
    same.write(bytes);
    // Closing writes out the buffered data before the editor reads the file.
    same.close();
    pickedPath = same.fileName();
    choose("replace");
    // The store answers with the reference the node already has, so the URL does not change and
    // cannot serve as the sign that the replacement has run; the import count does.
    ASSERT_TRUE(test::waitUntil([&] { return imported.size() == 1; }));
    EXPECT_EQ(node()->imageUrl(), QStringLiteral("att://f_pic.png"));
    EXPECT_TRUE(test::waitUntil([&] { return component() && component()->state().display() == Display::image && component()->state().bytes(); }))
        << "identical bytes must not leave the loading placeholder";

    // A size of 30 by 90 differs from the first picture's 200 by 100, so the intrinsic size tells
    // when the new bytes are on display.
    const QByteArray other = test::encodedImage("PNG", 30, 90);
    QFile next(dir.filePath("other.png"));
    ASSERT_TRUE(next.open(QIODevice::WriteOnly));
    next.write(other);
    next.close();
    pickedPath = next.fileName();
    choose("replace");
    // These bytes are unknown to the store, which gives them a new reference, and the node has to
    // follow it.
    ASSERT_TRUE(test::waitUntil([&] { return node()->imageUrl() != QStringLiteral("att://f_pic.png"); }));
    ASSERT_TRUE(test::waitUntil([&] { return component() && component()->state().intrinsicSize() == QSizeF(30, 90); }));
    EXPECT_EQ(node()->getMetadataValue("width").toDouble(), 200.0) << "the replacement keeps the metadata";
}

TEST_F(ImageActionsTest, DeleteAsksFirstAndCancelKeepsTheImage) {
    attachments.insert("att://f_pic.png", test::encodedImage("PNG", 200, 100));
    open("att://f_pic.png");
    shown();
    // Cancel has to come first, as confirming removes the image both rounds need.
    for (const bool yes : {false, true}) {
        choose("delete");
        QPushButton *button = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            button = editor->window()->findChild<QPushButton *>(yes ? "imageDeleteConfirmYes" : "imageDeleteConfirmNo");
            return button && button->isVisible();
        }));
        QTest::mouseClick(button, Qt::LeftButton);
        if (yes)
            EXPECT_TRUE(test::waitUntil([&] { return node() == nullptr; }));
        else {
            // A cancelled delete leaves nothing to wait for, so a fixed pause gives a wrong
            // removal time to happen.
            QTest::qWait(50);
            EXPECT_TRUE(node()) << "cancel keeps the image";
        }
    }
}

TEST_F(ImageActionsTest, AMissingAttachmentRecoveredFromAnotherNoteIsShownWithItsNotice) {
    const QByteArray found = test::encodedImage("PNG", 50, 50);
    // The outcome is prepared before the editor opens; the URL below is not in attachments, so the
    // first read fails and leads to the failure box.
    recovery.status = AttachmentRecoveryStatus::recovered;
    recovery.bytes = found;
    recovery.fileName = "f_gone.png";
    open("att://f_gone.png");
    ASSERT_TRUE(test::waitUntil([&] { return component()->state().display() == Display::failed; }));
    // The tap on the failure box: read again, then search.
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, contentPoint());
    ASSERT_TRUE(test::waitUntil([&] { return recoverySearches == 1; }, std::chrono::seconds(5)));
    ASSERT_TRUE(test::waitUntil([&] { return ImageBlockActions::openNotice() != nullptr; }, std::chrono::seconds(5)));
    auto *message = ImageBlockActions::openNotice()->findChild<QLabel *>("imageNoticeMessage");
    ASSERT_TRUE(message);
    // The clipboard's readability check says whether the new reference reads in this note;
    // without a clipboard host it does not, so the notice says saving failed.
    EXPECT_TRUE(message->text() == QStringLiteral("Recovered this image from another note") ||
                message->text() == QStringLiteral("Found the original, but saving it into this note failed — please try again"))
        << message->text().toStdString();
    // Comparing the whole list also proves that the import ran exactly once.
    EXPECT_EQ(imported, QList<QByteArray>{found}) << "the found bytes were stored from memory";
    EXPECT_NE(node()->imageUrl(), QStringLiteral("att://f_gone.png"));
    // The store now holds the found bytes under the new reference, so the ordinary read path can
    // show them whichever of the two notices appeared.
    ASSERT_TRUE(test::waitUntil([&] { return component() && component()->state().display() == Display::image; }));
    auto *ok = ImageBlockActions::openNotice()->findChild<QWidget *>("imageNoticeOk");
    ASSERT_TRUE(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return ImageBlockActions::openNotice() == nullptr; }));
}

TEST_F(ImageActionsTest, RecoveryOutcomesWithoutBytesAreToldBesideTheImage) {
    struct Case {
        AttachmentRecoveryStatus status;
        int count;
        const char *want;
    } cases[] = {{AttachmentRecoveryStatus::ambiguous, 1,
                  "1 note contains an image with the same name, so the right one can't be identified — please copy it again from the original note"},
                 {AttachmentRecoveryStatus::unavailable, 0, "Please fix this image from the main window"}};
    // Each round opens a new editor, so the second outcome starts from an image that has just
    // failed to load.
    for (const Case &c : cases) {
        // Starts from an empty result so that no status or count carries over from the round
        // before.
        recovery = ImageRecoveryFound();
        recovery.status = c.status;
        recovery.candidateCount = c.count;
        open("att://f_gone.png");
        ASSERT_TRUE(test::waitUntil([&] { return component()->state().display() == Display::failed; }));
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, contentPoint());
        ASSERT_TRUE(test::waitUntil([&] { return ImageBlockActions::openNotice() != nullptr; }, std::chrono::seconds(5)));
        EXPECT_EQ(ImageBlockActions::openNotice()->findChild<QLabel *>("imageNoticeMessage")->text(), QString::fromUtf8(c.want));
        EXPECT_EQ(component()->state().display(), Display::failed) << "the image stays in its failure state";
        // A tap elsewhere closes the notice.
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_TRUE(test::waitUntil([&] { return ImageBlockActions::openNotice() == nullptr; }));
    }
}

TEST_F(ImageActionsTest, ALightboxRotationIsSavedAsANewAttachmentWithoutAnyFile) {
    // Taken before the picture is made and set back one second, so that a file time cut to whole
    // seconds still does not fall before it.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    const QByteArray bytes = test::encodedImage("PNG", 80, 40);
    attachments.insert("att://f_pic.png", bytes);
    open("att://f_pic.png");
    shown();
    QTest::mouseDClick(view().viewport(), Qt::LeftButton, {}, contentPoint());
    ASSERT_TRUE(test::waitUntil([&] { return ImageLightbox::current() != nullptr; }));
    // The guarded pointer turns null when the lightbox is destroyed, which is what the wait after
    // saving relies on.
    QPointer<ImageLightbox> box = ImageLightbox::current();
    QTest::mouseClick(box->findChild<QToolButton *>("imageLightboxRotateRight"), Qt::LeftButton);
    QTest::mouseClick(box->findChild<QToolButton *>("imageLightboxSave"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return box.isNull(); }, std::chrono::seconds(10)));
    // One rotation and one save must lead to a single import, and the checks below read that
    // entry.
    ASSERT_EQ(imported.size(), 1);
    QImage turned;
    ASSERT_TRUE(turned.loadFromData(imported.first(), "PNG"));
    // A quarter turn swaps the sides, 80 by 40 becoming 40 by 80; the sides differ so that an
    // unrotated copy would fail here.
    EXPECT_EQ(turned.size(), QSize(40, 80));
    // Looks up the reference by its bytes: the node must point at the attachment the import has
    // just created.
    EXPECT_EQ(node()->imageUrl(), attachments.key(imported.first()));
    EXPECT_FALSE(node()->getMetadataValue("width").isValid()) << "a quarter turn drops the stored width";
    ASSERT_TRUE(test::waitUntil([&] { return component() && component()->state().intrinsicSize() == QSizeF(40, 80); }));
    EXPECT_TRUE(test::filesHolding(imported.first(), started).isEmpty()) << "the edited picture never reached a file";
    // The original picture is held to the same rule as the edited one, since opening it in the
    // lightbox must not write it out either.
    EXPECT_TRUE(test::filesHolding(bytes, started).isEmpty());
}

TEST_F(ImageActionsTest, HostilePicturesAreRefusedWithAMessageAndOpenNoLightbox) {
    // The first picture claims 400 million pixels and must be turned down for its size. The second
    // has the eight-byte PNG signature followed by 13 characters of text, hence the length of 21,
    // so it looks like a PNG at the start but cannot be decoded.
    struct Case {
        QByteArray bytes;
        const char *want;
    } cases[] = {{test::forgedPng(20000, 20000), "This image is too large to show (20000 × 20000 pixels)"},
                 {QByteArray("\x89PNG\r\n\x1a\nnot a picture", 21), "This image can't be shown: its data is damaged or of an unknown kind"}};
    for (const Case &c : cases) {
        // Both rounds use the same reference, and inserting it again replaces the bytes of the
        // round before.
        attachments.insert("att://f_bad.png", c.bytes);
        open("att://f_bad.png");
        ASSERT_TRUE(test::waitUntil([&] { return component()->state().display() == Display::refused; }));
        EXPECT_EQ(component()->state().message(), QString::fromUtf8(c.want));
        // The refusal must leave no decoded picture behind, not merely show a message.
        EXPECT_TRUE(component()->state().picture().isNull());
        QTest::mouseDClick(view().viewport(), Qt::LeftButton, {}, contentPoint());
        // Allows a lightbox time to open before checking that there is none.
        QTest::qWait(30);
        EXPECT_EQ(ImageLightbox::current(), nullptr);
        // The bytes stay saveable.
        savePath = dir.filePath("bad.png");
        // Save works from the raw bytes and not from a decoded picture, so a refused image can
        // still be taken out unchanged. The second round writes to the same path, and the
        // comparison then also shows that the earlier content is gone.
        choose("save_as");
        QFile saved(*savePath);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), c.bytes);
    }
}

} // namespace
} // namespace zd
