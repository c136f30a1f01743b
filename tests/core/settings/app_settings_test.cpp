// The settings record: reading rules of older and hand-edited files, copies, image
// compression modes, per-vault unlock modes and canonical vault paths.
#include "core/settings/app_settings.h"
#include "core/settings/vault_paths.h"

#include "utils/json_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// Parses the literal and hands it to fromJson. The parse result is dereferenced unchecked, so
// every text passed in must be valid JSON; these tests vary keys and value types, not syntax.
AppSettings read(const char *json) {
    return AppSettings::fromJson(*parseJson(QByteArray(json)));
}

// Each value but one has the wrong type for its key, at the top level and in nested sections.
// firstLineIndent is the exception: it gets a proper false because the closing comparison with a
// default record covers every compared field, and the value read for that key when it is missing
// is treated apart in the service tests too.
TEST(AppSettingsRead, MissingOrMistypedKeysTakeTheirDefaults) {
    const AppSettings defaults;
    const AppSettings s = read(R"({"autoLockMinutes":"ten","enableMultiTab":"no","themeMode":7,)"
                               R"("ai":"not an object","editor":{"size":"big","firstLineIndent":false},)"
                               R"("pageLayout":[],"weights":{"title":null}})");
    EXPECT_EQ(s.autoLockMinutes, 15);
    EXPECT_TRUE(s.enableMultiTab); // anything but false reads as true
    EXPECT_EQ(s.themeMode, QStringLiteral("system"));
    EXPECT_EQ(s.aiProviderType, QStringLiteral("ollama"));
    // 16.5 and 5.0 have exact binary forms, so plain equality is enough for these doubles.
    EXPECT_EQ(s.editorFontSize, 16.5);
    EXPECT_EQ(s.searchWeightTitle, 5.0);
    EXPECT_TRUE(s == defaults);
}

// The two groups of switches lean opposite ways. One that is off by default turns on only for the
// JSON value true, so the text "true" and the number 1 leave it off; one that is on by default
// turns off only for the JSON value false.
TEST(AppSettingsRead, OnlyAStoredTrueCountsForOffByDefaultSwitches) {
    EXPECT_FALSE(read(R"({"tagAssistantEnabled":"true","storageLogEnabled":1})").tagAssistantEnabled);
    EXPECT_FALSE(read(R"({"storageLogEnabled":1})").storageLogEnabled);
    EXPECT_TRUE(read(R"({"tagAssistantEnabled":true})").tagAssistantEnabled);
    EXPECT_FALSE(read(R"({"enableMultiTab":false})").enableMultiTab);
    EXPECT_FALSE(read(R"({"autoBackupEnabled":false})").autoBackupEnabled);
    // The number 0 is not the JSON false, so a switch that is on by default stays on.
    EXPECT_TRUE(read(R"({"autoBackupEnabled":0})").autoBackupEnabled);
}

// Fractions are cut, not rounded: 2.9 gives 2 and 12.7 gives 12, where rounding would give 3 and
// 13.
TEST(AppSettingsRead, NumbersAreTruncatedToIntegersAndListsTurnItemsIntoText) {
    const AppSettings s = read(R"({"lastActiveTabIndex":2.9,"semanticSearch":{"maxResults":12.7},)"
                               R"("openedNotePaths":["/a.md",3,true,null,{"x":1}],"lanHubPort":8443.0})");
    EXPECT_EQ(s.lastActiveTabIndex, 2);
    EXPECT_EQ(s.semanticMaxResults, 12);
    // Five items give four texts: the null is dropped, the number and the boolean take their JSON
    // spelling, and the object is kept as compact JSON text.
    EXPECT_EQ(s.openedNotePaths,
              (QStringList{QStringLiteral("/a.md"), QStringLiteral("3"), QStringLiteral("true"), QStringLiteral(R"({"x":1})")}));
    // The file says 8443.0, which the parser holds as a floating-point number; a whole value in
    // that form still reads as an integer.
    EXPECT_EQ(s.lanHubPort, 8443);
}

