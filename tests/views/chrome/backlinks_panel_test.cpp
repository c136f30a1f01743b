// The links strip under the document driven with real clicks: one row per source block,
// block badges and context snippets, missing notes marked and inert, the tabs and the fold.
#include "support/english_texts.h"
#include "views/chrome/backlinks_panel.h"

#include "core/derived/derived_service.h"
#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "support/qcoro_wait.h"
#include "ui/graph/graph_test_support.h"
#include "support/wait_until.h"

#include <QScrollArea>
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <memory>

namespace zd {
namespace {

// The ids are plain pointers and are copied by derivedWith, so their text has to live until then.
// Fields left out at the end of a braces list are empty.
struct Link {
    const char *source;
    const char *target;
    std::optional<QString> sourceBlock;
    std::optional<QString> targetBlock;
    std::optional<QString> context;
};

// Builds the index directly from the links. Each entry gets its own reference id, r0, r1 and so
// on, so two links with the same ends stay two entries and any merging is left to the panel.
std::unique_ptr<DerivedService> derivedWith(const std::vector<Link> &links) {
    QList<BacklinkIndexEntry> entries;
    int ref = 0;
    for (const Link &l : links) {
        BacklinkIndexEntry e;
        e.noteId = QString::fromLatin1(l.source);
        e.targetNoteId = QString::fromLatin1(l.target);
        e.sourceBlockId = l.sourceBlock;
        e.targetBlockId = l.targetBlock;
        e.context = l.context;
        e.refId = QStringLiteral("r%1").arg(ref++);
        e.kind = QStringLiteral("wiki");
        entries.append(e);
    }
    return test::derivedWithEntries(entries);
}

// The id is stored inside the file name, and the panel gets it back through the resolver given in
// show.
std::shared_ptr<NoteEntry> note(const QString &id, const QString &title) {
    return std::make_shared<NoteEntry>(id + QStringLiteral(".md.enc"), std::make_shared<NoteMeta>(title), QString());
}

class BacklinksPanelTest : public ::testing::Test {
protected:
    std::optional<test::EnglishTexts> m_texts;
    std::unique_ptr<DerivedService> derived;
    std::unique_ptr<BacklinksPanel> panel;
    // The first note is the one whose links are shown. The list is handed out anew at each read,
    // so a test can add or rename notes.
    QList<std::shared_ptr<NoteEntry>> notes{note("plan", "Plan"), note("a", "Alpha"), note("b", "Beta")};
    // What clicks opened, in order: the title for a whole note, title#block for a block.
    QStringList opened;
    int libraryReads = 0;

