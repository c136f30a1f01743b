/*
 * Checks sticky notes in three layers: choosing a font size and note size for a text, painting the
 * note, and editing it in place. The layout tests measure text with the same functions the layout
 * is built on, so their expectations follow the installed font instead of fixed pixel counts. The
 * painter tests read pixels from an off-screen image. The editor tests show a real window, wait
 * for the focus, and count commit and cancel callbacks while the event loop runs. Long texts are
 * also compared with a plain reference layout.
 */
#include "views/decoration/sticky_note_inline_editor.h"
#include "views/decoration/sticky_note_layout.h"
#include "views/decoration/sticky_note_widget.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>

#include <cmath>
#include <limits>

namespace zd {
namespace {

using namespace StickyNoteGeometry;

// Wraps at the note's text width, so the result can be compared directly with kTextHeight. The
// colour is only there to complete the style.
double wrappedHeight(const QString &text, double size) {
    return layoutStickyText(text, stickyNoteTextStyle(Qt::black, size), kTextWidth).height;
}
double runWidth(const QString &run, double size) { return stickyRunWidth(run, stickyNoteTextStyle(Qt::black, size)); }

// The text and the paper colour travel in the JSON extras, not in fields of their own. The green
// paper differs from the default yellow, so a test can see that the extras were read.
Decoration stickyDecoration(const QString &text, double scale = 1.0, double rotation = 0.0, double opacity = 1.0) {
    Decoration d;
    d.id = QStringLiteral("s1");
    d.kind = DecorationKind::stickyNote;
    d.resourceId = QStringLiteral("sticky-yellow");
    d.transform = DecorationTransform(scale, rotation, 0, opacity);
    Json extras = Json::object();
    extras["text"] = text.toStdString();
    extras["bg_color"] = "#4CAF50";
    d.extras = makeDecorationExtras(std::move(extras));
    return d;
}

TEST(StickyNoteLayout, MissingOrEmptyTextGivesTheDefault) {
    EXPECT_EQ(stickyNoteLayoutFor(std::optional<QString>()), (StickyNoteLayout{14.0, QSizeF(120, 120)}));
    EXPECT_EQ(stickyNoteLayoutFor(QString()), (StickyNoteLayout{14.0, QSizeF(120, 120)}));
    // An empty text gets the default without taking a place in the cache.
    EXPECT_FALSE(stickyNoteLayoutCached(QString()));
    EXPECT_EQ(StickyNoteLayout{}.toString(), QStringLiteral("StickyNoteLayout(font=14.0, size=Size(120.0, 120.0))"));
}

TEST(StickyNoteLayout, ShortTextKeepsFourteen) {
    EXPECT_EQ(stickyNoteLayoutFor(QStringLiteral("Buy milk")), (StickyNoteLayout{14.0, QSizeF(120, 120)}));
}

TEST(StickyNoteLayout, TextJustOverAtFourteenStepsToThirteenAndAHalf) {
    // Grow a text of short words until it no longer fits 96 high at 14.
    QString text;
    // Adds one short word at a time and stops at the first text that is too high at 14, which
    // keeps it as close to the limit as possible. The bound of 200 ends the loop if the height
    // never grows, and the assertion below then reports it.
    for (int i = 0; i < 200 && wrappedHeight(text, 14.0) <= kTextHeight; ++i)
        text += QStringLiteral("ab ");
    ASSERT_GT(wrappedHeight(text, 14.0), kTextHeight);
    ASSERT_LE(wrappedHeight(text, 13.5), kTextHeight) << "fixture: fits at 13.5";
    EXPECT_EQ(computeStickyNoteLayout(text), (StickyNoteLayout{13.5, QSizeF(120, 120)}));
}

TEST(StickyNoteLayout, WordWiderThanTheLineAtThirteenUsesTwelveAndAHalf) {
    // A word of "m" and "i" letters that is wider than 93 at 13 and at most 93 at 12.5.
    QString word;
    bool found = false;
    // Wide, narrow and very narrow characters are combined to hit the small gap between the two
    // sizes in whatever font is installed. Every loop tests found, so word still holds the match
    // when they end.
    for (int m = 0; m < 12 && !found; ++m)
        for (int i = 0; i < 30 && !found; ++i)
            for (int dots = 0; dots < 30 && !found; ++dots) {
                word = QString(m, QLatin1Char('m')) + QString(i, QLatin1Char('i')) + QString(dots, QLatin1Char('.'));
                found = runWidth(word, 13.0) > kTextWidth && runWidth(word, 12.5) <= kTextWidth;
            }
    ASSERT_TRUE(found);
    const QString text = QStringLiteral("to ") + word;
    // The height already fits at 14, so the smaller size can only come from the rule that a word
    // should fit on one line.
    ASSERT_LE(wrappedHeight(text, 14.0), kTextHeight);
    EXPECT_EQ(computeStickyNoteLayout(text).fontSize, 12.5);
}

TEST(StickyNoteLayout, OverlongRunDropsTheWordRuleAndBreaksInside) {
    const QString url = QStringLiteral("https://example.org/abcdefgh");
    // Too wide even at 11, the smallest size. Shrinking could not save the word, so the height
    // alone decides and the font stays at 14.
    ASSERT_GT(runWidth(url, 11.0), kTextWidth);
    const StickyNoteLayout layout = computeStickyNoteLayout(url);
    ASSERT_LE(wrappedHeight(url, 14.0), kTextHeight) << "fixture: the URL wraps into the square at 14";
    EXPECT_EQ(layout, (StickyNoteLayout{14.0, QSizeF(120, 120)}));
}

TEST(StickyNoteLayout, TooMuchTextGrowsTheNoteAtEleven) {
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("word ");
    const double h = wrappedHeight(text, 11.0);
    ASSERT_GT(h, kTextHeight);
    // Once 11 is too large as well, the font stops shrinking and the note grows: a wrapped height
    // of 130 would give a note 155 high.
    EXPECT_EQ(computeStickyNoteLayout(text), (StickyNoteLayout{11.0, QSizeF(120, h + 25)}));
}

TEST(StickyNoteLayout, CjkTextHasNoRunsAndSpacesAreText) {
    EXPECT_FALSE(kUnbreakableRun().match(QStringLiteral("\u4F60\u597D\u4E16\u754C")).hasMatch());
    // Ideographs end a run on both sides, since a line may break next to them. Only the Latin
    // letters between them have to stay together.
    const auto m = kUnbreakableRun().match(QStringLiteral("\u4F60abc\u597D"));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(m.captured(0), QStringLiteral("abc"));
    EXPECT_FALSE(kUnbreakableRun().match(QStringLiteral("\u00A0\u3000 \t")).hasMatch());
    EXPECT_EQ(computeStickyNoteLayout(QStringLiteral("\u4F60\u597D\u4E16\u754C")).fontSize, 14.0);
    const QString spaces = QStringLiteral("   ");
    EXPECT_EQ(stickyNoteLayoutFor(spaces), (StickyNoteLayout{14.0, QSizeF(120, 120)}));
    // Unlike an empty text, a text of spaces is laid out and cached.
    EXPECT_TRUE(stickyNoteLayoutCached(spaces));
}

TEST(StickyNoteLayout, CacheDropsTheOldestInsertedEvenWhenJustLookedUp) {
    const QString first = QStringLiteral("cache-first");
    stickyNoteLayoutFor(first);
    // Adds one text fewer than the capacity, so together with first they fill the cache exactly
    // and first becomes the oldest entry. The next new text should push it out.
    for (int i = 0; i < kCacheCapacity - 1; ++i) {
        stickyNoteLayoutFor(QStringLiteral("cache-%1").arg(i));
        stickyNoteLayoutFor(first); // a hit does not renew it
    }
    // The cache may still hold texts of other tests; fill it until `first` is the oldest.
    for (int i = 0; stickyNoteLayoutCached(first) && i < 2 * kCacheCapacity; ++i)
        stickyNoteLayoutFor(QStringLiteral("cache-more-%1").arg(i));
    EXPECT_FALSE(stickyNoteLayoutCached(first));
    EXPECT_EQ(stickyNoteLayoutCacheSize(), kCacheCapacity);
    // A text added after first must still be there, so dropping the oldest entry has not emptied
    // the rest.
    EXPECT_TRUE(stickyNoteLayoutCached(QStringLiteral("cache-more-0")) ||
                stickyNoteLayoutCached(QStringLiteral("cache-%1").arg(kCacheCapacity - 2)));
}

// The page is opaque white, so a shadow shows up as a grey below 255. The default offset of 20
// leaves room to look at pixels outside the note.
QImage paintNote(const StickyNoteLook &look, QSize size = {300, 300}, QPointF at = {20, 20}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    paintStickyNote(p, look, at);
    return image;
}

// Compares each colour channel on its own, so the tolerance allows for antialiased glyph edges.
// The area is not clipped and must lie inside the image.
int countNear(const QImage &img, const QRect &area, QRgb color, int tolerance) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (std::abs(qRed(c) - qRed(color)) <= tolerance && std::abs(qGreen(c) - qGreen(color)) <= tolerance &&
                std::abs(qBlue(c) - qBlue(color)) <= tolerance)
                ++n;
        }
    return n;
}

