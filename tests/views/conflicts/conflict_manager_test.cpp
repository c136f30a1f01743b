// The conflict manager over a real sync service's records, driven with clicks: the empty
// state, the items with their labels and cards, keeping and switching with their
// confirmations, the bulk discard, revealing one conflict, the resolved section and sizes.
#include "views/conflicts/conflict_dialog_fixture.h"

#include <QCheckBox>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Uses the base fixture's access, which has no repository, history or title resolver. The files
// are therefore plain bytes that the tests compare directly.
class ConflictManagerTest : public test::ConflictDialogTest {
protected:
    // A file that cannot be opened gives the marker, so a comparison tells it from an empty file.
    QByteArray bytesOf(const QString &path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // `count` resolved records, the first resolved last (newest).
    void resolvedRecords(int count) {
        // Starts from the stored records, because the whole list is saved back below; conflicts
        // recorded earlier in the test are kept.
        QList<sync::ConflictRecord> records = service->loadConflicts();
        for (int i = 0; i < count; ++i) {
            sync::ConflictRecord r;
            r.originalPath = QStringLiteral("notes/old%1.json.enc").arg(i);
            r.conflictPath = vault + QStringLiteral("/conflicts/old%1").arg(i);
            r.timestamp = 1000 + i;
            // The resolving time falls as i grows: 2'000'000 for old0, 1'999'000 for old1,
            // 1'976'000 for old24. The conflict's own timestamp rises instead, so sorting by the
            // wrong time would turn the order round.
            records.append(r.resolvedWith(2'000'000 - i * 1000, QStringLiteral("discarded_copy")));
        }
        service->saveConflicts(records);
    }
};

// No conflict was recorded, so the service has nothing to list. The count and the bulk button are
// absent, but the dialog can still be closed.
TEST_F(ConflictManagerTest, NoConflictsFileShowsTheEmptyState) {
    openManager();
    EXPECT_EQ(text(QStringLiteral("conflictManagerEmpty")), QStringLiteral("No conflicts to resolve"));
    EXPECT_EQ(text(QStringLiteral("conflictManagerTitle")), QStringLiteral("Sync Conflicts"));
    EXPECT_EQ(shown(QStringLiteral("conflictManagerCount")), nullptr);
    EXPECT_EQ(shown(QStringLiteral("conflictManagerSelectAll")), nullptr);
    ASSERT_NE(shown(QStringLiteral("conflictManagerClose")), nullptr);
}

TEST_F(ConflictManagerTest, ItemsShowTheirLabelsCardsAndTheRightActions) {
    // The two conflicts have opposite gaps: the note lacks its current file and the attachment
    // lacks its copy. Each card is thus seen once with a size and once without a file.
    conflictOf(QStringLiteral("notes/n1.json.enc"), QByteArray(1536, 'm'), std::nullopt);
    conflictOf(QStringLiteral("notes/attachments/n1/photo.png"), std::nullopt, QByteArray(1023, 'p'));
    openManager();
    EXPECT_EQ(text(QStringLiteral("conflictManagerCount")), QStringLiteral("  ·  2"));
    const QList<QWidget *> items = allShown(QStringLiteral("conflictItem"));
    ASSERT_EQ(items.size(), 2);
    // These look inside one item, because both items use the same object names and a search from
    // the host would find the first item's label.
    const auto labelOf = [](QWidget *item) { return item->findChild<QLabel *>(QStringLiteral("conflictItemLabel"))->text(); };
    const auto detailsOf = [](QWidget *item, const QString &card) {
        return item->findChild<QLabel *>(card + QStringLiteral("Details"))->text();
    };
    EXPECT_EQ(labelOf(items[0]), QStringLiteral("n1.json.enc")) << "no title known: the file name";
    EXPECT_EQ(labelOf(items[1]), QStringLiteral("Attachment · photo.png"));
    // Compares the end of the text alone: the size is 1536 / 1024 = 1.5 KB, and what stands before
    // it is left unchecked.
    EXPECT_TRUE(detailsOf(items[0], QStringLiteral("conflictCopyCard")).endsWith(QStringLiteral("  ·  1.5 KB")));
    EXPECT_EQ(detailsOf(items[0], QStringLiteral("conflictCurrentCard")), QStringLiteral("File not found"));
    EXPECT_EQ(detailsOf(items[1], QStringLiteral("conflictCopyCard")), QStringLiteral("File not found"));
    EXPECT_TRUE(detailsOf(items[1], QStringLiteral("conflictCurrentCard")).endsWith(QStringLiteral("  ·  1023 B")));
    EXPECT_NE(items[0]->findChild<QPushButton *>(QStringLiteral("conflictItemCompare")), nullptr);
    // An attachment has no compare button and shows a hint in its place.
    EXPECT_EQ(items[1]->findChild<QPushButton *>(QStringLiteral("conflictItemCompare")), nullptr);
    EXPECT_NE(items[1]->findChild<QLabel *>(QStringLiteral("conflictItemCompareHint")), nullptr);
    // The line break comes from labelsOf, which joins the texts of separate labels; the caption
    // and its value are two labels in a row.
    EXPECT_TRUE(labelsOf(items[0]).contains(QStringLiteral("Currently in use: \nthe other device's version")));

    // A compare of an attachment is refused with a notice.
    QCoro::waitFor(manager->openCompare(service->loadConflicts().last()));
    // The attachment was recorded second, so last() picked it. The call is made directly because
    // its item offers no button for it.
    EXPECT_EQ(text(QStringLiteral("conflictManagerNoticeText")),
              QStringLiteral("Content compare is available for note conflicts only. You can still choose which copy to keep."));
    EXPECT_TRUE(shown(QStringLiteral("conflictManagerNotice"))->property("isError").toBool());
    click(shown(QStringLiteral("conflictManagerNoticeClose")));
    EXPECT_EQ(shown(QStringLiteral("conflictManagerNotice")), nullptr);
}

// Answers no first and then yes on the same item, which shows that a refusal leaves the conflict
// open and can be followed by a second try.
TEST_F(ConflictManagerTest, KeepingTheCurrentContentAsksThenResolvesAndTellsThePage) {
    const sync::ConflictRecord record = conflictOf(QStringLiteral("notes/n1.json.enc"), QByteArray("mine"), QByteArray("theirs"));
    openManager();
    // value(0) gives null on an empty list, so click reports a failure where an index would read
    // out of range.
    click(allShown(QStringLiteral("conflictItemKeepCurrent")).value(0));
    answer(QStringLiteral("conflictManagerConfirm"), false);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(shown(QStringLiteral("conflictManagerNotice")), nullptr) << "a cancelled confirmation shows nothing";
    EXPECT_TRUE(QFile::exists(record.conflictPath));

    click(allShown(QStringLiteral("conflictItemKeepCurrent")).value(0));
    answer(QStringLiteral("conflictManagerConfirm"), true);
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }, 5s));
    // Waits for the notice on its own, without assuming that it is already visible when the
    // callback runs.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("conflictManagerNoticeText")) != nullptr; }, 5s));
    EXPECT_EQ(text(QStringLiteral("conflictManagerNoticeText")), QStringLiteral("Kept current content; the copy was saved to note history"));
    EXPECT_FALSE(QFile::exists(record.conflictPath));
    // Keeping leaves the note's file alone: it still holds the other device's bytes, while the
    // copy is gone.
    EXPECT_EQ(bytesOf(vault + QStringLiteral("/notes/n1.json.enc")), QByteArray("theirs"));
    EXPECT_NE(shown(QStringLiteral("conflictManagerAllClear")), nullptr);
    // The record is not deleted. It moves to the resolved section, so the header counts one
    // although no open conflict is left.
    EXPECT_EQ(text(QStringLiteral("conflictResolvedHeaderText")), QStringLiteral("Resolved · 1"));
    EXPECT_EQ(shown(QStringLiteral("conflictManagerSelectAll")), nullptr) << "no bulk actions without open conflicts";
}

