// The window's frame buffer is written page by page on a worker before the first paint: the
// first paint then writes into pages already mapped, the same buffer, with the same result,
// and nothing can paint, resize or release the buffer while the worker writes into it.
#include "main/startup/frame_buffer_warmup.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QBackingStore>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace zd;

namespace {

// How many of the pages of [data, data + size) are mapped in memory.
std::size_t residentPages(const unsigned char *data, std::size_t size, std::size_t *total) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(data) + size;
    const std::size_t pages = (end - begin + page - 1) / page;
    std::vector<unsigned char> flags(pages);
    if (mincore(reinterpret_cast<void *>(begin), end - begin, flags.data()) != 0)
        return 0;
    *total = pages;
    std::size_t resident = 0;
    for (unsigned char f : flags)
        resident += f & 1;
    return resident;
}

// A main window holding text and a drawn shape, as a first screen does.
class DrawnMark : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {72, 72}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x5B, 0x75, 0x53));
        p.drawEllipse(rect().adjusted(4, 4, -4, -4));
    }
};

std::unique_ptr<QMainWindow> firstScreenWindow() {
    auto window = std::make_unique<QMainWindow>();
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->addWidget(new DrawnMark(page), 0, Qt::AlignHCenter);
    column->addWidget(new QLabel(QStringLiteral("Zodozad Erire"), page), 0, Qt::AlignHCenter);
    window->setCentralWidget(page);
    window->resize(1200, 800);
    return window;
}

// The window's buffer once it has been shown and painted.
const QImage *paintedBuffer(QMainWindow &window) {
    window.show();
    if (!test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }))
        return nullptr;
    window.repaint();
    QPaintDevice *device = window.backingStore() ? window.backingStore()->paintDevice() : nullptr;
    return device && device->devType() == QInternal::Image ? static_cast<const QImage *>(device) : nullptr;
}

} // namespace

TEST(FrameBufferWarmUp, MapsEveryPageOfTheBufferTheFirstPaintWritesInto) {
    auto window = firstScreenWindow();
    FrameBufferWarmUp *warmUp = FrameBufferWarmUp::start(*window);
    ASSERT_NE(warmUp, nullptr) << "the offscreen window's buffer is an image in this process";
    const unsigned char *buffer = warmUp->buffer();
    const std::size_t size = warmUp->size();
    EXPECT_GE(size, std::size_t(1200) * 800 * 4);
    warmUp->finish();
    EXPECT_FALSE(warmUp->running());
    std::size_t total = 0;
    EXPECT_EQ(residentPages(buffer, size, &total), total);
    EXPECT_GT(total, std::size_t(900));

    // The buffer written is the one the first frame is painted into.
    const QImage *painted = paintedBuffer(*window);
    ASSERT_NE(painted, nullptr);
    EXPECT_EQ(painted->constBits(), buffer);
}

TEST(FrameBufferWarmUp, TheFirstFrameIsTheSameWithAndWithoutIt) {
    auto plain = firstScreenWindow();
    auto warmed = firstScreenWindow();
    ASSERT_NE(FrameBufferWarmUp::start(*warmed), nullptr);
    const QImage *withOut = paintedBuffer(*plain);
    const QImage *with = paintedBuffer(*warmed);
    ASSERT_NE(withOut, nullptr);
    ASSERT_NE(with, nullptr);
    ASSERT_EQ(with->size(), QSize(1200, 800));
    EXPECT_EQ(with->copy(), withOut->copy());
    // The frame holds the drawn mark, not only the window's background.
    const QImage frame = with->convertToFormat(QImage::Format_RGB32);
    bool markSeen = false;
    for (int y = 0; y < frame.height() && !markSeen; ++y)
        for (int x = 0; x < frame.width() && !markSeen; ++x)
            markSeen = frame.pixel(x, y) == qRgb(0x5B, 0x75, 0x53);
    EXPECT_TRUE(markSeen);
}

TEST(FrameBufferWarmUp, FinishesBeforeTheBufferCanBePaintedResizedOrReleased) {
    const struct {
        const char *name;
        std::function<void(QMainWindow &)> act;
    } cases[] = {
        {"shown and exposed", [](QMainWindow &w) { (void)paintedBuffer(w); }},
        {"made again with other flags", [](QMainWindow &w) { w.setWindowFlags(Qt::Tool); }},
        {"native window destroyed", [](QMainWindow &w) { w.windowHandle()->destroy(); }},
        {"update asked for", [](QMainWindow &w) {
             QEvent request(QEvent::UpdateRequest);
             QCoreApplication::sendEvent(&w, &request);
         }},
        {"closed", [](QMainWindow &w) { w.close(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto window = firstScreenWindow();
        QPointer<FrameBufferWarmUp> warmUp = FrameBufferWarmUp::start(*window);
        ASSERT_FALSE(warmUp.isNull());
        ASSERT_TRUE(warmUp->running());
        c.act(*window);
        ASSERT_FALSE(warmUp.isNull());
        EXPECT_FALSE(warmUp->running());
    }
    // Deleting the window ends the warm-up with it.
    auto window = firstScreenWindow();
    QPointer<FrameBufferWarmUp> warmUp = FrameBufferWarmUp::start(*window);
    ASSERT_FALSE(warmUp.isNull());
    window.reset();
    EXPECT_TRUE(warmUp.isNull());
}

TEST(FrameBufferWarmUp, StartsOnlyOnAWindowNotShownYet) {
    auto shown = firstScreenWindow();
    ASSERT_NE(paintedBuffer(*shown), nullptr);
    EXPECT_EQ(FrameBufferWarmUp::start(*shown), nullptr);
    auto window = firstScreenWindow();
    EXPECT_EQ(FrameBufferWarmUp::start(*window->centralWidget()), nullptr);
    EXPECT_FALSE(window->centralWidget()->testAttribute(Qt::WA_WState_Created));
}

namespace {

// An application filter installed before the warm-up that hands the window's update and
// expose events to it from inside itself (the window then paints right there, and no filter
// of the window sees them), as a first-frame probe does; notes whether the warm-up was still
// writing when the window was first painted.
class PaintsOnFirstExpose : public QObject {
public:
    explicit PaintsOnFirstExpose(QWidget &window) : m_window(window) {}
    FrameBufferWarmUp *warmUp = nullptr;
    bool painted = false;
    bool warmUpRunningAtPaint = true;

    bool eventFilter(QObject *watched, QEvent *event) override {
        const auto type = event->type();
        if (painted || (watched != &m_window && watched != m_window.windowHandle()) ||
            (type != QEvent::Expose && type != QEvent::UpdateRequest && type != QEvent::UpdateLater))
            return false;
        if (type == QEvent::Expose && m_window.windowHandle()->isExposed()) {
            painted = true;
            warmUpRunningAtPaint = warmUp && warmUp->running();
        }
        watched->event(event);
        return true;
    }

private:
    QWidget &m_window;
};

} // namespace

TEST(FrameBufferWarmUp, FinishesBeforeAnApplicationFilterInstalledEarlierPaintsTheWindow) {
    auto window = firstScreenWindow();
    PaintsOnFirstExpose probe(*window);
    QCoreApplication::instance()->installEventFilter(&probe);
    probe.warmUp = FrameBufferWarmUp::start(*window);
    ASSERT_NE(probe.warmUp, nullptr);
    window->show();
    EXPECT_TRUE(test::waitUntil([&] { return probe.painted; }));
    QCoreApplication::instance()->removeEventFilter(&probe);
    EXPECT_FALSE(probe.warmUpRunningAtPaint);
}
