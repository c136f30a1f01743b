/*
 * Checks the guide's building blocks on real Qt widgets, from single blocks up to whole section
 * bodies. The tests make blocks directly or let a GuideBodyRenderer turn a small JSON document
 * into one widget, then find the parts by object name and compare their text, properties and
 * geometry. Tests that measure positions or react to width first put the widget in a visible
 * window, because Qt settles sizes while events run; the others inspect it unshown. Renaming an
 * object or property in the widgets therefore breaks the lookups here even if the page looks the
 * same.
 */
#include "ui/user_guide/guide_blocks.h"
#include "ui/user_guide/guide_body.h"
#include "ui/user_guide/guide_content.h"

#include "../../support/wait_until.h"
#include "theme/theme.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace zd;
using namespace std::chrono_literals;
using BoldRun = GuideBlocks::Run;

namespace {

ColorScheme lightScheme() { return Theme::getLightTheme(QColor(0xFF339D82)).colorScheme; }

// A guide document whose only body is `blocks` (English) for the section "tags".
GuideContent contentWith(const char *blocksJson) {
    // The blocks are pasted in as raw text, so blocksJson must be a complete JSON array, at least
    // "[]"; the three closing braces end tags, bodies and the document. The Chinese page has words
    // for just two keys, so tests can compare only those labels in Chinese.
    const QByteArray json = QByteArray(R"({"page":{"en":{"app_name":"Zodozad Erire","toolbar_bold":"Bold",)"
                                       R"("toolbar_italic":"Italic","toolbar_underline":"Underline","toolbar_heading":"Heading",)"
                                       R"("toolbar_list":"List","toolbar_code":"Code","export_pdf":"Style-accurate",)"
                                       R"("layout_nav":"Nav","layout_sidebar":"Sidebar","layout_editor":"Editor","layout_panel":"Panel"},)"
                                       R"("zh":{"toolbar_bold":"粗体","export_pdf":"样式保真"}},"sections":[],)"
                                       R"("bodies":{"tags":{"en":)") +
                            blocksJson + "}}}";
    return GuideContent::fromJson(json);
}

// A body shown in a window of the given width, laid out.
struct Shown {
    // Owns the body too, through Qt's parent and child tree, so `body` is valid only as long as
    // this window lives.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget *body = nullptr;
};

// Takes over the body: adding it to the layout makes the window its parent. Without margins the
// body gets the window's full width, and the stretch below it takes the spare height, so blocks
// are not pulled apart. Events are processed once more at the end so that pending layout work is
// done before a test measures.
Shown show(QWidget *body, int width = 700) {
    Shown s;
    auto *layout = new QVBoxLayout(s.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body);
    layout->addStretch(1);
    s.body = body;
    s.window->resize(width, 1200);
    s.window->show();
    EXPECT_TRUE(test::waitUntil([&] { return s.window->isVisible(); }, 5s));
    QApplication::processEvents();
    return s;
}

// Searches all descendants but not the root itself. Callers compare the result as an ordered list,
// so the order in which a block creates its labels matters.
QStringList labelTexts(const QWidget *root, const QString &name) {
    QStringList out;
    for (const QLabel *l : root->findChildren<QLabel *>(name))
        out << l->text();
    return out;
}

} // namespace

