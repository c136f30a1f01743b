// The feature tour of the real application: it opens at the first start with fresh settings,
// pages through its three pages, closes with Get Started, and a second start does not open it.
#include "app_session.h"
#include "stored_vault.h"

#include "support/wait_until.h"
#include "views/welcome/welcome_dialog.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Looks through the whole object tree below the window, so the tour must be a descendant of it. A
// dialog that exists but is hidden does not count, so null means either that none was made or that
// none is on screen.
WelcomeDialog *shownTour(QWidget &window) {
    for (WelcomeDialog *d : window.findChildren<WelcomeDialog *>())
        if (d->isVisible())
            return d;
    return nullptr;
}

void firstStartPhase(AppSession &s, QWidget &window, const QStringList &) {
    WelcomeDialog *tour = nullptr;
    // The condition stores the dialog it finds in `tour`, so past this check the pointer is not
    // null.
    if (!waitUntil([&] { return (tour = shownTour(window)) != nullptr; }, 20s))
        return (void)s.fail(QStringLiteral("no feature tour at the first start"));
    s.screenshot(QStringLiteral("1-tour"));
    AppSession::report(QStringLiteral("FIRST_PAGE"), QString::number(tour->currentPage()));
    // isVisible() is also false when a parent is hidden, so the answer says something about the
    // button only while the tour itself is on screen.
    AppSession::report(QStringLiteral("PREVIOUS_ON_FIRST"), tour->previousButton()->isVisible() ? QStringLiteral("shown")
                                                                                              : QStringLiteral("absent"));
    AppSession::report(QStringLiteral("NEXT_ON_FIRST"), tour->nextButton()->text());
    // Page 0 is already showing, so counting starts at 1: with three pages, Next is clicked twice
    // and must lead to page 1, then page 2. Waiting for each turn keeps a click from landing
    // before the last one took effect, and a failure names the page that was not reached.
    for (int page = 1; page < WelcomeDialog::kPageCount; ++page) {
        QTest::mouseClick(tour->nextButton(), Qt::LeftButton);
        if (!waitUntil([&] { return tour->currentPage() == page; }, 5s))
            return (void)s.fail(QStringLiteral("Next did not turn to page %1").arg(page));
    }
    AppSession::report(QStringLiteral("PREVIOUS_ON_LAST"), tour->previousButton()->isVisible() ? QStringLiteral("shown")
                                                                                             : QStringLiteral("absent"));
    AppSession::report(QStringLiteral("NEXT_ON_LAST"), tour->nextButton()->text());
    // The same button, on the last page, now ends the tour.
    QTest::mouseClick(tour->nextButton(), Qt::LeftButton);
    // Searches the window afresh instead of asking `tour`, so the check holds whether closing
    // hides the dialog or deletes it.
    AppSession::report(QStringLiteral("CLOSED"),
                       waitUntil([&] { return shownTour(window) == nullptr; }, 5s) ? QStringLiteral("yes") : QStringLiteral("no"));
    closeMainWindow(s, window);
}

void secondStartPhase(AppSession &s, QWidget &window, const QStringList &) {
    // The tour would show right after the first frame; give it well beyond that.
    AppSession::pause(3000);
    AppSession::report(QStringLiteral("TOUR_AT_SECOND_START"), shownTour(window) ? QStringLiteral("yes") : QStringLiteral("no"));
    closeMainWindow(s, window);
}

// Registration runs during static initialisation, before any test body. The names must match those
// given to runApplicationPhase below, and && skips the second registration if the first returns
// false.
const bool kTourPhases = registerPhase(QStringLiteral("welcome-tour-first"), firstStartPhase) &&
                         registerPhase(QStringLiteral("welcome-tour-second"), secondStartPhase);

} // namespace

TEST(WelcomeTourInTheApp, OpensAtTheFirstStartOnly) {
    ASSERT_TRUE(kTourPhases);
    const QString shots = freshScreenshotFolder();
    const PhaseRun first = runApplicationPhase(QStringLiteral("welcome-tour-first"), {}, shots);
    // Stops here on a failed first run, since the second start means something only after a tour
    // that was opened and finished.
    ASSERT_EQ(first.failures(), QString()) << first.all();
    EXPECT_EQ(first.value("FIRST_PAGE"), QStringLiteral("0")) << first.all();
    EXPECT_EQ(first.value("PREVIOUS_ON_FIRST"), QStringLiteral("absent"));
    EXPECT_EQ(first.value("NEXT_ON_FIRST"), QStringLiteral("Next"));
    EXPECT_EQ(first.value("PREVIOUS_ON_LAST"), QStringLiteral("shown"));
    EXPECT_EQ(first.value("NEXT_ON_LAST"), QStringLiteral("Get Started"));
    EXPECT_EQ(first.value("CLOSED"), QStringLiteral("yes"));
    const PhaseRun second = runApplicationPhase(QStringLiteral("welcome-tour-second"), {}, shots);
    ASSERT_EQ(second.failures(), QString()) << second.all();
    EXPECT_EQ(second.value("TOUR_AT_SECOND_START"), QStringLiteral("no")) << second.all();
}
