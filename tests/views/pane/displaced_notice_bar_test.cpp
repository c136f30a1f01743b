// The notice an editor shows when a sync round moved what was written into a conflict copy.
#include "views/pane/displaced_notice_bar.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace zd {
namespace {

TEST(DisplacedNoticeBar, ButtonsFollowTheCallbacksAndTheInkThePaper) {
    struct Case {
        const char *name;
        QColor paper;
        bool viewMine;
        bool lightText;
    };
    const Case cases[] = {
        {"white paper, both buttons", QColor(Qt::white), true, false},
        {"black paper, only Got it", QColor(Qt::black), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int viewed = 0;
        int dismissed = 0;
        std::function<void()> viewMine;
        // Left empty when the case offers no copy to view; the bar must then leave the second
        // button out, so the count below drops from 2 to 1 and viewMineButton() is null.
        if (c.viewMine)
            viewMine = [&viewed] { ++viewed; };
        DisplacedNoticeBar bar(c.paper, viewMine, [&dismissed] { ++dismissed; });
        bar.resize(460, 160);
        bar.show();
        EXPECT_EQ(bar.findChild<QLabel *>(QStringLiteral("displacedNoticeTitle"))->text(),
                  QStringLiteral("This note now holds the version saved on another device"));
        EXPECT_EQ(bar.findChild<QLabel *>(QStringLiteral("displacedNoticeBody"))->text(),
                  QStringLiteral("What you wrote was saved as a copy — it isn't lost."));
        const QList<QPushButton *> buttons = bar.findChildren<QPushButton *>();
        // Counting the buttons by type also catches a stray one that neither accessor would
        // return. The count is asserted because the steps below click through those accessors.
        ASSERT_EQ(buttons.size(), c.viewMine ? 2 : 1);
        EXPECT_EQ(bar.dismissButton()->text(), QStringLiteral("Got it"));
        EXPECT_GE(bar.dismissButton()->minimumHeight(), 44);
        if (c.viewMine) {
            EXPECT_EQ(bar.viewMineButton()->text(), QStringLiteral("View my version"));
            // The bar lives on the stack and is clicked again below, so a click on this button
            // must leave it alive and usable.
            QTest::mouseClick(bar.viewMineButton(), Qt::LeftButton);
        } else {
            EXPECT_EQ(bar.viewMineButton(), nullptr);
        }
        QTest::mouseClick(bar.dismissButton(), Qt::LeftButton);
        EXPECT_EQ(viewed, c.viewMine ? 1 : 0);
        EXPECT_EQ(dismissed, 1);
        // The title's ink is the high-contrast ink of the paper: light on black, dark on white.
        const QString style = bar.findChild<QLabel *>(QStringLiteral("displacedNoticeTitle"))->styleSheet();
        // Checked both ways: the white ink must be present on black paper and absent on white. The
        // text stops before the alpha value, so the title may have any opacity.
        EXPECT_EQ(style.contains(QStringLiteral("rgba(255,255,255")), c.lightText) << style.toStdString();
    }
}

} // namespace
} // namespace zd
