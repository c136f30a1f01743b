// The security, editor, appearance and note types pages of the settings dialog, driven with
// clicks and typed keys: every change goes through the host into a real settings file, and
// the dialog opened again on that file shows it. Also the handwriting language notice with
// a recogniser that lacks the language, and the theme colour picker.
#include "views/settings/settings_dialog.h"
#include "views/settings/fake_settings_inputs.h"

#include "core/ink_text/ink_text_service.h"
#include "core/keychain/keychain.h"
#include "core/settings/settings_service.h"
#include "l10n/localization_scope.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/detached_task.h"
#include "views/settings/ink_language_notice.h"
#include "views/settings/keyed_secret_writer.h"
#include "views/settings/settings_appearance_section.h"
#include "views/settings/settings_editor_section.h"
#include "views/settings/settings_security_section.h"
#include "views/settings/theme_color_picker.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <QRegularExpression>

#include <fstream>
#include <set>

using namespace zd;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Base of the page tests. A test opens the dialog on a section, drives it with the helpers, reads
// the file back through stored(), and opens the dialog again to see what was kept. The helpers are
// public because the PageCase functions take a plain SettingsPagesTest &, through which a derived
// test class may not reach protected members.
class SettingsPagesTest : public ::testing::Test {
protected:
    // English is loaded because the tests compare texts in English. Secrets go to a keychain held
    // in memory, so a run neither reads nor leaves entries in the system's own, and the shared
    // secret writer starts without state from an earlier test.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        l10nRoot = std::make_unique<QObject>();
        scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
        KeyedSecretWriter::instance().resetForTesting();
        service = std::make_unique<SettingsService>(dir.filePath(QStringLiteral("settings.json")));
    }
    // The order matters. The dialog goes first, so nothing can start a new write; then both
    // writers get up to 10 s to finish, the secret writer while the memory keychain is still set.
    // Only then are the keychain and the texts put back.
    void TearDown() override {
        dialog.reset();
        test::wait(KeyedSecretWriter::instance().flush(), 10s);
        test::wait(service->flush(), 10s);
        setKeychainBackendForTesting(nullptr);
        S::resetForTesting();
    }

public:
    // Opens the dialog on a section with the record stored in the file (the defaults when
    // there is none); every change is written to the file, as the home page does.
    void open(const QString &section) {
        // Reading the record from the file, and not from the last change, is what makes a second
        // open() a check of the stored value.
        AppSettings stored = test::wait(service->loadApp());
        if (devMode)
            stored.devModeEnabled = true;
        // The dialog gets a copy of the inputs. Hooks and values a test sets must be in place
        // before open(), and a later change to inputs counts only from the next open(). The two
        // hooks assigned below replace whatever a test put into inputs under the same names.
        auto in = std::make_shared<test::FakeSettingsInputs>(inputs);
        in->settings = stored;
        in->initialSection = section;
        in->seedColor = seed;
        in->hook.onResetHintCopies = [this] { service->resetHintCopies(); };
        // Called for every change the dialog reports. The save runs detached, so the file may lag
        // behind the list of changes until file() flushes the service.
        in->hook.onSettingsChanged = [this](const AppSettings &s) {
            changes << s;
            runDetachedTask(service->saveApp(s), QStringLiteral("[test] save"));
            if (followLanguage)
                takeLanguage(s.locale);
        };
        // The old dialog is destroyed before the new one is built. Assigning alone would construct
        // the second while the first still exists, because the right-hand side is evaluated first.
        dialog.reset();
        dialog = std::make_unique<SettingsDialog>(in);
        // A size wide enough that the security rows are not stacked; the test of the stacked row
        // narrows it afterwards.
        dialog->setHostSizeForTesting(QSize(1200, 900));
        dialog->resize(1200, 900);
        dialog->show();
        // A fatal assertion in a helper leaves only the helper. The calling test goes on, so a
        // window that was not exposed is recorded here as a failure while later steps still run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // What the application root does with a changed language.
    void takeLanguage(const QString &code) {
        // "system" is taken as English, so that the result does not depend on the language of the
        // machine running the test.
        const QLocale locale = code == QLatin1String("system") ? QLocale(QLocale::English) : QLocale(code);
        // This runs after every change while followLanguage is on, also when the change was to
        // something else. Comparing the language first avoids loading the same texts again.
        if (scope->locale() && scope->locale()->language() == locale.language())
            return;
        scope->load(locale);
        S::init(l10nRoot.get());
    }
    // The flush comes first because saves are detached; reading straight away could give the state
    // before the change. A file not yet written gives an empty object, and unparsable content
    // gives a discarded value instead of an exception.
    Json file() {
        test::wait(service->flush(), 10s);
        std::ifstream in(dir.filePath(QStringLiteral("settings.json")).toStdString());
        if (!in)
            return Json::object();
        return Json::parse(in, nullptr, false);
    }
    // The value at a path below section "app" of the file.
    Json stored(const std::string &path) {
        // The path starts with a slash and may go deeper: "/editor/layoutMode" becomes
        // "/app/editor/layoutMode". A missing key gives a null value, which fails a comparison
        // with an expected value and lets a test check that an entry was removed.
        const Json root = file();
        const Json::json_pointer at("/app" + path);
        return root.contains(at) ? root.at(at) : Json();
    }

    // Finds the first widget of that name and type that is not hidden inside the dialog. Hidden
    // namesakes are passed over, and a control that exists but is hidden gives null just like one
    // that was never created; shown() rests on this.
    template <typename T = QWidget> T *find(const QString &name) const {
        for (T *w : dialog->findChildren<T *>(name))
            if (w->isVisibleTo(dialog.get()))
                return w;
        return nullptr;
    }
    void click(const QString &name) {
        QWidget *w = find(name);
        ASSERT_TRUE(w) << name.toStdString();
        ASSERT_TRUE(w->isEnabled()) << name.toStdString();
        // The click lands 8 pixels from the left edge at half height, not in the centre. A check
        // box reacts only on its indicator and label, and in a wide row the centre can lie beyond
        // both.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
        QCoreApplication::processEvents();
    }
    // Types as a user does: the field is emptied first, then each character is an edit of its own.
    // Typing "45" passes through the empty text and "4", so a handler sees every step. Where a
    // valid beginning would be stored on the way, paste() is the one to use.
    void type(const QString &name, const QString &text) {
        auto *edit = find<QLineEdit>(name);
        ASSERT_TRUE(edit) << name.toStdString();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QCoreApplication::processEvents();
    }
    // Text as an input method hands it over (Chinese), in place of the field's.
    void commit(const QString &name, const QString &text) {
        auto *edit = find<QLineEdit>(name);
        ASSERT_TRUE(edit) << name.toStdString();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Key clicks stand for single keys and cannot carry Chinese characters, so the text is
        // sent as the commit string of an input method event, straight to the field.
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(edit, &event);
        QCoreApplication::processEvents();
        ASSERT_EQ(edit->text(), text);
    }
    // The text replaces the field's in one edit, pasted from the clipboard.
    void paste(const QString &name, const QString &text) {
        auto *edit = find<QLineEdit>(name);
        ASSERT_TRUE(edit) << name.toStdString();
        // This replaces the content of the application's clipboard and does not restore it.
        QGuiApplication::clipboard()->setText(text);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        ASSERT_EQ(edit->text(), text);
    }
    // Selects an entry by its data with the keyboard: Home goes to the first entry, then Down is
    // pressed once per index. For index 2 the entries 0 and 1 are current on the way, and each may
    // be reported as a change of its own, so a test must look at the last value and not at the
    // number of changes. Disabled entries before the target would upset the count, since the key
    // skips them.
    void choose(const QString &combo, const QVariant &value) {
        auto *box = find<QComboBox>(combo);
        ASSERT_TRUE(box) << combo.toStdString();
        const int index = box->findData(value);
        ASSERT_GE(index, 0) << value.toString().toStdString();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        QCoreApplication::processEvents();
    }
    // Sends the keys one after another to a widget looked up once and given the focus. Used where
    // the movement itself is tested, such as a slider or a jump to the last entry.
    void keys(const QString &name, std::initializer_list<Qt::Key> pressed) {
        QWidget *w = find(name);
        ASSERT_TRUE(w) << name.toStdString();
        w->setFocus();
        for (Qt::Key k : pressed)
            QTest::keyClick(w, k);
        QCoreApplication::processEvents();
    }
    // False for an unchecked button and also for one that is missing or hidden. A test that needs
    // the control to be there has to check shown() as well.
    bool checked(const QString &name) const {
        auto *b = find<QAbstractButton>(name);
        return b && b->isChecked();
    }
    QVariant comboValue(const QString &name) const {
        auto *b = find<QComboBox>(name);
        return b ? b->currentData() : QVariant(QStringLiteral("<none>"));
    }
    bool shown(const QString &name) const { return find(name) != nullptr; }

    // Declared first and so destroyed last: the service and the dialog are gone before the
    // directory with the settings file is removed.
    QTemporaryDir dir;
    std::unique_ptr<QObject> l10nRoot;
    // Owned by l10nRoot, its parent object; not to be deleted here.
    LocalizationScope *scope = nullptr;
    std::unique_ptr<SettingsService> service;
    test::FakeSettingsInputs inputs;
    std::unique_ptr<SettingsDialog> dialog;
    // Every record the dialog reported, in order. It is not cleared by open(), so tests either
    // expect it to be empty throughout or compare its size before and after a step.
    QList<AppSettings> changes;
    // Switches developer mode on in the record handed to the dialog. It works at the next open(),
    // not on a dialog already shown.
    bool devMode = false;
    // When set, a changed locale loads the new texts while the dialog is open. Off by default, so
    // that storing a language leaves the page in English.
    bool followLanguage = false;
    QColor seed = QColor::fromRgba(0xFF339D82);
};

