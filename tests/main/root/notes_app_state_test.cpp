/*
 * Checks the root state of the app and the window built on it against a real settings file in a
 * temporary folder. The `RootState` tests drive `NotesAppState` alone: loading reads the file,
 * setters change memory at once and save in the background, and a clock moved by hand decides when
 * the change message goes out. The shell tests build `NotesApp` and follow theme and language into
 * the palette, the default locale, the translations and the menu bar. As saves run in the
 * background, tests let them finish before reading the file or tearing down.
 */
#include "core/settings/settings_service.h"
#include "l10n/localization_scope.h"
#include "main/startup/app_menu_bar.h"
#include "main/startup/notes_app.h"
#include "main/startup/notes_app_state.h"
#include "theme/colors.h"
#include "ui/common/app_toast_host.h"
#include "ui/common/native_surface_host.h"
#include "utils/clock.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QTest>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

using namespace zd;
using nlohmann::ordered_json;

// GoogleTest finds these printers by the namespace of the argument's type. The macros open Qt's
// namespace when Qt is built with one and otherwise leave the functions global, next to QString
// and QColor.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
// Prints alpha, red, green and blue in hex, so a failure reads like the constants in the tests:
// 0xFF339D82 shows as ff339d82.
inline void PrintTo(const QColor &c, std::ostream *os) { *os << std::hex << c.rgba(); }
QT_END_NAMESPACE

namespace {

class RootState : public ::testing::Test {
protected:
    // Sets the path but creates no file, so a test that calls `load` without `writeFile` sees a
    // first run.
    void SetUp() override {
        path = dir.filePath(QStringLiteral("app_settings.json"));
        service = std::make_unique<SettingsService>(path);
        state = makeState();
    }

    // Can be called again to load a changed file into a fresh state. The state gets plain pointers
    // to the service and the clock, which stay owned by the fixture.
    std::unique_ptr<NotesAppState> makeState() {
        NotesAppServices s;
        s.settings = service.get();
        s.clock = &clock;
        // The checks for empty data and sender 0 run on each message, so a test has to compare
        // only the collected types.
        s.broadcast = [this](const QString &type, const QVariantMap &data, int sender) {
            EXPECT_TRUE(data.isEmpty());
            EXPECT_EQ(sender, 0);
            messages << type;
        };
        // Read when the state asks, so a test can set the language after the state has been made.
        s.translateTargetLangCode = [this] { return translateTarget; };
        return std::make_unique<NotesAppState>(s);
    }

    // Writes past the service straight to disk, replacing the whole content. This is how a test
    // plays an older, damaged or hand-edited file.
    void writeFile(const char *json) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }

    // Flushes first, so that writes already queued are on disk. A file that cannot be opened gives
    // a null value, and bad JSON gives a discarded value instead of an exception.
    ordered_json file() {
        QCoro::waitFor(service->flush());
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return ordered_json();
        return ordered_json::parse(f.readAll().toStdString(), nullptr, false);
    }

    // Loading can itself write, for example a missing seed, so the flush belongs to the load.
    void load() {
        QCoro::waitFor(state->loadAppSettings());
        QCoro::waitFor(service->flush());
    }

    // Setters start their save without waiting; this waits for every started save.
    void settle() {
        // A save may need the event loop before it queues its write, and its end may let the next
        // one start. Alternating events and flushes over 20 rounds carries such a chain through,
        // where a single flush could come too early.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QCoro::waitFor(service->flush());
        }
    }

    // Members are destroyed from the last to the first: the state goes before the clock and the
    // service it points to, and the folder goes after the service that writes into it.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<SettingsService> service;
    ManualClock clock;
    QStringList messages;
    QString translateTarget;
    std::unique_ptr<NotesAppState> state;
};

} // namespace

