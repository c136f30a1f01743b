// A view showing its document at a scale (the page zoom): the document is laid out at the
// view's width divided by the scale and drawn that much larger or smaller; clicks, drags,
// the input method's caret rectangle and wheel scrolling all meet the text where it shows.
#include "editor_harness.h"
#include "test_nodes.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWheelEvent>

using namespace folivane;
using folivane::testing::EditorHarness;
using folivane::testing::at;
using folivane::testing::paragraph;

namespace {

std::vector<DocumentNodePtr> threeParagraphs() {
    std::vector<DocumentNodePtr> nodes{paragraph("a", "hello world"), paragraph("b", "second line")};
    QString long_;
    for (int i = 0; i < 200; ++i)
        long_ += QStringLiteral("filler words to make the document taller than the view ");
    nodes.push_back(paragraph("c", long_));
    return nodes;
}

// Where a document rectangle shows in the viewport at scale `s` and scroll offset `scroll`,
// worked out here rather than asked of the view.
QRectF shownAt(const QRectF &doc, double s, double scroll) {
    return QRectF(doc.left() * s, (doc.top() - scroll) * s, doc.width() * s, doc.height() * s);
}

int darkPixels(const QImage &image, const QRect &r) {
    int n = 0;
    const QRect box = r.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ++n;
    return n;
}

class ScaledView : public ::testing::TestWithParam<double> {
protected:
    EditorHarness h{threeParagraphs()};
    double s() const { return GetParam(); }

    void SetUp() override {
        h.view->setContentScale(s());
        h.view->ensureLaidOut();
        h.focusEditor();
    }
    QRectF docRect(const DocumentPosition &p) {
        h.view->ensureLaidOut();
        return *h.view->documentLayout().getRectForPosition(p);
    }
    double scroll() const { return h.view->scrollPosition().pixels(); }
    // The screen point on the caret before `offset`, at the middle of its line.
    QPoint screenPoint(const QString &id, int offset) {
        const QRectF r = shownAt(docRect(at(id, offset)), s(), scroll());
        return QPointF(r.left(), r.center().y()).toPoint();
    }
    void click(QPoint p) {
        QTest::mousePress(h.target(), Qt::LeftButton, {}, p);
        h.clock.advance(10);
        QTest::mouseRelease(h.target(), Qt::LeftButton, {}, p);
        h.clock.advance(400);
    }
};

TEST_P(ScaledView, LaysOutAtTheScaledWidthAndDrawsTheTextWhereItShows) {
    EXPECT_DOUBLE_EQ(h.view->documentLayout().width(), h.target()->width() / s());
    const QRectF a = *h.view->documentLayout().componentRect("a");
    const QRectF expected = shownAt(a, s(), 0);
    const QImage image = h.view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int inside = darkPixels(image, expected.toAlignedRect().adjusted(-2, -2, 2, 2));
    const QRectF bandOfA(0, expected.top() - 2, image.width(), expected.height() + 4);
    EXPECT_GT(inside, 40);
    // The whole row of "hello world" is inside the scaled box, nothing of it beside it.
    EXPECT_EQ(darkPixels(image, bandOfA.toAlignedRect()), inside);
    // The glyphs grow with the scale: the dark rows of the line span about scale × their height.
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (y >= expected.top() - 2 && y <= expected.bottom() + 2 && qGray(image.pixel(x, y)) < 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(bottom, top);
    EXPECT_GT(bottom - top + 1, 0.4 * a.height() * s());
    EXPECT_LT(bottom - top + 1, 1.1 * a.height() * s());
}

TEST_P(ScaledView, ClicksAndDragsMeetTheTextWhereItShows) {
    click(screenPoint("a", 3));
    EXPECT_EQ(h.dump().section(QLatin1Char('\n'), 0, 1).toStdString(), "paragraph#a: hel|lo world\nparagraph#b: second line");
    click(screenPoint("b", 7));
    EXPECT_EQ(h.dump().section(QLatin1Char('\n'), 0, 1).toStdString(), "paragraph#a: hello world\nparagraph#b: second |line");
    const QPoint from = screenPoint("a", 1);
    const QPoint to = screenPoint("a", 8);
    QTest::mousePress(h.target(), Qt::LeftButton, {}, from);
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(h.target(), from + (to - from) * i / 4);
    QTest::mouseRelease(h.target(), Qt::LeftButton, {}, to);
    h.clock.advance(400);
    EXPECT_EQ(h.dump().section(QLatin1Char('\n'), 0, 0).toStdString(), "paragraph#a: h[ello wo]rld");
    // Typing replaces the selection where it shows.
    QTest::keyClicks(h.target(), "ey");
    EXPECT_EQ(h.dump().section(QLatin1Char('\n'), 0, 0).toStdString(), "paragraph#a: hey|rld");
}

TEST_P(ScaledView, TheInputMethodGetsTheCaretWhereItShows) {
    click(screenPoint("b", 4));
    ASSERT_TRUE(h.isAttachedToIme());
    const QRectF expected = shownAt(docRect(at("b", 4)), s(), scroll());
    QRectF told;
    EXPECT_TRUE(zd::test::waitUntil([&] {
        told = h.target()->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
        return std::abs(told.top() - expected.top()) < 1.5 && std::abs(told.height() - expected.height()) < 1.5;
    })) << "told " << told.top() << " + " << told.height() << ", shown at " << expected.top() << " + " << expected.height();
    EXPECT_NEAR(told.left(), expected.left(), 1.5);
}

TEST_P(ScaledView, TheWheelScrollsByWhatShowsAndTheExtentIsInDocumentUnits) {
    ScrollPosition &position = h.view->scrollPosition();
    EXPECT_NEAR(position.viewportDimension(), h.target()->height() / s(), 1e-9);
    EXPECT_NEAR(position.maxScrollExtent(), h.view->documentLayout().height() - h.target()->height() / s(), 1e-9);
    ASSERT_GT(position.maxScrollExtent(), 100);
    const QPoint where(50, 50);
    QWheelEvent wheel(where, h.target()->mapToGlobal(where), QPoint(0, -60), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(h.target(), &wheel);
    // 60 pixels on the screen are 60 / scale of the document.
    EXPECT_NEAR(position.pixels(), 60 / s(), 1e-9);
    // A click after scrolling still lands on the text it hits: a caret place of the long
    // paragraph well inside the view.
    int offset = 0;
    while (offset < 12000 && (screenPoint("c", offset).y() < 60 || screenPoint("c", offset).y() > h.target()->height() - 60))
        offset += 10;
    ASSERT_LT(offset, 3000);
    click(screenPoint("c", offset));
    EXPECT_EQ(h.composer->selection(), DocumentSelection::collapsed(at("c", offset)));
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledView, ::testing::Values(0.5, 1.0, 1.6, 2.5));

} // namespace