// One control changed once: what the file holds afterwards, and what the reopened page shows.
struct PageCase {
    // Named in the failure message, since all cases of a page run inside one test.
    const char *what;
    std::function<void(SettingsPagesTest &)> change;
    // Below section "app", in the form stored() takes.
    std::string path;
    Json value;
    std::function<bool(SettingsPagesTest &)> shownAgain;
};

// ---- security ----------------------------------------------------------------------------

class SecurityPageTest : public SettingsPagesTest {};

TEST_F(SecurityPageTest, EachControlStoresItsKeyAndShowsItAgain) {
    using T = SettingsPagesTest;
    // The cases run in order on one file and build on each other. "-3" and "4x" expect 45 because
    // the case before them stored it. Typing "-3" passes only through texts that are not valid
    // numbers here, while "4x" is pasted because typing it would pass through "4", which is valid.
    // "policy none" stands last: it hides the idle field that the case before it types into.
    const PageCase cases[] = {
        {"auto-lock never", [](T &t) { t.choose("securityAutoLock", 0); }, "/autoLockMinutes", 0,
         [](T &t) { return t.comboValue("securityAutoLock") == 0; }},
        {"auto-lock 30", [](T &t) { t.choose("securityAutoLock", 30); }, "/autoLockMinutes", 30,
         [](T &t) { return t.comboValue("securityAutoLock") == 30; }},
        {"clipboard 45", [](T &t) { t.type("securityClearClipboard", "45"); }, "/clearClipboardAfterSeconds", 45,
         [](T &t) { return t.find<QLineEdit>("securityClearClipboard")->text() == "45"; }},
        {"clipboard -3 ignored", [](T &t) { t.type("securityClearClipboard", "-3"); }, "/clearClipboardAfterSeconds", 45,
         [](T &t) { return t.find<QLineEdit>("securityClearClipboard")->text() == "45"; }},
        {"clipboard 4x pasted ignored", [](T &t) { t.paste("securityClearClipboard", "4x"); }, "/clearClipboardAfterSeconds", 45,
         [](T &t) { return t.find<QLineEdit>("securityClearClipboard")->text() == "45"; }},
        {"open last vault off", [](T &t) { t.click("securityOpenLastVault"); }, "/openLastVaultOnLaunch", false,
         [](T &t) { return !t.checked("securityOpenLastVault"); }},
        {"force re-auth on", [](T &t) { t.click("securityForceReauth"); }, "/forceReauthOnSwitch", true,
         [](T &t) { return t.checked("securityForceReauth"); }},
        {"idle minutes 20", [](T &t) { t.type("securityNpIdle", "20"); }, "/npIdleTimeoutMinutes", 20,
         [](T &t) { return t.find<QLineEdit>("securityNpIdle")->text() == "20"; }},
        {"policy none", [](T &t) { t.choose("securityNpPolicy", "none"); }, "/npCachePolicy", "none",
         [](T &t) { return t.comboValue("securityNpPolicy") == "none" && !t.shown("securityNpIdle"); }},
    };
    // Each case opens the page twice: once to make the change, and again on the written file, so
    // that what is shown cannot come from the widgets used for the change. The file is read in
    // between, which also flushes the save before the second open().
    for (const PageCase &c : cases) {
        open(QStringLiteral("security"));
        c.change(*this);
        EXPECT_EQ(stored(c.path), c.value) << c.what;
        open(QStringLiteral("security"));
        EXPECT_TRUE(c.shownAgain(*this)) << c.what;
    }
}

TEST_F(SecurityPageTest, ThePolicyShowsTheIdleFieldOnlyWhileSessionAndInvalidTextKeepsTheUsersText) {
    open(QStringLiteral("security"));
    type(QStringLiteral("securityNpIdle"), QStringLiteral("7"));
    choose(QStringLiteral("securityNpPolicy"), QStringLiteral("none"));
    EXPECT_FALSE(shown(QStringLiteral("securityNpIdle")));
    choose(QStringLiteral("securityNpPolicy"), QStringLiteral("session"));
    ASSERT_TRUE(shown(QStringLiteral("securityNpIdle")));
    // Hiding the idle field must not lose its value: the 7 typed before the policy went to "none"
    // is there again under "session".
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("securityNpIdle"))->text(), QStringLiteral("7"));
    // Counted only now, because the typing and the two choices above have already reported
    // changes.
    const int before = int(changes.size());
    // Four edits follow, the empty text, "a", "ab" and "abc". None may report a change, and the
    // field must not be set back to the stored value while the user is typing.
    type(QStringLiteral("securityClearClipboard"), QStringLiteral("abc"));
    EXPECT_EQ(int(changes.size()), before);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("securityClearClipboard"))->text(), QStringLiteral("abc"));
}

