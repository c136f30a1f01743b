/*
 * Checks the table of interface texts at both ends: the translation classes built into the test,
 * and the generator that writes such classes from a YAML table. For the classes, forEachText
 * collects the texts of a language into a map by key, and the maps are checked for gaps and
 * compared between languages; texts with counts are also called directly. For the generator, a
 * small table is written to a temporary folder, the script runs as a separate process, and its
 * exit code, error output and written sources are examined.
 */
#include "l10n/app_localizations_languages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace zd;

namespace {

// The keys of the settings dialog's table and its messages with counts.
const char *const kTableKeys =
    "btn_clear btn_close btn_save cmd_lock_all_notes dev_mode_deactivate diag_export_desc "
    "diag_export_title help_keyboard_shortcuts help_rate_app help_user_guide noteTitle pref_about "
    "settings_diagnostics_title settings_title tooltip_help tooltip_hide_password tooltip_show_password "
    "vault_center_maximize vault_center_restore_size vault_center_title vault_not_opened view_canvas "
    "settings_section_appearance settings_section_chat_history settings_section_editor "
    "settings_section_extensions settings_section_history settings_section_security "
    "settings_section_sync lang_system settings_follow_editor_tint settings_follow_editor_tint_desc "
    "settings_language settings_night_paper settings_night_paper_desc settings_theme_color "
    "settings_theme_mode theme_dark theme_follow_editor theme_light theme_system iosUndoBridgeV2_setting "
    "iosUndoBridgeV2_setting_desc list_break_any_non_list list_break_block_level list_break_heading_only "
    "list_style_academic list_style_chinese list_style_numeric list_style_outline list_style_simple "
    "sections_setting sections_setting_desc settings_editor_choice settings_editor_show_footer_stats "
    "settings_editor_show_footer_stats_desc settings_enable_multi_tab settings_enable_multi_tab_desc "
    "settings_enable_welcome_panel settings_enable_welcome_panel_desc settings_export_debounce_2s "
    "settings_export_debounce_5s settings_export_on_idle settings_export_on_leave settings_export_timing "
    "settings_export_tip_idle settings_export_tip_leave settings_first_use_hints "
    "settings_first_use_hints_desc settings_first_use_hints_reset settings_image_compress_always "
    "settings_image_compress_always_desc settings_image_compress_ask settings_image_compress_ask_desc "
    "settings_image_compress_mode settings_image_compress_never settings_image_compress_never_desc "
    "settings_image_compress_quality settings_image_compress_threshold settings_image_group "
    "settings_layout_classic settings_layout_classic_desc settings_layout_mode settings_layout_modern "
    "settings_layout_modern_desc settings_link_hover_preview settings_link_hover_preview_desc_mac "
    "settings_list_break_behavior settings_markdown_desc settings_markdown_preview "
    "settings_open_last_vault settings_open_last_vault_desc settings_ordered_list_style "
    "settings_remember_window_layout settings_remember_window_layout_desc settings_rich_desc "
    "settings_rich_editor settings_show_mini_toolbar settings_show_mini_toolbar_desc "
    "settings_show_preview settings_smart_punctuation settings_smart_punctuation_desc "
    "settings_wys_export canvas_smart_guides_desc canvas_smart_guides_setting pageInk_fingerInput_auto "
    "pageInk_fingerInput_draw pageInk_fingerInput_scroll pageInk_fingerInput_setting "
    "pageInk_fingerInput_setting_desc pageInk_nativePencilKit_setting "
    "pageInk_nativePencilKit_setting_desc pageInk_setting pageInk_setting_desc "
    "pageInk_stylusAutoEnter_setting pageInk_stylusAutoEnter_setting_desc "
    "settings_canvas_layout_generation settings_canvas_layout_generation_desc settings_canvas_layout_v1 "
    "settings_canvas_layout_v2_routing settings_ink_text_recognition settings_ink_text_recognition_desc "
    "settings_ink_text_recognition_desc_android recovery_not_set_card recovery_not_set_card_desc "
    "recovery_regenerate recovery_set_card recovery_setup_title settings_auto_lock_label "
    "settings_auto_lock_never settings_clear_clipboard settings_clear_clipboard_hint "
    "settings_force_reauth settings_np_idle_timeout settings_np_idle_timeout_hint "
    "settings_unlock_mode_hint settings_unlock_mode_hint_desc settings_notification_privacy_level "
    "settings_notification_privacy_promise settings_notification_section settings_privacy_full "
    "settings_privacy_full_desc settings_privacy_normal settings_privacy_normal_desc "
    "settings_privacy_strict settings_privacy_strict_desc settings_select_time "
    "settings_system_notifications settings_system_notifications_desc settings_backup_notes_vault "
    "settings_backup_on_every_open settings_backup_open_vault_center settings_compression "
    "settings_compression_hint settings_daily_backup settings_history_checkpoint_interval "
    "settings_history_checkpoint_interval_desc settings_history_enabled settings_history_enabled_desc "
    "settings_history_max_entries settings_history_max_entries_desc settings_history_min_interval "
    "settings_history_min_interval_desc settings_history_retention_days_desc settings_keep_days "
    "settings_max_backup settings_max_backup_hint settings_chat_history_enabled "
    "settings_chat_history_enabled_desc settings_chat_history_max_sessions "
    "settings_chat_history_max_sessions_desc settings_chat_history_retention_days "
    "settings_chat_history_retention_days_desc settings_tag_assistant_enabled "
    "settings_tag_assistant_enabled_desc nearby_settings_title settings_provider settings_pwd "
    "settings_pwd_hint settings_pwd_hint_saved settings_pwd_saved settings_sync_note "
    "settings_sync_per_vault_hint settings_username settings_webdav_nas settings_webdav_url "
    "sync_local_folder_browse sync_local_folder_hint sync_local_folder_multi_device_hint "
    "sync_local_folder_path_label sync_provider_lan_hub sync_provider_local_folder "
    "sync_sub_server_credentials sync_test_connection sync_wizard_skip_cert sync_wizard_skip_cert_hint "
    "ext_all_migrated ext_data_migration ext_dry_run ext_execute ext_migrated ext_migration_desc "
    "ext_migration_running ext_migration_status ext_np_unlocked ext_pending ext_primary_json "
    "ext_primary_json_on ext_requires_np ext_view_report settings_storage_log_desc "
    "settings_storage_log_enabled repair_trash_partial repair_diagnose_result_summary "
    "import_notes_detected import_chat_detected attachment_rename_done attachment_rename_dialog_body "
    "tag_restore_source_stats createdAtReadOnly createdAtWithAction msg_operation_failed "
    "tag_merge_success_msg cleaning_complete tag_restore_done tag_restore_preview "
    "tag_import_success_merged tag_insight_dormant tag_domain_stats ext_migration_progress "
    "settings_time_label settings_auto_lock_minutes sync_conflict_recommend_cloud_more_blocks "
    "sync_conflict_recommend_local_more_blocks section_count_chip_cards section_count_chip "
    "section_export_summary preview_table ai_action_canvas_generated nearby_received_summary_skipped "
    "dizuda_mirror_stats dizuda_source_stats dizuda_moqi_remember_union dizuda_moqi_remember_corrected "
    "dizuda_moqi_remember_created dizuda_moqi_remember_promoted dizuda_moqi_remember_demoted ";

// The key list is one long literal joined from many, each ending in a space so that the keys at
// the seams do not run together. The last space would leave an empty part, which is skipped.
QStringList tableKeys() { return QString::fromLatin1(kTableKeys).split(u' ', Qt::SkipEmptyParts); }

// Gathers what the language answers for each visited key; keys with arguments are called with
// fixed sample values, so two languages can be compared key by key. A key visited twice would
// overwrite its entry and make the map smaller than the expected key count.
std::map<QString, QString> textsOf(const AppLocalizations &s) {
    std::map<QString, QString> texts;
    forEachText(s, [&](const char *key, const QString &text) { texts[QString::fromLatin1(key)] = text; });
    return texts;
}

// Built directly, without a scope or S, so these tests depend on no current language. They are
// constant and shared by the tests below.
const AppLocalizationsEn en{QStringLiteral("en")};
const AppLocalizationsDe de{QStringLiteral("de")};
const AppLocalizationsFr fr{QStringLiteral("fr")};
const AppLocalizationsZh zh{QStringLiteral("zh")};

} // namespace

