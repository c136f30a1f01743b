/*
 * Checks how a language setting and the device's locale turn into the texts a window shows. A
 * setting is split into an optional RequestedLocale, resolved against the offered locales and
 * loaded by a LocalizationScope; S::init then finds that scope from an object near it and stores
 * its translations for S::current. The device locale override and the current translations are
 * shared by all tests, so the fixture resets both after each one. Other tests check the lookup of
 * a class by locale, the delegate and Qt's own texts.
 */
#include "core/diagnostics/diagnostic_log.h"
#include "l10n/app_localizations_languages.h"
#include "l10n/localization_scope.h"
#include "utils/errors.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <typeinfo>

using namespace zd;

namespace {

// Without this reset a test would start with the language of the one before it, and the test that
// needs S to have no current translations would depend on the order of the tests.
class LocalizationTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Takes the override away rather than setting some default locale.
        LocalizationScope::setDeviceLocaleForTesting(std::nullopt);
        S::resetForTesting();
    }
};

// The class the window ends up with for a language setting and a device locale.
QString windowLanguage(const QString &setting, const QLocale &device) {
    // Set before the scope resolves, because a setting without a language of its own falls back to
    // the device.
    LocalizationScope::setDeviceLocaleForTesting(device);
    QObject root;
    auto *scope = new LocalizationScope(&root);
    // A sibling of the scope, so init has to find the translations by way of the common parent, as
    // a widget deep in a window would.
    QObject child(&root);
    scope->resolveAndLoad(requestedLocaleFromSetting(setting));
    // Has to follow resolveAndLoad, which chooses the translations that init stores.
    S::init(&child);
    return S::current().localeName;
}

} // namespace

TEST_F(LocalizationTest, LookupIgnoresCountryAndScript) {
    struct Case {
        QLocale locale;
        // A reference, since type_info cannot be copied.
        const std::type_info &type;
        const char *name;
    };
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Austria), typeid(AppLocalizationsDe), "de"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), typeid(AppLocalizationsEn), "en"},
        {QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan), typeid(AppLocalizationsZh), "zh"},
        {QLocale(QLocale::French), typeid(AppLocalizationsFr), "fr"},
    };
    for (const Case &c : cases) {
        const auto l = lookupAppLocalizations(c.locale);
        // Dereferencing makes typeid answer the class of the object itself, not the static type of
        // the pointer.
        EXPECT_EQ(typeid(*l), c.type) << c.name;
        EXPECT_EQ(l->localeName, QString::fromLatin1(c.name));
    }
    const auto fr = lookupAppLocalizations(QLocale(QLocale::French));
    EXPECT_EQ(fr->settings_title(), QStringLiteral("Paramètres"));
    // French has no text of its own for this key and gives the English one.
    EXPECT_EQ(fr->settings_section_sync(), QStringLiteral("Sync"));
    EXPECT_EQ(fr->btn_close(), QStringLiteral("Fermer"));
}

TEST_F(LocalizationTest, UnsupportedLanguagesRaiseWithTheLocaleNamed) {
    struct Case {
        const char *code;
        const char *named;
    };
    // QLocale turns the old code "iw" into "he", so the message names "he". The expected pieces
    // have an opening quote but no closing one, because QLocale may add a country, as in "ja_JP".
    for (const auto &[code, named] : {Case{"ja", "\"ja"}, Case{"iw", "\"he"}}) {
        try {
            lookupAppLocalizations(QLocale(QString::fromLatin1(code)));
            ADD_FAILURE() << code << " did not raise";
        } catch (const StateError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"")))
                << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(named))) << e.what();
        }
    }
    const AppLocalizationsDelegate &delegate = AppLocalizationsDelegates::delegate();
    EXPECT_TRUE(delegate.isSupported(QLocale(QLocale::French)));
    EXPECT_TRUE(delegate.isSupported(QLocale(QLocale::Chinese, QLocale::Taiwan)));
    EXPECT_FALSE(delegate.isSupported(QLocale(QLocale::Japanese)));
    // The delegate compared with itself gives no reason to load again.
    EXPECT_FALSE(delegate.shouldReload(delegate));
    // Compares addresses: the list has to hold the very object that delegate() returns.
    EXPECT_EQ(AppLocalizationsDelegates::localizationsDelegates().first(), &delegate);
}

