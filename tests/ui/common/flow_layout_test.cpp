// The wrapping layout every chip row and swatch grid uses: where lines break, where each line
// stands, how its items share it, and the sizes it asks for.
#include "ui/common/flow_layout.h"

#include <QSpacerItem>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace zd {
namespace {

// One row of the table below: a style with its items, and the places and sizes expected from them.
struct Case {
    const char *name;
    FlowLayout::Style style;
    QMargins margins;
    QList<QSize> items;
    QList<QRect> placed; // in a layout 100 wide
    int height;          // for a width of 100
    QSize hint; // not checked when invalid
};

TEST(FlowLayout, WrapsAndPlacesEachLineAsItsStyleSays) {
    // In a width of 100 the first two take 40 + 5 + 30 = 75, and the third would make 130, so it
    // wraps. The first line is 20 high, which puts the second at 20 + 3 = 23 and the total at 33.
    // Right alignment shifts the lines by 25 and 50, centring by half of that, rounded down to 12
    // for the first.
    const QList<QSize> three{{40, 10}, {30, 20}, {50, 10}};
    // Without oneLineHint the hint is the widest item by the tallest, 50 by 20; with it, the full
    // row of 130. Margins add to both sizes: 50 + 2 + 6 and 20 + 4 + 8.
    const Case cases[] = {
        {"left, tops shared", {.itemGap = 5, .lineGap = 3}, {}, three,
         {{0, 0, 40, 10}, {45, 0, 30, 20}, {0, 23, 50, 10}}, 33, {50, 20}},
        {"right", {.itemGap = 5, .lineGap = 3, .lineAlignment = Qt::AlignRight}, {}, three,
         {{25, 0, 40, 10}, {70, 0, 30, 20}, {50, 23, 50, 10}}, 33, {50, 20}},
        {"centred", {.itemGap = 5, .lineGap = 3, .lineAlignment = Qt::AlignHCenter}, {}, three,
         {{12, 0, 40, 10}, {57, 0, 30, 20}, {25, 23, 50, 10}}, 33, {50, 20}},
        {"centres shared", {.itemGap = 5, .lineGap = 3, .centreInLine = true}, {}, three,
         {{0, 5, 40, 10}, {45, 0, 30, 20}, {0, 23, 50, 10}}, 33, {50, 20}},
        {"inside margins", {.itemGap = 5, .lineGap = 3}, {2, 4, 6, 8}, three,
         {{2, 4, 40, 10}, {47, 4, 30, 20}, {2, 27, 50, 10}}, 45, {58, 32}},
        {"one-line hint", {.itemGap = 5, .lineGap = 3, .oneLineHint = true}, {}, three,
         {{0, 0, 40, 10}, {45, 0, 30, 20}, {0, 23, 50, 10}}, 33, {130, 20}},
        {"too wide, left as it is", {.itemGap = 5, .lineGap = 3}, {}, {{150, 10}, {20, 10}},
         {{0, 0, 150, 10}, {0, 13, 20, 10}}, 23, {150, 10}},
        {"too wide, narrowed", {.itemGap = 5, .lineGap = 3, .fitToWidth = true}, {}, {{150, 10}, {20, 10}},
         {{0, 0, 100, 10}, {0, 13, 20, 10}}, 23, {150, 10}},
        {"empty", {.itemGap = 5, .lineGap = 3}, {1, 2, 3, 4}, {}, {}, 6, QSize()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The layout takes ownership of the spacer items added to it and deletes them with itself.
        FlowLayout layout(c.style);
        layout.setContentsMargins(c.margins);
        for (const QSize &s : c.items)
            layout.addItem(new QSpacerItem(s.width(), s.height(), QSizePolicy::Fixed, QSizePolicy::Fixed));
        EXPECT_EQ(layout.heightForWidth(100), c.height);
        if (c.hint.isValid())
            EXPECT_EQ(layout.sizeHint(), c.hint);
        layout.setGeometry(QRect(0, 0, 100, c.height));
        // Stops here on a mismatch, because the loop below indexes the expected places by the
        // layout's count.
        ASSERT_EQ(layout.count(), c.placed.size());
        for (int i = 0; i < layout.count(); ++i)
            EXPECT_EQ(layout.itemAt(i)->geometry(), c.placed[i]) << "item " << i;
    }
}

TEST(FlowLayout, InABoxLayoutHiddenItemsTakeNoRoomAndTheHostKeepsTheHeightOfItsLines) {
    QWidget host;
    auto *layout = new FlowLayout({.itemGap = 4, .lineGap = 4, .oneLineHint = true, .hintPlacedLines = true,
                                   .skipHidden = true, .holdHostHeight = true},
                                  &host);
    QWidget *chips[3];
    // A reference to the array slot, so the loop fills chips itself.
    for (QWidget *&chip : chips) {
        chip = new QWidget(&host);
        chip->setFixedSize(40, 20);
        layout->addWidget(chip);
    }
    EXPECT_EQ(layout->sizeHint(), QSize(128, 20)) << "before it is placed: every item on one line";
    chips[1]->hide();
    // 40 + 4 + 40 fits in 90 once the hidden chip takes no room.
    layout->setGeometry(QRect(0, 0, 90, 20));
    EXPECT_EQ(chips[2]->geometry(), QRect(44, 0, 40, 20));
    EXPECT_EQ(host.minimumHeight(), 20);
    // Narrower, the last chip goes to a second line and the host grows to hold it.
    layout->setGeometry(QRect(0, 0, 60, 20));
    EXPECT_EQ(chips[2]->geometry(), QRect(0, 24, 40, 20));
    EXPECT_EQ(host.minimumHeight(), 44);
    EXPECT_EQ(layout->sizeHint(), QSize(60, 44)) << "once placed: its width and the height of its lines";
}

} // namespace
} // namespace zd