// The other choice on the same two files. The note's file takes the copy's bytes, and the bytes it
// held before are put beside it under a longer name.
TEST_F(ConflictManagerTest, SwitchingPutsTheCopyInPlaceAndKeepsABackup) {
    const sync::ConflictRecord record = conflictOf(QStringLiteral("notes/n1.json.enc"), QByteArray("mine"), QByteArray("theirs"));
    openManager();
    click(allShown(QStringLiteral("conflictCopySwitch")).value(0));
    answer(QStringLiteral("conflictManagerConfirm"), true);
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }, 5s));
    EXPECT_EQ(text(QStringLiteral("conflictManagerNoticeText")), QStringLiteral("Switched to this device's version"));
    EXPECT_EQ(bytesOf(vault + QStringLiteral("/notes/n1.json.enc")), QByteArray("mine"));
    EXPECT_EQ(bytesOf(vault + QStringLiteral("/notes/n1.json.enc.before_conflict_resolve")), QByteArray("theirs"));
    EXPECT_EQ(service->loadConflicts().first().resolution, QStringLiteral("used_copy"));
}

// Follows the selection from none to two to three, through a cancelled discard, and then through a
// confirmed one.
TEST_F(ConflictManagerTest, SelectAllThenDiscardSettlesEveryCopyAndClearsTheSelection) {
    for (const char *id : {"a", "b", "c"})
        conflictOf(QStringLiteral("notes/%1.json.enc").arg(QLatin1String(id)), QByteArray("mine"), QByteArray("theirs"));
    openManager();
    auto *select = shown<QPushButton>(QStringLiteral("conflictManagerSelectAll"));
    ASSERT_NE(select, nullptr);
    EXPECT_TRUE(select->text().endsWith(QStringLiteral("Select all")));
    // The discard button is shown only once something is selected.
    EXPECT_EQ(shown(QStringLiteral("conflictManagerDiscard")), nullptr);
    // One by one through the checkboxes: two of three.
    click(allShown(QStringLiteral("conflictItemCheck")).value(0));
    // The checkboxes are looked up again for this click, so no pointer from before the first click
    // is used.
    click(allShown(QStringLiteral("conflictItemCheck")).value(1));
    EXPECT_TRUE(shown<QPushButton>(QStringLiteral("conflictManagerDiscard"))->text().endsWith(QStringLiteral("Discard 2 copies")));
    // With two of three selected, the button completes the selection instead of clearing it. Its
    // text turns to "Clear selection" once the three are chosen.
    click(shown(QStringLiteral("conflictManagerSelectAll")));
    EXPECT_EQ(manager->state().selectedPaths.size(), 3);
    EXPECT_TRUE(shown<QPushButton>(QStringLiteral("conflictManagerSelectAll"))->text().endsWith(QStringLiteral("Clear selection")));
    EXPECT_TRUE(shown<QPushButton>(QStringLiteral("conflictManagerDiscard"))->text().endsWith(QStringLiteral("Discard 3 copies")));

    click(shown(QStringLiteral("conflictManagerDiscard")));
    answer(QStringLiteral("conflictManagerConfirm"), false);
    EXPECT_EQ(manager->state().selectedPaths.size(), 3) << "a cancelled discard keeps the selection";
    click(shown(QStringLiteral("conflictManagerDiscard")));
    answer(QStringLiteral("conflictManagerConfirm"), true);
    // Ends when the callback has run once. The three records are settled by then, as the count of
    // zero below checks.
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }, 5s));
    EXPECT_EQ(text(QStringLiteral("conflictManagerNoticeText")), QStringLiteral("Discarded 3 conflict copies (saved to note history)"));
    EXPECT_TRUE(manager->state().selectedPaths.isEmpty());
    EXPECT_EQ(sync::unresolvedConflictCount(service->loadConflicts()), 0);
    // Reads the files themselves, since the records alone would not show whether the right bytes
    // were kept.
    for (const char *id : {"a", "b", "c"})
        EXPECT_EQ(bytesOf(vault + QStringLiteral("/notes/%1.json.enc").arg(QLatin1String(id))), QByteArray("theirs"))
            << "the bulk discard never swaps a copy in";
}