TEST_F(SecurityPageTest, DropdownWidthAndTheStackedRow) {
    // Every label is measured with the same given width, so the result depends on that number
    // alone. The expected values fit the label plus 56, rounded up and kept between 140 and 200:
    // 100 gives 156, 50 gives 106 and is raised to 140, 180 gives 236 and is cut to 200, and 100.2
    // gives 156.2 and so 157.
    const auto width = [](double label) {
        return SettingsDialogState::dropdownWidthFor({QStringLiteral("a"), QStringLiteral("b")}, 1.0,
                                                     [label](const QString &) { return label; });
    };
    EXPECT_EQ(width(100), 156);
    EXPECT_EQ(width(50), 140);
    EXPECT_EQ(width(180), 200);
    EXPECT_EQ(width(100.2), 157);
    // Both sides of the limit: with a drop-down of 156, a row of 455 leaves 299 for the text and
    // stacks, while one of 456 leaves 300 and does not.
    EXPECT_TRUE(SecurityTileWithDropdown::stackedAt(455, 156));
    EXPECT_FALSE(SecurityTileWithDropdown::stackedAt(456, 156));
    // In the dialog: a narrow row stacks, a wide one does not.
    open(QStringLiteral("security"));
    auto *row = find<SecurityTileWithDropdown>(QStringLiteral("securityNpRow"));
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->stacked());
    dialog->setHostSizeForTesting(QSize(420, 800));
    dialog->resize(420, 800);
    // The new layout arrives some time after the resize, so the state is polled. The row is looked
    // up again each time and not kept from above, because a page built anew for the narrow size
    // would leave the old pointer dangling.
    ASSERT_TRUE(test::waitUntil([&] {
        auto *r = find<SecurityTileWithDropdown>(QStringLiteral("securityNpRow"));
        return r && r->width() > 0 && r->width() < 456 && r->stacked();
    }, 5s));
}

// A named coroutine and not a capturing lambda: the pointer is a parameter and is copied into the
// coroutine's own frame, whereas captures would live in the lambda object and have to outlast the
// run.
QCoro::Task<void> countedFlow(int *runs) {
    ++*runs;
    co_return;
}

TEST_F(SecurityPageTest, RecoveryKeyTilesAndTheVaultCentre) {
    int flows = 0, centre = 0;
    inputs.hook.onSetupRecoveryKey = [&flows] { return countedFlow(&flows); };
    inputs.hook.onOpenVaultCenter = [&centre] { ++centre; };
    inputs.hasRecoveryKey = false;
    open(QStringLiteral("security"));
    // Looked up at each call, since the second open() replaces the dialog and with it the label.
    auto title = [&] { return find<QLabel>(QStringLiteral("securityRecoveryTitle"))->text(); };
    EXPECT_EQ(title(), QStringLiteral("Recovery key not set (recommended)"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("securityRecoveryButton"))->text(), QStringLiteral("Set Up Recovery Key"));
    click(QStringLiteral("securityRecoveryButton"));
    ASSERT_TRUE(test::waitUntil([&] { return flows == 1; }, 5s));
    // The open dialog works on its own copy of the inputs, so the changed state is seen only after
    // opening it again.
    inputs.hasRecoveryKey = true;
    open(QStringLiteral("security"));
    EXPECT_EQ(title(), QStringLiteral("Recovery key set"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("securityRecoveryButton"))->text(), QStringLiteral("Regenerate"));
    // Without a vault label the vault centre tile says so; tapping closes, then opens it.
    QStringList centreTexts;
    // The tile is one button whose texts are labels inside it, so the button's own text would not
    // show them.
    for (QLabel *l : find<QPushButton>(QStringLiteral("securityVaultCenter"))->findChildren<QLabel *>())
        centreTexts << l->text();
    EXPECT_TRUE(centreTexts.contains(QStringLiteral("No vault opened"))) << centreTexts.join('|').toStdString();
    click(QStringLiteral("securityVaultCenter"));
    ASSERT_TRUE(test::waitUntil([&] { return centre == 1; }, 5s));
    // No note password entered since unlocking: re-locking is not offered.
    open(QStringLiteral("security"));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("securityLockAllNotes"))->isEnabled());
}

// ---- editor ------------------------------------------------------------------------------

class EditorPageTest : public SettingsPagesTest {
protected:
    // Several controls on this page are offered only in developer mode, among them the markdown
    // mode, the classic layout and multi-tab, so the tests of this page start with it on.
    void SetUp() override {
        SettingsPagesTest::SetUp();
        devMode = true;
    }
};

TEST_F(EditorPageTest, EachControlStoresItsKeyAndShowsItAgain) {
    using T = SettingsPagesTest;
    // The order carries meaning here too. "rich editor again" needs the markdown choice before it,
    // since clicking a radio button already chosen changes nothing. The quality and threshold
    // cases come before "never compress", which hides the quality slider; "ask again" brings it
    // back. "page ink off" comes last because it hides the finger input drop-down. For the export
    // delay, Home and four steps to the right reach 2000, which fits steps of 400 from a low end
    // of 400.
    const PageCase cases[] = {
        {"daily greeting off", [](T &t) { t.click("editorWelcomePanel"); }, "/enableWelcomePanel", false,
         [](T &t) { return !t.checked("editorWelcomePanel"); }},
        {"markdown editor", [](T &t) { t.click("editorModeMarkdown"); }, "/previewMode", "markdown",
         [](T &t) { return t.checked("editorModeMarkdown") && !t.checked("editorModeRich"); }},
        {"rich editor again", [](T &t) { t.click("editorModeRich"); }, "/previewMode", "wysiwyg",
         [](T &t) { return t.checked("editorModeRich"); }},
        {"export on leave", [](T &t) { t.choose("editorExportPolicy", "onLeaveOnly"); }, "/markdownExportPolicy",
         "onLeaveOnly",
         [](T &t) {
             return t.comboValue("editorExportPolicy") == "onLeaveOnly" &&
                    t.find<QLabel>("editorExportTip")->text() == "Note: Minimal writes but may lose last changes on crash.";
         }},
        {"export delay fifth step", [](T &t) { t.keys("editorExportIdle", {Qt::Key_Home, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}); },
         "/markdownExportIdleMs", 2000, [](T &t) { return t.find<QLabel>("editorExportIdleValue")->text() == "2000ms"; }},
        {"classic layout", [](T &t) { t.click("editorLayoutClassic"); }, "/editor/layoutMode", "classic",
         [](T &t) { return t.checked("editorLayoutClassic"); }},
        {"finger scrolls", [](T &t) { t.choose("editorFingerInput", "scroll"); }, "/pageInkFingerInput", "scroll",
         [](T &t) { return t.comboValue("editorFingerInput") == "scroll"; }},
        {"outline numbering", [](T &t) { t.choose("editorOrderedListStyle", "outline"); }, "/editor/orderedListStyle",
         "outline", [](T &t) { return t.comboValue("editorOrderedListStyle") == "outline"; }},
        {"break on any", [](T &t) { t.choose("editorListBreak", "anyNonList"); }, "/editor/listBreakBehavior",
         "anyNonList", [](T &t) { return t.comboValue("editorListBreak") == "anyNonList"; }},
        {"enhanced whiteboard", [](T &t) { t.choose("editorCanvasLayout", "v2Routing"); }, "/canvasLayoutGeneration",
         "v2Routing", [](T &t) { return t.comboValue("editorCanvasLayout") == "v2Routing"; }},
        {"smart guides off", [](T &t) { t.click("editorSmartGuides"); }, "/canvasSmartGuides", false,
         [](T &t) { return !t.checked("editorSmartGuides"); }},
        {"always compress", [](T &t) { t.click("editorImageAlways"); }, "/imageCompression/autoCompress", true,
         [](T &t) { return t.checked("editorImageAlways"); }},
        {"quality 100", [](T &t) { t.keys("editorImageQuality", {Qt::Key_End}); }, "/imageCompression/quality", 100,
         [](T &t) { return t.find<QLabel>("editorImageQualityValue")->text() == "100"; }},
        {"threshold 2000", [](T &t) { t.choose("editorImageThreshold", 2000); }, "/imageCompression/thresholdKb", 2000,
         [](T &t) { return t.comboValue("editorImageThreshold") == 2000; }},
        {"never compress", [](T &t) { t.click("editorImageNever"); }, "/imageCompression/enabled", false,
         [](T &t) { return t.checked("editorImageNever") && !t.shown("editorImageQuality"); }},
        {"ask again", [](T &t) { t.click("editorImageAsk"); }, "/imageCompression/autoCompress", false,
         [](T &t) { return t.checked("editorImageAsk") && t.shown("editorImageQuality"); }},
        {"tag suggestions on", [](T &t) { t.click("editorTagAssistant"); }, "/tagAssistantEnabled", true,
         [](T &t) { return t.checked("editorTagAssistant"); }},
        {"mini toolbar off", [](T &t) { t.click("editorMiniToolbar"); }, "/editor/showMiniToolbar", false,
         [](T &t) { return !t.checked("editorMiniToolbar"); }},
        {"multi-tab off", [](T &t) { t.click("editorMultiTab"); }, "/enableMultiTab", false,
         [](T &t) { return !t.checked("editorMultiTab"); }},
        {"page ink off", [](T &t) { t.click("editorPageInk"); }, "/pageInkEnabled", false,
         [](T &t) { return !t.checked("editorPageInk") && !t.shown("editorFingerInput") && !t.shown("editorStylusAutoEnter"); }},
    };
    for (const PageCase &c : cases) {
        open(QStringLiteral("editor"));
        c.change(*this);
        EXPECT_EQ(stored(c.path), c.value) << c.what;
        open(QStringLiteral("editor"));
        EXPECT_TRUE(c.shownAgain(*this)) << c.what;
    }
    // Asking again turned compression on as well.
    EXPECT_EQ(stored("/imageCompression/enabled"), true);
}

