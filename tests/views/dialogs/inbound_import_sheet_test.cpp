// The import sheet of a notes package opened with the application and the notice of a
// refused file, shown over a window and driven with real clicks: what each phase shows, what
// the sheet closes with, and that nothing closes it while the import runs.
#include "l10n/localization_scope.h"
#include "services/saving/started.h"
#include "support/wait_until.h"
#include "ui/common/movable_dialog.h"
#include "utils/errors.h"
#include "views/dialogs/inbound_import_sheet.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zd;
using namespace std::chrono_literals;
using test::waitUntil;

namespace {

// The fields at the end steer the fake import. Its lambda reads them through the fixture when it
// runs, so a test may set them before or after opening the sheet, as long as the import has not
// yet reached them.
class InboundSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The strings behind S are static state shared by the tests in this process, so whatever
        // an earlier test left is cleared before a new scope is set up.
        S::resetForTesting();
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // Reverse order of SetUp: the widgets go while their strings still exist, and S is reset
        // before the object it was initialised with is deleted.
        window.reset();
        S::resetForTesting();
        l10nRoot.reset();
    }
    // Hidden widgets are passed over, so a body that was swapped out or a closed sheet that still
    // exists cannot answer for the one on screen. Null means nothing visible has that name.
    template <typename T = QWidget> T *find(const QString &name) const {
        for (T *w : window->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // A missing label and an empty one both read as an empty string, so a check against real text
    // also proves that the label is there.
    QString textOf(const QString &name) const {
        auto *label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
    void click(const QString &name) {
        // Waits for a non-empty rectangle as well, because the click goes to its centre and that
        // means nothing before layout. A failed ASSERT leaves this helper but not the calling
        // test.
        ASSERT_TRUE(waitUntil([&] { return find(name) && !find(name)->rect().isEmpty(); }, 5s)) << name.toStdString();
        QWidget *w = find(name);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        QApplication::processEvents();
    }
    // A click on the barrier, far from the sheet.
    void clickOutside() {
        // Closed routes may still be children of the window, so they are skipped. With several
        // open, the last one found is clicked.
        DialogRoute *route = nullptr;
        for (DialogRoute *r : window->findChildren<DialogRoute *>())
            if (!r->closed())
                route = r;
        ASSERT_TRUE(route);
        QTest::mouseClick(route, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QApplication::processEvents();
    }
    InboundImportSheet *sheet() const { return window->findChild<InboundImportSheet *>(); }

    // An import that runs until released, then answers `ids` or raises `failure`.
    InboundImportAction gatedImport() {
        // The captured pointer lives in the lambda object and not in the coroutine frame, so
        // whoever runs the action must keep it alive until the task ends.
        return [this]() -> QCoro::Task<QStringList> {
            ++imports;
            // Polling with an awaited sleep hands control back to the event loop, so the sheet
            // keeps painting and taking clicks while the import is held.
            while (!released)
                co_await QCoro::sleepFor(5ms);
            // This is tested before plainFailure, so a test that wants the StateError must leave
            // failure empty.
            if (failure)
                throw InboundImportFailure(*failure);
            if (plainFailure)
                throw StateError(*plainFailure);
            // A copy: a returned member would be moved out of.
            const QStringList answer = ids;
            co_return answer;
        };
    }
    // Returns while the sheet is still open; the caller drives it and then reads the result from
    // the returned object. EXPECT is used because ASSERT cannot leave a function that returns a
    // value.
    test::Started<std::optional<InboundImportSheetResult>> open(const QString &name = "trip.qxn", qint64 size = 1536) {
        auto started = test::start(InboundImportSheet::show(window.get(), name, gatedImport(), size, "Work"));
        EXPECT_TRUE(waitUntil([&] { return sheet() && find(QStringLiteral("inboundImport")); }, 5s));
        return started;
    }

    std::unique_ptr<QObject> l10nRoot;
    std::unique_ptr<QWidget> window;
    bool released = false;
    // Counts imports begun, raised before the gate, so it reads 1 while the first is still held.
    int imports = 0;
    QStringList ids;
    std::optional<QString> failure;
    std::optional<QString> plainFailure;
};

} // namespace

TEST(InboundFormatBytes, OneDecimalUpToMegabytesTwoForGigabytes) {
    // The pairs sit on both sides of a unit change: 1023 stays in bytes and 1024 becomes 1.0 KB.
    // 1610612736 / 1073741824 = 1.5, written 1.50 because gigabytes take two decimals.
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 B"},           {1023, "1023 B"},        {1024, "1.0 KB"},       {1536, "1.5 KB"},
        {1048576, "1.0 MB"},  {536870912, "512.0 MB"}, {1073741824, "1.00 GB"}, {1610612736, "1.50 GB"},
    };
    for (const auto &[n, text] : cases)
        EXPECT_EQ(formatBytes(n), QString::fromUtf8(text)) << n;
}

TEST_F(InboundSheetTest, ConfirmNamesTheFileAndTheVaultAndImportShowsTheCount) {
    ids = {"n1", "n2", "n3"};
    auto started = open();
    EXPECT_EQ(textOf("inboundTitle"), QStringLiteral("Import Notes Package"));
    EXPECT_EQ(textOf("inboundQuestion"), QStringLiteral("Import this notes package?"));
    EXPECT_EQ(textOf("inboundFileCalloutText"), QStringLiteral("trip.qxn · 1.5 KB"));
    EXPECT_EQ(textOf("inboundTarget"), QStringLiteral("Will be imported into the current vault \"Work\""));
    EXPECT_EQ(imports, 0);
    // Kept for the comparison at the end, where the panel must have become shorter than this.
    const int confirmHeight = sheet()->parentWidget()->height();

    click("inboundImport");
    // The gate is still shut, so the sheet stays in this phase for as long as the checks below
    // need.
    ASSERT_TRUE(waitUntil([&] { return sheet()->phase() == InboundImportSheet::Phase::importing; }, 5s));
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(find("inboundImport"), nullptr) << "the Import button goes with the confirm body";
    EXPECT_EQ(textOf("inboundImporting"), QStringLiteral("Importing…"));
    ASSERT_TRUE(find<QToolButton>("inboundClose"));
    EXPECT_FALSE(find<QToolButton>("inboundClose")->isEnabled());
    // Nothing closes the sheet while it imports.
    click("inboundClose");
    clickOutside();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(started.done());
    EXPECT_TRUE(sheet());

    released = true;
    ASSERT_TRUE(waitUntil([&] { return sheet()->phase() == InboundImportSheet::Phase::done; }, 5s));
    // Waited for apart from the phase, so a body that becomes visible a little later is still
    // found.
    ASSERT_TRUE(waitUntil([&] { return find("inboundDoneCallout"); }, 5s));
    EXPECT_EQ(textOf("inboundDoneCalloutText"), QStringLiteral("Received 3 notes"));
    EXPECT_EQ(textOf("inboundDoneFooter"), QStringLiteral("Added to this vault's note list"));
    // The sheet takes the height of its shorter body and stays centred over the window.
    QWidget *panel = sheet()->parentWidget();
    ASSERT_TRUE(waitUntil([&] { return panel->height() < confirmHeight; }, 5s)) << panel->height() << " " << confirmHeight;
    // Two pixels of slack absorb the rounding of integer centres.
    EXPECT_LE(std::abs(panel->geometry().center().y() - window->height() / 2), 2);
    click("inboundOpen");
    ASSERT_TRUE(started.done());
    // Two optionals are nested: the outer one is filled when show() finishes, the inner one when
    // the sheet closed with a result. Hence the double dereference below.
    ASSERT_TRUE(started.state->value->has_value());
    const InboundImportSheetResult result = **started.state->value;
    EXPECT_TRUE(result.openRequested);
    EXPECT_EQ(result.noteIds, ids);
}

TEST_F(InboundSheetTest, OneNoteIsSingularAndNoNotesOffersNoOpen) {
    ids = {"only"};
    // With the gate open from the start the import runs through without sleeping, so these sheets
    // go on to the done body by themselves.
    released = true;
    auto one = open();
    click("inboundImport");
    ASSERT_TRUE(waitUntil([&] { return find("inboundDoneCallout"); }, 5s));
    EXPECT_EQ(textOf("inboundDoneCalloutText"), QStringLiteral("Received 1 note"));
    click("inboundDoneClose");
    ASSERT_TRUE(one.done());
    EXPECT_FALSE((*one.state->value)->openRequested);
    EXPECT_EQ((*one.state->value)->noteIds, QStringList{"only"});

    ids = {};
    auto none = open();
    click("inboundImport");
    ASSERT_TRUE(waitUntil([&] { return find("inboundDoneCallout"); }, 5s));
    EXPECT_EQ(textOf("inboundDoneCalloutText"), QStringLiteral("Received 0 notes"));
    EXPECT_EQ(find("inboundOpen"), nullptr);
    click("inboundDoneClose");
    ASSERT_TRUE(none.done());
}

TEST_F(InboundSheetTest, AFailedImportShowsItsMessageAndClosesWithNoIds) {
    failure = QStringLiteral("Missing index.partial.json in package");
    released = true;
    auto started = open();
    click("inboundImport");
    ASSERT_TRUE(waitUntil([&] { return find("inboundFailedCallout"); }, 5s));
    EXPECT_EQ(textOf("inboundFailedCalloutText"), *failure) << "the message alone, with no class name";
    EXPECT_EQ(sheet()->error(), failure);
    click("inboundFailedClose");
    ASSERT_TRUE(started.done());
    EXPECT_TRUE((*started.state->value)->noteIds.isEmpty());
    EXPECT_FALSE((*started.state->value)->openRequested);

    // Must be cleared first, or the action would raise the InboundImportFailure again and never
    // reach plainFailure.
    failure.reset();
    plainFailure = QStringLiteral("disk full");
    auto other = open();
    click("inboundImport");
    ASSERT_TRUE(waitUntil([&] { return find("inboundFailedCallout"); }, 5s));
    // Checks containment only, so the sheet may put other words around the message of an exception
    // that is not an InboundImportFailure.
    EXPECT_TRUE(textOf("inboundFailedCalloutText").contains(QStringLiteral("disk full")));
    click("inboundFailedClose");
    ASSERT_TRUE(other.done());
}

TEST_F(InboundSheetTest, CancelAndTheHeaderCloseEndTheSheetWithoutImporting) {
    auto cancelled = open();
    clickOutside();
    EXPECT_FALSE(cancelled.done()) << "a tap outside does not close the sheet";
    click("inboundCancel");
    ASSERT_TRUE(cancelled.done());
    // Cancelling still closes with a result object, unlike a route popped with nullopt, so the
    // inner optional can be dereferenced here.
    EXPECT_FALSE((*cancelled.state->value)->openRequested);
    auto closed = open();
    click("inboundClose");
    ASSERT_TRUE(closed.done());
    EXPECT_EQ(imports, 0);
}

TEST_F(InboundSheetTest, ASheetClosedWhileImportingDropsTheResult) {
    auto started = open();
    click("inboundImport");
    ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->phase() == InboundImportSheet::Phase::importing; }, 5s));
    // Pops the route from outside, which goes past the disabled close button and leaves the import
    // suspended at its gate.
    DialogRoute::pop(sheet(), std::nullopt);
    ASSERT_TRUE(started.done());
    EXPECT_FALSE(started.state->value->has_value());
    released = true;
    // Several 5 ms polls fit into this wait, so the held import gets time to finish after its
    // sheet has gone.
    QTest::qWait(30);
    EXPECT_EQ(sheet(), nullptr);
}

