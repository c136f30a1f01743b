// Reference and embed blocks in an open note over a real vault: a reference to a block of
// note B shows that block's text and opens B at the block on a click; an embed of B shows
// B's first 300 characters and opens B; an embed of a note locked with its own password shows
// the encrypted notice. The link dialog's "Show as standalone block" inserts such a reference.
#include "views/editor/embed_block_builder.h"
#include "views/editor/ref_block_builder.h"
#include "views/editor/rich_doc_editor.h"
#include "views/links/universal_link_dialog.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include "pane_window_test.h"
#include "support/english_texts.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Builds the notes straight in the vault's store, opens a pane on the fixture's own note and
// checks its cards by loaded state, by painted pixels and by the links that clicks hand out. Each
// test goes in this order: makeNote() for the target note, store() for the blocks of the note to
// be opened, then openPaneRecordingLinks(), after which m_opened collects the text of each link
// the pane hands out. The ids given to stored blocks are also the node ids by which component()
// and centreOf() find a card. Cards fill in asynchronously, so the tests wait for a card's content
// before reading it.
struct StoredBlock {
    const char *id;
    const char *type;
    QString text;
    Json attrs = Json::object();
};

class PaneLinkedNotes : public test::PaneWindowTest {
protected:
    PaneLinkedNotes() : PaneWindowTest(QStringLiteral("Linking note")) {}

    static EncryptedRepo &repo() { return FileService::instance().repo(); }

    // Writes `blocks` as the stored document of note `id`.
    static void store(const QString &id, const std::vector<StoredBlock> &blocks) {
        // The present document is read first and only its "root" and "blocks" are replaced, so
        // whatever else create() put in the JSON is kept.
        std::optional<Json> doc = QCoro::waitFor(repo().notes().readPrimaryJson(id));
        // A fatal assertion leaves only this function, and needs it to return void; makeNote()
        // would still go on and return its id.
        ASSERT_TRUE(doc);
        (*doc)["doc"]["root"] = Json::array();
        (*doc)["doc"]["blocks"] = Json::object();
        // "root" keeps the order of the ids and "blocks" maps each id to its block, so ids must be
        // unique: a repeated one would stand twice in "root" but overwrite its block.
        for (const StoredBlock &b : blocks) {
            (*doc)["doc"]["root"].push_back(b.id);
            // Nested braces of string-keyed pairs become JSON objects: the block "p" is stored as
            // {"id":"p","type":"paragraph","content":{"text":"Intro"}}, with "attrs" added only
            // when there are some.
            Json block{{"id", b.id}, {"type", b.type}, {"content", {{"text", b.text.toStdString()}}}};
            if (!b.attrs.empty())
                block["attrs"] = b.attrs;
            (*doc)["doc"]["blocks"][b.id] = block;
        }
        QCoro::waitFor(repo().notes().writePrimaryJson(id, SharedJson(*doc)));
        // The write goes to the repository and not through NoteService, so a copy cached there has
        // to be dropped, and only after the write has finished, or the pane could open with the
        // old blocks.
        NoteService::instance().clearPrimaryJsonCache(id);
    }
    static QString makeNote(const QString &title, const std::vector<StoredBlock> &blocks) {
        const IndexRecord record = QCoro::waitFor(repo().notes().create(QStringLiteral("note"), {}, title));
        store(record.id, blocks);
        return record.id;
    }

