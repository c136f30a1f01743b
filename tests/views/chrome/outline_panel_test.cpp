// The editor's side panel driven with real clicks: the rows the outline shows for a note's
// headings (their depth, their marks, the caret's heading), folding one heading or all of them,
// a tap that hands the heading's offset to the host, the close button, and the notes linking
// to the open note on the backlinks tab.
#include "views/chrome/outline_panel.h"
#include "views/chrome/note_info_view.h"

#include "core/overlay/app_toast.h"

#include "core/derived/derived_service.h"
#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"
#include "ui/graph/graph_test_support.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

namespace zd {
namespace {

// Feeds an OutlinePanel with headings, links or a note file, clicks its real child widgets and
// checks the rows, tooltips and callbacks that result. headingsOf makes the input: it places
// headings one after another as if written as Markdown lines, so "A" at level 1 takes four
// characters and the next heading starts at offset 4; lengths are counted in bytes, which fits
// plain ASCII text. The fixture's config wires the callbacks to lists and counters, and show
// builds and exposes the panel. Later tests fill the same config with a link index or a note to
// drive the backlinks and info tabs.
QList<OutlineItem> headingsOf(std::initializer_list<std::pair<int, const char *>> levels) {
    QList<OutlineItem> out;
    int offset = 0;
    for (const auto &[level, text] : levels) {
        out.append({level, QString::fromUtf8(text), offset});
        offset += level + 1 + int(qstrlen(text)) + 1;
    }
    return out;
}

class OutlinePanelTest : public ::testing::Test {
protected:
    std::unique_ptr<QObject> l10nRoot;
    std::unique_ptr<OutlinePanel> panel;
    QList<int> taps;
    int closes = 0;
    QList<QString> opened;

