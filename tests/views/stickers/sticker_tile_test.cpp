// The sticker tiles and their style: which stickers may be outlined, what a tapped tile reports
// in and outside a style scope, the sticky-note square, and the jump bar's geometry.
#include "views/stickers/group_jump_bar.h"
#include "views/stickers/sticker_tile.h"

#include "core/stickers/sticker_decorations.h"
#include "support/english_texts.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTest>
#include <QVBoxLayout>

namespace zd {
namespace {

// The glyph is the same for each sticker made here, so test cases differ just by id and extras.
// Empty extras leave the spec's default ones untouched, which keeps "no extras" distinct from
// converted ones.
StickerSpec iconSpec(const QString &id, Json extras = Json::object()) {
    StickerSpec s;
    s.resourceId = id;
    s.icon = StickerGlyph{0xE87E};
    if (!extras.empty())
        s.defaultExtras = makeDecorationExtras(std::move(extras));
    return s;
}

// An absent key gives an empty optional, which never equals a string. Tests can therefore compare
// the result directly, or check it for false to prove that the key is missing.
std::optional<QString> extra(const StickerSpec &spec, const char *key) { return decorationExtraString(spec.defaultExtras, key); }

TEST(StickerStyle, OnlyPlainIconSpecsTakeTheOutlineStyle) {
    StickerSpec noIcon;
    noIcon.resourceId = QStringLiteral("fl-cat-1");
    Json tape = Json::object();
    tape["render"] = "tape";
    Json nullRender = Json::object();
    // The key is present but holds null, which has to count as no render at all; the tape below
    // has a real value there and is refused.
    nullRender["render"] = nullptr;
    struct Case {
        const char *name;
        StickerSpec spec;
        bool outlinable;
    } cases[] = {
        {"icon", iconSpec(QStringLiteral("sticker-heart")), true},
        {"icon with a null render", iconSpec(QStringLiteral("sticker-star"), nullRender), true},
        {"tape", iconSpec(QStringLiteral("tape-red"), tape), false},
        {"sticky note", iconSpec(QStringLiteral("sticky-note-pink")), false},
        {"no icon", noIcon, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stickerSpecSupportsOutline(c.spec), c.outlinable);
        const StickerSpec styled = styledStickerSpec(c.spec, true);
        // One comparison serves both outcomes: an outlinable sticker must carry the value, while
        // for the others a missing key compares unequal and gives the expected false.
        EXPECT_EQ(extra(styled, "sticker_style") == QStringLiteral("outline"), c.outlinable);
        EXPECT_FALSE(extra(c.spec, "sticker_style")) << "the given sticker is not changed";
        // Asking for an outline on a sticker that can't take it is no error: the extras come back
        // equal to the ones given.
        if (!c.outlinable)
            EXPECT_TRUE(decorationExtrasEqual(styled.defaultExtras, c.spec.defaultExtras));
        EXPECT_TRUE(decorationExtrasEqual(styledStickerSpec(c.spec, false).defaultExtras, c.spec.defaultExtras));
    }
}

// The outline key is merged into the extras, so a sticker with a tint ends up with both entries.
// Replacing the extras would lose the pack's colour.
TEST(StickerStyle, OutlineKeepsThePacksOwnExtras) {
    Json extras = Json::object();
    extras["tint_color"] = "#E91E63";
    const StickerSpec styled = styledStickerSpec(iconSpec(QStringLiteral("sticker-heart"), extras), true);
    EXPECT_EQ(extra(styled, "tint_color"), QStringLiteral("#E91E63"));
    EXPECT_EQ(extra(styled, "sticker_style"), QStringLiteral("outline"));
    EXPECT_EQ(styled.resourceId, QStringLiteral("sticker-heart"));
}

class StickerTiles : public ::testing::Test {
protected:
    test::EnglishTexts texts;
};

// Two sibling scopes and one tile placed straight in the window show that a style reaches its own
// scope's tiles and no others. The tiles are built without a parent and join a scope afterwards,
// so they can't settle their style at construction.
TEST_F(StickerTiles, ATappedTileReportsTheStyleOfItsScope) {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *scope = new StickerStyleScope(false, &window);
    auto *scopeLayout = new QVBoxLayout(scope);
    auto *other = new StickerStyleScope(false, &window);
    auto *otherLayout = new QVBoxLayout(other);
    layout->addWidget(scope);
    layout->addWidget(other);
    QList<StickerSpec> reported;
    auto onTap = [&](const StickerSpec &s) { reported.append(s); };
    auto *inScope = new StickerTile(iconSpec(QStringLiteral("sticker-heart")), Qt::black, QStringLiteral("#FFFFFF"), onTap);
    scopeLayout->addWidget(inScope);
    auto *inOther = new StickerTile(iconSpec(QStringLiteral("sticker-star")), Qt::black, QStringLiteral("#FFFFFF"), onTap);
    otherLayout->addWidget(inOther);
    auto *alone = new StickerTile(iconSpec(QStringLiteral("sticker-sun")), Qt::black, QStringLiteral("#FFFFFF"), onTap);
    alone->setParent(&window);
    layout->addWidget(alone);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    scope->setOutline(true);
    EXPECT_TRUE(inScope->showsOutline());
    EXPECT_FALSE(inOther->showsOutline()) << "another scope's tiles keep their style";
    EXPECT_FALSE(alone->showsOutline());
    // The click order fixes the indexes checked below: 0 is the switched scope, 1 the other scope,
    // 2 the tile without one.
    for (StickerTile *tile : {inScope, inOther, alone})
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    ASSERT_EQ(reported.size(), 3);
    EXPECT_EQ(extra(reported[0], "sticker_style"), QStringLiteral("outline"));
    EXPECT_FALSE(extra(reported[1], "sticker_style"));
    EXPECT_FALSE(extra(reported[2], "sticker_style")) << "a tile outside any scope is filled";

    scope->setOutline(false);
    QTest::mouseClick(inScope, Qt::LeftButton, {}, inScope->rect().center());
    ASSERT_EQ(reported.size(), 4);
    EXPECT_FALSE(extra(reported[3], "sticker_style")) << "back to the sticker as the pack defines it";
    // A press that leaves the tile before the release is no tap.
    QTest::mousePress(inScope, Qt::LeftButton, {}, inScope->rect().center());
    QTest::mouseRelease(inScope, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_EQ(reported.size(), 4);
    EXPECT_EQ(QStringLiteral("sticker-tile-sticker-heart"), inScope->objectName());
}

// How many pixels of the picture differ clearly from the paper.
int inkPixels(const QImage &image) {
    // Grey runs from 0 to 255 and values below 200 count, so white paper at 255 and faint
    // antialiased edges stay out. Each comparison adds 0 or 1 to the sum.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qGray(image.pixel(x, y)) < 200;
    return n;
}

// Grabs the same tile before and after the scope's switch and compares how much is drawn. The
// white background matters, since a dark one would itself count as ink.
TEST_F(StickerTiles, TheStyleChangesAnIconTilesPicture) {
    ASSERT_TRUE(MaterialIcons::available()) << "the icon font is installed for the tests";
    StickerStyleScope scope(false);
    scope.setStyleSheet(QStringLiteral("background: white"));
    scope.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&scope);
    Json extras = Json::object();
    // A black tint gives the glyph full contrast, so its pixels fall well under the limit of 200.
    extras["tint_color"] = "#000000";
    auto *tile = new StickerTile(iconSpec(QStringLiteral("sticker-heart"), extras), Qt::black, QStringLiteral("#FFFFFF"), {});
    layout->addWidget(tile);
    scope.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));
    // The frame alone, for comparison.
    StickerTileFrame frame(Qt::black);
    // The tile's border counts as ink too. With this baseline the checks below ask for 40 or 20
    // pixels more than the border, which an empty tile could not reach.
    const int frameInk = inkPixels(frame.grab().toImage());
    const QImage filled = tile->grab().toImage();
    scope.setOutline(true);
    const QImage outlined = tile->grab().toImage();
    EXPECT_GT(inkPixels(filled), frameInk + 40) << "the glyph is drawn";
    EXPECT_GT(inkPixels(outlined), frameInk + 20);
    EXPECT_GT(inkPixels(filled), inkPixels(outlined)) << "the outline draws less ink than the filled glyph";
}

