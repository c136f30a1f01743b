// The links tab driven with real clicks over a link index held in memory: the four segments
// and their badges, link rows that open notes or blocks, unlinked mentions converted and
// dismissed, and related notes with their answers arriving late or for another note.
#include "views/toolbox/links/links_tab.h"

#include "views/toolbox/links/show_backlinks.h"
#include "views/toolbox/toolbox_controller.h"

#include "core/backlinks/pane_backlinks.h"
#include "core/derived/derived_service.h"
#include "support/loaded_derived_index.h"
#include "models/note/note_entry.h"
#include "support/english_texts.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVariantAnimation>

#include <memory>

namespace zd {
namespace {

using namespace std::chrono_literals;

// Fills a link index and a note list in memory, shows a LinksTab over them, and compares its rows,
// badges and empty states with what each test expects. Link records and plain texts pass through
// indexWith into a DerivedService, which the fixture hands to the tab together with the notes and
// a fake host. Clicks travel back as calls on that host, which logs them as strings in order. The
// index and the notes have to be in place before the tab is built, because it receives them with
// its inputs. The last test needs no tab and checks showBacklinks against a controller.
struct Link {
    const char *source;
    const char *target;
    // The ends may be narrowed to blocks. Left at nullopt, the link joins two whole notes, so a
    // test names just the fields its rows depend on.
    std::optional<QString> sourceBlock = std::nullopt;
    std::optional<QString> targetBlock = std::nullopt;
    std::optional<QString> context = std::nullopt;
    std::optional<QString> heading = std::nullopt;
};

// Backlinks are filed under the id of their target, in the order given, so several links to one
// note form one list. Each plain text becomes a search entry, and it is the text in which unlinked
// mentions are looked for.
std::unique_ptr<DerivedService> indexWith(const std::vector<Link> &links, const QHash<QString, QString> &plainTexts) {
    DerivedIndex record;
    int ref = 0;
    for (const Link &l : links) {
        BacklinkIndexEntry e;
        e.noteId = QString::fromLatin1(l.source);
        e.targetNoteId = QString::fromLatin1(l.target);
        e.sourceBlockId = l.sourceBlock;
        e.targetBlockId = l.targetBlock;
        e.context = l.context;
        e.targetHeading = l.heading;
        // A running number keeps links with the same two ends apart: four links get r0 to r3.
        e.refId = QStringLiteral("r%1").arg(ref++);
        e.kind = QStringLiteral("wiki");
        record.backlinks[e.targetNoteId].append(e);
    }
    for (auto it = plainTexts.cbegin(); it != plainTexts.cend(); ++it) {
        SearchIndexEntry s;
        s.noteId = it.key();
        // The id stands in for the title here. Display titles such as "Alpha" are set on the
        // NoteEntry objects instead.
        s.title = it.key();
        s.plainText = it.value();
        record.search[it.key()] = s;
    }
    return test::loadedDerivedService(record);
}

// The id goes in as a file name, "a" as "a.md.enc", and inputs() gives the tab a function that
// turns the path back into the id. The locked flag is stored as hasNp.
std::shared_ptr<NoteEntry> note(const QString &id, const QString &title, bool locked = false, QStringList tags = {}) {
    auto meta = std::make_shared<NoteMeta>(title);
    meta->hasNp = locked;
    meta->tags = std::move(tags);
    return std::make_shared<NoteEntry>(id + QStringLiteral(".md.enc"), meta, QString());
}

// The pane as the tab sees it: it records what it is asked and answers related notes after
// a delay it is told.
class FakeHost : public LinksTabHost {
public:
    // Answer of canOpenNoteAtBlock. Changing it sends no signal, so a tab already shown has to be
    // rebuilt to notice.
    bool blocks = true;
    QStringList calls;
    // Ids returned for whatever title is asked, with repeats left in, so that merging them is up
    // to the tab.
    QStringList byTitle;
    QHash<QString, RelatedNoteHits> relatedAnswers;
    // Delay for each note id. An id without an entry is answered without waiting on a timer.
    QHash<QString, int> relatedDelayMs;
    bool relatedFails = false;
    // Kept apart from calls, so that a related query does not disturb tests that compare calls
    // with an exact list.
    QStringList relatedAsked;

