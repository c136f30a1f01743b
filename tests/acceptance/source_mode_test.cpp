// The Markdown source mode in the real application on a real display (Xvfb). Two notes are
// written into the vault; a phase opens the first, turns the source mode on through the
// settings, types Markdown into the source editor with keys, switches to the second note and
// types there, comes back to the first and types again, returns to rich mode (the body shows
// what was typed), goes into source mode once more and types a last line, and closes the
// window right after it. The test then reads what the closed application stored: each note
// holds its own typing, as blocks of the kinds the Markdown names.
#include "app_session.h"
#include "stored_vault.h"

#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "support/wait_until.h"
#include "utils/json_util.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_source_mode.h"
#include "views/pane/rich_body.h"
#include "views/source/markdown_source_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- inside the application

MarkdownSourceEditor *shownSource(AppSession &s) {
    HomePage *page = s.page();
    EditorPane *pane = page ? page->editorPane() : nullptr;
    if (!pane || !pane->sourceMode() || !pane->sourceMode()->filled())
        return nullptr;
    MarkdownSourceEditor *editor = pane->sourceMode()->editor();
    return editor->isVisible() ? editor : nullptr;
}

void setSourceMode(AppSession &s, bool on) {
    AppSettings settings = s.page()->state().settings();
    settings.previewMode = on ? QStringLiteral("markdown") : QStringLiteral("wysiwyg");
    s.page()->state().setSettings(settings);
}

// Waits for the source editor to show the open note `file`, clicks into it and puts the caret
// at its end with Ctrl+End, as the user does.
MarkdownSourceEditor *sourceAtEnd(AppSession &s, const QString &file, const QString &what) {
    MarkdownSourceEditor *editor = nullptr;
    if (!waitUntil(
            [&] {
                EditorPane *pane = s.page() ? s.page()->editorPane() : nullptr;
                return pane && pane->entry() && pane->entry()->file() == file && (editor = shownSource(s));
            },
            20s)) {
        s.fail(QStringLiteral("the source editor did not show ") + what);
        return nullptr;
    }
    if (!s.click(editor, what) || !waitUntil([&] { return editor->hasFocus(); }, 5s)) {
        QWidget *under = QApplication::widgetAt(editor->mapToGlobal(editor->rect().center()));
        QWidget *focus = QApplication::focusWidget();
        s.screenshotScreen(QStringLiteral("no-keyboard"));
        s.fail(QStringLiteral("the source editor of ") + what + QStringLiteral(" did not take the keyboard (under the click: %1 %2; focus: %3 %4; read-only %5)")
                   .arg(under ? QString::fromLatin1(under->metaObject()->className()) : QStringLiteral("none"),
                        under ? under->objectName() : QString(),
                        focus ? QString::fromLatin1(focus->metaObject()->className()) : QStringLiteral("none"),
                        [focus] {
                            QStringList chain;
                            for (QWidget *w = focus; w; w = w->parentWidget())
                                chain << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('/') + w->objectName() +
                                             (w->isVisible() ? QString() : QStringLiteral("(hidden)"));
                            return chain.join(QStringLiteral(" < "));
                        }(), editor->isReadOnly() ? QStringLiteral("yes") : QStringLiteral("no")));
        return nullptr;
    }
    s.key(Qt::Key_End, Qt::ControlModifier);
    return editor;
}

// Makes the listed note `file` current (as the library's row does) without waiting for its
// rich body, which the source mode keeps hidden.
bool switchInSourceMode(AppSession &s, const QString &file) {
    HomePage *page = s.page();
    std::shared_ptr<NoteEntry> entry;
    for (const auto &n : page->state().notes())
        if (n->file() == file)
            entry = n;
    if (!entry)
        return s.fail(QStringLiteral("the library does not list ") + file);
    bool done = false;
    [](HomePageState &state, std::shared_ptr<NoteEntry> n, bool &flag) -> QCoro::Task<void> {
        co_await state.switchToNote(std::move(n));
        flag = true;
    }(page->state(), entry, done);
    return waitUntil([&] { return done; }, 20s) || s.fail(QStringLiteral("switchToNote did not finish"));
}