// No file at all means a first run. Night paper is then turned on and the seed saved, so the next
// start finds both stored.
TEST_F(RootState, FirstRunTurnsNightPaperOnAndWritesTheJadeSeed) {
    load();
    EXPECT_EQ(state->seedColor(), QColor::fromRgba(0xFF339D82));
    EXPECT_TRUE(state->settings().editorNightPaper);
    const auto f = file();
    EXPECT_EQ(f["ui_editor"]["seed"], "#339D82");
    EXPECT_EQ(f["app"]["editorNightPaper"], true);
    EXPECT_EQ(state->themeModePref(), QStringLiteral("system"));
    EXPECT_EQ(state->highlightColor(), QColor::fromRgba(0xFFFFEB3B));
}

// A file without a seed belongs to someone who has run the app before, so the seed becomes #5B7553
// and not the first-run #339D82, and a stored night paper choice is left alone. The foreign
// section `other` must survive the write.
TEST_F(RootState, ReturningUserWithoutSeedGetsQuenGreenWrittenBack) {
    writeFile(R"({"app":{"editorNightPaper":false},"other":{"keep":1}})");
    load();
    EXPECT_EQ(state->seedColor(), QColor::fromRgba(0xFF5B7553));
    EXPECT_FALSE(state->settings().editorNightPaper);
    const auto f = file();
    EXPECT_EQ(f["ui_editor"]["seed"], "#5B7553");
    EXPECT_EQ(f["other"]["keep"], 1);
}