    void openNote(const std::shared_ptr<NoteEntry> &n) override { calls << "open:" + n->title(); }
    bool canOpenNoteAtBlock() const override { return blocks; }
    void openNoteAtBlock(const std::shared_ptr<NoteEntry> &n, const QString &block) override {
        calls << "openAt:" + n->title() + "#" + block;
    }
    void applySuggestion(const QString &mention, int occurrence, const QString &title, const QString &before,
                         const QString &after) override {
        // The parts are joined by slashes: mention, occurrence, title, text before, text after.
        // Title and both contexts go in through one arg() call, so a "%4" inside the title would
        // not be taken for a place marker.
        calls << QStringLiteral("apply:%1/%2/%3/%4/%5").arg(mention).arg(occurrence).arg(title, before, after);
    }
    void openNoteById(const QString &id) override { calls << "openId:" + id; }
    QStringList backlinksByTitle(const QString &title) override {
        calls << "byTitle:" + title;
        return byTitle;
    }
    // The id is taken by value because the coroutine may still need it after the caller's own
    // string is gone.
    QCoro::Task<RelatedNoteHits> findRelated(QString noteId) override {
        relatedAsked << noteId;
        // Delay, answer and failure are read before the wait. A test may then change the fields
        // for the next query without altering one already under way.
        const int delay = relatedDelayMs.value(noteId, 0);
        const RelatedNoteHits answer = relatedAnswers.value(noteId);
        const bool fails = relatedFails;
        if (delay > 0) {
            // The timer lives in the coroutine's frame, so it survives the suspension and goes
            // away with the coroutine.
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delay);
            co_await timer;
        }
        // Thrown after the delay, so a failure can arrive late as well. The task keeps the
        // exception and rethrows it where it is awaited.
        if (fails)
            throw std::runtime_error("embedding index not ready");
        co_return answer;
    }
};

class LinksTabTest : public ::testing::Test {
protected:
    test::EnglishTexts texts;
    FakeHost host;
    std::unique_ptr<DerivedService> derived;
    // "Deep Work" has four tags, one more than a row shows. The order matters too: a later test
    // reaches Beta as notes[3].
    QList<std::shared_ptr<NoteEntry>> notes{note("open", "Open"), note("deep", "Deep Work", false, {"focus", "craft", "time", "extra"}),
                                            note("a", "Alpha"), note("b", "Beta")};
    // Declared last and therefore destroyed first, while the derived service and the host it
    // points to still exist.
    std::unique_ptr<LinksTab> tab;

    // For a note other than "open" the id doubles as the title. The list is handed over as an
    // implicitly shared copy, so a later append to notes reaches the tab only through setInputs.
    LinksTabInputs inputs(const QString &noteId = QStringLiteral("open"), int segment = 0) {
        LinksTabInputs in;
        in.noteTitle = noteId == "open" ? QStringLiteral("Open") : noteId;
        in.noteId = noteId;
        in.paperColorHex = QStringLiteral("#FFFFFF");
        in.notes = notes;
        in.noteIdOf = [](const QString &path) { return NoteEntry::idFromFile(path); };
        in.initialSegment = segment;
        in.derived = derived.get();
        in.host = &host;
        return in;
    }
    // Set derived before calling this, since the tab is given the bare pointer. A failed ASSERT
    // leaves just this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void show(int segment = 0) {
        tab = std::make_unique<LinksTab>(inputs(QStringLiteral("open"), segment));
        tab->resize(380, 600);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    }
    // Presses the middle of the widget, then runs pending events so that work queued by the click
    // is done before the next check.
    void click(QWidget *w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        QCoreApplication::processEvents();
    }
    void clickSegment(int i) { click(tab->segmentButton(i)); }
    // Reads the "title" property of the rows in the order the tab lists them, without relying on
    // how a title is painted.
    QStringList rowTitles() const {
        QStringList out;
        for (QWidget *r : tab->rows())
            out << r->property("title").toString();
        return out;
    }
    template <class W = QWidget>
    W *in(QWidget *row, const char *name) const {
        return row->findChild<W *>(QString::fromLatin1(name));
    }
};

