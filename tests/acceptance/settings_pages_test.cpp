// The security, editor and appearance pages of the settings dialog in the real application on
// a real display (Xvfb), with developer mode on: the auto-lock, clipboard and idle fields, the
// Markdown editor and German as the language, each chosen with the mouse and keys. The file
// holds each choice, the dialog turns German at once, and a note made afterwards opens in the
// Markdown source editor.
#include "app_session.h"
#include "stored_vault.h"

#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "support/wait_until.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_source_mode.h"
#include "views/settings/settings_dialog.h"
#include "views/source/markdown_source_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace settings_pages_acceptance {

// ---------------------------------------------------------------- inside the application

QWidget *revealPageWidget(QWidget *w) {
    // Climbs from the widget to its nearest scroll area and scrolls only that one. A null `w`
    // skips the loop and is returned as null, so a caller may pass a lookup's result straight in
    // and test it afterwards.
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p)) {
            // The margins of 20 pixels keep the widget off the viewport's edge.
            area->ensureWidgetVisible(w, 20, 20);
            AppSession::pause(50);
            break;
        }
    // A widget with no scroll area around it comes back as it is, unscrolled.
    return w;
}

// One id names both ends: "security" clicks `settingsNav_security` and then waits for
// `settingsPage_security`. True means the page is on show, so its fields can be looked up next.
bool openSection(AppSession &s, const QString &id) {
    auto *entry = s.waitForShown<QPushButton>(QStringLiteral("settingsNav_") + id, 5s);
    return entry && s.click(entry, QStringLiteral("the rail entry ") + id) &&
           s.waitForShown<QWidget>(QStringLiteral("settingsPage_") + id, 5s);
}

bool typeIntoField(AppSession &s, const QString &field, const QString &text) {
    auto *edit = s.waitForShown<QLineEdit>(field, 5s);
    // The field may lie outside the visible part of the page, so it is scrolled into view before
    // the click.
    if (!edit || !s.click(revealPageWidget(edit), field))
        return false;
    // The old number has to go first, or the typed digits would join it: "45" typed after a "30"
    // would read "3045".
    edit->selectAll();
    s.key(Qt::Key_Backspace);
    s.type(text);
    // Reading the field back catches a refused or altered character here, with the field's name,
    // rather than later as a wrong number in the settings file.
    return edit->text() == text || s.fail(field + QStringLiteral(" shows ") + edit->text());
}

// A drop-down given the keyboard by a click on it and its popup closed again, then a key.
bool keyOnCombo(AppSession &s, const QString &name, Qt::Key key) {
    auto *combo = s.waitForShown<QComboBox>(name, 5s);
    if (!combo || !s.click(revealPageWidget(combo), name))
        return false;
    // Escape is meant for the popup, so the popup gets time to open. With it still open, End would
    // only move the highlight in its list and choose nothing.
    AppSession::pause(200);
    s.key(Qt::Key_Escape); // the popup the click opened
    // If the focus has not come back to the drop-down after three seconds it is set directly,
    // since the key goes to whichever widget holds it.
    if (!waitUntil([&] { return combo->hasFocus(); }, 3s))
        combo->setFocus();
    s.key(key);
    // True says only that the key was sent; what it chose shows in the stored settings.
    return true;
}

