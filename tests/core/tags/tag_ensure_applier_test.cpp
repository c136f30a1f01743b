// Applying tag definitions to the tag service: names cleaned, tags found or created,
// parents linked (refusals as warnings), details set and styles registered.
#include "core/tags/tag_service.h"
#include "core/tags/tag_ensure_applier.h"

#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// The tag service is one shared instance, so each test begins with an unload and a single tag that
// has its own colour, and unloads again at the end. Tags left over from one test would otherwise
// be reported as existing in the next.
class TagSpecApplierTest : public ::testing::Test {
protected:
    void SetUp() override {
        service().unload();
        TagNode styled(QStringLiteral("Styled"), QStringLiteral("Styled"));
        service().load({styled}, {});
        TagStyle own;
        own.colorHex = QStringLiteral("#000001");
        test::wait(service().setStyle(QStringLiteral("Styled"), own));
    }
    void TearDown() override { service().unload(); }
    static TagService &service() { return TagService::instance(); }
    // Waits for the coroutine to finish, so a test can read the outcome, or catch what was thrown,
    // as from a plain call.
    static TagSpecApplyOutcome apply(const char *specs, TagSpecApplyOptions options = {}) {
        return test::wait(applyTagSpecs(service(), Json::parse(specs), std::move(options)));
    }
};

TEST(TagSpecName, CutThenTagsRemovedThenTrimmed) {
    struct NameCase {
        QString given;
        QString cleaned;
    };
    // The limit of 100 characters applies to the raw text. In the last row the cut leaves 99 x and
    // a space, and the trim then removes the space. A name made of nothing but tags ends up empty.
    const std::vector<NameCase> cases = {
        {QStringLiteral("  <b>Bold</b> name "), QStringLiteral("Bold name")},
        {QStringLiteral("<i></i>"), QString()},
        // The cut comes first: a tag opened inside the first 100 characters and closed after
        // them is no tag any more.
        {QString(98, QLatin1Char('a')) + QStringLiteral("<b>") + QString(49, QLatin1Char('z')),
         QString(98, QLatin1Char('a')) + QStringLiteral("<b")},
        {QString(99, QLatin1Char('x')) + QStringLiteral(" <br> tail"), QString(99, QLatin1Char('x'))},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        EXPECT_EQ(cleanTagSpecName(c.given), c.cleaned);
    }
}

TEST_F(TagSpecApplierTest, SameSpecTwiceCreatesOnceAndLinksItsParentFirst) {
    service().load({TagNode(QStringLiteral("Old"), QStringLiteral("Old"))}, {});
    const char *spec = R"([{"name":"Garden","parents":["Home"]},{"name":"Garden","parents":["Old"]}])";
    // Specs are applied in order, so the second Garden finds the tag that the first one made.
    // Home, made only because it was named as a parent, is not counted in created.
    const TagSpecApplyOutcome first = apply(spec);
    EXPECT_EQ(first.created, 1);
    EXPECT_EQ(first.existing, 1);
    EXPECT_EQ(first.results.size(), 2);
    EXPECT_EQ(first.results[0]["action"], "created");
    EXPECT_EQ(first.results[1]["action"], "existing");
    // A later spec adds parents rather than replacing them, and the newer link goes in front: Home
    // is linked first, then Old, which gives Old, Home.
    EXPECT_EQ(service().getTag(QStringLiteral("Garden"))->parents, (QStringList{"Old", "Home"}));
    EXPECT_TRUE(service().getTag(QStringLiteral("Home")).has_value()) << "a missing parent is made";
    const qsizetype count = service().allTags().size();
    const TagSpecApplyOutcome again = apply(spec);
    EXPECT_EQ(again.created, 0);
    EXPECT_EQ(again.existing, 2);
    EXPECT_EQ(service().allTags().size(), count);
}

TEST_F(TagSpecApplierTest, CycleBecomesAWarningAndTheTagIsStillListed) {
    // The first spec makes Down as a missing parent and puts Up below it. When Down's own spec
    // then asks for Up as its parent, that link would close a circle, so it is refused while both
    // specs keep their result.
    const TagSpecApplyOutcome outcome = apply(R"([{"name":"Up","parents":["Down"]},{"name":"Down","parents":["Up"]}])");
    ASSERT_EQ(outcome.results.size(), 2);
    ASSERT_EQ(outcome.warnings.size(), 1);
    EXPECT_TRUE(outcome.warnings[0].startsWith(QStringLiteral("Skipped parent \"Up\" for \"Down\": ")))
        << outcome.warnings[0].toStdString();
    EXPECT_TRUE(service().getTag(QStringLiteral("Down"))->parents.isEmpty());
}