TEST_F(LinksTabTest, TheInitialSegmentIsClampedAndTheBarSwitches) {
    derived = indexWith({}, {});
    // With segments 0 to 3, a request for 7 ends at 3 and -1 at 0, while 2 is kept.
    for (const auto &[asked, shown] : std::vector<std::pair<int, int>>{{7, 3}, {-1, 0}, {2, 2}}) {
        tab = std::make_unique<LinksTab>(inputs(QStringLiteral("open"), asked));
        EXPECT_EQ(tab->currentSegment(), shown) << asked;
    }
    show();
    EXPECT_EQ(tab->segmentButton(0)->toolTip(), "Incoming");
    EXPECT_EQ(tab->segmentButton(3)->toolTip(), "Related Notes");
    clickSegment(1);
    EXPECT_EQ(tab->currentSegment(), 1);
    EXPECT_EQ(tab->emptyTitle(), "No outgoing links");
    EXPECT_EQ(tab->emptyHint(), "Use [[Note Name]] in this note to link others");
    clickSegment(0);
    EXPECT_EQ(tab->emptyTitle(), "No incoming links");
    // The title inside the brackets comes from noteTitle in the inputs.
    EXPECT_EQ(tab->emptyHint(), "When other notes reference this page via [[Open]], they will appear here");
}

TEST_F(LinksTabTest, TheHighlightSlidesToTheTappedSegment) {
    derived = indexWith({}, {});
    ASSERT_NO_FATAL_FAILURE(show());
    QWidget *highlight = tab->segmentHighlight();
    ASSERT_TRUE(highlight);
    // The highlight takes its place once the bar has been laid out, so its geometry is waited for
    // rather than read at once.
    ASSERT_TRUE(test::waitUntil([&] { return highlight->geometry() == tab->segmentButton(0)->geometry(); }))
        << "it starts under the current segment";
    EXPECT_TRUE(highlight->isVisible());

    QElapsedTimer clock;
    clickSegment(2);
    clock.start();
    EXPECT_EQ(tab->currentSegment(), 2) << "the segment changes at once";
    EXPECT_TRUE(tab->segmentButton(2)->property("selected").toBool());
    auto *move = tab->findChild<QVariantAnimation *>(QStringLiteral("linksHighlightMove"));
    ASSERT_TRUE(move);
    ASSERT_EQ(move->state(), QAbstractAnimation::Running);
    EXPECT_EQ(move->duration(), 150);
    // The end value is the index of the segment, not a position in pixels.
    EXPECT_EQ(move->endValue().toDouble(), 2.0);
    EXPECT_NE(highlight->geometry(), tab->segmentButton(2)->geometry()) << "it has yet to get there";

    ASSERT_TRUE(test::waitUntil([&] { return move->state() == QAbstractAnimation::Stopped; }));
    // The clock starts after the click has been processed, when the animation is already running.
    // The 40 ms of slack cover that lost start, so 110 ms are enough.
    EXPECT_GE(clock.elapsed(), 150 - 40);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(highlight->geometry(), tab->segmentButton(2)->geometry());

    // The bar keeps the highlight under its segment when it is laid out anew.
    tab->resize(300, 600);
    // A quarter of 300 is 75, so a button narrower than that shows that the new layout has been
    // applied. The highlight is then compared without another wait: it has to move along with the
    // buttons.
    ASSERT_TRUE(test::waitUntil([&] { return tab->segmentButton(2)->width() < 300 / 4; }));
    EXPECT_EQ(highlight->geometry(), tab->segmentButton(2)->geometry());
}

TEST_F(LinksTabTest, ASegmentsLabelShowsAfterHovering) {
    derived = indexWith({}, {});
    ASSERT_NO_FATAL_FAILURE(show());
    // The pointer just rests on the button; Qt shows the tooltip after a delay of its own, hence
    // the wait of up to two seconds.
    QTest::mouseMove(tab->segmentButton(2));
    ASSERT_TRUE(test::waitUntil([&] { return QToolTip::isVisible(); }, 2s));
    EXPECT_EQ(QToolTip::text(), "Unlinked");
}

