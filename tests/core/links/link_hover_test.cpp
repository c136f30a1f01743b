// The link hover preview without a screen: the hit under the pointer, the tooltip texts in
// three languages, the card's cut content, and the show and hide delays on a hand-driven clock.
#include "core/links/link_hover.h"

#include "core/editor/inline_attributions.h"
#include "l10n/localization_scope.h"

#include "folivane/model/attribution.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace zd {
namespace {

using namespace folivane;

// Makes one language current for as long as the object lives. The strings behind S are shared by
// the whole program, so two of these must not overlap: the one destroyed first would reset the
// strings for the other.
class LinkHoverLanguage {
public:
    explicit LinkHoverLanguage(const char *code) {
        m_root = std::make_unique<QObject>();
        // The scope is a child of m_root, which deletes it; no other owner is needed.
        auto *scope = new LocalizationScope(m_root.get());
        // The language is loaded before S is initialised from the root, so the strings are there
        // when S starts using it.
        scope->load(QLocale(QString::fromLatin1(code)));
        S::init(m_root.get());
    }
    // The body runs before the members are destroyed, so S is reset while the root and its scope
    // still exist.
    ~LinkHoverLanguage() { S::resetForTesting(); }

private:
    std::unique_ptr<QObject> m_root;
};

DocumentNodePtr lhParagraph(const QString &text, std::vector<AttributionSpan> spans) {
    return std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(text, std::move(spans)));
}

TEST(LinkHover, TheHitUnderThePointer) {
    // "see Plan and web here": wiki over 4..7, web over 4..7 too (the wiki wins), web over 13..15.
    const auto wiki = makeAttribution<WikiLinkAttribution>(QStringLiteral("Plan"));
    const auto web = makeAttribution<LinkAttribution>(QStringLiteral("https://a.b"));
    const auto web2 = makeAttribution<LinkAttribution>(QStringLiteral("https://c.d"));
    const auto node = lhParagraph(QStringLiteral("see Plan and web here"),
                                  {{wiki, 4, 7}, {web, 4, 7}, {web2, 13, 15}});
    struct Case {
        int offset;
        // The answer the callback gives to linkHitAtOffset, in place of a check against the
        // painted text.
        bool accept;
        std::optional<LinkHit::Kind> kind;
        QString target;
        int start;
    };
    // The wiki link is 4..7 and the last web link 13..15. Offset 8 misses but 7 hits; 3 misses but
    // 4 hits. For offset 10 both neighbours, 9 and 11, lie outside the spans, so there is no hit.
    // The last row repeats the first offset with the callback refusing, which alone turns the hit
    // into none.
    const Case cases[] = {
        {5, true, LinkHit::Kind::wiki, QStringLiteral("Plan"), 4},
        {8, true, LinkHit::Kind::wiki, QStringLiteral("Plan"), 4}, // caret after the span: offset - 1
        {3, true, LinkHit::Kind::wiki, QStringLiteral("Plan"), 4}, // caret before it: offset + 1
        {14, true, LinkHit::Kind::web, QStringLiteral("https://c.d"), 13},
        {10, true, std::nullopt, {}, 0},
        {5, false, std::nullopt, {}, 0}, // the painted span does not hold the point
    };
    for (const Case &c : cases) {
        const auto hit = linkHitAtOffset(node, c.offset, [&](int, int) { return c.accept; });
        ASSERT_EQ(hit.has_value(), c.kind.has_value()) << c.offset;
        if (!hit)
            continue;
        EXPECT_EQ(hit->kind, *c.kind) << c.offset;
        EXPECT_EQ(hit->target, c.target) << c.offset;
        // The start is that of the whole span, not the offset asked for: 5, 8 and 3 all give 4.
        EXPECT_EQ(hit->start, c.start) << c.offset;
        EXPECT_EQ(hit->node, node);
    }
}

TEST(LinkHover, DisplayTextOnlyForParagraphs) {
    const auto paragraph = lhParagraph(QStringLiteral("abc Plan"), {});
    const auto item = std::make_shared<ListItemNode>(QStringLiteral("l"), ListItemType::unordered,
                                                     AttributedText(QStringLiteral("abc Plan")));
    struct Case {
        DocumentNodePtr node;
        int start;
        int end;
        QString text;
    };
    // Ends are inclusive and clamped to the text: 4..99 stops at the last letter, and -5..2
    // becomes 0..2, "abc". An inverted range gives an empty string, and so does the list item,
    // though its text and range are those of the first row.
    const Case cases[] = {
        {paragraph, 4, 7, QStringLiteral("Plan")},  {paragraph, 4, 99, QStringLiteral("Plan")},
        {paragraph, -5, 2, QStringLiteral("abc")},  {paragraph, 6, 3, QString()},
        {item, 4, 7, QString()},
    };
    for (const Case &c : cases) {
        // Kind and target keep their defaults; the display text is read from the node and the
        // range alone.
        LinkHit hit;
        hit.node = c.node;
        hit.start = c.start;
        hit.end = c.end;
        EXPECT_EQ(extractHoverLinkDisplayText(hit), c.text) << c.start << ".." << c.end;
    }
}

