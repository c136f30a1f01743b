// The welcome panel: greeting and moment by the hour and the day, the AI moments kept in the
// settings for seven days (damaged stored values are skipped and lose nothing else), the
// panel's cards and collapse button, and every text from the table.
#include "ui/library/welcome_panel.h"
#include "core/ai/ai_service.h"
#include "core/settings/settings_service.h"
#include "models/note/note_entry.h"
#include "utils/clock.h"
#include "utils/date_display.h"
#include "support/pseudo_texts.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include "l10n/localization_scope.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

using namespace zd;

namespace welcome_test {

// The table's language (and the display locale) for `name` while it lives.
struct WelcomeLocale {
    // The scope is a child of root, so root owns it and keeps the table alive as long as this
    // object lives. S::init() comes last because it is given root with the loaded scope already
    // beneath it.
    explicit WelcomeLocale(const QString &name) : root(std::make_unique<QObject>()) {
        setDisplayLocale(name);
        auto *scope = new LocalizationScope(root.get());
        scope->load(QLocale(name));
        S::init(root.get());
    }
    // Runs before the member root is destroyed, so S is reset while the scope still exists. When
    // two of these overlap in a test, the one built last is undone first.
    ~WelcomeLocale() {
        S::resetForTesting();
        setDisplayLocale(QString());
    }
    std::unique_ptr<QObject> root;
};

// A provider that answers every completion with `reply` and keeps the requests it got.
class ScriptedProvider : public AiProvider {
public:
    explicit ScriptedProvider(QString reply) : m_reply(std::move(reply)) {}
    QString id() const override { return QStringLiteral("scripted"); }
    // Logs the request before answering. There is no co_await inside and QCoro tasks start at
    // once, so the result is ready when the call returns; any delay a test sees comes from the
    // caller's side.
    QCoro::Task<AiResult> complete(AiRequest request) override {
        requests.append(request);
        AiResult r;
        r.content = m_reply;
        co_return r;
    }
    std::shared_ptr<AiTextStream> completeStream(AiRequest, AiUsageCallback) override { return nullptr; }
    QCoro::Task<Json> completeWithTools(Json, QString, Json) override { co_return Json(); }
    QCoro::Task<std::optional<AiEmbedResult>> embed(AiEmbedRequest) override { co_return std::nullopt; }
    QCoro::Task<QList<AiModelInfo>> listModels() override { co_return QList<AiModelInfo>{}; }
    QCoro::Task<AiProbeOutcome> probeConnection() override { co_return AiProbeOutcome{}; }
    void dispose() override {}
    bool supportsEmbedding() const override { return false; }
    QList<AiRequest> requests;

private:
    QString m_reply;
};

// Nothing needs to listen at the endpoint, because both tests that use this config install a
// factory that ignores it and returns the scripted provider.
AiConfig configuredAi() {
    AiConfig c;
    c.providerType = AiProviderType::openaiCompatible;
    c.apiKey = QStringLiteral("k");
    c.baseUrl = QStringLiteral("http://127.0.0.1:9");
    c.model = QStringLiteral("m");
    c.enabled = true;
    return c;
}

// Local time in the fixed year 2026, so the cache keys expected below can be written out: at(3, 7,
// 8) falls under 2026-03-07_morning.
QDateTime at(int month, int day, int hour, int minute = 0) {
    return QDateTime(QDate(2026, month, day), QTime(hour, minute));
}

// The title goes into both the path and the metadata, so a test can clear the metadata title and
// still have an entry with a full path.
std::shared_ptr<NoteEntry> note(const QString &title) {
    return std::make_shared<NoteEntry>(QStringLiteral("/vault/") + title + QStringLiteral(".md"), std::make_shared<NoteMeta>(title), QString());
}

} // namespace welcome_test

using namespace welcome_test;

