// The small views of the library sidebar: the jump banner's arrow that shows only under the
// pointer and its click anywhere in the row, the time label's width, and the view tab that
// ignores a click when selected and hides its label when asked.
#include "ui/library/small_library_views.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>

using namespace zd;

// The jump counter lives on the stack and the callback holds a reference to it, so the count can
// be read after the click without asking the banner.
TEST(SmallLibraryViews, BannerArrowFollowsThePointerAndTheRowClicks) {
    QWidget host;
    host.resize(300, 60);
    int jumps = 0;
    auto *banner = new JumpToLibraryBanner(QStringLiteral("3 results"), [&] { ++jumps; }, &host);
    banner->move(10, 10);
    banner->resize(banner->sizeHint());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_FALSE(banner->hovered());
    EXPECT_EQ(banner->arrowOpacity(), 0.0);
    QTest::mouseMove(banner, banner->rect().center());
    // The enter event is sent straight to the banner, so the hover check does not depend on the
    // platform turning the pointer move above into one.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(banner->mapToGlobal(QPoint(2, 2))));
    QCoreApplication::sendEvent(banner, &enter);
    EXPECT_TRUE(banner->hovered());
    // The opacity is polled for up to two seconds, so the arrow may fade in gradually or jump to
    // full. The same holds for the way back to zero after the leave event.
    EXPECT_TRUE(test::waitUntil([&] { return banner->arrowOpacity() >= 1.0; }, std::chrono::milliseconds(2000)));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(banner, &leave);
    EXPECT_TRUE(test::waitUntil([&] { return banner->arrowOpacity() <= 0.0; }, std::chrono::milliseconds(2000)));
    // The gap between the text and the arrow answers too.
    const int textWidth = QFontMetrics([&] {
                              QFont f = banner->font();
                              f.setPixelSize(12);
                              return f;
                          }())
                              .horizontalAdvance(QStringLiteral("3 results"));
    // The banner's text is measured at 12 pixels, and the click lands two pixels past its end, at
    // mid height. A handler bound to the text alone would miss it.
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(textWidth + 2, banner->height() / 2));
    EXPECT_EQ(jumps, 1);
}

TEST(SmallLibraryViews, TimeLabelWidth) {
    ListTimeLabel aligned(QStringLiteral("9:41"), true);
    // 56 acts as a lower bound for an aligned label: "9:41" is padded up to it, while the full
    // date further down needs more and gets more. The unaligned label has no such floor and is
    // exactly as wide as its text.
    EXPECT_EQ(aligned.sizeHint().width(), 56);
    EXPECT_TRUE(aligned.alignment() & Qt::AlignRight);
    ListTimeLabel loose(QStringLiteral("9:41"), false);
    EXPECT_EQ(loose.sizeHint().width(), QFontMetrics(loose.font()).horizontalAdvance(QStringLiteral("9:41")));
    EXPECT_EQ(loose.font().pixelSize(), 11);
    ListTimeLabel wide(QStringLiteral("2026-03-10 12:45"), true);
    EXPECT_GT(wide.sizeHint().width(), 56);
}

TEST(SmallLibraryViews, ViewTabIgnoresTheSelectedClickAndHidesItsLabel) {
    QWidget host;
    int taps = 0;
    auto *tab = new SidebarViewTab(0xE8EF, QStringLiteral("Titles"), 15, [&] { ++taps; }, &host);
    tab->resize(120, 28);
    host.resize(200, 60);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QTest::mouseClick(tab, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(tab->selected()) << "the owner decides what is selected";
    tab->setSelected(true);
    QTest::mouseClick(tab, Qt::LeftButton);
    EXPECT_EQ(taps, 1) << "the selected tab does nothing";
    EXPECT_TRUE(tab->selected());
    // The labelled width has to be read before the label is hidden, as it is the yardstick for the
    // shrink. Afterwards the width is the icon size given to the constructor plus 6 on both sides:
    // 15 + 2 * 6 = 27.
    const int withLabel = tab->sizeHint().width();
    tab->setShowLabel(false);
    EXPECT_LT(tab->sizeHint().width(), withLabel);
    EXPECT_EQ(tab->sizeHint().width(), 15 + 2 * 6);
    EXPECT_EQ(tab->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(tab->toolTip(), QStringLiteral("Titles")) << "the label stays as tooltip";
}