    void SetUp() override {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
    }
    void TearDown() override {
        // The panel is destroyed before the texts are reset, so no widget outlives the strings it
        // was built with.
        panel.reset();
        S::resetForTesting();
    }
    // The default caret of -1 stands for no caret, and no row is marked then. Tests change the
    // returned config before passing it to show.
    OutlinePanelConfig config(QList<OutlineItem> headings, int caret = -1) {
        OutlinePanelConfig c;
        c.note = test::graphNote(QStringLiteral("open"), QStringLiteral("Open note"));
        c.headings = std::move(headings);
        c.caretOffset = caret;
        c.paperColor = QStringLiteral("#FFFFFF");
        c.onHeadingTap = [this](int offset) { taps.append(offset); };
        c.onClose = [this] { ++closes; };
        c.onOpenNote = [this](std::shared_ptr<NoteEntry> n) { opened.append(n->id()); };
        c.noteIdResolver = [](const QString &path) { return NoteEntry::idFromFile(path); };
        return c;
    }
    void show(OutlinePanelConfig c) {
        // Each call replaces the panel, so rows, buttons and lists must be fetched again
        // afterwards; list() does so on each use.
        panel = std::make_unique<OutlinePanel>(std::move(c));
        panel->resize(OutlinePanel::kWidth, 600);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    OutlineListView *list() const { return panel->outlineList(); }
    // Reads the rows the list currently has. Headings under a folded parent are not among them,
    // which is how the tests see folding.
    QStringList rowTexts() const {
        QStringList out;
        for (int i = 0; i < list()->rowCount(); ++i)
            out.append(list()->row(i).node->item.text);
        return out;
    }
    // The click lands 60 pixels right of the row's centre, to stay clear of the fold toggle, which
    // has its own rectangle and action. Events go to the viewport because the row rectangles are
    // in its coordinates.
    void clickRow(int i) { QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->rowRect(i).center() + QPoint(60, 0)); }
    void clickToggle(int i) { QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->toggleRect(i).center()); }
};

// Depth is the level minus one, held between 0 and 6, so level 0 gives 0 and level 9 gives 6. The
// indent is 8 plus 14 per depth: 8 + 2 * 14 = 36 for level 3 and 8 + 6 * 14 = 92 for level 9.
// Weight and opacity go by level instead, so level 0 shares the depth of level 1 but has the light
// look of level 9.
TEST_F(OutlinePanelTest, RowsIndentByLevelAndAreWeightedByIt) {
    show(config(headingsOf({{1, "Top"}, {3, "Deep"}, {2, "Middle"}, {0, "Low"}, {9, "High"}})));
    ASSERT_EQ(rowTexts(), (QStringList{"Top", "Deep", "Middle", "Low", "High"}));
    // The indent follows the level, not the nesting: level 3 under level 1 is still depth 2.
    const std::vector<std::tuple<int, int, int, double>> want = {
        {0, 8, 700, 0.95}, {2, 36, 500, 0.70}, {1, 22, 600, 0.85}, {0, 8, 400, 0.60}, {6, 92, 400, 0.60}};
    for (int i = 0; i < 5; ++i) {
        const auto &[depth, indent, weight, opacity] = want[size_t(i)];
        EXPECT_EQ(list()->row(i).depth, depth) << i;
        EXPECT_EQ(list()->indentOf(i), indent) << i;
        EXPECT_EQ(list()->rowFont(i).weight(), weight) << i;
        EXPECT_NEAR(list()->rowInk(i).alphaF(), opacity, 0.01) << i;
    }
    // Both later headings of levels 3 and 2 are children of the first.
    EXPECT_EQ(list()->row(0).node->childCount, 2);
    // subtreeEnd is the index just past the last descendant: rows 1 and 2 belong to "Top", and
    // "Low" at level 0 ends the subtree at row 3.
    EXPECT_EQ(list()->row(0).node->subtreeEnd, 3);
    EXPECT_EQ(list()->row(1).node->childCount, 0);
}

TEST_F(OutlinePanelTest, TheCaretsHeadingIsTheLastAtOrBeforeIt) {
    const QList<OutlineItem> h = headingsOf({{1, "A"}, {2, "B"}, {2, "C"}});
    struct Case {
        int caret;
        int marked;
    };
    // The offsets are 0, 4 and 9. A caret at 3 is still in "A", 4 is exactly the start of "B" and
    // already marks it, and 59, far past the last heading, stays with "C".
    for (const Case c : {Case{-1, -1}, Case{0, 0}, Case{h[1].offset - 1, 0}, Case{h[1].offset, 1}, Case{h[2].offset + 50, 2}}) {
        show(config(h, c.caret));
        EXPECT_EQ(list()->markedRow(), c.marked) << "caret " << c.caret;
        if (c.marked >= 0) {
            // The mark overrides the look by level: row 0 is a level 1 heading and would have
            // weight 700 unmarked.
            EXPECT_EQ(list()->rowFont(c.marked).weight(), 600);
            EXPECT_EQ(list()->rowInk(c.marked), panel->palette().color(QPalette::Highlight));
        }
    }
    // A caret before the first heading marks nothing.
    QList<OutlineItem> late = headingsOf({{1, "Late"}});
    // headingsOf starts at offset 0, so the heading is moved to 10 to leave room for a caret
    // before it.
    late[0].offset = 10;
    show(config(late, 3));
    EXPECT_EQ(list()->markedRow(), -1);
}

TEST_F(OutlinePanelTest, ATapHandsTheHeadingsOffsetToTheHost) {
    const QList<OutlineItem> h = headingsOf({{1, "One"}, {2, "Two"}, {1, "Three"}});
    show(config(h));
    clickRow(1);
    clickRow(2);
    EXPECT_EQ(taps, (QList<int>{h[1].offset, h[2].offset}));
    // The panel marks nothing itself: the host moves the caret and builds it again.
    EXPECT_EQ(list()->markedRow(), -1);
    // The same panel takes the new config in place, as a host would after moving the caret to the
    // tapped heading.
    panel->setConfig(config(h, h[2].offset));
    EXPECT_EQ(list()->markedRow(), 2);
}

TEST_F(OutlinePanelTest, FoldingHidesDescendantsAndFoldAllTakesEveryParent) {
    const QList<OutlineItem> h = headingsOf({{1, "A"}, {2, "A1"}, {3, "A1a"}, {2, "A2"}, {1, "B"}, {2, "B1"}});
    // The caret sits exactly on "A1a", the deepest heading, so folding its parent removes the
    // marked row.
    show(config(h, h[2].offset));
    EXPECT_EQ(panel->foldAllButton()->toolTip(), QStringLiteral("Collapse All"));
    // Folding "A1" hides "A1a", which held the caret: no visible row is marked.
    clickToggle(1);
    EXPECT_EQ(rowTexts(), (QStringList{"A", "A1", "A2", "B", "B1"}));
    EXPECT_EQ(list()->markedRow(), -1);
    EXPECT_TRUE(taps.isEmpty()) << "the toggle is no tap on the heading";
    // One folded heading is enough to turn the button into Expand All, although "A" and "B" are
    // still open.
    EXPECT_EQ(panel->foldAllButton()->toolTip(), QStringLiteral("Expand All"));
    QTest::mouseClick(panel->foldAllButton(), Qt::LeftButton);
    EXPECT_EQ(rowTexts(), (QStringList{"A", "A1", "A1a", "A2", "B", "B1"}));
    EXPECT_TRUE(panel->collapsedOffsets().isEmpty());
    // With nothing folded the button folds again, this time each heading that has children: "A",
    // "A1" and "B". "A1" is recorded even though it is hidden inside "A".
    QTest::mouseClick(panel->foldAllButton(), Qt::LeftButton);
    EXPECT_EQ(rowTexts(), (QStringList{"A", "B"}));
    // Folded headings are kept by their text offset, not by row index, since row numbers shift
    // whenever something folds.
    EXPECT_EQ(panel->collapsedOffsets(), (QSet<int>{h[0].offset, h[1].offset, h[4].offset}));
    // Unfolding "A" shows "A1" still folded: the marks stay per heading.
    clickToggle(0);
    EXPECT_EQ(rowTexts(), (QStringList{"A", "A1", "A2", "B"}));
}

TEST_F(OutlinePanelTest, FlatOutlinesHaveNothingToFoldAndNoHeadingsShowThePlaceholder) {
    show(config(headingsOf({{2, "x"}, {2, "y"}})));
    // Neither heading has children, so the click records nothing and the button must not switch to
    // Expand All.
    QTest::mouseClick(panel->foldAllButton(), Qt::LeftButton);
    EXPECT_TRUE(panel->collapsedOffsets().isEmpty());
    EXPECT_EQ(panel->foldAllButton()->toolTip(), QStringLiteral("Collapse All"));
    show(config({}));
    auto *placeholder = panel->findChild<QWidget *>(QStringLiteral("outlinePanelNoHeadings"));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->isVisible());
    // With no headings, the list and the fold button give way to the placeholder; they are hidden
    // rather than missing.
    EXPECT_FALSE(panel->foldAllButton()->isVisible());
    EXPECT_FALSE(list()->isVisible());
    EXPECT_EQ(placeholder->findChild<QLabel *>(QStringLiteral("outlinePanelEmptyTitle"))->text(), QStringLiteral("No Headings"));
}