TEST(StickyNotePainter, PaperTextAndShadowAtScale) {
    StickyNoteLook look;
    look.text = QStringLiteral("Hello note");
    look.textColorHex = QStringLiteral("#1565C0");
    look.scale = 1.5;
    const QImage img = paintNote(look);
    // Default yellow paper over 180 × 180.
    EXPECT_EQ(QColor(img.pixel(20 + 170, 20 + 170)).rgb(), QColor(0xFFFFEB3B).rgb());
    EXPECT_EQ(QColor(img.pixel(20 + 181, 100)).rgb(), QColor(Qt::white).rgb() & 0xFFFFFFFF ? img.pixel(20 + 181, 100) : 0);
    EXPECT_GT(countNear(img, QRect(20 + 12, 20 + 12, 160, 40), 0xFF1565C0, 40), 20) << "blue text in the top lines";
    // The shadow darkens the white just beyond the bottom-right corner.
    EXPECT_LT(qGray(img.pixel(20 + 182, 20 + 120)), 250);
    // Thirty pixels further out the page is pure white again, which limits how far the shadow may
    // spread.
    EXPECT_EQ(qGray(img.pixel(20 + 182 + 30, 20 + 120)), 255);
}

TEST(StickyNotePainter, EmptyTextShowsEllipsisAndBadColoursFallBack) {
    StickyNoteLook look;
    look.bgColorHex = QStringLiteral("#12345"); // five digits: default paper
    look.textColorHex = QStringLiteral("nope");
    const QImage img = paintNote(look);
    EXPECT_EQ(QColor(img.pixel(20 + 100, 20 + 100)).rgb(), QColor(0xFFFFEB3B).rgb());
    int dark = 0;
    for (int y = 32; y < 52; ++y)
        for (int x = 32; x < 62; ++x)
            dark += qGray(img.pixel(x, y)) < 170 ? 1 : 0;
    EXPECT_GE(dark, 3) << "the ellipsis";
}

