/*
 * Checks small view helpers on plain values and widgets, then drives whole FolivaneView instances
 * through a config change, nested scrolling, a late image and a failing layout. The view tests
 * share one recipe: a MutableDocument and a composer go into createDefaultDocumentEditor, a
 * Folivane config takes the raw editor pointer and the component builders, and the view is built
 * from that config. The test keeps ownership of the editor, so the editor is declared first and
 * outlives the view. Geometry is read after ensureLaidOut(), while scrolling animations and loaded
 * images also need the event loop to run.
 */
#include "folivane/editor/composer.h"
#include "folivane/editor/default_editor.h"
#include "folivane/layout/block_components.h"
#include "folivane/layout/notifiers.h"
#include "folivane/layout/paragraph_component.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/scrollable_finder.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

using namespace folivane;

namespace {

TEST(MagnifyingGlass, FilterMatrix) {
    // With no offset, a scale of 1 must leave every pixel where it is.
    MagnifyingGlass unchanged{QPointF(0, 0), {}, QSizeF(85, 85), 1};
    EXPECT_TRUE(unchanged.createMagnificationFilter().isIdentity());
    MagnifyingGlass glass{QPointF(0, 0), {}, QSizeF(85, 85), 2};
    // The enlargement is about the centre of the 85 by 85 glass: (0 - 42.5) * 2 + 42.5 = -42.5 on
    // both axes.
    EXPECT_EQ(glass.createMagnificationFilter().map(QPointF(0, 0)), QPointF(-42.5, -42.5));
    // Shifted by the offset first, then enlarged about the centre.
    MagnifyingGlass shifted{QPointF(10, 0), {}, QSizeF(100, 100), 2};
    // x: (0 + 10 - 50) * 2 + 50 = -30; y: (0 - 50) * 2 + 50 = -50. Scaling before the shift would
    // give -40 for x.
    EXPECT_EQ(shifted.createMagnificationFilter().map(QPointF(0, 0)), QPointF(-30, -50));
}

TEST(OuterBoxShadow, Sigma) {
    EXPECT_EQ((OuterBoxShadow{Qt::black, {}, 0, 0}).sigma(), 0);
    // The expected value matches 8 * 0.57735 + 0.5. The case above shows that 0 gives exactly 0,
    // without the added 0.5.
    EXPECT_NEAR((OuterBoxShadow{Qt::black, {}, 8, 0}).sigma(), 5.1188, 1e-9);
}

TEST(ScrollableFinder, NearestScrollAreaDecides) {
    QWidget loose;
    QWidget *child = new QWidget(&loose);
    EXPECT_EQ(ScrollableFinder::findAncestorScrollableWithVerticalScroll(child), nullptr);
    // Without a scroll area among the ancestors the two lookups differ: the scrollable one returns
    // null, the viewport one throws.
    EXPECT_THROW(ScrollableFinder::findViewportBox(child), std::logic_error);

    QScrollArea outer;
    QWidget *content = new QWidget;
    content->resize(100, 2000);
    // The scroll area takes ownership of content, so neither it nor its children are deleted here.
    // Content 2000 high in a 300 high area leaves plenty to scroll.
    outer.setWidget(content);
    outer.resize(100, 300);
    outer.show();
    QWidget *inside = new QWidget(content);
    EXPECT_EQ(ScrollableFinder::findAncestorScrollableWithVerticalScroll(inside), &outer);
    EXPECT_EQ(ScrollableFinder::findViewportBox(inside), outer.viewport());

    // A horizontal scroll area inside the vertical one: the search stops at it.
    QScrollArea *horizontal = new QScrollArea(content);
    // With its vertical bar switched off this area does not count as a vertical scrollable, and
    // the result below is null although outer, further up, would qualify.
    horizontal->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget *wide = new QWidget;
    wide->resize(3000, 50);
    horizontal->setWidget(wide);
    QWidget *deep = new QWidget(wide);
    EXPECT_EQ(ScrollableFinder::findAncestorScrollableWithVerticalScroll(deep), nullptr);
}

TEST(CollapsibleBlockViewModel, EqualityIgnoresSpansAndCopyDropsMaxWidth) {
    auto node = std::make_shared<CollapsibleBlockNode>("c", AttributedText(QStringLiteral("Title")),
                                                         AttributedText(QStringLiteral("Body")), true);
    CollapsibleBlockComponentViewModel a(node, "Sans", 16, Qt::black, Qt::white);
    // The default is the largest finite double, which is not infinity; the copy at the end of the
    // test is checked for infinity instead.
    EXPECT_EQ(a.maxWidth, std::numeric_limits<double>::max());
    EXPECT_EQ(a.createdAt->toMSecsSinceEpoch(), 0);
    auto styledNode = std::make_shared<CollapsibleBlockNode>(
        "c", AttributedText(QStringLiteral("Title"), {AttributionSpan{Attributions::bold(), 0, 2}}),
        AttributedText(QStringLiteral("Body")), true);
    // Differs from a in nothing but the bold span on the title, so equals() must still hold. The
    // font size of 17 in c is enough to break it.
    CollapsibleBlockComponentViewModel b(styledNode, "Sans", 16, Qt::black, Qt::white);
    EXPECT_TRUE(a.equals(b));
    CollapsibleBlockComponentViewModel c(node, "Sans", 17, Qt::black, Qt::white);
    EXPECT_FALSE(a.equals(c));
    EXPECT_TRUE(std::isinf(a.copy()->maxWidth));
}

TEST(QuotePolicy, ReachesTheTextComponentsAndRebuildsThemWhenItChanges) {
    auto document = std::make_shared<MutableDocument>(std::vector<DocumentNodePtr>{
        std::make_shared<ParagraphNode>("a", AttributedText(QString(QChar(0x4E2D)) + QChar(0x201C) + QChar(0x4E2D)))});
    auto composer = std::make_shared<MutableDocumentComposer>();
    // The URL callback answers false at once, without any input or output.
    auto editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)> d) { d(false); });
    Folivane config;
    config.editor = editor.get();
    config.componentBuilders = {std::make_shared<ParagraphComponentBuilder>()};
    FolivaneView view(config);
    view.resize(400, 300);
    view.ensureLaidOut();
    auto *before = dynamic_cast<ParagraphComponent *>(view.documentLayout().getViewComponentByNodeId("a"));
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->text().params().quotePolicy.cjk);
    config.quotePolicy = QuotePolicy{true, QStringLiteral("CJK Sans")};
    view.setConfig(config);
    view.ensureLaidOut();
    // Looked up afresh, because the pointer taken earlier may belong to a component that the new
    // config has replaced.
    auto *after = dynamic_cast<ParagraphComponent *>(view.documentLayout().getViewComponentByNodeId("a"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->text().params().quotePolicy.cjk, QStringLiteral("CJK Sans"));
}

} // namespace