// Covers keys that changed name or place over time. Where an old and a new form stand side by side
// the new one decides, and the old one counts only when the new one is missing.
TEST(AppSettingsRead, OlderFilesAndHandEditedValues) {
    // Sections had two switches of their own once.
    EXPECT_TRUE(read(R"({"sectionColumnsEnabled":false,"sectionFreeLayoutEnabled":true})").sectionsEnabled);
    // Both old switches must be off for the merged switch to be off; the case above has one of
    // them on, and that is enough to keep sections enabled.
    EXPECT_FALSE(read(R"({"sectionColumnsEnabled":false,"sectionFreeLayoutEnabled":false})").sectionsEnabled);
    // Once the new key is present the old ones are not consulted, so an old true cannot bring
    // sections back.
    EXPECT_FALSE(read(R"({"sectionsEnabled":false,"sectionColumnsEnabled":true})").sectionsEnabled);
    EXPECT_TRUE(read("{}").sectionsEnabled);

    // A margin side missing from the file takes the single margin.
    const AppSettings m = read(R"({"pageLayout":{"marginMm":20,"marginTopMm":10}})");
    // Only the top side has a value of its own, 10; the other three fall back to marginMm, 20.
    EXPECT_EQ(m.pageMarginTopMm, 10);
    EXPECT_EQ(m.pageMarginRightMm, 20);
    EXPECT_EQ(m.pageMarginBottomMm, 20);
    EXPECT_EQ(m.pageMarginLeftMm, 20);
    // The single margin is written as the mean of the sides, so the 20 that was read comes back as
    // 70 / 4 = 17.5. Dividing by 4.0 keeps the half that an integer division would lose.
    EXPECT_EQ(jsonDouble(m.toJson()["pageLayout"], "marginMm"), (10 + 20 + 20 + 20) / 4.0);

    // Sync texts are trimmed.
    const AppSettings t = read(R"({"webdavUrl":"  https://dav.example/x  ","webdavUser":" me ","localFolderPath":" /s ",)"
                               R"("backupDir":"\t/b\n"})");
    EXPECT_EQ(t.webdavUrl, QStringLiteral("https://dav.example/x"));
    EXPECT_EQ(t.webdavUser, QStringLiteral("me"));
    EXPECT_EQ(t.localFolderPath, QStringLiteral("/s"));
    // The raw literal holds the escapes \t and \n, which the JSON parser turns into a real tab and
    // line feed; trimming therefore has to cover more than spaces.
    EXPECT_EQ(t.backupDir, QStringLiteral("/b"));

    // Keys some files keep at the top level.
    const AppSettings top = read(R"({"headerDensity":"compact","calFilterReminders":false})");
    EXPECT_EQ(top.headerDensity, QStringLiteral("compact"));
    EXPECT_FALSE(top.calFilterReminders);
    EXPECT_TRUE(top.calFilterNotes);
    const AppSettings nested = read(R"({"headerDensity":"compact","pageLayout":{"headerDensity":"cozy"},)"
                                    R"("calFilterReminders":false,"calendarFilters":{"dueDates":false}})");
    // The same key inside pageLayout wins over the one at the top level.
    EXPECT_EQ(nested.headerDensity, QStringLiteral("cozy"));
    // The top-level false is ignored as soon as a calendarFilters object exists, even though that
    // object says nothing about reminders. The missing entry takes its default, true, and not the
    // older top-level value.
    EXPECT_TRUE(nested.calFilterReminders);
    EXPECT_FALSE(nested.calFilterDueDates);

    // Secrets of an older file are taken into memory.
    const AppSettings k = read(R"({"ai":{"apiKey":"a","backupApiKey":"b","embeddingApiKey":"c","agentApiToken":"d"}})");
    // Joining the four texts checks them in one comparison and also shows a swap: two keys read
    // into each other's fields would give another order than "abcd".
    EXPECT_EQ(k.aiApiKey + k.aiBackupApiKey + k.aiEmbeddingApiKey + k.aiAgentApiToken, QStringLiteral("abcd"));
    // Reading and writing differ on purpose here: the record holds the four secrets, but its JSON
    // form has no key for them, so a save cannot carry them back into the file.
    const Json written = k.toJson();
    for (const char *key : {"apiKey", "backupApiKey", "embeddingApiKey", "agentApiToken"})
        EXPECT_FALSE(written["ai"].contains(key)) << key;
}