TEST_F(OutlinePanelTest, TheCloseButtonAndTabsKeepTheFolding) {
    const QList<OutlineItem> h = headingsOf({{1, "A"}, {2, "A1"}});
    show(config(h));
    // The fold is made before the tab round trip, so the single row "A" afterwards shows that
    // switching tabs did not reset it.
    clickToggle(0);
    QTest::mouseClick(panel->findChild<QToolButton *>(QStringLiteral("outlinePanelBacklinksTab")), Qt::LeftButton);
    EXPECT_EQ(panel->currentTab(), SideBarTab::backlinks);
    QTest::mouseClick(panel->findChild<QToolButton *>(QStringLiteral("outlinePanelOutlineTab")), Qt::LeftButton);
    EXPECT_EQ(panel->currentTab(), SideBarTab::outline);
    EXPECT_EQ(rowTexts(), (QStringList{"A"}));
    auto *close = panel->findChild<QToolButton *>(QStringLiteral("outlinePanelClose"));
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close Sidebar"));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(closes, 1);
}

// The badge counts links and the list counts sources: three of the four links lead to "open", two
// of them from "twice", which leaves two sources in order of first appearance.
TEST_F(OutlinePanelTest, BacklinksListEachSourceOnceAndOpenOnlyExistingNotes) {
    // "twice" links here twice; "ghost" is in the index but not in the library.
    const auto derived = test::derivedWithLinks({{"twice", "open"}, {"ghost", "open"}, {"twice", "open"}, {"other", "elsewhere"}});
    const auto twice = test::graphNote(QStringLiteral("twice"), QStringLiteral("Linking note"));
    OutlinePanelConfig c = config({});
    c.derived = derived.get();
    c.allNotes = [twice] { return QList<std::shared_ptr<NoteEntry>>{twice}; };
    c.initialTab = SideBarTab::backlinks;
    show(std::move(c));
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("outlinePanelBacklinkBadge"))->text(), QStringLiteral("3"));
    EXPECT_EQ(panel->backlinkSources(), (QStringList{"twice", "ghost"}));
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("outlinePanelBacklinkCount"))->text(),
              QStringLiteral("2 notes reference this page"));
    const QList<QToolButton *> rows = panel->findChildren<QToolButton *>(QStringLiteral("outlinePanelBacklinkRow"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0]->text().contains(QStringLiteral("Linking note")));
    // A source without a note in the library still gets a row, labelled with its id because no
    // title can be looked up.
    EXPECT_TRUE(rows[1]->text().contains(QStringLiteral("ghost")));
    // The missing note is clicked first, so a wrongly reported "ghost" would stand ahead of
    // "twice" in the opened list.
    QTest::mouseClick(rows[1], Qt::LeftButton);
    QTest::mouseClick(rows[0], Qt::LeftButton);
    EXPECT_EQ(opened, (QList<QString>{"twice"}));
}

