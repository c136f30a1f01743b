// The properties tab driven with real clicks and keys: the title edited and committed, the
// pin and visibility flags, tag chips removed and added through the dialog with completion,
// the statistics from the stored document's file, the times and the security rows.
#include "views/toolbox/properties/properties_tab.h"

#include "models/note/note_entry.h"
#include "support/english_texts.h"
#include "views/tags/smart_tag_input.h"
#include "views/tags/tag_views_fixture.h"
#include "views/toolbox/properties/add_tag_dialog.h"
#include "views/reminders/note_reminder_dialog.h"
#include "ui/common/frosted_menu.h"
#include "services/reminders/reminder_history.h"
#include "support/qcoro_wait.h"
#include "views/tags/tag_recommendation_strip.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVariantAnimation>

namespace zd {
namespace {

using test::waitUntil;

// Puts a real properties tab in a window and plays the pane around it with a host that logs each
// callback. Tests prepare the host, the note's metadata and, where sizes matter, files in a
// temporary folder, then show the tab, because it takes its inputs when it is built. Clicks and
// keys go to widgets found by object name. Results are read from the host's log, from the note
// entry shared with the tab, or from the tab's labels. A subclass of the fixture adds a reminder
// history filled with records.
class FakeHost : public PropertiesTabHost {
public:
    // These four answers decide which actions the tab offers. All are on by default, as in the
    // main pane, and a test switches them off before the tab is built.
    bool toggles = true;
    bool lock = true;
    bool date = true;
    bool history = true;
    // Calls are logged in order as short texts, with the value after a colon where there is one.
    // Comparing the whole list therefore also proves that nothing else was sent.
    QStringList calls;
    // Each entry is the complete new tag list as handed over, not the single tag that was added or
    // removed.
    QList<QStringList> tagLists;
    QString text, handwriting;
    qint64 attachments = 0;

    void noteChanged() override { calls << "changed"; }
    bool hasFlagToggles() const override { return toggles; }
    void pinToggled() override { calls << "pin"; }
    void hiddenToggled() override { calls << "hidden"; }
    void kindChanged(NoteKind kind) override { calls << "kind:" + noteKindName(kind); }
    bool canToggleLock() const override { return lock; }
    void toggleLock() override { calls << "lock"; }
    bool canPickCreatedDate() const override { return date; }
    void pickCreatedDate() override { calls << "date"; }
    bool canViewHistory() const override { return history; }
    void viewHistory() override { calls << "history"; }
    void titleChanged(const QString &title) override { calls << "title:" + title; }
    void tagsChanged(const QStringList &tags) override { tagLists << tags; }
    bool takesReminderResults() const override { return true; }
    void reminderResult(const NoteReminderResult &) override { calls << "reminder"; }
    QString plainText() override { return text; }
    QString handwritingText() override { return handwriting; }
    QString noteContent() override { return text; }
    // Both arguments are ignored: the test sets the total directly, so no attachment files are
    // needed.
    qint64 attachmentBytes(const QString &, const QString &) override { return attachments; }
};

class PropertiesTabTest : public test::TagViews {
protected:
    test::EnglishTexts texts;
    FakeHost host;
    QTemporaryDir dir;
    // The same entry the tab works on, so a test can read flags the tab has set, or change
    // metadata and then refresh the tab.
    std::shared_ptr<NoteEntry> note;
    // Owned by the window, which is its parent; the fixture must not delete it.
    PropertiesTab *tab = nullptr;

