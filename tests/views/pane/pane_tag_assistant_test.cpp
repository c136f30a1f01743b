// The tag assistant of a real pane on the test's clock: an untagged note gets its bubble
// some seconds after it opened, and what is chosen in the bubble reaches the note and the
// settings.
#include "pane_window_test.h"

#include "core/overlay/app_toast.h"
#include "core/tags/tag_service.h"
#include "support/english_texts.h"
#include "views/pane/pane_tag_assistant.h"
#include "views/tags/smart_tag_assistant_bubble.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

namespace zd::test {
namespace {

using namespace std::chrono_literals;

// Runs a pane's tag assistant on a clock the test moves by hand, so the delays are stepped over
// with advance() and only the work behind them is waited for in real time. open() starts the pane
// with the assistant on or off and collects the settings it reports in m_stored. bubble() and
// chip() find what is on screen for the tests to press. The outcome is then read from the note's
// tags, the tag service, the stored settings and the assistant's own state.
class PaneTagAssistantTest : public PaneWindowTest {
protected:
    PaneTagAssistantTest() : PaneWindowTest(QStringLiteral("Team Meeting")) {}
    void SetUp() override {
        PaneWindowTest::SetUp();
        // The singleton starts with empty data, so a "Work" tag found in its graph later must have
        // been made during the test.
        TagService::instance().load({}, {});
    }
    void TearDown() override {
        // The base class goes first, so the tags are unloaded last, in the reverse order of SetUp.
        PaneWindowTest::TearDown();
        TagService::instance().unload();
    }
    bool open(bool enabled = true) {
        EditorPaneInputs inputs = paneInputs();
        inputs.settings.tagAssistantEnabled = enabled;
        inputs.onSettingsChanged = [this](const AppSettings &s) { m_stored.push_back(s); };
        return openPane(std::move(inputs));
    }
    PaneTagAssistant &assistant() { return m_pane->tagAssistant(); }
    // A bubble that exists but is hidden counts as none, which is how the tests see it disappear.
    SmartTagAssistantBubble *bubble() {
        SmartTagAssistantBubble *b = assistant().bubble();
        return b && b->isVisible() ? b : nullptr;
    }
    // The chip of the tag named `name` in the bubble.
    QWidget *chip(const QString &name) {
        SmartTagAssistantBubble *b = bubble();
        if (!b)
            return nullptr;
        // The label text has to match exactly. The chip is returned rather than its label, so that
        // a button can be looked for inside that one suggestion.
        for (QWidget *c : b->chips())
            for (QLabel *label : c->findChildren<QLabel *>())
                if (label->text() == name)
                    return c;
        return nullptr;
    }
    QStringList noteTags() { return m_note.entry->meta().displayTags(TagService::instance()); }

    EnglishTexts m_texts;
    std::vector<AppSettings> m_stored;
};

TEST_F(PaneTagAssistantTest, AnUntaggedNoteGetsItsSuggestionsAfterEightSecondsAndAcceptStoresOne) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(assistant().firstCheckPlanned());
    // Stops 100 ms before the first check is due; the later step of 100 lands exactly on it.
    m_clock.advance(PaneTagAssistant::kFirstCheckMs - 100);
    // Gives a check that ran too early the chance to show its bubble before the test looks.
    QApplication::processEvents();
    EXPECT_EQ(bubble(), nullptr) << "not before the eight seconds";
    m_clock.advance(100);
    ASSERT_TRUE(waitUntil([&] { return chip(QStringLiteral("Work")) != nullptr; }, 10s)) << "the rule finds Work";
    EXPECT_TRUE(bubble()->sourceBadges().contains(QStringLiteral("rule")));
    EXPECT_LE(assistant().shown().size(), PaneTagAssistant::kShownAtMost);