TEST_F(OutlinePanelTest, WithoutALinkIndexTheBacklinksTabIsEmpty) {
    // No link index is set here, which must read as no backlinks. The badge still exists as a
    // widget and is only hidden, so its lookup gives a label to ask.
    OutlinePanelConfig c = config({});
    c.initialTab = SideBarTab::backlinks;
    show(std::move(c));
    EXPECT_FALSE(panel->findChild<QLabel *>(QStringLiteral("outlinePanelBacklinkBadge"))->isVisible());
    auto *empty = panel->findChild<QWidget *>(QStringLiteral("outlinePanelNoBacklinks"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->findChild<QLabel *>(QStringLiteral("outlinePanelEmptyTitle"))->text(), QStringLiteral("No Backlinks"));
    // One source counted twice reads in the singular.
    const auto derived = test::derivedWithLinks({{"same", "open"}, {"same", "open"}});
    OutlinePanelConfig one = config({});
    one.derived = derived.get();
    one.initialTab = SideBarTab::backlinks;
    show(std::move(one));
    // Two links from one source make one entry, and the wording follows the number of sources, not
    // of links.
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("outlinePanelBacklinkCount"))->text(),
              QStringLiteral("1 note references this page"));
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// The unit is chosen from the exact byte count before rounding, so 1048575 bytes stay in kilobytes
// and print as 1024.0 KB, one byte short of 1.0 MB. An unknown size or date gives a dash, while a
// known size of zero gives 0 B.
TEST(NoteInfoSizes, BytesKilobytesAndMegabytes) {
    const std::pair<std::optional<qint64>, const char *> cases[] = {
        {std::nullopt, "-"}, {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {5 * 1048576 + 524288, "5.5 MB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(NoteInfoView::fmtSize(bytes), QString::fromLatin1(text)) << bytes.value_or(-1);
    EXPECT_EQ(NoteInfoView::fmtDate(std::nullopt), QStringLiteral("-"));
}

// The Info tab on a note file of 1536 bytes: its sections, the times it has, the toggles
// reaching the host, and the note lock switch that only tells.
TEST_F(OutlinePanelTest, TheInfoTabShowsTheNoteAndItsFileAndTogglesReachTheHost) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("plan.md.enc"));
    {
        // The inner block closes the file, so all 1536 bytes are on disk before the panel reads
        // its size; 1536 / 1024 gives the 1.5 KB expected below.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1536, 'x'));
    }
    struct Case {
        const char *name;
        std::optional<qint64> created;
        bool enc;
        QStringList tags;
    } cases[] = {
        {"created, encrypted, tagged", 1'700'000'000'000, true, {"work", "ideas"}},
        {"no creation time, plain, untagged", std::nullopt, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto meta = std::make_shared<NoteMeta>(QStringLiteral("Plan"));
        meta->createdMs = c.created;
        meta->updatedMs = 1'700'000'100'000;
        meta->kind = NoteKind::Meeting;
        meta->enc = c.enc;
        // The algorithm is set in both cases, so the ALG row checked below must depend on the enc
        // flag and not on this text.
        meta->alg = QStringLiteral("aes-256-gcm");
        auto note = std::make_shared<NoteEntry>(file, meta, QStringLiteral("12345"));
        int pins = 0, hides = 0;
        OutlinePanelConfig cfg = config({});
        cfg.note = note;
        cfg.tags = c.tags;
        cfg.initialTab = SideBarTab::info;
        cfg.onTogglePinned = [&] {
            ++pins;
            // The host side changes the flag in the note and announces it; the chip takes its
            // state from the note, not from the click.
            note->meta().pinned = !note->meta().pinned;
            note->notifyChanged();
        };
        cfg.onToggleHidden = [&] { ++hides; };
        // An ASSERT inside show only leaves show itself. The wrapper stops this test too, before
        // it uses a panel that never became visible.
        ASSERT_NO_FATAL_FAILURE(show(std::move(cfg)));
        ASSERT_EQ(panel->currentTab(), SideBarTab::info);
        NoteInfoView *info = panel->infoView();
        ASSERT_TRUE(info && info->isVisible());
        // The file's data arrives after the panel is shown, so the rows are read only once it is
        // there; before that the size and the file's time would not be final.
        ASSERT_TRUE(test::waitUntil([&] { return panel->fileStat().has_value(); }, std::chrono::seconds(5)));
        const QStringList rows = info->rows();
        EXPECT_TRUE(rows.contains("Title: Plan")) << rows.join(" | ").toStdString();
        EXPECT_TRUE(rows.contains("Type: MEETING")) << rows.join(" | ").toStdString();
        EXPECT_TRUE(rows.contains("Size: 1.5 KB")) << rows.join(" | ").toStdString();
        // The estimate for the five digits passed as the note's text is 5, so it does not count
        // words split at blanks, which would give 1.
        EXPECT_TRUE(rows.contains("Word Count (Est): 5"));
        EXPECT_TRUE(rows.contains("Physical Path: " + file));
        const auto has = [&](const char *label) {
            return std::any_of(rows.begin(), rows.end(), [&](const QString &r) { return r.startsWith(QLatin1String(label) + QStringLiteral(": ")); });
        };
        EXPECT_EQ(has("Tags"), !c.tags.isEmpty());
        if (!c.tags.isEmpty())
            EXPECT_TRUE(rows.contains("Tags: work ideas"));
        EXPECT_EQ(has("Created At"), c.created.has_value());
        // The two creation rows exclude each other: the file system's time stands in only when the
        // note carries no creation time of its own.
        EXPECT_EQ(has("System Created"), !c.created.has_value());
        EXPECT_TRUE(has("Last Modified") && has("Final Modified"));
        EXPECT_FALSE(rows.contains("Final Modified: -")) << "the file's time once read";
        EXPECT_EQ(has("ALG"), c.enc);
        EXPECT_EQ(info->findChild<QWidget *>(QStringLiteral("noteInfoTechnical")) != nullptr, c.enc);

        // The pin chip: the host stores the flag, the chip follows it; twice is back.
        EXPECT_EQ(info->pinChip()->accessibleName(), QStringLiteral("Not Pinned"));
        QTest::mouseClick(info->pinChip(), Qt::LeftButton);
        EXPECT_EQ(pins, 1);
        EXPECT_EQ(info->pinChip()->accessibleName(), QStringLiteral("Pinned"));
        QTest::mouseClick(info->pinChip(), Qt::LeftButton);
        EXPECT_EQ(pins, 2);
        EXPECT_EQ(info->pinChip()->accessibleName(), QStringLiteral("Not Pinned"));
        QTest::mouseClick(info->hiddenChip(), Qt::LeftButton);
        EXPECT_EQ(hides, 1);

        // The note lock switch tells and keeps showing the note's state.
        auto *lock = info->findChild<QCheckBox *>(QStringLiteral("noteInfoNoteLock"));
        ASSERT_TRUE(lock);
        // The click aims near the left edge, at the box itself, because a check box does not react
        // to clicks beyond its indicator and label.
        QTest::mouseClick(lock, Qt::LeftButton, {}, QPoint(4, lock->height() / 2));
        EXPECT_FALSE(lock->isChecked());
        EXPECT_FALSE(note->meta().hasNp);
        ASSERT_TRUE(AppToast::instance().message());
        EXPECT_EQ(AppToast::instance().message()->text, QStringLiteral("Modifying note lock requires security module"));
        // The toast is shared by the whole process. Dismissing it keeps the next case from passing
        // on this case's message.
        AppToast::instance().dismiss();

        // Switching tabs and back keeps it working.
        QTest::mouseClick(panel->findChild<QToolButton *>(QStringLiteral("outlinePanelOutlineTab")), Qt::LeftButton);
        EXPECT_EQ(panel->currentTab(), SideBarTab::outline);
        QTest::mouseClick(panel->findChild<QToolButton *>(QStringLiteral("outlinePanelInfoTab")), Qt::LeftButton);
        EXPECT_EQ(panel->currentTab(), SideBarTab::info);
    }
}

TEST_F(OutlinePanelTest, TheInfoListIsBuiltAgainOnlyWhenWhatItShowsChanged) {
    OutlinePanelConfig cfg = config({});
    cfg.initialTab = SideBarTab::info;
    ASSERT_NO_FATAL_FAILURE(show(std::move(cfg)));
    // The stat is awaited first, since its arrival may itself change what the tab shows and so
    // replace the list being watched.
    ASSERT_TRUE(test::waitUntil([&] { return panel->isFileStatLoaded(); }, std::chrono::seconds(5)));
    NoteInfoView *info = panel->infoView();
    // A QPointer turns null when its widget is destroyed, so it tells a kept list from a rebuilt
    // one even if a new widget got the same address.
    QPointer<QWidget> list = info->widget();
    ASSERT_TRUE(list);
    // The host builds the panel again on a resize or a caret move with the same note.
    panel->resize(OutlinePanel::kWidth, 400);
    panel->setConfig(panel->config());
    panel->setConfig(panel->config());
    EXPECT_TRUE(list) << "same inputs keep the list";
    EXPECT_EQ(info->widget(), list.data());
    // A changed note is shown anew.
    panel->config().note->setTitle(QStringLiteral("Renamed"));
    panel->setConfig(panel->config());
    EXPECT_FALSE(list);
    EXPECT_TRUE(info->rows().contains("Title: Renamed")) << info->rows().join(" | ").toStdString();
    // The pointer is taken again because the rename destroyed the widget it watched.
    list = info->widget();
    OutlinePanelConfig tagged = panel->config();
    tagged.tags = {QStringLiteral("work")};
    panel->setConfig(std::move(tagged));
    EXPECT_FALSE(list);
    EXPECT_TRUE(info->rows().contains("Tags: work"));
}

TEST_F(OutlinePanelTest, AMissingFileShowsDashes) {
    auto note = std::make_shared<NoteEntry>(QStringLiteral("/nonexistent/zd/x.md.enc"), std::make_shared<NoteMeta>(QStringLiteral("X")), QString());
    OutlinePanelConfig cfg = config({});
    cfg.note = note;
    cfg.initialTab = SideBarTab::info;
    ASSERT_NO_FATAL_FAILURE(show(std::move(cfg)));
    // Waiting for the loaded flag, not for a value, matters here: a failed read counts as loaded
    // but leaves fileStat empty.
    ASSERT_TRUE(test::waitUntil([&] { return panel->isFileStatLoaded(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(panel->fileStat());
    const QStringList log = DiagnosticLog::instance().entries();
    // The log is shared with other code in the process, so the line is searched for anywhere
    // instead of at a fixed place.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &line) {
        return line.contains(QStringLiteral("Load stat failed: no file at /nonexistent/zd/x.md.enc"));
    }));
    const QStringList rows = panel->infoView()->rows();
    // Rows with unknown values stay in the list with a dash instead of being dropped. The word
    // count is 0 rather than a dash, since it comes from the note's empty text and not from the
    // file.
    EXPECT_TRUE(rows.contains("Size: -"));
    EXPECT_TRUE(rows.contains("System Created: -"));
    EXPECT_TRUE(rows.contains("Final Modified: -"));
    EXPECT_TRUE(rows.contains("Word Count (Est): 0"));
}

} // namespace
} // namespace zd