    // Only the entry in memory is made. No file appears at the path, so a test that needs a size
    // or a file time has to call writeFile as well.
    std::shared_ptr<NoteEntry> makeNote(const QString &relativePath, const QString &title, QStringList tags = {}) {
        auto meta = std::make_shared<NoteMeta>(title);
        meta->tags = std::move(tags);
        return std::make_shared<NoteEntry>(dir.filePath(relativePath), meta, QString());
    }
    // Host settings and files have to be in place before this call. The ASSERT at the end leaves
    // only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void show(std::shared_ptr<NoteEntry> n) {
        note = std::move(n);
        PropertiesTabInputs in;
        in.note = note;
        in.paperColorHex = QStringLiteral("#FFFFFF");
        in.host = &host;
        in.tags = &service();
        tab = new PropertiesTab(std::move(in), window.get());
        tab->setGeometry(0, 0, 380, 700);
        tab->show();
        ASSERT_TRUE(waitUntil([&] { return tab->isVisible(); }));
    }
    // Gives null when the widget does not exist, which the tests use to check that a row or
    // section is absent.
    QWidget *part(const char *name) const { return tab->findChild<QWidget *>(QString::fromLatin1(name)); }
    QToolButton *button(const char *name) const { return tab->findChild<QToolButton *>(QString::fromLatin1(name)); }
    // Joins value and unit as the user reads them, for example "800 B". A figure without a unit
    // label gives the number alone, and a missing cell gives a text that no expected figure
    // equals.
    QString figure(const char *name) const {
        QWidget *cell = part(name);
        if (!cell)
            return QStringLiteral("<none>");
        QString out = cell->findChild<QLabel *>("propertiesFigureValue")->text();
        if (auto *unit = cell->findChild<QLabel *>("propertiesFigureUnit"))
            out += " " + unit->text();
        return out;
    }
    static void writeFile(const QString &path, int bytes) {
        // The folder has to be made first, since opening a file for writing does not create
        // missing folders.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }
};

TEST_F(PropertiesTabTest, TheTitleIsEditedAndCommittedTrimmed) {
    ASSERT_NO_FATAL_FAILURE(show(makeNote("a.md.enc", "Plan")));
    EXPECT_TRUE(tab->titleLabel()->isVisible());
    test::click(tab->titleLabel());
    // The field takes the focus some time after the click, and keys sent earlier could be lost.
    ASSERT_TRUE(waitUntil([&] { return tab->titleField()->hasFocus(); }));
    EXPECT_EQ(tab->titleField()->placeholderText(), "Enter title...");

    // Only blanks around it changed: nothing is sent.
    tab->titleField()->selectAll();
    // The typed text trims to "Plan", which equals the present title, so committing it must not
    // reach the host.
    QTest::keyClicks(tab->titleField(), QStringLiteral("  Plan  "));
    QTest::keyClick(tab->titleField(), Qt::Key_Return);
    EXPECT_FALSE(tab->editingTitle());
    EXPECT_TRUE(host.calls.isEmpty());

    // A new title, committed by moving the focus away.
    test::click(tab->titleLabel());
    ASSERT_TRUE(waitUntil([&] { return tab->titleField()->hasFocus(); }));
    tab->titleField()->selectAll();
    QTest::keyClicks(tab->titleField(), QStringLiteral(" Big plan "));
    // Any other widget that can take the focus would do; no Return key is pressed here, so the
    // commit comes from the loss of focus alone.
    button("propertiesAddTag")->setFocus();
    ASSERT_TRUE(waitUntil([&] { return !tab->editingTitle(); }));
    EXPECT_EQ(host.calls, QStringList{"title:Big plan"});

    // Emptied: sent as the empty text.
    test::click(tab->titleLabel());
    ASSERT_TRUE(waitUntil([&] { return tab->titleField()->hasFocus(); }));
    tab->titleField()->selectAll();
    QTest::keyClick(tab->titleField(), Qt::Key_Backspace);
    QTest::keyClick(tab->titleField(), Qt::Key_Return);
    // Nothing follows the colon: an emptied title is passed on and not treated as a cancelled
    // edit. Only the last entry is compared, because the log still holds the earlier title.
    EXPECT_EQ(host.calls.last(), "title:");
}

TEST_F(PropertiesTabTest, QuickActionsFlipTheFlagsAndTellThePane) {
    ASSERT_NO_FATAL_FAILURE(show(makeNote("a.md.enc", "Plan")));
    QToolButton *pin = button("propertiesPin");
    ASSERT_TRUE(pin);
    EXPECT_TRUE(pin->text().endsWith("Pin"));
    test::click(pin);
    // The host only logs the call, so the flag must have been set by the tab itself.
    EXPECT_TRUE(note->meta().pinned);
    EXPECT_EQ(host.calls, QStringList{"pin"});
    // Looked up again, because the click may have rebuilt the row and left the old pointer dead.
    ASSERT_TRUE(button("propertiesPin"));
    EXPECT_TRUE(button("propertiesPin")->text().endsWith("Pinned"));
    EXPECT_TRUE(button("propertiesPin")->property("highlighted").toBool());

    EXPECT_TRUE(button("propertiesVisibility")->text().endsWith("Visible"));
    test::click(button("propertiesVisibility"));
    EXPECT_TRUE(note->meta().hidden);
    EXPECT_TRUE(button("propertiesVisibility")->text().endsWith("Hidden"));
    // The parentheses keep the preprocessor from splitting the braced list at its comma into
    // separate macro arguments.
    EXPECT_EQ(host.calls, (QStringList{"pin", "hidden"}));
}

TEST_F(PropertiesTabTest, AQuickActionsHighlightFollowsItsFlagOverTheChange) {
    ASSERT_NO_FATAL_FAILURE(show(makeNote("a.md.enc", "Plan")));
    // The animation exists only once a button has had something to animate, so null here means
    // that the look was drawn without a transition.
    const auto animationOf = [](QWidget *w) {
        return w ? w->findChild<QVariantAnimation *>(QStringLiteral("highlightAnimation")) : nullptr;
    };
    EXPECT_FALSE(animationOf(button("propertiesPin"))) << "the first look is drawn whole";
    EXPECT_EQ(button("propertiesPin")->property("look").toDouble(), 0.0);

    QElapsedTimer clock;
    test::click(button("propertiesPin"));
    // Started after the click returned, when the animation was already running; hence the
    // allowance of 40 ms in the lower bound, 150 - 40 = 110.
    clock.start();
    EXPECT_TRUE(note->meta().pinned) << "the flag changes at once";
    EXPECT_EQ(host.calls, QStringList{"pin"});
    QToolButton *pin = button("propertiesPin");
    ASSERT_TRUE(pin);
    EXPECT_TRUE(pin->property("highlighted").toBool());
    QVariantAnimation *change = animationOf(pin);
    ASSERT_TRUE(change);
    ASSERT_EQ(change->state(), QAbstractAnimation::Running);
    EXPECT_EQ(change->duration(), 150);
    EXPECT_EQ(change->endValue().toDouble(), 1.0);
    EXPECT_LT(pin->property("look").toDouble(), 1.0) << "it starts from the plain look";
    EXPECT_FALSE(animationOf(button("propertiesVisibility"))) << "the other action stays as it was";
    ASSERT_TRUE(waitUntil([&] { return change->state() == QAbstractAnimation::Stopped; }));
    EXPECT_GE(clock.elapsed(), 150 - 40);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(pin->property("look").toDouble(), 1.0);

    // Unpinned: back to the plain look.
    test::click(pin);
    EXPECT_FALSE(note->meta().pinned);
    // Both the button and its animation are fetched anew after the second click, since the old
    // ones may have been replaced.
    pin = button("propertiesPin");
    change = animationOf(pin);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->endValue().toDouble(), 0.0);
    ASSERT_TRUE(waitUntil([&] { return change->state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(pin->property("look").toDouble(), 0.0);

    // Another note starts from its own look.
    auto other = makeNote("b.md.enc", "Other");
    // Set before the note is handed over. The visibility button goes from plain to highlighted,
    // but because the note itself changed, that must not count as a change to animate.
    other->meta().hidden = true;
    PropertiesTabInputs in;
    in.note = other;
    in.paperColorHex = QStringLiteral("#FFFFFF");
    in.host = &host;
    in.tags = &service();
    tab->setInputs(std::move(in));
    ASSERT_TRUE(button("propertiesVisibility"));
    EXPECT_TRUE(button("propertiesVisibility")->property("highlighted").toBool());
    EXPECT_FALSE(animationOf(button("propertiesVisibility")));
    EXPECT_EQ(button("propertiesVisibility")->property("look").toDouble(), 1.0);
}

TEST_F(PropertiesTabTest, ASeparateWindowHasNoQuickActionsAndNoTappableLockOrDate) {
    // All four have to be set before the tab is shown, since it is built from these answers.
    host.toggles = false;
    host.lock = false;
    host.date = false;
    host.history = false;
    auto n = makeNote("a.md.enc", "Plan");
    // Without a time there would be no row for the creation date to click on.
    n->meta().createdMs = QDateTime::currentMSecsSinceEpoch() - 3'600'000;
    ASSERT_NO_FATAL_FAILURE(show(n));
    EXPECT_FALSE(part("propertiesQuickActions"));
    EXPECT_FALSE(part("propertiesHistory"));
    ASSERT_TRUE(part("propertiesCreated"));
    EXPECT_FALSE(part("propertiesCreated")->property("tappable").toBool());
    // The clicks are still sent: a row that only looks inactive but passes the tap on would show
    // up in the log.
    test::click(part("propertiesCreated"));
    test::click(part("propertiesLock"));
    EXPECT_FALSE(part("propertiesLock")->property("tappable").toBool());
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(PropertiesTabTest, CreatedDateLockAndHistoryGoToThePane) {
    auto n = makeNote("a.md.enc", "Plan");
    // Eight days and 61 minutes lie clear of the limits at 7 days and 60 minutes, so the moments
    // that pass during the test do not change the wording.
    n->meta().createdMs = QDateTime::currentMSecsSinceEpoch() - 8 * 86'400'000LL;
    n->meta().updatedMs = QDateTime::currentMSecsSinceEpoch() - 61 * 60'000LL;
    ASSERT_NO_FATAL_FAILURE(show(n));
    // When several labels share the name, their texts come joined by a bar, in the order shown.
    EXPECT_EQ(tab->textOf("propertiesTimeRelative"), "1 week ago|1 hour ago");
    EXPECT_EQ(tab->textOf("propertiesTimeLabel"), "Created|Modified");
    EXPECT_TRUE(part("propertiesCreated")->property("lineBelow").toBool());
    test::click(part("propertiesCreated"));
    // The modified row is clicked as well, yet leaves no entry in the log below: only the creation
    // date can be picked.
    test::click(part("propertiesModified"));
    test::click(part("propertiesLock"));
    test::click(part("propertiesViewSnapshots"));
    EXPECT_EQ(host.calls, (QStringList{"date", "lock", "history"}));
    EXPECT_EQ(tab->textOf("propertiesLockStatus"), "Not Set");
    EXPECT_EQ(tab->textOf("propertiesEncryptionStatus"), "Not Enabled");
    // The note is not encrypted, so there are no parameters to unfold.
    EXPECT_FALSE(part("propertiesTechnicalToggle"));
}

TEST_F(PropertiesTabTest, TechnicalParametersOfAnEncryptedNote) {
    auto n = makeNote("a.md.enc", "Plan");
    n->meta().enc = true;
    n->meta().hasNp = true;
    n->meta().alg = QStringLiteral("AES-256-GCM");
    ASSERT_NO_FATAL_FAILURE(show(n));
    EXPECT_EQ(tab->textOf("propertiesEncryptionStatus"), "Enabled");
    EXPECT_EQ(tab->textOf("propertiesLockStatus"), "Set");
    QToolButton *toggle = button("propertiesTechnicalToggle");
    ASSERT_TRUE(toggle);
    // The section is built even while folded, so it is tested for being hidden, not for being
    // absent.
    EXPECT_FALSE(part("propertiesTechnical")->isVisible()) << "collapsed at first";
    test::click(toggle);
    EXPECT_TRUE(part("propertiesTechnical")->isVisible());
    // A second row would add a bar and another value, so the bare algorithm name proves that there
    // is just one.
    EXPECT_EQ(tab->textOf("propertiesTechnicalValue"), "AES-256-GCM") << "an empty salt has no row";
}

TEST_F(PropertiesTabTest, NoTimesShowNoTimeInfo) {
    ASSERT_NO_FATAL_FAILURE(show(makeNote("missing.md.enc", "Plan")));
    // With neither a file nor stored times there is nothing to take a time from.
    EXPECT_FALSE(tab->fileStat());
    ASSERT_TRUE(part("propertiesNoTime"));
    EXPECT_EQ(tab->textOf("propertiesNoTime"), "No time info");
}

TEST_F(PropertiesTabTest, StatisticsOfAnEmptyNote) {
    ASSERT_NO_FATAL_FAILURE(show(makeNote("missing.md.enc", "Plan")));
    EXPECT_EQ(figure("propertiesWords"), "0");
    EXPECT_EQ(figure("propertiesCharacters"), "0");
    EXPECT_EQ(figure("propertiesSize"), "-");
    // Zero words still count as one minute, the lower limit of the reading time.
    EXPECT_EQ(figure("propertiesReading"), "1 min");
    EXPECT_FALSE(part("propertiesHandwriting"));
}

TEST_F(PropertiesTabTest, TheStoredDocumentBesideTheNoteGivesTheSizeEvenInAFolderNamedMd) {
    // The folder's name holds ".md": only the file name's suffix may change.
    const QString notePath = "old.md.notes/plan.md.enc";
    // The two files differ in size, 10 bytes against 800, so the figure tells which of them was
    // measured.
    writeFile(dir.filePath(notePath), 10);
    writeFile(dir.filePath("old.md.notes/plan.json.enc"), 800);
    host.text = QStringLiteral("one two three");
    host.handwriting = QStringLiteral("ink words");
    ASSERT_NO_FATAL_FAILURE(show(makeNote(notePath, "Plan")));
    ASSERT_TRUE(tab->fileStat());
    EXPECT_EQ(tab->fileStat()->size, 800);
    EXPECT_EQ(figure("propertiesSize"), "800 B");
    EXPECT_TRUE(part("propertiesSize")->toolTip().isEmpty());
    EXPECT_EQ(figure("propertiesWords"), "3");
    // The blanks do not count: 3 + 3 + 5 letters make 11.
    EXPECT_EQ(figure("propertiesCharacters"), "11");
    // The two handwritten words are reported on their own line and are not added to the 3 typed
    // ones.
    EXPECT_EQ(tab->textOf("propertiesHandwriting"), "Includes handwriting: 2");
    EXPECT_EQ(tab->textOf("propertiesPath"), dir.filePath("old.md.notes/plan.json.enc"));
    EXPECT_FALSE(part("propertiesNoTime")) << "the file's time stands in for the modified time";
    // The entry has no times of its own, so only the modified row appears; the file's time is not
    // offered as a creation date.
    EXPECT_EQ(tab->textOf("propertiesTimeLabel"), "Modified");
}

TEST_F(PropertiesTabTest, AttachmentsAddToTheSizeWithATooltip) {
    writeFile(dir.filePath("plan.json.enc"), 800);
    host.attachments = 2048;
    ASSERT_NO_FATAL_FAILURE(show(makeNote("plan.md.enc", "Plan")));
    // 800 + 2048 = 2848 bytes, and 2848 / 1024 = 2.78, shown as 2.8 KB. The tooltip keeps the two
    // parts apart.
    EXPECT_EQ(figure("propertiesSize"), "2.8 KB");
    EXPECT_EQ(part("propertiesSize")->toolTip(), "Text 800 B · Attachments 2.0 KB");
}

TEST_F(PropertiesTabTest, TheCopyActionPutsThePathOnTheClipboard) {
    ASSERT_NO_FATAL_FAILURE(show(makeNote("plan.md.enc", "Plan")));
    test::click(button("propertiesCopyPath"));
    // The copied path is that of the stored document, worked out from the note's name. Neither
    // file exists here, so copying does not depend on one.
    EXPECT_EQ(QApplication::clipboard()->text(), dir.filePath("plan.json.enc"));
    EXPECT_EQ(toastText(), "Path copied");
}

TEST_F(PropertiesTabTest, TagChipsTakeThePaletteInTurnAndRemoveTheirTag) {
    ASSERT_NO_FATAL_FAILURE(show(makeNote("a.md.enc", "Plan", {"t1", "t2", "t3", "t4", "t5", "t6", "t7"})));
    // Seven tags are one more than the palette holds, so the last chip shows the wrap-around.
    const auto chips = tab->findChildren<QWidget *>("propertiesTagChip");
    ASSERT_EQ(chips.size(), 7);
    EXPECT_EQ(chips[0]->property("colour"), chips[6]->property("colour")) << "the seventh tag takes the first colour again";
    EXPECT_NE(chips[0]->property("colour"), chips[1]->property("colour"));
    test::click(chips[2]->findChild<QToolButton *>("propertiesTagRemove"));
    ASSERT_EQ(host.tagLists.size(), 1);
    // The other tags keep their order; only the third one is missing from the list handed over.
    EXPECT_EQ(host.tagLists[0], (QStringList{"t1", "t2", "t4", "t5", "t6", "t7"}));
}

TEST_F(PropertiesTabTest, AddTagOffersCompletionsWithTheirPathAndEnterStoresIt) {
    graph().addTag(test::node("work"));
    // Given "work" as its parent, so that exactly one of the two matches has a path to show.
    graph().addTag(test::node("workshop", {"work"}));
    graph().addTag(test::node("play"));
    ASSERT_NO_FATAL_FAILURE(show(makeNote("a.md.enc", "Plan", {"play"})));
    test::click(button("propertiesAddTag"));
    ASSERT_TRUE(waitUntil([&] { return tab->addTagDialog() && tab->addTagDialog()->isVisible(); }));
    AddTagDialogContent *dialog = tab->addTagDialog();
    EXPECT_LE(dialog->width(), AddTagDialogContent::kMaxWidth);
    QLineEdit *field = dialog->input()->field();
    EXPECT_EQ(field->placeholderText(), "Enter tag name...");
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("wo"));
    // The completions may appear some time after typing, so the test waits for the list before it
    // reads the matches.
    ASSERT_TRUE(waitUntil([&] { return dialog->input()->list() != nullptr; }, std::chrono::seconds(2)));
    QStringList offered;
    for (const TagMatch &m : dialog->input()->matches())
        offered << m.tagId;
    EXPECT_EQ(offered, (QStringList{"work", "workshop"}));
    const auto paths = dialog->input()->list()->findChildren<QLabel *>("smartTagInputPath");
    // "work" is at the top level and gets no path label, which leaves the one for its child.
    ASSERT_EQ(paths.size(), 1);
    EXPECT_EQ(paths[0]->text(), "work") << "the child shows its place under work";
    // Only "wo" was typed, yet "work" is stored: Enter takes the first completion offered and not
    // the raw text.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(host.tagLists.size(), 1);
    EXPECT_EQ(host.tagLists[0], (QStringList{"play", "work"}));
    ASSERT_TRUE(waitUntil([&] { return !tab->addTagDialog(); })) << "adding closes the dialog";
}

TEST_F(PropertiesTabTest, AddingATagTheNoteHasClosesAndChangesNothing) {
    graph().addTag(test::node("play"));
    ASSERT_NO_FATAL_FAILURE(show(makeNote("a.md.enc", "Plan", {"play"})));
    test::click(button("propertiesAddTag"));
    ASSERT_TRUE(waitUntil([&] { return tab->addTagDialog() && tab->addTagDialog()->isVisible(); }));
    AddTagDialogContent *dialog = tab->addTagDialog();
    // Set directly, without typing. Trimmed, the text equals the tag the note already has, so the
    // dialog closes without sending a list.
    dialog->input()->field()->setText(QStringLiteral("  play "));
    test::click(dialog->addButton());
    EXPECT_TRUE(host.tagLists.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !tab->addTagDialog(); }));

    // Cancel closes too; an empty field adds nothing.
    test::click(button("propertiesAddTag"));
    ASSERT_TRUE(waitUntil([&] { return tab->addTagDialog() && tab->addTagDialog()->isVisible(); }));
    test::click(tab->addTagDialog()->addButton());
    EXPECT_TRUE(tab->addTagDialog()) << "an empty name does not close it";
    test::click(tab->addTagDialog()->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return !tab->addTagDialog(); }));
    EXPECT_TRUE(host.tagLists.isEmpty());
}

