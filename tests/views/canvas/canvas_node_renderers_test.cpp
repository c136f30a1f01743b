/*
 * Tests how canvas cards draw and behave, at two levels. Painting tests send one node through the
 * renderer registry onto an off-screen image and compare sampled pixels, while layout and title
 * rules are checked by calling the static helpers with values at their limits. Interaction and
 * loading tests open a real canvas through the harness, whose node list, host and state must be
 * set up before the steps that use them. Pictures load asynchronously, so those tests paint once
 * to start the load, wait until nothing is pending and the loader has run, and only then look at
 * pixels or at the view store.
 */
#include "canvas_test_support.h"

#include "core/canvas/canvas_node_colors.h"
#include "core/canvas/spatial_card_look.h"
#include "theme/colors.h"
#include "views/canvas/canvas_node_renderers.h"
#include "views/canvas/canvas_node_views.h"

#include "support/huge_png.h"

#include <algorithm>

#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPainter>
#include <QTextLayout>

namespace zd {
namespace {

using test::CanvasHarness;
using test::makeNode;

// Builds a node at the origin with the given type string, so a test can name types that have no
// renderer of their own. The default id "n" matters to tests that put that id in a context's
// selection.
CanvasNode typed(const char *type, const QString &id = QStringLiteral("n"), double w = 200, double h = 120) {
    CanvasNode n = makeNode(id, 0, 0, w, h);
    n.type = QString::fromLatin1(type);
    return n;
}

// Draws the node through the renderer its type selects, with a 10 pixel margin of paper on every
// side. A point in the returned image is therefore the node's own point plus (10, 10): pixel (30,
// 20) lies 20 across and 10 down inside the card. Requires the renderers to be registered first.
QImage paintNode(const CanvasNode &node, const CanvasContext &context, QSize size, QColor paper = Qt::white) {
    QImage img(size + QSize(20, 20), QImage::Format_ARGB32_Premultiplied);
    img.fill(paper);
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing, true);
    CanvasNodeRendererRegistry::instance().get(node.type).paint(painter, node, QRectF(QPointF(10, 10), QSizeF(size)), context, 1);
    // The painter has to finish before the image is returned, since an image should not be handed
    // on while a painter is still active on it.
    painter.end();
    return img;
}

// Compares red, green and blue separately and ignores alpha. With the default tolerance, 0xF5
// (245) matches 242 to 248. Callers pass a larger tolerance where antialiasing mixes a thin line
// or glyph with its background.
bool near(QRgb px, QColor want, int tolerance = 3) {
    return std::abs(qRed(px) - want.red()) <= tolerance && std::abs(qGreen(px) - want.green()) <= tolerance &&
           std::abs(qBlue(px) - want.blue()) <= tolerance;
}

// Counts the matching pixels of an area that must lie inside the image. Both loops include the
// last row and column because QRect's bottom() and right() are themselves inside the rectangle: a
// height of 30 from y = 55 ends at 84. Tests use a minimum count rather than exact pixels so that
// they do not depend on glyph shapes.
int countPixels(const QImage &img, const QRect &area, const std::function<bool(QRgb)> &test) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(img.pixel(x, y));
    return n;
}