// Opens the manager on a given copy path and checks the three outcomes: an open conflict is
// focused quietly, a listed resolved one opens its section with a notice, and a path outside both
// is reported as gone.
TEST_F(ConflictManagerTest, RevealingOneConflictTellsWhereItIs) {
    const sync::ConflictRecord pending = conflictOf(QStringLiteral("notes/p.json.enc"), QByteArray("m"), QByteArray("t"));
    resolvedRecords(25);
    const QList<sync::ConflictRecord> all = service->loadConflicts();
    // focus is the copy's path, open tells whether the resolved section should be unfolded, and an
    // empty notice means that none is expected.
    struct Case {
        const char *name;
        QString focus;
        bool open;
        QString notice;
    };
    const QString handled = QStringLiteral("You already handled this one — see \"Resolved\" below");
    const QString gone = QStringLiteral("This entry is no longer in the conflict list");
    // The names count from zero, so old19 is the 20th newest and the last one listed. old20 is
    // still among the stored records but past that limit, so it is treated like an unknown path.
    const std::vector<Case> cases = {
        {"pending", pending.conflictPath, false, QString()},
        {"the newest resolved", vault + QStringLiteral("/conflicts/old0"), true, handled},
        {"the 20th newest", vault + QStringLiteral("/conflicts/old19"), true, handled},
        {"the 21st newest", vault + QStringLiteral("/conflicts/old20"), false, gone},
        {"unknown", vault + QStringLiteral("/conflicts/nothing"), false, gone},
    };
    for (const Case &c : cases) {
        // Replaces the host of the case before, so each case starts with a freshly loaded dialog.
        openManager(c.focus);
        EXPECT_EQ(manager->state().showResolved, c.open) << c.name;
        EXPECT_EQ(manager->state().notice.value_or(QString()), c.notice) << c.name;
        // A view is focused for the open conflict and for the two resolved ones within the limit.
        // The two cases whose entry is gone have no view to focus.
        if (c.notice.isEmpty() || c.open)
            EXPECT_NE(manager->focusedView(), nullptr) << c.name << ": the focused view carries the focus";
        else
            EXPECT_EQ(manager->focusedView(), nullptr) << c.name;
    }
    // Later loads neither scroll nor tell again.
    openManager(vault + QStringLiteral("/conflicts/nothing"));
    // The first load has already reported the unknown path. Putting another notice in its place
    // makes a repeat visible: a second report would overwrite "other".
    manager->showNotice(QStringLiteral("other"));
    QCoro::waitFor(manager->loadConflicts());
    EXPECT_EQ(manager->state().notice, QStringLiteral("other"));
}