// One entry that does not read costs only itself. Its neighbours are kept, so a single broken
// record does not empty the whole list or map.
TEST(AppSettingsRead, ListsOfRecordsDropWhatDoesNotRead) {
    const AppSettings s = read(R"({"connectionProfiles":[{"id":"w1","kind":"webdav"},{"id":"","kind":"ai"},)"
                               R"({"id":"x","kind":"ftp"},{"kind":"ai"},"junk",{"id":"a1","kind":"ai","name":"A"}],)"
                               R"("extraSyncBindings":[{"provider":"webdav"},3,{}],)"
                               R"("kindThemes":{"journal":{"paper_color":"#FFF"},"empty":{},"bad":"x"},)"
                               R"("kindCustomizations":{"journal":{"displayNameEn":"Diary"}},)"
                               R"("vaultUnlockModes":{"/v":"biometric","/w":5},)"
                               R"("ai":{"agentApiDisabledVaults":["k1","k1",2,"k2"]}})");
    // Of six entries two remain. Dropped are the one with an empty id, the one of unknown kind
    // "ftp", the one without an id and the plain text. This is an ASSERT because the next lines
    // index the list.
    ASSERT_EQ(s.connectionProfiles.size(), 2);
    EXPECT_EQ(s.connectionProfiles[0].get()["id"], "w1");
    // The survivors keep their order in the file: "a1" was the last of six and is now the second
    // of two.
    EXPECT_EQ(s.connectionProfiles[1].get()["name"], "A");
    // The number and the empty object are dropped; only the entry that names a provider stays.
    EXPECT_EQ(s.extraSyncBindings.size(), 1);
    // A theme without entries is dropped just like one that is not an object, so the map holds
    // only kinds that have something set.
    EXPECT_EQ(s.kindThemes.keys(), QStringList{QStringLiteral("journal")});
    EXPECT_EQ(s.kindCustomizations.value(QStringLiteral("journal")).displayNameEn, QStringLiteral("Diary"));
    EXPECT_FALSE(s.kindCustomizations.value(QStringLiteral("journal")).displayNameZh);
    // A name that was not given stays unset and is left out when written, rather than being stored
    // as null or as an empty text.
    EXPECT_EQ(s.kindCustomizations.value(QStringLiteral("journal")).toJson(), (Json{{"displayNameEn", "Diary"}}));
    EXPECT_EQ(s.vaultUnlockModes.size(), 1);
    // Four items give two: the repeated "k1" collapses in the set and the number 2 is skipped, not
    // turned into text as in openedNotePaths.
    EXPECT_EQ(s.aiAgentApiDisabledVaults, (QSet<QString>{QStringLiteral("k1"), QStringLiteral("k2")}));
}

// Window fields are optionals, so a record that has not stored a position differs from one with a
// position of zero. The remaining checks pin the default sections as whole objects, which also
// reveals an extra or missing key.
TEST(AppSettingsWrite, WindowPositionIsWrittenOnlyWhenSetAndRememberAlways) {
    AppSettings s;
    Json j = s.toJson();
    EXPECT_EQ(j["windowLayout"], (Json{{"remember", true}}));
    s.mainWindowWidth = 1200;
    // A stored false is not the same as unset: the key "maximized" must appear in the output
    // although its value is false.
    s.mainWindowMaximized = false;
    j = s.toJson();
    EXPECT_EQ(j["windowLayout"], (Json{{"remember", true}, {"width", 1200.0}, {"maximized", false}}));
    EXPECT_EQ(j["imageCompression"], (Json{{"enabled", true}, {"autoCompress", false}, {"quality", 80}, {"thresholdKb", 500}}));
    EXPECT_EQ(j["updateCheck"], (Json{{"autoCheck", true}, {"lastCheckMs", 0}}));
    EXPECT_EQ(j["calendarFilters"], (Json{{"notes", true}, {"reminders", true}, {"dueDates", true}}));
    EXPECT_EQ(j["editor"]["paperColorHex"], "#EFF3E8");
    EXPECT_EQ(j["ai"]["agentApiPort"], 9721);
}

