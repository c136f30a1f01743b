// The host's font reading beside start-up: it must never hold the host up, whichever way
// the start-up ends; and the application font it names draws exactly as the one it replaces.
#include "host/font_preload.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <future>
#include <memory>

using zd::host::FontPreload;

namespace {

// Runs `step` on its own thread; false when it has not ended within the time-out (the
// thread is then left behind, so a hang fails the test instead of stalling the run).
bool endsWithin(std::function<void()> step, std::chrono::seconds timeout = std::chrono::seconds(10)) {
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    std::thread([step = std::move(step), done] {
        step();
        done->set_value();
    }).detach();
    return ended.wait_for(timeout) == std::future_status::ready;
}

} // namespace

TEST(FontPreload, EndsWhenTheHostQuitsBeforeItsApplicationIsReady) {
    // The host returns early (no App library) before it reports its application ready.
    EXPECT_TRUE(endsWithin([] {
        FontPreload fonts;
        fonts.waitForConfiguration();
        fonts.join();
    }));
    EXPECT_TRUE(endsWithin([] { FontPreload fonts; }));
}

TEST(FontPreload, FillsTheFontDatabaseOnceTheApplicationIsReady) {
    EXPECT_TRUE(endsWithin([] {
        FontPreload fonts;
        fonts.applicationReady();
        fonts.waitForConfiguration();
        fonts.join();
        fonts.join(); // a second join is harmless
    }));
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
}

namespace {

// `text` drawn in `font` on a white image of a fixed size.
QImage drawn(const QFont &font, const QString &text) {
    QImage image(320, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// Sets the application font for one case and puts the previous one back afterwards.
class ApplicationFontScope {
public:
    explicit ApplicationFontScope(const QFont &font) : m_saved(QApplication::font()) { QApplication::setFont(font); }
    ~ApplicationFontScope() { QApplication::setFont(m_saved); }
    ApplicationFontScope(const ApplicationFontScope &) = delete;
    ApplicationFontScope &operator=(const ApplicationFontScope &) = delete;

private:
    QFont m_saved;
};

} // namespace

TEST(ApplicationFontFamily, NamesTheFamilyASubstitutedNameIsDrawnWith) {
    const QString text = QStringLiteral("Zodozad Erire 0123 Ag");
    // Generic names, and a family no system installs: each is drawn with a family the font
    // configuration substitutes for it.
    for (const char *family : {"Sans Serif", "Serif", "Monospace", "sans-serif", "No Such Family Zd"}) {
        SCOPED_TRACE(family);
        QFont requested(QString::fromLatin1(family), 11);
        requested.setWeight(QFont::DemiBold);
        ApplicationFontScope scope(requested);
        const QString drawnWith = QFontInfo(requested).family();
        const QImage before = drawn(requested, text);

        const QString named = zd::host::nameResolvedApplicationFontFamily();

        EXPECT_EQ(named.toStdString(), drawnWith.toStdString());
        const QFont now = QApplication::font();
        EXPECT_EQ(now.family().toStdString(), drawnWith.toStdString());
        EXPECT_EQ(now.pointSizeF(), requested.pointSizeF());
        EXPECT_EQ(now.weight(), requested.weight());
        EXPECT_TRUE(drawn(now, text) == before) << "the text looks different in the named family";
    }
}

TEST(ApplicationFontFamily, LeavesAFamilyTheSystemHoldsAsItIs) {
    const QString installed = QFontInfo(QFont(QStringLiteral("Sans Serif"))).family();
    ASSERT_NE(installed.toStdString(), "Sans Serif");
    const QFont requested(installed, 10);
    ApplicationFontScope scope(requested);

    EXPECT_EQ(zd::host::nameResolvedApplicationFontFamily().toStdString(), "");
    EXPECT_EQ(QApplication::font(), requested);
}

TEST(ApplicationFontFamily, TakesTheFamilyResolvedAheadForTheFamilyItWasResolvedFor) {
    ApplicationFontScope scope(QFont(QStringLiteral("Sans Serif"), 10));
    QStringList asked;
    // An answer unlike the configuration's own shows that the one resolved ahead is taken.
    const QString named = zd::host::nameResolvedApplicationFontFamily([&asked](const QString &family) {
        asked << family;
        return family == QLatin1String("Sans Serif") ? QStringLiteral("DejaVu Sans") : QString();
    });
    EXPECT_EQ(asked, QStringList{QStringLiteral("Sans Serif")});
    EXPECT_EQ(named.toStdString(), "DejaVu Sans");
    EXPECT_EQ(QApplication::font().family().toStdString(), "DejaVu Sans");
}