TEST(WelcomePanel, GreetingAndMomentByTheHour) {
    WelcomeLocale english(QStringLiteral("en_US"));
    // Each icon is probed at the first and last hour it covers: 0 and 5, 6 and 10, 11 and 13, 14
    // and 17, 18 and 23. Greeting and period have their own columns because they change at a
    // different hour: 11 is still morning for both, but already has the noon icon.
    const struct {
        int hour;
        const char *greeting;
        const char *period;
        char32_t icon;
    } cases[] = {
        {0, "Still up?", "late_night", 0xE51C},  {5, "Still up?", "late_night", 0xE51C},
        {6, "Good Morning", "morning", 0xE430},  {10, "Good Morning", "morning", 0xE430},
        // 11 o'clock greets the morning but its moment is noon's.
        {11, "Good Morning", "morning", 0xEB44}, {13, "Hello there", "noon", 0xEB44},
        {14, "Good Afternoon", "afternoon", 0xE745}, {17, "Good Afternoon", "afternoon", 0xE745},
        {18, "Good Evening", "evening", 0xE666}, {23, "Good Evening", "evening", 0xE666},
    };
    for (const auto &c : cases) {
        // Half past the hour shows that minutes do not move a boundary: 10:30 is still morning.
        const QDateTime now = at(3, 7, c.hour, 30);
        EXPECT_EQ(getTimeBasedGreeting(now), QString::fromUtf8(c.greeting)) << c.hour;
        EXPECT_EQ(welcomePeriodKey(c.hour), QString::fromLatin1(c.period)) << c.hour;
        EXPECT_EQ(getTimeBasedMoment(std::nullopt, now).icon, c.icon) << c.hour;
    }
    // At 11:30 the built-in moment is one of noon's.
    const QString moment = getTimeBasedMoment(std::nullopt, at(3, 7, 11, 30)).text();
    // The list holds functions, not strings, so each is called here to get its text in the loaded
    // language. Which of them the day selects is left open; the next test pins the position.
    QStringList noon;
    for (const auto &m : noonMessages())
        noon << m();
    EXPECT_TRUE(noon.contains(moment)) << moment.toStdString();
    // The AI's text keeps the icon of the hour.
    const MomentData ai = getTimeBasedMoment(QStringLiteral("Hi"), at(3, 7, 20));
    EXPECT_EQ(ai.text(), QStringLiteral("Hi"));
    EXPECT_EQ(ai.icon, char32_t(0xE666));
    EXPECT_EQ(WelcomeMomentCache::keyFor(at(3, 7, 8)), QStringLiteral("2026-03-07_morning"));
    EXPECT_EQ(WelcomePanel::periodNameLocalized(QStringLiteral("noon")), QStringLiteral("Noon"));
    EXPECT_EQ(WelcomePanel::periodNameLocalized(QStringLiteral("other")), QStringLiteral("other"));
    WelcomeLocale german(QStringLiteral("de_DE"));
    EXPECT_EQ(WelcomePanel::periodNameLocalized(QStringLiteral("morning")), QStringLiteral("Morgens"));
    // Called with false, the prompt sentence stays English under the German table; only the period
    // name handed in is German.
    EXPECT_EQ(WelcomePanel::aiUserPrompt(false, WelcomePanel::periodNameLocalized(QStringLiteral("morning"))),
              QStringLiteral("Current time: Morgens. Generate a greeting."));
}

TEST(WelcomePanel, BuiltInMomentByTheDayOfTheYear) {
    WelcomeLocale english(QStringLiteral("en_US"));
    // The positions fit (day of the year - 1) modulo 4: 5 January gives 4 % 4 = 0 and starts over,
    // and 1 February is day 32, so 31 % 4 = 3.
    const struct {
        int month, day;
        int position;
    } cases[] = {{1, 1, 0}, {1, 2, 1}, {1, 4, 3}, {1, 5, 0}, {2, 1, 3}};
    for (const auto &c : cases)
        EXPECT_EQ(getTimeBasedMoment(std::nullopt, at(c.month, c.day, 8)).text(), morningMessages().at(c.position)())
            << c.month << "-" << c.day;
}

