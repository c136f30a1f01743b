// The style tab's small transitions, driven by real clicks: the segment cross-fade, the scope
// underline, the segment bar's highlight and the preset cards. The state always changes at once;
// only the drawing follows over the stated time.
#include "page_tab_fixture.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QVariantAnimation>

using namespace zd;
using namespace zd::test;

namespace {

// Measures the tab's animations by clicking and then looking at two things: the state, which must
// be new as soon as the click returns, and the drawing, which must still be on its way. Each test
// finds the named animation below the widget that owns it, checks its duration and end value,
// waits for it to stop and then checks the final look. A clock started after the click gives the
// time taken, compared with the duration less a small slack. The helpers only look things up and
// wait; the fixture supplies the window, the tab and the clicks.
class PageTransitionsTest : public PageTabFixture {
protected:
    // Only direct children are searched, so an animation of the same name deeper in the tree is
    // not taken for the owner's. A null owner gives null, which the callers treat as no animation.
    static QVariantAnimation *animationOf(QObject *owner, const QString &name) {
        return owner ? owner->findChild<QVariantAnimation *>(name, Qt::FindDirectChildrenOnly) : nullptr;
    }
    // A missing animation counts as not running, so the negative checks hold whether it was never
    // made or has already stopped.
    static bool running(QVariantAnimation *a) { return a && a->state() == QAbstractAnimation::Running; }
    // Waits for the animation to stop and answers how long that took from `since`.
    static qint64 waitStopped(QVariantAnimation *a, const QElapsedTimer &since) {
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
        // timeout the failure is recorded and the elapsed time is still returned. The animation
        // must not be null, so callers assert that it runs first.
        EXPECT_TRUE(waitUntil([&] { return a->state() == QAbstractAnimation::Stopped; }));
        return since.elapsed();
    }
    QFrame *underline(StyleScope scope) const {
        return tab->scopeButton(scope)->findChild<QFrame *>(QStringLiteral("scopeUnderline"));
    }
};

// An animation started inside a click runs its whole duration after the click returns, less
// a little for the click itself; a slow machine only makes it longer.
constexpr qint64 kClickSlack = 40;

} // namespace

TEST_F(PageTransitionsTest, AChangeOfSegmentCrossFadesAndTheOldListGoesAfterTheTurn) {
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal())));
    // The guarded pointer turns null when the widget is deleted, which lets the end of the test
    // see the deletion without touching a dead object.
    QPointer<QWidget> old = tab->content();
    ASSERT_EQ(old->objectName(), QStringLiteral("presetsSegment"));

    QElapsedTimer clock;
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("segment_2")));
    // The clock starts once the click has returned, when the fade has already run for a moment.
    // The measured time can therefore fall a little short of 200 ms, and the lower bound is 200 -
    // 40 = 160.
    clock.start();
    EXPECT_EQ(tab->model().segment(), kSegmentPaper) << "the segment changes at once";
    EXPECT_EQ(tab->content()->objectName(), QStringLiteral("paperSegment"));
    EXPECT_TRUE(find(QStringLiteral("paper_grid"))) << "the new list is there to tap at once";
    EXPECT_FALSE(find(QStringLiteral("presetsSegment"))) << "the old list is only a picture now";

    auto *fade = animationOf(tab, QStringLiteral("segmentFade"));
    ASSERT_TRUE(running(fade));
    EXPECT_EQ(fade->duration(), 200);
    EXPECT_EQ(fade->endValue().toDouble(), 1.0);
    auto *overlay = tab->findChild<QWidget *>(QStringLiteral("segmentFadeOverlay"));
    ASSERT_TRUE(overlay) << "the old list's look lies over the new one";
    EXPECT_TRUE(overlay->isVisible());
    // The overlay covers the new list during the fade, so it has to let mouse events through or
    // taps would not reach the entries below.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(tab->content()->graphicsEffect());
    ASSERT_TRUE(effect) << "the new list fades in";
    EXPECT_LT(effect->opacity(), 1.0);

    const qint64 took = waitStopped(fade, clock);
    EXPECT_GE(took, 200 - kClickSlack);
    // The upper bound is far above the duration and only catches a fade that hangs, so a slow
    // machine does not fail the test.
    EXPECT_LT(took, 5000);
    // Effect and overlay belong to the fade alone; neither may outlive it.
    EXPECT_FALSE(tab->content()->graphicsEffect()) << "the new list is drawn plain once in";
    EXPECT_FALSE(tab->findChild<QWidget *>(QStringLiteral("segmentFadeOverlay")));
    EXPECT_TRUE(waitUntil([&] { return old.isNull(); })) << "the old list is deleted";
}