// Encodes a picture of one flat colour, so wherever it is scaled or cropped, an inner pixel still
// has that colour.
QByteArray pngBytes(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The writer is a temporary, finished with the buffer at the end of this statement, before the
    // bytes are returned.
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// --- registry -------------------------------------------------------------------------------------

TEST(CanvasNodeRenderers, EachTypeHasItsRendererAndSizes) {
    // Registered twice on purpose: the second call must leave the lookups below unchanged, as
    // other tests call it again in the same process.
    registerBuiltInCanvasRenderers();
    registerBuiltInCanvasRenderers();
    const auto &registry = CanvasNodeRendererRegistry::instance();
    struct Case {
        const char *type;
        QSizeF defaultSize;
        QSizeF minSize;
    };
    const Case cases[] = {{"text", {140, 44}, {60, 40}},     {"note_ref", {220, 140}, {100, 40}},
                          {"group", {400, 300}, {120, 80}},  {"image", {240, 180}, {80, 40}},
                          {"web_embed", {300, 180}, {180, 90}}, {"file", {200, 120}, {60, 40}},
                          {"from_a_newer_version", {200, 120}, {60, 40}}};
    // The type name is streamed into each expectation, because otherwise a failure in the table
    // would not tell which row it came from.
    for (const Case &c : cases) {
        const CanvasNodeRenderer &r = registry.get(QString::fromLatin1(c.type));
        EXPECT_EQ(r.defaultSize(), c.defaultSize) << c.type;
        EXPECT_EQ(r.minSize(), c.minSize) << c.type;
    }
    // Compares addresses, not sizes: "file" must get the very fallback object, while "text" must
    // get a different one even though both share a minimum size of 60 × 40.
    EXPECT_EQ(&registry.get(QStringLiteral("file")), &registry.fallback());
    EXPECT_NE(&registry.get(QStringLiteral("text")), &registry.fallback());
    EXPECT_EQ(UnknownNodeRenderer::text(), QStringLiteral("Unsupported node type"));
}

TEST(CanvasNodeRenderers, UnknownTypesAreAGreyBoxAndKeepTheirFields) {
    registerBuiltInCanvasRenderers();
    CanvasNode node = typed("file");
    node.text = QStringLiteral("kept");
    node.color = QStringLiteral("#FF0000");
    // A full copy taken before painting, compared at the end, so that a renderer which altered or
    // dropped a field it does not understand would be noticed.
    const CanvasNode before = node;
    QImage img(220, 140, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
        // Whatever the canvas drew before (a port leaves its brush set) does not leak in.
        QPainter painter(&img);
        // A strong blue brush is left active before the renderer is called. If the renderer drew
        // its box without setting its own brush, the grey samples below would come out blue.
        painter.setBrush(QColor(0x30, 0x70, 0xF0));
        CanvasNodeRendererRegistry::instance().get(node.type).paint(painter, node, QRectF(10, 10, 200, 120), CanvasContext{}, 1);
    }
    EXPECT_TRUE(near(img.pixel(20, 20), QColor(0xF5, 0xF5, 0xF5))) << "its own fill, not the node colour";
    EXPECT_TRUE(near(img.pixel(110, 40), QColor(0xF5, 0xF5, 0xF5)));
    // This sample lies on the top edge of the box at y = 10, where the antialiased border blends
    // with paper and fill, hence the wide tolerance.
    EXPECT_TRUE(near(img.pixel(110, 10), QColor(0xBD, 0xBD, 0xBD), 40));
    // The box runs from y = 10 to 130, so its middle is 70; the counted band covers rows 55 to 84
    // around it.
    EXPECT_GT(countPixels(img, QRect(30, 55, 160, 30), [](QRgb p) { return near(p, QColor(0x75, 0x75, 0x75), 30); }), 20)
        << "the notice is written in the middle";
    EXPECT_EQ(node, before);
}

// --- text cards -----------------------------------------------------------------------------------

TEST(CanvasTextCard, FitsTheTextByShrinkingThenCutting) {
    // One row per outcome: the text, the base font size and the room it has, then the size and
    // line limit expected and whether an ellipsis is needed.
    struct Case {
        QString text;
        double base, w, h;
        double size;
        int maxLines;
        bool cut;
    };
    // 400 repeats of five characters make 2,000 characters, far too many for either box even at
    // the smallest size of 10.
    const QString lots = QStringLiteral("word ").repeated(400);
    const Case cases[] = {
        {QStringLiteral("Hi"), 13, 124, 32, 13, 1, false},
        {lots, 13, 124, 32, 10, 2, true}, // ⌊32 ÷ 14.5⌋ lines at the smallest size
        {lots, 20, 300, 145, 10, 10, true},
    };
    // In the last row 145 ÷ 14.5 is exactly 10, so a line limit that lost a fraction to rounding
    // would give 9 and fail here.
    for (const Case &c : cases) {
        const FittedCardText f = fitCardText(c.text, std::nullopt, c.base, c.w, c.h);
        EXPECT_NEAR(f.fontSize, c.size, 0.05) << c.text.size();
        EXPECT_EQ(f.maxLines, c.maxLines) << c.text.size();
        // An empty elided line is how the result says that nothing was cut; otherwise it holds the
        // replacement for the last visible line, ending in an ellipsis.
        EXPECT_EQ(!f.elidedLastLine.isEmpty(), c.cut) << c.text.size();
        if (c.cut) {
            EXPECT_TRUE(f.elidedLastLine.endsWith(QChar(0x2026)));
        }
        // Limits the search for a size, not only its answer: trying sizes in small steps from 20
        // down to 10 would need more passes than this.
        EXPECT_LE(f.layoutPasses, 9);
        // The layout may hold one line more than the card shows, but not the whole text.
        EXPECT_LE(f.layout->lineCount(), c.maxLines + 1);
    }
    // A text that fits at a size between 10 and the base is shown at that size.
    const FittedCardText mid = fitCardText(QStringLiteral("one two three four five six seven"), std::nullopt, 24, 120, 60);
    // Both bounds are strict, so neither the untouched base size nor an immediate drop to the
    // minimum passes.
    EXPECT_GT(mid.fontSize, 10);
    EXPECT_LT(mid.fontSize, 24);
    EXPECT_TRUE(mid.elidedLastLine.isEmpty());
}

TEST(CanvasTextCard, AMillionCharactersDrawWithoutFreezing) {
    QString huge;
    huge.reserve(1'000'000);
    // The phrase has 27 characters, so the loop stops after 37,038 rounds with 1,000,026
    // characters, just past the mark.
    while (huge.size() < 1'000'000)
        huge += QStringLiteral("lorem ipsum dolor sit amet ");
    const FittedCardText f = fitCardText(huge, std::nullopt, 13, 200, 120);
    // The work counted, not timed: only as much as the card could ever show is laid out, and
    // the size is found in a bounded number of passes.
    EXPECT_TRUE(f.prefixOnly);
    // An assertion rather than an expectation, because the next line reads through the layout.
    ASSERT_TRUE(f.layout);
    EXPECT_LT(f.layout->text().size(), 10'000) << "laid out " << f.layout->text().size() << " characters";
    EXPECT_LE(f.layoutPasses, 9);
    EXPECT_EQ(f.fontSize, 10);
    EXPECT_TRUE(f.elidedLastLine.endsWith(QChar(0x2026)));

    // One line of a million characters, collapsed and open, painted through the canvas: timed
    // against the same cards holding ten thousand characters (more than they show), so that a
    // slow machine slows both. Drawing only what shows costs about the same for both.
    auto repaintMs = [](qsizetype length) {
        // Every call opens its own canvas, so nothing prepared for the short text can speed up the
        // long one.
        CanvasHarness h;
        CanvasNode open = makeNode("open", 0, 0, 240, 140);
        // The text has no spaces, so there are no word boundaries at which to wrap or stop early.
        open.text = QString(length, QLatin1Char('x'));
        CanvasNode folded = makeNode("folded", 0, 200, 240, 36);
        folded.text = open.text;
        folded.collapsed = true;
        h.data->nodes << open << folded;
        h.open();
        QElapsedTimer timer;
        // Started after the canvas is open, so only painting is measured. The loop calls repaint,
        // which draws at once, where update would merge the five requests into one.
        timer.start();
        for (int i = 0; i < 5; ++i)
            h.view->repaint();
        return timer.elapsed();
    };
    const qint64 shortMs = repaintMs(10'000);
    const qint64 hugeMs = repaintMs(1'000'000);
    // The floor of 20 ms keeps a very fast short run from setting an impossible limit. With 5 ms
    // for the short text the limit is 200 ms; with 50 ms it is 500 ms.
    EXPECT_LT(hugeMs, 10 * std::max<qint64>(shortMs, 20))
        << "ten thousand characters took " << shortMs << " ms, a million " << hugeMs << " ms";
}

TEST(CanvasTextCard, DarkCardsGetLightText) {
    registerBuiltInCanvasRenderers();
    CanvasNode node = typed("text");
    node.color = QStringLiteral("#202020");
    // Wide letters give plenty of solid glyph pixels, so the count does not hang on thin
    // antialiased strokes.
    node.text = QStringLiteral("WWWWWWWW");
    CanvasContext context;
    const QImage img = paintNode(node, context, QSize(200, 120));
    EXPECT_TRUE(near(img.pixel(30, 20), QColor(0x20, 0x20, 0x20))) << "filled with the node colour";
    EXPECT_GT(countPixels(img, QRect(40, 50, 140, 40), [](QRgb p) { return qGray(p) > 200; }), 30) << "near-white text";
    // An unparsable colour: the paper's card background and dark text.
    node.color = QStringLiteral("#12345");
    const QImage plain = paintNode(node, context, QSize(200, 120));
    EXPECT_TRUE(near(plain.pixel(30, 20), spatialPaperCardBg(Qt::white)));
    EXPECT_GT(countPixels(plain, QRect(40, 50, 140, 40), [](QRgb p) { return qGray(p) < 80; }), 30);
}

TEST(CanvasTextCard, TheEditorShowsOnlyOnTheEditedCardAndReportsEveryChange) {
    CanvasHarness h;
    CanvasNode a = makeNode("a", 20, 20, 200, 100);
    a.text = QStringLiteral("alpha");
    CanvasNode b = makeNode("b", 300, 20, 200, 100);
    b.text = QStringLiteral("beta");
    h.data->nodes << a << b;
    h.open();
    auto &s = h.state();
    EXPECT_TRUE(h.view->findChildren<CanvasTextNodeEditor *>().isEmpty());
    // Editing starts by setting the id in the canvas state; the editor must exist as soon as this
    // call returns, as the next check does not wait.
    s.setState([&] { s.editingNodeId = QStringLiteral("b"); });
    const auto editors = [&] { return h.view->findChildren<CanvasTextNodeEditor *>(); };
    ASSERT_EQ(editors().size(), 1);
    CanvasTextNodeEditor *editor = editors().first();
    EXPECT_EQ(editor->nodeId(), QStringLiteral("b"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("beta"));
    // The card is at (300, 20) and measures 200 × 100. An inset of 8 at the sides and 6 above and
    // below gives (308, 26) and 184 × 88.
    EXPECT_EQ(editor->geometry(), QRect(308, 26, 184, 88)) << "over the card's content";
    // Focus may arrive only after events have been processed, so it is waited for before typing.
    ASSERT_TRUE(test::waitUntil([&] { return editor->hasFocus(); }));
    QTest::keyClicks(editor, QStringLiteral("!"));
    // The typed character lands after the existing text, which shows that the caret starts at the
    // end, and the node is updated during the edit, not when it closes.
    EXPECT_EQ(h.data->nodes[1].text, std::optional<QString>(QStringLiteral("beta!")));
    EXPECT_GE(h.changes, 1);
    // The card follows the view.
    s.setState([&] { s.panOffset = QPointF(-100, 0); });
    // The view moved by -100 horizontally, so the left edge goes from 308 to 208 while the top
    // stays at 26.
    EXPECT_EQ(editor->geometry().topLeft(), QPoint(208, 26));
    // Escape ends the edit: the editor goes, the canvas keeps the text.
    QPointer<CanvasTextNodeEditor> guard(editor);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(s.editingNodeId.has_value());
    ASSERT_TRUE(test::waitUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(h.data->nodes[1].text, std::optional<QString>(QStringLiteral("beta!")));
}

TEST(CanvasTextCard, ADoubleClickedNewCardIsTypedIntoAndStored) {
    CanvasHarness h;
    h.open();
    // What a window system delivers for a double click, on the canvas's clock.
    QDateTime clock(QDate(2026, 3, 1), QTime(9, 0));
    // The lambda holds the clock by reference, so moving the variable forward below also moves the
    // canvas's time.
    h.state().localNow = [&clock] { return clock; };
    // The buttons argument is the state after the event: left is held for a press and nothing is
    // held for a release.
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        const QPointF at(400, 300);
        QMouseEvent e(type, at, h.view->mapToGlobal(at), Qt::LeftButton, buttons, {});
        QApplication::sendEvent(h.view.get(), &e);
    };
    // A double click arrives as press, release, double-click, release. The canvas sees the first
    // click at the starting time and the second 120 ms later, whatever the real speed of the test.
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    clock = clock.addMSecs(120);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    // Exactly one node: neither the first click nor the last release may add another.
    ASSERT_EQ(h.data->nodes.size(), 1);
    ASSERT_TRUE(h.state().editingNodeId.has_value());
    const auto editors = h.view->findChildren<CanvasTextNodeEditor *>();
    ASSERT_EQ(editors.size(), 1);
    CanvasTextNodeEditor *editor = editors.first();
    ASSERT_TRUE(test::waitUntil([&] { return editor->hasFocus(); }));
    QTest::keyClicks(editor, QStringLiteral("Plan"));
    EXPECT_EQ(h.data->nodes[0].text, std::optional<QString>(QStringLiteral("Plan")));
    ASSERT_FALSE(h.stored.isEmpty());
    // Checks the last saved form, not just the node in memory, so the typed text must have reached
    // storage while the editor was still open.
    EXPECT_TRUE(h.stored.last().contains("\"text\":\"Plan\"")) << h.stored.last().toStdString();
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(h.state().editingNodeId.has_value());
    // The card now shows its text itself.
    const QImage shown = h.view->grab().toImage();
    // The canvas chose where the new card goes, so its screen rectangle is worked out from the
    // node, with position and zoom taken from the state.
    const QRect card = QRectF(h.state().canvasToScreen(QPointF(h.data->nodes[0].x, h.data->nodes[0].y)),
                              QSizeF(h.data->nodes[0].width, h.data->nodes[0].height) * h.state().zoom)
                           .toAlignedRect();
    // The inset keeps the card's border out of the count, leaving the dark pixels of the text.
    EXPECT_GT(countPixels(shown, card.adjusted(10, 8, -10, -8), [](QRgb p) { return qGray(p) < 90; }), 15);
}

// --- note references --------------------------------------------------------------------------------

TEST(CanvasNoteRef, TitleFallsBackInOrder) {
    // The lookup knows a single id and returns nothing for others, which lets the test walk the
    // fallbacks from last to first: "Untitled", the id, the stored title, then the live title.
    CanvasContext withLookup;
    withLookup.noteTitleLookup = [](const QString &id) -> std::optional<QString> {
        if (id == QLatin1String("known"))
            return QStringLiteral("Live title");
        return std::nullopt;
    };
    CanvasNode n = typed("note_ref");
    EXPECT_EQ(NoteRefNodeRenderer::titleFor(n, withLookup), QStringLiteral("Untitled"));
    n.targetNoteId = QStringLiteral("gone");
    EXPECT_EQ(NoteRefNodeRenderer::titleFor(n, withLookup), QStringLiteral("gone"));
    n.targetTitle = QStringLiteral("Stored title");
    EXPECT_EQ(NoteRefNodeRenderer::titleFor(n, withLookup), QStringLiteral("Stored title"));
    n.targetNoteId = QStringLiteral("known");
    EXPECT_EQ(NoteRefNodeRenderer::titleFor(n, withLookup), QStringLiteral("Live title"));
    // Without a lookup function the live title cannot be had, even for a known id, so the stored
    // one is used.
    EXPECT_EQ(NoteRefNodeRenderer::titleFor(n, CanvasContext{}), QStringLiteral("Stored title"));
}

TEST(CanvasNoteRef, BodyAdaptsToItsHeight) {
    using B = NoteRefNodeRenderer::Body;
    struct Case {
        double h;
        bool expanded, preview;
        B want;
    };
    // The rows sit on both sides of each limit. Height 9 is the first to show a title and 46 the
    // first to show a header; an expanded card gains its preview at 70, or its hint at 60 if it
    // has no preview. A collapsed card stays at the header however tall it is.
    const Case cases[] = {{8, false, false, B::nothing},        {9, false, false, B::compactTitle},
                          {30, true, true, B::compactTitle},    {45, false, false, B::compactTitle},
                          {46, false, false, B::header},        {69, true, true, B::header},
                          {70, true, true, B::headerAndPreview}, {70, false, true, B::header},
                          {59, true, false, B::header},         {60, true, false, B::headerAndHint}};
    for (const Case &c : cases)
        EXPECT_EQ(NoteRefNodeRenderer::bodyFor(c.h, c.expanded, c.preview), c.want) << c.h;
}

TEST(CanvasNoteRef, AccentBarFollowsTheFill) {
    registerBuiltInCanvasRenderers();
    CanvasNode n = typed("note_ref");
    n.targetTitle = QStringLiteral("A note");
    const QImage plain = paintNode(n, CanvasContext{}, QSize(220, 140));
    // Pixel (12, 80) is two pixels inside the card's left edge, on the bar. Without a node colour
    // the bar is translucent, so the expected value is blended over the card background.
    EXPECT_TRUE(near(plain.pixel(12, 80), alphaBlend(spatialAtAlpha(QColor(0x5B, 0x9B, 0xD5), 0.6), spatialPaperCardBg(Qt::white)), 6));
    CanvasContext sel;
    sel.selectedIds.insert(QStringLiteral("n"));
    // With selection and a fill, the bar takes the accent worked out from that fill instead of the
    // fixed blue.
    n.color = QStringLiteral("#FFF9C4");
    const QImage selected = paintNode(n, sel, QSize(220, 140));
    EXPECT_TRUE(near(selected.pixel(12, 80), canvasAccentFor(QColor(0xFF, 0xF9, 0xC4)), 6));
}

// --- groups ---------------------------------------------------------------------------------------

TEST(CanvasGroup, FrameChipAndFallbackColour) {
    registerBuiltInCanvasRenderers();
    CanvasNode g = typed("group", QStringLiteral("g"), 400, 300);
    // A colour name, though Qt itself would understand it, is not accepted here, so the group
    // falls back to the grey-blue base below.
    g.color = QStringLiteral("teal");
    const QColor base(0x90, 0xA4, 0xAE);
    const QColor frameFill = alphaBlend(spatialAtAlpha(base, 0.12), Qt::white);
    const QImage bare = paintNode(g, CanvasContext{}, QSize(400, 300));
    EXPECT_TRUE(near(bare.pixel(200, 160), frameFill));
    EXPECT_TRUE(near(bare.pixel(40, 28), frameFill)) << "no chip without label or badge";
    g.label = QStringLiteral("Sprint");
    const QImage labelled = paintNode(g, CanvasContext{}, QSize(400, 300));
    // The chip is translucent and lies on the frame, so it is blended over the frame's fill and
    // not over white paper.
    EXPECT_TRUE(near(labelled.pixel(24, 22), alphaBlend(spatialAtAlpha(base, 0.18), frameFill), 4)) << "the chip";
    CanvasContext drop;
    drop.dropTargetId = QStringLiteral("g");
    const QImage target = paintNode(g, drop, QSize(400, 300));
    // The sample is one pixel below the frame's top edge, halfway along, where the border meets
    // the fill; hence the wide tolerance.
    EXPECT_TRUE(near(target.pixel(210, 11), canvasAccentFor(Qt::white), 40)) << "accent border on the drop target";
}

// --- images and files -----------------------------------------------------------------------------

TEST(CanvasFileTile, IconsByMimeType) {
    struct Case {
        std::optional<QString> mime;
        char32_t icon;
    };
    // The match is case-sensitive: "application/PDF" gets the plain file icon, the same as having
    // no type at all.
    const Case cases[] = {{QStringLiteral("image/png"), CanvasNodeIcons::image},
                          {QStringLiteral("application/pdf"), CanvasNodeIcons::pdf},
                          {QStringLiteral("application/msword"), CanvasNodeIcons::document},
                          {QStringLiteral("application/vnd.ms-powerpoint"), CanvasNodeIcons::slideshow},
                          {QStringLiteral("application/vnd.ms-excel"), CanvasNodeIcons::table},
                          {QStringLiteral("text/plain"), CanvasNodeIcons::text},
                          {QStringLiteral("application/PDF"), CanvasNodeIcons::file},
                          {std::nullopt, CanvasNodeIcons::file}};
    for (const Case &c : cases)
        EXPECT_EQ(canvasFileTypeIcon(c.mime), c.icon) << c.mime.value_or("<none>").toStdString();
    CanvasNode n = typed("image");
    // An image node with no MIME type counts as a picture; one whose MIME type says otherwise does
    // not.
    EXPECT_TRUE(ImageNodeRenderer::isImage(n));
    n.mime = QStringLiteral("application/pdf");
    EXPECT_FALSE(ImageNodeRenderer::isImage(n));
    EXPECT_EQ(ImageNodeRenderer::labelFor(n), QStringLiteral("file"));
    n.resourceId = QStringLiteral("res-1");
    EXPECT_EQ(ImageNodeRenderer::labelFor(n), QStringLiteral("res-1"));
}

struct LoaderProbe {
    int calls = 0;
    QList<QString> ids;
    std::function<std::optional<QByteArray>(const QString &)> answer;
    std::function<QCoro::Task<std::optional<QByteArray>>(QString)> loader() {
        // The id is taken by value so that the coroutine owns its copy instead of referring to the
        // caller's string.
        return [this](QString id) -> QCoro::Task<std::optional<QByteArray>> {
            ++calls;
            ids << id;
            co_return answer(id);
        };
    }
};

TEST(CanvasImageCard, AFailedPictureIsNotLoadedAgainOnEachRebuild) {
    LoaderProbe probe;
    // The load itself succeeds but yields zero bytes, so the failure comes from the decoding step.
    probe.answer = [](const QString &) { return std::optional<QByteArray>(QByteArray()); };
    CanvasHarness h;
    CanvasNode n = makeNode("img", 0, 0, 240, 180);
    n.type = QStringLiteral("image");
    n.resourceId = QStringLiteral("r1");
    h.data->nodes << n;
    InfiniteCanvasHost host = h.host();
    host.resourceLoader = probe.loader();
    h.open(host);
    CanvasNodeViewStore *views = h.view->nodeViews();
    h.view->repaint();
    // Nothing is pending before the load starts either, so the call count is needed to tell
    // "finished" from "not begun".
    ASSERT_TRUE(test::waitUntil([&] { return views->pendingCount() == 0 && probe.calls > 0; }));
    for (int i = 0; i < 5; ++i) {
        // Each round rebuilds, repaints and lets queued work run, giving a repeated load every
        // chance to show up in the count.
        h.state().setState();
        h.view->repaint();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(probe.calls, 1);
    CanvasContext context;
    context.loadResource = host.resourceLoader;
    const auto pic = views->image(h.data->nodes[0], context, QSize(240, 180));
    EXPECT_EQ(pic.status, CanvasNodeViewStore::Picture::Status::failed);
    EXPECT_EQ(pic.errorText, QStringLiteral("Failed to load image"));
    // Naming another resource loads that one.
    h.data->nodes[0].resourceId = QStringLiteral("r2");
    h.view->repaint();
    ASSERT_TRUE(test::waitUntil([&] { return probe.calls == 2 && views->pendingCount() == 0; }));
    EXPECT_EQ(probe.ids, (QList<QString>{"r1", "r2"}));
}

TEST(CanvasImageCard, PicturesAreDecodedAtTheSizeShownAndCoverTheCard) {
    LoaderProbe probe;
    probe.answer = [](const QString &) { return std::optional<QByteArray>(pngBytes(QSize(1000, 800), QColor(200, 30, 60))); };
    CanvasHarness h;
    CanvasNode n = makeNode("img", 0, 0, 240, 180);
    n.type = QStringLiteral("image");
    n.resourceId = QStringLiteral("photo");
    h.data->nodes << n;
    InfiniteCanvasHost host = h.host();
    host.resourceLoader = probe.loader();
    h.open(host);
    h.view->repaint();
    ASSERT_TRUE(test::waitUntil([&] { return h.view->nodeViews()->pendingCount() == 0 && probe.calls == 1; }));
    CanvasContext context;
    context.loadResource = host.resourceLoader;
    const auto pic = h.view->nodeViews()->image(h.data->nodes[0], context, QSize(240, 180));
    ASSERT_EQ(pic.status, CanvasNodeViewStore::Picture::Status::ready);
    // To cover 240 × 180, 1000 × 800 is scaled by the larger of 0.24 and 0.225. That gives 240 ×
    // 192, and the 12 surplus rows fall outside the card.
    EXPECT_EQ(pic.image.size(), QSize(240, 192)) << "not the picture's 1000 × 800";
    const QImage shown = h.view->grab().toImage();
    EXPECT_TRUE(near(shown.pixel(120, 90), QColor(200, 30, 60), 4));
    EXPECT_TRUE(near(shown.pixel(3, 90), QColor(200, 30, 60), 4)) << "covers the card to its edges";
    EXPECT_EQ(probe.calls, 1);
}

TEST(CanvasImageCard, TheProgressIndicatorTurnsOnlyWhileLoading) {
    CanvasHarness h;
    CanvasNode n = makeNode("img", 0, 0, 240, 180);
    n.type = QStringLiteral("image");
    n.resourceId = QStringLiteral("slow");
    h.data->nodes << n;
    InfiniteCanvasHost host = h.host();
    // The lambda captures nothing, so the coroutine depends on no closure while it is suspended.
    host.resourceLoader = [](QString) -> QCoro::Task<std::optional<QByteArray>> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(600));
        co_return std::optional<QByteArray>(pngBytes(QSize(50, 50), Qt::red));
    };
    h.open(host);
    int paints = 0;
    // Counts paint events sent to the view and returns false, so that the view still receives and
    // handles them.
    struct Counter : QObject {
        int *n;
        explicit Counter(int *n) : n(n) {}
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::Paint)
                ++*n;
            return false;
        }
    } counter(&paints);
    h.view->installEventFilter(&counter);
    h.view->repaint();
    ASSERT_TRUE(test::waitUntil([&] { return h.view->nodeViews()->pendingCount() == 0; }, std::chrono::seconds(10)));
    // Six paints over a 600 ms load is about one every 100 ms, a low bar that slow machines can
    // meet.
    EXPECT_GE(paints, 6) << "repainted while the picture loaded";
    // Lets the repaint that shows the finished picture go by before the count is taken, or it
    // would be mistaken for a turning indicator.
    QTest::qWait(50);
    const int after = paints;
    QTest::qWait(300);
    EXPECT_EQ(paints, after) << "no repaints once nothing loads";
}

TEST(CanvasImageCard, PlaceholdersWithoutAResource) {
    registerBuiltInCanvasRenderers();
    // Used without a canvas: the context points at this store, so it is declared first and
    // outlives the context.
    CanvasNodeViewStore store;
    CanvasNode n = typed("image", QStringLiteral("i"), 240, 180);
    CanvasContext context;
    context.views = &store;
    const auto pic = store.image(n, context, QSize(240, 180));
    EXPECT_EQ(pic.status, CanvasNodeViewStore::Picture::Status::failed);
    EXPECT_EQ(pic.errorText, QStringLiteral("No resource"));
    EXPECT_EQ(store.loadCount(), 0);
    // A picture node with a resource but no loader is a failure too, and loads nothing.
    n.resourceId = QStringLiteral("x");
    EXPECT_EQ(store.image(n, context, QSize(240, 180)).status, CanvasNodeViewStore::Picture::Status::failed);
    EXPECT_EQ(store.loadCount(), 0);
    const QImage img = paintNode(n, context, QSize(240, 180));
    EXPECT_GT(countPixels(img, QRect(20, 80, 220, 60), [](QRgb p) { return qGray(p) < 230; }), 10) << "icon and message";
}

TEST(CanvasImageCard, AHugePictureKeepsTheInterfaceResponsive) {
    // 20,000 × 20,000 RGBA: 1.6 GB when decoded whole.
    const QByteArray bytes = test::hugePng(20000, 20000, qRgba(30, 160, 90, 255));
    LoaderProbe probe;
    // Capturing the QByteArray copies only a shared handle, not the encoded data.
    probe.answer = [bytes](const QString &) { return std::optional<QByteArray>(bytes); };
    CanvasHarness h;
    CanvasNode n = makeNode("img", 0, 0, 240, 180);
    n.type = QStringLiteral("image");
    n.resourceId = QStringLiteral("big");
    h.data->nodes << n;
    InfiniteCanvasHost host = h.host();
    host.resourceLoader = probe.loader();
    h.open(host);
    int ticks = 0;
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    // The timer runs on the interface thread, so any blocking there delays the next tick and
    // appears as one long gap.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    ticker.start(5);
    h.view->repaint();
    ASSERT_TRUE(test::waitUntil([&] { return h.view->nodeViews()->pendingCount() == 0 && probe.calls == 1; },
                                std::chrono::seconds(60)));
    CanvasContext context;
    context.loadResource = host.resourceLoader;
    const auto pic = h.view->nodeViews()->image(h.data->nodes[0], context, QSize(240, 180));
    ASSERT_EQ(pic.status, CanvasNodeViewStore::Picture::Status::ready);
    // Covering 240 × 180 with a square picture needs a scale of 240 ÷ 20000, giving 240 × 240, so
    // both sides are held to 240.
    EXPECT_LE(pic.image.width(), 240);
    EXPECT_LE(pic.image.height(), 240);
    EXPECT_GT(ticks, 20) << "the event loop kept running while the picture was decoded";
    EXPECT_LT(longestGap, 400) << "no frame waited for the decode";
    const QImage shown = h.view->grab().toImage();
    EXPECT_TRUE(near(shown.pixel(120, 90), QColor(30, 160, 90), 4));
}

// --- web embeds -----------------------------------------------------------------------------------

TEST(CanvasWebEmbed, TitleHostAndLayout) {
    CanvasNode n = typed("web_embed");
    // With neither address nor title there is nothing to name yet, so the card says it is loading.
    EXPECT_EQ(WebEmbedNodeRenderer::titleFor(n), QStringLiteral("Loading preview…"));
    n.url = QStringLiteral("notes");
    // An address without a host part is shown as it stands, and a title made only of spaces counts
    // as missing.
    EXPECT_EQ(WebEmbedNodeRenderer::displayHost(n), QStringLiteral("notes"));
    n.embedTitle = QStringLiteral("   ");
    EXPECT_EQ(WebEmbedNodeRenderer::titleFor(n), QStringLiteral("notes"));
    n.url = QStringLiteral("https://example.org/a/b?c");
    EXPECT_EQ(WebEmbedNodeRenderer::displayHost(n), QStringLiteral("example.org"));
    n.embedTitle = QStringLiteral("Example");
    EXPECT_EQ(WebEmbedNodeRenderer::titleFor(n), QStringLiteral("Example"));

    using L = WebEmbedNodeRenderer::Layout;
    // Being too low (47) or too narrow (109) is enough on its own to make the layout compact.
    const L compact = WebEmbedNodeRenderer::layoutFor(300, 47, 13, true, false, true);
    EXPECT_TRUE(compact.compact);
    EXPECT_TRUE(WebEmbedNodeRenderer::layoutFor(109, 180, 13, true, false, true).compact);
    EXPECT_EQ(WebEmbedNodeRenderer::layoutFor(300, 129, 13, false, true, false).strip, 0);
    const L loading = WebEmbedNodeRenderer::layoutFor(160, 130, 13, false, true, false);
    // The strip takes half the height, 130 ÷ 2 = 65; at 129 the card above got none.
    EXPECT_EQ(loading.strip, 65);
    EXPECT_TRUE(loading.siteRow);
    EXPECT_EQ(WebEmbedNodeRenderer::layoutFor(300, 180, 13, false, false, false).strip, 0);
    const L full = WebEmbedNodeRenderer::layoutFor(300, 180, 13, false, false, true);
    EXPECT_EQ(full.titleLines, 2);
    EXPECT_TRUE(full.description);
    // Same flags and height as the full layout, but at 159 wide the description is dropped.
    EXPECT_FALSE(WebEmbedNodeRenderer::layoutFor(159, 180, 13, false, false, true).description);
}

TEST(CanvasWebEmbed, ThumbnailStripWhileLoadingAndTheOpenButton) {
    LoaderProbe probe;
    probe.answer = [](const QString &) { return std::optional<QByteArray>(pngBytes(QSize(400, 300), QColor(20, 90, 220))); };
    CanvasHarness h;
    CanvasNode n = makeNode("w", 0, 0, 300, 180);
    n.type = QStringLiteral("web_embed");
    n.url = QStringLiteral("https://example.org/page");
    n.embedTitle = QStringLiteral("Example page");
    n.embedThumbnailResourceId = QStringLiteral("thumb");
    h.data->nodes << n;
    InfiniteCanvasHost host = h.host();
    host.resourceLoader = probe.loader();
    h.open(host);
    QList<QUrl> launched;
    // Replaces the store's launch hook, so that the address the click would open can be recorded.
    h.view->nodeViews()->launchUrl = [&](const QUrl &u) {
        launched << u;
        return true;
    };
    h.view->repaint();
    ASSERT_TRUE(test::waitUntil([&] { return h.view->nodeViews()->pendingCount() == 0 && probe.calls == 1; }));
    const QImage shown = h.view->grab().toImage();
    EXPECT_TRUE(near(shown.pixel(150, 40), QColor(20, 90, 220), 4)) << "the thumbnail covers the strip";
    // The open button sits at the right end of the site row, at the bottom.
    const auto url = h.view->nodeViews()->linkButtonAt(QPointF(300 - 10 - 10, 180 - 6 - 11));
    ASSERT_TRUE(url.has_value());
    QTest::mouseClick(h.view.get(), Qt::LeftButton, {}, QPoint(280, 163));
    ASSERT_TRUE(test::waitUntil([&] { return !launched.isEmpty(); }));
    EXPECT_EQ(launched.first(), QUrl(QStringLiteral("https://example.org/page")));
    // Grabbing and clicking the card must not fetch the thumbnail a second time.
    EXPECT_EQ(probe.calls, 1);
}

} // namespace
} // namespace zd
