/*
 * Runs an editor and its view together and checks what comes out: block geometry, painted pixels,
 * hit testing, clicks and focus. Edits mostly go in as requests to the editor, followed by
 * ensureLaidOut, so that the rectangles read next belong to the edited document. The harness wraps
 * three component builders in counters and clears them after the first layout, so later counts
 * show only what an edit caused to be rebuilt. The tests at the end set up their own editor to
 * cover a missing document and a layout requested during layout.
 */
#include "../layout/layout_test_support.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/default_editor.h"
#include "folivane/editor/requests.h"
#include "folivane/layout/block_components.h"
#include "folivane/layout/list_item_component.h"
#include "folivane/layout/paragraph_component.h"
#include "folivane/view/folivane_view.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace folivane;
using namespace folivane::test;

namespace {

// An editor over a document, shown in a view of a fixed size, with counted builders.
struct ViewHarness {
    // The order matters: the editor needs the composer and the document, the task builder needs
    // the editor, and the view needs them all through its config.
    explicit ViewHarness(std::vector<DocumentNodePtr> nodes, QSize size = QSize(800, 600)) {
        document = std::make_shared<MutableDocument>(std::move(nodes));
        composer = std::make_shared<MutableDocumentComposer>();
        // This callback answers false at once and does nothing else.
        editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)> done) {
            done(false);
        });
        paragraphs = std::make_shared<CountingBuilder>(std::make_shared<ParagraphComponentBuilder>());
        lists = std::make_shared<CountingBuilder>(std::make_shared<ListItemComponentBuilder>());
        tasks = std::make_shared<CountingBuilder>(std::make_shared<TaskComponentBuilder>(*editor));
        Folivane config;
        config.editor = editor.get();
        // Only the paragraph, list and task builders are counted. A blockquote, an image or a rule
        // in a test document would not show up in the totals below.
        config.componentBuilders = {std::make_shared<BlockquoteComponentBuilder>(), paragraphs, lists, tasks,
                                    std::make_shared<ImageComponentBuilder>(),
                                    std::make_shared<HorizontalRuleComponentBuilder>()};
        view = std::make_unique<FolivaneView>(std::move(config));
        // Size the view before showing it, then let the pending show and resize events run, so
        // that the first layout is finished at the final width before the counters are cleared.
        view->resize(size);
        view->show();
        QCoreApplication::processEvents();
        view->ensureLaidOut();
        reset();
    }
    void reset() {
        paragraphs->reset();
        lists->reset();
        tasks->reset();
    }
    // Sums all nodes of the three counted kinds. Tests that need to know which node was rebuilt
    // read the maps of the single builders instead.
    int viewModelsBuilt() const {
        return paragraphs->totalViewModels() + lists->totalViewModels() + tasks->totalViewModels();
    }
    int componentsBuilt() const {
        return paragraphs->totalComponents() + lists->totalComponents() + tasks->totalComponents();
    }
    // Goes through the editor as a request, so the view learns of the selection as it would in
    // normal use.
    void select(const DocumentSelection &selection) {
        editor->execute(EditRequests{std::make_shared<ChangeSelectionRequest>(selection, SelectionChangeType::placeCaret)});
        view->ensureLaidOut();
    }
    // The offset counts characters in the node before the edit; the node's text length appends.
    void type(const QString &nodeId, int offset, const QString &text) {
        editor->execute(EditRequests{std::make_shared<InsertTextRequest>(DocumentPosition(nodeId, TextNodePosition(offset)), text)});
        view->ensureLaidOut();
    }
    // Converting to one fixed format keeps the pixel checks independent of the platform's pixmap
    // format.
    QImage grab() { return view->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

    // Members are destroyed in reverse order. The view is declared last so that it goes first,
    // while the editor its config points to still exists.
    std::shared_ptr<MutableDocument> document;
    std::shared_ptr<MutableDocumentComposer> composer;
    std::unique_ptr<Editor> editor;
    std::shared_ptr<CountingBuilder> paragraphs, lists, tasks;
    std::unique_ptr<FolivaneView> view;
};