TEST(WelcomePanel, CacheKeepsSevenDaysOfStringMembersOnly) {
    const QDateTime now = at(3, 10, 12);
    // Seen from 10 March the seven days are 4 to 10 March, today included, so 4 March stays and 3
    // March goes. The number and the nested object are recent enough but are not strings, and the
    // last two keys hold no valid date.
    const Json stored = Json::parse(R"({
        "2026-03-10_morning": "today",
        "2026-03-04_evening": "six days ago",
        "2026-03-03_noon": "seven days ago",
        "2026-03-09_noon": 42,
        "2026-03-09_evening": {"text": "nested"},
        "garbage": "no date",
        "2026-13-40_noon": "bad date"
    })");
    const QHash<QString, QString> kept = WelcomeMomentCache::keptEntries(stored, now);
    EXPECT_EQ(kept.size(), 2);
    EXPECT_EQ(kept.value(QStringLiteral("2026-03-10_morning")), QStringLiteral("today"));
    EXPECT_EQ(kept.value(QStringLiteral("2026-03-04_evening")), QStringLiteral("six days ago"));
    for (const Json &notAnObject : {Json("text"), Json(7), Json::array({"a"}), Json(nullptr)})
        EXPECT_TRUE(WelcomeMomentCache::keptEntries(notAnObject, now).isEmpty());
}

TEST(WelcomePanel, DamagedStoredCacheLoadsAndSavesWithoutLosingOtherSettings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("app_settings.json"));
    const struct {
        const char *cache;
        int kept;
    } cases[] = {
        {R"("just a string")", 0},
        {R"([1, 2, 3])", 0},
        {R"({"2026-03-10_noon": 5, "2026-03-10_morning": "kept", "x": null})", 1},
    };
    for (const auto &c : cases) {
        {
            // The inner block closes the file, which flushes QFile's buffer, before the service is
            // built on the same path.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(R"({"ui_editor": {"navPrefs": {"searchBarHidden": true}, "welcomePanelAiCache": )") + c.cache +
                    QByteArray("}}"));
        }
        SettingsService settings(path);
        ManualClock clock(at(3, 10, 12).toMSecsSinceEpoch());
        WelcomeMomentCache cache(settings, clock);
        test::wait(cache.ensureLoaded());
        EXPECT_TRUE(cache.loaded());
        // An unusable cache still counts as loaded, just with no entries. In the third case only
        // the morning text survives, because 5 and null are not strings.
        EXPECT_EQ(cache.entries().size(), c.kept) << c.cache;
        cache.store(QStringLiteral("2026-03-10_noon"), QStringLiteral("fresh"));
        test::wait(cache.saveToDisk());
        const Json section = test::wait(settings.loadUiAndEditor());
        EXPECT_EQ(section["navPrefs"]["searchBarHidden"], true) << "the section's other keys stay";
        ASSERT_TRUE(section["welcomePanelAiCache"].is_object());
        EXPECT_EQ(section["welcomePanelAiCache"]["2026-03-10_noon"], "fresh");
        // Skipped entries are not written back, and the fresh text adds one. In the third case
        // noon held 5 and was skipped, so the stored size is 1 + 1 = 2.
        EXPECT_EQ(section["welcomePanelAiCache"].size(), std::size_t(c.kept + 1)) << c.cache;
    }
}