    void SetUp() override {
        m_texts.emplace();
    }
    // The panel goes before the texts it was built under, and before the index, to which it holds
    // a plain pointer.
    void TearDown() override {
        panel.reset();
        m_texts.reset();
    }
    // Builds the index and the panel for one set of links. It returns void so that ASSERT can be
    // used inside; a failed ASSERT leaves only this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to end the test too.
    void show(const std::vector<Link> &links) {
        derived = derivedWith(links);
        BacklinksPanelConfig c;
        c.note = notes.front();
        c.allNotes = [this] {
            ++libraryReads;
            return notes;
        };
        c.noteIdResolver = [](const QString &path) { return NoteEntry::idFromFile(path); };
        c.onOpenNote = [this](std::shared_ptr<NoteEntry> n) { opened << n->title(); };
        c.onBlockTap = [this](std::shared_ptr<NoteEntry> n, const QString &block) { opened << n->title() + "#" + block; };
        c.paperColor = QStringLiteral("#FFFFFF");
        c.derived = derived.get();
        panel = std::make_unique<BacklinksPanel>(std::move(c));
        panel->resize(600, 300);
        panel->show();
        // Without links there is no header and the panel has no height, so there would be no
        // exposed window to wait for.
        if (panel->header())
            ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        settle();
    }
    // Jumps a running fold to its end instead of waiting for it, then lets pending events run, so
    // that the checks see the final layout.
    void settle() {
        if (QVariantAnimation *a = panel->foldAnimation(); a->state() == QAbstractAnimation::Running)
            a->setCurrentTime(a->duration());
        QCoreApplication::processEvents();
    }
    QStringList rowTitles() const {
        QStringList out;
        for (QWidget *r : panel->rows())
            out << r->property("title").toString();
        return out;
    }
    void click(QWidget *w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        settle();
    }
};

} // namespace

// The one link runs between two other notes, so the shown note has none in either direction.
TEST_F(BacklinksPanelTest, NoLinksNoStrip) {
    ASSERT_NO_FATAL_FAILURE(show({{"a", "b"}}));
    EXPECT_EQ(panel->height(), 0);
    EXPECT_EQ(panel->maximumHeight(), 0) << "it takes no space in a layout";
    EXPECT_FALSE(panel->header());
}

// Four links make three rows: the two from blk1 share one, which shows the first link's context.
// The source without a note has its id as title.
TEST_F(BacklinksPanelTest, OneRowPerSourceBlockWithBadgesAndSnippets) {
    ASSERT_NO_FATAL_FAILURE(show({
        {"a", "plan", QStringLiteral("blk1"), std::nullopt, QStringLiteral("see the PLAN here")},
        {"a", "plan", QStringLiteral("blk1"), std::nullopt, QStringLiteral("again")},
        {"a", "plan", QStringLiteral("block0009"), std::nullopt, QStringLiteral("no title in it")},
        {"gone", "plan", std::nullopt, std::nullopt, std::nullopt},
    }));
    EXPECT_EQ(panel->direction(), BacklinksPanel::Direction::incoming);
    EXPECT_EQ(panel->tab(BacklinksPanel::Direction::incoming)->property("count").toInt(), 3);
    EXPECT_EQ(rowTitles(), (QStringList{"Alpha", "Alpha", "gone"}));
    const QList<QWidget *> rows = panel->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->findChild<QLabel *>("backlinksBlockId")->text(), QStringLiteral("blk1"));
    // The id has nine characters, so it is cut to eight and an ellipsis.
    EXPECT_EQ(rows[1]->findChild<QLabel *>("backlinksBlockId")->text(), QStringLiteral("block000…"));
    // The title is Plan and the context says PLAN. The match ignores case, and the snippet keeps
    // the spelling of the context.
    const QString snippet = rows[0]->findChild<QLabel *>("backlinksContext")->text();
    EXPECT_TRUE(snippet.contains(QStringLiteral("font-weight: 600; background: rgba")) && snippet.contains(QStringLiteral(">PLAN<")))
        << snippet.toStdString();
    // This context does not contain the title, so nothing in it is set bold.
    EXPECT_FALSE(rows[1]->findChild<QLabel *>("backlinksContext")->text().contains(QStringLiteral("font-weight: 600")));
    // The missing source: marked, no badge, not tappable.
    EXPECT_TRUE(rows[2]->findChild<QLabel *>("backlinksNotCreated"));
    click(rows[2]);
    EXPECT_TRUE(opened.isEmpty());
    click(panel->rows()[0]);
    // A click on an incoming row leads to the block that holds the link, not just to its note.
    EXPECT_EQ(opened, QStringList{"Alpha#blk1"});
}

// Of the four outgoing links, the two plain ones to a merge into one row, while the one to block
// h1 gets its own. With the missing target that makes 3, and the missing target alone sets the
// warning.
TEST_F(BacklinksPanelTest, OutgoingTabUnfoldsAndWarnsOfMissingTargets) {
    ASSERT_NO_FATAL_FAILURE(show({
        {"b", "plan"},
        {"plan", "a"},
        {"plan", "a"},
        {"plan", "a", std::nullopt, QStringLiteral("h1")},
        {"plan", "nowhere"},
    }));
    QToolButton *out = panel->tab(BacklinksPanel::Direction::outgoing);
    EXPECT_EQ(out->property("count").toInt(), 3);
    EXPECT_TRUE(out->property("warning").toBool());
    EXPECT_FALSE(panel->tab(BacklinksPanel::Direction::incoming)->property("warning").toBool());

    // Folded by the header, then the outgoing tab unfolds on it.
    click(panel->header());
    EXPECT_FALSE(panel->isExpanded());
    // A folded panel keeps no rows, so there are none to count or click.
    EXPECT_TRUE(panel->rows().isEmpty());
    click(panel->tab(BacklinksPanel::Direction::outgoing));
    EXPECT_TRUE(panel->isExpanded());
    EXPECT_EQ(panel->direction(), BacklinksPanel::Direction::outgoing);
    EXPECT_EQ(rowTitles(), (QStringList{"Alpha", "Alpha", "nowhere"}));
    click(panel->rows()[0]);
    click(panel->rows()[1]);
    // The row without a target block opens the note, and the one with a block goes to that block.
    EXPECT_EQ(opened, (QStringList{"Alpha", "Alpha#h1"}));
    // The header folds again and the direction stays.
    click(panel->header());
    EXPECT_FALSE(panel->isExpanded());
    EXPECT_EQ(panel->direction(), BacklinksPanel::Direction::outgoing);
}