// The mode under `ui_editor` wins over the one under `app` and is copied into the settings record.
// The highlight has eight digits without "#", so its first two are the alpha, 0x80.
TEST_F(RootState, StoredUiKeysAreRead) {
    writeFile(R"({"app":{"themeMode":"light"},"ui_editor":{"mode":"dark","followEditorTint":true,"seed":"#6495ED","highlight":"80112233"}})");
    load();
    EXPECT_EQ(state->themeModePref(), QStringLiteral("dark"));
    EXPECT_EQ(state->settings().themeMode, QStringLiteral("dark"));
    EXPECT_EQ(state->effectiveMode(), ThemeMode::dark);
    EXPECT_TRUE(state->followEditorTint());
    EXPECT_EQ(state->seedColor(), QColor::fromRgba(0xFF6495ED));
    EXPECT_EQ(state->highlightColor(), QColor::fromRgba(0x80112233));
}

// Two kinds of bad mode are told apart. "Dark" is a string but not an accepted spelling and
// becomes "system", not the record's "light"; the number 5 is no string, so the record's "editor"
// is used.
TEST_F(RootState, ModeIsNormalisedAndFallsBackToTheRecord) {
    writeFile(R"({"app":{"themeMode":"light"},"ui_editor":{"mode":"Dark","seed":"#339D82"}})");
    load();
    EXPECT_EQ(state->themeModePref(), QStringLiteral("system"));
    writeFile(R"({"app":{"themeMode":"editor"},"ui_editor":{"mode":5,"seed":"#339D82"}})");
    // A new state loads the rewritten file, so nothing from the first load can carry over.
    state = makeState();
    load();
    EXPECT_EQ(state->themeModePref(), QStringLiteral("editor"));
    EXPECT_EQ(state->effectiveMode(), ThemeMode::system) << "editor without a displayed note";
}

// A damaged file is not taken for a first run: night paper stays off, and the bytes are left as
// they were, so the user's data is not overwritten by defaults.
TEST_F(RootState, UnreadableFileKeepsTheInitialValues) {
    writeFile("{not json");
    load();
    EXPECT_EQ(state->seedColor(), QColor::fromRgba(0xFF339D82));
    EXPECT_FALSE(state->settings().editorNightPaper);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("{not json"));
}

// "editor" is outside the cycle, and the first toggle leads from it to "light". Preference and
// record change together, and both keys end up in the file.
TEST_F(RootState, ToggleCyclesLightDarkSystem) {
    load();
    state->setThemeModePref(QStringLiteral("editor"));
    state->toggleThemeMode();
    EXPECT_EQ(state->themeModePref(), QStringLiteral("light"));
    state->toggleThemeMode();
    EXPECT_EQ(state->themeModePref(), QStringLiteral("dark"));
    state->toggleThemeMode();
    EXPECT_EQ(state->themeModePref(), QStringLiteral("system"));
    state->toggleThemeMode();
    EXPECT_EQ(state->themeModePref(), QStringLiteral("light"));
    EXPECT_EQ(state->settings().themeMode, QStringLiteral("light"));
    settle();
    EXPECT_EQ(file()["ui_editor"]["mode"], "light");
    EXPECT_EQ(file()["app"]["themeMode"], "light");
}

TEST_F(RootState, EditorModeFollowsTheDisplayedPaper) {
    load();
    state->setThemeModePref(QStringLiteral("editor"));
    state->setFollowEditorTint(true);
    int rebuilds = 0;
    // Connected after the two setters above, so the count starts at the first paper.
    QObject::connect(state.get(), &NotesAppState::rebuilt, [&] { ++rebuilds; });
    const QColor darkPaper = QColor::fromRgba(0xFF202124);
    state->setActivePaper(darkPaper);
    EXPECT_EQ(rebuilds, 1);
    // The paper 0x202124 is dark, so the mode is dark and the tint goes to the dark theme alone;
    // the light theme must not get a dark tint.
    EXPECT_EQ(state->effectiveMode(), ThemeMode::dark);
    EXPECT_EQ(state->paperTint(), darkPaper);
    EXPECT_EQ(state->darkTheme().colorScheme.paperTint, darkPaper);
    EXPECT_FALSE(state->lightTheme().colorScheme.paperTint.has_value());
    state->setActivePaper(darkPaper);
    EXPECT_EQ(rebuilds, 1) << "same paper, nothing to rebuild";

    // Following the tint and following the brightness are separate: with the tint off both themes
    // lose it, while the mode still comes from the paper.
    state->setFollowEditorTint(false);
    EXPECT_FALSE(state->paperTint().has_value());
    EXPECT_FALSE(state->darkTheme().colorScheme.paperTint.has_value());
    EXPECT_FALSE(state->lightTheme().colorScheme.paperTint.has_value());
    EXPECT_EQ(state->effectiveMode(), ThemeMode::dark);
    settle();
}

// Three changes in a row each reach the file but share one message, sent after the clock has moved
// on by 500.
TEST_F(RootState, SettersSaveAndBroadcastOnce) {
    load();
    translateTarget = QStringLiteral("ja");
    state->pickSeed(QColor::fromRgba(0xFF7851A9));
    state->pickHighlight(QColor::fromRgba(0x80FFEB3B));
    state->setEditorFontSize(100);
    settle();
    // The font size of 100 is cut to the upper limit of 80 before it is stored.
    EXPECT_EQ(state->settings().editorFontSize, 80);
    const auto f = file();
    EXPECT_EQ(f["ui_editor"]["seed"], "#7851A9");
    // The stored form has no alpha, so 0x80FFEB3B is written as "#FFEB3B".
    EXPECT_EQ(f["ui_editor"]["highlight"], "#FFEB3B");
    EXPECT_EQ(f["ui_editor"]["followEditorTint"], false);
    // No setter was given "ja": the state fetched it through the `translateTargetLangCode` hook
    // while handling the changes.
    EXPECT_EQ(state->settings().aiTranslateTargetLang, QStringLiteral("ja"));
    EXPECT_TRUE(messages.isEmpty());
    // 499 is one short of the delay and the next step reaches 500 exactly. The long step after
    // that shows that the message is not repeated.
    clock.advance(499);
    EXPECT_TRUE(messages.isEmpty());
    clock.advance(1);
    EXPECT_EQ(messages, QStringList{QStringLiteral("settings_changed")});
    clock.advance(5000);
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(RootState, FailedSaveKeepsTheChangeInMemoryAndSendsNothing) {
    load();
    // The file is damaged after a good load, so the state holds valid values and just the save
    // fails. Size 8 is still raised to 12 in memory, and no message goes out even after twice the
    // usual delay.
    writeFile("{broken");
    state->setEditorFontSize(8);
    settle();
    EXPECT_EQ(state->settings().editorFontSize, 12);
    clock.advance(1000);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(RootState, FullSettingsKeepThePreferenceAndWeightsAreStored) {
    load();
    state->setThemeModePref(QStringLiteral("dark"));
    AppSettings incoming = state->settings();
    incoming.themeMode = QStringLiteral("light");
    incoming.autoLockMinutes = 7;
    // The incoming theme mode gives way to the preference set before, while the other changed
    // field is taken over. A settings page with an old copy thus cannot undo a theme switch.
    state->updateFullSettings(incoming);
    EXPECT_EQ(state->settings().themeMode, QStringLiteral("dark"));
    EXPECT_EQ(state->settings().autoLockMinutes, 7);
    state->updateWeights(1, 2, 3, 4);
    EXPECT_EQ(state->settings().searchWeightTitle, 1);
    EXPECT_EQ(state->settings().searchWeightPin, 4);
    settle();
    // Read through the service once the saves are done, so these values come from storage and not
    // from the state.
    const AppSettings reread = QCoro::waitFor(service->loadApp());
    EXPECT_EQ(reread.autoLockMinutes, 7);
    EXPECT_EQ(reread.searchWeightBody, 3);
    EXPECT_EQ(reread.themeMode, QStringLiteral("dark"));
}

TEST(RootColours, ParseHexAndColorHex) {
    EXPECT_EQ(parseHex(QStringLiteral("#FFEB3B")).rgba(), 0xFFFFEB3Bu);
    EXPECT_EQ(parseHex(QStringLiteral("#ffeb3b")).rgba(), 0xFFFFEB3Bu);
    EXPECT_EQ(parseHex(QStringLiteral("80112233")).rgba(), 0x80112233u);
    // Three digits are not widened as in CSS. They are read as the number 0xABC, which leaves the
    // alpha at 0.
    EXPECT_EQ(parseHex(QStringLiteral("ABC")).rgba(), 0x00000ABCu);
    // "#" is dropped wherever it stands; the six digits left over make an opaque colour.
    EXPECT_EQ(parseHex(QStringLiteral("##12#34#56")).rgba(), 0xFF123456u);
    EXPECT_EQ(parseHex(QStringLiteral("zebra")).rgba(), 0xFF9E9E9Eu);
    EXPECT_EQ(parseHex(QString()).rgba(), 0xFF9E9E9Eu);
    EXPECT_EQ(NotesAppState::colorHex(QColor::fromRgba(0x80FFEB3B)), QStringLiteral("#FFEB3B"));
    // Padded to six digits, so 0xABC becomes "#000ABC" and can be read back as a full colour.
    EXPECT_EQ(NotesAppState::colorHex(QColor::fromRgba(0x00000ABC)), QStringLiteral("#000ABC"));
    // Sizes are held within 12 to 80, and fractions inside that range are kept.
    EXPECT_EQ(clampEditorFont(8), 12);
    EXPECT_EQ(clampEditorFont(100), 80);
    EXPECT_EQ(clampEditorFont(16.5), 16.5);
}

TEST_F(RootState, LanguageFromTheSettings) {
    AppSettings s = state->settings();
    // Changes one field of a copy and sends the whole record through the normal setter, so each
    // call also starts a save. The saves are settled at the end of the test.
    const auto localeOf = [&](const char *text) {
        s.locale = QString::fromUtf8(text);
        state->updateFullSettings(s);
        return state->resolveLocale();
    };
    EXPECT_EQ(localeOf("zh_CN"), (LocaleName{QStringLiteral("zh"), QStringLiteral("CN")}));
    // "zh_" has a separator but no country and gives an empty string, whereas "de" has no
    // separator and gives no country at all. The comparison keeps the two apart.
    EXPECT_EQ(localeOf("zh_"), (LocaleName{QStringLiteral("zh"), QString()}));
    EXPECT_EQ(localeOf("de"), (LocaleName{QStringLiteral("de"), std::nullopt}));
    // Parts after the country are ignored.
    EXPECT_EQ(localeOf("pt_BR_x"), (LocaleName{QStringLiteral("pt"), QStringLiteral("BR")}));
    // "system" and an empty text name no language, so the result is empty and the choice is left
    // to the caller.
    EXPECT_FALSE(localeOf("system").has_value());
    EXPECT_FALSE(localeOf("").has_value());
    localeOf("zh_TW");
    EXPECT_EQ(state->appLocale().language(), QLocale::Chinese);
    localeOf("pt_BR");
    EXPECT_EQ(state->appLocale().language(), QLocale::English) << "unsupported languages fall back to English";
    localeOf("fr");
    EXPECT_EQ(state->appLocale().language(), QLocale::English) << "French is built but not offered";
    settle();
}

TEST(NotesAppShell, AppliesTheDarkThemeAndTheLanguage) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app_settings.json"));
    {
        // The inner scope closes the file, which puts its content on disk before the service reads
        // it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"app":{"locale":"de"},"ui_editor":{"mode":"dark","seed":"#339D82"}})");
    }
    SettingsService service(path);
    NotesAppServices services;
    services.settings = &service;
    // Without a page builder the app makes its own home page. It is declared after the service, so
    // it is destroyed first.
    NotesApp app(services);
    // The settings are read in the background, so the test waits for the stored mode to arrive
    // before looking at theme and language.
    ASSERT_TRUE(zd::test::waitUntil([&] { return app.state().themeModePref() == QLatin1String("dark"); }));
    EXPECT_TRUE(app.darkThemeActive());
    // Lightness runs from 0 to 255, so 128 splits a dark window colour from a light one.
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
    EXPECT_EQ(QLocale().language(), QLocale::German);
    EXPECT_EQ(S::current().localeName, QStringLiteral("de")) << "the window's translations follow the setting";
    EXPECT_EQ(S::current().settings_title(), QStringLiteral("Einstellungen"));
    ASSERT_NE(app.homePage(), nullptr);
    // The page sits inside the toast host, inside the native surface host.
    EXPECT_TRUE(app.nativeSurfaceHost()->isAncestorOf(app.toastHost()));
    EXPECT_TRUE(app.toastHost()->overlay()->isAncestorOf(app.homePage()));
    // A language that is built but not offered shows English.
    AppSettings french = app.state().settings();
    french.locale = QStringLiteral("fr");
    // From here on the changes are checked without a wait: language and theme have to be in force
    // when the setter returns.
    app.state().updateFullSettings(french);
    EXPECT_EQ(S::current().localeName, QStringLiteral("en"));
    app.state().setThemeModePref(QStringLiteral("light"));
    EXPECT_FALSE(app.darkThemeActive());
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 128);
    // The saves started above may need the event loop before they queue their writes, hence a
    // flush, a short run of events and another flush while the service still exists.
    QCoro::waitFor(service.flush());
    QTest::qWait(20);
    QCoro::waitFor(service.flush());
}

// Settings start-up has read are in force before anything is built: the home page is
// created with them and the first build already draws the dark theme in German. The root
// does not read the file again (this file says light and English).
TEST(NotesAppShell, SettingsReadAtStartUpAreInForceBeforeTheFirstBuild) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app_settings.json"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"app":{"locale":"en"},"ui_editor":{"mode":"light","seed":"#339D82"}})");
    }
    SettingsService service(path);
    NotesAppServices services;
    services.settings = &service;
    QApplication::setPalette(QGuiApplication::palette());
    // The default locale belongs to the whole process and an earlier test may have left German
    // there, so it is reset to make the later check meaningful.
    QLocale::setDefault(QLocale::c());

    // The launch values differ from the file in locale, mode and seed, so each check shows which
    // source was used.
    LaunchSettings launch;
    launch.persisted = true;
    launch.app.locale = QStringLiteral("de");
    launch.uiEditor = JsonBox(ordered_json{{"mode", "dark"}, {"seed", "#3366CC"}});
    std::optional<ThemeMode> modeAtPage;
    AppSettings pageInput;
    NotesApp app(
        services,
        [&](NotesAppState &state, QWidget *parent) {
            // Copied while the page is being built, since looking after the constructor would not
            // show what the page was given. If the builder were not called, `modeAtPage` would
            // stay empty and the check would fail.
            modeAtPage = state.effectiveMode();
            pageInput = state.settings();
            return new QWidget(parent);
        },
        nullptr, launch);
    EXPECT_EQ(modeAtPage, ThemeMode::dark);
    EXPECT_EQ(pageInput.locale, QStringLiteral("de"));
    // `launch.app` has no mode set here; "dark" comes from the `ui_editor` part and must already
    // be in the record.
    EXPECT_EQ(pageInput.themeMode, QStringLiteral("dark"));
    // Checked right after construction and again after 100 ms of events, because a late read of
    // the file would turn the window light and English.
    const auto holds = [&] {
        EXPECT_TRUE(app.darkThemeActive());
        EXPECT_EQ(app.state().seedColor(), QColor::fromRgba(0xFF3366CC));
        EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
        EXPECT_EQ(QLocale().language(), QLocale::German);
    };
    holds();
    QTest::qWait(100);
    QCoro::waitFor(service.flush());
    QCoreApplication::processEvents();
    holds();
    // The seed was there, so nothing was written back.
    QFile f(path);
    // The file must still say "light", although the app runs dark.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\"light\""));
}