// Counts pixels with a grey value below 128, which finds dark text and skips a light background
// and the faint edges of glyphs.
int darkPixels(const QImage &image, const QRect &r) {
    int n = 0;
    // QRect's right and bottom are the last pixels inside, hence the inclusive comparison: a
    // rectangle at x 0 with width 90 covers columns 0 to 89. Clamping to the image allows
    // rectangles that stick out of it.
    for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x)
            if (qGray(image.pixel(x, y)) < 128) ++n;
    return n;
}

// Each channel is compared on its own: with a tolerance of 6, a channel value of 100 matches 94 to
// 106.
int pixelsOfColor(const QImage &image, const QRect &r, QColor color, int tolerance = 6) {
    int n = 0;
    for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            if (std::abs(c.red() - color.red()) <= tolerance && std::abs(c.green() - color.green()) <= tolerance &&
                std::abs(c.blue() - color.blue()) <= tolerance)
                ++n;
        }
    return n;
}

TEST(EditorView, ShowsTheDocumentWithTheDefaultStylesheetGeometry) {
    ViewHarness h({para("h", "Title", {{NodeMetadata::blockType, BlockTypes::header1}}), para("a", "First paragraph"),
                   para("b", "Second paragraph")});
    SingleColumnDocumentLayout &layout = h.view->documentLayout();
    // A 800-wide view centres the 640 column; 24 px side padding inside it.
    const QRectF title = *layout.componentRect("h");
    const QRectF first = *layout.componentRect("a");
    const QRectF second = *layout.componentRect("b");
    // The margin is (800 - 640) / 2 = 80, so text starts at 104 and is 640 - 2 * 24 = 592 wide.
    EXPECT_DOUBLE_EQ(title.left(), 80 + 24);
    EXPECT_DOUBLE_EQ(title.width(), 640 - 48);
    EXPECT_DOUBLE_EQ(title.top(), 40);
    // A paragraph right after a first-level heading has no top padding; the next one 24.
    EXPECT_DOUBLE_EQ(first.top(), title.bottom());
    EXPECT_DOUBLE_EQ(second.top(), first.bottom() + 24);
    // One line of 18 px text at line height 1.4.
    EXPECT_NEAR(first.height(), 18 * 1.4, 0.01);
    // The last block gets 96 px below it.
    EXPECT_NEAR(layout.height(), second.bottom() + 96, 0.01);

    const QImage image = h.grab();
    // Only a lower bound, because the exact number of dark pixels depends on the font and its
    // smoothing.
    EXPECT_GT(darkPixels(image, title.toAlignedRect()), 50);
    EXPECT_GT(darkPixels(image, first.toAlignedRect()), 30);
    // Nothing is painted in the margins beside the column.
    EXPECT_EQ(darkPixels(image, QRect(0, 0, 90, 600)), 0);
    // The strip starts 4 px below the last block and is 50 px high, so it stays within the 96 px
    // of bottom space.
    EXPECT_EQ(darkPixels(image, QRect(0, int(second.bottom()) + 4, 800, 50)), 0);
}