// A patch holds an optional for each field it may replace, and only the filled ones are applied to
// a copy. Designated initialisers must follow the declaration order of the patch members, so
// reordering those can break callers such as the last one here.
TEST(AppSettingsCopy, CopyWithReplacesOnlyTheGivenFields) {
    const AppSettings base;
    AppSettingsPatch p;
    p.autoLockMinutes = 5;
    p.webdavUrl = QStringLiteral("https://x");
    p.editorCustomPresets = QStringLiteral("[{}]");
    const AppSettings c = base.copyWith(p);
    EXPECT_EQ(c.autoLockMinutes, 5);
    EXPECT_EQ(c.webdavUrl, QStringLiteral("https://x"));
    EXPECT_EQ(c.editorCustomPresets, QStringLiteral("[{}]"));
    // copyWith works on a copy, so the record it is called on keeps its 15 minutes.
    EXPECT_EQ(base.autoLockMinutes, 15);
    // The expected record is built by plain assignment and compared as a whole, so a field that
    // copyWith lost or altered on the side would show, not just the three that were patched.
    AppSettings expected = base;
    expected.autoLockMinutes = 5;
    expected.webdavUrl = QStringLiteral("https://x");
    expected.editorCustomPresets = QStringLiteral("[{}]");
    EXPECT_TRUE(c == expected);
    // None keeps the value; the empty text clears an id.
    AppSettingsPatch keep;
    EXPECT_TRUE(c.copyWith(keep) == c);
    AppSettingsPatch clear;
    // Assigning an empty QString fills the optional, which makes it a value to apply. Leaving the
    // member untouched would keep the old address instead.
    clear.webdavUrl = QString();
    EXPECT_EQ(c.copyWith(clear).webdavUrl, QString());
    // Designated initialisers read like named arguments.
    const AppSettings d = base.copyWith({.themeMode = QStringLiteral("dark"), .enableMultiTab = false});
    EXPECT_EQ(d.themeMode, QStringLiteral("dark"));
    EXPECT_FALSE(d.enableMultiTab);
}

// The mode is not stored by itself but follows from the stored switches for enabled and
// auto-compress: a default record is enabled without auto-compress, which reads as ask.
TEST(AppSettingsCopy, ImageCompressionModes) {
    const AppSettings s;
    EXPECT_EQ(s.imageCompressionMode(), ImageCompressionMode::ask);
    const AppSettings always = s.withImageCompressionMode(ImageCompressionMode::always);
    EXPECT_EQ(always.imageCompressionMode(), ImageCompressionMode::always);
    // Starts from always, not from the defaults, so that the auto-compress switch is already on
    // when compression is turned off.
    const AppSettings never = always.withImageCompressionMode(ImageCompressionMode::never);
    EXPECT_EQ(never.imageCompressionMode(), ImageCompressionMode::never);
    EXPECT_TRUE(never.imageAutoCompress); // auto-compress is kept
    // The record still carries auto-compress from the always mode, so going to ask has to clear
    // that switch as well as enable compression; with both on the mode would read as always.
    EXPECT_EQ(never.withImageCompressionMode(ImageCompressionMode::ask).imageCompressionMode(), ImageCompressionMode::ask);

    // A remembered yes sets the mode and takes over the quality that was picked with it.
    const AppSettings yes = s.rememberCompressionChoice(60, true);
    EXPECT_EQ(yes.imageCompressionMode(), ImageCompressionMode::always);
    EXPECT_EQ(yes.imageCompressionQuality, 60);
    const AppSettings no = s.rememberCompressionChoice(60, false);
    EXPECT_EQ(no.imageCompressionMode(), ImageCompressionMode::never);
    // With a remembered no the quality is left alone: the 60 passed in is dropped and the default
    // 80 stays.
    EXPECT_EQ(no.imageCompressionQuality, 80);
}