TEST(WelcomePanel, CardsCollapseAndNoAiWithoutAProvider) {
    WelcomeLocale english(QStringLiteral("en_US"));
    QTemporaryDir dir;
    SettingsService settings(dir.filePath(QStringLiteral("app_settings.json")));
    ManualClock clock(at(3, 7, 9).toMSecsSinceEpoch());
    WelcomeMomentCache cache(settings, clock);
    QList<std::shared_ptr<NoteEntry>> opened;
    int collapsed = 0;
    WelcomePanel::Inputs in;
    in.todayCount = 2;
    in.weekCount = 6;
    for (int i = 0; i < 8; ++i)
        in.recentNotes << note(QStringLiteral("n%1").arg(i));
    // n1 loses its title, so its card has to fall back to Untitled.
    in.recentNotes[1]->meta().title.clear();
    in.onOpenNote = [&](const std::shared_ptr<NoteEntry> &n) { opened << n; };
    in.onCollapse = [&] { ++collapsed; };
    const auto recent = in.recentNotes;
    // Built after everything it is given, so it is destroyed before the cache, the clock and the
    // variables its callbacks write to.
    WelcomePanel panel(in, nullptr, cache, clock);
    panel.resize(480, 400);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_EQ(panel.greetingLabel()->text(), QStringLiteral("Good Morning"));
    EXPECT_EQ(panel.todayCountLabel()->text(), QStringLiteral("2"));
    EXPECT_EQ(panel.weekCountLabel()->text(), QStringLiteral("6"));
    const QList<QWidget *> cards = panel.noteCards();
    ASSERT_EQ(cards.size(), 5) << "only the first five notes";
    // The cast is unchecked and holds only while the cards are push buttons handed out as plain
    // widgets.
    EXPECT_EQ(static_cast<QPushButton *>(cards[1])->text(), QStringLiteral("Untitled"));
    QTest::mouseClick(cards[2], Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    // Compares pointers: the callback must get the very entry that was passed in, not a copy of
    // it.
    EXPECT_EQ(opened[0], recent[2]);
    QTest::mouseClick(panel.collapseButton(), Qt::LeftButton);
    EXPECT_EQ(collapsed, 1);
    EXPECT_EQ(panel.collapseButton()->toolTip(), QStringLiteral("Collapse"));
    // Without an AI service the moment is the built-in one and the cache is never read.
    EXPECT_FALSE(panel.aiMoment().has_value());
    EXPECT_FALSE(cache.loaded());
    EXPECT_EQ(panel.momentLabel()->text(), getTimeBasedMoment(std::nullopt, at(3, 7, 9)).text());
    in.recentNotes.clear();
    // New inputs replace the old ones in the live panel. The window is still shown, so a false
    // isVisible() means the caption itself was hidden.
    panel.setInputs(in);
    EXPECT_TRUE(panel.noteCards().isEmpty());
    EXPECT_FALSE(panel.findChild<QLabel *>(QStringLiteral("welcomeContinueCaption"))->isVisible());
}

TEST(WelcomePanel, EveryTextComesFromTheTable) {
    test::PseudoLanguage pseudo;
    QTemporaryDir dir;
    SettingsService settings(dir.filePath(QStringLiteral("app_settings.json")));
    ManualClock clock(at(3, 7, 15).toMSecsSinceEpoch());
    WelcomeMomentCache cache(settings, clock);
    WelcomePanel::Inputs in;
    in.recentNotes << note(QStringLiteral("alpha"));
    // A title is the user's own text and not from the table, so it is cleared to make the card
    // show its fallback instead.
    in.recentNotes[0]->meta().title.clear();
    WelcomePanel panel(in, nullptr, cache, clock);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const auto unmarked = test::unmarkedTexts(&panel);
    EXPECT_TRUE(unmarked.empty()) << test::describe(unmarked);
}

// With a provider the panel asks once per period of a day; the answer is kept (also over a
// damaged stored cache, whose good entries stay) and the next panel takes it without asking.
TEST(WelcomePanel, AiMomentIsAskedOnceAndKeptOverADamagedCache) {
    WelcomeLocale english(QStringLiteral("en_US"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app_settings.json"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Yesterday's text is the only usable entry and none is for this morning, so the first
        // panel has to ask.
        f.write(R"({"ui_editor": {"welcomePanelAiCache": {"2026-03-06_evening": "yesterday", "2026-03-07_noon": 3, "junk": []}}})");
    }
    SettingsService settings(path);
    ManualClock clock(at(3, 7, 9).toMSecsSinceEpoch());
    WelcomeMomentCache cache(settings, clock);
    // The blanks at both ends must be gone from what is shown and stored.
    auto provider = std::make_shared<ScriptedProvider>(QStringLiteral("  Fresh ideas rise with the sun  "));
    AiService ai;
    // The lambda returns the same shared provider each time it runs, so the request log stays
    // readable here. It is installed before init(), which the assertion below expects to have
    // produced a provider.
    ai.setProviderFactoryForTesting([provider](const AiConfig &) { return provider; });
    test::wait(ai.init(configuredAi()));
    ASSERT_TRUE(ai.provider());
    {
        // The block destroys the first panel before the next is built, so the second cannot take
        // the text from it.
        WelcomePanel panel({}, &ai, cache, clock);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        EXPECT_TRUE(test::waitUntil([&] { return panel.momentLabel()->text() == QStringLiteral("Fresh ideas rise with the sun"); }, std::chrono::milliseconds(5000))) << QString(panel.momentLabel()->text()).toStdString();
        // Fatal on failure, because requests[0] is read right after.
        ASSERT_EQ(provider->requests.size(), 1);
        const AiRequest &r = provider->requests[0];
        EXPECT_EQ(r.prompt, QStringLiteral("Current time: Morning. Generate a greeting."));
        EXPECT_EQ(r.systemPrompt, WelcomePanel::aiSystemPrompt(false));
        EXPECT_EQ(r.temperature, 0.9);
        EXPECT_EQ(r.maxTokens, 60);
        EXPECT_TRUE(r.disableThinking);
        EXPECT_FALSE(r.jsonMode);
        EXPECT_FALSE(r.history.has_value());
    }
    // The label can change before the save is finished, so the settings are polled. Reading
    // through a const Json needs the key to exist, which holds here because the file had
    // welcomePanelAiCache from the start.
    ASSERT_TRUE(test::waitUntil([&] {
        const Json section = test::wait(settings.loadUiAndEditor());
        return section["welcomePanelAiCache"].contains("2026-03-07_morning");
    }));
    const Json stored = test::wait(settings.loadUiAndEditor())["welcomePanelAiCache"];
    EXPECT_EQ(stored["2026-03-07_morning"], "Fresh ideas rise with the sun");
    EXPECT_EQ(stored["2026-03-06_evening"], "yesterday") << "a good entry of the damaged cache stays";
    EXPECT_FALSE(stored.contains("junk"));
    // This panel is not shown, so aiMoment() is checked instead of the label. The clock has not
    // moved, so the key is still 2026-03-07_morning.
    WelcomePanel next({}, &ai, cache, clock);
    EXPECT_TRUE(test::waitUntil([&] { return next.aiMoment().value_or(QString()) == QStringLiteral("Fresh ideas rise with the sun"); }, std::chrono::milliseconds(5000))) << QString(next.aiMoment().value_or(QString())).toStdString();
    EXPECT_EQ(provider->requests.size(), 1) << "the cached moment needs no request";
}

// A reply that arrives after the panel was hidden is neither shown nor kept.
TEST(WelcomePanel, AReplyToAHiddenPanelIsDropped) {
    QTemporaryDir dir;
    SettingsService settings(dir.filePath(QStringLiteral("app_settings.json")));
    ManualClock clock(at(3, 7, 9).toMSecsSinceEpoch());
    WelcomeMomentCache cache(settings, clock);
    auto provider = std::make_shared<ScriptedProvider>(QStringLiteral("Late words"));
    AiService ai;
    ai.setProviderFactoryForTesting([provider](const AiConfig &) { return provider; });
    test::wait(ai.init(configuredAi()));
    WelcomePanel panel({}, &ai, cache, clock);
    panel.show();
    // Nothing runs the event loop between show() and hide(), so the panel is already hidden when
    // the test starts waiting.
    panel.hide();
    // Waiting for the request proves that one was made; otherwise the empty results below could
    // come from never having asked.
    ASSERT_TRUE(test::waitUntil([&] { return provider->requests.size() == 1; }));
    // Gives a late reply time to arrive, so that its absence means something.
    QTest::qWait(50);
    EXPECT_FALSE(panel.aiMoment().has_value());
    EXPECT_FALSE(cache.lookup(WelcomeMomentCache::keyFor(at(3, 7, 9))).has_value());
}