namespace {

TEST(DocumentScrollable, InsideAnOuterScrollViewTheOuterViewScrolls) {
    std::vector<DocumentNodePtr> nodes;
    for (int i = 0; i < 40; ++i)
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i), AttributedText(QStringLiteral("Line"))));
    auto document = std::make_shared<MutableDocument>(std::move(nodes));
    auto composer = std::make_shared<MutableDocumentComposer>();
    auto editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)> d) { d(false); });
    Folivane config;
    config.editor = editor.get();
    config.componentBuilders = {std::make_shared<ParagraphComponentBuilder>()};
    QScrollArea outer;
    // Lets the scroll area set the size of the view, which is never resized directly in this test.
    outer.setWidgetResizable(true);
    auto *view = new FolivaneView(config);
    outer.setWidget(view);
    outer.resize(500, 300);
    outer.show();
    // The first round of events delivers the show and resize, the layout then finds the document's
    // height, and the second round lets the outer area take that height into its scroll range.
    QCoreApplication::processEvents();
    view->ensureLaidOut();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->ancestorScrollArea(), &outer);
    EXPECT_FALSE(view->scrollbar()->isVisible());
    // The view is as tall as the document; the outer bar scrolls it.
    EXPECT_GE(view->height(), int(view->documentLayout().height()));
    EXPECT_GT(outer.verticalScrollBar()->maximum(), 0);
    // The animation runs over several passes of the event loop, hence the wait. Afterwards the
    // scroller reports the outer bar's offset, while the view's own scroll position has stayed at
    // 0.
    view->documentScroller().animateTo(200);
    EXPECT_TRUE(zd::test::waitUntil([&] { return outer.verticalScrollBar()->value() == 200; }))
        << "the outer bar stopped at " << outer.verticalScrollBar()->value();
    EXPECT_EQ(view->documentScroller().scrollOffset(), 200);
    EXPECT_EQ(view->scrollPosition().pixels(), 0);
}

} // namespace

