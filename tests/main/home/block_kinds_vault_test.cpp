// Attachment blocks and blocks of unknown kinds in a note of a real vault: an attachment's
// icon opens a private copy of the file through the app's attachment opener (a program asks
// first), and a block this version does not know shows its card and is stored back unchanged,
// read back decrypted through the store.
#include "support/vault_window.h"

#include "core/clipboard/block_insertion.h"
#include "services/saving/secure_temp_manager.h"
#include "services/vault/attachment_ids.h"
#include "services/vault/encrypted_repo.h"
#include "views/editor/asset_block_builder.h"
#include "views/editor/opaque_block_builder.h"
#include "views/editor/rich_doc_editor.h"

#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

namespace zd {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Works on notes in an open vault window and checks both what the editor shows and what the store
// holds. The attachment test saves bytes through the repository, inserts blocks that point to
// them, clicks their icons and collects what reaches the open command. The unknown block test goes
// the other way: it writes the block into the note's stored JSON, opens the note, saves it and
// compares the stored bytes. Both find a block's component on screen through shown(), which must
// succeed before viewportBox() is used.
class BlockKindsVault : public test::VaultWindowTest {
protected:
    folivane::FolivaneView *view() const { return body()->editor()->editorView(); }

    template <typename T>
    T *shown(const QString &id) {
        T *found = nullptr;
        test::waitUntil([&] {
            if (!body() || !body()->editor() || !view())
                return false;
            view()->ensureLaidOut();
            found = dynamic_cast<T *>(view()->documentLayout().getViewComponentByNodeId(id));
            return found && view()->documentLayout().componentRect(id).has_value();
        }, 10s);
        return found;
    }
    // Dereferences the component's rectangle without a check, so the block must already be laid
    // out.
    QRectF viewportBox(const QString &id) const { return view()->documentToViewport(*view()->documentLayout().componentRect(id)); }

    // Considers only visible widgets, since a closed question may remain among the window's
    // children for a while.
    QWidget *question() const {
        for (QWidget *w : m_window->findChildren<QWidget *>(QStringLiteral("executableOpenQuestion")))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    static QString noteIdOf(const NoteCreationResult &note) { return note.record.id; }
};

TEST_F(BlockKindsVault, AnAttachmentsIconOpensItThroughTheOpenerAndAScriptAsksFirst) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    // Set before anything is opened, so the decrypted copies land in the test's own folder.
    SecureTempManager::instance().setTempBaseForTesting(m_tmp);
    const NoteCreationResult note = createNote(QStringLiteral("Files"));
    // The note was made through the store, so a scan brings it into the page's list before it is
    // looked up there.
    QCoro::waitFor(m_page->state().scan());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(noteIdOf(note))));
    EncryptedRepo &repo = FileService::instance().repo();
    const QByteArray report("plain report bytes");
    const QByteArray script("#!/bin/sh\necho hi\n");
    const QString reportId = newAttachmentResourceId(QStringLiteral("report.txt"));
    const QString scriptId = newAttachmentResourceId(QStringLiteral("tool.sh"));
    QCoro::waitFor(repo.saveAttachment(report, noteIdOf(note), reportId, false));
    QCoro::waitFor(repo.saveAttachment(script, noteIdOf(note), scriptId, false));
    QList<QPair<QString, QByteArray>> opened;
    // Stands in for the system's viewer. The file is read within the call, so the comparison does
    // not depend on how long the private copy lives. The list is captured by reference and has to
    // outlast the clicks below.
    m_page->setOpenFileCommand([&opened](QString path) -> QCoro::Task<void> {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        opened << qMakePair(QFileInfo(path).fileName(), file.readAll());
        co_return;
    });
    RichDocEditorState &state = body()->editor()->state();
    BlockInsertion(state).insertAssetBlockNodeAtCaret(QStringLiteral("report.txt"), QStringLiteral("text/plain"),
                                                      QStringLiteral("att://") + reportId, report.size());
    BlockInsertion(state).insertAssetBlockNodeAtCaret(QStringLiteral("tool.sh"), QStringLiteral("application/x-sh"),
                                                      QStringLiteral("att://") + scriptId, script.size());
    // Finds the block by its text, which is the file name, because its node id is chosen during
    // insertion. An empty id means there is no such block, and clickIcon() then fails with the
    // name.
    const auto idOf = [&](const QString &name) {
        for (const auto &n : state.tryGetDocumentOrNull()->nodes())
            if (n->blockType() == QLatin1String("asset_block") && folivane::nodeAs<folivane::TextNode>(n)->text().text() == name)
                return n->id();
        return QString();
    };
    const auto clickIcon = [&](const QString &name) {
        const QString id = idOf(name);
        ASSERT_FALSE(id.isEmpty()) << name.toStdString();
        AssetSurface *asset = shown<AssetSurface>(id);
        ASSERT_TRUE(asset) << name.toStdString();
        // The icon's rectangle is relative to its block, so it is moved by the block's place in
        // the viewport. An icon of 20 by 20 at (10, 10) in a block at (50, 200) is clicked at (70,
        // 220).
        const QPoint at = asset->iconRect().translated(viewportBox(id).topLeft()).center().toPoint();
        // Waits out the double-click interval, so two clicks in a row on the script's icon are not
        // taken for one double click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseMove(view()->viewport(), at);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, at);
    };
    ASSERT_NO_FATAL_FAILURE(clickIcon(QStringLiteral("report.txt")));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; })) << "the file was not handed to the viewer";
    EXPECT_EQ(opened[0], qMakePair(QStringLiteral("report.txt"), report));
    EXPECT_EQ(question(), nullptr);
    // Cancel comes first, so the script has not been opened when the second pass asks again. In
    // both passes the count must still be 1, for the report, while the question is up.
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "Open" : "Cancel");
        ASSERT_NO_FATAL_FAILURE(clickIcon(QStringLiteral("tool.sh")));
        ASSERT_TRUE(waitUntil([&] { return question() != nullptr; })) << "a script opened without asking";
        EXPECT_EQ(opened.size(), 1);
        const QString button = open ? QStringLiteral("executableOpenOpen") : QStringLiteral("executableOpenCancel");
        QTest::mouseClick(question()->findChild<QPushButton *>(button), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }));
        if (!open) {
            // There is no event to wait for when nothing should happen, so a wrongly started open
            // gets a short time to show itself.
            QTest::qWait(100);
            EXPECT_EQ(opened.size(), 1) << "declining still opened the script";
        }
    }
    // Two entries in all: the report, and the script once, from the pass that chose Open.
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[1], qMakePair(QStringLiteral("tool.sh"), script));
    QCoro::waitFor(SecureTempManager::instance().cleanupAll());
}