// Gives each test a real folder real/vault and a link named link that points at real, so one vault
// can be reached under two paths. The tests compare against root, which must itself be free of
// links.
class VaultPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The temporary folder may itself lie behind a link, as on macOS. Resolving it once here
        // lets the expected paths be built by simply appending to root.
        root = QFileInfo(dir.path()).canonicalFilePath();
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("real/vault")));
        // The link stands for the parent folder, not for the vault, so resolving has to work for a
        // link in the middle of a path.
        ASSERT_TRUE(QFile::link(root + QStringLiteral("/real"), root + QStringLiteral("/link")));
    }
    // Removes the folder tree when the fixture is destroyed, so it has to live as long as the test
    // uses root.
    QTemporaryDir dir;
    QString root;
};

// Canonical paths are used as keys, so two spellings that came out differently would count as two
// vaults.
TEST_F(VaultPathTest, SpellingsOfOneFolderShareOneCanonicalForm) {
    const QString canonical = root + QStringLiteral("/real/vault");
    EXPECT_EQ(canonVaultPath(canonical), canonical);
    EXPECT_EQ(canonVaultPath(root + QStringLiteral("/link/vault")), canonical);
    // The folder x does not exist; "x/.." is still taken out, along with "./" and the closing
    // slash, which leaves link/vault and then real/vault.
    EXPECT_EQ(canonVaultPath(root + QStringLiteral("/link/./x/../vault/")), canonical);
    // A folder that does not exist yet: links resolved on the part that exists.
    EXPECT_EQ(canonVaultPath(root + QStringLiteral("/link/new/deeper")), root + QStringLiteral("/real/new/deeper"));
    // Relative paths are made absolute; case is kept.
    EXPECT_EQ(canonVaultPath(QStringLiteral("rel/Vault")), QDir::cleanPath(QDir::currentPath() + QStringLiteral("/rel/Vault")));
    // A backslash counts as a separator, and the capital V is kept even though the folder was
    // created as "vault".
    EXPECT_EQ(canonVaultPath(root + QStringLiteral("/real\\Vault")), root + QStringLiteral("/real/Vault"));
    // A blank text gives an empty key. Made absolute like other relative paths, it would stand for
    // the current folder.
    EXPECT_EQ(canonVaultPathForKey(QStringLiteral("  ")), QString());
    EXPECT_EQ(canonVaultPathForKey(root + QStringLiteral("/link/vault")), canonical);
}

// Both the setter and the getters bring the path into canonical form first, so callers may pass
// whichever spelling they have.
TEST_F(VaultPathTest, UnlockModesAreKeyedByCanonicalPath) {
    const AppSettings s;
    // Without a path there is nothing to look up and the answer is the default mode, password.
    EXPECT_EQ(s.getUnlockModeForVault(QString()), QStringLiteral("password"));
    const AppSettings b = s.withVaultUnlockMode(root + QStringLiteral("/link/vault"), QStringLiteral("biometric"));
    // The mode was set through the link, yet the stored key is the resolved folder.
    EXPECT_EQ(b.vaultUnlockModes.keys(), QStringList{root + QStringLiteral("/real/vault")});
    EXPECT_EQ(b.getUnlockModeForVault(root + QStringLiteral("/real/vault/")), QStringLiteral("biometric"));
    EXPECT_TRUE(b.requireBiometricFor(root + QStringLiteral("/real/vault")));
    EXPECT_TRUE(b.wantKeychainFor(root + QStringLiteral("/real/vault")));
    // A mode belongs to exactly one folder: real contains the vault but does not take over its
    // mode.
    EXPECT_FALSE(b.wantKeychainFor(root + QStringLiteral("/real")));

    // Inserting straight into the map skips the canonical form, as a map read from an older file
    // may hold it. The map now has three entries, two of which mean the same vault.
    AppSettings legacy = b;
    legacy.vaultUnlockModes.insert(root + QStringLiteral("/link/vault"), QStringLiteral("password")); // another spelling
    legacy.vaultUnlockModes.insert(QStringLiteral("/elsewhere"), QStringLiteral("biometric"));
    const AppSettings t = legacy.withVaultUnlockMode(root + QStringLiteral("/real/vault"), QStringLiteral("trust_device"));
    // Setting a mode removes the entries for other spellings of that vault before one is stored:
    // three entries become two, the vault and /elsewhere. A left-over "password" under the link
    // could otherwise contradict the new mode.
    EXPECT_EQ(t.vaultUnlockModes.size(), 2);
    EXPECT_EQ(t.getUnlockModeForVault(root + QStringLiteral("/link/vault")), QStringLiteral("trust_device"));
    EXPECT_FALSE(t.requireBiometricFor(root + QStringLiteral("/real/vault")));
    EXPECT_EQ(t.vaultUnlockModes.value(QStringLiteral("/elsewhere")), QStringLiteral("biometric"));
}