TEST_F(PageTransitionsTest, EditingAValueSwapsTheListAtOnce) {
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal())));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentPaper));
    auto *fade = animationOf(tab, QStringLiteral("segmentFade"));
    ASSERT_TRUE(fade);
    // A fade begun by the change of segment has to be over first, or the check below could not
    // tell it from one begun by the edit.
    ASSERT_TRUE(waitUntil([&] { return fade->state() == QAbstractAnimation::Stopped; }));

    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("paper_grid")));
    ASSERT_EQ(pane.notes.size(), 1);
    // Looked up again after the click, because the edit swaps the list and the widget clicked may
    // be gone.
    ASSERT_TRUE(find(QStringLiteral("paper_grid")));
    EXPECT_TRUE(find(QStringLiteral("paper_grid"))->property("selected").toBool());
    EXPECT_FALSE(running(fade));
    EXPECT_FALSE(tab->content()->graphicsEffect());
    EXPECT_FALSE(tab->findChild<QWidget *>(QStringLiteral("segmentFadeOverlay")));

    // A value edited in the middle of a fade ends it: the edited list shows whole.
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentPresets));
    // The pointer from the first part is used again, so the test also relies on the tab keeping
    // one fade object for its changes of segment.
    ASSERT_TRUE(running(fade));
    // Clicked while the fade is still running. Afterwards the animation, the effect and the
    // overlay must all be gone without any waiting.
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("preset_writing")));
    EXPECT_FALSE(running(fade));
    EXPECT_FALSE(tab->content()->graphicsEffect());
    EXPECT_FALSE(tab->findChild<QWidget *>(QStringLiteral("segmentFadeOverlay")));
}

TEST_F(PageTransitionsTest, TheScopeUnderlineGrowsUnderTheNewScopeAndShrinksUnderTheOld) {
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal())));
    ASSERT_EQ(tab->model().scope(), StyleScope::note);
    EXPECT_EQ(underline(StyleScope::note)->width(), 20) << "the first look is drawn whole";
    EXPECT_TRUE(underline(StyleScope::note)->isVisible());
    EXPECT_FALSE(underline(StyleScope::kind)->isVisible());

    QElapsedTimer clock;
    // One click starts two animations, one on each button, so both underlines are on the move at
    // the same time.
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("scope_kind")));
    clock.start();
    EXPECT_EQ(tab->model().scope(), StyleScope::kind) << "the scope changes at once";
    auto *grow = animationOf(tab->scopeButton(StyleScope::kind), QStringLiteral("underlineAnimation"));
    auto *shrink = animationOf(tab->scopeButton(StyleScope::note), QStringLiteral("underlineAnimation"));
    ASSERT_TRUE(running(grow));
    ASSERT_TRUE(running(shrink));
    EXPECT_EQ(grow->duration(), 180);
    EXPECT_EQ(grow->endValue().toDouble(), 20.0);
    EXPECT_EQ(shrink->endValue().toDouble(), 0.0);
    // Read straight after the click, before the line can have reached its full 20 pixels.
    EXPECT_LT(underline(StyleScope::kind)->width(), 20);

    // Both waits count from the same clock, so the time kept from the second one covers the whole
    // change, not just what was left after the first.
    waitStopped(shrink, clock);
    const qint64 took = waitStopped(grow, clock);
    EXPECT_GE(took, 180 - kClickSlack);
    EXPECT_LT(took, 5000);
    QFrame *line = underline(StyleScope::kind);
    EXPECT_EQ(line->width(), 20);
    EXPECT_EQ(line->height(), 2);
    EXPECT_EQ(line->geometry().center().x(), tab->scopeButton(StyleScope::kind)->rect().center().x());
    EXPECT_EQ(line->geometry().bottom(), tab->scopeButton(StyleScope::kind)->rect().bottom()) << "at the foot";
    // An underline shrunk to nothing is hidden, not left visible with no width.
    EXPECT_FALSE(underline(StyleScope::note)->isVisible());
    EXPECT_FALSE(underline(StyleScope::global)->isVisible());
}

