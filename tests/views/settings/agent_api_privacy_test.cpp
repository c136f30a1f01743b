// The agent API's permissions and privacy subgroups: shown only with the server on, the
// defaults of a file without their keys, the per-vault switch over path spellings, pausing
// and the recent activity list.
#include "ai_section_fixture.h"

#include "views/settings/agent_api_privacy_block.h"
#include "views/settings/ai_settings_widgets.h"

#include <QCheckBox>
#include <QScrollArea>
#include <QToolButton>

namespace zd::test {
namespace {

class AgentPrivacy : public AiSectionFixture {
protected:
    // Consent is set along with the switch, so tests that start with the server on are not led
    // through the consent question.
    AppSettings serverOn() {
        AppSettings s = aiOn();
        s.aiAgentApiEnabled = true;
        s.aiAgentApiConsentGiven = true;
        return s;
    }
    // Both hooks read the fixture's members when they are called, so a test can change vaultPath
    // or activity after the section is open. An empty path stands for no open vault and is passed
    // on as nullopt.
    void openIn(const QString &vault, AppSettings s) {
        vaultPath = vault;
        hooks.vaultFolder = [this]() -> std::optional<QString> {
            if (vaultPath.isEmpty())
                return std::nullopt;
            return vaultPath;
        };
        hooks.agentApiActivity = [this] { return activity; };
        open(std::move(s));
    }
    // Rows that exist but are not shown are left out, so an empty result means that the user sees
    // none. The order is that of the child widgets, which the list test reads from top to bottom.
    QList<QWidget *> activityRows() const {
        QList<QWidget *> out;
        for (QWidget *w : section->findChildren<QWidget *>(QStringLiteral("agentApiActivityRow")))
            if (shown(w))
                out << w;
        return out;
    }
    // A missing label gives an empty string, so a comparison fails with a message instead of the
    // test crashing on null.
    static QString textOf(QWidget *row, const char *name) {
        auto *l = row->findChild<QLabel *>(QString::fromLatin1(name));
        return l ? l->text() : QString();
    }