// The first half compares the vault left with the one entered; the second half lists the ways one
// path may be written, working on text alone since folders such as /tmp/v were not created here.
TEST_F(VaultPathTest, EnteredKindAndSpellings) {
    EXPECT_EQ(vaultEnteredKind(std::nullopt, root), VaultEnteredKind::opened);
    // A blank previous path counts as none, so this is a first opening and not a switch.
    EXPECT_EQ(vaultEnteredKind(QStringLiteral("  "), root), VaultEnteredKind::opened);
    // Both sides are compared in canonical form. As plain text the two paths differ and would look
    // like a switch.
    EXPECT_EQ(vaultEnteredKind(root + QStringLiteral("/link/vault"), root + QStringLiteral("/real/vault")),
              VaultEnteredKind::reopened);
    EXPECT_EQ(vaultEnteredKind(root + QStringLiteral("/real"), root + QStringLiteral("/real/vault")), VaultEnteredKind::switched);

    EXPECT_EQ(vaultPathSpellings(QStringLiteral("  ")), QStringList());
    // The text is trimmed, and a path outside the aliased system folders has one spelling only.
    EXPECT_EQ(vaultPathSpellings(QStringLiteral(" /Users/me/v ")), QStringList{QStringLiteral("/Users/me/v")});
    // On macOS /var, /tmp and /etc are links into /private. The spelling that was given comes
    // first and its counterpart second, whichever of the two was passed.
    EXPECT_EQ(vaultPathSpellings(QStringLiteral("/private/var/x")),
              (QStringList{QStringLiteral("/private/var/x"), QStringLiteral("/var/x")}));
    EXPECT_EQ(vaultPathSpellings(QStringLiteral("/tmp/v")), (QStringList{QStringLiteral("/tmp/v"), QStringLiteral("/private/tmp/v")}));
    EXPECT_EQ(vaultPathSpellings(QStringLiteral("/etc/v")).size(), 2);
    // The prefix must end at a folder boundary: "/variable" begins with the letters of "/var" but
    // does not lie inside it.
    EXPECT_EQ(vaultPathSpellings(QStringLiteral("/variable/v")).size(), 1);
}

TEST(SanitizeFullwidthUrl, ReplacesTheNineFullWidthForms) {
    // The text holds all nine replaced characters. The percent sign is only swapped for its ASCII
    // form: "％20" becomes "%20" and is not decoded to a space.
    const SanitizedUrl out = sanitizeFullwidthUrl(QStringLiteral("https：／／dav．example．com／a？b＝1＆c＝％20＃top＠me"));
    EXPECT_EQ(out.text, QStringLiteral("https://dav.example.com/a?b=1&c=%20#top@me"));
    EXPECT_TRUE(out.changed);
    // Other characters outside ASCII, such as the Chinese path here, are kept, and the flag tells
    // a caller that nothing was altered.
    const SanitizedUrl same = sanitizeFullwidthUrl(QStringLiteral("https://dav.example.com/中文"));
    EXPECT_EQ(same.text, QStringLiteral("https://dav.example.com/中文"));
    EXPECT_FALSE(same.changed);
}

} // namespace