// Two lists with different jobs: S offers the languages a user can get, AppLocalizations lists the
// classes that exist. French is only in the second, which explains the French cases in the other
// tests. The comparison includes the order.
TEST_F(LocalizationTest, OfferedLocalesAreTheShippedOnesInOrder) {
    QStringList codes;
    for (const QLocale &l : S::supportedLocales())
        codes << QLocale::languageToCode(l.language());
    EXPECT_EQ(codes, (QStringList{"en", "de", "zh"}));
    QStringList all;
    for (const QLocale &l : AppLocalizations::supportedLocales())
        all << QLocale::languageToCode(l.language());
    EXPECT_EQ(all, (QStringList{"en", "de", "fr", "zh"}));
}

TEST_F(LocalizationTest, SettingAndDeviceResolveToAShippedLanguage) {
    struct Case {
        const char *setting;
        QLocale device;
        const char *expected;
    };
    // "system" and the empty setting follow the device; any other text decides alone. So "fr" on a
    // German device gives English, not German: a named language that is not offered does not fall
    // back to the device. For "zh_Hant_TW" the language part is enough, and script and country do
    // not prevent the match.
    const Case cases[] = {
        {"system", QLocale(QLocale::French, QLocale::France), "en"}, // French is not offered
        {"", QLocale(QLocale::German, QLocale::Germany), "de"},
        {"system", QLocale(QLocale::Chinese, QLocale::China), "zh"},
        {"zh_CN", QLocale(QLocale::English), "zh"},
        {"zh_Hant_TW", QLocale(QLocale::English), "zh"},
        {"de", QLocale(QLocale::Chinese), "de"},
        {"fr", QLocale(QLocale::German), "en"}, // a named language that is not offered
        {"pt_BR", QLocale(QLocale::German), "en"},
        {"ja", QLocale(QLocale::Chinese), "en"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(windowLanguage(QString::fromLatin1(c.setting), c.device), QString::fromLatin1(c.expected))
            << c.setting << " on " << c.device.name().toStdString();
}

TEST_F(LocalizationTest, OnlyTheFirstPreferredDeviceLanguageCounts) {
    // A device whose first language is French and second German: the one requested locale
    // is French, which is not offered, so English, never German.
    LocalizationScope::setDeviceLocaleForTesting(QLocale(QLocale::French));
    EXPECT_EQ(resolveAppLocale(requestedLocaleOf(QLocale(QLocale::French)), S::supportedLocales()).language(),
              QLocale::English);
    // The code is given as plain text, so no QLocale has converted it beforehand and the resolver
    // itself must read "iw" as Hebrew.
    EXPECT_EQ(resolveAppLocale(RequestedLocale{QStringLiteral("iw"), std::nullopt},
                               {QLocale(QLocale::English), QLocale(QLocale::Hebrew)})
                  .language(),
              QLocale::Hebrew)
        << "deprecated codes are read as their current ones";
}

// A damaged or foreign language setting starts the window in English, or in the language it
// names when it names one; nothing in it reaches a path.
TEST_F(LocalizationTest, DamagedLanguageSettingsStartInEnglishOrTheNamedLanguage) {
    // Only the part before the first underscore has to name a language. "de_" and "zh__x" have
    // empty parts after it and still work, "_" has nothing before it and gives English, and
    // "../../de" has no underscore, so the whole text is taken as a language that nobody offers.
    // Case does not matter: "DE" is German.
    const struct {
        const char *setting;
        const char *language;
    } cases[] = {{"xx_YY_ZZ", "en"}, {"../../de", "en"}, {"de_", "de"}, {"_", "en"}, {"zh__x", "zh"},
                 {"\u0000", "en"},  {"DE", "de"},       {"fr", "en"}};
    for (const auto &c : cases)
        EXPECT_EQ(windowLanguage(QString::fromUtf8(c.setting), QLocale(QLocale::English)), QString::fromLatin1(c.language))
            << c.setting;
}

TEST_F(LocalizationTest, SettingTextsSplitAtUnderscores) {
    // No value means that the device decides, which is different from a request for English.
    EXPECT_FALSE(requestedLocaleFromSetting(QStringLiteral("system")));
    EXPECT_FALSE(requestedLocaleFromSetting(QString()));
    // Without an underscore the country is absent, not an empty text.
    EXPECT_EQ(requestedLocaleFromSetting(QStringLiteral("de")), (RequestedLocale{QStringLiteral("de"), std::nullopt}));
    EXPECT_EQ(requestedLocaleFromSetting(QStringLiteral("zh_CN")),
              (RequestedLocale{QStringLiteral("zh"), QStringLiteral("CN")}));
    // A third part is dropped.
    EXPECT_EQ(requestedLocaleFromSetting(QStringLiteral("pt_BR_x")),
              (RequestedLocale{QStringLiteral("pt"), QStringLiteral("BR")}));
}

TEST_F(LocalizationTest, CurrentTranslationsFollowTheWindowsLanguage) {
    // Before the first build a text reads English (and the early read is logged once).
    const int logged = DiagnosticLog::instance().entries().size();
    EXPECT_EQ(S::current().settings_title(), QStringLiteral("Settings"));
    EXPECT_EQ(S::current().localeName, QStringLiteral("en"));
    EXPECT_FALSE(S::hasCurrent());
    EXPECT_LE(DiagnosticLog::instance().entries().size(), logged + 1);

    QObject bare;
    S::init(&bare); // no scope: nothing stored
    EXPECT_FALSE(S::hasCurrent());

    struct Case {
        const char *setting;
        const char *title;
    };
    for (const Case &c : {Case{"zh", "设置中心"}, Case{"en", "Settings"}, Case{"de", "Einstellungen"}}) {
        // Called for its effect on S; the result is not needed. Its root object is gone when the
        // title is read, so the stored translations must outlive the window they came from.
        windowLanguage(QString::fromLatin1(c.setting), QLocale(QLocale::English));
        EXPECT_EQ(S::current().settings_title(), QString::fromUtf8(c.title));
    }
    // French (not offered, but its class exists) has its own texts where the table gives
    // them and the English ones elsewhere.
    QObject root;
    auto *scope = new LocalizationScope(&root);
    // load() takes the locale as given. resolveAndLoad would turn French into English, as it is
    // not offered.
    scope->load(QLocale(QLocale::French));
    S::init(&root);
    EXPECT_EQ(S::current().settings_title(), QStringLiteral("Paramètres"));
    EXPECT_EQ(S::current().settings_section_sync(), QStringLiteral("Sync"));
    // A context without translations keeps the last ones.
    S::init(&bare);
    EXPECT_EQ(S::current().localeName, QStringLiteral("fr"));
}

TEST_F(LocalizationTest, ScopeLoadsAgainOnlyWhenTheChosenLocaleChanges) {
    // Fixes what the request without a value resolves to further down.
    LocalizationScope::setDeviceLocaleForTesting(QLocale(QLocale::English));
    QObject root;
    auto *scope = new LocalizationScope(&root);
    int loads = 0;
    QObject::connect(scope, &LocalizationScope::loaded, [&] { ++loads; });
    scope->resolveAndLoad(RequestedLocale{QStringLiteral("de"), std::nullopt});
    const auto first = scope->appLocalizations();
    // The country differs, but both requests resolve to German, so nothing is loaded and the same
    // translations stay in place.
    scope->resolveAndLoad(RequestedLocale{QStringLiteral("de"), QStringLiteral("AT")});
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(scope->appLocalizations(), first);
    // Follows the device, which is English here: the chosen locale changes and a second load is
    // due.
    scope->resolveAndLoad(std::nullopt);
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(scope->appLocalizations()->localeName, QStringLiteral("en"));
}

TEST_F(LocalizationTest, QtsOwnDialogsAndMenusFollowTheLanguage) {
    // The texts Qt's buttons ("Cancel" of every dialog) and a text field's context menu read.
    struct Case {
        const char *language;
        const char *cancel;
        const char *copy;
    };
    // English comes last on purpose of the check: after Chinese, the plain source texts must be
    // back, so no earlier translator may stay in effect.
    const Case cases[] = {{"de", "Abbrechen", "&Kopieren"},
                          {"zh", "\u53D6\u6D88", "\u590D\u5236(&C)"},
                          {"en", "Cancel", "&Copy"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        QObject root;
        auto *scope = new LocalizationScope(&root);
        // S::init is not called: loading in the scope alone has to switch Qt's texts.
        scope->resolveAndLoad(RequestedLocale{QString::fromLatin1(c.language), std::nullopt});
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8(c.cancel));
        EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Copy"), QString::fromUtf8(c.copy));
    }
}

TEST_F(LocalizationTest, AnOwnLanguageReadsItsTranslationsOrEnglish) {
    // The counterpart of lookupAppLocalizations, which raises for Japanese where this one answers
    // English. French keeps its own class, because the choice is among the classes that exist, not
    // the offered locales. QLocale reads the unknown "xx" as the C locale, which also ends in
    // English.
    const struct {
        QLocale locale;
        const char *name;
    } cases[] = {{QLocale(QLocale::Chinese, QLocale::Taiwan), "zh"}, {QLocale(QStringLiteral("de")), "de"},
                 {QLocale(QLocale::Japanese), "en"},              {QLocale::c(), "en"},
                 {QLocale(QStringLiteral("xx")), "en"},           {QLocale(QLocale::French), "fr"}};
    for (const auto &c : cases)
        EXPECT_EQ(localizationsOrEnglish(c.locale)->localeName, QString::fromLatin1(c.name)) << c.name;
}