TEST_F(EditorPageTest, DeveloperModeAndLanguageDecideWhatIsOffered) {
    // Overrides the fixture's SetUp, which turned developer mode on; it must happen before open().
    devMode = false;
    open(QStringLiteral("editor"));
    for (const char *name : {"editorMultiTab", "editorShowPreview", "editorModeMarkdown", "editorLayoutClassic"})
        EXPECT_FALSE(shown(QString::fromLatin1(name))) << name;
    // This platform has neither the Apple Pencil nor the undo switches, nor smart punctuation.
    for (const char *name : {"editorPencilKit", "editorUndoBridge", "editorSmartPunctuation"})
        EXPECT_FALSE(shown(QString::fromLatin1(name))) << name;
    // The number of list styles depends on the language: four in English, and a fifth one in
    // Chinese, placed third.
    EXPECT_EQ(find<QComboBox>(QStringLiteral("editorOrderedListStyle"))->count(), 4);
    // The texts are loaded first, then the current strings are taken from them, and only a dialog
    // opened afterwards is built with both.
    scope->load(QLocale(QLocale::Chinese));
    S::init(l10nRoot.get());
    open(QStringLiteral("editor"));
    auto *styles = find<QComboBox>(QStringLiteral("editorOrderedListStyle"));
    ASSERT_EQ(styles->count(), 5);
    EXPECT_EQ(styles->itemData(2).toString(), QStringLiteral("chinese"));
}

TEST_F(EditorPageTest, OddStoredValuesShowTheirFallbacksWithoutBeingWritten) {
    // Valid types with values the controls do not offer: "pen" is not an entry of the finger
    // input, 333 is not one of the thresholds, and 100 ms lies below the slider's range.
    Json root = {{"app", {{"pageInkFingerInput", "pen"}, {"imageCompression", {{"thresholdKb", 333}}},
                          {"markdownExportIdleMs", 100}}}};
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // open() reads it.
    std::ofstream(dir.filePath(QStringLiteral("settings.json")).toStdString()) << root.dump();
    open(QStringLiteral("editor"));
    EXPECT_EQ(comboValue(QStringLiteral("editorFingerInput")), QStringLiteral("auto"));
    EXPECT_EQ(comboValue(QStringLiteral("editorImageThreshold")), 500);
    // The slider can only stand at its low end of 400, while the label beside it tells the stored
    // 100 ms.
    EXPECT_EQ(find<QSlider>(QStringLiteral("editorExportIdle"))->value(), 400);
    EXPECT_EQ(find<QLabel>(QStringLiteral("editorExportIdleValue"))->text(), QStringLiteral("100ms"));
    // Showing a fallback is not a change. If filling the controls reported one, merely opening the
    // page would overwrite the user's file, and the 333 checked below would be gone.
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_EQ(stored("/imageCompression/thresholdKb"), 333);
}

// A recogniser that answers the capability it is given.
struct CapabilityHost {
    QVariantMap capability;
    InkTextChannel channel() {
        return [this](QString method, QVariantMap) -> QCoro::Task<channel::Reply> {
            if (method == QLatin1String("capability"))
                co_return channel::Reply::success(capability);
            co_return channel::Reply::notImplemented();
        };
    }
};