    void openPaneRecordingLinks() {
        EditorPaneInputs inputs = paneInputs();
        // Stands in for the host: the link's text is only recorded, so the open pane stays on its
        // note and further cards can be clicked.
        inputs.onOpenLink = [this](const QString &text) { m_opened << text; };
        ASSERT_TRUE(openPane(std::move(inputs)));
    }
    // Dereferences the pane, its body and the editor unchecked, so it may be called only after the
    // pane has opened; the editor's view may still be null, which component() allows for.
    RichDocEditor &editor() const { return *m_pane->body()->editor(); }
    folivane::FolivaneView *view() const { return editor().editorView(); }
    // Gives null while there is no view, no component for the node, or one of another type, so it
    // can be polled inside waitUntil() until the card turns up.
    template <typename T> T *component(const QString &id) const {
        return view() ? dynamic_cast<T *>(view()->documentLayout().getViewComponentByNodeId(id)) : nullptr;
    }
    // Layout is brought up to date first, then the box is turned from document into viewport
    // coordinates. A node without a box gives a null point, which QTest takes as the widget's
    // centre, so wait for the card before clicking it.
    QPoint centreOf(const QString &id) const {
        view()->ensureLaidOut();
        const auto box = view()->documentLayout().componentRect(id);
        return box ? view()->documentToViewport(*box).center().toPoint() : QPoint();
    }
    void clickCard(const QString &id) {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(id));
        QApplication::processEvents();
    }

    // 10 letters repeated 35 times make 350 characters, enough for an embed that shows 300 to have
    // to cut.
    QString m_bText = QStringLiteral("abcdefghij").repeated(35);
    QStringList m_opened;
    // The tests compare literal English wording, such as the notice on a locked note.
    test::EnglishTexts m_texts;
};

TEST_F(PaneLinkedNotes, ReferenceAndEmbedCardsShowNoteBAndOpenIt) {
    // The first block alone overfills the embed's 300 characters, so "Target block text" can reach
    // only the reference card, and the two cards cannot pass by showing the same text.
    const QString b = makeNote(QStringLiteral("B"), {{"b1", "paragraph", m_bText},
                                                     {"blk", "paragraph", QStringLiteral("Target block text")}});
    const QString c = makeNote(QStringLiteral("C"), {{"c1", "paragraph", QStringLiteral("kept secret")}});
    // The password is set once the content is stored, so the locked note really holds the words
    // that its card must not show.
    QCoro::waitFor(repo().setNotePassword(c, QStringLiteral("c own password")));
    // The reference names B by id, which is why B is created first; the two embeds carry only a
    // title, which has to be resolved to a note.
    store(m_note.record.id,
          {{"p", "paragraph", QStringLiteral("Intro")},
           {"r", "ref_block", QStringLiteral("B"),
            Json{{"ref_id", "ref-1"}, {"ref_mode", "reference"}, {"target_note_id", b.toStdString()},
                 {"target_block_id", "blk"}, {"ref_preview", "snippet"}, {"target_title", "B"}}},
           {"e", "embed", QString(), Json{{"target", "B"}}},
           {"l", "embed", QString(), Json{{"target", "C"}}},
           {"q", "paragraph", QStringLiteral("Outro")}});
    ASSERT_NO_FATAL_FAILURE(openPaneRecordingLinks());

    RefBlockSimpleSurface *ref = nullptr;
    // The component can exist before its block has loaded, so the wait asks for both.
    ASSERT_TRUE(waitUntil([&] { return (ref = component<RefBlockSimpleSurface>("r")) && ref->content(); }, 10s))
        << "the reference card did not load its block";
    EXPECT_EQ(ref->previewText(), QStringLiteral("Target block text")) << "the snippet is the referenced block's text";
    EXPECT_EQ(ref->card().targetTitle, QStringLiteral("B"));

    EmbedBlockComponent *embed = nullptr;
    // Waits for the end of loading and not for a given result, so that a wrong body fails at the
    // next assertion by name and not as a timeout.
    ASSERT_TRUE(waitUntil([&] {
        return (embed = component<EmbedBlockComponent>("e")) && embed->body() != EmbedBlockComponent::Body::loading;
    }, 10s));
    ASSERT_EQ(embed->body(), EmbedBlockComponent::Body::text);
    // 300 of the 350 characters are 30 whole repeats, and the three dots bring the shown text to
    // 303.
    EXPECT_EQ(embed->bodyText(), m_bText.left(300) + QStringLiteral("...")) << "B's first 300 characters";
    EXPECT_EQ(embed->title(), QStringLiteral("B"));

    EmbedBlockComponent *locked = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (locked = component<EmbedBlockComponent>("l")) && locked->body() != EmbedBlockComponent::Body::loading;
    }, 10s));
    EXPECT_EQ(locked->body(), EmbedBlockComponent::Body::encrypted);
    EXPECT_EQ(locked->bodyText(), QStringLiteral("Note is encrypted, click to view"));
    EXPECT_FALSE(locked->bodyText().contains(QStringLiteral("kept secret")));

    // The cards are painted: each differs from the plain paper beside the text.
    m_window->resize(800, 900);
    QApplication::processEvents();
    const QImage shot = view()->viewport()->grab().toImage();
    const QRectF embedBox = view()->documentToViewport(*view()->documentLayout().componentRect("e"));
    // The whole box has to be in view, since the grabbed image covers the viewport only and the
    // points below are read from it.
    ASSERT_TRUE(view()->viewport()->rect().contains(embedBox.toRect()));
    // The image is in device pixels, hence the scaling. Half a pixel in from the left stays on the
    // box's first column: with left at 10 and a ratio of 2, x is 21, the second of the physical
    // columns 20 and 21.
    const QPoint edge = (QPointF(embedBox.left() + 0.5, embedBox.center().y()) * shot.devicePixelRatio()).toPoint();
    // Same column as the edge point but 1 pixel below the box's top, where plain paper is
    // expected, so the two colours differ only if a frame is drawn halfway down.
    const QPoint paper = (QPointF(embedBox.left() + 0.5, embedBox.top() + 1) * shot.devicePixelRatio()).toPoint();
    EXPECT_NE(shot.pixelColor(edge), shot.pixelColor(paper)) << "the embed's frame is drawn";

    clickCard(QStringLiteral("r"));
    ASSERT_TRUE(waitUntil([&] { return !m_opened.isEmpty(); })) << "the reference card did not open its target";
    // The link text is the title, "#^" and the block's id. m_opened is not cleared between clicks,
    // so the later waits count up to 2 and 3.
    EXPECT_EQ(m_opened, QStringList{QStringLiteral("B#^blk")}) << "B at its block";
    clickCard(QStringLiteral("e"));
    ASSERT_TRUE(waitUntil([&] { return m_opened.size() == 2; }));
    EXPECT_EQ(m_opened.last(), QStringLiteral("B"));
    clickCard(QStringLiteral("l"));
    ASSERT_TRUE(waitUntil([&] { return m_opened.size() == 3; })) << "a locked note's card opens it too";
    EXPECT_EQ(m_opened.last(), QStringLiteral("C"));
}