TEST_F(PropertiesTabTest, ATaskShowsItsDueLineAndTheKindBadge) {
    auto n = makeNote("a.md.enc", "Plan");
    n->meta().kind = NoteKind::Task;
    // The extra minute keeps the time clear of the two-hour limit, and whole hours are counted, so
    // 2 hours and 1 minute reads as 2 hours.
    n->meta().dueDateMs = QDateTime::currentMSecsSinceEpoch() - 2 * 3'600'000LL - 60'000;
    ASSERT_NO_FATAL_FAILURE(show(n));
    EXPECT_EQ(tab->textOf("propertiesKindLabel"), "Task");
    EXPECT_EQ(tab->textOf("propertiesDue"), "Overdue by 2 hours");
    n->meta().kind = NoteKind::Note;
    // The metadata was changed behind the tab's back, so it has to be told to read it again. The
    // due date is still set; the row goes because the note is no longer a task.
    tab->refresh();
    EXPECT_FALSE(part("propertiesDueRow"));
    EXPECT_EQ(tab->textOf("propertiesKindLabel"), "Note");
}

TEST_F(PropertiesTabTest, TheDialogShowsTheFirstFiveRecommendationsAndAdoptsOne) {
    QList<TagNode> nodes{test::node("play")};
    // Six tags are recommended, one more than the dialog shows, so the count below proves the cut.
    for (const char *id : {"r1", "r2", "r3", "r4", "r5", "r6"})
        nodes << test::node(id);
    service().load(nodes, {});
    QList<TagRecommendation> answer;
    for (const char *id : {"r1", "r2", "r3", "r4", "r5", "r6"})
        answer << test::rec(id);
    // Provided before the dialog opens, because the dialog asks for its recommendations on its
    // own.
    service().setRecommendationProviders({std::make_shared<test::FixedRecommendations>(answer)});
    host.text = QStringLiteral("some note text");
    ASSERT_NO_FATAL_FAILURE(show(makeNote("a.md.enc", "Plan", {"play"})));
    test::click(button("propertiesAddTag"));
    // The null check comes first, so the state is not asked of a dialog that is not there yet.
    ASSERT_TRUE(waitUntil([&] { return tab->addTagDialog() && !tab->addTagDialog()->loading(); }, std::chrono::seconds(3)));
    AddTagDialogContent *dialog = tab->addTagDialog();
    EXPECT_EQ(dialog->recommendations().size(), AddTagDialogContent::kRecommendationCount);
    ASSERT_TRUE(dialog->strip());
    ASSERT_FALSE(dialog->strip()->chips().isEmpty());
    test::click(dialog->strip()->chips().first());
    ASSERT_EQ(host.tagLists.size(), 1);
    // One click on a chip is enough: the tag joins the note's own and the dialog closes, without
    // the add button.
    EXPECT_EQ(host.tagLists[0], (QStringList{"play", "r1"}));
    ASSERT_TRUE(waitUntil([&] { return !tab->addTagDialog(); }));
}

