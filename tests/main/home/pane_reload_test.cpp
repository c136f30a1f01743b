// The open note's stored document replaced underneath through the note service, as sync or
// another window does: a small change is merged into the open body keeping the caret and the
// scroll; a changed header (its signature) builds the body anew, caret kept; a document
// written by a newer version of the app ("min_writer_version") builds no editor, fences the
// open one, and its bytes in the vault stay as they were.
#include "support/vault_window.h"

#include "services/notes/note_store.h"
#include "views/editor/rich_doc_editor.h"

#include "folivane/editor/composer.h"

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

class PaneReload : public zd::test::VaultWindowTest {
protected:
    Json storedDocument(const QString &id) {
        NoteService::instance().clearPrimaryJsonCache(id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
        return doc ? doc->get() : Json();
    }
    int storedBlocks(const QString &id) {
        const Json doc = storedDocument(id);
        return doc.contains("doc") ? int(doc["doc"]["root"].size()) : 0;
    }
    // Writes the stored document as another writer would, then lets the pane reload it.
    void writeOutside(const QString &id, const std::function<void(Json &)> &change, bool reload = true) {
        Json outside = storedDocument(id);
        ASSERT_TRUE(outside.is_object());
        change(outside);
        QCoro::waitFor(NoteStore::to().writePrimaryJson(id, SharedJson(outside), NoteStoreWriteOptions{}));
        NoteService::instance().clearPrimaryJsonCache(id);
        if (reload)
            QCoro::waitFor(pane()->saveRoad().reloadFromPrimaryJson());
    }
    QByteArray vaultBytes(const QString &id) {
        QFile f(FileService::instance().repo().notes().primaryJsonPath(id));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::optional<folivane::DocumentSelection> caret() const { return body()->editor()->state().composer()->selection(); }
};

// The same one-block change merges in place, or, with a header field changed as well, builds
// the body anew; the caret comes back either way and the scroll stays in the merge.
TEST_F(PaneReload, AChangedHeaderRebuildsWhereABlockChangeMergesInPlace) {
    ASSERT_NO_FATAL_FAILURE(openWindow(QSize(900, 500)));
    for (const bool headerChanged : {false, true}) {
        SCOPED_TRACE(headerChanged ? "header changed" : "blocks only");
        const NoteCreationResult note = createNote(QStringLiteral("Reloaded"));
        const QString id = note.record.id;
        ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
        for (int i = 0; i < 40; ++i) {
            if (i > 0)
                key(Qt::Key_Return);
            type(QStringLiteral("line %1").arg(i));
        }
        ASSERT_TRUE(waitUntil([&] { return !NoteService::instance().hasPendingPrimaryJson(id) && storedBlocks(id) == 40; }, 10s));
        // The caret in "line 3|9", the view scrolled part way.
        key(Qt::Key_Left);
        ASSERT_TRUE(waitUntil([&] { return pane()->scrollMaxExtent().value_or(0) > 300; }));
        // The caret reveal that typing queued lands first; the view is moved away after it.
        QTest::qWait(300);
        body()->jumpScroll(200);
        QTest::qWait(300);
        const double scrolled = body()->scrollOffset().value_or(-1);
        ASSERT_NEAR(scrolled, 200, 0.5) << "the view did not stay where it was put";
        RichBody *before = body();
        const auto caretBefore = caret();
        ASSERT_TRUE(caretBefore);

        writeOutside(id, [&](Json &outside) {
            Json &inner = outside["doc"];
            const std::string second = inner["root"][1].get<std::string>();
            inner["blocks"][second]["content"]["text"] = "line 1 changed elsewhere";
            inner["blocks"][second]["content"]["spans"] = Json::array();
            if (headerChanged)
                outside["meta"]["subtitle"] = "A subtitle set elsewhere";
        });
        ASSERT_TRUE(waitUntil([&] { return body() && pane()->loaded() && body()->shownText().contains(QStringLiteral("elsewhere")); }, 10s));
        EXPECT_EQ(body() != before, headerChanged) << "built anew exactly when the header changed";
        ASSERT_TRUE(waitUntil([&] { return caret() == caretBefore; })) << "the caret moved";
        if (!headerChanged) {
            EXPECT_NEAR(body()->scrollOffset().value_or(-1), scrolled, 0.5) << "the merge moved the view";
        } else {
            EXPECT_EQ(pane()->entry()->meta().subtitle.value_or(QString()), QStringLiteral("A subtitle set elsewhere"));
        }
        body()->focusAtEnd();
    }
}

// A note last written by a newer version: opened, it builds no editor and writes nothing;
// reloaded under an open editor, the editor is fenced and the typing that follows writes
// nothing over the newer document.
TEST_F(PaneReload, ANewerWriterVersionBuildsNoEditorAndLeavesTheVaultBytes) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult first = createNote(QStringLiteral("First"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(first.entry));
    const NoteCreationResult newer = createNote(QStringLiteral("Newer"));
    // Written by a newer app: a version this one does not write.
    Json doc = storedDocument(newer.record.id);
    doc["min_writer_version"] = "99.0.0";
    QCoro::waitFor(NoteStore::to().writePrimaryJson(newer.record.id, SharedJson(doc), NoteStoreWriteOptions{}));
    NoteService::instance().clearPrimaryJsonCache(newer.record.id);
    const QByteArray bytes = vaultBytes(newer.record.id);
    ASSERT_FALSE(bytes.isEmpty());

    QCoro::waitFor(m_page->state().switchToNote(newer.entry));
    ASSERT_TRUE(waitUntil([&] { return pane() && pane()->entry() == newer.entry; }));
    ASSERT_TRUE(waitUntil([&] { return pane()->saveRoad().writerGateVerdict.has_value(); }));
    QTest::qWait(300);
    EXPECT_EQ(body(), nullptr) << "an editor was built for a note of a newer version";
    QCoro::waitFor(pane()->flushAndWait());
    QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    EXPECT_EQ(vaultBytes(newer.record.id), bytes);

    // Under an open editor: the reload fences it.
    ASSERT_NO_FATAL_FAILURE(makeCurrent(first.entry));
    type(QStringLiteral("typed before"));
    ASSERT_TRUE(waitUntil([&] { return !NoteService::instance().hasPendingPrimaryJson(first.record.id) && storedBlocks(first.record.id) == 1; }, 10s));
    ASSERT_NO_FATAL_FAILURE(writeOutside(first.record.id, [](Json &outside) { outside["min_writer_version"] = "99.0.0"; }));
    const QByteArray fenced = vaultBytes(first.record.id);
    auto *notice = pane()->findChild<QLabel *>(QStringLiteral("editorPaneNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    if (body())
        QTest::keyClicks(body()->inputWidget(), QStringLiteral(" typed after"));
    QApplication::processEvents();
    QCoro::waitFor(pane()->flushAndWait());
    QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    EXPECT_EQ(vaultBytes(first.record.id), fenced) << "a write went over the newer document";
}

} // namespace
