/*
 * Checks the texts shown for commands against the keys the catalogue uses. The first test collects
 * each label and description key from the five tables and looks it up in English, German and
 * Chinese. The others compare chosen wordings and the fallback for an unknown key. The tables are
 * read directly, so no command has to be registered here. A new command therefore needs its texts
 * in these languages and a new key count.
 */
#include "core/commands/command_catalogue.h"
#include "core/commands/command_labels.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"

#include <gtest/gtest.h>

#include <QSet>

namespace zd {
namespace {

// A language without texts of its own still gives a usable object: French is answered in English,
// as the wording test shows.
std::unique_ptr<AppLocalizations> language(QLocale::Language l) { return lookupAppLocalizations(QLocale(l)); }

TEST(CommandLabels, EveryKeyOfTheCatalogueHasItsTextsAndNothingElseIsALabel) {
    const auto en = language(QLocale::English), de = language(QLocale::German), zh = language(QLocale::Chinese);
    // A set, so that a key used by several commands is counted and checked once.
    QSet<QString> keys;
    for (const auto *table : {&globalCommands(), &editorCommands(), &aiCommands(), &aiWritingCommands(), &aiFeatureCommands()}) {
        for (const CommandDef &d : *table) {
            keys.insert(d.labelKey);
            // Descriptions are optional; a command without one adds only its label key.
            if (d.descriptionKey)
                keys.insert(*d.descriptionKey);
        }
    }
    EXPECT_EQ(keys.size(), 233);
    for (const QString &key : keys) {
        for (const AppLocalizations *l : {en.get(), de.get(), zh.get()}) {
            const std::optional<QString> text = commandLabel(*l, key);
            // Both an unknown key and a blank text fail, and the message names the key and the
            // language.
            EXPECT_TRUE(text && !text->isEmpty()) << key.toStdString() << " " << l->localeName.toStdString();
        }
    }
    // Other keys of the text table, a per-heading description and a key in another case are no labels.
    for (const char *other : {"settings_title", "cmd_heading1_desc", "CMD_SAVE", "", "cmd_no_such"})
        EXPECT_FALSE(commandLabel(*en, QString::fromLatin1(other))) << other;
}

TEST(CommandLabels, TheWordingFollowsTheLanguage) {
    struct Case {
        QLocale::Language language;
        const char *key;
        const char16_t *text;
    };
    // French shows the fallback to English. "Backup" is the same word in German and English, so
    // the Chinese row is the one that tells its wordings apart.
    const Case cases[] = {
        {QLocale::French, "cmd_save", u"Save"},
        {QLocale::German, "cmd_save", u"Speichern"},
        {QLocale::Chinese, "cmd_save", u"\u4FDD\u5B58"},
        {QLocale::German, "cmd_backup_vault", u"Backup"},
        {QLocale::English, "cmd_backup_vault", u"Backup"},
        {QLocale::Chinese, "cmd_backup_vault", u"\u5907\u4EFD"},
        {QLocale::English, "cmd_heading_desc", u"Set paragraph as heading"},
        {QLocale::English, "menu_note_style", u"Note Style"},
        {QLocale::German, "cmd_ai_rewrite", u"KI: Umschreiben"},
        {QLocale::Chinese, "cmd_ai_rewrite", u"AI: \u6539\u5199"},
        {QLocale::German, "cmd_ai_open_chat_panel", u"KI-Chat"},
        {QLocale::English, "cmd_about_desc", u"About Zodozad Erire"},
        {QLocale::German, "cmd_insert_table_desc", u"Tabelle einfügen"},
    };
    for (const Case &c : cases) {
        const auto l = language(c.language);
        // commandLabel returns an optional. Compared with a plain string, an empty one simply
        // fails the check and nothing is dereferenced.
        EXPECT_EQ(commandLabel(*l, QString::fromLatin1(c.key)), QString::fromUtf16(c.text)) << c.key;
    }
}

TEST(CommandLabels, TheLabelShownFallsBackToTheKey) {
    // commandLabelOrKey takes no localisation argument and uses the current one of the
    // application. The reset removes whatever an earlier test chose, so that the English wording
    // can be expected.
    S::resetForTesting();
    EXPECT_EQ(commandLabelOrKey(u"cmd_new_note"), QStringLiteral("New Note"));
    // An unknown key comes back unchanged, so a menu entry shows at least the key and not an empty
    // label.
    EXPECT_EQ(commandLabelOrKey(u"cmd_unknown"), QStringLiteral("cmd_unknown"));
}

} // namespace
} // namespace zd