TEST_F(BlockKindsVault, AnUnknownBlockShowsItsCardAndIsStoredBackUnchanged) {
    // Builds 300,000 opening brackets, a six-byte string and 300,000 closing brackets, 600,006
    // bytes in all. Code that recursed once per level could run out of stack on it.
    QByteArray deep;
    for (int i = 0; i < 300'000; ++i)
        deep += "[";
    deep += "\"leaf\"";
    for (int i = 0; i < 300'000; ++i)
        deep += "]";
    // The records are compared byte for byte after saving, so they are written without spaces and
    // their key order has to survive parsing and dumping. Each one's id is "u", the key it is
    // stored under below.
    const std::vector<std::pair<const char *, QByteArray>> records{
        {"a poll", R"({"id":"u","type":"poll_v9","content":{"question":"Lunch?","options":["a","b"]},"attrs":{"x":1.5}})"},
        {"600 KB of nested arrays", R"({"id":"u","type":"future_block","attrs":{"tree":)" + deep + "}}"},
    };
    ASSERT_NO_FATAL_FAILURE(openWindow());
    for (const auto &[name, record] : records) {
        SCOPED_TRACE(name);
        const NoteCreationResult note = createNote(QString::fromUtf8(name));
        // The new note's own JSON serves as the base; only blocks and the root order are changed,
        // so the rest stays as the app wrote it.
        std::optional<Json> doc = test::wait(FileService::instance().repo().notes().readPrimaryJson(noteIdOf(note)));
        ASSERT_TRUE(doc);
        const std::optional<Json> block = parseJson(record);
        ASSERT_TRUE(block);
        (*doc)["doc"]["blocks"]["p"] = {{"id", "p"}, {"type", "paragraph"}, {"content", {{"text", "before"}, {"spans", Json::array()}}}};
        (*doc)["doc"]["blocks"]["u"] = *block;
        (*doc)["doc"]["root"] = Json::array({"p", "u"});
        // Written straight to the store before the note is opened, so the editor meets the unknown
        // block on loading, as it would in a note from elsewhere.
        test::wait(FileService::instance().repo().notes().writePrimaryJson(noteIdOf(note), SharedJson(*doc)));
        QCoro::waitFor(m_page->state().scan());
        ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(noteIdOf(note))));
        OpaqueCard *card = shown<OpaqueCard>(QStringLiteral("u"));
        ASSERT_TRUE(card);
        EXPECT_EQ(card->title(), QStringLiteral("This block needs a newer version of Zodozad Erire"));
        // Reads the note from the store on each call, so it sees what was saved and not the
        // editor's copy. A missing note or block gives empty bytes, which then fail the comparison
        // with the record.
        const auto storedBlock = [&]() -> QByteArray {
            const std::optional<Json> stored = test::wait(FileService::instance().repo().notes().readPrimaryJson(noteIdOf(note)));
            if (!stored || !stored->contains("doc") || !(*stored)["doc"]["blocks"].contains("u"))
                return {};
            return dumpJson((*stored)["doc"]["blocks"]["u"]);
        };
        // Saved without an edit, then with an edit in the text before it.
        ASSERT_NO_FATAL_FAILURE(saveShownNote());
        EXPECT_EQ(storedBlock(), record);
        ASSERT_NO_FATAL_FAILURE(type(QStringLiteral(" and after")));
        ASSERT_NO_FATAL_FAILURE(saveShownNote());
        const std::optional<Json> stored = test::wait(FileService::instance().repo().notes().readPrimaryJson(noteIdOf(note)));
        ASSERT_TRUE(stored);
        // Confirms that the second save wrote the typed text. Without this, an unchanged block
        // could just mean that nothing was saved.
        EXPECT_NE(dumpJson((*stored)["doc"]["blocks"]).indexOf("and after"), -1) << "the edit was stored";
        EXPECT_EQ(storedBlock(), record);
    }
}

} // namespace
} // namespace zd
