// The full-window image viewer: a tap on the image keeps it, one on the backdrop, the close
// button or Escape closes it; zoom stays within its limits; the task ends when it closes.
#include "views/image_viewer/image_lightbox_viewer.h"
#include "support/huge_png.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPointer>
#include <QTest>
#include <QToolButton>

using namespace zd;

namespace {

// Encodes in memory: the QBuffer writes into the array that is returned, so no file on disk is
// involved.
QByteArray lightboxPng(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Hidden viewers are skipped, so one that has closed but is still a child of the window is not
// taken for the open one. Null when none is showing.
ImageLightboxViewer *shownViewer(QWidget &window) {
    for (ImageLightboxViewer *v : window.findChildren<ImageLightboxViewer *>())
        if (v->isVisible())
            return v;
    return nullptr;
}

} // namespace

TEST(ImageLightboxViewer, TapsOnTheImageKeepItAndTheWaysOutCloseIt) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    enum class Way { backdrop, closeButton, escape, escapeRepeat };
    for (Way way : {Way::backdrop, Way::closeButton, Way::escape, Way::escapeRepeat}) {
        bool finished = false;
        // A QCoro task starts running at once, so the viewer already exists when run() returns and
        // can be looked up without waiting. The captures live in the lambda object, not in the
        // coroutine frame, so `run` has to stay alive until the task has ended.
        auto run = [&]() -> QCoro::Task<void> {
            QCoro::Task<void> shown = showImageLightboxViewer(&window, lightboxPng(400, 200), QStringLiteral("t:0,1:img"));
            co_await std::move(shown);
            finished = true;
        };
        QCoro::Task<void> task = run();
        ImageLightboxViewer *viewer = shownViewer(window);
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->geometry(), window.rect());
        EXPECT_EQ(viewer->closeButton()->toolTip(), QStringLiteral("Close"));
        EXPECT_EQ(viewer->rotateLeftButton(), nullptr);
        // Fitted inside the window, keeping the aspect.
        EXPECT_NEAR(viewer->imageRect().width(), 800, 0.5);
        // A 400 x 200 image could grow 2 times across or 3 times down in 800 x 600; the smaller
        // factor wins and gives 800 x 400.
        EXPECT_NEAR(viewer->imageRect().height(), 400, 0.5);
        QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, viewer->imageRect().center().toPoint());
        // Leaves time for a close that is not immediate, so a viewer still showing afterwards
        // really was kept.
        QTest::qWait(250);
        ASSERT_EQ(shownViewer(window), viewer) << "a tap on the image keeps the viewer";
        QPointer<ImageLightboxViewer> open = viewer;
        switch (way) {
        case Way::backdrop:
            // With the 400-high image centred in 600, its top edge is at y = 100, so y = 30 falls
            // on the backdrop.
            QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(400, 30));
            break;
        case Way::closeButton:
            QTest::mouseClick(viewer->closeButton(), Qt::LeftButton);
            break;
        case Way::escape:
            QTest::keyClick(viewer, Qt::Key_Escape);
            break;
        case Way::escapeRepeat: {
            // The last argument marks the event as an auto-repeat, as sent while a key is held
            // down; keyClick would send a fresh press instead.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
            QCoreApplication::sendEvent(viewer, &repeat);
            break;
        }
        }
        EXPECT_TRUE(test::waitUntil([&] { return open.isNull(); })) << int(way);
        EXPECT_TRUE(test::waitUntil([&] { return finished; })) << "the task ends with the viewer " << int(way);
    }
}

TEST(ImageLightboxViewer, ZoomStopsAtItsLimitsAndBadBytesSayWhy) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    ImageLightboxViewer *viewer = openImageLightbox(&window, lightboxPng(100, 100), {});
    ASSERT_NE(viewer, nullptr);
    // 1.5 to the 60th is about 3.7e10, so the scale has to be held at 6.0 on the way.
    for (int i = 0; i < 60; ++i)
        viewer->zoomBy(1.5);
    EXPECT_DOUBLE_EQ(viewer->scale(), 6.0);
    // From 6.0 the halvings give 3, 1.5 and 0.75; the fourth would give 0.375 and stops at 0.5.
    for (int i = 0; i < 60; ++i)
        viewer->zoomBy(0.5);
    EXPECT_DOUBLE_EQ(viewer->scale(), 0.5);
    viewer->close();
    struct Case {
        QByteArray bytes;
        const char *says;
    };
    const Case cases[] = {{QByteArray("garbage"), "could not be read"},
                          {test::hugePng(20000, 20000, qRgba(9, 9, 9, 255)), "20000"}};
    // A viewer opens for bad bytes too, with a null image. The error text is read without waiting,
    // so it must be set by the time openImageLightbox returns.
    for (const Case &c : cases) {
        ImageLightboxViewer *bad = openImageLightbox(&window, c.bytes, {});
        ASSERT_NE(bad, nullptr);
        EXPECT_TRUE(bad->image().isNull());
        EXPECT_TRUE(bad->errorText().contains(QString::fromUtf8(c.says))) << bad->errorText().toStdString();
        bad->close();
    }
}