// The keys are checked from two sides: the total against the generated constant, and the names
// against the list above. A renamed key keeps the total but fails by name, and a key missing from
// one language fails there with that language in the trace.
TEST(TextsTableTest, EveryLanguageAnswersEveryKey) {
    const QStringList keys = tableKeys();
    // This number belongs to the list above and has to change along with it. It catches a key lost
    // while editing the literal, for example when a missing space joins two keys into one.
    ASSERT_EQ(keys.size(), 247);
    // A set drops repeats, so an equal size proves that the keys differ.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 247) << "a key listed twice";
    // The casts give the four pointers one type, without which the braced list could not be
    // deduced.
    for (const AppLocalizations *s : {static_cast<const AppLocalizations *>(&en), static_cast<const AppLocalizations *>(&de),
                                      static_cast<const AppLocalizations *>(&fr), static_cast<const AppLocalizations *>(&zh)}) {
        SCOPED_TRACE(s->localeName.toStdString());
        const auto texts = textsOf(*s);
        // The list does not have to be complete: the constant counts every key, while the loop at
        // the end only asks that the listed ones are among them.
        EXPECT_EQ(int(texts.size()), kAppLocalizationsKeyCount);
        // A text of nothing but spaces counts as missing too.
        for (const auto &[key, text] : texts)
            EXPECT_FALSE(text.trimmed().isEmpty()) << key.toStdString();
        for (const QString &key : keys)
            EXPECT_TRUE(texts.count(key)) << key.toStdString() << " is missing";
    }
}