    // Looked up inside the "Work" chip, so the accept button of another suggestion cannot be
    // pressed by mistake.
    auto *accept = chip(QStringLiteral("Work"))->findChild<QAbstractButton *>(QStringLiteral("tagRecommendationAccept"));
    ASSERT_TRUE(accept);
    QTest::mouseClick(accept, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return noteTags().contains(QStringLiteral("Work")); }, 10s));
    EXPECT_NE(TagService::instance().graph().getActiveNode(QStringLiteral("Work")), nullptr) << "the tag was made";
    for (const TagRecommendation &r : assistant().shown())
        EXPECT_NE(r.tagId, QStringLiteral("Work")) << "an accepted one leaves the bubble";
    // Accepting leaves the note with a change still to be saved.
    EXPECT_TRUE(m_note.entry->dirty());
}

TEST_F(PaneTagAssistantTest, DontShowAgainSwitchesTheAssistantOffInTheSettings) {
    ASSERT_TRUE(open());
    m_clock.advance(PaneTagAssistant::kFirstCheckMs);
    ASSERT_TRUE(waitUntil([&] { return bubble() != nullptr; }, 10s));
    auto *never = bubble()->findChild<QAbstractButton *>(QStringLiteral("smartTagAssistantNever"));
    ASSERT_TRUE(never);
    QTest::mouseClick(never, Qt::LeftButton);
    // Exactly one settings change, and it has arrived by the time the click returns, as nothing is
    // waited for here.
    ASSERT_EQ(m_stored.size(), 1u);
    EXPECT_FALSE(m_stored.back().tagAssistantEnabled);
    EXPECT_TRUE(assistant().dismissed());
    EXPECT_TRUE(waitUntil([&] { return bubble() == nullptr; }, 5s));
    ASSERT_TRUE(AppToast::instance().message().has_value());
    EXPECT_EQ(AppToast::instance().message()->text,
              QStringLiteral("Tag suggestions disabled. Re-enable in Settings \u2192 AI Assistant."));
    EXPECT_TRUE(noteTags().isEmpty());
}

TEST_F(PaneTagAssistantTest, AClosedBubbleStaysAwayAcrossEditsAndTheAutoDismissOnlyHides) {
    ASSERT_TRUE(open());
    m_clock.advance(PaneTagAssistant::kFirstCheckMs);
    ASSERT_TRUE(waitUntil([&] { return bubble() != nullptr; }, 10s));
    // Left alone for fifteen seconds it hides, and an edit may bring it back.
    m_clock.advance(PaneTagAssistant::kAutoDismissMs);
    ASSERT_TRUE(waitUntil([&] { return bubble() == nullptr; }, 5s));
    // Hiding by time-out does not count as dismissed, and that is what lets the next call plan
    // another check.
    EXPECT_FALSE(assistant().dismissed());
    // Called directly in place of an edit in the note.
    assistant().maybeRetrigger();
    EXPECT_TRUE(assistant().retriggerPlanned());
    m_clock.advance(PaneTagAssistant::kRetriggerMs);
    ASSERT_TRUE(waitUntil([&] { return bubble() != nullptr; }, 10s)) << "back three seconds after an edit";

    auto *close = bubble()->findChild<QAbstractButton *>(QStringLiteral("smartTagAssistantClose"));
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(assistant().dismissed());
    assistant().maybeRetrigger();
    EXPECT_FALSE(assistant().retriggerPlanned()) << "closed: no check until another note opens";
    EXPECT_TRUE(noteTags().isEmpty());
}

TEST_F(PaneTagAssistantTest, SwitchedOffInTheSettingsNothingIsPlanned) {
    ASSERT_TRUE(open(false));
    EXPECT_FALSE(assistant().firstCheckPlanned());
    // Twice the delay, so a check that is merely late would show up too.
    m_clock.advance(PaneTagAssistant::kFirstCheckMs * 2);
    QApplication::processEvents();
    EXPECT_EQ(bubble(), nullptr);
}

} // namespace
} // namespace zd::test