TEST(LinkHover, TooltipLabelsInThreeLanguages) {
    struct Case {
        const char *language;
        const char *display;
        const char *target;
        LinkHit::Kind kind;
        const char *label;
    };
    // One line is used when the display text is empty or, once trimmed, equals the target;
    // otherwise the target follows on a second line. The one-line web label has the full-width
    // colon in English and German too, while their two-line form has the plain colon and a space,
    // so the rows must be kept character for character.
    const Case cases[] = {
        {"en", "", "Plan", LinkHit::Kind::wiki, "Wikilink: Plan"},
        {"en", " Plan ", "Plan", LinkHit::Kind::wiki, "Wikilink: Plan"},
        {"en", "the plan", "Plan", LinkHit::Kind::wiki, "Wikilink: the plan\nTarget: Plan"},
        {"de", "the plan", "Plan", LinkHit::Kind::wiki, "Wikilink: the plan\nZiel: Plan"},
        {"zh", "计划", "Plan", LinkHit::Kind::wiki, "双链：计划\n目标：Plan"},
        {"en", "https://a.b", "https://a.b", LinkHit::Kind::web, "URL：https://a.b"},
        {"de", "", "https://a.b", LinkHit::Kind::web, "URL：https://a.b"},
        {"en", "site", "https://a.b", LinkHit::Kind::web, "Link: site\nURL: https://a.b"},
        {"zh", "网站", "https://a.b", LinkHit::Kind::web, "链接：网站\nURL：https://a.b"},
    };
    for (const Case &c : cases) {
        // Built inside the loop so that each row's language is reset before the next one is
        // loaded.
        LinkHoverLanguage language(c.language);
        EXPECT_EQ(buildHoverLinkTooltipLabel(QString::fromUtf8(c.display), QString::fromUtf8(c.target), c.kind),
                  QString::fromUtf8(c.label))
            << c.language << " " << c.display;
    }
}

TEST(LinkHover, CardContentIsCutAndBlankNotesSaySo) {
    LinkHoverLanguage language("en");
    const QString long800(800, QLatin1Char('x'));
    // The limit is 500 characters. 800 are cut to the first 500 plus the notice in a paragraph of
    // its own; exactly 500 pass unchanged and get no notice.
    EXPECT_EQ(linkPreviewCardMarkdown(long800), QString(500, QLatin1Char('x')) + QStringLiteral("\n\n...(more content)"));
    EXPECT_EQ(linkPreviewCardMarkdown(QString(500, QLatin1Char('y'))), QString(500, QLatin1Char('y')));
    // White space alone counts as empty, just like a null string.
    EXPECT_EQ(linkPreviewCardMarkdown(QStringLiteral("  \n ")), QStringLiteral("_(empty note)_"));
    EXPECT_EQ(linkPreviewCardMarkdown(QString()), QStringLiteral("_(empty note)_"));
}

// Records what the controller shows.
class LhRecordingView : public LinkPreviewView {
public:
    // Labels are appended, not replaced, so a test can tell one showing from two.
    void showTooltip(const QString &label, QPointF position, char32_t icon) override {
        shown = true;
        tooltips << label;
        lastPosition = position;
        lastIcon = icon;
    }
    // Joins target, content and tags with "|" into one string, so a single comparison covers what
    // the card was given.
    void showCard(const QString &target, QPointF position, const QString &markdown, const QStringList &tagIds) override {
        shown = true;
        cards << target + QLatin1Char('|') + markdown + QLatin1Char('|') + tagIds.join(QLatin1Char(','));
        lastPosition = position;
    }
    // Only the flag falls; the lists of what was shown stay, so they can still be read after the
    // overlay is gone.
    void removeOverlay() override {
        shown = false;
        ++removed;
    }
    // The controller gets its answer from the same flag the tests read, so both agree on whether
    // an overlay is up.
    bool hasOverlay() const override { return shown; }
    bool shown = false;
    QStringList tooltips;
    QStringList cards;
    QPointF lastPosition;
    char32_t lastIcon = 0;
    int removed = 0;
};

