// The template picker message and the tag suggestion chip, driven with real events.
#include "views/ai/chat/tag_suggestion_chip.h"
#include "views/ai/chat/template_picker_message.h"

#include "core/ai/ai_service.h"

#include "support/qcoro_wait.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace zd {
namespace {

// A provider that is never called: it only makes the service count as configured.
class IdleProvider : public AiProvider {
public:
    QString id() const override { return QStringLiteral("idle"); }
    QCoro::Task<AiResult> complete(AiRequest) override { co_return AiResult{}; }
    // A null stream is enough because no test here asks the provider for output. A test that
    // starts a stream through this class would have to return a real one.
    std::shared_ptr<AiTextStream> completeStream(AiRequest, AiUsageCallback) override { return nullptr; }
    QCoro::Task<Json> completeWithTools(Json, QString, Json) override { co_return Json(); }
    QCoro::Task<std::optional<AiEmbedResult>> embed(AiEmbedRequest) override { co_return std::nullopt; }
    QCoro::Task<QList<AiModelInfo>> listModels() override { co_return QList<AiModelInfo>{}; }
    QCoro::Task<AiProbeOutcome> probeConnection() override { co_return AiProbeOutcome{}; }
    void dispose() override {}
    bool supportsEmbedding() const override { return false; }
};

// The factory that SetUp installs ignores its config argument, so the key, URL and model never
// reach IdleProvider. They are seen only by AiService::init.
AiConfig configured() {
    AiConfig c;
    c.providerType = AiProviderType::openaiCompatible;
    c.apiKey = QStringLiteral("k");
    c.baseUrl = QStringLiteral("http://127.0.0.1:9");
    c.model = QStringLiteral("m");
    c.enabled = true;
    return c;
}

// Holds one service with a provider and one without, so a test can build a picker on either and
// compare them. The pickers are locals of the test bodies and are destroyed before the services
// they point to.
class TemplatePickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory has to be in place before init runs, so that the provider checked below is
        // the idle one and no real client is built.
        online.setProviderFactoryForTesting([](const AiConfig &) { return std::make_shared<IdleProvider>(); });
        test::wait(online.init(configured()));
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on the
        // online service having a provider.
        ASSERT_TRUE(online.provider());
    }
    // The callback captures the fixture and appends to its list, so the picks of every picker made
    // in one test end up together in the same order as the clicks.
    std::unique_ptr<TemplatePickerMessage> make(AiService &service) {
        auto p = std::make_unique<TemplatePickerMessage>(QColor(Qt::black), QColor(Qt::white),
                                                         [this](const AiTemplate &t) { chosen.append(t.id); });
        p->setAiService(&service);
        p->resize(420, 600);
        // isVisible() is true only once the top-level widget is shown, and both lookup helpers
        // below depend on it.
        p->show();
        return p;
    }
    // Returns template ids in the order findChildren walks the tree. The prefix "templateCard:"
    // has 13 characters, so mid(13) turns "templateCard:weekly_report" into "weekly_report". The
    // two must change together.
    static QStringList shownCards(QWidget *root) {
        QStringList ids;
        for (QWidget *w : root->findChildren<QWidget *>())
            if (w->isVisible() && w->objectName().startsWith(QStringLiteral("templateCard:")))
                ids.append(w->objectName().mid(13));
        return ids;
    }
    // findChildren also returns hidden widgets, so the visibility check keeps a test from picking
    // one the user can't see. The result is null when nothing matches.
    static QWidget *visible(QWidget *root, const QString &name) {
        for (QWidget *w : root->findChildren<QWidget *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    AiService online;
    // Never initialised and given no factory, which is what makes it the service without a
    // provider.
    AiService offline;
    QStringList chosen;
};

TEST_F(TemplatePickerTest, TypedQueriesMatchNamesAndDescriptions) {
    auto picker = make(online);
    EXPECT_EQ(shownCards(picker.get()).size(), AiTemplateService::templates().size());
    // The spaces and capitals are deliberate: the query comes back trimmed but with its case kept,
    // and the match with the meeting template ignores case.
    QTest::keyClicks(picker->searchField(), QStringLiteral("  MEETING "));
    EXPECT_EQ(picker->query(), QStringLiteral("MEETING"));
    // Checks only for membership, since other templates may mention meetings in their
    // descriptions.
    EXPECT_TRUE(shownCards(picker.get()).contains(QStringLiteral("meeting_notes")));
    // Without this the next characters would be appended to the earlier query and the two would be
    // matched as one string.
    picker->searchField()->clear();
    // Typed as key events carrying their text, as an input method delivers CJK.
    for (QChar c : QString::fromUtf16(u"周报"))
        QTest::sendKeyEvent(QTest::Click, picker->searchField(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    EXPECT_EQ(shownCards(picker.get()), QStringList{QStringLiteral("weekly_report")});
}

TEST_F(TemplatePickerTest, CategoryAndQueryTogetherCanMatchNothing) {
    auto picker = make(online);
    // Clicks the real button instead of calling the setter, so the link from button to selected
    // category is tested too.
    QTest::mouseClick(static_cast<QPushButton *>(visible(picker.get(), QStringLiteral("templateCategory:work"))), Qt::LeftButton);
    EXPECT_EQ(picker->selectedCategory(), QStringLiteral("work"));
    // A card must pass both filters. With "work" still selected, a query aimed at a journal leaves
    // no card, and the message label takes their place.
    QTest::keyClicks(picker->searchField(), QStringLiteral("journal"));
    EXPECT_TRUE(shownCards(picker.get()).isEmpty());
    auto *none = qobject_cast<QLabel *>(visible(picker.get(), QStringLiteral("templateNoMatch")));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), QStringLiteral("No matching templates"));
}

// With two cards to a row, five cards need three rows, or six cells, so the last row is filled up
// with one empty cell.
TEST_F(TemplatePickerTest, FiveWorkTemplatesMakeThreeRowsWithAnEmptyCell) {
    auto picker = make(online);
    picker->setSelectedCategory(QStringLiteral("work"));
    EXPECT_EQ(shownCards(picker.get()).size(), 5);
    EXPECT_NE(visible(picker.get(), QStringLiteral("templateEmptyCell")), nullptr);
    QWidget *first = visible(picker.get(), QStringLiteral("templateCard:meeting_notes"));
    QWidget *second = visible(picker.get(), QStringLiteral("templateCard:weekly_report"));
    QWidget *fifth = visible(picker.get(), QStringLiteral("templateCard:interview_notes"));
    ASSERT_TRUE(first && second && fifth);
    // x() and y() are relative to the parent widget, so these comparisons mean something only
    // while the cards share a parent. Equal y with growing x puts the first two side by side, and
    // a larger y puts the fifth in a lower row.
    EXPECT_EQ(first->y(), second->y());
    EXPECT_LT(first->x(), second->x());
    EXPECT_GT(fifth->y(), second->y());
}

TEST_F(TemplatePickerTest, ACardClickChoosesOnlyWithAProvider) {
    auto picker = make(online);
    QTest::mouseClick(visible(picker.get(), QStringLiteral("templateCard:weekly_report")), Qt::LeftButton);
    EXPECT_EQ(chosen, QStringList{QStringLiteral("weekly_report")});
    EXPECT_EQ(qobject_cast<QLabel *>(visible(picker.get(), QStringLiteral("templatePickerFooter")))->text(),
              QString::fromUtf16(u"💡 AI will generate based on your current note"));

    // This second picker reports to the same list as the first, which already holds one id.
    auto idle = make(offline);
    QWidget *card = visible(idle.get(), QStringLiteral("templateCard:weekly_report"));
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->isEnabled());
    // Qt doesn't deliver mouse clicks to a disabled widget, so the callback must not run. The
    // expected count is therefore still 1, from the online picker, and not 0.
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(chosen.size(), 1);
    EXPECT_EQ(qobject_cast<QLabel *>(visible(idle.get(), QStringLiteral("templatePickerFooter")))->text(),
              QStringLiteral("AI service not available. Please configure in Settings."));
}

