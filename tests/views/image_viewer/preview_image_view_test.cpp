// The preview's attachment images over a scripted attachment reader: width, caption and
// alignment from the alt text, a bounded decode, the placeholder for what cannot be shown, and
// the turning viewer a tap opens.
#include "views/image_viewer/image_lightbox_viewer.h"
#include "views/image_viewer/preview_image_view.h"
#include "support/huge_png.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <stdexcept>

using namespace zd;

namespace {

QByteArray pngOf(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The script and the log of one fake reader. It is held by shared_ptr, so the test can read
// `calls` while the view still owns the resolver.
struct Reads {
    QByteArray bytes;
    bool fail = false;
    QStringList calls; // "noteId/name/action"
};

// The co_return makes the whole lambda a coroutine, so the exception is kept in the task and
// reaches the view where it awaits the result, not where it calls the resolver. Nothing in the
// body suspends, so a read is complete as soon as the call returns.
PreviewImageView::Resolver resolverOf(std::shared_ptr<Reads> reads) {
    return [reads](QString noteId, QString name, QString action) -> QCoro::Task<QByteArray> {
        // Logged before the failure check, so a refused read is counted as well.
        reads->calls << noteId + u'/' + name + u'/' + action;
        if (reads->fail)
            throw std::runtime_error("note is locked");
        QByteArray bytes = reads->bytes; // a copy: the task's result is moved out of what it returns
        co_return bytes;
    };
}

} // namespace

TEST(PreviewImageView, WidthOptionDecodesAtThatWidthWithCaptionAndAlignment) {
    auto reads = std::make_shared<Reads>();
    reads->bytes = pngOf(1600, 400, Qt::red);
    QWidget host;
    host.resize(1000, 600);
    // The view has two owners, this pointer and its parent `host`. Being declared after `host`, it
    // is destroyed first and takes itself off the parent's child list; in the other order it would
    // be deleted twice.
    std::unique_ptr<PreviewImageView> view(PreviewImageView::build(
        QStringLiteral("att://chart.png"), QStringLiteral("Diagram;300;align=center"), QStringLiteral("n7.md"),
        resolverOf(reads), Qt::black, 14, &host));
    ASSERT_TRUE(view);
    view->resize(1000, 300);
    host.show();
    ASSERT_TRUE(test::waitUntil([&] { return !view->loading(); }));
    ASSERT_TRUE(view->loaded()) << view->failure().toStdString();
    // Comparing the whole list also proves that there was just one read. The resolver gets the
    // note id "n7", without the file's ending.
    EXPECT_EQ(reads->calls, QStringList{QStringLiteral("n7/chart.png/inlineImageBuild")});
    EXPECT_EQ(view->boxWidth(), 300);
    // The decode is in device pixels: at a ratio of 2 the 300-wide box needs 600 pixels, still far
    // fewer than the 1600 of the source.
    EXPECT_EQ(view->image().width(), static_cast<int>(300 * view->devicePixelRatioF()));
    EXPECT_EQ(view->captionLabel()->text(), QStringLiteral("Diagram"));
    EXPECT_TRUE(view->captionLabel()->isVisible());
    // Centred in the row, the image area as wide as the box and as high as the aspect asks.
    QCoreApplication::processEvents();
    const QRect area = view->imageArea()->geometry();
    EXPECT_EQ(view->imageArea()->width(), 300);
    // 300 x 400 / 1600 = 75.
    EXPECT_EQ(view->imageArea()->height(), 75);
    // geometry() is relative to the direct parent, so the left edge is mapped into the view before
    // comparing. The expected place is (1000 - 300) / 2 = 350, with 2 pixels allowed for rounding.
    const int boxLeft = view->imageArea()->mapTo(view.get(), QPoint(0, 0)).x();
    EXPECT_NEAR(boxLeft, (view->width() - 300) / 2, 2) << area.x();
}

TEST(PreviewImageView, WithoutAWidthTheDecodeStopsAtTheBoxWidth) {
    auto reads = std::make_shared<Reads>();
    reads->bytes = pngOf(3000, 1500, Qt::blue);
    std::unique_ptr<PreviewImageView> view(PreviewImageView::build(QStringLiteral("attachment:big.png"), QString(),
                                                                   QStringLiteral("n.md"), resolverOf(reads), Qt::black, 14));
    ASSERT_TRUE(view);
    // 1200 is more than the default box width of 800, so the limit checked below comes from the
    // box and not from the room available.
    view->resize(1200, 500);
    view->show();
    ASSERT_TRUE(test::waitUntil([&] { return !view->loading(); }));
    ASSERT_TRUE(view->loaded());
    EXPECT_LE(view->image().width(), static_cast<int>(800 * view->devicePixelRatioF()));
    EXPECT_FALSE(view->captionLabel()->isVisible());
}

TEST(PreviewImageView, WhatCannotBeShownKeepsThePlaceholder) {
    struct Case {
        const char *name;
        QByteArray bytes;
        bool fail;
        bool expectMessage;
    };
    // The three rows fail at different stages: the read throws, the decoder gives up on bytes that
    // begin like a PNG, and the last picture is refused for its size. The explicit length 28 is
    // the 8 bytes of the signature plus the 20 of the text.
    const Case cases[] = {
        {"locked note", pngOf(10, 10, Qt::green), true, false},
        {"undecodable bytes", QByteArray("\x89PNG\r\n\x1a\nnot really a picture", 28), false, false},
        {"20000 x 20000 picture", test::hugePng(20000, 20000, qRgba(1, 2, 3, 255)), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto reads = std::make_shared<Reads>();
        reads->bytes = c.bytes;
        reads->fail = c.fail;
        std::unique_ptr<PreviewImageView> view(PreviewImageView::build(
            QStringLiteral("att://x.png"), QStringLiteral("cap"), QStringLiteral("n.md"), resolverOf(reads), Qt::black, 14));
        ASSERT_TRUE(view);
        view->resize(900, 300);
        view->show();
        // loading() turns false on success and on failure alike, so the wait cannot hang on the
        // outcome under test.
        ASSERT_TRUE(test::waitUntil([&] { return !view->loading(); }, std::chrono::milliseconds(20000)));
        EXPECT_FALSE(view->loaded());
        EXPECT_FALSE(view->failure().isEmpty());
        EXPECT_EQ(view->imageArea()->height(), 100) << "the placeholder's height";
        // failure() is set in all three cases, but the user sees a message just for the oversized
        // picture, and it names the size.
        EXPECT_EQ(!view->shownMessage().isEmpty(), c.expectMessage) << view->shownMessage().toStdString();
        if (c.expectMessage)
            EXPECT_TRUE(view->shownMessage().contains(QStringLiteral("20000")));
    }
}

TEST(PreviewImageView, OtherSourcesTakeNoRoomAndATapOpensTheTurningViewer) {
    // No resolver is passed, so the refusal has to come from the source alone, before any read.
    for (const char *src : {"https://example.com/a.png", "/etc/hostname", "file:///etc/hostname"}) {
        EXPECT_EQ(PreviewImageView::build(QString::fromUtf8(src), QString(), QStringLiteral("n.md"), {}, Qt::black, 14),
                  nullptr)
            << src;
    }
    auto reads = std::make_shared<Reads>();
    reads->bytes = pngOf(200, 100, Qt::red);
    QWidget window;
    window.resize(900, 700);
    // Here the window is the sole owner, so the view is held by a plain pointer.
    PreviewImageView *view = PreviewImageView::build(QStringLiteral("att://p.png"), QString(), QStringLiteral("n.md"),
                                                     resolverOf(reads), Qt::black, 14, &window);
    ASSERT_TRUE(view);
    view->setGeometry(0, 0, 900, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(test::waitUntil([&] { return view->loaded(); }));
    QTest::mouseClick(view->imageArea(), Qt::LeftButton, Qt::NoModifier, view->imageArea()->rect().center());
    // A tap reads the attachment again, under its own action name, and the viewer appears once
    // that read is done; hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return view->viewer() != nullptr; }));
    EXPECT_EQ(reads->calls.last(), QStringLiteral("n/p.png/inlineImageTap"));
    ImageLightboxViewer *viewer = view->viewer();
    ASSERT_NE(viewer->rotateLeftButton(), nullptr);
    EXPECT_EQ(viewer->rotateLeftButton()->toolTip(), QStringLiteral("Rotate Left"));
    EXPECT_EQ(viewer->rotateRightButton()->toolTip(), QStringLiteral("Rotate Right"));
    // Taken before turning. A quarter turn swaps the sides, so the ratio 200 / 100 = 2 becomes
    // 0.5.
    const QSizeF upright = viewer->imageRect().size();
    QTest::mouseClick(viewer->rotateRightButton(), Qt::LeftButton);
    EXPECT_EQ(viewer->rotation(), 1);
    EXPECT_NEAR(viewer->imageRect().width() / viewer->imageRect().height(), upright.height() / upright.width(), 0.01);
    QTest::mouseClick(viewer->rotateLeftButton(), Qt::LeftButton);
    QTest::mouseClick(viewer->rotateLeftButton(), Qt::LeftButton);
    // Turns are counted with a sign and not wrapped: one right and two left give 1 - 2 = -1, not
    // 3.
    EXPECT_EQ(viewer->rotation(), -1);
    // This variant closes on a tap on the image too.
    QPointer<ImageLightboxViewer> open = viewer;
    QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, viewer->imageRect().center().toPoint());
    EXPECT_TRUE(test::waitUntil([&] { return open.isNull(); }));
}