TEST(EditorView, CaretAndSelectionRectanglesAndHighlight) {
    ViewHarness h({para("a", "Hello world"), para("b", "Second line of text")});
    VisualDocumentLayout &layout = h.view->documentLayout();
    const QRectF a = *h.view->documentLayout().componentRect("a");
    const auto caret = layout.getRectForPosition({"a", TextNodePosition(0)});
    ASSERT_TRUE(caret);
    EXPECT_DOUBLE_EQ(caret->left(), a.left());
    EXPECT_DOUBLE_EQ(caret->top(), a.top());
    // The caret rectangle marks a place between characters and has no width of its own; its height
    // is the full line, 18 * 1.4 = 25.2.
    EXPECT_DOUBLE_EQ(caret->width(), 0);
    EXPECT_NEAR(caret->height(), 18 * 1.4, 0.01);
    const auto atFive = layout.getRectForPosition({"a", TextNodePosition(5)});
    EXPECT_GT(atFive->left(), caret->left() + 20);

    // Selecting "Hello" paints the selection colour over exactly that stretch.
    h.select(DocumentSelection({"a", TextNodePosition(0)}, {"a", TextNodePosition(5)}));
    const auto selectionRect = layout.getRectForSelection({"a", TextNodePosition(0)}, {"a", TextNodePosition(5)});
    ASSERT_TRUE(selectionRect);
    EXPECT_DOUBLE_EQ(selectionRect->left(), a.left());
    EXPECT_NEAR(selectionRect->right(), atFive->left(), 0.01);
    const QImage image = h.grab();
    const QColor selection = SelectionStyles{}.selectionColor;
    // toAlignedRect rounds outwards to whole pixels, so the border may be only partly covered.
    // Taking one pixel off each side leaves the fully painted area.
    const QRect inside = selectionRect->toAlignedRect().adjusted(1, 1, -1, -1);
    // A third is enough, since the glyphs of the selected word cover part of the background.
    EXPECT_GT(pixelsOfColor(image, inside, selection), inside.width() * inside.height() / 3);
    // Looks at a stretch starting 30 px after the selection's end, where the highlight must not
    // reach.
    EXPECT_EQ(pixelsOfColor(image, QRect(int(selectionRect->right()) + 30, inside.top(), 60, inside.height()), selection), 0);

    // Positions under points map back.
    const auto hit = layout.getDocumentPositionAtOffset(atFive->center() + QPointF(0.5, 0));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->nodeId(), QStringLiteral("a"));
    // The point lies half a pixel right of the boundary at 5, much nearer to it than to 6.
    EXPECT_EQ(hit->nodePosition().asText().offset(), 5);
    const auto below = layout.getDocumentPositionNearestToOffset(QPointF(10, 5000));
    // The point is below the last block and left of the column; it resolves to the end of the last
    // block, whose text has 19 characters.
    EXPECT_EQ(*below, DocumentPosition("b", TextNodePosition(19)));
}

TEST(EditorView, TypingInAParagraphRebuildsOnlyThatComponent) {
    ViewHarness h(paragraphs(12));
    // The text still fits on one line after one more character, so the total height must not
    // change.
    const double heightBefore = h.view->documentLayout().height();
    Component *untouched = h.view->documentLayout().getViewComponentByNodeId("p9");
    // The node holds "Text 5", six characters, so offset 6 appends.
    h.type("p5", 6, QStringLiteral("!"));
    // The presenter rebuilt the bare view models of p5 and its neighbours only ...
    EXPECT_EQ(h.paragraphs->viewModels, (std::map<QString, int>{{"p4", 1}, {"p5", 1}, {"p6", 1}}));
    // ... and the layout rebuilt only the component whose view model changed.
    EXPECT_EQ(h.paragraphs->components, (std::map<QString, int>{{"p5", 1}}));
    // The same pointer as before the edit: the component was kept, not replaced by an equal one.
    EXPECT_EQ(h.view->documentLayout().getViewComponentByNodeId("p9"), untouched);
    EXPECT_DOUBLE_EQ(h.view->documentLayout().height(), heightBefore);
    auto *text = dynamic_cast<ParagraphComponent *>(h.view->documentLayout().getViewComponentByNodeId("p5"));
    // The cast gives null for another component type; stop here before the pointer is used.
    ASSERT_TRUE(text);
    EXPECT_EQ(text->getAllText(), QStringLiteral("Text 5!"));
}

