// The library chrome's icons: drawn from the icon font, and only once something needs them.
#include "main/library/library_chrome.h"
#include "ui/common/material_icons.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

using namespace zd;
using namespace zd::library_chrome;

namespace {

// A small figure that differs between the icon modes (the disabled one is greyed).
QPixmap figure() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(QRect(4, 4, 24, 12), QColor(0x33, 0x66, 0xcc));
    painter.fillRect(QRect(4, 16, 24, 12), QColor(0xcc, 0x33, 0x55));
    return pixmap;
}

QImage image(const QPixmap &pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }

// Pixels that are not fully transparent.
int inked(const QImage &img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) > 0 ? 1 : 0;
    return n;
}

} // namespace

TEST(LibraryChromeIcons, DeferredIconDrawsOnceOnFirstNeedAndAnswersAsTheDrawnIcon) {
    int draws = 0;
    const QIcon drawn(figure());
    QIcon icon = deferredIcon([&] {
        ++draws;
        return drawn;
    });
    // Made, copied and laid out (a tool button asks whether it has an icon): nothing drawn.
    QIcon copy = icon;
    EXPECT_FALSE(icon.isNull());
    EXPECT_FALSE(copy.isNull());
    EXPECT_EQ(draws, 0);

    struct Case {
        const char *name;
        QIcon::Mode mode;
        QIcon::State state;
        QSize size;
    } cases[] = {
        {"normal at its size", QIcon::Normal, QIcon::Off, QSize(32, 32)},
        {"normal scaled down", QIcon::Normal, QIcon::Off, QSize(16, 16)},
        {"disabled", QIcon::Disabled, QIcon::Off, QSize(32, 32)},
        {"selected, on", QIcon::Selected, QIcon::On, QSize(24, 24)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(image(icon.pixmap(c.size, 1.0, c.mode, c.state)), image(drawn.pixmap(c.size, 1.0, c.mode, c.state)));
        EXPECT_EQ(icon.actualSize(c.size, c.mode, c.state), drawn.actualSize(c.size, c.mode, c.state));
    }
    // The copy made before the drawing shares it.
    EXPECT_EQ(image(copy.pixmap(QSize(32, 32))), image(drawn.pixmap(QSize(32, 32))));
    EXPECT_EQ(draws, 1);

    // An icon drawn to nothing counts as none once drawn.
    QIcon none = deferredIcon([] { return QIcon(); });
    EXPECT_FALSE(none.isNull());
    EXPECT_TRUE(none.pixmap(QSize(16, 16)).isNull());
    EXPECT_TRUE(none.isNull());
}

// Run first in its process (--gtest_filter) it also shows that the icon registers the font
// itself: drawn from a family the font database lacks, the glyph comes out as another face's
// stand-in, or blank.
TEST(LibraryChromeIcons, GlyphIconDrawsTheSymbolOfTheIconFont) {
    constexpr char32_t kSearch = 0xe8b6;
    const QIcon icon = glyphIcon(kSearch, Qt::black, 20);
    const QImage drawn = image(icon.pixmap(QSize(40, 40), 1.0));
    if (!MaterialIcons::available())
        GTEST_SKIP() << "the icon font is not installed here";
    // The same glyph drawn straight from the registered font.
    QPixmap expected(40, 40);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        painter.setFont(MaterialIcons::font(40));
        painter.setPen(Qt::black);
        painter.drawText(expected.rect(), Qt::AlignCenter, MaterialIcons::text(kSearch));
    }
    EXPECT_GT(inked(drawn), 40);
    EXPECT_EQ(drawn, image(expected));
}

// The chrome asks for its icons anew at every refresh: the same glyph, colour and size give
// the very same icon (drawn once), and a button handed its own icon again is left alone, so
// that a refresh changing nothing lays nothing out again.
TEST(LibraryChromeIcons, TheSameGlyphGivesTheSameIconAndAButtonKeepsIt) {
    constexpr char32_t kSearch = 0xe8b6;
    const QIcon first = glyphIcon(kSearch, Qt::black, 20);
    EXPECT_EQ(glyphIcon(kSearch, Qt::black, 20).cacheKey(), first.cacheKey());
    EXPECT_NE(glyphIcon(kSearch, Qt::red, 20).cacheKey(), first.cacheKey());
    EXPECT_NE(glyphIcon(kSearch, Qt::black, 18).cacheKey(), first.cacheKey());
    EXPECT_NE(glyphIcon(0xe145, Qt::black, 20).cacheKey(), first.cacheKey());
    // Faces registered again draw anew.
    MaterialIcons::registerFaces(MaterialIcons::fontFolderCandidates());
    EXPECT_NE(glyphIcon(kSearch, Qt::black, 20).cacheKey(), first.cacheKey());

    int made = 0;
    const auto make = [&] {
        ++made;
        return QIcon(figure());
    };
    const QIcon kept = keptIcon(QStringLiteral("test:figure"), make);
    EXPECT_EQ(keptIcon(QStringLiteral("test:figure"), make).cacheKey(), kept.cacheKey());
    EXPECT_EQ(made, 1);

    // A button whose icon is another one gets it; one that has it already is not touched
    // (a new icon would ask its layout again).
    int layoutRequests = 0;
    struct Counter : QObject {
        int *n;
        explicit Counter(int *count) : n(count) {}
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::LayoutRequest)
                ++*n;
            return false;
        }
    } counter(&layoutRequests);
    QWidget holder;
    auto *layout = new QHBoxLayout(&holder);
    auto *held = new QToolButton(&holder);
    layout->addWidget(held);
    holder.show();
    setIconIfOther(*held, kept);
    EXPECT_EQ(held->icon().cacheKey(), kept.cacheKey());
    QCoreApplication::sendPostedEvents();
    holder.installEventFilter(&counter);
    setIconIfOther(*held, keptIcon(QStringLiteral("test:figure"), make));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(layoutRequests, 0);
    setIconIfOther(*held, glyphIcon(kSearch, Qt::black, 20));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(layoutRequests, 1);
    EXPECT_EQ(held->icon().cacheKey(), glyphIcon(kSearch, Qt::black, 20).cacheKey());
}