TEST_F(LinksTabTest, OutgoingRowsPerTargetBlockOpenAtTheBlockAndMarkMissingNotes) {
    // Four links give three rows. The second and third share a target block and merge, keeping the
    // heading that just one of them carries; the first names no block and stays a row of its own.
    derived = indexWith({{"open", "a"},
                         {"open", "a", std::nullopt, QStringLiteral("block-12345678"), std::nullopt, QStringLiteral("Intro")},
                         {"open", "a", std::nullopt, QStringLiteral("block-12345678")},
                         {"open", "gone-note-id"}},
                        {});
    ASSERT_NO_FATAL_FAILURE(show(1));
    EXPECT_EQ(rowTitles(), (QStringList{"Alpha", "Alpha", "gone-note-id"}));
    EXPECT_EQ(tab->badgeText(1), "3");
    EXPECT_TRUE(tab->badgeWarns(1)) << "a link to a missing note turns the badge orange";
    const auto rows = tab->rows();
    EXPECT_FALSE(in(rows[0], "linksBlockChip"));
    ASSERT_TRUE(in<QLabel>(rows[1], "linksBlockChip"));
    // Block ids are cut after eight characters: "block-12345678" becomes "block-12" and an
    // ellipsis.
    EXPECT_EQ(in<QLabel>(rows[1], "linksBlockChip")->text(), QStringLiteral("block-12…"));
    ASSERT_TRUE(in<QLabel>(rows[1], "linksHeadingChip"));
    EXPECT_EQ(in<QLabel>(rows[1], "linksHeadingChip")->toolTip(), "Heading link");
    ASSERT_TRUE(in<QLabel>(rows[2], "linksNotCreated"));
    EXPECT_EQ(in<QLabel>(rows[2], "linksNotCreated")->text(), "Not Created");

    // The row with a block opens at it and the plain row opens the note. The third click leaves no
    // entry, as no note in the list has that id.
    click(rows[1]);
    click(rows[0]);
    click(tab->rows()[2]);
    EXPECT_EQ(host.calls, (QStringList{"openAt:Alpha#block-12345678", "open:Alpha"})) << "a missing note does nothing";
}

TEST_F(LinksTabTest, WithoutBlockOpeningOutgoingRowsShowNoHeadingAndOpenTheNote) {
    host.blocks = false;
    // The link has both a block and a heading, so the missing chip and the plain open follow from
    // the host's answer, not from the data.
    derived = indexWith({{"open", "a", std::nullopt, QStringLiteral("b1"), std::nullopt, QStringLiteral("Intro")}}, {});
    ASSERT_NO_FATAL_FAILURE(show(1));
    ASSERT_EQ(tab->rows().size(), 1);
    EXPECT_FALSE(in(tab->rows()[0], "linksHeadingChip"));
    click(tab->rows()[0]);
    EXPECT_EQ(host.calls, QStringList{"open:Alpha"});
}