class InkNoticeTest : public EditorPageTest {
protected:
    // To be called before open(): the editor section is given the service through a static setter,
    // and a page built earlier would not have it.
    void start(QVariantMap capability) {
        host.capability = std::move(capability);
        ink = std::make_unique<InkTextService>(std::make_unique<InkTextBridge>(
            host.channel(), InkTextBridge::thisPlatform(), std::nullopt, QList<QLocale>{}, QLocale(QLocale::Chinese, QLocale::Taiwan)));
        InkTextOperations ops;
        // Operations on an empty vault: nothing is stored, writes are dropped, no note has a
        // password. The lambdas capture nothing, so a coroutine still running after its lambda is
        // gone refers to nothing that has been destroyed.
        ops.readVaultBlob = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
        ops.writeVaultBlob = [](QString, QByteArray) -> QCoro::Task<void> { co_return; };
        ops.hasNotePassword = [](QString) -> QCoro::Task<bool> { co_return false; };
        ops.readAttachment = [](QString, QString) -> QCoro::Task<QByteArray> { co_return QByteArray(); };
        ops.attachmentSha256 = [](QString, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        ops.onNoteTextChanged = [](QString) {};
        // Operations and vault directory are both in place before init() is run on them.
        ink->setOperations(ops);
        QDir().mkpath(dir.filePath(QStringLiteral("vault")));
        test::wait(ink->init(dir.filePath(QStringLiteral("vault")), true));
        SettingsEditorSection::setInkTextServiceForTesting(ink.get());
    }
    // The dialog goes first because its editor page may still use the service. The static pointer
    // is cleared before the service is destroyed, so that the next test does not find a pointer to
    // a dead object.
    void TearDown() override {
        dialog.reset();
        SettingsEditorSection::setInkTextServiceForTesting(nullptr);
        ink.reset();
        EditorPageTest::TearDown();
    }
    // Declared before the service and so destroyed after it, because the service's channel points
    // back to this object.
    CapabilityHost host;
    std::unique_ptr<InkTextService> ink;
};

TEST_F(InkNoticeTest, AMissingLanguageNamesItsPackageWhilePageInkIsOn) {
    start({{"available", false}, {"reason", "languageMissing"}, {"languagePackage", "tesseract-ocr-chi-tra"}});
    open(QStringLiteral("editor"));
    auto *text = find<QLabel>(QStringLiteral("inkLanguageMissingText"));
    ASSERT_TRUE(text);
    // The package name comes from the capability given in start(); the notice puts it into an
    // install command the user can copy.
    EXPECT_TRUE(text->text().contains(QStringLiteral("sudo apt install tesseract-ocr-chi-tra"))) << text->text().toStdString();
    // Recognition is not available: its switch is not offered.
    EXPECT_FALSE(shown(QStringLiteral("editorInkRecognition")));
    // The notice belongs to page ink: it goes when the switch is turned off and comes back with
    // it, without opening the dialog again.
    click(QStringLiteral("editorPageInk"));
    EXPECT_FALSE(shown(QStringLiteral("inkLanguageMissingText")));
    click(QStringLiteral("editorPageInk"));
    EXPECT_TRUE(shown(QStringLiteral("inkLanguageMissingText")));
}

TEST_F(InkNoticeTest, OtherReasonsShowNoNoticeAndRecognitionFollowsItsSwitch) {
    // The notice needs both conditions, recognition not available and the language as the reason.
    // An unknown capability, any of the other reasons tried here, and an available recogniser that
    // still names the missing language all give no notice.
    EXPECT_FALSE(inkLanguageMissing(std::nullopt));
    for (const char *reason : {"osTooOld", "platformUnsupported", "bridgeMissing"})
        EXPECT_FALSE(inkLanguageMissing(InkTextCapability{false, QString::fromLatin1(reason), {}, false, {}})) << reason;
    EXPECT_FALSE(inkLanguageMissing(InkTextCapability{true, QStringLiteral("languageMissing"), {}, false, {}}));
    start({{"available", true}, {"reason", "none"}, {"recognizerVersion", "t"}});
    open(QStringLiteral("editor"));
    EXPECT_FALSE(shown(QStringLiteral("inkLanguageMissingText")));
    ASSERT_TRUE(shown(QStringLiteral("editorInkRecognition")));
    EXPECT_TRUE(ink->enabled());
    click(QStringLiteral("editorInkRecognition"));
    EXPECT_EQ(stored("/inkTextRecognition"), false);
    // The stored value is checked first; the service may take over the switch a little later, so
    // its state is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return !ink->enabled(); }, 5s));
}

// ---- appearance and note types -----------------------------------------------------------

class AppearancePageTest : public SettingsPagesTest {};

TEST_F(AppearancePageTest, EachControlStoresItsKeyAndShowsItAgain) {
    using T = SettingsPagesTest;
    // No developer mode is needed here. followLanguage stays off, so the German case checks only
    // that the choice is stored and selected again, and the later cases still run on a dialog in
    // English.
    const PageCase cases[] = {
        {"dark paper", [](T &t) { t.click("appearanceNightPaper"); }, "/editorNightPaper", true,
         [](T &t) { return t.checked("appearanceNightPaper"); }},
        {"German", [](T &t) { t.choose("appearanceLanguage", "de"); }, "/locale", "de",
         [](T &t) { return t.comboValue("appearanceLanguage") == "de"; }},
        {"layout not remembered", [](T &t) { t.click("appearanceRememberLayout"); }, "/windowLayout/remember", false,
         [](T &t) { return !t.checked("appearanceRememberLayout"); }},
        {"hints off", [](T &t) { t.click("appearanceHints"); }, "/firstUseHintsEnabled", false,
         [](T &t) { return !t.checked("appearanceHints") && !t.find<QPushButton>("appearanceHintsReset")->isEnabled(); }},
    };
    for (const PageCase &c : cases) {
        open(QStringLiteral("appearance"));
        c.change(*this);
        EXPECT_EQ(stored(c.path), c.value) << c.what;
        open(QStringLiteral("appearance"));
        EXPECT_TRUE(c.shownAgain(*this)) << c.what;
    }
}

TEST_F(AppearancePageTest, ThemeModeTintAndSwatchesGoToTheRoot) {
    QStringList modes;
    QList<bool> tints;
    QList<QRgb> seeds;
    // The hooks are set before open(), which copies them into the dialog's inputs. Each one
    // collects what the application root would have been told.
    inputs.hook.onThemeModePrefChanged = [&](const QString &m) { modes << m; };
    inputs.hook.onFollowEditorTintChanged = [&](bool on) { tints << on; };
    inputs.hook.onSeedPicked = [&](const QColor &c) { seeds << c.rgba(); };
    seed = QColor::fromRgba(0xFF27919D);
    open(QStringLiteral("appearance"));
    // Lists the tooltips of the chosen swatches. The swatches are found as plain widgets by the
    // beginning of their name and then cast without a check, so every widget whose name begins
    // with "appearanceSeed" has to be a ThemeSeedSwatch.
    auto marked = [&] {
        QStringList out;
        for (QWidget *w : dialog->findChildren<QWidget *>())
            if (w->objectName().startsWith(QStringLiteral("appearanceSeed")) && static_cast<ThemeSeedSwatch *>(w)->selected())
                out << w->toolTip();
        return out;
    };
    EXPECT_EQ(marked(), QStringList{QStringLiteral("Teal")});
    // Each swatch is announced as a button with its label, and whether it is the chosen one.
    for (const auto &[name, selected] : {std::pair{"appearanceSeed_27919D", true}, std::pair{"appearanceSeed_339D82", false}}) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(find(QString::fromLatin1(name)));
        ASSERT_TRUE(a) << name;
        EXPECT_EQ(a->role(), QAccessible::Button) << name;
        EXPECT_EQ(bool(a->state().checked), selected) << name;
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(find(QStringLiteral("appearanceSeed_27919D")))->text(QAccessible::Name),
              QStringLiteral("Teal"));
    // "editor" offers following the tint and hides the dark paper switch; "dark" further below
    // does the reverse.
    choose(QStringLiteral("appearanceThemeMode"), QStringLiteral("editor"));
    EXPECT_TRUE(shown(QStringLiteral("appearanceFollowTint")));
    EXPECT_FALSE(shown(QStringLiteral("appearanceNightPaper")));
    click(QStringLiteral("appearanceFollowTint"));
    choose(QStringLiteral("appearanceThemeMode"), QStringLiteral("dark"));
    EXPECT_FALSE(shown(QStringLiteral("appearanceFollowTint")));
    EXPECT_TRUE(shown(QStringLiteral("appearanceNightPaper")));
    // The keys pass the entries between; the last choice is the one in force.
    EXPECT_TRUE(modes.contains(QStringLiteral("editor")));
    EXPECT_EQ(modes.last(), QStringLiteral("dark"));
    EXPECT_EQ(tints, QList<bool>{true});
    click(QStringLiteral("appearanceSeed_6495ED"));
    EXPECT_EQ(seeds, QList<QRgb>{0xFF6495ED});
    // The mark moves in the open dialog, although the seed the test handed in is still the old
    // one: the dialog keeps the picked colour itself.
    EXPECT_EQ(marked(), QStringList{QStringLiteral("Cornflower Blue")});
    // Theme choices are the root's: the settings record is not changed by them.
    EXPECT_TRUE(changes.isEmpty());
    // A seed that is none of the offered colours marks no swatch, and the custom swatch is not
    // marked either.
    seed = QColor::fromRgba(0xFF123456);
    open(QStringLiteral("appearance"));
    EXPECT_TRUE(marked().isEmpty());
}