#include "core/settings/ai_language.h"

namespace {

// One row: an interface locale and what the three language functions must return for it.
struct ReplyCase {
    const char *locale;
    const char *code;
    // Differs from code for German only, where replies are in German but this value falls back to
    // "en".
    const char *effective;
    // Set only where the reply language is neither Chinese nor English; the rows for those two
    // expect no name.
    std::optional<QString> name;
};

class AiLanguageTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(AiLanguageTest, ReplyLanguageFollowsTheInterfaceLocale) {
    AppSettings s;
    s.locale = QLatin1String(GetParam().locale);
    EXPECT_EQ(effectiveAiReplyLanguageCode(s), QLatin1String(GetParam().code));
    EXPECT_EQ(effectiveAiLanguageCode(s), QLatin1String(GetParam().effective));
    EXPECT_EQ(aiReplyLanguageName(s), GetParam().name);
}

// The rows cover both separators, a script part and upper case, since only the language part
// decides. For example "de_AT" gives code "de", effective "en" and the name German, while "fr_FR"
// and "ja" fall back to English in both codes.
INSTANTIATE_TEST_SUITE_P(Table, AiLanguageTest,
                         ::testing::Values(ReplyCase{"zh_CN", "zh", "zh", std::nullopt},
                                           ReplyCase{"zh-Hant-TW", "zh", "zh", std::nullopt},
                                           ReplyCase{"en", "en", "en", std::nullopt},
                                           ReplyCase{"de_AT", "de", "en", QStringLiteral("German")},
                                           ReplyCase{"DE", "de", "en", QStringLiteral("German")},
                                           ReplyCase{"fr_FR", "en", "en", std::nullopt},
                                           ReplyCase{"ja", "en", "en", std::nullopt}));

TEST(AiLanguage, SystemLocaleAndOutputCodes) {
    AppSettings s;
    s.locale = QStringLiteral("system");
    // The expected value is computed from the locale of the machine running the test, so the check
    // holds wherever it runs.
    const QString fromSystem = aiOutputLanguageCode(QLocale::system().name());
    EXPECT_EQ(effectiveAiReplyLanguageCode(s), fromSystem);
    // An empty locale is treated like "system", so a record without a choice follows the machine.
    s.locale = QString();
    EXPECT_EQ(effectiveAiReplyLanguageCode(s), fromSystem);

    // "iw" is the former ISO 639 code for Hebrew and is mapped to the current "he".
    EXPECT_EQ(languagePart(QStringLiteral("iw_IL")), QStringLiteral("he"));
    EXPECT_EQ(aiOutputLanguageCode(QStringLiteral("de-CH")), QStringLiteral("de"));
    EXPECT_EQ(aiOutputLanguageCode(QStringLiteral("pt_BR")), QStringLiteral("en"));
    EXPECT_EQ(aiOutputLanguageName(QStringLiteral("de")), QStringLiteral("German"));
    EXPECT_FALSE(aiOutputLanguageName(QStringLiteral("fr")));
    EXPECT_FALSE(aiOutputLanguageName(QStringLiteral("zh_TW")));
    // Stops here if the table has another size, because the next line reads its second entry.
    ASSERT_EQ(kShippedAppLanguages.size(), 3u);
    EXPECT_STREQ(kShippedAppLanguages[1].nativeName, "中文");
    EXPECT_FALSE(kFrenchAppLanguage.shipped);
    // French is passed over, and "de-CH" matches by its language part. It is returned as it was
    // given, with the region, and "zh" is not reached.
    EXPECT_EQ(firstShippedLocale({QStringLiteral("fr_FR"), QStringLiteral("de-CH"), QStringLiteral("zh")}),
              QStringLiteral("de-CH"));
    EXPECT_EQ(firstShippedLocale({QStringLiteral("fr_FR"), QStringLiteral("ja")}), QStringLiteral("en"));
    EXPECT_EQ(firstShippedLocale({}), QStringLiteral("en"));
}

// Only a switch has a text of its own; a reopened vault and a missing kind share the opening text.
TEST(VaultSplash, SwitchingOrOpening) {
    EXPECT_EQ(vaultSplashLoadingText(VaultEnteredKind::switched), QStringLiteral("Switching vault…"));
    EXPECT_EQ(vaultSplashLoadingText(VaultEnteredKind::reopened), QStringLiteral("Opening vault…"));
    EXPECT_EQ(vaultSplashLoadingText(std::nullopt), QStringLiteral("Opening vault…"));
}

// mistypedKeys reports the dotted path of each value of the wrong type, while fromJson silently
// uses the default for it. Both are checked on the same kind of input so that report and reading
// agree.
TEST(AppSettingsTypes, MistypedValuesAreNamedAndKeepTheirDefaults) {
    const struct {
        const char *file;
        QStringList mistyped;
    } cases[] = {
        {R"({"ai":{"ghostTextEnabled":true,"embeddingModel":"m"},"aiMaxToolRounds":25})", {}},
        {R"({"ai":{"ghostTextEnabled":"no"}})", {"ai.ghostTextEnabled"}},
        {R"({"aiToolCallingEnabled":"true","aiContextCharLimit":"16K"})", {"aiToolCallingEnabled", "aiContextCharLimit"}},
        {R"({"ai":{"agentApiDisabledVaults":"/v"},"activeAiEmbeddingProfileId":3})",
         {"ai.agentApiDisabledVaults", "activeAiEmbeddingProfileId"}},
        // A missing profile is stored as null: no wrong type.
        {R"({"activeAiEmbeddingProfileId":null,"aiMaxToolRounds":12.0})", {}},
    };
    for (const auto &c : cases) {
        const Json app = Json::parse(c.file);
        QStringList got = AppSettings::mistypedKeys(app);
        // Both lists are sorted because the order of the report is not part of what is checked;
        // want is a copy since the table is const.
        got.sort();
        QStringList want = c.mistyped;
        want.sort();
        EXPECT_EQ(got, want) << c.file;
    }
    const AppSettings s = AppSettings::fromJson(Json::parse(R"({"ai":{"ghostTextEnabled":"no"},"aiContextCharLimit":"16K"})"));
    EXPECT_TRUE(s.aiGhostTextEnabled);
    // "16K" is not read as a number in part, which would give 16; the whole value is refused and
    // the default 8000 stands.
    EXPECT_EQ(s.aiContextCharLimit, 8000);
}

} // namespace