TEST_F(LinksTabTest, IncomingRowsPerSourceBlockWithAnchorContextAndTags) {
    // Two links come from block s1 and one from s2, so three links make two rows. The first row
    // takes its anchor and context from the one s1 link that has them.
    const std::vector<Link> links = {
        {"deep", "open", QStringLiteral("s1"), QStringLiteral("anchor-block-1"), QStringLiteral("see the OPEN plan"), std::nullopt},
        {"deep", "open", QStringLiteral("s1"), std::nullopt, std::nullopt, std::nullopt},
        {"deep", "open", QStringLiteral("s2"), std::nullopt, std::nullopt, std::nullopt},
    };
    derived = indexWith(links, {});
    ASSERT_NO_FATAL_FAILURE(show(0));
    ASSERT_EQ(rowTitles(), (QStringList{"Deep Work", "Deep Work"})) << "two source blocks, two rows";
    QWidget *first = tab->rows()[0];
    ASSERT_TRUE(in<QLabel>(first, "linksAnchorChip"));
    EXPECT_EQ(in<QLabel>(first, "linksAnchorChip")->text(), QStringLiteral("anchor-b…"));
    EXPECT_EQ(in<QLabel>(first, "linksAnchorChip")->toolTip(), "References this block of the current note");
    ASSERT_TRUE(in<QLabel>(first, "linksContext"));
    EXPECT_TRUE(in<QLabel>(first, "linksContext")->text().contains("font-weight:600; background-color:"));
    // The title "Open" is found in the context regardless of case, and the marked word keeps its
    // own capitals.
    EXPECT_TRUE(in<QLabel>(first, "linksContext")->text().contains(">OPEN</span> plan"));
    ASSERT_TRUE(in<QLabel>(first, "linksTags"));
    // The first three of the note's four tags are shown; "extra" is left out.
    EXPECT_EQ(in<QLabel>(first, "linksTags")->text(), QStringLiteral("focus · craft · time"));
    click(first);
    // The click goes to s1, the block the link is written in, and not to the anchor block of the
    // current note.
    EXPECT_EQ(host.calls, QStringList{"openAt:Deep Work#s1"});

    // Without block opening: one row per source note, opened at the target block.
    host.blocks = false;
    host.calls.clear();
    // The tab asks the host about block opening again while rebuilding; the same three links then
    // collapse into one row.
    tab->rebuild();
    ASSERT_EQ(rowTitles(), QStringList{"Deep Work"});
    EXPECT_FALSE(in(tab->rows()[0], "linksAnchorChip"));
    click(tab->rows()[0]);
    EXPECT_EQ(host.calls, QStringList{"open:Deep Work"}) << "the host cannot open at a block";
}

TEST_F(LinksTabTest, WithoutTheIndexIncomingComesFromTheTitleAndThereAreNoSuggestions) {
    // A service that was given no index, unlike indexWith({}, {}), which loads an empty one.
    derived = std::make_unique<DerivedService>();
    // The repeated "a" must give one row, and "zzz", which is not in the note list, is shown by
    // its id.
    host.byTitle = {"a", "a", "zzz"};
    ASSERT_NO_FATAL_FAILURE(show(0));
    EXPECT_EQ(rowTitles(), (QStringList{"Alpha", "zzz"}));
    // Checks that the title was asked for, without fixing how often.
    EXPECT_TRUE(host.calls.contains("byTitle:Open"));
    EXPECT_TRUE(tab->suggestions().isEmpty());
    EXPECT_EQ(tab->badgeText(1), "0");
}

TEST_F(LinksTabTest, AnUnlinkedMentionConvertsWithItsContext) {
    derived = indexWith({}, {{"open", "Notes on deep work pays off. Alpha too."}});
    // Added before show(), because the tab works on the list it is given there. "Work" matches
    // inside "deep work" and competes with the longer title for the same words.
    notes.append(note("w", "Work"));
    ASSERT_NO_FATAL_FAILURE(show(2));
    EXPECT_EQ(tab->badgeText(2), "2");
    ASSERT_EQ(rowTitles(), (QStringList{"Deep Work", "Alpha"})) << "Work loses to the longer Deep Work";
    const auto header = tab->content()->findChild<QLabel *>("linksHeader");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->text(), "Found 2 linkable");
    QWidget *row = tab->rows()[0];
    EXPECT_EQ(in<QLabel>(row, "linksMention")->text(), QStringLiteral("\u201Cdeep work\u201D"));
    EXPECT_EQ(in<QLabel>(row, "linksLinkTo")->text(), "Link to: Deep Work");
    EXPECT_EQ(in<QToolButton>(row, "linksConvert")->toolTip(), "Convert to Link");
    click(in<QToolButton>(row, "linksConvert"));
    // The mention keeps the case it has in the text, while the title has that of the note. The 0
    // marks the first occurrence.
    EXPECT_EQ(host.calls, QStringList{"apply:deep work/0/Deep Work/Notes on / pays off. Alpha too."});
    click(tab->rows()[1]);
    // A click on the row itself converts as well. The context before the mention is cut to 24
    // characters: 29 stand before "Alpha", so the first five, "Notes", are dropped.
    EXPECT_EQ(host.calls.last(), "apply:Alpha/0/Alpha/ on deep work pays off. / too.");
    // The conversion went to the fake host, and the indexed text is still the old one.
    EXPECT_EQ(tab->suggestions().size(), 2) << "a conversion does not recompute the list";
}