TEST_F(BacklinksPanelTest, TheFoldResizesOverItsTime) {
    ASSERT_NO_FATAL_FAILURE(show({{"a", "plan"}}));
    QWidget *body = panel->findChild<QWidget *>(QStringLiteral("backlinksBody"));
    ASSERT_TRUE(body);
    const int open = body->sizeHint().height();
    // Clicked directly, as the fixture's click would run the fold to its end at once.
    QTest::mouseClick(panel->header(), Qt::LeftButton);
    QVariantAnimation *a = panel->foldAnimation();
    ASSERT_EQ(a->state(), QAbstractAnimation::Running);
    EXPECT_EQ(a->duration(), 250);
    // Paused so that real time can't move it on. At 125 of 250 ms the height must lie strictly
    // between closed and full.
    a->pause();
    a->setCurrentTime(125);
    QWidget *box = panel->rowsScroll();
    ASSERT_TRUE(box);
    EXPECT_GT(box->maximumHeight(), 0);
    EXPECT_LT(box->maximumHeight(), open);
    a->setCurrentTime(250);
    EXPECT_EQ(box->maximumHeight(), 0);
}

TEST(BacklinksSnippet, TheTitleIsFoundInAnyCaseOrNotAtAll) {
    const QColor ink(Qt::black);
    EXPECT_TRUE(BacklinksPanel::contextSnippetHtml(QStringLiteral("a PLAN b"), QStringLiteral("plan"), ink).contains(">PLAN<"));
    // An empty title would match everywhere, so it has to mark nothing.
    EXPECT_FALSE(BacklinksPanel::contextSnippetHtml(QStringLiteral("a plan b"), QString(), ink).contains("font-weight"));
    // The context is text from a note and ends up in HTML, so its own tags must be escaped.
    EXPECT_TRUE(BacklinksPanel::contextSnippetHtml(QStringLiteral("<b>x</b>"), QStringLiteral("q"), ink).contains("&lt;b&gt;"));
    // Eight characters are the most shown in full; a ninth brings the cut.
    EXPECT_EQ(BacklinksPanel::shownBlockId(QStringLiteral("12345678")), QStringLiteral("12345678"));
    EXPECT_EQ(BacklinksPanel::shownBlockId(QStringLiteral("123456789")), QStringLiteral("12345678…"));
}

} // namespace zd

namespace zd {

TEST_F(BacklinksPanelTest, AnIndexChangeRebuildsTheRowsOnlyWhenWhatTheyShowChanged) {
    ASSERT_NO_FATAL_FAILURE(show({{"a", "plan"}}));
    const int built = panel->rebuildCount();
    // The count is read straight after the signal, without running events, so the check and any
    // rebuild must happen inside it.
    emit derived->updates(DerivedIndexEvent::noteUpdated(QStringLiteral("b")));
    EXPECT_EQ(panel->rebuildCount(), built) << "another note's save changes nothing here";
    // Renaming the entry does nothing by itself. The panel finds the new title when the update for
    // this note makes it look at the library again.
    notes[1]->meta().title = QStringLiteral("Alpha renamed");
    emit derived->updates(DerivedIndexEvent::noteUpdated(QStringLiteral("a")));
    EXPECT_EQ(panel->rebuildCount(), built + 1);
    settle();
    EXPECT_EQ(rowTitles(), QStringList{"Alpha renamed"});
}

// With 30 notes linked in both directions there are 60 links, and a library read for each of them
// would show in the counter at once.
TEST_F(BacklinksPanelTest, EachBuildReadsTheLibraryOnceHoweverManyLinks) {
    std::vector<Link> links;
    // Owns the text that the links point to, so it is filled before any pointer is taken and
    // outlives the call of show.
    std::vector<QByteArray> ids;
    for (int i = 0; i < 30; ++i)
        ids.push_back("n" + QByteArray::number(i));
    for (int i = 0; i < 30; ++i) {
        notes.append(note(QString::fromLatin1(ids[size_t(i)]), QStringLiteral("Note %1").arg(i)));
        links.push_back({ids[size_t(i)].constData(), "plan"});
        links.push_back({"plan", ids[size_t(i)].constData()});
    }
    ASSERT_NO_FATAL_FAILURE(show(links));
    // Only one direction is listed at a time, hence 30 rows and not 60.
    ASSERT_EQ(panel->rows().size(), 30);
    EXPECT_EQ(rowTitles().front(), QStringLiteral("Note 0"));
    libraryReads = 0;
    // The same settings again still cause a build, which may read the library once for all its
    // rows.
    panel->setConfig(panel->config());
    EXPECT_EQ(libraryReads, 1);
    libraryReads = 0;
    // This note is linked both ways, so the update calls for a check. Its single read must do for
    // the comparison of all rows.
    emit derived->updates(DerivedIndexEvent::noteUpdated(QStringLiteral("n3")));
    EXPECT_EQ(libraryReads, 1) << "the check finds nothing changed";
}

TEST_F(BacklinksPanelTest, TheFirstNoteWithAnIdNamesItsRows) {
    // A second entry with an id already in use. It comes later in the list, so the row keeps the
    // first one's title.
    notes.append(note("a", "Second Alpha"));
    ASSERT_NO_FATAL_FAILURE(show({{"a", "plan"}}));
    EXPECT_EQ(rowTitles(), QStringList{"Alpha"});
}

} // namespace zd
