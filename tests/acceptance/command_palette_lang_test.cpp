// The command palette and the shortcut cheat sheet of the real application in English,
// German and Chinese, driven by keys and mouse: Control+Shift+P opens the palette, part of a
// command's label typed in the interface's language lists it with its keys, Enter runs it
// (the export panel opens); the help menu's Keyboard Shortcuts opens the cheat sheet, whose
// search filters as one types and names an empty result in the same language.
#include "app_session.h"
#include "stored_vault.h"

#include "support/wait_until.h"
#include "views/commands/command_palette_dialog.h"
#include "views/commands/shortcut_cheatsheet_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Searches the whole widget tree below the window for the first T that is on screen. A dialog that
// exists but is hidden, itself or through a hidden parent, does not count, and none at all gives
// null, which lets callers poll it.
template <typename T>
T *shownOf(QWidget &window) {
    for (T *w : window.findChildren<T *>())
        if (w->isVisible())
            return w;
    return nullptr;
}

// The visible category headings of the cheat sheet, each with its count, joined.
QString categoryCounts(ShortcutCheatsheetDialog &sheet) {
    // Heading and count labels are paired by the suffix their object names share. A heading "Help"
    // with the count "3" gives "Help=3", and one without a count label gives "Help=". Hidden
    // headings are left out, so the string follows the search filter.
    QStringList parts;
    for (QLabel *heading : sheet.findChildren<QLabel *>())
        if (heading->objectName().startsWith(QStringLiteral("cheatsheetHeading_")) && heading->isVisible()) {
            const QString name = heading->objectName().mid(QStringLiteral("cheatsheetHeading_").size());
            auto *count = sheet.findChild<QLabel *>(QStringLiteral("cheatsheetCount_") + name);
            parts << heading->text() + QLatin1Char('=') + (count ? count->text() : QString());
        }
    return parts.join(QLatin1Char(';'));
}

// Runs inside the application and checks no expectation itself: it reports named values that the
// test below looks up by the same names. Each step needs the state left by the one before, so a
// step that does not succeed ends the phase.
void palettePhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    // The palette, from the note's editor.
    s.key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    CommandPaletteDialog *palette = nullptr;
    // The condition also stores what it finds, so after a successful wait the pointer holds the
    // visible palette.
    if (!waitUntil([&] { return (palette = shownOf<CommandPaletteDialog>(window)) != nullptr; }, 10s))
        return (void)s.fail(QStringLiteral("Control+Shift+P opened no palette"));
    s.typeText(phaseArg(args, QStringLiteral("query")));
    AppSession::pause(300);
    const CommandPaletteListModel *model = palette->listModel();
    // The export command's row, and how many command rows come before it.
    QString row;
    int before = 0;
    QStringList listed;
    // Stops at the export command, so the list ends with it and the counter holds just the
    // commands in front of it.
    for (int i = 0; i < model->rowCount() && row.isEmpty(); ++i) {
        const QModelIndex index = model->index(i);
        // Rows of other kinds are neither listed nor counted. The Down presses further on thus
        // rely on the selection starting at the first command and stepping from command to
        // command.
        if (model->data(index, CommandPaletteListModel::KindRole).toInt() != int(CommandPaletteListModel::Kind::command))
            continue;
        const QString id = model->data(index, CommandPaletteListModel::CommandIdRole).toString();
        listed << id;
        // The row becomes id, label and keys joined by bars, which the test splits into exactly
        // three parts. If the command is not listed the row stays empty, splits into one part and
        // stops the test.
        if (id == QLatin1String("file.export"))
            row = id + QLatin1Char('|') + model->data(index, Qt::DisplayRole).toString() + QLatin1Char('|') +
                  model->data(index, CommandPaletteListModel::ShortcutRole).toString();
        else
            ++before;
    }
    AppSession::report(QStringLiteral("LISTED"), listed.join(QLatin1Char(',')));
    AppSession::report(QStringLiteral("EXPORT_ROW"), row);
    AppSession::report(QStringLiteral("ROWS_BEFORE"), QString::number(before));
    // With two commands in front, two presses bring the selection to the export command before
    // Enter runs it.
    for (int i = 0; i < before; ++i)
        s.key(Qt::Key_Down);
    s.screenshot(QStringLiteral("palette"));
    s.key(Qt::Key_Return);
    const bool exported = waitUntil([] { return findShown(QStringLiteral("exportPanel"), "QWidget") != nullptr; }, 10s);
    AppSession::report(QStringLiteral("EXPORT_PANEL"), exported ? QStringLiteral("open") : QStringLiteral("absent"));
    // The panel has to be gone before the help button is clicked, as it could otherwise still hold
    // the keyboard or cover the button.
    if (exported) {
        s.key(Qt::Key_Escape);
        waitUntil([] { return findShown(QStringLiteral("exportPanel"), "QWidget") == nullptr; }, 5s);
    }

    // The cheat sheet, from the activity bar's help menu.
    auto *help = s.waitForShown<QWidget>(QStringLiteral("activity_help"), 10s);
    if (!help || !s.click(help, QStringLiteral("the help button")))
        return;
    auto *entry = s.waitForShown<QWidget>(QStringLiteral("help_shortcuts"), 10s);
    if (!entry || !s.click(entry, QStringLiteral("Keyboard Shortcuts")))
        return;
    ShortcutCheatsheetDialog *sheet = nullptr;
    if (!waitUntil([&] { return (sheet = shownOf<ShortcutCheatsheetDialog>(window)) != nullptr; }, 10s))
        return (void)s.fail(QStringLiteral("Keyboard Shortcuts opened no cheat sheet"));
    AppSession::pause(300);
    // Taken before anything is typed: this is the unfiltered state the later FILTERED value is
    // compared with.
    AppSession::report(QStringLiteral("CATEGORIES"), categoryCounts(*sheet));
    if (!s.click(sheet->searchField(), QStringLiteral("the cheat sheet's search")))
        return;
    s.typeText(phaseArg(args, QStringLiteral("query")));
    AppSession::pause(300);
    AppSession::report(QStringLiteral("FILTERED"), categoryCounts(*sheet));
    // The field is not cleared, so this is added to the query: "Export" becomes "Exportqqqq",
    // which should match no shortcut in any of the three languages.
    s.type(QStringLiteral("qqqq"));
    AppSession::pause(300);
    // The placeholder differs from every expected message, so a missing or hidden label shows up
    // as a failed comparison.
    AppSession::report(QStringLiteral("EMPTY"), sheet->emptyMessage() && sheet->emptyMessage()->isVisible()
                                                    ? sheet->emptyMessage()->text()
                                                    : QStringLiteral("<no message>"));
    s.screenshot(QStringLiteral("cheatsheet"));
    s.key(Qt::Key_Escape);
    closeMainWindow(s, window);
}