TEST_F(LinksTabTest, LinkedLockedAndShortTitlesAreNeverSuggested) {
    // Each title but one has a reason to be left out: Alpha is already linked, "alpha" differs
    // from it in case alone, Secret is locked and X has a single character. AI shows that two
    // characters are enough.
    notes = {note("open", "Open"), note("a", "Alpha"), note("a2", "alpha"), note("s", "Secret", true), note("x", "X"), note("ai", "AI")};
    derived = indexWith({{"open", "a"}}, {{"open", "Alpha, Secret, X and AI."}});
    ASSERT_NO_FATAL_FAILURE(show(2));
    EXPECT_EQ(rowTitles(), QStringList{"AI"});
}

TEST_F(LinksTabTest, DismissingHidesAndResetOrShowDismissedBringsThemBack) {
    derived = indexWith({}, {{"open", "Alpha and Beta"}});
    ASSERT_NO_FATAL_FAILURE(show(2));
    ASSERT_EQ(rowTitles(), (QStringList{"Alpha", "Beta"}));
    // Rows are fetched anew for each click, because dismissing one changes the list.
    click(in<QToolButton>(tab->rows()[0], "linksIgnore"));
    EXPECT_EQ(rowTitles(), QStringList{"Beta"});
    EXPECT_EQ(tab->badgeText(2), "1");
    auto *reset = tab->content()->findChild<QToolButton *>("linksReset");
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->text(), "Reset");
    click(reset);
    EXPECT_EQ(rowTitles(), (QStringList{"Alpha", "Beta"}));

    click(in<QToolButton>(tab->rows()[0], "linksIgnore"));
    // Row 0 again on purpose: with Alpha gone, Beta has moved up into its place.
    click(in<QToolButton>(tab->rows()[0], "linksIgnore"));
    EXPECT_TRUE(tab->rows().isEmpty());
    EXPECT_EQ(tab->emptyTitle(), "No link suggestions");
    auto *showDismissed = tab->content()->findChild<QToolButton *>("linksShowDismissed");
    ASSERT_TRUE(showDismissed);
    // The count covers both dismissed suggestions. With no rows left, this button in the empty
    // state is the way back.
    EXPECT_EQ(showDismissed->text(), "Show dismissed (2)");
    click(showDismissed);
    EXPECT_EQ(rowTitles(), (QStringList{"Alpha", "Beta"}));
}

TEST_F(LinksTabTest, SuggestionsFollowAnotherNoteOrListButDismissalsStay) {
    derived = indexWith({}, {{"open", "Alpha here"}, {"b", "Open and Alpha"}});
    ASSERT_NO_FATAL_FAILURE(show(2));
    click(in<QToolButton>(tab->rows()[0], "linksIgnore"));
    EXPECT_TRUE(tab->rows().isEmpty());

    // The same list object for the same note: nothing is searched again, even though a
    // title in it changed.
    std::as_const(notes)[3]->setTitle(QStringLiteral("here"));
    tab->setInputs(inputs());
    // suggestions() still counts the dismissed Alpha, although no row shows it. Beta, now titled
    // "here", would have made it two had the text been searched again.
    EXPECT_EQ(tab->suggestions().size(), 1);

    // Another list object: searched again; the dismissed Alpha stays dismissed.
    notes.append(note("g", "Gamma"));
    // The append detached the list, so the text "Alpha here" is searched again and now also yields
    // the note retitled "here".
    tab->setInputs(inputs());
    EXPECT_EQ(tab->suggestions().size(), 2);
    EXPECT_EQ(rowTitles(), QStringList{"here"});

    // Another note: its mentions, less the dismissed key, which holds for the tab's life.
    tab->setInputs(inputs(QStringLiteral("b"), 2));
    // "Open and Alpha" gives two suggestions. Alpha was dismissed while another note was open and
    // still gets no row.
    EXPECT_EQ(tab->suggestions().size(), 2);
    EXPECT_EQ(rowTitles(), QStringList{"Open"});
}