TEST(TemplatePickerColours, CategoryColours) {
    // rgba() packs the colour as 0xAARRGGBB, so the leading FF also checks that the colour is
    // fully opaque.
    EXPECT_EQ(TemplatePickerMessage::categoryColor(QStringLiteral("work")).rgba(), 0xFF4B7BECu);
    EXPECT_EQ(TemplatePickerMessage::categoryColor(QStringLiteral("management")).rgba(), 0xFF0984E3u);
    EXPECT_EQ(TemplatePickerMessage::categoryColor(QStringLiteral("other")).rgba(), 0xFF9BA4B5u);
}

TEST(TagSuggestionChipTest, ShowsBadgesAndRunsItsHandlers) {
    TagRecommendationView v;
    v.tagId = QStringLiteral("travel");
    v.label = QStringLiteral("Travel");
    v.confidence = 0.876;
    v.reason = QStringLiteral("mentions flights");
    v.isNew = true;
    v.source = QStringLiteral("ai");
    // The handlers capture these counters by reference, so they are declared before the chip and
    // outlive it.
    int confirmed = 0, rejected = 0;
    // The percentage is passed separately from the confidence. Rounding 0.876 would give 88, so
    // the "87%" expected below shows that the label isn't a rounded confidence.
    TagSuggestionChip chip(v, 87, Qt::black, Qt::gray, [&] { ++confirmed; }, [&] { ++rejected; });
    chip.show();
    EXPECT_EQ(chip.findChild<QLabel *>(QStringLiteral("tagSuggestionLabel"))->text(), QStringLiteral("Travel"));
    EXPECT_EQ(chip.findChild<QLabel *>(QStringLiteral("tagSuggestionNew"))->text(), QStringLiteral("NEW"));
    EXPECT_EQ(chip.findChild<QLabel *>(QStringLiteral("tagSuggestionSource"))->text(), QStringLiteral("AI"));
    EXPECT_EQ(chip.findChild<QLabel *>(QStringLiteral("tagSuggestionPercent"))->text(), QStringLiteral("87%"));
    // The reason is checked as a tooltip, not as the label's text.
    EXPECT_EQ(chip.findChild<QLabel *>(QStringLiteral("tagSuggestionReason"))->toolTip(), QStringLiteral("mentions flights"));
    QTest::mouseClick(chip.findChild<QToolButton *>(QStringLiteral("tagSuggestionConfirm")), Qt::LeftButton);
    // Clicked on the same chip after confirming, so both counters reaching 1 also shows that a
    // confirm doesn't disable the reject button.
    QTest::mouseClick(chip.findChild<QToolButton *>(QStringLiteral("tagSuggestionReject")), Qt::LeftButton);
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(rejected, 1);

    v.isNew = false;
    v.source = QStringLiteral("rule");
    // The reason is optional, and clearing it should leave the chip without a reason label at all.
    v.reason.reset();
    TagSuggestionChip plain(v, 50, Qt::black, Qt::gray);
    plain.show();
    // findChild finds hidden children too, so a null result means the badge was never created, not
    // merely hidden.
    EXPECT_EQ(plain.findChild<QLabel *>(QStringLiteral("tagSuggestionNew")), nullptr);
    EXPECT_EQ(plain.findChild<QLabel *>(QStringLiteral("tagSuggestionSource"))->text(), QStringLiteral("RULE"));
    EXPECT_EQ(plain.findChild<QLabel *>(QStringLiteral("tagSuggestionReason")), nullptr);
    // Without handlers the buttons do nothing.
    QTest::mouseClick(plain.findChild<QToolButton *>(QStringLiteral("tagSuggestionConfirm")), Qt::LeftButton);
    // The 1 is left from the first chip. What matters is that the click on a chip without handlers
    // returns normally.
    EXPECT_EQ(confirmed, 1);
}

} // namespace
} // namespace zd