// Enter between lines: the source editor continues a list item itself, so a typed line that
// goes on with the item leaves its marker out.
void typeLines(AppSession &s, const QStringList &lines) {
    for (const QString &line : lines) {
        s.key(Qt::Key_Return);
        s.type(line);
    }
}

// A new paragraph after the caret's line: a line break, the line emptied of any list marker
// Enter continued, and a blank line.
void newParagraph(AppSession &s) {
    s.key(Qt::Key_Return);
    s.key(Qt::Key_Home);
    s.key(Qt::Key_End, Qt::ShiftModifier);
    s.key(Qt::Key_Delete);
    s.key(Qt::Key_Return);
}

void sourceModePhase(AppSession &s, QWidget &window, const QStringList &args) {
    const QString first = phaseArg(args, QStringLiteral("first"));
    const QString second = phaseArg(args, QStringLiteral("second"));
    if (!s.unlock() || !s.openListedNote(first))
        return;
    setSourceMode(s, true);
    MarkdownSourceEditor *editor = sourceAtEnd(s, first, QStringLiteral("the first note"));
    if (!editor)
        return;
    AppSession::report(QStringLiteral("FIRST_SHOWN"), escapeLine(editor->text()));
    newParagraph(s);
    s.type(QStringLiteral("## Typed in source"));
    typeLines(s, {QStringLiteral("- first item")});
    typeLines(s, {QStringLiteral("second item")});
    AppSession::report(QStringLiteral("FIRST_TYPED"), escapeLine(editor->text()));
    s.screenshot(QStringLiteral("1-first-source"));

    // Another note, still in source mode, right after the typing.
    if (!switchInSourceMode(s, second) || !(editor = sourceAtEnd(s, second, QStringLiteral("the second note"))))
        return;
    AppSession::report(QStringLiteral("SECOND_SHOWN"), escapeLine(editor->text()));
    newParagraph(s);
    s.type(QStringLiteral("Words of the second note"));

    // Back to the first: its typing is there, and more is added.
    if (!switchInSourceMode(s, first) || !(editor = sourceAtEnd(s, first, QStringLiteral("the first note again"))))
        return;
    AppSession::report(QStringLiteral("FIRST_AGAIN"), escapeLine(editor->text()));
    newParagraph(s);
    s.type(QStringLiteral("> Back again"));

    // Rich mode shows what the source held.
    setSourceMode(s, false);
    if (!waitUntil([&] { return s.body() && s.body()->isVisible() && s.shownText().contains(QStringLiteral("Back again")); }, 20s))
        s.fail(QStringLiteral("the rich body did not show the source's typing: ") + s.shownText());
    AppSession::report(QStringLiteral("RICH_BLOCKS"), escapeLine(s.shownBlocks()));
    s.screenshot(QStringLiteral("2-rich"));

    // Source mode once more; the window closes right after the last keys.
    setSourceMode(s, true);
    if (!(editor = sourceAtEnd(s, first, QStringLiteral("the first note, a last time"))))
        return;
    newParagraph(s);
    s.type(QStringLiteral("Typed just before closing"));
    AppSession::report(QStringLiteral("PENDING_AT_CLOSE"),
                       s.page()->editorPane()->sourceMode()->pendingEdits() ? QStringLiteral("yes") : QStringLiteral("no"));
    closeMainWindow(s, window);
}

const bool kSourcePhases = registerPhase(QStringLiteral("source-mode"), sourceModePhase);

// ---------------------------------------------------------------- the test's side