TEST_F(LinksTabTest, RelatedNotesShowTitlesOrCutIdsAndRoundedScores) {
    derived = indexWith({}, {});
    // The second id belongs to no note in the list, so its row shows the first eight characters
    // and three dots. The scores round to whole percents: 0.876 to 88% and 0.555 to 56%.
    host.relatedAnswers["open"] = {{"a", 0.876}, {"0123456789abcdef", 0.555}};
    ASSERT_NO_FATAL_FAILURE(show(3));
    ASSERT_TRUE(test::waitUntil([&] { return !tab->relatedLoading(); }));
    EXPECT_EQ(rowTitles(), (QStringList{"Alpha", "01234567..."}));
    EXPECT_EQ(in<QLabel>(tab->rows()[0], "linksScore")->text(), "88%");
    EXPECT_EQ(in<QLabel>(tab->rows()[1], "linksScore")->text(), "56%");
    EXPECT_EQ(tab->badgeText(3), "2");
    EXPECT_EQ(tab->content()->findChild<QLabel *>("linksHeader")->text(), "2 Related Notes");
    click(tab->rows()[1]);
    // The click passes on the whole id, not the shortened text of the row.
    EXPECT_EQ(host.calls, QStringList{"openId:0123456789abcdef"});

    // Refresh: the button is disabled and spins while the query runs.
    host.relatedDelayMs["open"] = 200;
    host.relatedAnswers["open"] = {{"b", 0.6}};
    auto *refresh = tab->content()->findChild<QToolButton *>("linksRefresh");
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->toolTip(), "Find related notes");
    click(refresh);
    EXPECT_TRUE(tab->relatedLoading());
    // Looked up again because the click may have rebuilt the content, which would leave the
    // earlier pointer stale.
    refresh = tab->content()->findChild<QToolButton *>("linksRefresh");
    ASSERT_TRUE(refresh);
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_TRUE(tab->content()->findChild<QProgressBar *>("linksSpinner"));
    ASSERT_TRUE(test::waitUntil([&] { return !tab->relatedLoading(); }));
    // The new answer replaces the former rows instead of being added to them.
    EXPECT_EQ(rowTitles(), QStringList{"Beta"});
}

TEST_F(LinksTabTest, AFailedOrEmptyRelatedQueryShowsTheEmptyState) {
    derived = indexWith({}, {});
    host.relatedFails = true;
    ASSERT_NO_FATAL_FAILURE(show(3));
    // The exception has to end the loading state too, otherwise this wait would run out.
    ASSERT_TRUE(test::waitUntil([&] { return !tab->relatedLoading(); }));
    EXPECT_EQ(tab->emptyTitle(), "Click refresh to find related notes");
    EXPECT_EQ(tab->emptyHint(), "Find related notes");
    EXPECT_EQ(tab->badgeText(3), "0");
}

TEST_F(LinksTabTest, ARelatedAnswerForThePreviousNoteIsDropped) {
    derived = indexWith({}, {});
    // The first note answers after 300 ms and the second without delay, so the answers arrive in
    // the reverse order of the questions.
    host.relatedDelayMs["open"] = 300;
    host.relatedAnswers["open"] = {{"a", 0.9}};
    host.relatedAnswers["b"] = {{"deep", 0.7}};
    ASSERT_NO_FATAL_FAILURE(show(3));
    EXPECT_TRUE(tab->content()->findChild<QProgressBar *>("linksSpinner")) << "a spinner while nothing came yet";
    tab->setInputs(inputs(QStringLiteral("b"), 3));
    ASSERT_TRUE(test::waitUntil([&] { return !tab->relatedLoading(); }));
    EXPECT_EQ(rowTitles(), QStringList{"Deep Work"});
    // Waiting 400 ms outlasts the 300 ms delay, so the late answer has been delivered before the
    // rows are compared again.
    QTest::qWait(400); // the first note's answer arrives now
    EXPECT_EQ(host.relatedAsked, (QStringList{"open", "b"}));
    EXPECT_EQ(rowTitles(), QStringList{"Deep Work"}) << "the answer for the previous note must not replace it";
}

