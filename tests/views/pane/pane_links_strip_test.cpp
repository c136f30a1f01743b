// The links strip under the rich editor's document: in the classic layout it lists the notes
// linking to the open one and a row opens that note; the modern layout shows none.
#include "views/pane/editor_pane.h"

#include "models/note/note_entry.h"
#include "pane_window_test.h"
#include "services/saving/pane_save_road.h"
#include "support/english_texts.h"
#include "ui/graph/graph_test_support.h"
#include "views/chrome/backlinks_panel.h"
#include "views/pane/rich_body.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace zd {
namespace {

using test::waitUntil;

// Opens a pane on a vault that passes its calls on to the shared test vault, except for the link
// data, which comes from links written by hand. open() ties it together: it derives the target's
// id from the open note's path, builds the links, wraps the vault and sets the layout and the note
// list. Rows lead back to notes by id, so the link's "source-note" and the file name in m_source's
// path must stay the same. The tests then read the strip's rows and heights, and m_opened takes
// the notes that rows open.
class PaneLinksStripTest : public test::PaneWindowTest {
protected:
    PaneLinksStripTest() : PaneWindowTest(QStringLiteral("Target")) {}
    // Optional, so that the texts are set after the base's SetUp() and dropped after its
    // TearDown().
    std::optional<test::EnglishTexts> m_texts;
    // The vault holds only a raw pointer to this, so it has to live as long as the pane may ask
    // for links.
    std::unique_ptr<DerivedService> m_derived;
    std::shared_ptr<NoteEntry> m_source =
        std::make_shared<NoteEntry>(QStringLiteral("/vault/notes/source-note.md.enc"), std::make_shared<NoteMeta>(QStringLiteral("Source")), QString());
    QList<std::shared_ptr<NoteEntry>> m_opened;

    void SetUp() override {
        PaneWindowTest::SetUp();
        m_texts.emplace();
    }
    void TearDown() override {
        // Pending saves are finished while the base's fixture still stands; the pane is null when
        // a test never got one open.
        if (m_pane)
            QCoro::waitFor(m_pane->flushAndWait());
        PaneWindowTest::TearDown();
        m_texts.reset();
    }
    // `extraSources` more notes link here beside the source note.
    bool open(const QString &layout, int extraSources = 0) {
        const QString target = EditorPaneSaveRoad::noteIdFromPath(m_note.entry->file());
        QList<std::pair<QString, QString>> links{{QStringLiteral("source-note"), target}};
        for (int i = 0; i < extraSources; ++i)
            links.append({QStringLiteral("other-%1").arg(i), target});
        m_derived = test::derivedWithLinks(links);
        struct WithLinks final : PaneVault {
            std::shared_ptr<PaneVault> base = test::openedPaneVault();
            const DerivedService *links = nullptr;
            TagService *tags() override { return base->tags(); }
            NoteIndex *noteIndex() override { return base->noteIndex(); }
            EncryptedRepo *store() override { return base->store(); }
            // The one answer that is not forwarded to the base vault.
            const DerivedService *derived() override { return links; }
        };
        auto vault = std::make_shared<WithLinks>();
        vault->links = m_derived.get();
        EditorPaneInputs inputs;
        inputs.vault = vault;
        inputs.settings.editorLayoutMode = layout;
        // Only the open note and m_source are listed: the "other-N" sources have links but no
        // entry here, and still count as rows.
        inputs.allNotes = [this] { return QList<std::shared_ptr<NoteEntry>>{m_note.entry, m_source}; };
        inputs.onOpenNote = [this](std::shared_ptr<NoteEntry> n) { m_opened << n; };
        return openPane(std::move(inputs));
    }
    BacklinksPanel *strip() const { return m_pane->findChild<BacklinksPanel *>(); }
};

} // namespace

TEST_F(PaneLinksStripTest, TheClassicLayoutListsTheNotesLinkingHereAndARowOpensOne) {
    ASSERT_TRUE(open(QStringLiteral("classic")));
    ASSERT_TRUE(waitUntil([&] { return strip() && strip()->isVisible() && !strip()->rows().isEmpty(); }));
    QWidget *row = strip()->rows().front();
    EXPECT_EQ(row->property("title").toString(), QStringLiteral("Source"));
    EXPECT_GT(strip()->geometry().top(), m_pane->body()->mapTo(m_pane, QPoint(0, 0)).y()) << "under the document";
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    ASSERT_EQ(m_opened.size(), 1);
    // Compares pointers: the row must hand back the very entry that allNotes gave.
    EXPECT_EQ(m_opened.front(), m_source);
}

TEST_F(PaneLinksStripTest, ManyLinkingNotesScrollInsideTheStripAndTheDocumentKeepsItsRoom) {
    ASSERT_TRUE(open(QStringLiteral("classic"), 60));
    // 60 extra sources and the source note make 61 rows.
    ASSERT_TRUE(waitUntil([&] { return strip() && strip()->isVisible() && strip()->rows().size() == 61; }));
    QWidget *doc = m_pane->body();
    ASSERT_TRUE(doc);
    ASSERT_TRUE(waitUntil([&] { return strip()->height() > 0 && doc->height() > 0; }));
    EXPECT_LE(strip()->height(), m_pane->height() / 3);
    EXPECT_GT(doc->height(), 2 * strip()->height()) << "document " << doc->height() << ", strip " << strip()->height();
    // The rows that do not fit scroll under the header.
    ASSERT_TRUE(strip()->rowsScroll());
    // A maximum above 0 means that the rows are taller than the area showing them.
    EXPECT_GT(strip()->rowsScroll()->verticalScrollBar()->maximum(), 0);
    // The cap follows the pane's height.
    m_window->resize(800, 840);
    const int before = strip()->height();
    // Waits for the pane to have grown and for the cap to match it: at a height of 750 the cap is
    // 250.
    ASSERT_TRUE(waitUntil([&] { return m_pane->height() > 700 && strip()->heightCap() == m_pane->height() / 3; }));
    EXPECT_TRUE(waitUntil([&] { return strip()->height() > before; })) << "still " << strip()->height();
    EXPECT_LE(strip()->height(), m_pane->height() / 3);
    EXPECT_GT(doc->height(), strip()->height());
}

TEST_F(PaneLinksStripTest, TheModernLayoutShowsTheLinksInTheFooterInstead) {
    ASSERT_TRUE(open(QStringLiteral("modern")));
    // Absence cannot be waited for, so the strip gets a moment in which it could appear.
    QTest::qWait(100);
    EXPECT_EQ(strip(), nullptr);
}

} // namespace zd
