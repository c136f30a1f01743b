// Markdown commands of the source mode in the real application on a real display (Xvfb). A note
// with one paragraph is opened, the pane is switched to the Markdown source, and keys go in
// through the window system: Ctrl+B on a word wraps it in "**" and again unwraps it, Tab and
// Shift+Tab indent and outdent the line, selecting it shows the selection toolbar, a right
// click opens the source's own context menu.
// The word is left bold, and the closed application's stored note holds it bold.
#include "app_session.h"
#include "stored_vault.h"

#include "main/home/home_page.h"
#include "support/wait_until.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_source_commands.h"
#include "views/pane/pane_source_mode.h"
#include "views/source/markdown_md_interactions.h"
#include "views/source/markdown_source_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- inside the application

void sourceActionsPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    EditorPane *pane = s.page()->editorPane();
    // The user switches the editor to Markdown source.
    AppSettings settings = s.page()->state().settings();
    settings.previewMode = QStringLiteral("markdown");
    s.page()->state().setSettings(settings);
    MarkdownSourceEditor *source = pane->sourceMode()->editor();
    if (!waitUntil([&] { return pane->sourceMode()->filled() && source->isVisible(); }, 10s)) {
        s.fail(QStringLiteral("the source editor did not show the note"));
        return;
    }
    if (!s.click(source, QStringLiteral("the source editor")))
        return;
    if (!waitUntil([&] { return QApplication::focusWidget() == source; }, 5s)) {
        s.fail(QStringLiteral("the source editor has no keyboard"));
        return;
    }
    s.key(Qt::Key_End, Qt::ControlModifier);
    s.key(Qt::Key_Return);
    s.key(Qt::Key_Return);
    s.type(QStringLiteral("target"));
    s.key(Qt::Key_Left);
    s.key(Qt::Key_Left);
    const auto lastLine = [&] { return source->text().section(QLatin1Char('\n'), -1); };
    AppSession::report(QStringLiteral("TYPED"), lastLine());
    s.key(Qt::Key_B, Qt::ControlModifier);
    AppSession::report(QStringLiteral("BOLD"), lastLine());
    AppSession::report(QStringLiteral("BOLD_SELECTION"), source->value().selectedText());
    {
        // The selection toolbar stands centred over the selected word.
        MarkdownMdInteractions *chrome = pane->sourceCommands()->interactions();
        (void)waitUntil([&] { return chrome->selectionToolbar() && chrome->selectionToolbar()->isVisible(); }, 5s);
        const std::optional<QRect> selection = MarkdownMdInteractions::computeSelectionGlobalRect(source);
        QWidget *toolbar = chrome->selectionToolbar();
        const int off = toolbar && selection
                            ? toolbar->mapToGlobal(toolbar->rect().center()).x() - selection->center().x()
                            : 9999;
        AppSession::report(QStringLiteral("TOOLBAR_CENTRED"), std::abs(off) <= 1 ? QStringLiteral("yes") : QString::number(off));
    }
    s.screenshot(QStringLiteral("1-bold"));
    s.key(Qt::Key_B, Qt::ControlModifier);
    AppSession::report(QStringLiteral("UNBOLD"), lastLine());
    s.key(Qt::Key_Tab);
    AppSession::report(QStringLiteral("TAB"), lastLine());
    AppSession::report(QStringLiteral("FOCUS_AFTER_TAB"), QApplication::focusWidget() == source ? QStringLiteral("source")
                                                                                             : QStringLiteral("elsewhere"));
    s.key(Qt::Key_Backtab, Qt::ShiftModifier);
    AppSession::report(QStringLiteral("OUTDENT"), lastLine());
    // Selecting the word brings the selection toolbar above it.
    s.key(Qt::Key_End);
    s.key(Qt::Key_Home, Qt::ShiftModifier);
    MarkdownMdInteractions *chrome = pane->sourceCommands()->interactions();
    (void)waitUntil([&] { return chrome->selectionToolbar() && chrome->selectionToolbar()->isVisible(); }, 5s);
    QStringList enabled;
    for (MarkdownChromeButton *button : chrome->toolbarButtons())
        enabled << (button->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
    AppSession::report(QStringLiteral("TOOLBAR"), enabled.join(QLatin1Char(' ')));
    AppSession::pause(200);
    s.screenshot(QStringLiteral("2-toolbar"));
    // The source's own menu, not the platform's.
    const QPoint at = source->cursorRect().center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, source->viewport()->mapToGlobal(at));
    QApplication::sendEvent(source->viewport(), &menuEvent);
    (void)waitUntil([&] { return chrome->menuOpen(); }, 5s);
    AppSession::report(QStringLiteral("MENU_ROWS"), QString::number(chrome->menuRows().size()));
    AppSession::report(QStringLiteral("MENU_HIDES_TOOLBAR"), chrome->selectionToolbar() ? QStringLiteral("no") : QStringLiteral("yes"));
    AppSession::pause(200);
    s.screenshot(QStringLiteral("3-menu"));
    chrome->removeContextMenu();
    // The word stays bold for the stored note (Ctrl+B on the selected word).
    s.key(Qt::Key_B, Qt::ControlModifier);
    AppSession::report(QStringLiteral("FINAL"), lastLine());
    AppSession::pause(200);
    closeMainWindow(s, window);
}