namespace {

// Hands images out a moment later, as the network does.
class LaterLoader : public ImageLoader {
public:
    // The timer fires from the event loop, so done never runs inside load(). Both url and done are
    // captured by value because they are used after the call has returned. The image is 200 by
    // 100, red when the path contains "red" and blue otherwise.
    void load(const QUrl &url, std::function<void(const QImage &)> done) override {
        ++requests;
        QTimer::singleShot(0, [url, done] {
            QImage image(200, 100, QImage::Format_RGB32);
            image.fill(url.path().contains("red") ? Qt::red : Qt::blue);
            done(image);
        });
    }
    int requests = 0;
};

TEST(ImageComponent, AnImageThatArrivesLaterLaysTheColumnOutAgain) {
    auto loader = std::make_shared<LaterLoader>();
    // The loader is shared by the whole process, so the test sets it before the view is built and
    // clears it at the end.
    ImageLoader::setInstance(loader);
    auto document = std::make_shared<MutableDocument>(std::vector<DocumentNodePtr>{
        std::make_shared<ImageNode>("i", "https://example.invalid/red.png"),
        std::make_shared<ParagraphNode>("a", AttributedText(QStringLiteral("below")))});
    auto composer = std::make_shared<MutableDocumentComposer>();
    auto editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)> d) { d(false); });
    Folivane config;
    config.editor = editor.get();
    config.componentBuilders = {std::make_shared<ImageComponentBuilder>(), std::make_shared<ParagraphComponentBuilder>()};
    {
        // The inner scope destroys the view before the loader is cleared.
        FolivaneView view(config);
        view.resize(600, 400);
        view.show();
        view.ensureLaidOut();
        // The first layout has asked for the image once, but no event has run since, so the block
        // is still 0 high and the paragraph's top is the starting point for the comparison below.
        EXPECT_EQ(loader->requests, 1);
        EXPECT_DOUBLE_EQ(view.documentLayout().componentRect("i")->height(), 0);
        const double before = view.documentLayout().componentRect("a")->top();
        ASSERT_TRUE(zd::test::waitUntil([&] {
            // Each poll lays out again, so that the arrived image shows up in the rectangle being
            // tested.
            view.ensureLaidOut();
            return view.documentLayout().componentRect("i")->height() > 0;
        })) << "the image never got a height";
        // The 200 wide image fits the 600 wide view and keeps its natural height of 100, so the
        // paragraph below moves down by exactly that much.
        EXPECT_DOUBLE_EQ(view.documentLayout().componentRect("i")->height(), 100);
        EXPECT_DOUBLE_EQ(view.documentLayout().componentRect("a")->top(), before + 100);
        const QImage shot = view.grab().toImage();
        // Nothing is scrolled, so a document point doubles as a pixel of the grabbed image; this
        // counts on a device pixel ratio of 1.
        const QPointF centre = view.documentLayout().componentRect("i")->center();
        EXPECT_EQ(QColor(shot.pixel(centre.toPoint())), QColor(Qt::red));
    }
    ImageLoader::setInstance(nullptr);
}

} // namespace

namespace {

// A component that cannot lay itself out.
class BrokenComponent : public Component {
public:
    using Component::Component;
    QSizeF layout(double) override { throw std::runtime_error("broken"); }
    void paint(QPainter &, const QPointF &) const override {}
};

class BrokenBuilder : public ComponentBuilder {
public:
    // Offers no view model for any node; createComponent() below ignores the one it is handed.
    MutableComponentViewModelPtr createViewModel(const MutableDocument &, const std::shared_ptr<const DocumentNode> &) const override {
        return nullptr;
    }
    std::unique_ptr<Component> createComponent(const SingleColumnDocumentComponentContext &c,
                                               const ComponentViewModelPtr &) const override {
        return std::make_unique<BrokenComponent>(c.componentKey);
    }
};

TEST(EditorViewFailures, ALayoutFailureNeverReachesQt) {
    auto document = std::make_shared<MutableDocument>(
        std::vector<DocumentNodePtr>{std::make_shared<ParagraphNode>("a", AttributedText(QStringLiteral("x")))});
    auto composer = std::make_shared<MutableDocumentComposer>();
    auto editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)> d) { d(false); });
    Folivane config;
    config.editor = editor.get();
    config.componentBuilders = {std::make_shared<BrokenBuilder>()};
    FolivaneView view(config);
    view.resize(300, 200);
    view.show();
    // Grabbing paints through Qt's event delivery, and an exception must not travel through Qt's
    // event handlers. A direct caller of ensureLaidOut() still receives the failure.
    EXPECT_NO_THROW(view.grab());
    EXPECT_THROW(view.ensureLaidOut(), std::runtime_error);
}

} // namespace