TEST_F(PropertiesTabTest, TheDueRowOpensTheReminderDialogAndHandsOnTheChoice) {
    auto n = makeNote("a.md.enc", "Plan");
    n->meta().kind = NoteKind::Task;
    n->meta().dueDateMs = QDateTime::currentMSecsSinceEpoch() + 3 * 86'400'000LL;
    ASSERT_NO_FATAL_FAILURE(show(n));
    // Searched afresh on every call, because the dialog may be deleted after closing and a second
    // one is opened later.
    const auto dialog = [&] { return window->findChild<NoteReminderDialogState *>(); };
    test::click(part("propertiesDueRow"));
    ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->isVisible(); }));
    test::click(dialog()->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return !dialog() || !dialog()->isVisible(); }));
    // Lets events still waiting be handled, so that a result sent late would reach the log before
    // it is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.calls.isEmpty()) << "a dismissed dialog changes nothing";

    test::click(part("propertiesDueRow"));
    ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->isVisible(); }));
    test::click(dialog()->confirmButton());
    // The result comes back after the dialog has been confirmed, not during the click, so the log
    // has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return host.calls.contains("reminder"); }));
}

// Finds an entry of the open menu by its accessible name, among the visible widgets of the panel's
// window. It gives null when no menu is open or no entry matches, so it can be polled while the
// menu appears.
QWidget *menuRow(const QString &label) {
    QWidget *panel = openFrostedMenuPanel();
    if (!panel)
        return nullptr;
    for (QWidget *w : panel->window()->findChildren<QWidget *>())
        if (w->accessibleName() == label && w->isVisible())
            return w;
    return nullptr;
}