class LinkHoverDelays : public ::testing::Test {
protected:
    void SetUp() override {
        controller.setView(&view);
        // Both callbacks read the fixture's flags at the time of the call, so a test may flip
        // previewsOn or modifier halfway through.
        controller.hoverPreviewsOn = [this] { return previewsOn; };
        controller.modifierHeld = [this] { return modifier; };
    }
    // The node's text is the target itself and the range covers all of it, so display text and
    // target are equal and the tooltip takes its one-line form. The end is inclusive, hence size -
    // 1.
    LinkHit webHit(const QString &target = QStringLiteral("https://a.b")) {
        LinkHit hit;
        hit.kind = LinkHit::Kind::web;
        hit.target = target;
        hit.node = lhParagraph(target, {});
        hit.start = 0;
        hit.end = int(target.size()) - 1;
        return hit;
    }
    LinkHit wikiHit(const QString &target) {
        LinkHit hit = webHit(target);
        hit.kind = LinkHit::Kind::wiki;
        return hit;
    }
    LinkHoverLanguage language{"en"};
    ManualClock clock;
    bool mounted = true;
    bool previewsOn = true;
    bool modifier = false;
    LhRecordingView view;
    // Declared last on purpose: it is built from the clock, which must exist by then, and it is
    // destroyed before the view whose address SetUp gave it.
    LinkHoverController controller{clock, [this] { return mounted; }};
};

TEST_F(LinkHoverDelays, ShowsAfterTheDelayAndJitterDoesNotRestartIt) {
    controller.onLinkHover(webHit(), {100, 100});
    clock.advance(500);
    // The point moved by (2, 1), about 2.2 px. The wait goes on from the first hover: 500 + 199 =
    // 699 ms shows nothing and one more reaches the 700 ms delay.
    controller.onLinkHover(webHit(), {102, 101}); // under 3 px
    clock.advance(199);
    EXPECT_TRUE(view.tooltips.isEmpty());
    clock.advance(1);
    ASSERT_EQ(view.tooltips, QStringList{QStringLiteral("URL：https://a.b")});
    // The overlay appears where the wait began, not at the jittered point.
    EXPECT_EQ(view.lastPosition, QPointF(100, 100));
    EXPECT_EQ(view.lastIcon, kLinkIconWeb);
}

TEST_F(LinkHoverDelays, MovingThreePixelsRestartsAtTheLastPoint) {
    controller.onLinkHover(webHit(), {100, 100});
    clock.advance(500);
    // Exactly 3 px is already a move, so the 700 ms count from here. After another 500 ms, 1000 ms
    // since the first hover, nothing may show; 200 more complete the new wait.
    controller.onLinkHover(webHit(), {103, 100});
    clock.advance(500);
    EXPECT_TRUE(view.tooltips.isEmpty());
    clock.advance(200);
    ASSERT_EQ(view.tooltips.size(), 1);
    EXPECT_EQ(view.lastPosition, QPointF(103, 100));
}

TEST_F(LinkHoverDelays, LeavingHidesAfterTheHideDelayUnlessInsideTheOverlay) {
    controller.onLinkHover(webHit(), {10, 10});
    clock.advance(700);
    ASSERT_TRUE(view.shown);
    // Leaving the link starts the hide delay rather than hiding at once, which gives the pointer
    // time to reach the overlay. Entering it stops that delay, and leaving it starts a full 300 ms
    // again: still up after 299, gone at 300.
    controller.onLinkHover(std::nullopt, {50, 50});
    controller.pointerEnteredPreview();
    clock.advance(1000);
    EXPECT_TRUE(view.shown) << "the pointer inside the overlay keeps it";
    controller.pointerLeftPreview();
    clock.advance(299);
    EXPECT_TRUE(view.shown);
    clock.advance(1);
    EXPECT_FALSE(view.shown);
    // The remembered target has to go with the overlay, not only the picture on the screen.
    EXPECT_FALSE(controller.shownPreviewTarget().has_value());
}

TEST_F(LinkHoverDelays, PreviewsOffShowOnlyWithTheModifier) {
    previewsOn = false;
    controller.onLinkHover(webHit(), {10, 10});
    clock.advance(5000);
    EXPECT_FALSE(view.shown);
    modifier = true;
    // A different target at the same point, with the clock left alone: the tooltip has to come
    // from the hover call itself.
    controller.onLinkHover(webHit(QStringLiteral("https://c.d")), {10, 10});
    EXPECT_TRUE(view.shown) << "with Control held it shows at once";
}