TEST(TextsTableTest, FrenchIsEnglishButForFiveKeys) {
    // The whole of French that differs from English, among the listed keys. A further French text
    // in the table has to be added here, or the loop below reports its key.
    const std::map<QString, QString> french{{QStringLiteral("settings_title"), QStringLiteral("Paramètres")},
                                            {QStringLiteral("settings_language"), QStringLiteral("Langue")},
                                            {QStringLiteral("lang_system"), QStringLiteral("Langue du système")},
                                            {QStringLiteral("btn_save"), QStringLiteral("Enregistrer")},
                                            {QStringLiteral("btn_close"), QStringLiteral("Fermer")}};
    // Both maps come from the same sample arguments, so texts with counts are comparable as well.
    const auto english = textsOf(en), texts = textsOf(fr);
    for (const QString &key : tableKeys()) {
        const auto it = french.find(key);
        // Works in both directions: "btn_close" must be "Fermer", and "settings_section_sync",
        // which is not in the map, must equal the English text. A key missing from either language
        // makes at() throw, which fails the test.
        EXPECT_EQ(texts.at(key), it == french.end() ? english.at(key) : it->second) << key.toStdString();
    }
}

// Covers what the comparison of whole tables cannot see: which plural form a count selects, where
// each argument lands, and that numbers and line breaks come out unchanged.
TEST(TextsTableTest, CountsAndArgumentsBuildTheirTexts) {
    // `text` is computed while the array is being filled, so the loop only compares, and `what`
    // tells which call went wrong.
    struct Case {
        const char *what;
        QString text;
        QString expected;
    };
    // Each count picks its form on its own: (1, 0) gives "1 card" beside "0 links", and (0, 1) the
    // reverse, so zero takes the plural in English and German, while Chinese has one form. A count
    // can also choose a verb: in German a second count of 1 gives "konnte", 2 gives "konnten".
    // Arguments keep their order while the words move: (3, 7) is 3 conversations and 7 moments,
    // though English names the 7 first. Numbers have no grouping, so 1234 stays "1234", and -5
    // keeps its sign.
    const Case cases[] = {
        {"chip 1/0 en", en.section_count_chip_cards(1, 0), QStringLiteral("1 card · 0 links")},
        {"chip 1/0 de", de.section_count_chip_cards(1, 0), QStringLiteral("1 Karte · 0 Verbindungen")},
        {"chip 1/0 zh", zh.section_count_chip_cards(1, 0), QStringLiteral("1 张卡片 · 0 线")},
        {"chip 0/1 en", en.section_count_chip_cards(0, 1), QStringLiteral("0 cards · 1 link")},
        {"chip 0/1 de", de.section_count_chip_cards(0, 1), QStringLiteral("0 Karten · 1 Verbindung")},
        {"chip 0/1 zh", zh.section_count_chip_cards(0, 1), QStringLiteral("0 张卡片 · 1 线")},
        {"trash 1/2 de", de.repair_trash_partial(1, 2),
         QStringLiteral("1 Notiz in den Papierkorb verschoben; 2 konnten nicht verschoben werden")},
        {"trash 1/2 en", en.repair_trash_partial(1, 2), QStringLiteral("1 note(s) moved to trash; 2 could not be moved")},
        {"trash 2/1 de", de.repair_trash_partial(2, 1),
         QStringLiteral("2 Notizen in den Papierkorb verschoben; 1 konnte nicht verschoben werden")},
        {"lock 15 en", en.settings_auto_lock_minutes(15), QStringLiteral("15 min")},
        {"lock 15 de", de.settings_auto_lock_minutes(15), QStringLiteral("15 Min.")},
        {"lock 15 zh", zh.settings_auto_lock_minutes(15), QStringLiteral("15 分钟")},
        {"lock 1234 en", en.settings_auto_lock_minutes(1234), QStringLiteral("1234 min")},
        {"lock 1234 de", de.settings_auto_lock_minutes(1234), QStringLiteral("1234 Min.")},
        {"chat 1 en", en.import_chat_detected(QStringLiteral("Talkly"), 1),
         QStringLiteral("Recognized as a Talkly export with 1 conversations")},
        {"chat 1 de", de.import_chat_detected(QStringLiteral("Talkly"), 1),
         QStringLiteral("Erkannt als Talkly-Export mit 1 Unterhaltung")},
        {"sources 3,7 en", en.dizuda_source_stats(3, 7), QStringLiteral("From 7 correction moments across 3 conversations")},
        {"sources 3,7 de", de.dizuda_source_stats(3, 7), QStringLiteral("Aus 7 Korrekturmomenten in 3 Unterhaltungen")},
        {"sources 3,7 zh", zh.dizuda_source_stats(3, 7), QStringLiteral("来自 3 段对话中的 7 个纠正时刻")},
        {"created en", en.createdAtWithAction(QStringLiteral("2026-05-01")), QStringLiteral("Created at: 2026-05-01\nClick to modify")},
        {"created de", de.createdAtWithAction(QStringLiteral("1.5.2026")), QStringLiteral("Erstellt: 1.5.2026\nZum Ändern klicken")},
        {"created zh", zh.createdAtWithAction(QStringLiteral("5月1日")), QStringLiteral("创建于：5月1日\n点击修改")},
        {"merge de", de.tag_merge_success_msg(QStringLiteral("Reise"), 1),
         QStringLiteral("Zusammengeführt. 1 Notiz auf „Reise“ aktualisiert.")},
        {"merge en", en.tag_merge_success_msg(QStringLiteral("Trip"), 2), QStringLiteral("Merge complete. 2 notes updated to \"Trip\".")},
        {"merge zh", zh.tag_merge_success_msg(QStringLiteral("旅行"), 2), QStringLiteral("合并成功，已更新 2 篇笔记至「旅行」")},
        {"failed zh", zh.msg_operation_failed(QStringLiteral("E")), QStringLiteral("操作失败: E")},
        {"rename de 1/1", de.attachment_rename_done(1, 1),
         QStringLiteral("1 Anhang in 1 Notiz umbenannt. Bei der nächsten Synchronisierung wird er erneut hochgeladen.")},
        {"rename de 2/3", de.attachment_rename_done(2, 3),
         QStringLiteral("2 Anhänge in 3 Notizen umbenannt. Bei der nächsten Synchronisierung werden sie erneut hochgeladen.")},
        {"received de 1/0", de.nearby_received_summary_skipped(1, 0), QStringLiteral("1 Notiz empfangen (0 übersprungen)")},
        {"remember de", de.dizuda_moqi_remember_union(QStringLiteral("Tee")), QStringLiteral("„Tee“ – noch ein Beleg dafür")},
        {"remember en", en.dizuda_moqi_remember_demoted(QStringLiteral("tea")), QStringLiteral("\"tea\" — less sure now")},
        {"negative", en.settings_auto_lock_minutes(-5), QStringLiteral("-5 min")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.text, c.expected) << c.what;
    // The argument has no line break, so the one counted comes from the text itself, as a real
    // newline character and not as a backslash and an n.
    EXPECT_EQ(en.createdAtWithAction(QStringLiteral("d")).count(u'\n'), 1);
    EXPECT_EQ(de.createdAtWithAction(QStringLiteral("d")).count(u'\n'), 1);
    EXPECT_EQ(zh.createdAtWithAction(QStringLiteral("d")).count(u'\n'), 1);
    // Only the paragraph break is checked here, not the wording. QString counts overlapping
    // matches, so three newlines in a row would give 2 and fail.
    EXPECT_EQ(en.attachment_rename_dialog_body(1, 1, QStringLiteral("2.5")).count(QStringLiteral("\n\n")), 1);
}

// The pseudo language puts a mark at each end of the English text. A text in the window without
// the marks therefore did not come from the translations, and one that lacks its closing mark has
// been cut off.
TEST(TextsTableTest, PseudoLanguageWrapsEnglish) {
    const auto pseudo = makePseudoLocalizations();
    const auto english = textsOf(en), texts = textsOf(*pseudo);
    // Together with the lookup of each key below, equal sizes mean that both languages have
    // exactly the same keys.
    ASSERT_EQ(texts.size(), english.size());
    for (const auto &[key, text] : texts) {
        SCOPED_TRACE(key.toStdString());
        // Fatal, because front() and back() must not be called on an empty text.
        ASSERT_GE(text.size(), 2);
        EXPECT_EQ(text.front(), QChar(kPseudoOpen));
        EXPECT_EQ(text.back(), QChar(kPseudoClose));
        // Takes off one character at each end: "⟦Settings⟧" has 10 characters, and the 8 from
        // index 1 are "Settings".
        EXPECT_EQ(text.mid(1, text.size() - 2), english.at(key));
    }
    // The marks go around the finished text once, not around each count or plural form, and the
    // plural is still chosen by the English rule.
    EXPECT_EQ(pseudo->section_count_chip_cards(1, 2), QStringLiteral("⟦1 card · 2 links⟧"));
}

namespace {

// The initial -1 stands for a run that gave no exit code of its own: the table could not be
// written, the process did not finish, or it crashed. The tests can so tell these from a refusal
// by the generator, which has a code other than 0 and -1.
struct GeneratorRun {
    int exitCode = -1;
    QString errors;
};

// Runs the generator on `table` (written to a fresh folder) and leaves its output in `out`.
GeneratorRun generate(const QTemporaryDir &dir, const QByteArray &table, const QString &out) {
    // The name is the same for every call, so a second run in the same folder replaces the table.
    const QString path = dir.filePath(QStringLiteral("texts.yaml"));
    QFile f(path);
    // Gives -1 with no error text.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(table);
    // Closed before the process starts, since bytes still in the buffer would be missing from what
    // the generator reads.
    f.close();
    QProcess p;
    // Both macros have to expand to string literals, as QStringLiteral takes nothing else. The
    // generator gets the path of the table first and the output folder second.
    p.start(QStringLiteral(ZD_PYTHON), {QStringLiteral(ZD_TEXTS_GENERATOR), path, out});
    // Also false when the process could not be started, for example because the interpreter is not
    // at that path; the message is the same then.
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Gives the killed process time to end before `p` is destroyed, as a QProcess should not
        // be destroyed while its process is running.
        p.waitForFinished(5000);
        return {-1, QStringLiteral("the generator did not finish")};
    }
    // An exit code means something only after a normal exit, so a crash is turned into -1. The
    // error output is passed on in either case.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

// A table with a fault has to stop the build with a message that leads to the fault, and must not
// leave a header that other code could still be compiled against.
TEST(TextsGeneratorTest, RefusesBadTablesNamingTheFault) {
    struct Case {
        const char *what;
        QByteArray table;
        const char *named;
    };
    // Each table breaks one rule: a key given twice, where a plain mapping would silently keep one
    // of the two; a language left out; a placeholder that is not among the arguments; and a plural
    // without its closing bracket. The other languages in each table are in order, so the expected
    // words can only come from the intended fault. None of the tables has a French text, and no
    // message about that is expected.
    const Case cases[] = {
        {"twice", "demo_a:\n  en: A\n  de: A\n  zh: A\ndemo_a:\n  en: B\n  de: B\n  zh: B\n", "'demo_a' is written twice"},
        {"no de", "demo_a:\n  en: A\n  zh: A\n", "'demo_a': no de text"},
        {"unknown arg", "demo_a:\n  args: int count\n  en: \"{count} of {total}\"\n  de: \"{count}\"\n  zh: \"{count}\"\n",
         "{total} is not one of the key's arguments"},
        {"unclosed plural", "demo_a:\n  args: int count\n  en: \"[count|one|many\"\n  de: \"{count}\"\n  zh: \"{count}\"\n",
         "unterminated"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that the check for the header cannot meet output of an
        // earlier one.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString out = dir.filePath(QStringLiteral("out"));
        const GeneratorRun run = generate(dir, c.table, out);
        EXPECT_NE(run.exitCode, 0) << run.errors.toStdString();
        // Without this line a crash or a timeout would pass as a refusal.
        EXPECT_NE(run.exitCode, -1) << run.errors.toStdString();
        // An uncaught Python error also ends with a code other than 0, so only the message shows
        // that the generator recognized the fault.
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.named))) << run.errors.toStdString();
        EXPECT_FALSE(QFile::exists(out + QStringLiteral("/l10n/app_localizations.h")));
    }
}