TEST_F(PropertiesTabTest, TheKindMenuOffersTheSixKindsAndSendsAnotherOne) {
    ASSERT_NO_FATAL_FAILURE(show(makeNote("a.md.enc", "Plan")));
    test::click(part("propertiesKind"));
    // One kind is waited for; once it is there the menu is open, and the other five can be checked
    // without waiting.
    ASSERT_TRUE(waitUntil([] { return menuRow(QStringLiteral("Journal")) != nullptr; }));
    for (const char *kind : {"Note", "Task", "Project", "Meeting", "Reference"})
        EXPECT_TRUE(menuRow(QString::fromLatin1(kind))) << kind;
    // "Note" is the kind the entry already has, so choosing it closes the menu and must send
    // nothing.
    QTest::mouseClick(menuRow(QStringLiteral("Note")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return !openFrostedMenuPanel(); }));
    // Gives a late callback its chance before the log is expected to be empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.calls.isEmpty()) << "the current kind changes nothing";

    test::click(part("propertiesKind"));
    ASSERT_TRUE(waitUntil([] { return menuRow(QStringLiteral("Project")) != nullptr; }));
    QTest::mouseClick(menuRow(QStringLiteral("Project")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !host.calls.isEmpty(); }));
    EXPECT_EQ(host.calls, QStringList{"kind:" + noteKindName(NoteKind::Project)});
}