TEST_F(InboundSheetTest, TheNoticeExplainsEachRefusalAndClosesWithOkOrATapOutside) {
    const std::pair<InboundReject, QString> texts[] = {
        {InboundReject::notPackage, "This isn't an Zodozad erire package. Only .qxn files can be opened with Daveruz."},
        {InboundReject::tooLarge, "The file exceeds the 512 MB limit. Ask the sender to split it into smaller packages."},
        {InboundReject::empty, "The file is empty or could not be read."},
    };
    for (const auto &[reason, text] : texts) {
        auto shown = test::start(InboundImportSheet::showRejection(window.get(), reason));
        ASSERT_TRUE(waitUntil([&] { return find("inboundNoticeText"); }, 5s));
        EXPECT_EQ(textOf("inboundNoticeText"), text);
        EXPECT_EQ(find<QPushButton>("inboundNoticeOk")->text(), QStringLiteral("OK"));
        // One of the three reasons is dismissed by a tap outside and the others by the button, so
        // both ways are covered. The import sheet itself ignores such a tap.
        if (reason == InboundReject::tooLarge)
            clickOutside();
        else
            click("inboundNoticeOk");
        ASSERT_TRUE(shown.done());
        // The old notice must be gone before the next round, or its text could be read in place of
        // the new one.
        ASSERT_TRUE(waitUntil([&] { return !find("inboundNoticeText"); }, 5s));
    }
}