// With 25 resolved records and none open, the header counts them in full while the list stops at
// 20.
TEST_F(ConflictManagerTest, TheResolvedSectionShowsTheTwentyNewest) {
    resolvedRecords(25);
    openManager();
    EXPECT_NE(shown(QStringLiteral("conflictManagerAllClear")), nullptr);
    EXPECT_EQ(text(QStringLiteral("conflictResolvedHeaderText")), QStringLiteral("Resolved · 25"));
    EXPECT_TRUE(allShown(QStringLiteral("conflictResolvedRow")).isEmpty()) << "closed at first";
    // The rows are not visible until the header is clicked, so they are looked up after it.
    click(shown(QStringLiteral("conflictResolvedHeader")));
    const QList<QWidget *> rows = allShown(QStringLiteral("conflictResolvedRow"));
    ASSERT_EQ(rows.size(), 20);
    const auto rowLabel = [](QWidget *row) { return row->findChild<QLabel *>(QStringLiteral("conflictResolvedRowLabel"))->text(); };
    EXPECT_EQ(rowLabel(rows.first()), QStringLiteral("old0.json.enc")) << "the newest first";
    // old19 was resolved at 2'000'000 - 19'000 = 1'981'000; the five older ones, old20 to old24,
    // are left out.
    EXPECT_EQ(rowLabel(rows.last()), QStringLiteral("old19.json.enc"));
    EXPECT_TRUE(labelsOf(rows.first()).contains(QStringLiteral("Discarded the copy  ·  "))) << labelsOf(rows.first()).toStdString();
    EXPECT_EQ(text(QStringLiteral("conflictResolvedMore")), QStringLiteral("Showing the 20 most recent"));
}

// The unit is chosen from the byte count before rounding. 1048575 is one byte short of a megabyte,
// so it stays in KB, and 1023.999 rounds to 1024.0. Below 1024 the number is shown whole, without
// a decimal.
TEST(ConflictManagerSizes, SizesUseOneDecimalAboveBytes) {
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},
    };
    for (const auto &[bytes, expected] : cases)
        EXPECT_EQ(conflict_manager::formatSize(bytes), QString::fromLatin1(expected)) << bytes;
}

} // namespace
} // namespace zd
