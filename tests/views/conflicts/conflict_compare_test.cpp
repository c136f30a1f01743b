// The conflict compare dialog: its reading of stored documents, the durations, the
// recommendation's rules at their edges, and the screen over two plain files driven with
// clicks (the diff, the missing files, Cancel and keeping the current content).
#include "views/conflicts/conflict_dialog_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace zd {
namespace {

using test::numbered;
using test::storedNote;
using test::waitUntil;
using namespace std::chrono_literals;

using ConflictCompareTest = test::ConflictDialogTest;

// Checks the conflict compare dialog, first through its helper functions and then through the open
// screen. The helper tests feed durations, stored documents, texts and files straight to
// conflict_compare and compare the returned values. The screen tests write a current file and its
// conflict copy, open the dialog, click, and then look at the widgets, at the recorded closes and
// at the stored record and files. Throughout, the copy is the local side and the file at its usual
// vault path is the cloud side, so using the cloud version means discarding the copy.
TEST_F(ConflictCompareTest, DurationsDropTheirFractionsAtEachUnit) {
    // Units are cut, never rounded up, and a zero second unit is left out. 61'000 ms is "1m" with
    // its second dropped, 86'399'999 ms stays at "23h 59m", and 90'000'000 ms is one day plus
    // 3'600'000 ms, hence "1d 1h".
    const std::pair<qint64, const char *> cases[] = {
        {0, "0s"},          {59'999, "59s"},        {60'000, "1m"},          {61'000, "1m"},
        {3'599'999, "59m"}, {3'600'000, "1h"},      {3'660'000, "1h 1m"},    {86'399'999, "23h 59m"},
        {86'400'000, "1d"}, {90'000'000, "1d 1h"},  {172'800'000, "2d"},
    };
    for (const auto &[ms, expected] : cases)
        EXPECT_EQ(conflict_compare::humanDuration(ms), QString::fromLatin1(expected)) << ms;
}

TEST_F(ConflictCompareTest, StoredDocumentsAreReadDefensively) {
    const std::optional<Json> none;
    EXPECT_EQ(conflict_compare::extractTitle(storedNote({QStringLiteral("Harbour plan"), QStringLiteral("b")}, 5)),
              QStringLiteral("Harbour plan"));
    EXPECT_EQ(conflict_compare::extractTitle(none), std::nullopt);
    Json wrongType = storedNote({QStringLiteral("x")}, 5);
    // A number where the title's text belongs must give no title, neither an exception nor "42".
    wrongType["doc"]["blocks"]["b1"]["content"]["text"] = 42;
    EXPECT_EQ(conflict_compare::extractTitle(wrongType), std::nullopt);
    Json noRoot = storedNote({QStringLiteral("x")}, 5);
    // Without a root the document has no starting point: the title is absent and the block count
    // is 0, and neither call may throw.
    noRoot["doc"].erase("root");
    EXPECT_EQ(conflict_compare::extractTitle(noRoot), std::nullopt);
    EXPECT_EQ(conflict_compare::countBlocks(noRoot), 0);
    EXPECT_EQ(conflict_compare::countBlocks(storedNote(numbered(7), 5)), 7);
    EXPECT_EQ(conflict_compare::extractUpdatedMs(storedNote({}, 1234.9)), 1234) << "the fraction is dropped";
    Json textTime = storedNote({}, std::nullopt);
    // A time stored as text is not converted, even when it holds nothing but digits.
    textTime["meta"]["updated_at"] = "1234";
    EXPECT_EQ(conflict_compare::extractUpdatedMs(textTime), std::nullopt);
}

// The rules are tried in order: a clear difference in time, then in the number of blocks, then the
// number of changed lines. The first that applies decides both side and reason, so each case keeps
// the earlier rules quiet to reach the one it is about.
TEST_F(ConflictCompareTest, TheRecommendationFollowsItsRulesInOrder) {
    struct Case {
        const char *name;
        // No value stands for a plain file, which has neither a time nor blocks to compare.
        std::optional<Json> local, cloud;
        QString localText, cloudText;
        RecommendSide side;
        QString reason;
    };
    // Equal texts have no changed lines, which leaves times and blocks to decide. Where texts
    // differ, both sides of a replaced line count: "a b c" against "a x y" is two removed and two
    // added, four in all and still slight, while "d e f" makes six and is left to the user.
    const QString same = QStringLiteral("a\nb\nc");
    // Time is compared in whole seconds and must exceed 60: 60'999 ms is cut to 60 and falls
    // through, 61'000 ms gives 61 and decides. For blocks, 13 against 10 is enough for the local
    // side but 12 against 10 is not. When a slight difference meets equal times, the cloud side is
    // chosen. Plain files get no recommendation even with equal texts, because there is no time to
    // call one newer.
    const std::vector<Case> cases = {
        {"plain files carry no times", std::nullopt, std::nullopt, same, same, RecommendSide::none,
         QStringLiteral("Significant differences — please choose manually")},
        {"60 999 ms counts as 60 s", storedNote(numbered(10), 100'000 + 60'999), storedNote(numbered(10), 100'000), same, same,
         RecommendSide::local, QStringLiteral("Versions differ slightly — recommending the newer one")},
        {"61 000 ms: the newer side", storedNote(numbered(10), 100'000 + 61'000), storedNote(numbered(10), 100'000), same, same,
         RecommendSide::local, QStringLiteral("Local version is 1m newer than cloud")},
        {"cloud newer by a day and an hour", storedNote(numbered(2), 0), storedNote(numbered(2), 90'000'000), same, same,
         RecommendSide::cloud, QStringLiteral("Cloud version is 1d 1h newer than local")},
        {"13 blocks against 10", storedNote(numbered(13), 5), storedNote(numbered(10), 5), same, same, RecommendSide::local,
         QStringLiteral("Local has 13 blocks vs cloud's 10 — you may have added content locally")},
        {"12 blocks against 10 and equal times", storedNote(numbered(12), 5), storedNote(numbered(10), 5), same, same,
         RecommendSide::cloud, QStringLiteral("Versions differ slightly — recommending the newer one")},
        {"cloud has more blocks", storedNote(numbered(3), 5), storedNote(numbered(4), 5), same, same, RecommendSide::cloud,
         QStringLiteral("Cloud has 4 blocks vs local's 3 — content may have been added from another device")},
        {"no local blocks skips the block rule", storedNote({}, 5), storedNote(numbered(9), 5),
         QStringLiteral("x\ny\nz"), QStringLiteral("1\n2\n3\n4"), RecommendSide::none,
         QStringLiteral("Significant differences — please choose manually")},
        {"many changed lines", storedNote(numbered(5), 5), storedNote(numbered(5), 5), QStringLiteral("a\nb\nc"),
         QStringLiteral("d\ne\nf"), RecommendSide::none, QStringLiteral("Significant differences — please choose manually")},
        {"four changed lines with equal times", storedNote(numbered(5), 5), storedNote(numbered(5), 5), QStringLiteral("a\nb\nc"),
         QStringLiteral("a\nx\ny"), RecommendSide::cloud, QStringLiteral("Versions differ slightly — recommending the newer one")},
    };
    for (const Case &c : cases) {
        ConflictCompareDialogState state;
        state.localDoc = c.local;
        state.cloudDoc = c.cloud;
        state.localText = c.localText;
        state.cloudText = c.cloudText;
        const Recommendation r = conflict_compare::computeRecommendation(state);
        // Compared as integers so that a failure prints readable values.
        EXPECT_EQ(int(r.side), int(c.side)) << c.name;
        EXPECT_EQ(r.reason, c.reason) << c.name;
    }
}

TEST_F(ConflictCompareTest, ALongPlainFileIsCutWithANote) {
    const QString file = dir.filePath(QStringLiteral("long.md"));
    // Exactly 10'000 characters is the longest text returned whole; one more and it is cut.
    put(file, QByteArray(10'000, 'a'));
    EXPECT_EQ(conflict_compare::readFileText(file), QString(10'000, QLatin1Char('a')));
    put(file, QByteArray(10'001, 'a'));
    // The note is added after the 10'000 kept characters, so the result is longer than the limit
    // itself.
    EXPECT_EQ(conflict_compare::readFileText(file), QString(10'000, QLatin1Char('a')) + QStringLiteral("\n\n... (Content truncated)"));
    // A missing file gives no value, which keeps it apart from an empty one.
    EXPECT_EQ(conflict_compare::readFileText(dir.filePath(QStringLiteral("missing.md"))), std::nullopt);
}

TEST_F(ConflictCompareTest, TwoPlainVersionsShowTheirLinesAndTheFilledKeepButton) {
    // The second argument becomes the conflict copy and the third the current file. They differ in
    // one line, so the diff has one line on each side.
    const sync::ConflictRecord record =
        conflictOf(QStringLiteral("docs/plan.md"), QByteArray("# Harbour plan\nshared\nmine only\n"),
                   QByteArray("# Harbour plan\nshared\ntheirs only\n"));
    open(record);
    EXPECT_EQ(text(QStringLiteral("conflictCompareTitle")), QStringLiteral("Harbour plan")) << "the copy's heading names it";
    // The diff runs from the local copy to the cloud file: a plus marks a line found in the cloud
    // version, a minus one found in the copy.
    EXPECT_EQ(text(QStringLiteral("conflictCompareDiffAdded")), QStringLiteral("+1"));
    EXPECT_EQ(text(QStringLiteral("conflictCompareDiffRemoved")), QStringLiteral("-1"));
    // The added line is listed before the removed one. The last row is the empty line that follows
    // the final newline in both files.
    EXPECT_EQ(diffRows(), (QStringList{QStringLiteral("  # Harbour plan"), QStringLiteral("  shared"), QStringLiteral("+ theirs only"),
                                       QStringLiteral("- mine only"), QStringLiteral("  ")}));
    // Two changed lines would be slight, but plain files have no times, so there is no newer side
    // to recommend.
    EXPECT_EQ(text(QStringLiteral("conflictCompareReasonText")), QStringLiteral("Significant differences — please choose manually"));
    EXPECT_EQ(shown(QStringLiteral("conflictCompareApply")), nullptr) << "no recommendation, no apply button";
    EXPECT_EQ(shown(QStringLiteral("conflictCompareRecommendedBadge")), nullptr);
    ASSERT_NE(shown(QStringLiteral("conflictCompareUseCloud")), nullptr);
    // With nothing recommended, the button that keeps the current file is the one drawn filled.
    EXPECT_TRUE(shown(QStringLiteral("conflictCompareUseCloud"))->property("filled").toBool());
    EXPECT_NE(text(QStringLiteral("conflictCompareLocalCardDetails")), QStringLiteral("<none>")) << "the copy has a time and size";
    // The size tells which file the card describes: 15 + 7 + 10 bytes make 32 for the copy, while
    // the current file has 34.
    EXPECT_TRUE(text(QStringLiteral("conflictCompareLocalCardDetails")).endsWith(QStringLiteral("  ·  32 B")))
        << text(QStringLiteral("conflictCompareLocalCardDetails")).toStdString();

    click(shown(QStringLiteral("conflictCompareCancel")));
    // One entry is recorded per close, and false stands for a dialog left without a decision.
    EXPECT_EQ(closes, QList<bool>{false});
    EXPECT_FALSE(service->loadConflicts().first().resolved) << "Cancel settles nothing";
}

TEST_F(ConflictCompareTest, IdenticalAndMissingVersions) {
    // Equal contents replace the diff with a message, yet the two counters are still shown, both
    // at zero.
    open(conflictOf(QStringLiteral("docs/same.md"), QByteArray("one\ntwo"), QByteArray("one\ntwo")));
    EXPECT_EQ(text(QStringLiteral("conflictCompareIdentical")), QStringLiteral("Both versions are identical"));
    EXPECT_EQ(text(QStringLiteral("conflictCompareDiffAdded")), QStringLiteral("+0"));
    EXPECT_EQ(text(QStringLiteral("conflictCompareDiffRemoved")), QStringLiteral("-0"));

    open(conflictOf(QStringLiteral("docs/gone.md"), QByteArray("kept\nhere"), std::nullopt));
    // Splitting an empty text still gives one line, so the absent side adds an empty "+" row while
    // both lines of the copy count as removed.
    EXPECT_EQ(diffRows(), (QStringList{QStringLiteral("+ "), QStringLiteral("- kept"), QStringLiteral("- here")}))
        << "a missing cloud file counts as one empty line";
    EXPECT_EQ(text(QStringLiteral("conflictCompareCloudCardDetails")), QStringLiteral("<none>"));
    // Neither line of the copy is a heading, so the title falls back to the file's name.
    EXPECT_EQ(text(QStringLiteral("conflictCompareTitle")), QStringLiteral("gone.md"));

    // With both files absent there is no diff to draw; the dialog must still open and offer a way
    // to settle the record.
    open(conflictOf(QStringLiteral("docs/none.md"), std::nullopt, std::nullopt));
    EXPECT_EQ(text(QStringLiteral("conflictCompareFileNotFound")), QStringLiteral("File not found"));
    EXPECT_EQ(text(QStringLiteral("conflictCompareLocalCardDetails")), QStringLiteral("<none>"));
    EXPECT_TRUE(shown(QStringLiteral("conflictCompareUseCloud"))->isEnabled()) << "the conflict can still be settled";
}

TEST_F(ConflictCompareTest, KeepingTheCurrentContentAsksThenDiscardsTheCopy) {
    const sync::ConflictRecord record = conflictOf(QStringLiteral("docs/plan.md"), QByteArray("mine"), QByteArray("theirs"));
    open(record);
    click(shown(QStringLiteral("conflictCompareUseCloud")));
    QWidget *confirm = nullptr;
    // The question appears some time after the click, so it is polled for. The lambda also stores
    // the widget for the checks below.
    ASSERT_TRUE(waitUntil([&] { return (confirm = shown(QStringLiteral("conflictKeepCurrentConfirm"))) != nullptr; }, 5s));
    // Gathers the text of all labels, so the check does not depend on which label carries the
    // message.
    QStringList texts;
    for (QLabel *l : confirm->findChildren<QLabel *>())
        texts << l->text();
    const QString message = texts.join(u'\n');
    // The asterisks are part of the label's own text, and the file is named without its folder.
    EXPECT_TRUE(message.contains(QStringLiteral("\"plan.md\" stays exactly as it is — which is **the version saved on the other device**.")))
        << message.toStdString();
    // No: nothing changes.
    click(shown(QStringLiteral("conflictKeepCurrentConfirmNo")));
    // The first question has to be gone before the button is pressed again, or the next wait could
    // find the old one.
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("conflictKeepCurrentConfirm")); }, 5s));
    // Declining returns to the compare dialog: it is not closed, and the copy is still on disk.
    EXPECT_TRUE(closes.isEmpty());
    EXPECT_TRUE(QFile::exists(record.conflictPath));

    click(shown(QStringLiteral("conflictCompareUseCloud")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("conflictKeepCurrentConfirmYes")) != nullptr; }, 5s));
    click(shown(QStringLiteral("conflictKeepCurrentConfirmYes")));
    ASSERT_TRUE(waitUntil([&] { return !closes.isEmpty(); }, 5s));
    // A single true shows that the dialog closed once and with a decision, the refused attempt
    // having added nothing.
    EXPECT_EQ(closes, QList<bool>{true});
    const sync::ConflictRecord after = service->loadConflicts().first();
    EXPECT_TRUE(after.resolved);
    // The outcome is stored with the record, and the copy is removed from disk along with it.
    EXPECT_EQ(after.resolution, QStringLiteral("discarded_copy"));
    EXPECT_FALSE(QFile::exists(record.conflictPath));
}

TEST_F(ConflictCompareTest, SwitchingWithoutTheCopyFailsInsteadOfLookingDone) {
    const sync::ConflictRecord record = conflictOf(QStringLiteral("docs/plan.md"), QByteArray("mine"), QByteArray("theirs"));
    open(record);
    // Removed after opening, so the dialog was built with both versions and meets the loss when
    // the button is pressed.
    ASSERT_TRUE(QFile::remove(record.conflictPath));
    click(shown(QStringLiteral("conflictCompareKeepLocal")));
    // No change is expected, so there is no condition to wait for; this lets queued events, such
    // as a close, run before the checks.
    QApplication::processEvents();
    EXPECT_TRUE(closes.isEmpty()) << "the dialog stays open";
    EXPECT_FALSE(service->loadConflicts().first().resolved);
    // The current file must keep its content: a failed switch may not empty it or overwrite it in
    // part.
    QFile f(vault + QStringLiteral("/docs/plan.md"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("theirs"));
}

} // namespace
} // namespace zd
