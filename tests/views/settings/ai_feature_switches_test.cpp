// The "AI Features" group: what it shows for a file without its keys, what each control
// stores, which of them restarts the AI service, and the tool rounds row that follows tool
// calling.
#include "ai_section_fixture.h"

#include <QCheckBox>
#include <QComboBox>

namespace zd::test {
namespace {

class AiFeatures : public AiSectionFixture {};

// The stored JSON holds nothing but the switch for AI itself, so each value checked here comes
// from the defaults.
TEST_F(AiFeatures, AFileWithoutTheKeysShowsTheDefaults) {
    const AppSettings stored = AppSettings::fromJson(Json::parse(R"({"ai":{"enabled":true}})"));
    open(stored);
    EXPECT_TRUE(find<QCheckBox>("aiGhostTextEnabled")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("aiRagWritingEnabled")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("aiVisionEnabled")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("aiToolCallingEnabled")->isChecked());
    auto *rounds = find<QComboBox>("aiMaxToolRounds");
    EXPECT_FALSE(shown(rounds));
    // The rounds list exists and holds its default of 10 even while its row is hidden.
    EXPECT_EQ(rounds->currentText(), "10");
    EXPECT_EQ(find<QComboBox>("aiContextCharLimit")->currentText(), "8K");
    EXPECT_TRUE(shown(find<QCheckBox>("aiGhostTextEnabled")));
}

// Only a JSON true switches tool calling on. The string "true", the number 1 and null are tried,
// and none of them is converted.
TEST_F(AiFeatures, AToolCallingValueThatIsNotTrueCountsAsOff) {
    for (const char *stored : {R"("true")", "1", "null"}) {
        // The value is pasted into the text as it stands, so the first case keeps its quotes and
        // is parsed as a string.
        const AppSettings s = AppSettings::fromJson(
            Json::parse(std::string(R"({"ai":{"enabled":true},"aiToolCallingEnabled":)") + stored + "}"));
        open(s);
        EXPECT_FALSE(find<QCheckBox>("aiToolCallingEnabled")->isChecked()) << stored;
        EXPECT_FALSE(shown(find<QComboBox>("aiMaxToolRounds"))) << stored;
        section.reset();
    }
}

// The pointer to member lets one loop read a different setting for each row, next to the object
// name of the switch that should change it.
struct SwitchCase {
    const char *name;
    bool AppSettings::*field;
    bool reinitialises;
};

// The section is opened once and the switches are clicked in turn, so earlier changes stay in
// place. Each row is therefore compared with its own value from just before the click.
TEST_F(AiFeatures, EachSwitchStoresItsFieldAndOnlyVisionRestartsTheService) {
    const SwitchCase cases[] = {
        {"aiGhostTextEnabled", &AppSettings::aiGhostTextEnabled, false},
        {"aiRagWritingEnabled", &AppSettings::aiRagWritingEnabled, false},
        {"aiVisionEnabled", &AppSettings::aiVisionEnabled, true},
        {"aiToolCallingEnabled", &AppSettings::aiToolCallingEnabled, false},
    };
    open(aiOn());
    for (const SwitchCase &c : cases) {
        const bool before = s().*c.field;
        // Vision's restart stays in the list for the rows after it, so only growth since this
        // point counts.
        const qsizetype reinitsBefore = reinits.size();
        auto *sw = find<QCheckBox>(c.name);
        click(sw);
        ASSERT_FALSE(applied.isEmpty()) << c.name;
        EXPECT_EQ(applied.last().*c.field, !before) << c.name;
        EXPECT_EQ(sw->isChecked(), !before) << c.name;
        EXPECT_EQ(reinits.size() > reinitsBefore, c.reinitialises) << c.name;
    }
}

// The labels count in thousands, not in steps of 1024: 16K stores 16000. 8K comes last because it
// is the default, so choosing it after 64K is a real change.
TEST_F(AiFeatures, TheContextLimitListStoresItsCounts) {
    const struct {
        const char *label;
        int count;
    } cases[] = {{"2K", 2000}, {"4K", 4000}, {"16K", 16000}, {"32K", 32000}, {"64K", 64000}, {"8K", 8000}};
    open(aiOn());
    auto *limit = find<QComboBox>("aiContextCharLimit");
    for (const auto &c : cases) {
        // The entries carry their count as data, so the choice is made by number and the label is
        // checked separately.
        choose(limit, QString::number(c.count));
        ASSERT_FALSE(applied.isEmpty()) << c.label;
        EXPECT_EQ(applied.last().aiContextCharLimit, c.count) << c.label;
        EXPECT_EQ(limit->currentText(), QString::fromLatin1(c.label));
    }
    EXPECT_TRUE(reinits.isEmpty());
}

// Hiding the row must not reset it: 25 chosen while tool calling is on is still stored after it is
// switched off.
TEST_F(AiFeatures, ToolRoundsFollowToolCallingAndKeepTheirValueWhileHidden) {
    open(aiOn());
    auto *rounds = find<QComboBox>("aiMaxToolRounds");
    EXPECT_FALSE(shown(rounds));
    click(find<QCheckBox>("aiToolCallingEnabled"));
    ASSERT_TRUE(shown(rounds));
    QStringList offered;
    for (int i = 0; i < rounds->count(); ++i)
        offered << rounds->itemText(i);
    EXPECT_EQ(offered, (QStringList{"5", "10", "15", "25"}));
    choose(rounds, QStringLiteral("25"));
    EXPECT_EQ(applied.last().aiMaxToolRounds, 25);
    click(find<QCheckBox>("aiToolCallingEnabled"));
    EXPECT_FALSE(shown(rounds));
    EXPECT_FALSE(applied.last().aiToolCallingEnabled);
    EXPECT_EQ(applied.last().aiMaxToolRounds, 25);
}

// Opens the page once per locale and compares labels from several groups. French expects the
// English texts, which fixes the fallback for a language without a translation of these labels.
TEST_F(AiFeatures, TheNewGroupsSpeakTheDialogsLanguage) {
    const struct {
        const char *locale;
        const char *suggestions;
        const char *toolCalling;
        const char *pause;
        const char *allowDelete;
        const char *sameProvider;
    } cases[] = {
        {"en", "Writing Suggestions", "AI Tool Calling", "Pause AI Access", "Allow delete (notes, tags, reminders)",
         "Same as Chat AI"},
        {"fr", "Writing Suggestions", "AI Tool Calling", "Pause AI Access", "Allow delete (notes, tags, reminders)",
         "Same as Chat AI"},
        {"de", "Schreibvorschläge", "KI-Werkzeugaufrufe", "KI-Zugriff pausieren",
         "Löschen erlauben (Notizen, Tags, Erinnerungen)", "Wie Chat-KI"},
        {"zh_CN", "写作建议", "AI 工具调用", "暂停 AI 访问", "允许删除（笔记、标签、提醒）", "与聊天 AI 相同"},
    };
    for (const auto &c : cases) {
        // Set before the section is opened, because its texts are made in the language in force at
        // that time.
        locale = QString::fromLatin1(c.locale);
        AppSettings s = aiOn();
        // The agent API is on and consent is given, since the labels of its pause and delete
        // switches are read below.
        s.aiAgentApiEnabled = true;
        s.aiAgentApiConsentGiven = true;
        open(s);
        EXPECT_EQ(find<QCheckBox>("aiGhostTextEnabled")->text(), QString::fromUtf8(c.suggestions)) << c.locale;
        EXPECT_EQ(find<QCheckBox>("aiToolCallingEnabled")->text(), QString::fromUtf8(c.toolCalling)) << c.locale;
        EXPECT_EQ(find<QCheckBox>("agentApiPaused")->text(), QString::fromUtf8(c.pause)) << c.locale;
        EXPECT_EQ(find<QCheckBox>("agentApiAllowDelete")->text(), QString::fromUtf8(c.allowDelete)) << c.locale;
        EXPECT_EQ(find<QComboBox>("aiEmbeddingProvider")->currentText(), QString::fromUtf8(c.sameProvider)) << c.locale;
        section.reset();
    }
}

} // namespace
} // namespace zd::test