const bool kSourceActionPhases = registerPhase(QStringLiteral("source-actions"), sourceActionsPhase);

// ---------------------------------------------------------------- the test's side

class SourceActions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kSourceActionPhases);
        const QString name = currentTestName();
        m_shots = freshScreenshotFolder();
        m_vault = freshVaultFolder(QStringLiteral("SourceActions"), name);
    }
    QString m_vault;
    QString m_shots;
};

} // namespace

TEST_F(SourceActions, CtrlBWrapsAndUnwrapsAndTabIndentsInTheRealApplication) {
    openVaultService(m_vault);
    const Json root = {"p0"};
    Json blocks = Json::object();
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", "First words"}, {"spans", Json::array()}}}};
    const StoredNote note = createStoredNote(QStringLiteral("Source actions"), root, blocks, Json::object());
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("source-actions"), {QStringLiteral("note=") + note.file}, m_shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("TYPED"), QStringLiteral("target"));
    EXPECT_EQ(r.value("BOLD"), QStringLiteral("**target**"));
    EXPECT_EQ(r.value("BOLD_SELECTION"), QStringLiteral("target"));
    EXPECT_EQ(r.value("TOOLBAR_CENTRED"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("UNBOLD"), QStringLiteral("target"));
    EXPECT_EQ(r.value("TAB"), QStringLiteral("  target"));
    EXPECT_EQ(r.value("FOCUS_AFTER_TAB"), QStringLiteral("source"));
    EXPECT_EQ(r.value("OUTDENT"), QStringLiteral("target"));
    // Copy and cut on, paste off (nothing on the clipboard), the formatting buttons on.
    EXPECT_EQ(r.value("TOOLBAR"), QStringLiteral("on on off on on on on on"));
    EXPECT_EQ(r.value("MENU_ROWS"), QStringLiteral("17"));
    EXPECT_EQ(r.value("MENU_HIDES_TOOLBAR"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("FINAL"), QStringLiteral("**target**"));

    // The stored note holds the word, bold, beside the first paragraph.
    const Json doc = documentOf(readStoredDocument(m_vault, note.id));
    bool firstKept = false;
    bool targetBold = false;
    for (const auto &id : doc["root"]) {
        const Json &block = doc["blocks"][id.get<std::string>()];
        const std::string text = block["content"].value("text", std::string());
        firstKept = firstKept || text == "First words";
        if (text == "target")
            targetBold = block["content"].dump().find("bold") != std::string::npos;
    }
    EXPECT_TRUE(firstKept) << doc.dump();
    EXPECT_TRUE(targetBold) << doc.dump();
}