// Adds a reminder history with twelve records to the fixture, two more than the tab shows. The
// service is a single shared instance, so it is opened on a fresh folder before each test and
// disposed after it; otherwise records would carry over to the next test.
class PropertiesReminderHistoryTest : public PropertiesTabTest {
protected:
    QTemporaryDir vault;
    void SetUp() override {
        PropertiesTabTest::SetUp();
        test::wait(ReminderHistoryService::instance().init(vault.path(), false, [] { return nullptr; }));
        // Even numbers record a rescheduling and odd ones a snooze, so any ten neighbouring
        // records hold both actions. They are filed under "a", the base name of the note shown,
        // with times rising from 1000 to 1011.
        for (int i = 0; i < 12; ++i)
            test::wait(ReminderHistoryService::instance().record(i % 2 ? QStringLiteral("snoozed") : QStringLiteral("rescheduled"),
                                                                 QStringLiteral("a"), 1000 + i, QStringLiteral("Plan")));
    }
    void TearDown() override {
        ReminderHistoryService::instance().dispose();
        PropertiesTabTest::TearDown();
    }
    // The same steps as show, but the inputs also carry the history service, which show leaves
    // unset, and the paper is dark.
    void showWithHistory(std::shared_ptr<NoteEntry> n) {
        note = std::move(n);
        PropertiesTabInputs in;
        in.note = note;
        in.paperColorHex = QStringLiteral("#202020");
        in.host = &host;
        in.tags = &service();
        in.reminderHistory = &ReminderHistoryService::instance();
        tab = new PropertiesTab(std::move(in), window.get());
        tab->setGeometry(0, 0, 380, 700);
        tab->show();
        ASSERT_TRUE(waitUntil([&] { return tab->isVisible(); }));
    }
};