// The window's menu bar follows the language and the setting that keeps it shown.
TEST(NotesAppShell, TheMenuBarFollowsTheLanguageAndTheAlwaysShownSetting) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app_settings.json"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"app":{"locale":"de"}})");
    }
    SettingsService service(path);
    NotesAppServices services;
    services.settings = &service;
    // A bare widget stands in for the home page, as only the window around it matters here.
    NotesApp app(services, [](NotesAppState &, QWidget *parent) { return new QWidget(parent); });
    ASSERT_TRUE(zd::test::waitUntil([&] { return S::current().localeName == QLatin1String("de"); }));
    // Made after the first frame of the shown window: hidden, and taking no room from the page.
    app.resize(800, 600);
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    ASSERT_TRUE(zd::test::waitUntil([&] { return app.findChild<AppMenuBar *>() != nullptr; }));
    QApplication::processEvents();
    ASSERT_TRUE(app.menuBar());
    EXPECT_TRUE(app.menuBar()->isHidden()) << "a bar made for the shown window stays hidden";
    // Equal heights show that the layout keeps no strip free for the hidden bar.
    EXPECT_EQ(app.nativeSurfaceHost()->height(), app.height()) << "the hidden bar takes no room";
    QStringList titles;
    // The texts are copied into the list, so it has to be emptied and filled again after the
    // language changes.
    for (QAction *menu : app.menuBar()->actions())
        titles << menu->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Ablage"))) << titles.join('|').toStdString();
    EXPECT_TRUE(app.menuBar()->isHidden()) << "shown only while Alt is held";
    AppSettings always = app.state().settings();
    always.alwaysShowMenuBar = true;
    app.state().updateFullSettings(always);
    // The setting takes effect on the existing bar at once, without a restart or a new window.
    EXPECT_FALSE(app.menuBar()->isHidden());
    AppSettings english = app.state().settings();
    english.locale = QStringLiteral("en");
    // Starts from the current settings, so the always-shown flag stays on while the language
    // changes.
    app.state().updateFullSettings(english);
    titles.clear();
    for (QAction *menu : app.menuBar()->actions())
        titles << menu->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("File"))) << titles.join('|').toStdString();
    QCoro::waitFor(service.flush());
    QTest::qWait(20);
    QCoro::waitFor(service.flush());
}