TEST_F(TagSpecApplierTest, ColoursVariantsAndKeptStyles) {
    struct StyleCase {
        const char *name;
        const char *spec;
        bool withResolver;
        bool keepExisting;
        const char *tag;
        // Empty means that no style may be registered for the tag at all.
        std::optional<QString> colour;
        PillVariant variant;
    };
    const auto resolver = [](std::optional<QString> t) -> std::optional<QString> {
        // An empty optional compares unequal to the text, so a missing colour falls through to the
        // line below and stays missing.
        if (t == QStringLiteral("teal"))
            return QStringLiteral("#14B8A6");
        return t && t->startsWith(QLatin1Char('#')) ? t : std::nullopt;
    };
    // The rows share one service and depend on their order. A3 starts as #14B8A6 and soft, turns
    // glass with its colour kept, takes #222222 while the unknown "shiny" leaves it glass, and at
    // last gets colour and variant from the whole style, which beats the color given beside it.
    const std::vector<StyleCase> cases = {
        {"a name through the resolver", R"([{"name":"A1","color":"teal"}])", true, false, "A1", QStringLiteral("#14B8A6"),
         PillVariant::soft},
        {"a name without a resolver is dropped", R"([{"name":"A2","color":"teal"}])", false, false, "A2", std::nullopt,
         PillVariant::soft},
        {"a hex without a resolver is used", R"([{"name":"A3","color":"#14B8A6"}])", false, false, "A3",
         QStringLiteral("#14B8A6"), PillVariant::soft},
        {"glass keeps the colour", R"([{"name":"A3","variant":"glass"}])", false, false, "A3", QStringLiteral("#14B8A6"),
         PillVariant::glass},
        {"an unknown variant keeps the current", R"([{"name":"A3","variant":"shiny","color":"#222222"}])", false, false,
         "A3", QStringLiteral("#222222"), PillVariant::glass},
        {"a whole style wins", R"([{"name":"A3","style":{"color_hex":"#333333","variant":"ghost"},"color":"#444444"}])",
         false, false, "A3", QStringLiteral("#333333"), PillVariant::ghost},
        {"kept when it has one", R"([{"name":"Styled","color":"#555555","variant":"filled"}])", false, true, "Styled",
         QStringLiteral("#000001"), PillVariant::soft},
    };
    for (const StyleCase &c : cases) {
        SCOPED_TRACE(c.name);
        TagSpecApplyOptions options;
        options.keepExistingStyles = c.keepExisting;
        if (c.withResolver)
            options.resolveColorHex = resolver;
        apply(c.spec, options);
        // getStyle() also answers for a tag without a registered style, such as A2, and then
        // reports soft. Only tagStyles() shows whether an entry exists.
        const TagStyle style = service().getStyle(QString::fromLatin1(c.tag));
        if (c.colour)
            EXPECT_EQ(style.colorHex, c.colour);
        else
            EXPECT_FALSE(service().tagStyles().contains(QString::fromLatin1(c.tag))) << "no style registered";
        EXPECT_EQ(style.variant, c.variant);
    }
}

// Nothing is rolled back: the spec before the bad one has already made its tag when the exception
// leaves the call. The service is not emptied between rows, so each row needs a Kept name of its
// own; a shared one would be found from an earlier row.
TEST_F(TagSpecApplierTest, WrongTypeStopsTheCallAndKeepsWhatCameBefore) {
    const std::vector<const char *> specs = {
        R"([{"name":"Kept1"},{"name":"Bad","sortOrder":"3"}])",
        R"([{"name":"Kept2"},{"name":"Bad","description":4}])",
        R"([{"name":"Kept3"},{"name":"Bad","parents":[1]}])",
        R"([{"name":"Kept4"},{"name":7}])",
    };
    int i = 0;
    for (const char *spec : specs) {
        SCOPED_TRACE(spec);
        ++i;
        EXPECT_THROW(apply(spec), FormatError);
        EXPECT_TRUE(service().getTag(QStringLiteral("Kept") + QString::number(i)).has_value());
    }
}

TEST_F(TagSpecApplierTest, DescriptionAndSortOrderAreSetInPlace) {
    apply(R"([{"name":"Notes","description":"all of them","sortOrder":-2.7}])");
    const TagNode n = *service().getTag(QStringLiteral("Notes"));
    EXPECT_EQ(n.description, QStringLiteral("all of them"));
    // The fraction is cut toward zero: -2.7 becomes -2, not -3.
    EXPECT_EQ(n.sortOrder, -2);
}

} // namespace
} // namespace zd