TEST_F(AppearancePageTest, ShowAllHintsAgainResetsEverySeenHint) {
    // Flags and the counter are stored as already seen before the dialog opens. open() connects
    // the dialog's reset hook to the service, so the click works on the real file.
    Json root = {{"app",
                  {{"blockDragHintShown", true},
                   {"pageInkGestureHintShown", true},
                   {"sectionOverviewHintShown", true},
                   {"graphLinkSourceHintSeen", true},
                   {"aiGhostHintShownCount", 3}}}};
    std::ofstream(dir.filePath(QStringLiteral("settings.json")).toStdString()) << root.dump();
    open(QStringLiteral("appearance"));
    click(QStringLiteral("appearanceHintsReset"));
    for (const char *key : {"/blockDragHintShown", "/pageInkGestureHintShown", "/sectionOverviewHintShown",
                            "/graphLinkSourceHintSeen"})
        EXPECT_EQ(stored(key), false) << key;
    EXPECT_EQ(stored("/aiGhostHintShownCount"), 0);
}

TEST(ThemeColourText, ParseHex) {
    struct Case {
        const char *text;
        std::optional<QRgb> color;
    };
    // Six digits get full opacity, eight are read with the alpha first, and the leading "#" may be
    // left out. The two odd inputs differ: five digits give the fixed colour 0xFF6750A4, while
    // text of the right length with letters that are not hex digits gives no colour at all.
    const Case cases[] = {
        {"#1A2B3C", 0xFF1A2B3C}, {"80FF0000", 0x80FF0000}, {"#12345", 0xFF6750A4},
        {"#GGHHII", std::nullopt}, {"1a2b3c", 0xFF1A2B3C},
    };
    for (const Case &c : cases) {
        const std::optional<QColor> got = SettingsDialogState::parseHex(QString::fromLatin1(c.text));
        // Fatal, because the comparison below reads both values.
        ASSERT_EQ(got.has_value(), c.color.has_value()) << c.text;
        if (got)
            EXPECT_EQ(got->rgba(), *c.color) << c.text;
    }
}

// The custom swatch opens the real picker over the dialog: a preset, then typed text.
TEST_F(AppearancePageTest, TheCustomSwatchTakesThePickersColour) {
    QList<QRgb> seeds;
    inputs.hook.onSeedPicked = [&](const QColor &c) { seeds << c.rgba(); };
    // The hook passes the dialog's request to the real picker, so the test covers the whole way
    // from the swatch to the reported seed.
    inputs.hook.onPickColorHex = [](QWidget *context, QString hex) { return pickThemeColorHex(context, hex); };
    open(QStringLiteral("appearance"));
    // The picker and the swatches are plain widgets: found by their names.
    auto picker = [&] {
        return static_cast<ThemeColorPicker *>(dialog->findChild<QWidget *>(QStringLiteral("themeColorPicker")));
    };
    click(QStringLiteral("appearanceSeedCustom"));
    ASSERT_TRUE(test::waitUntil([&] { return picker() && picker()->isVisible(); }, 5s));
    // The picker starts with the fixture's seed colour.
    EXPECT_EQ(picker()->currentHex(), QStringLiteral("#339D82"));
    QWidget *forest = picker()->findChild<QWidget *>(QStringLiteral("themeColorPreset_2E7D32"));
    ASSERT_TRUE(forest);
    QTest::mouseClick(forest, Qt::LeftButton, {}, forest->rect().center());
    QTest::mouseClick(picker()->findChild<QPushButton *>(QStringLiteral("themeColorApply")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return seeds.size() == 1; }, 5s));
    EXPECT_EQ(seeds.last(), 0xFF2E7D32);
    // The next part looks the picker up by name, so the closed one must be gone first; otherwise
    // the following wait could be satisfied by the old object.
    ASSERT_TRUE(test::waitUntil([&] { return !picker(); }, 5s));

    click(QStringLiteral("appearanceSeedCustom"));
    ASSERT_TRUE(test::waitUntil([&] { return picker() && picker()->isVisible(); }, 5s));
    // Opened again, the picker starts with the colour just picked and not with the seed the dialog
    // was opened with.
    EXPECT_EQ(picker()->currentHex(), QStringLiteral("#2E7D32"));
    auto *field = picker()->findChild<QLineEdit *>(QStringLiteral("themeColorHex"));
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("#1a2b3c"));
    EXPECT_EQ(picker()->currentHex(), QStringLiteral("#1A2B3C"));
    // Invalid text afterwards keeps the last valid colour.
    QTest::keyClick(field, Qt::Key_Backspace);
    // The Backspace leaves "#1a2b3", which is too short to count, and the "z" makes it the full
    // length but not hex. In both states the colour stays at the last valid text.
    QTest::keyClicks(field, QStringLiteral("z"));
    EXPECT_EQ(field->text(), QStringLiteral("#1a2b3z"));
    EXPECT_EQ(picker()->currentHex(), QStringLiteral("#1A2B3C"));
    // Return confirms the last valid colour and not the text in the field, so the seed below is
    // 1A2B3C although the field reads "#1a2b3z".
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return seeds.size() == 2; }, 5s));
    EXPECT_EQ(seeds.last(), 0xFF1A2B3C);

    // Closing with the close button, after a preset was clicked, changes nothing.
    click(QStringLiteral("appearanceSeedCustom"));
    ASSERT_TRUE(test::waitUntil([&] { return picker() && picker()->isVisible(); }, 5s));
    QWidget *amber = picker()->findChild<QWidget *>(QStringLiteral("themeColorPreset_FFC107"));
    // The preset is chosen in the picker but not applied; closing must drop it.
    QTest::mouseClick(amber, Qt::LeftButton, {}, amber->rect().center());
    QTest::mouseClick(picker()->findChild<QToolButton *>(QStringLiteral("themeColorClose")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !picker(); }, 5s));
    // There is no event to wait for when nothing should happen, so a late report is given 50 ms to
    // arrive before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(seeds.size(), 2);
}

TEST(ThemeColourPicker, TypingPresetsAndOpeningTexts) {
    // These tests have no fixture, so they load the texts themselves. The root object owns the
    // scope created in the next line and deletes it at the end of the test.
    const std::unique_ptr<QObject> root = std::make_unique<QObject>();
    (new LocalizationScope(root.get()))->load(QLocale(QStringLiteral("en")));
    S::init(root.get());
    struct Case {
        const char *initial;
        // Typed over the whole opening text.
        const char *typed; // none: confirmed at once
        const char *result;
        // Checked before anything is typed; left out where only the result matters.
        std::optional<QRgb> preview;
    };
    // Confirming without typing gives the opening text back in capitals, with its alpha digits
    // kept. "2e7d32" gets its "#" added. Five digits, or six characters with a "G" among them, do
    // not count, so the opening colour stays. An opening text that is no colour is previewed in
    // grey but handed back as it was, in capitals.
    const Case cases[] = {
        {"#80ff0000", nullptr, "#80FF0000", 0x80FF0000},
        {"#000000", "2e7d32", "#2E7D32", std::nullopt},
        {"#000000", "#12345", "#000000", std::nullopt},
        {"#000000", "#12345G", "#000000", std::nullopt},
        {"oops", nullptr, "OOPS", QColor(Qt::gray).rgba()},
    };
    for (const Case &c : cases) {
        ThemeColorPicker picker(QString::fromLatin1(c.initial));
        picker.show();
        // Two levels: the outer value tells whether the picker has reported at all, the inner one
        // whether it reported a colour or none. With a single level, a picker closed without a
        // choice would look like one that never answered.
        std::optional<std::optional<QString>> done;
        picker.onDone = [&done](std::optional<QString> hex) { done = hex; };
        if (c.preview)
            EXPECT_EQ(picker.previewColor().rgba(), *c.preview) << c.initial;
        auto *field = picker.findChild<QLineEdit *>(QStringLiteral("themeColorHex"));
        if (c.typed) {
            field->selectAll();
            QTest::keyClicks(field, QString::fromLatin1(c.typed));
        }
        // The Enter key of the keypad; the test in the dialog uses Return, so both keys are
        // covered.
        QTest::keyClick(field, Qt::Key_Enter);
        ASSERT_TRUE(done.has_value()) << c.initial;
        EXPECT_EQ(done->value_or(QStringLiteral("<none>")), QString::fromLatin1(c.result)) << c.initial << c.typed;
    }
    S::resetForTesting();
}

