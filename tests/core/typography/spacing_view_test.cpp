// The block spacing builder inside the real editor view: the gaps replace the stylesheet's
// vertical block padding in the laid-out column.
#include "core/typography/block_rhythm.h"
#include "typography_test_support.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/default_editor.h"
#include "folivane/layout/paragraph_component.h"
#include "folivane/view/folivane_view.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

TEST(SpacingInTheView, GapsReplaceTheStylesheetPadding) {
    auto document = std::make_shared<folivane::MutableDocument>(std::vector<folivane::DocumentNodePtr>{
        para("a", "First paragraph"), para("b", "Second paragraph"), para("c", "Third", {{"kind", "list"}}),
        para("d", "Fourth")});
    auto composer = std::make_shared<folivane::MutableDocumentComposer>();
    auto editor = folivane::createDefaultDocumentEditor(composer, document,
                                                        [](const QUrl &, std::function<void(bool)> done) { done(false); });
    auto model = std::make_shared<BlockSpacingModel>(
        [](const folivane::MutableDocument &doc) {
            std::vector<BlockKind> kinds;
            for (const auto &n : doc.nodes())
                kinds.push_back(n->getMetadataValue("kind").toString() == "list" ? BlockKind::list : BlockKind::paragraph);
            return kinds;
        },
        [document] { return document.get(); });
    model->configure({}, false, false, 0, 40);
    folivane::Folivane config;
    config.editor = editor.get();
    config.componentBuilders =
        withBlockSpacing({std::make_shared<folivane::ParagraphComponentBuilder>()}, document.get(), nullptr, model);
    folivane::FolivaneView view(std::move(config));
    view.resize(800, 600);
    view.show();
    QCoreApplication::processEvents();
    view.ensureLaidOut();
    auto &layout = view.documentLayout();
    const QRectF a = *layout.componentRect("a"), b = *layout.componentRect("b"), c = *layout.componentRect("c"),
                 d = *layout.componentRect("d");
    // Each component box holds its gap above its text; no stylesheet padding is between.
    EXPECT_DOUBLE_EQ(b.top(), a.bottom());
    EXPECT_NEAR(b.height() - a.height(), 0.25 * 40, 0.01);
    EXPECT_NEAR(c.height() - a.height(), 0.5 * 40, 0.01);
    EXPECT_NEAR(d.height() - a.height(), 0.5 * 40, 0.01);
    // Text sits below the gap: the caret of "b" starts 10 px into its box.
    const auto caret = layout.getRectForPosition(
        folivane::DocumentPosition("b", folivane::NodePosition(folivane::TextNodePosition(0))));
    ASSERT_TRUE(caret);
    EXPECT_NEAR(caret->top(), b.top() + 10, 1.0);
}

} // namespace