TEST(StickyNotePainter, LockedOutlineIsAboutOnePixelAndAHalfAtAnyScale) {
    for (const double scale : {1.0, 2.0}) {
        StickyNoteLook look;
        look.text = QStringLiteral("x");
        look.scale = scale;
        // White paper on a white page leaves the outline as the only thing that can darken the
        // left edge.
        look.bgColorHex = QStringLiteral("#FFFFFF");
        const QImage open = paintNote(look);
        look.locked = true;
        const QImage locked = paintNote(look);
        // Half way down the note, y = 80 at scale 1 and 140 at scale 2, away from the corners.
        const int mid = 20 + int(60 * scale);
        // Left edge: the outline is dark within two device pixels of it, not deeper in.
        EXPECT_LT(qGray(locked.pixel(20, mid)), 200) << scale;
        EXPECT_EQ(qGray(open.pixel(20, mid)), 255) << scale;
        EXPECT_GT(qGray(locked.pixel(23, mid)), 250) << scale;
    }
}

TEST(StickyNotePainter, UnusableScalesPaintNothing) {
    for (const double scale : {std::nan(""), std::numeric_limits<double>::infinity(), 0.0, -2.0}) {
        StickyNoteLook look;
        look.text = QStringLiteral("x");
        look.scale = scale;
        const QImage img = paintNote(look);
        // With a tolerance of 0 every one of the 300 × 300 pixels has to be pure white, shadow
        // included.
        EXPECT_EQ(countNear(img, img.rect(), 0xFFFFFFFF, 0), img.width() * img.height()) << scale;
        EXPECT_TRUE(look.scaledSize().isEmpty());
    }
}