TEST(EditorView, GrowingAParagraphMovesTheBlocksBelowIt) {
    ViewHarness h(paragraphs(30));
    SingleColumnDocumentLayout &layout = h.view->documentLayout();
    const double p6Top = layout.componentRect("p6")->top();
    const double lastTop = layout.componentRect("p29")->top();
    const double height = layout.height();
    // The long run of letters has no spaces, so the paragraph must wrap inside a word as well as
    // between words.
    h.type("p5", 6, QString(200, QLatin1Char('w')) + QStringLiteral(" and more words to wrap"));
    // Subtracting the former height of one line leaves just the growth, which each block below
    // must have moved by.
    const double grown = layout.componentRect("p5")->height() - 18 * 1.4;
    EXPECT_GT(grown, 20);
    EXPECT_NEAR(layout.componentRect("p6")->top(), p6Top + grown, 1e-6);
    EXPECT_NEAR(layout.componentRect("p29")->top(), lastTop + grown, 1e-6);
    EXPECT_NEAR(layout.height(), height + grown, 1e-6);
    // The view is 600 px high, so the rest of the layout is what can be scrolled. Thirty lines of
    // 25.2 px alone make 756 px, so there is something to scroll.
    EXPECT_NEAR(h.view->scrollPosition().maxScrollExtent(), layout.height() - 600, 1e-6);
    // A node inserted in the middle pushes the rest down by its block.
    h.editor->execute(EditRequests{std::make_shared<InsertNodeAtIndexRequest>(
        10, std::make_shared<ParagraphNode>("n", AttributedText(QStringLiteral("new"))))});
    h.view->ensureLaidOut();
    // Index 10 puts n between p9 and p10, so p10 now follows it with the usual 24 px between
    // paragraphs.
    EXPECT_NEAR(layout.componentRect("p10")->top(), layout.componentRect("n")->bottom() + 24, 1e-6);
    // The counters were not cleared between the two edits: p5 comes from the typing, n from the
    // insertion. Blocks that only moved keep their components.
    EXPECT_EQ(h.paragraphs->components, (std::map<QString, int>{{"p5", 1}, {"n", 1}}));
}

TEST(EditorView, TypingInAListItemRebuildsEveryViewModel) {
    std::vector<DocumentNodePtr> nodes = paragraphs(6);
    // The list item goes to index 3 first, so the task at index 4 lands right after it and the
    // order is p0, p1, p2, li, t, p3.
    nodes.insert(nodes.begin() + 3, ListItemNode::ordered("li", AttributedText(QStringLiteral("item"))));
    nodes.insert(nodes.begin() + 4, std::make_shared<TaskNode>("t", AttributedText(QStringLiteral("task")), false));
    ViewHarness h(std::move(nodes));
    h.type("li", 4, QStringLiteral("s"));
    // Six paragraphs, the list item and the task make eight, whereas typing in a plain paragraph
    // rebuilds only three view models.
    EXPECT_EQ(h.viewModelsBuilt(), 8);
    // Seven of the eight new view models cause no new component; only li gets one.
    EXPECT_EQ(h.componentsBuilt(), 1);
    EXPECT_EQ(h.lists->components, (std::map<QString, int>{{"li", 1}}));
}

TEST(EditorView, InsertingAHeadingRebuildsEveryViewModel) {
    ViewHarness h(paragraphs(5));
    // Index 2 puts the heading directly before p2, whose top padding depends on the block above
    // it.
    h.editor->execute(EditRequests{std::make_shared<InsertNodeAtIndexRequest>(
        2, std::make_shared<ParagraphNode>("h", AttributedText(QStringLiteral("Heading")),
                                           QVariantMap{{NodeMetadata::blockType, BlockTypes::header2}}))});
    h.view->ensureLaidOut();
    // The five paragraphs and the new heading, all made by the counted paragraph builder.
    EXPECT_EQ(h.viewModelsBuilt(), 6);
    // Restyled neighbour: the paragraph after a heading loses its top padding.
    EXPECT_DOUBLE_EQ(h.view->documentLayout().componentRect("p2")->top(), h.view->documentLayout().componentRect("h")->bottom());
}

TEST(EditorView, ClickingATaskCheckboxCompletesTheTask) {
    ViewHarness h({para("a", "x"), std::make_shared<TaskNode>("t", AttributedText(QStringLiteral("Buy milk")), false)});
    auto *task = dynamic_cast<TaskComponent *>(h.view->documentLayout().getViewComponentByNodeId("t"));
    ASSERT_TRUE(task);
    // The checkbox rectangle is relative to its component and the component's rectangle to the
    // document, so the sum is a point in the document. The click needs viewport coordinates, hence
    // the conversion on the next line.
    const QPointF box = h.view->documentLayout().componentRect("t")->topLeft() + task->checkboxRect().center();
    QTest::mouseClick(h.view->viewport(), Qt::LeftButton, {}, h.view->documentToViewport(box).toPoint());
    // Reads the node from the document again, to show that the click changed the document and not
    // just the component.
    EXPECT_TRUE(nodeAs<TaskNode>(h.document->getNodeById("t"))->isComplete());
    h.view->ensureLaidOut();
    // Completed text is struck through: the rebuilt component shows the new state.
    EXPECT_EQ(h.tasks->components, (std::map<QString, int>{{"t", 1}}));
    // A click on the text is not a checkbox click.
    const QPointF text = h.view->documentLayout().componentRect("t")->topLeft() + QPointF(80, 5);
    // The rebuild made a new component for t, so the position comes from the layout again and the
    // earlier task pointer is not used any more.
    QTest::mouseClick(h.view->viewport(), Qt::LeftButton, {}, h.view->documentToViewport(text).toPoint());
    // If this click had toggled the task as well, it would be incomplete again.
    EXPECT_TRUE(nodeAs<TaskNode>(h.document->getNodeById("t"))->isComplete());
}