TEST_F(LinksTabTest, AnAnswerAfterTheTabIsGoneIsDropped) {
    derived = indexWith({}, {});
    host.relatedDelayMs["open"] = 100;
    host.relatedAnswers["open"] = {{"a", 0.9}};
    ASSERT_NO_FATAL_FAILURE(show(3));
    // Destroys the tab while its query is suspended. The host stays alive, so the coroutine
    // resumes after 100 ms and delivers its answer with no tab left; the test has to get through
    // that.
    tab.reset();
    QTest::qWait(200);
    EXPECT_EQ(host.relatedAsked, QStringList{"open"});
}

// A source-mode pane holding note A's text: the tab's Convert goes through the pane's
// conversion into that text.
class SourcePane : public PaneLinkEditor, public FakeHost {
public:
    QString body;
    QStringList notices;
    // Source mode makes the conversion work on the text from sourceBody() and hand the result to
    // storeSourceBody().
    bool isRichMode() const override { return false; }
    bool addWikiLinkToText(const QString &, const QString &, const QString &, const QString &) override { return false; }
    QString sourceBody() const override { return body; }
    void storeSourceBody(const QString &text) override { body = text; }
    void refresh() override {}
    void notifyChanged() override { calls << "changed"; }
    bool isShown() const override { return true; }
    // Toasts and notices share one list, so the test does not depend on which of them reports the
    // conversion.
    void showToast(const QString &text) override { notices << text; }
    void showNotice(const QString &text, int) override { notices << text; }
    void applySuggestion(const QString &mention, int occurrence, const QString &title, const QString &before,
                         const QString &after) override {
        // Replaces the recording version of FakeHost, so no "apply:" entry appears and calls holds
        // just the change notice. The pane acts as the tab's host and as the editor being changed.
        applySuggestedLink(*this, mention, occurrence, title, before, after);
    }
};

TEST_F(LinksTabTest, ConvertPutsTheWikiLinkIntoTheOpenNotesText) {
    derived = indexWith({}, {{"open", "Some deep work today."}});
    SourcePane pane;
    // The text has a heading line that the indexed text lacks, so the mention must be found in the
    // body itself and not by its position in the index.
    pane.body = QStringLiteral("# Open\n\nSome deep work today.");
    LinksTabInputs given = inputs(QStringLiteral("open"), 2);
    // Swapped in before the inputs are moved into the tab; from then on its clicks reach this pane
    // instead of the fixture's host.
    given.host = &pane;
    tab = std::make_unique<LinksTab>(std::move(given));
    tab->resize(380, 600);
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    ASSERT_EQ(rowTitles(), QStringList{"Deep Work"});
    click(in<QToolButton>(tab->rows()[0], "linksConvert"));
    EXPECT_EQ(pane.body, "# Open\n\nSome [[Deep Work]] today.");
    EXPECT_EQ(pane.calls, QStringList{"changed"});
    EXPECT_EQ(pane.notices, QStringList{"Converted to link: [[Deep Work]]"});
}

TEST(ShowBacklinks, OpensTheIncomingLinksOnlyInTheRichEditor) {
    ToolboxController controller;
    showBacklinks(false, controller);
    EXPECT_FALSE(controller.isOpen()) << "the source mode does nothing";
    // Leaves the controller closed with the outline as its last tab, so the checks below show that
    // showBacklinks picks the links tab itself.
    controller.open(kToolboxOutline);
    controller.close();
    showBacklinks(true, controller);
    EXPECT_TRUE(controller.isOpen());
    EXPECT_EQ(controller.tabIndex(), kToolboxLinks);
    EXPECT_EQ(controller.linksSegment(), LinksTab::kIncoming);
}

} // namespace
} // namespace zd