TEST_F(LinkHoverDelays, WikiLinksShowTheCardOrTheTooltip) {
    LinkHoverController::ContentDone pendingContent;
    // The answer is kept back so that the test decides when it arrives, while the tags below are
    // answered within the call.
    controller.noteContentQuery = [&](const QString &, LinkHoverController::ContentDone done) {
        pendingContent = std::move(done);
    };
    controller.noteTagsQuery = [](const QString &target, LinkHoverController::TagsDone done) {
        done(QStringList{target + QStringLiteral("-tag")});
    };
    struct Case {
        // Three states: a text, a null string for a note without text, and no value at all. The
        // null string still gives a card, with the empty-note line; no value falls back to the
        // tooltip.
        std::optional<QString> content;
        QStringList cards;
        QStringList tooltips;
    };
    const Case cases[] = {
        {QStringLiteral("# Plan\nstart"), {QStringLiteral("Plan|# Plan\nstart|Plan-tag")}, {}},
        {QString(), {QStringLiteral("Plan|_(empty note)_|Plan-tag")}, {}},
        {std::nullopt, {}, {QStringLiteral("Wikilink: Plan")}},
    };
    for (const Case &c : cases) {
        // Assigned in place, so the address given to setView stays good. The two calls after it
        // clear what the controller still holds from the row before, as the rows share one target.
        view = LhRecordingView();
        controller.dismissLinkPreview();
        controller.onLinkHoverLeave();
        controller.showLinkPreviewFor(wikiHit(QStringLiteral("Plan")), {5, 5});
        ASSERT_TRUE(pendingContent);
        pendingContent(c.content);
        // Emptied so that the assertion in the next row passes only if a new query was really
        // made.
        pendingContent = {};
        EXPECT_EQ(view.cards, c.cards);
        EXPECT_EQ(view.tooltips, c.tooltips);
    }
}

TEST_F(LinkHoverDelays, ALateAnswerAfterLeavingShowsNothing) {
    LinkHoverController::ContentDone pendingContent;
    controller.noteContentQuery = [&](const QString &, LinkHoverController::ContentDone done) {
        pendingContent = std::move(done);
    };
    controller.onLinkHover(wikiHit(QStringLiteral("Plan")), {5, 5});
    clock.advance(700);
    ASSERT_TRUE(pendingContent);
    // The clock does not move after this, so it is the leaving itself, not the end of the hide
    // delay, that makes the later answer void.
    controller.onLinkHover(std::nullopt, {40, 40});
    pendingContent(QStringLiteral("text"));
    EXPECT_FALSE(view.shown);
    EXPECT_TRUE(view.cards.isEmpty());
}

TEST_F(LinkHoverDelays, AnOpenLinkMenuKeepsOverlaysAway) {
    controller.onLinkHover(webHit(), {5, 5});
    clock.advance(700);
    ASSERT_TRUE(view.shown);
    // Opening the menu takes the overlay down at once, without the hide delay. While it is open a
    // hover has no effect even after 2000 ms; once it is closed, a new hover has to wait its 700
    // ms as usual.
    controller.setLinkMenuOpen(true);
    EXPECT_FALSE(view.shown);
    controller.onLinkHover(webHit(QStringLiteral("https://other")), {5, 5});
    clock.advance(2000);
    EXPECT_FALSE(view.shown);
    controller.setLinkMenuOpen(false);
    controller.onLinkHover(webHit(QStringLiteral("https://other")), {5, 5});
    clock.advance(700);
    EXPECT_TRUE(view.shown);
}

TEST_F(LinkHoverDelays, PressingControlOnARestingLinkShowsItAtOnce) {
    previewsOn = false;
    // The key press arrives as a call of its own; the modifier flag stays false throughout. With
    // no link hovered there is nothing to show.
    controller.modifierPressed();
    EXPECT_FALSE(view.shown) << "no link rests under the pointer";
    controller.onLinkHover(webHit(), {7, 7});
    clock.advance(2000);
    ASSERT_FALSE(view.shown);
    // The hover above showed nothing, since previews are off, but its link and point were kept,
    // and the press uses them.
    controller.modifierPressed();
    EXPECT_TRUE(view.shown);
    EXPECT_EQ(view.lastPosition, QPointF(7, 7));
    controller.modifierPressed();
    EXPECT_EQ(view.tooltips.size(), 1) << "an overlay shown for the link is not shown again";
}

TEST_F(LinkHoverDelays, AnUnmountedEditorShowsNothing) {
    controller.onLinkHover(webHit(), {5, 5});
    // Unmounted after the hover but before the wait is over, so the mounted check has to be made
    // when the delay ends, not only when it starts.
    mounted = false;
    clock.advance(700);
    EXPECT_FALSE(view.shown);
}

} // namespace
} // namespace zd
