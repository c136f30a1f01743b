// The tag assistant's bubble driven with real clicks and drags: the chips and their names,
// the badges, a chip leaving before its decision is reported, the footer and the header's
// close, a new list keeping chips, and a drag that never leaves the parent.
#include "views/tags/smart_tag_assistant_bubble.h"

#include "tag_views_fixture.h"

#include "ui/common/material_icons.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVariantAnimation>

using namespace zd;
using namespace zd::test;

namespace {

TagRecommendation recommendation(const QString &id, const QString &source, std::optional<QString> name = std::nullopt,
                                 QStringList reasons = {}) {
    TagRecommendation r;
    r.tagId = id;
    r.source = source;
    r.suggestedName = std::move(name);
    r.reasons = std::move(reasons);
    return r;
}

class BubbleTest : public TagViews {
protected:
    SmartTagAssistantBubble *bubble = nullptr;
    // Callbacks are logged as words in the order they arrive, so one list comparison checks which
    // came, how often and in what order.
    QStringList calls;

    // An ASSERT here returns from make() alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop their test too.
    void make(QList<TagRecommendation> list) {
        SmartTagAssistantBubbleConfig c;
        c.textColor = QColor(0x55, 0x55, 0x55);
        c.paperColor = QColor(Qt::white);
        c.recommendations = std::move(list);
        c.onAccept = [this](const TagRecommendation &r) { calls << "accept " + r.tagId; };
        c.onReject = [this](const TagRecommendation &r) { calls << "reject " + r.tagId; };
        c.onAcceptAll = [this] { calls << "all"; };
        c.onClose = [this] { calls << "close"; };
        c.onNeverAgain = [this] { calls << "never"; };
        c.onInteraction = [this] { calls << "interaction"; };
        bubble = new SmartTagAssistantBubble(&service(), std::move(c), window.get());
        bubble->show();
        bubble->place(0);
        // Positions and clicks count on the bubble standing still, so the entrance has to finish
        // first. Clearing the log afterwards keeps anything reported during the setup out of the
        // test's comparisons.
        ASSERT_TRUE(waitUntil([&] { return bubble->entrance()->state() == QAbstractAnimation::Stopped; }, std::chrono::seconds(3)));
        calls.clear();
    }
    QWidget *chip(const QString &id) const {
        for (QWidget *c : bubble->chips())
            if (c->property("tagId").toString() == id)
                return c;
        return nullptr;
    }
    QStringList names() const {
        QStringList out;
        for (QWidget *c : bubble->chips())
            out << c->findChild<QLabel *>(QStringLiteral("tagRecommendationName"))->text();
        return out;
    }
};

} // namespace

TEST_F(BubbleTest, ChipsNamesAndBadges) {
    graph().addTag(node("t-work", {}, QStringLiteral("Work")));
    ASSERT_NO_FATAL_FAILURE(make({recommendation("t-work", "rule"), recommendation("new-id", "ai", QStringLiteral("Ideas")),
                                  recommendation("plain", "rule", QString(), {"title says so", "body too"})}));
    // Three ways to a name: t-work is in the graph and shows its name there, new-id is not and
    // takes its suggested name, and plain has neither, as its suggestion is an empty string, so it
    // shows its id.
    EXPECT_EQ(names(), (QStringList{"Work", "Ideas", "plain"}));
    // Three recommendations but two sources: each source gets one badge, and ai comes first
    // although a rule was listed first.
    EXPECT_EQ(bubble->sourceBadges(), (QStringList{"ai", "rule"}));
    EXPECT_TRUE(bubble->findChild<QWidget *>(QStringLiteral("smartTagAssistantAiBadge")));
    auto *reasons = chip("plain")->findChild<QLabel *>(QStringLiteral("tagRecommendationReasons"));
    ASSERT_TRUE(reasons);
    EXPECT_EQ(reasons->toolTip(), QStringLiteral("title says so\nbody too"));
    EXPECT_FALSE(chip("t-work")->findChild<QLabel *>(QStringLiteral("tagRecommendationReasons")));
    // Placed 24 pixels in from the parent's lower right corner.
    EXPECT_EQ(bubble->geometry().right(), window->width() - 24 - 1);
    // QRect::right() and bottom() name the last pixel inside, for instance left + width - 1, hence
    // the extra 1 beside the margin of 24.
    EXPECT_EQ(bubble->geometry().bottom(), window->height() - 24 - 1);
    EXPECT_LE(bubble->width(), SmartTagAssistantBubble::kMaxWidth);

    ASSERT_NO_FATAL_FAILURE(make({recommendation("a", "rule")}));
    EXPECT_EQ(bubble->sourceBadges(), QStringList{"rule"});
}