TEST(EditorView, FocusTogglesCaretDisplay) {
    ViewHarness h(paragraphs(2));
    // Qt gives keyboard focus only within the active window, so the window is activated before the
    // viewport asks for focus.
    QApplication::setActiveWindow(h.view.get());
    h.view->viewport()->setFocus();
    // Lets pending activation and focus events arrive before the styler is asked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.view->selectionStyler().shouldDocumentShowCaret());
    h.view->viewport()->clearFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.view->selectionStyler().shouldDocumentShowCaret());
}

TEST(EditorView, RegistersItsLayoutAndMovesItToANewEditor) {
    ViewHarness h(paragraphs(2));
    auto *editable = h.editor->context().findMaybe<DocumentLayoutEditable>(QStringLiteral("layout"));
    ASSERT_TRUE(editable);
    // The editor context must refer to the view's own layout object, not to another one.
    EXPECT_EQ(editable->layout(), &h.view->documentLayout());

    auto document = std::make_shared<MutableDocument>(paragraphs(3));
    auto composer = std::make_shared<MutableDocumentComposer>();
    auto other = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)> d) { d(false); });
    // Works on a copy of the current config and changes only the editor, so the builders and
    // styles stay the same.
    Folivane config = h.view->config();
    config.editor = other.get();
    h.view->setConfig(config);
    // Switching must also take the layout out of the old editor's context, or requests there would
    // reach a layout that now shows another document.
    EXPECT_EQ(h.editor->context().findMaybe<DocumentLayoutEditable>(QStringLiteral("layout")), nullptr);
    ASSERT_TRUE(other->context().findMaybe<DocumentLayoutEditable>(QStringLiteral("layout")));
    h.view->ensureLaidOut();
    // Three components instead of two show that the view now lays out the new document.
    EXPECT_EQ(h.view->documentLayout().componentCount(), 3);
    // Destroying the view must unregister its layout. It also has to happen before the test ends:
    // other is declared after h and so destroyed first, and the view's config points to it.
    h.view.reset();
    EXPECT_EQ(other->context().findMaybe<DocumentLayoutEditable>(QStringLiteral("layout")), nullptr);
}

TEST(EditorView, NewStylesheetRebuildsAndEqualSelectionStylesDoNothing) {
    ViewHarness h(paragraphs(3));
    Folivane config = h.view->config();
    // Passing back an unchanged config must not cost a rebuild, so the counters are still at zero
    // afterwards.
    h.view->setConfig(config);
    h.view->ensureLaidOut();
    EXPECT_EQ(h.viewModelsBuilt(), 0);
    // Makes another stylesheet object. This is enough for all three view models to be built again.
    config.stylesheet = defaultStylesheet()->copyWith(defaultInlineTextStyler);
    h.view->setConfig(config);
    h.view->ensureLaidOut();
    EXPECT_EQ(h.viewModelsBuilt(), 3);
}

TEST(EditorView, UnknownNodesGetThePlaceholder) {
    ViewHarness h({para("a", "x"), std::make_shared<CollapsibleBlockNode>("c", AttributedText(QStringLiteral("t")),
                                                                          AttributedText(QStringLiteral("b")), true)});
    Component *c = h.view->documentLayout().getViewComponentByNodeId("c");
    // None of the harness's builders takes this node type, so the layout falls back to its
    // placeholder, 100 px high.
    ASSERT_TRUE(dynamic_cast<UnknownComponent *>(c));
    EXPECT_DOUBLE_EQ(h.view->documentLayout().componentRect("c")->height(), 100);
}