TEST_F(PageTransitionsTest, TheSegmentBarsHighlightMovesToTheTappedEntry) {
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal())));
    QToolButton *from = tab->segmentButton(kSegmentPresets);
    QToolButton *to = tab->segmentButton(kSegmentPaper);
    EXPECT_EQ(from->property("highlight").toDouble(), 1.0) << "the first look is drawn whole";
    // The background in the style sheet stands for the drawn highlight: an entry with highlight 0
    // has none, and the checks after the animation rely on this too.
    EXPECT_FALSE(to->styleSheet().contains(QStringLiteral("background")));

    QElapsedTimer clock;
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("segment_2")));
    clock.start();
    EXPECT_TRUE(to->property("current").toBool()) << "the entry is current at once";
    auto *in = animationOf(to, QStringLiteral("highlightAnimation"));
    auto *out = animationOf(from, QStringLiteral("highlightAnimation"));
    ASSERT_TRUE(running(in));
    ASSERT_TRUE(running(out));
    EXPECT_EQ(in->duration(), 150);
    EXPECT_EQ(in->endValue().toDouble(), 1.0);
    EXPECT_EQ(out->endValue().toDouble(), 0.0);
    // The entry already counts as current here while its drawn highlight is still below 1, which
    // is the split between state and drawing that the test is about.
    EXPECT_LT(to->property("highlight").toDouble(), 1.0);

    waitStopped(out, clock);
    const qint64 took = waitStopped(in, clock);
    EXPECT_GE(took, 150 - kClickSlack);
    EXPECT_LT(took, 5000);
    EXPECT_EQ(to->property("highlight").toDouble(), 1.0);
    EXPECT_TRUE(to->styleSheet().contains(QStringLiteral("background")));
    EXPECT_EQ(from->property("highlight").toDouble(), 0.0);
    EXPECT_FALSE(from->styleSheet().contains(QStringLiteral("background")));
    // The two entries not involved in the change must not flicker. An entry that never got an
    // animation passes as well.
    for (int i : {kSegmentHeader, kSegmentText})
        EXPECT_FALSE(running(animationOf(tab->segmentButton(i), QStringLiteral("highlightAnimation"))))
            << "entry " << i << " was not current and is not now";
}

TEST_F(PageTransitionsTest, ARebuiltPresetCardMovesOnFromItsPreviousLook) {
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal())));
    ASSERT_FALSE(find(QStringLiteral("preset_writing"))->property("applied").toBool());

    QElapsedTimer clock;
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("preset_writing")));
    clock.start();
    // The card is looked up after the click because applying a preset rebuilds the cards. The new
    // card takes over the look of the one it replaces, so it starts near 0 and not at 1.
    QWidget *card = find(QStringLiteral("preset_writing"));
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->property("applied").toBool()) << "the card is applied at once";
    auto *change = animationOf(card, QStringLiteral("cardAnimation"));
    ASSERT_TRUE(running(change));
    EXPECT_EQ(change->duration(), 160);
    EXPECT_EQ(change->endValue().toDouble(), 1.0);
    EXPECT_LT(card->property("look").toDouble(), 1.0) << "it starts from the plain look";
    // Here no animation may exist at all; a stopped one would fail the check too.
    EXPECT_FALSE(animationOf(find(QStringLiteral("preset_minimal")), QStringLiteral("cardAnimation")))
        << "a card that stays as it was does not move";

    const qint64 took = waitStopped(change, clock);
    EXPECT_GE(took, 160 - kClickSlack);
    EXPECT_LT(took, 5000);
    EXPECT_EQ(card->property("look").toDouble(), 1.0);

    // Another preset: the one applied before fades back to plain.
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("preset_editorial")));
    // Fetched again, since the second preset rebuilds the cards once more and the earlier pointer
    // must not be used.
    QWidget *previous = find(QStringLiteral("preset_writing"));
    ASSERT_TRUE(previous);
    auto *back = animationOf(previous, QStringLiteral("cardAnimation"));
    ASSERT_TRUE(running(back));
    EXPECT_EQ(back->endValue().toDouble(), 0.0);
    ASSERT_TRUE(waitUntil([&] { return back->state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(previous->property("look").toDouble(), 0.0);

    // Coming back from another segment, every card shows its own look at once.
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentPaper));
    // A value is edited while the presets are out of sight, so the cards come back after a change
    // they did not show. They must not replay it from the look they had before.
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("paper_grid")));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentPresets));
    // The search covers every widget in the list, so the name prefix picks out the cards; each of
    // them must be without an animation, whether applied or plain.
    const QList<QWidget *> cards = tab->content()->findChildren<QWidget *>();
    for (QWidget *w : cards)
        if (w->objectName().startsWith(QStringLiteral("preset_")))
            EXPECT_FALSE(animationOf(w, QStringLiteral("cardAnimation"))) << w->objectName().toStdString();
}