    QString vaultPath;
    QList<AgentApiActivity> activity;
};

TEST_F(AgentPrivacy, TheSubgroupsFollowTheServerSwitchAndShowTheDefaults) {
    AppSettings s = aiOn();
    // Consent is given beforehand, so the click on the server switch below turns the server on
    // without a question in between.
    s.aiAgentApiConsentGiven = true;
    openIn(QStringLiteral("/vaults/main"), s);
    auto *read = find<QCheckBox>("agentApiAllowRead");
    EXPECT_FALSE(shown(read));
    click(find<QCheckBox>("agentApiEnabled"));
    ASSERT_TRUE(waitUntil([&] { return shown(read); }));
    EXPECT_TRUE(read->isChecked());
    EXPECT_TRUE(find<QCheckBox>("agentApiAllowCreate")->isChecked());
    EXPECT_TRUE(find<QCheckBox>("agentApiAllowModify")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("agentApiAllowDelete")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("agentApiPaused")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("agentApiDisableVault")->isChecked());
    // The warning line of create and modify shows while they are on.
    int warnings = 0;
    for (QLabel *l : section->findChildren<QLabel *>())
        if (shown(l) && l->text() == u"Recommended off unless trusted client")
            ++warnings;
    // Create and modify are on by default and give one line each. Delete is off, and read adds no
    // such line though it is on.
    EXPECT_EQ(warnings, 2);
    click(find<QCheckBox>("agentApiAllowCreate"));
    EXPECT_FALSE(applied.last().aiAgentApiAllowCreate);
    warnings = 0;
    for (QLabel *l : section->findChildren<QLabel *>())
        if (shown(l) && l->text() == u"Recommended off unless trusted client")
            ++warnings;
    EXPECT_EQ(warnings, 1);
    // Turning the server off hides both subgroups and keeps their values.
    click(find<QCheckBox>("agentApiEnabled"));
    EXPECT_FALSE(shown(read));
    // Hiding must not reset anything: create was switched off above and has to stay off in the
    // settings applied last.
    EXPECT_FALSE(applied.last().aiAgentApiAllowCreate);
}

TEST_F(AgentPrivacy, EachPermissionAndPauseStoreTheirField) {
    // Pointers to members tie each switch to the setting it must store, so one loop can check the
    // pairs and a switch wired to the wrong field fails by name.
    const struct {
        const char *name;
        bool AppSettings::*field;
    } cases[] = {{"agentApiAllowRead", &AppSettings::aiAgentApiAllowRead},
                 {"agentApiAllowCreate", &AppSettings::aiAgentApiAllowCreate},
                 {"agentApiAllowModify", &AppSettings::aiAgentApiAllowModify},
                 {"agentApiAllowDelete", &AppSettings::aiAgentApiAllowDelete},
                 {"agentApiPaused", &AppSettings::aiAgentApiPaused}};
    openIn(QStringLiteral("/vaults/main"), serverOn());
    for (const auto &c : cases) {
        // The old value is read just before the click and its opposite expected, so the loop works
        // for switches that start on as well as for those that start off.
        const bool before = s().*c.field;
        click(find<QCheckBox>(c.name));
        ASSERT_FALSE(applied.isEmpty());
        EXPECT_EQ(applied.last().*c.field, !before) << c.name;
    }
    EXPECT_TRUE(reinits.isEmpty());
    // Paused: the banner says so until the switch goes off again.
    auto *banner = find<QWidget>("agentApiPausedBanner");
    // Pause is the last case of the table, and the loop's click has left it on.
    EXPECT_TRUE(shown(banner));
    click(find<QCheckBox>("agentApiPaused"));
    EXPECT_FALSE(shown(banner));
    EXPECT_FALSE(applied.last().aiAgentApiPaused);
}

TEST_F(AgentPrivacy, TheVaultSwitchTreatsBackslashesAsSlashesAndKeepsOtherVaults) {
    AppSettings s = serverOn();
    // The stored entry has forward slashes while the vault is opened with backslashes. The switch
    // is on only if the two spellings are compared in one form.
    s.aiAgentApiDisabledVaults = {QStringLiteral("C:/vaults/main"), QStringLiteral("/elsewhere")};
    openIn(QStringLiteral("C:\\vaults\\main"), s);
    auto *sw = find<QCheckBox>("agentApiDisableVault");
    EXPECT_TRUE(sw->isChecked());
    click(sw);
    // Switching off must remove the slash spelling although the open path is written differently.
    // Switching on again adds the slash form, so the set never holds two spellings of this vault.
    EXPECT_EQ(applied.last().aiAgentApiDisabledVaults, (QSet<QString>{QStringLiteral("/elsewhere")}));
    click(sw);
    EXPECT_EQ(applied.last().aiAgentApiDisabledVaults,
              (QSet<QString>{QStringLiteral("/elsewhere"), QStringLiteral("C:/vaults/main")}));
    section.reset();
    // Another vault shows the switch off; the first one shows it on again.
    openIn(QStringLiteral("/vaults/other"), applied.last());
    EXPECT_FALSE(find<QCheckBox>("agentApiDisableVault")->isChecked());
    section.reset();
    openIn(QStringLiteral("C:/vaults/main"), applied.last());
    EXPECT_TRUE(find<QCheckBox>("agentApiDisableVault")->isChecked());
}

TEST_F(AgentPrivacy, ALongVaultPathIsCutInFrontAndNoVaultLeavesTheRowOut) {
    const QString path = QStringLiteral("/home/someone/") + QString(61, u'v');
    // The prefix has 14 characters, and 61 more make 75. The shown text is three dots and the last
    // 57, 60 in total.
    ASSERT_EQ(path.size(), 75);
    openIn(path, serverOn());
    EXPECT_EQ(find<QLabel>("agentApiVaultPath")->text(), QStringLiteral("...") + path.right(57));
    // Exactly 60 characters is the longest path that stays whole.
    EXPECT_EQ(agentApiShownVaultPath(QString(60, u'x')), QString(60, u'x'));
    section.reset();
    openIn(QString(), serverOn());
    EXPECT_FALSE(shown(find<QCheckBox>("agentApiDisableVault")));
    // Pausing does not depend on a vault, so its switch stays when the vault row is left out.
    EXPECT_TRUE(shown(find<QCheckBox>("agentApiPaused")));
}

TEST_F(AgentPrivacy, TheActivityListShowsTheFiftyNewestWithTheirStatusColours) {
    // Starting an hour back keeps the 60 entries, one second apart, in the past.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
    for (int i = 0; i < 60; ++i)
        activity.append(AgentApiActivity{start.addSecs(i), QStringLiteral("GET"),
                                         QStringLiteral("/api/v1/notes/%1").arg(i), i == 59 ? 204 : (i == 58 ? 401 : 403)});
    openIn(QStringLiteral("/vaults/main"), serverOn());
    auto *toggle = find<QToolButton>("agentApiRecentActivity");
    EXPECT_TRUE(activityRows().isEmpty());
    click(toggle);
    const QList<QWidget *> rows = activityRows();
    // Of the entries 0 to 59 the list drops the ten oldest and turns the order round: 59 comes
    // first and 10 last. The assertion stops the test before first() and last() could run on an
    // empty list.
    ASSERT_EQ(rows.size(), AgentApiPrivacyBlock::kActivityRows);
    EXPECT_EQ(textOf(rows.first(), "agentApiActivityPath"), "/api/v1/notes/59");
    EXPECT_EQ(textOf(rows.last(), "agentApiActivityPath"), "/api/v1/notes/10");
    EXPECT_EQ(textOf(rows.first(), "agentApiActivityTime"), start.addSecs(59).toString(QStringLiteral("HH:mm:ss")));
    // The colour is read from the palette role with which a label draws its text.
    auto colour = [](QWidget *row) {
        return row->findChild<QLabel *>(QStringLiteral("agentApiActivityStatus"))->palette().color(QPalette::WindowText);
    };
    const ColorScheme scheme = Theme::getLightTheme(QColor(0xFF3F51B5)).colorScheme;
    EXPECT_EQ(textOf(rows[0], "agentApiActivityStatus"), "204");
    // Entry 59 has status 204 and gets the success colour; 58 with 401 and 57 with 403 get the
    // error colour.
    EXPECT_EQ(colour(rows[0]), aiSuccessColor(scheme));
    EXPECT_EQ(colour(rows[1]), scheme.error);
    EXPECT_EQ(colour(rows[2]), scheme.error);
    // The list scrolls within 200 points.
    EXPECT_LE(section->findChild<QScrollArea *>(QStringLiteral("agentApiActivityList"))->maximumHeight(), 200);

    // A change in the dialog takes the list anew: the application's new controller is empty.
    activity.clear();
    click(find<QCheckBox>("agentApiAllowDelete"));
    EXPECT_TRUE(activityRows().isEmpty());
    EXPECT_TRUE(shown(find<QLabel>("agentApiNoActivity")));
}

} // namespace
} // namespace zd::test