// Widgets are found by object name, not by their words, so the steps after the switch to German
// still find theirs. An early return skips the later reports and `closeMainWindow`.
void pagesPhase(AppSession &s, QWidget &window, const QStringList &) {
    if (!s.unlock())
        return;
    auto *button = s.waitForShown<QToolButton>(QStringLiteral("activity_settings"), 10s);
    if (!button || !s.click(button, QStringLiteral("the settings button")))
        return;
    auto *dialog = s.waitForShown<SettingsDialog>(QStringLiteral("settingsDialog"), 10s);
    if (!dialog)
        return;

    // End on a closed drop-down picks its last entry, which the test expects to be stored as 60
    // minutes.
    if (!openSection(s, QStringLiteral("security")) || !keyOnCombo(s, QStringLiteral("securityAutoLock"), Qt::Key_End) ||
        !typeIntoField(s, QStringLiteral("securityClearClipboard"), QStringLiteral("45")) ||
        !typeIntoField(s, QStringLiteral("securityNpIdle"), QStringLiteral("20")))
        return;
    if (!openSection(s, QStringLiteral("editor")))
        return;
    // The radio button answers a click on its circle or its words, not on the row's far side.
    auto *markdown = revealPageWidget(s.waitForShown<QWidget>(QStringLiteral("editorModeMarkdown"), 5s));
    if (!markdown)
        return;
    QWidget *top = markdown->window();
    if (!s.giveKeyboardTo(*top))
        return;
    // The click goes to the native window, so the point is mapped into that window's coordinates:
    // 8 pixels in from the button's left edge, at half its height.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, markdown->mapTo(top, QPoint(8, markdown->height() / 2)));
    QApplication::processEvents();
    AppSession::report(QStringLiteral("EDITOR_MODE"), dialog->state().s.previewMode);
    // German is the last of the languages.
    if (!openSection(s, QStringLiteral("appearance")) || !keyOnCombo(s, QStringLiteral("appearanceLanguage"), Qt::Key_End))
        return;
    auto *title = s.waitForShown<QLabel>(QStringLiteral("settingsTitle"), 5s);
    // The label is looked up afresh each round, so the check holds even if the dialog replaces it
    // while changing language. After a timeout `title` is the last lookup's result, possibly null.
    waitUntil([&] { return (title = qobject_cast<QLabel *>(findShown(QStringLiteral("settingsTitle"), "QLabel"))) &&
                           title->text() == QStringLiteral("Einstellungen"); },
              5s);
    AppSession::report(QStringLiteral("TITLE"), title ? title->text() : QStringLiteral("<none>"));
    s.screenshotScreen(QStringLiteral("german"));
    auto *close = s.waitForShown<QToolButton>(QStringLiteral("settingsClose"), 5s);
    if (!close || !s.click(close, QStringLiteral("the close button")))
        return;
    waitUntil([] { return !AppSession::dialog(QStringLiteral("settingsDialog")); }, 5s);

    // A new note opens in the source editor.
    if (!findShown(QStringLiteral("libraryPane"), "QWidget")) {
        auto *library = s.waitForShown<QToolButton>(QStringLiteral("activity_library"), 5s);
        if (!library || !s.click(library, QStringLiteral("the Library activity")))
            return;
    }
    HomePageState &state = s.page()->state();
    // Taken before the click. Holding the shared pointer keeps the old entry alive, so a new note
    // cannot reuse its address and pass for it.
    const std::shared_ptr<NoteEntry> before = state.currentNote();
    auto *newNote = s.waitForShown<QToolButton>(QStringLiteral("newNoteButton"), 10s);
    if (!newNote || !s.click(newNote, QStringLiteral("New Note")))
        return;
    // A new current note is not enough: the pane must have caught up with it and its source editor
    // be filled and visible. A timeout is reported as "no" and the window still closes normally.
    const bool source = waitUntil(
        [&] {
            EditorPane *pane = s.page()->editorPane();
            const std::shared_ptr<NoteEntry> current = state.currentNote();
            return current && current != before && pane && pane->entry() == current && pane->sourceMode() &&
                   pane->sourceMode()->filled() && pane->sourceMode()->editor()->isVisible();
        },
        20s);
    s.screenshotScreen(QStringLiteral("new-note"));
    AppSession::report(QStringLiteral("NEW_NOTE_SOURCE"), source ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::pause(800); // the settings file takes its writes
    closeMainWindow(s, window);
}

// Runs during static initialization; the name must match the one the test passes to
// `runApplicationPhase`.
const bool kPagesPhase = registerPhase(QStringLiteral("settings-pages"), pagesPhase);

// ---------------------------------------------------------------- the test's side

QString appSettingsPath() {
    // `GenericDataLocation` does not depend on the running process's application name, so the test
    // process can find the application's file.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(kApplicationName + QStringLiteral("/app_settings.json"));
}

TEST(SettingsPagesInTheApp, SecurityEditorAndAppearanceChoicesAreStoredAndTakeEffect) {
    ASSERT_TRUE(kPagesPhase);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("SettingsPages"), currentTestName());
    openVaultService(vault);
    createStoredNote(QStringLiteral("A note"));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));
    // Developer mode on, as its gesture leaves it.
    {
        // The file must already exist here. It is read whole and written back whole, so the other
        // settings survive the change of one key.
        QFile f(appSettingsPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        auto root = nlohmann::ordered_json::parse(f.readAll().toStdString());
        f.close();
        root["app"]["devModeEnabled"] = true;
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // `f` is closed at the end of this block, which flushes the text to disk before the
        // application starts.
        f.write(QByteArray::fromStdString(root.dump()));
    }
    PhaseRunOptions options;
    options.keyDelayMs = 5;
    const PhaseRun run = runApplicationPhase(QStringLiteral("settings-pages"), {}, shots, options);
    ASSERT_EQ(run.exitCode, 0) << run.all();
    EXPECT_EQ(run.value("TITLE"), QStringLiteral("Einstellungen")) << run.all();
    EXPECT_EQ(run.value("NEW_NOTE_SOURCE"), QStringLiteral("yes")) << run.all();

    QFile file(appSettingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    // With exceptions off, broken JSON gives a discarded value, which fails the `is_object` check
    // below and prints the raw text.
    const auto stored = nlohmann::ordered_json::parse(raw.toStdString(), nullptr, false);
    ASSERT_TRUE(stored.is_object() && stored.contains("app")) << raw.toStdString();
    const auto &app = stored["app"];
    // The defaults -1 and the empty string match no expected value, so a missing key fails its own
    // line without throwing.
    EXPECT_EQ(app.value("autoLockMinutes", -1), 60) << raw.toStdString();
    EXPECT_EQ(app.value("clearClipboardAfterSeconds", -1), 45) << raw.toStdString();
    EXPECT_EQ(app.value("npIdleTimeoutMinutes", -1), 20) << raw.toStdString();
    EXPECT_EQ(app.value("previewMode", std::string()), "markdown") << raw.toStdString();
    EXPECT_EQ(app.value("locale", std::string()), "de") << raw.toStdString();
}

} // namespace settings_pages_acceptance