// These specs do have a glyph, yet the id alone makes the tile show a coloured square. The last id
// names no known colour and expects the yellow #FFEB3B as the fallback.
TEST_F(StickerTiles, AStickyNoteTileShowsAPlainSquareOfItsColour) {
    const struct {
        const char *id;
        const char *colour;
    } cases[] = {{"sticky-note-pink", "#F8BBD0"}, {"sticky-note-blue", "#90CAF9"}, {"sticky-note-odd", "#FFEB3B"}};
    for (const auto &c : cases) {
        StickerSpec spec = iconSpec(QString::fromLatin1(c.id));
        StickerTile tile(spec, Qt::black, QStringLiteral("#FFFFFF"), {});
        auto *square = tile.findChild<StickyNoteTilePreview *>();
        // Stops the test here when the preview is missing, because the next lines dereference it.
        ASSERT_TRUE(square) << c.id;
        EXPECT_EQ(hexOfColor(square->fillColor()), QString::fromLatin1(c.colour)) << c.id;
        EXPECT_EQ(square->size(), QSize(36, 36));
        // The tile is never shown, so the square must have its size and place as soon as the tile
        // is built. Its geometry is in its parent's coordinates, which match the tile's rect when
        // it sits directly on the tile.
        EXPECT_EQ(square->geometry().center(), tile.rect().center());
    }
}

// Take 12 items in 300: one row would give cells of 25, under 40, so at most 300 / 40 = 7 fit in a
// row. That makes 2 rows, evened out to 6 each, and 300 / 6 = 50 per item. With 9 items the cell
// would be 300 / 5 = 60, which is cut to 56.
TEST(JumpBarGeometry, ItemsShareOneRowUntilTheyWouldBeNarrowerThan40) {
    const struct {
        double width;
        int count;
        int perRow;
        int rows;
        double itemWidth;
    } cases[] = {
        {300, 2, 2, 1, 56},     // cell 150 → at most 56
        {300, 6, 6, 1, 50},     // cell 50
        {300, 7, 7, 1, 42.857}, // cell 42.9
        {300, 9, 5, 2, 56},     // perRow 7, rows 2, balanced 5
        {300, 12, 6, 2, 50},
        {30, 3, 1, 3, 30},      // not even one 40 px cell: one per row
    };
    for (const auto &c : cases) {
        const JumpBarGeometry g = jumpBarGeometry(c.width, c.count);
        EXPECT_EQ(g.perRow, c.perRow) << c.width << " / " << c.count;
        EXPECT_EQ(g.rows, c.rows) << c.width << " / " << c.count;
        // Compared with a tolerance because widths such as 300 / 7 have no exact decimal form.
        EXPECT_NEAR(g.itemWidth, c.itemWidth, 0.01) << c.width << " / " << c.count;
    }
}

} // namespace
} // namespace zd