// Drives the dialog with real keys and clicks from Control+K to Insert, then checks the inserted
// node's metadata, the paragraph before it and the card that the node turns into.
TEST_F(PaneLinkedNotes, TheLinkDialogInsertsAReferenceBlockToTheChosenBlock) {
    const QString b = makeNote(QStringLiteral("B"), {{"b1", "paragraph", QStringLiteral("First paragraph")},
                                                     {"blk", "paragraph", QStringLiteral("Target block text")}});
    store(m_note.record.id, {{"p", "paragraph", QStringLiteral("Intro")}, {"q", "paragraph", QStringLiteral("Outro")}});
    ASSERT_NO_FATAL_FAILURE(openPaneRecordingLinks());
    m_pane->body()->focusAtEnd();
    // Focus arrives through the event loop, and the caret keys below are meant for the body's
    // input widget.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s));
    QWidget *input = m_pane->body()->inputWidget();
    // The caret at the end of "Intro".
    QTest::keyClick(input, Qt::Key_Up);
    QTest::keyClick(input, Qt::Key_End);
    // The card is expected right after the caret's paragraph, so the caret must have left "q",
    // where focusAtEnd() put it.
    ASSERT_EQ(editor().state().composer()->selection()->extent().nodeId(), QStringLiteral("p"));

    QTest::keyClick(input, Qt::Key_K, Qt::ControlModifier);
    UniversalLinkDialogState *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = m_window->findChild<UniversalLinkDialogState *>()) != nullptr; }));
    dialog->targetField()->setFocus();
    QTest::keyClicks(dialog->targetField(), QStringLiteral("B"));
    QTest::mouseClick(dialog->loadButton(), Qt::LeftButton);
    // The two are "b1" and "blk", in stored order, which makes row 1 below the target block.
    ASSERT_TRUE(waitUntil([&] { return dialog->blocks().size() == 2; })) << "B's blocks did not load";
    // The box is ticked by a click on its label, as on the box.
    QCheckBox *asBlock = dialog->asBlockBox();
    ASSERT_TRUE(asBlock->isVisible());
    QTest::mouseClick(asBlock, Qt::LeftButton, Qt::NoModifier, QPoint(asBlock->width() / 2, asBlock->height() / 2));
    ASSERT_TRUE(dialog->asBlock());
    EXPECT_EQ(dialog->hintLine()->text(), QStringLiteral("• Will insert block reference (standalone block)"));
    EXPECT_EQ(dialog->blockHeading()->text(), QStringLiteral("Select block (optional)"));
    EXPECT_EQ(dialog->blockNote()->text(),
              QStringLiteral("Click an item to select a block, or leave empty to reference the entire note"));
    ASSERT_TRUE(dialog->refOptions()->isVisible());
    QListWidget *rows = dialog->blockList();
    QListWidgetItem *row = rows->item(1);
    ASSERT_TRUE(row);
    // visualItemRect() is in the list's viewport coordinates, so the click goes to the viewport
    // and not to the list.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::NoModifier, rows->visualItemRect(row).center());
    ASSERT_EQ(dialog->selectedBlock(), std::optional<int>(1));
    // The chosen block is kept apart as an index and does not turn the target into "B#^blk".
    EXPECT_EQ(dialog->target(), QStringLiteral("B")) << "a reference block keeps the note as its target";
    QTest::mouseClick(dialog->embedModeButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->refMode(), QStringLiteral("embed"));
    dialog->previewBox()->setFocus();
    // One step down must land on "full", so this relies on the order of the box's entries and on
    // the one selected at first.
    QTest::keyClick(dialog->previewBox(), Qt::Key_Down);
    EXPECT_EQ(dialog->refPreview(), QStringLiteral("full"));
    QTest::mouseClick(dialog->insertButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_window->findChild<UniversalLinkDialogState *>() == nullptr; }));

    const folivane::MutableDocument *document = editor().state().tryGetDocumentOrNull();
    ASSERT_TRUE(document);
    const int at = document->getNodeIndexById(QStringLiteral("p"));
    ASSERT_GE(at, 0);
    // With "p" at index 0 the card is looked for at index 1, which must exist before it is read.
    ASSERT_LT(at + 1, document->nodeCount());
    const folivane::DocumentNodePtr inserted = document->getNodeAt(at + 1);
    ASSERT_TRUE(RefBlockSimpleBuilder::isRefBlock(*inserted))
        << "no reference block after the caret's paragraph: " << folivane::nodeAs<folivane::TextNode>(inserted)->text().text().toStdString();
    EXPECT_EQ(inserted->getMetadataValue("target_note_id").toString(), b) << "the title resolved to B's id";
    EXPECT_EQ(inserted->getMetadataValue("target_title").toString(), QStringLiteral("B"));
    EXPECT_EQ(inserted->getMetadataValue("target_block_id").toString(), QStringLiteral("blk"));
    EXPECT_EQ(inserted->getMetadataValue("ref_mode").toString(), QStringLiteral("embed"));
    EXPECT_EQ(inserted->getMetadataValue("ref_preview").toString(), QStringLiteral("full"));
    // The id is made during insertion, so its value cannot be foretold, only that there is one.
    EXPECT_FALSE(inserted->getMetadataValue("ref_id").toString().isEmpty());
    EXPECT_EQ(document->getNodeAt(at)->id(), QStringLiteral("p")) << "the caret's paragraph stays";
    EXPECT_EQ(folivane::nodeAs<folivane::TextNode>(document->getNodeAt(at))->text().text(), QStringLiteral("Intro"));

    // The new card shows B's block in full and opens B there.
    const QString refId = inserted->id();
    RefBlockSimpleSurface *ref = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (ref = component<RefBlockSimpleSurface>(refId)) && ref->content(); }, 10s));
    EXPECT_EQ(ref->previewText(), QStringLiteral("Target block text"));
    EXPECT_EQ(ref->card().mode, RefMode::embed);
    clickCard(refId);
    ASSERT_TRUE(waitUntil([&] { return !m_opened.isEmpty(); }));
    // The whole list is compared, so a link handed out earlier, during the insertion, would fail
    // here too.
    EXPECT_EQ(m_opened, QStringList{QStringLiteral("B#^blk")});
}

} // namespace
} // namespace zd
