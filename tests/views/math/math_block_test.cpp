/*
 * Tests the math block of the document view: how a paragraph becomes a view model, how that
 * becomes a surface, and what the surface paints and reports back. The helpers follow that path:
 * mathParagraph makes the node, surfaceFor sends it through a builder, laidOut waits for the
 * typesetting, and inkColumns measures the painted result. A builder remembers the ids it has
 * recognised, so a view model must be created before its component and by the same builder.
 * Typesetting may finish after the first layout, so tests that look at the content let the event
 * loop run and then lay out again.
 */
#include "views/editor/math_block_builder.h"

#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace zd;
using folivane::AttributedText;
using folivane::ParagraphNode;

namespace {

// Without an alignment the textAlign key is left out altogether, which is a different input from
// an empty or unknown value.
std::shared_ptr<const ParagraphNode> mathParagraph(const QString &id, const QString &latex,
                                                   std::optional<QString> align = std::nullopt) {
    QVariantMap metadata{{QStringLiteral("blockType"), QStringLiteral("math_block")},
                         {QStringLiteral("qxBlockType"), QStringLiteral("math_block")}};
    if (align) {
        metadata.insert(QStringLiteral("textAlign"), *align);
    }
    return std::make_shared<ParagraphNode>(id, AttributedText(latex), metadata);
}

// The ink is strongly blue (red 20, green 40, blue 160) on white paper, so inkColumns can find it
// by colour. The locale is fixed because tests compare English texts.
MathBlockStyle blockStyle(const QString &ink = QStringLiteral("#1428A0")) {
    MathBlockStyle style;
    style.inkColorHex = ink;
    style.paperColorHex = QStringLiteral("#FFFFFF");
    style.fontSize = 20;
    style.localeName = QStringLiteral("en_US");
    return style;
}

// Gives null both when the builder declined the node and when the view model is of another type,
// so callers assert on the result before using it.
std::shared_ptr<const MathBlockViewModel> mathViewModel(const folivane::MutableComponentViewModelPtr &viewModel) {
    return std::dynamic_pointer_cast<const MathBlockViewModel>(viewModel);
}

TEST(MathBlock, RecognisesMathParagraphsWithLengthAndAlignment) {
    const MathBlockComponentBuilder builder(blockStyle(), {}, {});
    const folivane::MutableDocument document;
    struct Case {
        QString latex;
        std::optional<QString> align;
        int length;
        QString shownAlign;
    };
    // A missing alignment and "justify" are both shown as centred. Empty source still has length
    // 1, the same as the single zero-width space, while "x^2" counts its three characters.
    const Case cases[] = {
        {QStringLiteral("x^2"), std::nullopt, 3, QStringLiteral("center")},
        {QString(), QStringLiteral("left"), 1, QStringLiteral("left")},
        {QString(QChar(0x200B)), QStringLiteral("right"), 1, QStringLiteral("right")},
        {QStringLiteral("a+b"), QStringLiteral("justify"), 3, QStringLiteral("center")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.latex.toStdString());
        const auto viewModel = mathViewModel(builder.createViewModel(document, mathParagraph(QStringLiteral("m"), c.latex, c.align)));
        ASSERT_TRUE(viewModel);
        EXPECT_EQ(viewModel->latex, c.latex);
        EXPECT_EQ(viewModel->textLength, c.length);
        EXPECT_EQ(viewModel->align, c.shownAlign);
        // The paragraph carries no creation time, and the view model then reports the epoch
        // instead of an empty value.
        EXPECT_EQ(viewModel->createdAt->toMSecsSinceEpoch(), 0);
        // A copy must be equal and hash alike, since equal objects with different hashes would
        // break hashed look-ups.
        const auto copy = mathViewModel(viewModel->copy());
        EXPECT_TRUE(copy->equals(*viewModel));
        EXPECT_EQ(copy->hash(), viewModel->hash());
    }
    // The builder is const, yet createViewModel updates its id set. The four cases share the id
    // "m", so this holds after repeated recognition too.
    EXPECT_TRUE(builder.nodeIds().contains(QStringLiteral("m")));

    // The same id as an ordinary paragraph leaves the set; other node kinds are not looked at.
    EXPECT_FALSE(builder.createViewModel(document, std::make_shared<ParagraphNode>(QStringLiteral("m"), AttributedText(QStringLiteral("x")))));
    EXPECT_FALSE(builder.nodeIds().contains(QStringLiteral("m")));
    // This list item carries the same blockType metadata as a math paragraph and is still
    // declined, so the metadata alone does not decide.
    EXPECT_FALSE(builder.createViewModel(
        document, std::make_shared<folivane::ListItemNode>(QStringLiteral("l"), folivane::ListItemType::ordered,
                                                           AttributedText(QStringLiteral("x")),
                                                           QVariantMap{{QStringLiteral("blockType"), QStringLiteral("math_block")}})));

    // The two differ in alignment alone. Equality has to cover it, or a realigned block would
    // compare as unchanged.
    const MathBlockViewModel a(QStringLiteral("n"), QStringLiteral("x"), 1, QStringLiteral("left"));
    const MathBlockViewModel b(QStringLiteral("n"), QStringLiteral("x"), 1, QStringLiteral("right"));
    EXPECT_FALSE(a.equals(b));
}

// The id set belongs to the builder instance. If builders shared it, one editor would claim blocks
// that another had recognised.
TEST(MathBlock, RecognisedIdsBelongToOneBuilderOnly) {
    const folivane::MutableDocument document;
    const MathBlockComponentBuilder first(blockStyle(), {}, {});
    const MathBlockComponentBuilder second(blockStyle(), {}, {});
    const auto viewModel = first.createViewModel(document, mathParagraph(QStringLiteral("shared-id"), QStringLiteral("y")));
    ASSERT_TRUE(viewModel);
    EXPECT_TRUE(first.nodeIds().contains(QStringLiteral("shared-id")));
    EXPECT_FALSE(second.nodeIds().contains(QStringLiteral("shared-id")));
    // The second editor never made this block's view model: it makes no component for it.
    const folivane::SingleColumnDocumentComponentContext context{QStringLiteral("k"), {}};
    EXPECT_FALSE(second.createComponent(context, viewModel));
    EXPECT_TRUE(first.createComponent(context, viewModel));
}

TEST(MathBlock, ParsesHexColours) {
    const QColor fallback(1, 2, 3);
    struct Case {
        QString text;
        QRgb expected;
    };
    // Six digits become opaque, and eight digits carry their own alpha in front. Three digits are
    // not widened: "#FFF" gives the number 0x00000FFF, whose alpha is 0. Hash signs are dropped
    // wherever they stand, so "#12#34#56" reads as 123456. Empty text, a lone "#", non-hex letters
    // and nine digits give the fallback, here 0xFF010203.
    const Case cases[] = {
        {QStringLiteral("#FFF"), 0x00000FFF},      {QStringLiteral("FFFFFF"), 0xFFFFFFFF},
        {QStringLiteral("#80FFFFFF"), 0x80FFFFFF}, {QStringLiteral("#12#34#56"), 0xFF123456},
        {QString(), fallback.rgba()},              {QStringLiteral("zz"), fallback.rgba()},
        {QStringLiteral("#"), fallback.rgba()},    {QStringLiteral("123456789"), fallback.rgba()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(MathBlockSurfaceState::parseHexColor(c.text, fallback).rgba(), c.expected);
    }
}

TEST(MathBlock, TwoPrimaryPressesWithin400MsOpenTheEditor) {
    using R = MathBlockSurfaceState::PressResult;
    struct Press {
        Qt::MouseButtons buttons;
        qint64 at;
        R result;
    };
    // The limit is exclusive: 10'399 is 399 ms after the first press and opens, while 10'850 is
    // exactly 400 ms after 10'450 and counts as a new first click. Opening uses up the pair, so
    // 10'450 starts afresh although only 51 ms have passed. Ignored presses leave the pending
    // click alone: 11'000 still pairs with 10'850, 150 ms earlier.
    const std::vector<Press> presses = {
        {Qt::LeftButton, 10'000, R::firstClick},  {Qt::LeftButton, 10'399, R::openEditor},
        {Qt::LeftButton, 10'450, R::firstClick},  {Qt::LeftButton, 10'850, R::firstClick},
        {Qt::RightButton, 10'900, R::ignored},    {Qt::LeftButton | Qt::RightButton, 10'910, R::ignored},
        {Qt::LeftButton, 11'000, R::openEditor},
    };
    // One state object lives through the whole sequence, because each result depends on the
    // presses before it.
    MathBlockSurfaceState state;
    for (const Press &press : presses) {
        SCOPED_TRACE(press.at);
        EXPECT_EQ(state.onPointerDown(press.buttons, press.at), press.result);
    }
}

TEST(MathBlock, MenuMarksTheShownAlignment) {
    // "justify" and an empty alignment tick the centre entry, matching how the view model falls
    // back to centre.
    for (const QString &align : {QStringLiteral("justify"), QString(), QStringLiteral("center")}) {
        const std::vector<MathBlockMenuEntry> entries = MathBlockSurfaceState::menuEntries(align, QStringLiteral("en"));
        ASSERT_EQ(entries.size(), 5U);
        EXPECT_EQ(entries[0].label, QStringLiteral("Edit"));
        EXPECT_TRUE(entries[1].id.isEmpty());
        EXPECT_EQ(entries[3].id, QStringLiteral("center"));
        EXPECT_EQ(entries[3].trailing, QString::fromUtf16(u"\u2713"));
        EXPECT_TRUE(entries[2].trailing.isEmpty());
        EXPECT_TRUE(entries[4].trailing.isEmpty());
    }
    // A locale name with a region, "de_DE", still selects the German labels, just as plain "en"
    // selects the English ones.
    const auto german = MathBlockSurfaceState::menuEntries(QStringLiteral("right"), QStringLiteral("de_DE"));
    EXPECT_EQ(german[4].label, QStringLiteral("Rechtsbündig"));
    EXPECT_FALSE(german[4].trailing.isEmpty());
}

// The view model has to come first: createComponent makes nothing for an id that this builder has
// not recognised. The document is local and ends here, while the returned component lives on with
// the caller.
std::unique_ptr<folivane::Component> surfaceFor(const MathBlockComponentBuilder &builder, const QString &latex,
                                                std::optional<QString> align = std::nullopt) {
    const folivane::MutableDocument document;
    const auto viewModel = builder.createViewModel(document, mathParagraph(QStringLiteral("m1"), latex, align));
    return builder.createComponent({QStringLiteral("key"), {}}, viewModel);
}

// Lays the surface out, waiting for its typesetting when it is pending.
MathBlockSurface *laidOut(std::unique_ptr<folivane::Component> &component, double width) {
    // The returned pointer is borrowed. The component still owns the surface, so the caller must
    // keep it alive while using the result.
    auto *surface = dynamic_cast<MathBlockSurface *>(component.get());
    if (!surface) {
        ADD_FAILURE() << "no math block surface";
        return nullptr;
    }
    bool invalidated = false;
    // Set before the first layout, so that a typesetting result arriving afterwards cannot be
    // missed.
    surface->setLayoutInvalidator([&invalidated] { invalidated = true; });
    surface->layout(width);
    if (surface->content() == MathBlockSurface::Content::pending) {
        // The wait runs the event loop, through which the result arrives. After 20 seconds it
        // records a failure and goes on instead of hanging.
        EXPECT_TRUE(QTest::qWaitFor([&invalidated] { return invalidated; }, 20'000));
        // The invalidator only says that the layout is out of date. This second pass is what takes
        // up the finished formula and its size.
        surface->layout(width);
    }
    // The lambda refers to a local variable of this function, so it must be removed before
    // returning. A later call would otherwise write to a dead stack slot.
    surface->setLayoutInvalidator({});
    return surface;
}

// The horizontal extent of the ink-coloured pixels, or none.
std::optional<std::pair<int, int>> inkColumns(const MathBlockSurface &surface) {
    QImage image(surface.size().toSize(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so without the fill stray values could be counted as ink.
    image.fill(Qt::white);
    QPainter painter(&image);
    surface.paint(painter, QPointF(0, 0));
    // Painting must be finished before the image is read.
    painter.end();
    // Both bounds start outside the image, so the first inked pixel sets them. If right is still
    // -1 afterwards, nothing was found.
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Full ink gives 160 - 20 = 140, and white or grey gives 0. Blending with white scales
            // the difference, so an edge pixel counts from roughly 43 percent coverage.
            if (pixel.blue() - pixel.red() > 60) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    if (right < 0) {
        return std::nullopt;
    }
    return std::make_pair(left, right);
}

TEST(MathBlock, DrawsTheTypesetFormulaInInkAtItsAlignment) {
    const MathBlockComponentBuilder builder(blockStyle(), {}, {});
    std::optional<std::pair<int, int>> columns[3];
    const QString aligns[] = {QStringLiteral("left"), QStringLiteral("center"), QStringLiteral("right")};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(aligns[i].toStdString());
        std::unique_ptr<folivane::Component> component = surfaceFor(builder, QStringLiteral("\\sum_{k=1}^{n} k^2"), aligns[i]);
        MathBlockSurface *surface = laidOut(component, 600);
        ASSERT_TRUE(surface);
        // The content text is added to the failure message because it holds the parser's error
        // when no formula was made.
        ASSERT_EQ(surface->content(), MathBlockSurface::Content::formula) << surface->contentText().toStdString();
        EXPECT_GT(surface->size().height(), 40);
        columns[i] = inkColumns(*surface);
        ASSERT_TRUE(columns[i]);
    }
    // The surface is 600 wide, so left-aligned ink starts within 10 pixels of one edge,
    // right-aligned ink ends within 10 of the other, and centred ink has its middle near 300. The
    // margins leave room for side bearings.
    EXPECT_LT(columns[0]->first, 10);
    EXPECT_GT(columns[2]->second, 590);
    EXPECT_NEAR((columns[1]->first + columns[1]->second) / 2.0, 300, 10);
}

TEST(MathBlock, ShowsTheHintOrTheErrorInsteadOfAFormula) {
    const MathBlockComponentBuilder builder(blockStyle(), {}, {});
    // Source made of nothing but spaces counts as empty and shows the hint.
    std::unique_ptr<folivane::Component> spaces = surfaceFor(builder, QStringLiteral("   "));
    MathBlockSurface *hint = laidOut(spaces, 500);
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->content(), MathBlockSurface::Content::hint);
    EXPECT_EQ(hint->contentText(), QStringLiteral("Click to edit formula"));

    // The stored empty marker is not white space: it goes to the typesetter.
    std::unique_ptr<folivane::Component> marker = surfaceFor(builder, QString(QChar(0x200B)));
    MathBlockSurface *typeset = laidOut(marker, 500);
    ASSERT_TRUE(typeset);
    // What the typesetter makes of the marker is left open. The check is just that the hint path
    // was not taken.
    EXPECT_NE(typeset->content(), MathBlockSurface::Content::hint);

    std::unique_ptr<folivane::Component> bad = surfaceFor(builder, QStringLiteral("\\frc{1}{2}"));
    MathBlockSurface *error = laidOut(bad, 500);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->content(), MathBlockSurface::Content::parseError);
    EXPECT_EQ(error->contentText(), QStringLiteral("LaTeX: Undefined control sequence \\frc"));

    // 100'000 levels of braces must end in an ordinary parse error, not exhaust the stack of a
    // recursive parser. The wording is left open apart from its prefix.
    const QString nested = QString(100'000, QLatin1Char('{')) + QStringLiteral("x") + QString(100'000, QLatin1Char('}'));
    std::unique_ptr<folivane::Component> deep = surfaceFor(builder, nested);
    MathBlockSurface *deepError = laidOut(deep, 500);
    ASSERT_TRUE(deepError);
    EXPECT_EQ(deepError->content(), MathBlockSurface::Content::parseError);
    EXPECT_TRUE(deepError->contentText().startsWith(QStringLiteral("LaTeX: ")));
}

TEST(MathBlock, EditAndAlignmentGoToTheEditorWithTheStoredSource) {
    // The callbacks below hold references to these four variables, so they are declared before the
    // builder and the component and outlive both.
    QString editedId;
    QString editedLatex;
    QRectF anchor;
    QString alignedTo;
    const MathBlockComponentBuilder builder(
        blockStyle(),
        [&](const QString &nodeId, const QString &latex, const QRectF &rect) {
            editedId = nodeId;
            editedLatex = latex;
            anchor = rect;
        },
        [&](const QString &, const QString &align) { alignedTo = align; });
    std::unique_ptr<folivane::Component> component = surfaceFor(builder, QStringLiteral("  x + 1 "));
    auto *surface = dynamic_cast<MathBlockSurface *>(component.get());
    ASSERT_TRUE(surface);
    surface->openMathEditor(QRectF()); // no laid-out box: nothing
    EXPECT_TRUE(editedId.isEmpty());
    surface->runMenuEntry(QStringLiteral("edit"), QRectF(10, 20, 300, 40));
    EXPECT_EQ(editedId, QStringLiteral("m1"));
    // The source goes out exactly as stored, outer spaces included. Trimming is not the surface's
    // job.
    EXPECT_EQ(editedLatex, QStringLiteral("  x + 1 "));
    EXPECT_EQ(anchor, QRectF(10, 20, 300, 40));
    // An alignment entry uses its id as the value handed to the alignment callback.
    surface->runMenuEntry(QStringLiteral("right"), QRectF(10, 20, 300, 40));
    EXPECT_EQ(alignedTo, QStringLiteral("right"));
}

} // namespace

namespace {

// Each surface is destroyed at the end of its loop turn, often before its formula is ready. A late
// answer must then be dropped and not delivered to a dead object.
TEST(MathBlock, SurfacesGoneBeforeTheirFormulaArrivesLeaveNothingBehind) {
    const MathBlockComponentBuilder builder(blockStyle(), {}, {});
    const folivane::MutableDocument document;
    for (int i = 0; i < 150; ++i) {
        const auto viewModel = builder.createViewModel(
            document, mathParagraph(QStringLiteral("gone"), QStringLiteral("x_{%1} + \\frac{%1}{y}").arg(i)));
        std::unique_ptr<folivane::Component> component = builder.createComponent({QStringLiteral("k"), {}}, viewModel);
        ASSERT_TRUE(component);
        // Events run on every third turn only, so some answers arrive between creations while
        // others pile up behind surfaces that are already gone.
        if (i % 3 == 0) {
            QCoreApplication::processEvents();
        }
    }
    // The last one typeset: every earlier answer has been delivered or dropped by now.
    std::unique_ptr<folivane::Component> last = surfaceFor(builder, QStringLiteral("x_{149} + \\frac{149}{y}"));
    MathBlockSurface *surface = laidOut(last, 400);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->content(), MathBlockSurface::Content::formula);
    // Gives answers still in the queue a chance to arrive while the test can notice a crash.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

} // namespace