TEST_F(BubbleTest, AChipLeavesBeforeItsDecisionIsReported) {
    ASSERT_NO_FATAL_FAILURE(make({recommendation("a", "rule"), recommendation("b", "rule")}));
    click(chip("a")->findChild<QToolButton *>(QStringLiteral("tagRecommendationAccept")));
    EXPECT_TRUE(calls.isEmpty()) << "reported once the chip has gone";
    ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }, std::chrono::seconds(3)));
    EXPECT_EQ(calls, (QStringList{"interaction", "accept a"}));
    calls.clear();
    click(chip("b")->findChild<QToolButton *>(QStringLiteral("tagRecommendationReject")));
    // The chip is still listed while it leaves, so the second lookup finds it and the click goes
    // to a widget already on its way out.
    click(chip("b")->findChild<QToolButton *>(QStringLiteral("tagRecommendationReject")));
    ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }, std::chrono::seconds(3)));
    // The wait above ends with the first report, so a whole exit time more is allowed for a second
    // one to show up before counting.
    QTest::qWait(SmartTagAssistantBubble::kChipExitMs + 100);
    EXPECT_EQ(calls, (QStringList{"interaction", "reject b"})) << "a second tap while it leaves counts once";

    // The pane drops "a": the other chip is the same widget as before.
    QWidget *b = chip("b");
    // b already has a chip, so comparing addresses shows whether it was kept or rebuilt under the
    // same id.
    bubble->setRecommendations({recommendation("b", "rule"), recommendation("c", "ai")});
    EXPECT_EQ(chip("b"), b);
    EXPECT_TRUE(chip("c"));
    EXPECT_FALSE(chip("a"));
    EXPECT_EQ(bubble->sourceBadges(), (QStringList{"ai", "rule"}));
}

TEST_F(BubbleTest, AChipDroppedWhileItLeavesStillReportsItsDecision) {
    ASSERT_NO_FATAL_FAILURE(make({recommendation("a", "rule"), recommendation("b", "rule"), recommendation("c", "rule")}));
    click(chip("a")->findChild<QToolButton *>(QStringLiteral("tagRecommendationAccept")));
    click(chip("b")->findChild<QToolButton *>(QStringLiteral("tagRecommendationReject")));
    // The test means something only while neither decision has been reported; otherwise the new
    // list would come too late to endanger them.
    ASSERT_TRUE(calls.isEmpty());
    // A new list from the pane, without either, while both still leave.
    bubble->setRecommendations({recommendation("c", "rule")});
    // chips() drops the leaving ones at once, although their widgets live on as children until
    // they have reported.
    EXPECT_EQ(bubble->chips().size(), 1);
    EXPECT_TRUE(chip("c"));
    ASSERT_TRUE(waitUntil([&] { return calls.size() >= 4; }, std::chrono::seconds(3)))
        << "the decisions were lost with their chips";
    EXPECT_EQ(calls, (QStringList{"interaction", "accept a", "interaction", "reject b"}));
    // Counted by object name among the children, since chips() already excludes the leaving
    // widgets and would say 1 too early.
    ASSERT_TRUE(waitUntil([&] { return bubble->findChildren<QWidget *>(QStringLiteral("tagRecommendationChip")).size() == 1; },
                          std::chrono::seconds(3)))
        << "the dropped chips go once they have reported";
}