TEST(EditorView, MissingDocumentRaises) {
    auto composer = std::make_shared<MutableDocumentComposer>();
    // The context has a composer but no document, the one thing this test leaves out.
    Editor editor(EditContext::Entries{{QStringLiteral("composer"), composer}}, {});
    Folivane config;
    config.editor = &editor;
    try {
        // The constructor itself must throw; FAIL runs only if it returned normally.
        FolivaneView view(config);
        FAIL();
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("No Document is available to Folivane."));
    }
}

} // namespace

namespace {

// A block whose real height becomes known only while it is laid out (a picture that was in
// the cache): its first layout takes a placeholder height and asks for another pass.
class HeightKnownWhileLaidOut : public Component {
public:
    explicit HeightKnownWhileLaidOut(QString key) : Component(std::move(key)) {}
    QSizeF layout(double maxWidth) override {
        ++layouts;
        // Asks for another pass only the first time. Doing so on each call would keep the layout
        // going round without end.
        if (layouts == 1) invalidateLayout();
        // The first call gives 16, later ones 120. The count belongs to this object, so a
        // component built anew would start at 16 again.
        m_size = QSizeF(maxWidth, layouts == 1 ? 16 : 120);
        return m_size;
    }
    void paint(QPainter &, const QPointF &) const override {}
    int layouts = 0;
};

class HeightKnownWhileLaidOutBuilder : public HorizontalRuleComponentBuilder {
public:
    // The base builder decides whether the view model is a rule; its component is then dropped and
    // only the key is carried over. Returning null for anything else leaves the paragraphs to the
    // other builder in the list.
    std::unique_ptr<Component> createComponent(const SingleColumnDocumentComponentContext &context,
                                               const ComponentViewModelPtr &viewModel) const override {
        if (!HorizontalRuleComponentBuilder::createComponent(context, viewModel)) return nullptr;
        return std::make_unique<HeightKnownWhileLaidOut>(context.componentKey);
    }
};

} // namespace

// The request arrives in the middle of a pass and must not be lost when that pass ends. Otherwise
// the rule would keep its first height of 16 and the paragraph below would stay too high.
TEST(EditorView, ALayoutAskedForWhileLayingOutRunsAtTheNextPass) {
    auto document = std::make_shared<MutableDocument>(std::vector<DocumentNodePtr>{
        std::make_shared<ParagraphNode>(QStringLiteral("a"), AttributedText(QStringLiteral("above"))),
        std::make_shared<HorizontalRuleNode>(QStringLiteral("late")),
        std::make_shared<ParagraphNode>(QStringLiteral("b"), AttributedText(QStringLiteral("below")))});
    auto composer = std::make_shared<MutableDocumentComposer>();
    auto editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)> done) { done(false); });
    Folivane config;
    config.editor = editor.get();
    // The special builder stands in for the usual rule builder, which is not in this list.
    config.componentBuilders = {std::make_shared<HeightKnownWhileLaidOutBuilder>(), std::make_shared<ParagraphComponentBuilder>()};
    FolivaneView view(std::move(config));
    view.resize(600, 400);
    view.show();
    // Layout here depends on events reaching a visible window, so the test waits for the window
    // before it starts polling.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Only the event loop runs the passes, as when the window shows.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Polled while events are processed, for up to five seconds. The rectangle may still be
        // absent before the first pass, so it is checked before use; a height of 120 can only come
        // from a second layout call.
        const auto rect = view.documentLayout().componentRect(QStringLiteral("late"));
        return rect && rect->height() == 120;
    }, 5000)) << "the second pass never ran";
    const auto late = view.documentLayout().componentRect(QStringLiteral("late"));
    const auto below = view.documentLayout().componentRect(QStringLiteral("b"));
    ASSERT_TRUE(late && below);
    // At least the rule's bottom, not equal to it, because the stylesheet may put space between
    // the blocks.
    EXPECT_GE(below->top(), late->bottom()) << "the block below moved down with it";
}