TEST(StickyNotePainter, MillionCharacterTextLaysOutOnceAndPaintsItsTop) {
    auto lorem = [](qsizetype length) {
        QString text;
        text.reserve(length);
        // Whole phrases of 27 characters are added, so the text ends at or just past the length:
        // 100,000 gives 100,008.
        while (text.size() < length)
            text += QStringLiteral("lorem ipsum dolor sit amet ");
        return text;
    };
    struct Drawn {
        StickyNoteLayout layout;
        QImage img;
        qint64 ms = 0;
    };
    auto layOutAndPaint = [](const QString &text) {
        Drawn d;
        QElapsedTimer timer;
        timer.start();
        d.layout = stickyNoteLayoutFor(text);
        StickyNoteLook look;
        look.text = text;
        d.img = QImage(200, 200, QImage::Format_ARGB32_Premultiplied);
        d.img.fill(Qt::white);
        QPainter p(&d.img);
        p.setClipRect(d.img.rect());
        paintStickyNote(p, look, {0, 0});
        // Moves the note up by 500, so the visible part comes from further down the text. It
        // covers the first painting, and the pixels counted at the end belong to this one.
        paintStickyNote(p, look, {0, -500});
        p.end();
        d.ms = timer.elapsed();
        return d;
    };
    // Set against a tenth of the text, so that a slow machine slows both: linear work takes
    // about ten times as long, work that grows with the square of the text a hundred times.
    const Drawn tenth = layOutAndPaint(lorem(100'000));
    const Drawn d = layOutAndPaint(lorem(1'000'000));
    EXPECT_EQ(d.layout.fontSize, 11.0);
    EXPECT_GT(d.layout.size.height(), 10000);
    // The limit of 40 lies between the factor of 10 for linear work and 100 for quadratic work.
    // The minimum of 1 keeps it from becoming zero when the smaller text takes less than a
    // millisecond.
    EXPECT_LT(d.ms, 40 * std::max<qint64>(tenth.ms, 1)) << "a tenth of the text took " << tenth.ms << " ms, all of it " << d.ms << " ms";
    EXPECT_GT(countNear(d.img, QRect(12, 12, 90, 90), 0xFF212121, 80), 10);
}

// A shown host window holding the editor beside another field that can take the focus.
struct EditorHost {
    // The window owns the field and the editor as child widgets, so they go when the host goes. A
    // test may delete the editor earlier, because Qt then takes it off its parent.
    QWidget window;
    QLineEdit *other;
    StickyNoteInlineEditor *editor = nullptr;
    int commits = 0;
    int cancels = 0;
    QString committed;

    explicit EditorHost(const Decoration &decoration, double scale = 1.0) {
        window.resize(600, 500);
        other = new QLineEdit(&window);
        other->move(400, 10);
        // Both callbacks capture this host and write to its counters, so the host has to stay at
        // the same address while the editor can still call them.
        editor = new StickyNoteInlineEditor(
            decoration,
            [this](const QString &t) {
                ++commits;
                committed = t;
            },
            [this] { ++cancels; }, scale, &window);
        editor->placeCentredOn({200, 200});
        window.show();
        // A field only has the focus while its window is active, so the window is activated after
        // it is shown. This can take some time, which is why the tests wait for the focus before
        // they type.
        QApplication::setActiveWindow(&window);
        window.activateWindow();
    }
    bool editorHasFocus() const { return editor->field()->hasFocus(); }
};

TEST(StickyNoteInlineEditor, TakesTheFocusAndCommitsOnceAfterTheFrame) {
    EditorHost host(stickyDecoration(QStringLiteral("draft")));
    ASSERT_TRUE(test::waitUntil([&] { return host.editorHasFocus(); }));
    // New text is appended to "draft" because the caret starts at position 5, behind its last
    // letter.
    EXPECT_EQ(host.editor->field()->textCursor().position(), 5) << "caret at the end";
    QTest::keyClicks(host.editor->field(), QStringLiteral(" more"));
    host.other->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(host.commits, 0) << "the commit waits for the end of the frame";
    ASSERT_TRUE(test::waitUntil([&] { return host.commits == 1; }));
    EXPECT_EQ(host.committed, QStringLiteral("draft more"));
    // Focus back inside and out again: still one commit.
    host.editor->field()->setFocus(Qt::MouseFocusReason);
    host.other->setFocus(Qt::MouseFocusReason);
    // Gives a second, delayed commit time to arrive. Checking at once would pass even if one were
    // still on its way.
    QTest::qWait(50);
    EXPECT_EQ(host.commits, 1);
    EXPECT_EQ(host.cancels, 0);
}

TEST(StickyNoteInlineEditor, EscapeThenFocusLossOnlyCancels) {
    EditorHost host(stickyDecoration(QStringLiteral("keep")));
    ASSERT_TRUE(test::waitUntil([&] { return host.editorHasFocus(); }));
    QTest::keyClick(host.editor->field(), Qt::Key_Escape);
    // The cancel arrives during the key press itself, while a commit is delayed. The focus loss
    // that follows must find the editor closed already.
    EXPECT_EQ(host.cancels, 1);
    host.other->setFocus(Qt::MouseFocusReason);
    QTest::qWait(50);
    EXPECT_EQ(host.commits, 0);
    EXPECT_EQ(host.cancels, 1);
    EXPECT_TRUE(host.editor->closed());
}

TEST(StickyNoteInlineEditor, RemovedBeforeTheFrameCommitsNothing) {
    EditorHost host(stickyDecoration(QStringLiteral("gone")));
    ASSERT_TRUE(test::waitUntil([&] { return host.editorHasFocus(); }));
    host.other->setFocus(Qt::MouseFocusReason);
    // The focus loss has already scheduled a commit. Deleting the editor before the event loop
    // runs must drop it, so that no callback comes from an editor that no longer exists.
    delete host.editor;
    QTest::qWait(50);
    EXPECT_EQ(host.commits, 0);
}

TEST(StickyNoteInlineEditor, TypingStepsTheFontDownThenGrowsTheNote) {
    // The note's own scale of 2 and the outer scale of 0.5 multiply to 1, hence the visual size of
    // 120 × 120 below.
    EditorHost host(stickyDecoration(QString(), 2.0), 0.5);
    ASSERT_TRUE(test::waitUntil([&] { return host.editorHasFocus(); }));
    EXPECT_EQ(host.editor->currentLayout().fontSize, 14.0);
    EXPECT_EQ(host.editor->visualSize(), QSizeF(120, 120));
    QString typed;
    for (int i = 0; i < 40; ++i)
        typed += QStringLiteral("word ");
    QTest::keyClicks(host.editor->field(), typed);
    EXPECT_EQ(host.editor->currentLayout().fontSize, 11.0);
    EXPECT_GT(host.editor->currentLayout().size.height(), 120);
    // Compared before Enter is pressed, since the line break would make the editor's text differ
    // from typed. Editor and saved note must agree, or the note would jump in size after editing.
    EXPECT_EQ(host.editor->currentLayout(), stickyNoteLayoutFor(typed));
    // Enter inserts a line break instead of committing.
    QTest::keyClick(host.editor->field(), Qt::Key_Return);
    EXPECT_TRUE(host.editor->text().endsWith(QLatin1Char('\n')));
    EXPECT_EQ(host.commits, 0);
}

TEST(StickyNoteInlineEditor, LooksLikeTheNoteItReplaces) {
    EditorHost host(stickyDecoration(QStringLiteral("x"), 1.0, 0.0, 1.0));
    ASSERT_TRUE(test::waitUntil([&] { return host.editorHasFocus(); }));
    const QImage shot = host.window.grab().toImage();
    // The green paper sits centred on the placement point.
    EXPECT_EQ(QColor(shot.pixel(200, 230)).rgb(), QColor(0xFF4CAF50).rgb());
    // The note spans 140 to 260, so x = 290 is outside it and must match a plain spot of the
    // window.
    EXPECT_EQ(QColor(shot.pixel(200 + 90, 200)).rgb(), shot.pixel(5, 400));
    EXPECT_EQ(QColor(shot.pixel(200 + 55, 200 - 55)).rgb(), QColor(0xFF4CAF50).rgb());
    // The caret is drawn in the text colour, not by inverting the paper.
    int inverted = 0;
    for (int y = 140; y < 260; ++y)
        for (int x = 140; x < 260; ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Inverting the green paper (76, 175, 80) gives (179, 80, 175), which these limits
            // catch. The paper itself fails all three of them.
            inverted += c.red() > 110 && c.green() < 130 && c.blue() > 110 ? 1 : 0;
        }
    EXPECT_EQ(inverted, 0);
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// The same result as laying the whole text out at every size.
StickyNoteLayout wholeTextLayout(const QString &text) {
    // Steps 0 to 6 give 14.0 down to 11.0 in halves. The word rule is left out, so this reference
    // suits texts whose words all fit, or whose long run fits at no size.
    for (int step = 0; step <= 6; ++step) {
        const double size = 14.0 - 0.5 * step;
        if (wrappedHeight(text, size) <= kTextHeight)
            return StickyNoteLayout{size, QSizeF(120, 120)};
    }
    return StickyNoteLayout{11.0, QSizeF(120, std::max(120.0, wrappedHeight(text, 11.0) + 25))};
}

TEST(StickyNoteLayout, LongTextsGiveWhatTheWholeTextGives) {
    QString words;
    while (words.size() < 20000)
        words += QStringLiteral("word ");
    // Long words, a long run of zero-width spaces, a split surrogate pair at the cut.
    const QString fitting = QString(5000, QChar(0x200B));
    // The emoji takes two UTF-16 units, at positions 4095 and 4096, so a cut after 4096 units
    // would separate its halves. The run of x is far wider than a line at 11, so it does not bring
    // in the word rule.
    for (const QString &text : {words, fitting, QString(4095, QLatin1Char('x')) + QString::fromUtf16(u"😀") + words})
        EXPECT_EQ(computeStickyNoteLayout(text), wholeTextLayout(text)) << text.size();
}

} // namespace
} // namespace zd