// Compares pieces of the generated sources as text; they are not compiled here. A change in how
// the generator lays out its code therefore needs a change here too, even when the meaning stays
// the same.
TEST(TextsGeneratorTest, WritesTheClassesOfAGoodTable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out"));
    // One key of each kind: a fixed text in all four languages, and a text with a number and a
    // string whose German form has a plural. The second has no French text, which is allowed,
    // while a missing German one is refused.
    const GeneratorRun run = generate(dir,
                             "demo_title:\n  en: Title\n  de: Titel\n  zh: 标题\n  fr: Titre\n"
                             "demo_count:\n  args: int count, text name\n  en: \"{count} in {name}\"\n"
                             "  de: \"[count|{count} Notiz|{count} Notizen] in {name}\"\n  zh: \"{name} 中有 {count} 篇\"\n",
                             out);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // A file that was not written reads as empty, so the checks for its contents fail instead of
    // passing unnoticed.
    const auto read = [&](const QString &name) {
        QFile f(out + u'/' + name);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const QString header = read(QStringLiteral("l10n/app_localizations.h"));
    // A text without arguments is read from an array by its position in the table, here 0 for the
    // first key. One with arguments becomes a virtual method that each language implements; "int"
    // turns into qint64 and "text" into a reference to a constant QString.
    EXPECT_TRUE(header.contains(QStringLiteral("QString demo_title() const { return textAt(0); }"))) << header.toStdString();
    EXPECT_TRUE(header.contains(QStringLiteral("virtual QString demo_count(qint64 count, const QString &name) const = 0;")));
    // Both kinds of key are counted.
    EXPECT_TRUE(header.contains(QStringLiteral("kAppLocalizationsKeyCount = 2;")));
    const QString german = read(QStringLiteral("app_localizations_de.cpp"));
    EXPECT_TRUE(german.contains(QStringLiteral("QString AppLocalizationsDe::demo_count(qint64 count, const QString &name) const {")))
        << german.toStdString();
    // The plural "[count|one|many]" becomes a choice on count == 1: 1 gives "1 Notiz", while 0 and
    // 2 give "0 Notizen" and "2 Notizen". The placeholder inside each form is filled in
    // separately.
    EXPECT_TRUE(german.contains(QStringLiteral("(count == 1 ? QString(QString::number(count) + QStringLiteral(\" Notiz\")) : "
                                               "QString(QString::number(count) + QStringLiteral(\" Notizen\")))")))
        << german.toStdString();
    // The words between two placeholders stay a literal with both spaces, and the text argument is
    // appended as it is.
    EXPECT_TRUE(german.contains(QStringLiteral("QStringLiteral(\" in \") + QString(name)")));
    // The number after each text is its length in UTF-16 units: 5 for "Titre" and 2 for the two
    // Chinese characters below, not their 6 bytes in UTF-8.
    EXPECT_TRUE(read(QStringLiteral("app_localizations_fr.cpp")).contains(QStringLiteral("{u\"Titre\", 5}, // demo_title")));
    EXPECT_TRUE(read(QStringLiteral("app_localizations_zh.cpp")).contains(QStringLiteral("{u\"标题\", 2}, // demo_title")));
    const QString pseudo = read(QStringLiteral("app_localizations_pseudo.cpp"));
    // Shows the sample arguments used when all texts are visited: 3 for a number and "X" for a
    // text.
    EXPECT_TRUE(pseudo.contains(QStringLiteral("visit(\"demo_count\", s.demo_count(3, QStringLiteral(\"X\")));"))) << pseudo.toStdString();
    // A rough check that no expression was left open. It works because the texts of this table
    // contain no braces or parentheses of their own once the placeholders are replaced.
    EXPECT_EQ(german.count(u'{'), german.count(u'}'));
    EXPECT_EQ(german.count(u'('), german.count(u')'));
}