// "<type>[ <level or list kind>]:<text>" for every block of a stored document, in order,
// leaving out the blank lines between blocks (paragraphs holding only a zero-width space or
// nothing) and the copy of the whole Markdown that a document replaced from Markdown carries.
QStringList storedBlocks(const Json &stored) {
    const Json &doc = documentOf(stored);
    QStringList out;
    if (!doc.is_object() || !doc.contains("root") || !doc.contains("blocks"))
        return {QStringLiteral("<no blocks>")};
    for (const auto &id : doc["root"]) {
        const Json &block = doc["blocks"][id.get<std::string>()];
        const Json content = block.value("content", Json::object());
        if (block.value("type", std::string()) == "raw" && content.value("raw_kind", std::string()) == "markdown")
            continue;
        const Json attrs = block.value("attrs", Json::object());
        QString type = fromStd(block.value("type", std::string()));
        if (attrs.contains("level"))
            type += QStringLiteral(" ") + QString::number(attrs["level"].get<int>());
        if (attrs.contains("list_type"))
            type += QStringLiteral(" ") + fromStd(attrs["list_type"].get<std::string>());
        const QString text = content.contains("text") && content["text"].is_string() ? fromStd(content["text"].get<std::string>()) : QString();
        if (type == QStringLiteral("paragraph") && (text.isEmpty() || text == QString(QChar(0x200B))))
            continue;
        out << type + QStringLiteral(":") + text;
    }
    return out;
}

Json paragraphDocument(const char *text) {
    Json blocks = Json::object();
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", text}, {"spans", Json::array()}}}};
    return blocks;
}

class SourceMode : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kSourcePhases);
        const QString name = currentTestName();
        m_shots = freshScreenshotFolder();
        m_vault = freshVaultFolder(QStringLiteral("SourceMode"), name);
    }
    QString m_vault;
    QString m_shots;
};

} // namespace

TEST_F(SourceMode, EditsReachTheStoredNotesAcrossModeAndNoteSwitches) {
    openVaultService(m_vault);
    const StoredNote first = createStoredNote(QStringLiteral("First"), {"p0"}, paragraphDocument("Opening words"), Json::object());
    const StoredNote second = createStoredNote(QStringLiteral("Second"), {"p0"}, paragraphDocument("Other start"), Json::object());
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("source-mode"),
                                           {QStringLiteral("first=") + first.file, QStringLiteral("second=") + second.file}, m_shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    const QString shown = unescapeLine(r.value("FIRST_SHOWN"));
    EXPECT_TRUE(shown.trimmed().startsWith(QStringLiteral("Opening words"))) << r.all();
    // Enter continued the list item by itself.
    EXPECT_TRUE(unescapeLine(r.value("FIRST_TYPED")).endsWith(QStringLiteral("## Typed in source\n- first item\n- second item")))
        << r.all();
    EXPECT_TRUE(unescapeLine(r.value("SECOND_SHOWN")).trimmed().startsWith(QStringLiteral("Other start"))) << r.all();
    EXPECT_FALSE(r.value("SECOND_SHOWN").contains(QStringLiteral("Typed in source"))) << r.all();
    EXPECT_TRUE(r.value("FIRST_AGAIN").contains(QStringLiteral("second item"))) << r.all();
    EXPECT_FALSE(r.value("FIRST_AGAIN").contains(QStringLiteral("Words of the second note"))) << r.all();
    EXPECT_TRUE(r.value("RICH_BLOCKS").contains(QStringLiteral("Back again"))) << r.all();
    EXPECT_EQ(r.value("PENDING_AT_CLOSE"), QStringLiteral("yes")) << r.all();

    const QStringList firstBlocks = storedBlocks(readStoredDocument(m_vault, first.id));
    EXPECT_EQ(firstBlocks, (QStringList{QStringLiteral("paragraph:Opening words"), QStringLiteral("heading 2:Typed in source"),
                                        QStringLiteral("list_item unordered:first item"),
                                        QStringLiteral("list_item unordered:second item"), QStringLiteral("blockquote:Back again"),
                                        QStringLiteral("paragraph:Typed just before closing")}))
        << firstBlocks.join(QLatin1Char('\n')).toStdString();
    const QStringList secondBlocks = storedBlocks(readStoredDocument(m_vault, second.id));
    EXPECT_EQ(secondBlocks, (QStringList{QStringLiteral("paragraph:Other start"), QStringLiteral("paragraph:Words of the second note")}))
        << secondBlocks.join(QLatin1Char('\n')).toStdString();
}