TEST(GuideInlineBold, SplitsTheTextIntoPlainAndSemiboldRuns) {
    // The rows fix the rule: a bold run needs text between its pairs, and that text holds neither
    // an asterisk nor a line break; anything else stays plain with its asterisks. In "***x***" the
    // first asterisk is therefore plain, the next two open the run, x is bold, two close it and
    // the last one is plain.
    const struct {
        const char *text;
        QList<BoldRun> runs;
    } cases[] = {
        {"Press **Save** now", {{"Press ", false}, {"Save", true}, {" now", false}}},
        {"**a** and **b**", {{"a", true}, {" and ", false}, {"b", true}}},
        {"**only**", {{"only", true}}},
        {"***x***", {{"*", false}, {"x", true}, {"*", false}}},
        {"****", {{"****", false}}},
        {"**open without close", {{"**open without close", false}}},
        {"**a*b**", {{"**a*b**", false}}},
        {"**line\nbreak**", {{"**line\nbreak**", false}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GuideBlocks::boldSpans(QString::fromUtf8(c.text)), c.runs) << c.text;
}

TEST(GuideBlocksView, ParagraphsShowBoldWithoutAsterisksAndBoxesShowThemAsTyped) {
    const ColorScheme scheme = lightScheme();
    auto *paragraph = qobject_cast<QLabel *>(GuideBlocks::buildParagraph(QStringLiteral("Use **Save** <now>"), scheme));
    ASSERT_TRUE(paragraph);
    EXPECT_TRUE(paragraph->text().contains(QStringLiteral("font-weight:600\">Save</span>")));
    EXPECT_FALSE(paragraph->text().contains(QStringLiteral("**")));
    // Bold is made with markup in the label, so typed angle brackets must be escaped or Qt would
    // read <now> as a tag and drop it.
    EXPECT_TRUE(paragraph->text().contains(QStringLiteral("&lt;now&gt;")));
    // The paragraph was built without a parent, so nothing else deletes it; the boxes below are
    // held by unique_ptr for the same reason.
    delete paragraph;
    const QString typed = QStringLiteral("a **b** c");
    const std::unique_ptr<QWidget> boxes[] = {
        std::unique_ptr<QWidget>(GuideBlocks::buildTip(typed, scheme)),
        std::unique_ptr<QWidget>(GuideBlocks::buildWarningBox(typed, scheme)),
        std::unique_ptr<QWidget>(GuideBlocks::buildInfoBox(typed, scheme, 0xE88E, QStringLiteral("T"))),
        std::unique_ptr<QWidget>(GuideBlocks::buildStepList({typed}, scheme)),
        std::unique_ptr<QWidget>(GuideBlocks::buildShortcutRow(typed, typed, scheme, false)),
        std::unique_ptr<QWidget>(GuideBlocks::buildKeyRow(typed, typed, scheme, false)),
        std::unique_ptr<QWidget>(GuideBlocks::buildInfoGrid({InfoItem{0xE871, typed, typed, Qt::red}}, scheme)),
    };
    // One label with the asterisks intact is enough, since a box also has labels for icons,
    // numbers or titles that do not carry the typed text.
    for (const auto &box : boxes) {
        bool shownAsTyped = false;
        for (const QLabel *l : box->findChildren<QLabel *>())
            shownAsTyped = shownAsTyped || l->text().contains(QStringLiteral("**b**"));
        EXPECT_TRUE(shownAsTyped) << box->objectName().toStdString();
    }
}

TEST(GuideBlocksView, StepsAreNumberedAndTablesDrawALineBetweenRows) {
    const ColorScheme scheme = lightScheme();
    const std::unique_ptr<QWidget> steps(GuideBlocks::buildStepList({"one", "two", "three"}, scheme));
    EXPECT_EQ(labelTexts(steps.get(), QStringLiteral("guideStepNumber")), (QStringList{"1", "2", "3"}));
    // Dividers stand between rows and not after the last: one row gives 0 and four rows give 3.
    for (int rows : {1, 4}) {
        QList<QPair<QString, QString>> pairs;
        for (int i = 0; i < rows; ++i)
            pairs.append({QStringLiteral("Ctrl+%1").arg(i), QStringLiteral("Action %1").arg(i)});
        const std::unique_ptr<QWidget> table(GuideBlocks::buildShortcutTable(pairs, scheme, false));
        EXPECT_EQ(table->findChildren<QFrame *>(QStringLiteral("guideShortcutDivider")).size(), rows - 1) << rows;
        EXPECT_EQ(labelTexts(table.get(), QStringLiteral("guideShortcutKeys")).size(), rows);
    }
}

TEST(GuideBlocksView, FeatureCardShowsAnExampleBoxOnlyWhenGiven) {
    const ColorScheme scheme = lightScheme();
    const std::unique_ptr<QWidget> without(GuideBlocks::buildFeatureCard(scheme, QStringLiteral("d"), 0xE871, QStringLiteral("t")));
    EXPECT_EQ(without->findChild<QFrame *>(QStringLiteral("guideFeatureExample")), nullptr);
    // A null string still counts as a given example. Only leaving the argument out drops the box,
    // so the two cases must stay distinct.
    const std::unique_ptr<QWidget> empty(GuideBlocks::buildFeatureCard(scheme, QStringLiteral("d"), 0xE871, QStringLiteral("t"), QString()));
    EXPECT_NE(empty->findChild<QFrame *>(QStringLiteral("guideFeatureExample")), nullptr);
}

TEST(GuideBlocksView, InfoGridTilesFollowTheWidthTheyAreGiven) {
    // The results fit half the width after a 12 pixel gap, held between 100 and 160. 300 gives
    // (300 - 12) / 2 = 144; 400 would give 194 and is cut to 160; 200 would give 94 and is raised
    // to 100. With no known width the tile takes the upper limit.
    EXPECT_EQ(GuideBlocks::infoGridTileWidth(1000), 160);
    EXPECT_EQ(GuideBlocks::infoGridTileWidth(400), 160);
    EXPECT_EQ(GuideBlocks::infoGridTileWidth(300), 144);
    EXPECT_EQ(GuideBlocks::infoGridTileWidth(200), 100);
    EXPECT_EQ(GuideBlocks::infoGridTileWidth(150), 100);
    EXPECT_EQ(GuideBlocks::infoGridTileWidth(std::nullopt), 160);
    const ColorScheme scheme = lightScheme();
    QList<InfoItem> items;
    for (int i = 0; i < 4; ++i)
        items.append(InfoItem{0xE871, QStringLiteral("T%1").arg(i), QStringLiteral("d"), Qt::blue});
    // The same widths again on real widgets: two tiles of 144 and a 12 pixel gap fill 300 exactly,
    // while two of 100 cannot share 150.
    for (const auto &[width, tile] : {std::pair{300, 144}, std::pair{150, 100}}) {
        Shown s = show(GuideBlocks::buildInfoGrid(items, scheme), width);
        const QList<QFrame *> tiles = s.body->findChildren<QFrame *>(QStringLiteral("guideInfoTile"));
        ASSERT_EQ(tiles.size(), 4);
        // Asserted, not just expected, because comparing the rows makes sense only once the tiles
        // have their final width.
        ASSERT_TRUE(test::waitUntil([&] { return tiles[0]->width() == tile; }, 5s)) << width << " gave " << tiles[0]->width();
        // Two tiles a row at 300; each tile on its own row at 150.
        EXPECT_EQ(tiles[1]->y() == tiles[0]->y(), width == 300) << width;
    }
}

TEST(GuideBlocksView, FixedBlocksShowTheSameKeysAndNamesInBothLanguages) {
    const GuideContent content = contentWith("[]");
    const ColorScheme scheme = lightScheme();
    const std::unique_ptr<QWidget> en(GuideBlocks::buildToolbarDemo(scheme, false, false, content));
    const std::unique_ptr<QWidget> zh(GuideBlocks::buildToolbarDemo(scheme, false, true, content));
    // The key texts do not depend on the language. The last three tools have no shortcut and show
    // a dash, so the list keeps one entry for each tool.
    const QStringList keys{"Ctrl+B", "Ctrl+I", "Ctrl+U", "\u2014", "\u2014", "\u2014"};
    EXPECT_EQ(labelTexts(en.get(), QStringLiteral("guideToolbarKeys")), keys);
    EXPECT_EQ(labelTexts(zh.get(), QStringLiteral("guideToolbarKeys")), keys);
    EXPECT_EQ(labelTexts(en.get(), QStringLiteral("guideToolbarLabel")).first(), QStringLiteral("Bold"));
    EXPECT_EQ(labelTexts(zh.get(), QStringLiteral("guideToolbarLabel")).first(), QStringLiteral("粗体"));
    const std::unique_ptr<QWidget> exportEn(GuideBlocks::buildExportFormatGrid(scheme, false, content));
    const std::unique_ptr<QWidget> exportZh(GuideBlocks::buildExportFormatGrid(scheme, true, content));
    const QStringList names{"PDF", "HTML", "Word (.docx)", "Markdown", "LaTeX (.tex)"};
    EXPECT_EQ(labelTexts(exportEn.get(), QStringLiteral("guideExportName")), names);
    EXPECT_EQ(labelTexts(exportZh.get(), QStringLiteral("guideExportName")), names);
    EXPECT_EQ(labelTexts(exportZh.get(), QStringLiteral("guideExportCaption")).first(), QStringLiteral("样式保真"));
}

TEST(GuideBlocksView, ACardsShadowDeepensWhileThePointerIsOverIt) {
    const ColorScheme scheme = lightScheme();
    auto *card = new HoverLiftCard(new QLabel(QStringLiteral("body")), false, scheme);
    card->setFixedSize(300, 200);
    Shown s = show(card, 400);
    EXPECT_DOUBLE_EQ(card->currentShadow().opacity, 0.05);
    // The events are sent by hand, so the test does not depend on where the real pointer is.
    // sendEvent delivers at once, which is why hovered() can be checked without waiting.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), card->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(card, &enter);
    EXPECT_TRUE(card->hovered());
    // The shadow moves to its new value over time, so it is waited for. The comparison is exact,
    // which means the animation must end on precisely 0.08 and not merely near it.
    ASSERT_TRUE(test::waitUntil([&] { return card->currentShadow().opacity == 0.08; }, 5s));
    EXPECT_DOUBLE_EQ(card->currentShadow().offsetY, 8);
    EXPECT_DOUBLE_EQ(card->currentShadow().blur, 22);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card, &leave);
    EXPECT_FALSE(card->hovered());
    ASSERT_TRUE(test::waitUntil([&] { return card->currentShadow().opacity == 0.05; }, 5s));
    EXPECT_DOUBLE_EQ(HoverLiftCard::shadowFor(true, true).opacity, 0.24);
}

// ---- the body of a section from its blocks

TEST(GuideBody, GapsAreTheWrittenOnesElseSmallAndWiderBeforeHeadings) {
    // The order covers each kind of gap once: a to b is plain, H follows a paragraph, 24 is
    // written out between H and c, and the feature card comes last with no written gap.
    const GuideContent content = contentWith(
        R"([{"paragraph":"a"},{"paragraph":"b"},{"heading":"H"},{"gap":24},{"paragraph":"c"},{"feature":{"icon":"E871","title":"F","text":"t"}}])");
    const GuideBodyRenderer renderer(content, lightScheme(), false, false, GuideBuildFacts{}, GuidePlaceholders{});
    Shown s = show(renderer.render(content.blocks(QStringLiteral("tags"), false)));
    const QList<QLabel *> paragraphs = s.body->findChildren<QLabel *>(QStringLiteral("guideParagraph"));
    ASSERT_EQ(paragraphs.size(), 3);
    auto *heading = s.body->findChild<QLabel *>(QStringLiteral("guideHeading"));
    auto *feature = s.body->findChild<QFrame *>(QStringLiteral("guideFeatureCard"));
    ASSERT_TRUE(heading && feature);
    EXPECT_EQ(paragraphs[0]->y(), 0);
    // QRect::bottom() is the last row inside the widget, hence the extra 1. A paragraph at y 0
    // with height 20 has bottom 19, so a next block at y 30 leaves 30 - 19 - 1 = 10 free pixels.
    EXPECT_EQ(paragraphs[1]->y() - paragraphs[0]->geometry().bottom() - 1, GuideBodyRenderer::kDefaultGap);
    EXPECT_EQ(heading->y() - paragraphs[1]->geometry().bottom() - 1, GuideBodyRenderer::kHeadingGap);
    // A written gap replaces the automatic one and is not added to it, so exactly 24 pixels
    // remain.
    EXPECT_EQ(paragraphs[2]->y() - heading->geometry().bottom() - 1, 24);
    EXPECT_EQ(feature->y() - paragraphs[2]->geometry().bottom() - 1, GuideBodyRenderer::kHeadingGap);
}

TEST(GuideBody, BlocksThatHoldForOtherBuildsAreLeftOut) {
    const GuideContent content = contentWith(
        R"([{"paragraph":"always"},{"paragraph":"locked","when":"language_locked"},)"
        R"({"paragraph":"free","when":"not_language_locked"},{"paragraph":"android","when":"ink_android"},)"
        R"({"paragraph":"sc","when":"channel_sc"},{"paragraph":"not sc","when":"not_channel_sc"}])");
    // The facts are, in order, the language lock, ink on Android and the channel. With false, true
    // and "global" the blocks "locked" and "sc" fall away and "free", "android" and "not sc" stay.
    // A block without `when` is shown in both builds.
    const struct {
        GuideBuildFacts facts;
        QStringList shown;
    } cases[] = {
        {GuideBuildFacts{false, true, "global"}, {"always", "free", "android", "not sc"}},
        {GuideBuildFacts{true, false, "sc"}, {"always", "locked", "sc"}},
    };
    for (const auto &c : cases) {
        const GuideBodyRenderer renderer(content, lightScheme(), false, false, c.facts, GuidePlaceholders{});
        const std::unique_ptr<QWidget> body(renderer.render(content.blocks(QStringLiteral("tags"), false)));
        QStringList shown;
        // The labels hold rich text, so it is turned back into plain text before comparing.
        for (const QLabel *l : body->findChildren<QLabel *>(QStringLiteral("guideParagraph")))
            shown << QTextDocumentFragment::fromHtml(l->text()).toPlainText();
        EXPECT_EQ(shown, c.shown) << c.facts.channel.toStdString();
    }
}

TEST(GuideBody, PlaceholdersAreFilledAndDoubledBracesStayLiteral) {
    const GuidePlaceholders values{QStringLiteral("ABCD-1234"), QStringLiteral("Zodozad Erire")};
    // The first value fills demo_vault_recovery_key and the second app_name. A doubled brace
    // becomes a single one and its content is not filled afterwards: "{{app_name}}" ends as
    // "{app_name}", not as the name. Unknown names and a lone brace pass through unchanged, so a
    // wrong name shows up on the page instead of vanishing.
    const struct {
        const char *text;
        const char *shown;
    } cases[] = {
        {"Key: {demo_vault_recovery_key}.", "Key: ABCD-1234."},
        {"Welcome to {app_name}", "Welcome to Zodozad Erire"},
        {"Literal {{app_name}} and {{x}}", "Literal {app_name} and {x}"},
        {"Unknown {thing} stays", "Unknown {thing} stays"},
        {"Unclosed { brace", "Unclosed { brace"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(values.apply(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
}

TEST(GuideBody, PanelsHoldTheirListsAndHeadings) {
    const GuideContent content = contentWith(
        R"([{"paragraph":"p"},{"panel":[{"bullets":["x","y"]},{"heading":{"text":"Minor","size":13}},{"bullets":["z"]}]}])");
    const GuideBodyRenderer renderer(content, lightScheme(), false, false, GuideBuildFacts{}, GuidePlaceholders{});
    const std::unique_ptr<QWidget> body(renderer.render(content.blocks(QStringLiteral("tags"), false)));
    auto *panel = body->findChild<QFrame *>(QStringLiteral("guideTintedPanel"));
    ASSERT_TRUE(panel);
    // The search starts at the panel and not at the body, so it proves that the lists lie inside
    // it.
    EXPECT_EQ(panel->findChildren<QWidget *>(QStringLiteral("guideBulletList")).size(), 2);
    auto *minor = panel->findChild<QLabel *>(QStringLiteral("guideHeading"));
    ASSERT_TRUE(minor);
    // The written size must reach both the property and the font the label draws with, in pixels
    // and not points.
    EXPECT_EQ(minor->property("guideSize").toDouble(), 13);
    EXPECT_EQ(minor->font().pixelSize(), 13);
}

TEST(GuideBody, TheLayoutDiagramScrollsSidewaysOnlyWhenNarrow) {
    // 361 is the last narrow width and 362 the first wide one; the loop below uses 361 to test the
    // widget right at that edge.
    EXPECT_TRUE(GuideBlocks::layoutDiagramNarrow(361));
    EXPECT_FALSE(GuideBlocks::layoutDiagramNarrow(362));
    const GuideContent content = contentWith(R"([{"layout_diagram":true}])");
    for (const auto &[width, narrow] : {std::pair{361, true}, std::pair{700, false}}) {
        const GuideBodyRenderer renderer(content, lightScheme(), false, false, GuideBuildFacts{}, GuidePlaceholders{});
        Shown s = show(renderer.render(content.blocks(QStringLiteral("tags"), false)), width);
        auto *diagram = s.body->findChild<QFrame *>(QStringLiteral("guideLayoutDiagram"));
        ASSERT_TRUE(diagram);
        // The diagram learns its width only when it is laid out, so its state is waited for. The
        // events processed afterwards let the row take the size that goes with that state.
        ASSERT_TRUE(test::waitUntil([&] { return diagram->property("guideNarrow").toBool() == narrow; }, 5s)) << width;
        auto *row = diagram->findChild<QWidget *>(QStringLiteral("guideDiagramRow"));
        ASSERT_TRUE(row);
        QApplication::processEvents();
        // When narrow, the row keeps a fixed 334 pixels. Following the width would leave it at
        // most 361 - 48 = 313, so it is wider than its space and has to scroll. Otherwise it
        // follows the diagram's inner width less 48.
        if (narrow)
            EXPECT_EQ(row->width(), 334);
        else
            EXPECT_EQ(row->width(), diagram->contentsRect().width() - 48);
        // Only the Nav block has its label turned, and that must not change with the width.
        QStringList turned;
        for (const QWidget *block : row->findChildren<QWidget *>(QStringLiteral("guideLayoutBlock")))
            if (block->property("guideTurned").toBool())
                turned << block->property("guideLabel").toString();
        EXPECT_EQ(turned, QStringList{"Nav"}) << width;
    }
}