TEST_F(PropertiesReminderHistoryTest, AtMostTenRowsAndOnlyForANoteThatHadAReminder) {
    ASSERT_NO_FATAL_FAILURE(showWithHistory(makeNote("a.md.enc", "Plan")));
    // The twelve records are there already, so it is the missing reminder time that keeps the
    // section away.
    EXPECT_FALSE(part("propertiesReminderHistory")) << "no reminder time: no history";
    // The time is written straight into the shared metadata; the section appears only once the tab
    // is refreshed.
    note->meta().remindAtMs = 5000;
    tab->refresh();
    QToolButton *toggle = button("propertiesReminderHistoryToggle");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->text(), "Reminder history");
    EXPECT_FALSE(part("propertiesReminderHistoryList")->isVisible()) << "collapsed at first";
    test::click(toggle);
    EXPECT_TRUE(part("propertiesReminderHistoryList")->isVisible());
    // Splitting the joined text at the bars gives one entry for each row, so the count shows that
    // twelve records were cut to the limit.
    const QStringList actions = tab->textOf("propertiesReminderAction").split('|');
    EXPECT_EQ(actions.size(), PropertiesTab::kReminderHistoryLimit);
    EXPECT_TRUE(actions.contains("Snoozed"));
    EXPECT_TRUE(actions.contains("Reschedule"));
}

} // namespace
} // namespace zd