// A preset's name shows once the pointer rests on it, not at once.
TEST(ThemeColourPicker, APresetsNameShowsWhenThePointerRests) {
    const std::unique_ptr<QObject> root = std::make_unique<QObject>();
    (new LocalizationScope(root.get()))->load(QLocale(QStringLiteral("de")));
    S::init(root.get());
    ThemeColorPicker picker(QStringLiteral("#000000"));
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QWidget *forest = picker.findChild<QWidget *>(QStringLiteral("themeColorPreset_2E7D32"));
    ASSERT_TRUE(forest);
    // The pointer is first placed in a corner, away from the presets, so that the next move really
    // enters this one, wherever the pointer was before.
    QTest::mouseMove(&picker, QPoint(2, 2));
    QTest::mouseMove(forest, forest->rect().center());
    // Checked without waiting: a tooltip shown directly on entering would fail here. The name is
    // the German one, because the German texts were loaded.
    EXPECT_FALSE(QToolTip::isVisible() && QToolTip::text() == QStringLiteral("Wald"));
    EXPECT_TRUE(test::waitUntil([] { return QToolTip::isVisible() && QToolTip::text() == QStringLiteral("Wald"); }, 5s));
    // Leaving the preset must take the name away again, which may also need a moment.
    QTest::mouseMove(&picker, QPoint(2, 2));
    EXPECT_TRUE(test::waitUntil([] { return !QToolTip::isVisible(); }, 5s));
    S::resetForTesting();
}

class NoteKindPageTest : public SettingsPagesTest {
protected:
    void SetUp() override {
        SettingsPagesTest::SetUp();
        devMode = true;
    }
    // Opens the entry of one note type. Its name fields are found only while it is open, and a
    // dialog opened again needs this once more.
    void expand(const QString &kind) { click(QStringLiteral("noteKindHeader_") + kind); }
};

TEST_F(NoteKindPageTest, NamesAreTrimmedStoredPerLanguageAndRemovedWhenBothAreEmpty) {
    open(QStringLiteral("noteKind"));
    expand(QStringLiteral("note"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("noteKindZh_note"))->placeholderText(), QStringLiteral("笔记"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("noteKindEn_note"))->placeholderText(), QStringLiteral("Note"));
    type(QStringLiteral("noteKindEn_note"), QStringLiteral("  Memo  "));
    // The whole object is compared, so the spaces must be trimmed and no empty entry for the
    // Chinese name may be written next to the English one.
    EXPECT_EQ(stored("/kindCustomizations/note"), (Json{{"displayNameEn", "Memo"}}));
    expand(QStringLiteral("task"));
    commit(QStringLiteral("noteKindZh_task"), QStringLiteral("待办"));
    EXPECT_EQ(stored("/kindCustomizations/task"), (Json{{"displayNameZh", "待办"}}));

    open(QStringLiteral("noteKind"));
    expand(QStringLiteral("note"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("noteKindEn_note"))->text(), QStringLiteral("Memo"));
    // The clear button is there only for a field with text: the Chinese name was never set, the
    // English one was.
    EXPECT_FALSE(shown(QStringLiteral("noteKindZh_noteClear")));
    click(QStringLiteral("noteKindEn_noteClear"));
    // With its last name cleared, the entry of the note type disappears from the file instead of
    // staying as an empty object. The entry of the other type is untouched.
    EXPECT_TRUE(stored("/kindCustomizations/note").is_null());
    EXPECT_EQ(stored("/kindCustomizations/task"), (Json{{"displayNameZh", "待办"}}));
}

TEST_F(NoteKindPageTest, TheNoteTypesPageIsOfferedOnlyInDeveloperMode) {
    devMode = false;
    open(QStringLiteral("appearance"));
    // Not even the navigation entry is offered, so there is no way to the page from the dialog.
    EXPECT_FALSE(find(QStringLiteral("settingsNav_noteKind")));
    devMode = true;
    open(QStringLiteral("appearance"));
    click(QStringLiteral("settingsNav_noteKind"));
    EXPECT_TRUE(shown(QStringLiteral("noteKindHeader_journal")));
}

// A file with values of the wrong type: the pages show the defaults, and a change writes
// valid values while keys of other versions stay.
TEST_F(SettingsPagesTest, WrongTypesInTheFileShowTheDefaults) {
    // Each value has a type its key does not take, on the top level, inside "editor", and in place
    // of the whole "imageCompression" object. The two "future" keys stand for settings this
    // program does not know.
    const Json root = {{"app",
                        {{"autoLockMinutes", "ten"},
                         {"clearClipboardAfterSeconds", true},
                         {"npCachePolicy", 3},
                         {"enableWelcomePanel", "no"},
                         {"editor", {{"orderedListStyle", 2}, {"futureInner", 1}}},
                         {"imageCompression", "big"},
                         {"locale", false},
                         {"firstUseHintsEnabled", "off"},
                         {"futureKey", "kept"}}}};
    std::ofstream(dir.filePath(QStringLiteral("settings.json")).toStdString()) << root.dump();
    open(QStringLiteral("security"));
    EXPECT_EQ(comboValue(QStringLiteral("securityAutoLock")), 15);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("securityClearClipboard"))->text(), QStringLiteral("0"));
    EXPECT_EQ(comboValue(QStringLiteral("securityNpPolicy")), QStringLiteral("session"));
    open(QStringLiteral("editor"));
    EXPECT_TRUE(checked(QStringLiteral("editorWelcomePanel")));
    EXPECT_EQ(comboValue(QStringLiteral("editorOrderedListStyle")), QStringLiteral("simple"));
    EXPECT_TRUE(checked(QStringLiteral("editorImageAsk")));
    EXPECT_EQ(comboValue(QStringLiteral("editorImageThreshold")), 500);
    open(QStringLiteral("appearance"));
    EXPECT_EQ(comboValue(QStringLiteral("appearanceLanguage")), QStringLiteral("system"));
    EXPECT_TRUE(checked(QStringLiteral("appearanceHints")));
    // One click saves the complete record. That is why the wrong values are replaced by the
    // defaults shown, such as 15 for "ten", although only the paper switch was touched, while the
    // unknown keys are carried over at both levels.
    click(QStringLiteral("appearanceNightPaper"));
    EXPECT_EQ(stored("/autoLockMinutes"), 15);
    EXPECT_EQ(stored("/enableWelcomePanel"), true);
    EXPECT_EQ(stored("/editor/orderedListStyle"), "simple");
    EXPECT_EQ(stored("/imageCompression/thresholdKb"), 500);
    EXPECT_EQ(stored("/locale"), "system");
    EXPECT_EQ(stored("/futureKey"), "kept");
    EXPECT_EQ(stored("/editor/futureInner"), 1);
    EXPECT_EQ(stored("/editorNightPaper"), true);
}