// Registration happens while the namespace's constants are initialised, before any test body runs.
// The name must equal the one given to runApplicationPhase.
const bool kPalettePhase = registerPhase(QStringLiteral("palette-in-language"), palettePhase);

QString settingsPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(kApplicationName + QStringLiteral("/app_settings.json"));
}

// Changes one value and writes the rest of the settings back as they were read. The file must
// already exist, since opening it for reading fails otherwise, and text that is not JSON makes the
// parser throw.
bool setLocale(const QString &locale) {
    QFile f(settingsPath());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    Json settings = Json::parse(f.readAll().toStdString());
    // The same QFile is opened again for writing, which Qt refuses while it is still open.
    f.close();
    settings["app"]["locale"] = locale.toStdString();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(QByteArray::fromStdString(settings.dump())) > 0;
}

} // namespace

TEST(CommandPaletteInTheApp, PaletteAndCheatSheetSpeakTheInterfacesLanguage) {
    ASSERT_TRUE(kPalettePhase);
    // Queries and labels hold UTF-8 and need fromUtf8 wherever they become a QString; the locale
    // codes are plain ASCII.
    const struct {
        const char *locale;
        const char *query;
        const char *label;
        const char *helpCategory;
        const char *empty;
    } cases[] = {
        {"en", "Export", "Export", "Help", "No matching shortcuts found"},
        {"de", "Exportieren", "Exportieren", "Hilfe", "Keine passenden Tastenkürzel gefunden"},
        {"zh", "导出", "导出", "帮助", "没有找到匹配的快捷键"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        const QString shots = freshScreenshotFolder();
        // The locale is part of the folder's name, which keeps the three rounds from sharing a
        // vault.
        const QString vault = freshVaultFolder(QStringLiteral("Palette"), currentTestName() + QString::fromLatin1(c.locale));
        openVaultService(vault);
        const StoredNote note = createStoredNote(QStringLiteral("Palette note"));
        closeVaultService();
        ASSERT_TRUE(rememberVaultAtLaunch(vault));
        // Has to come before the launch, so that the application finds the language in its
        // settings when it starts.
        ASSERT_TRUE(setLocale(QString::fromLatin1(c.locale)));
        const PhaseRun run = runApplicationPhase(QStringLiteral("palette-in-language"),
                                                 {QStringLiteral("note=") + note.file,
                                                  QStringLiteral("query=") + QString::fromUtf8(c.query)},
                                                 shots);
        ASSERT_EQ(run.failures(), QString()) << run.all();
        const QStringList row = run.value("EXPORT_ROW").split(QLatin1Char('|'));
        ASSERT_EQ(row.size(), 3) << run.all();
        // At most two commands may precede it, so the export command is third at the latest.
        EXPECT_LE(run.number("ROWS_BEFORE"), 2) << "the typed label ranks its command near the top: " << run.all();
        EXPECT_EQ(row[1], QString::fromUtf8(c.label));
        EXPECT_EQ(row[2], QStringLiteral("Ctrl+Shift+E")) << "the row shows the command's keys";
        EXPECT_EQ(run.value("EXPORT_PANEL"), QStringLiteral("open")) << run.all();
        const QString categories = run.value("CATEGORIES");
        EXPECT_TRUE(categories.contains(QString::fromUtf8(c.helpCategory) + QLatin1Char('='))) << categories.toStdString();
        // Separators stand between entries, so five of them mean at least six categories.
        EXPECT_GE(categories.count(QLatin1Char(';')), 5) << "every category with its count: " << categories.toStdString();
        EXPECT_NE(run.value("FILTERED"), categories) << "the search filters as one types";
        EXPECT_FALSE(run.value("FILTERED").isEmpty()) << "the command typed is still listed";
        EXPECT_EQ(run.value("EMPTY"), QString::fromUtf8(c.empty));
    }
}