namespace zd {
namespace {

// One screen's change laid over settings that changed elsewhere meanwhile: only the fields
// the screen changed are taken, every other field keeps the newer value.
TEST(AppSettingsChanges, OnlyTheFieldsChangedAreTakenOverNewerSettings) {
    // before and after are the screen's two snapshots. Their difference is what the screen
    // changed: a tab number, one kind theme and the preset text.
    AppSettings before;
    AppSettings after = before;
    after.toolboxLastTab = 4;
    after.kindThemes.insert(QStringLiteral("task"), JsonBox(Json{{"paper_style", "grid"}}));
    after.editorCustomPresets = QStringLiteral("[{\"id\":\"p1\"}]");

    AppSettings stored = before;
    stored.autoLockMinutes = 42;          // changed elsewhere
    stored.editorFontSize = 21;           // changed elsewhere, untouched by the screen
    // autoLockMinutes is equal in before and after, so the stored 42 stays. Saving after as a
    // whole would have put the default 15 back.
    const AppSettings merged = stored.withChanges(before, after);
    EXPECT_EQ(merged.toolboxLastTab, 4);
    EXPECT_EQ(merged.kindThemes, after.kindThemes);
    EXPECT_EQ(merged.editorCustomPresets, after.editorCustomPresets);
    EXPECT_EQ(merged.autoLockMinutes, 42);
    EXPECT_EQ(merged.editorFontSize, 21);
    // Two equal snapshots have no difference, so the stored record comes back unchanged although
    // it differs from them.
    EXPECT_EQ(stored.withChanges(before, before), stored) << "no change changes nothing";
}

} // namespace
} // namespace zd