// ---- the whole dialog in German and Chinese ------------------------------------------------

// The constant texts of the table by language (texts with arguments left out).
std::map<std::string, std::set<QString>> tableTexts() {
    std::map<std::string, std::set<QString>> out;
    QFile yaml(QStringLiteral(ZD_TEXTS_YAML));
    if (!yaml.open(QIODevice::ReadOnly))
        return out;
    static const QRegularExpression line(QStringLiteral("^  (en|de|zh|fr): (.*)$"));
    for (const QString &raw : QString::fromUtf8(yaml.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(raw);
        if (!m.hasMatch())
            continue;
        // Quotes around a text are removed and escaped quotes inside it restored, so that "Say
        // \"yes\"" compares equal to what a widget shows.
        QString text = m.captured(2).trimmed();
        if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
            text = text.mid(1, text.size() - 2).replace(QStringLiteral("\\\""), QStringLiteral("\""));
        // A text with an argument never appears on screen in this form, so it could not be
        // matched.
        if (text.contains(QLatin1Char('{')))
            continue;
        out[m.captured(1).toStdString()].insert(text);
    }
    return out;
}

// Every text a visible widget of the dialog shows: labels, buttons, drop-down entries,
// field hints and tooltips, without the icon glyphs.
QStringList visibleTexts(QWidget *root) {
    QStringList out;
    auto add = [&out](QString text) {
        QString plain;
        // The characters from U+E000 to U+F8FF are the private use area, where icon fonts keep
        // their glyphs. A text made of glyphs alone becomes empty and is left out.
        for (const QChar c : text)
            if (c.unicode() < 0xE000 || c.unicode() > 0xF8FF)
                plain += c;
        plain = plain.trimmed();
        if (!plain.isEmpty())
            out << plain;
    };
    // Visible means not hidden within the dialog, so pages in the background do not count. Of a
    // drop-down every entry is taken, although its list is closed.
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(root))
            continue;
        add(w->toolTip());
        if (auto *l = qobject_cast<QLabel *>(w))
            add(l->text());
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            add(b->text());
        else if (auto *c = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < c->count(); ++i)
                add(c->itemText(i));
        else if (auto *e = qobject_cast<QLineEdit *>(w); e && e->objectName() != QLatin1String("nearbyDeviceName"))
            add(e->placeholderText()); // (the device name's hint is the machine's own name)
    }
    return out;
}

class WholeDialogLanguageTest : public SettingsPagesTest {
protected:
    // The texts of every page that are English and not the language's own.
    QStringList englishOnEveryPage(const std::string &language) {
        const auto table = tableTexts();
        const std::set<QString> &english = table.at("en");
        const std::set<QString> &own = table.at(language);
        static const QRegularExpression asciiWord(QStringLiteral("[A-Za-z]{3,}"));
        static const QRegularExpression nonAscii(QStringLiteral("[^\\x00-\\x7F]"));
        // Texts that may stay as they are in each language: the names of the languages themselves,
        // the identifiers of the note types, and the address schemes.
        const QStringList allowed{QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("note"),
                                  QStringLiteral("task"),    QStringLiteral("project"), QStringLiteral("meeting"),
                                  QStringLiteral("reference"), QStringLiteral("journal"),
                                  // the scheme in front of an address field is the protocol's own name
                                  QStringLiteral("https://"), QStringLiteral("http://")};
        QStringList found;
        for (const SettingsNavItem &item : dialog->state().navItems()) {
            if (item.section == SettingsSection::tagCenter)
                continue;
            click(QStringLiteral("settingsNav_") + settingsSectionId(item.section));
            QWidget *page = find(QStringLiteral("settingsPage_") + settingsSectionId(item.section));
            if (!page) {
                // A page that cannot be found is reported like a wrong text, so that a missing
                // page cannot pass as a translated one.
                found << QStringLiteral("<no page %1>").arg(settingsSectionId(item.section));
                continue;
            }
            for (const QString &text : visibleTexts(dialog.get())) {
                // A word that is the same in both languages is in both sets and is accepted here,
                // before it is compared with the English ones.
                if (own.count(text) || allowed.contains(text))
                    continue;
                // This finds only texts that come from the table. For Chinese, the check below
                // also catches texts written directly in the code: "Apply" is plain ASCII with a
                // word of three letters or more. German cannot be checked that way, since its own
                // words are often plain ASCII too.
                const bool tableEnglish = english.count(text) > 0;
                // Chinese texts hold CJK characters: plain ASCII words there are English.
                const bool asciiEnglish = language == "zh" && !nonAscii.match(text).hasMatch() &&
                                          asciiWord.match(text).hasMatch();
                if (tableEnglish || asciiEnglish)
                    found << settingsSectionId(item.section) + QStringLiteral(": ") + text;
            }
        }
        // The same text can stand on a page several times; it is reported once for each page.
        found.removeDuplicates();
        return found;
    }
};

TEST_F(WholeDialogLanguageTest, GermanThenChineseFromTheAppearancePageReachEveryPage) {
    // Without the table every text would pass as not English, or the lookup would throw, so an
    // unreadable file fails here.
    ASSERT_FALSE(tableTexts().empty());
    devMode = true;
    // Lets the open dialog receive the new texts as it would in the application; otherwise the
    // choice would only be stored.
    followLanguage = true;
    open(QStringLiteral("appearance"));
    // The language drop-down lists System, English, 中文, Deutsch: German is the last.
    keys(QStringLiteral("appearanceLanguage"), {Qt::Key_End});
    // Waits for the new texts and for the dialog to show them. The title is looked up anew at each
    // try, as it may be missing for a moment while the dialog is being rebuilt.
    ASSERT_TRUE(test::waitUntil([&] { return S::current().localeName.startsWith(QLatin1String("de")) &&
                                             find<QLabel>(QStringLiteral("settingsTitle")) &&
                                             find<QLabel>(QStringLiteral("settingsTitle"))->text() == QStringLiteral("Einstellungen"); }, 5s));
    EXPECT_EQ(stored("/locale"), "de");
    const QStringList german = englishOnEveryPage("de");
    EXPECT_TRUE(german.isEmpty()) << german.join(QStringLiteral("\n")).toStdString();

    // The walk through the pages ended on another page, so the language drop-down has to be
    // brought back first.
    click(QStringLiteral("settingsNav_appearance"));
    // One step up from German, the last entry, is Chinese. This second change starts from a dialog
    // that has already switched once.
    keys(QStringLiteral("appearanceLanguage"), {Qt::Key_Up});
    ASSERT_TRUE(test::waitUntil([&] { return S::current().localeName.startsWith(QLatin1String("zh")) &&
                                             find<QLabel>(QStringLiteral("settingsTitle")) &&
                                             find<QLabel>(QStringLiteral("settingsTitle"))->text() == QStringLiteral("设置中心"); }, 5s));
    EXPECT_EQ(stored("/locale"), "zh");
    const QStringList chinese = englishOnEveryPage("zh");
    EXPECT_TRUE(chinese.isEmpty()) << chinese.join(QStringLiteral("\n")).toStdString();
}

} // namespace