TEST_F(BubbleTest, TheFooterAndTheCloseCross) {
    ASSERT_NO_FATAL_FAILURE(make({recommendation("a", "rule")}));
    click(bubble->findChild<QToolButton *>(QStringLiteral("smartTagAssistantAcceptAll")));
    click(bubble->findChild<QToolButton *>(QStringLiteral("smartTagAssistantNever")));
    click(bubble->findChild<QToolButton *>(QStringLiteral("smartTagAssistantClose")));
    // Accepting all logs an interaction first; the never button and the cross log just their own
    // call.
    EXPECT_EQ(calls, (QStringList{"interaction", "all", "never", "close"}));
}

TEST_F(BubbleTest, DraggingTheHeaderStaysInsideTheParent) {
    ASSERT_NO_FATAL_FAILURE(make({recommendation("a", "rule")}));
    QWidget *header = bubble->header();
    const QPoint grab = header->rect().center();
    QTest::mousePress(header, Qt::LeftButton, {}, grab);
    EXPECT_EQ(calls, QStringList{"interaction"});
    // Built by hand so that the left button is reported as held: a move has no button of its own,
    // hence NoButton, but carries LeftButton in the buttons state. The position goes in twice,
    // relative to the header and on the screen.
    QMouseEvent move(QEvent::MouseMove, QPointF(grab - QPoint(150, 100)), header->mapToGlobal(QPointF(grab - QPoint(150, 100))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(header, &move);
    // The offset equals the cursor's way from the press point: 150 left and 100 up.
    EXPECT_EQ(bubble->dragOffset(), QPoint(-150, -100));
    // Far past the top-left corner: it stops at the parent's edges.
    QMouseEvent far(QEvent::MouseMove, QPointF(grab - QPoint(5000, 5000)), header->mapToGlobal(QPointF(grab - QPoint(5000, 5000))),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // The header has moved since the first event, so its global position differs, but 5000 pixels
    // go past the corner either way.
    QCoreApplication::sendEvent(header, &far);
    EXPECT_EQ(bubble->pos(), QPoint(0, 0));
    QTest::mouseRelease(header, Qt::LeftButton, {}, grab);
}

// Without the icon font the bubble's icons are plain stand-ins, never glyphs of the missing
// font (which show as boxes); with it, they come from the font.
TEST_F(BubbleTest, IconsFallBackWithoutTheIconFont) {
    // Registered faces outlast the test, so the destructor puts the real ones back on each way
    // out, including the early return of a failed ASSERT.
    struct Restore {
        ~Restore() { MaterialIcons::registerFaces(MaterialIcons::fontFolderCandidates()); }
    } restore;
    // Material icon fonts place their glyphs in Unicode's private use area, so counting such
    // characters in the labels and buttons tells font icons from plain text.
    const auto glyphsOfTheFont = [this] {
        QStringList texts;
        for (QLabel *l : bubble->findChildren<QLabel *>())
            texts << l->text();
        for (QToolButton *b : bubble->findChildren<QToolButton *>())
            texts << b->text();
        const QString all = texts.join(QString());
        return int(std::count_if(all.begin(), all.end(), [](QChar c) { return c.category() == QChar::Other_PrivateUse; }));
    };
    const QList<TagRecommendation> list{recommendation("a", "rule", std::nullopt, {"why"}), recommendation("b", "ai")};
    ASSERT_TRUE(MaterialIcons::registerFaces(MaterialIcons::fontFolderCandidates()).outlined);
    ASSERT_NO_FATAL_FAILURE(make(list));
    EXPECT_GT(glyphsOfTheFont(), 0);
    // make() overwrites the pointer without deleting, so the first bubble, built with the font's
    // glyphs, is removed from the window here.
    delete bubble;

    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    ASSERT_FALSE(MaterialIcons::registerFaces({empty.path()}).outlined);
    ASSERT_NO_FATAL_FAILURE(make(list));
    EXPECT_EQ(glyphsOfTheFont(), 0);
    auto *close = bubble->findChild<QToolButton *>(QStringLiteral("smartTagAssistantClose"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->text(), QStringLiteral("✕"));
    click(close);
    EXPECT_EQ(calls, QStringList{"close"});
}
