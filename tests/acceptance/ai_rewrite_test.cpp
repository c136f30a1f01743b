// Rewriting a selection in the real application on a real display (Xvfb), against an
// OpenAI-compatible server the test runs on 127.0.0.1: the words are selected with the
// keyboard, Control+/ opens the AI menu, "Rewrite" streams the answer into the suggestion
// panel, Apply writes it over the selection and one Control+Z brings the words back.
#include "app_session.h"
#include "private_bus.h"
#include "stored_vault.h"

#include "../core/ai/loopback_ai_server.h"
#include "core/editor/wys_controller.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "views/ai/writing/ai_suggestion_overlay.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_header.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace ai_rewrite_acceptance {

const QString kKey = QStringLiteral("sk-rewrite-acceptance-0123456789abcdef");

// Wraps one piece of text as a server-sent event: a "data: " line with a chunk of JSON, closed by
// the blank line that ends an event. For "thy" the JSON is
// {"choices":[{"delta":{"content":"thy"}}]}.
QByteArray sse(const QString &content) {
    const Json chunk = {{"choices", Json::array({{{"delta", {{"content", content.toStdString()}}}}})}};
    return "data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n";
}

// Reads the text from the controller of the pane's header. A missing page, pane or header gives an
// empty string, so the polling loops of rewritePhase can call it at any moment. The trimming keeps
// a trailing line break out of the exact comparisons in the test.
QString liveText(AppSession &s) {
    EditorPane *pane = s.page() ? s.page()->editorPane() : nullptr;
    return pane && pane->header() ? pane->header()->controller().chrome().getLivePlainText().trimmed() : QString();
}

// Runs inside the application's process, not in the test's: what it finds goes out as RESULT,
// APPLIED and UNDONE lines, which the test below reads back with run.value().
void rewritePhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))) || !s.giveKeyboardTo(window))
        return;
    s.body()->focusAtEnd();
    AppSession::pause(200);
    // "basil." is five letters and a full stop, so six steps to the left from the end select
    // exactly that word.
    for (int i = 0; i < 6; ++i)
        s.key(Qt::Key_Left, Qt::ShiftModifier);
    s.key(Qt::Key_Slash, Qt::ControlModifier);
    QMenu *menu = nullptr;
    // The menu is a window of its own and so is looked for among the top-level widgets, for up to
    // 100 x 50 ms = 5 s.
    for (int i = 0; i < 100 && !menu; ++i) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("aiPopoverMenu") && w->isVisible())
                menu = qobject_cast<QMenu *>(w);
        if (!menu)
            AppSession::pause(50);
    }
    if (!menu) {
        s.fail(QStringLiteral("Control+/ over the selection opened no AI menu"));
        return;
    }
    QAction *rewrite = menu->findChild<QAction *>(QStringLiteral("rewrite"));
    if (!rewrite) {
        s.fail(QStringLiteral("the AI menu has no Rewrite"));
        return;
    }
    s.screenshot(QStringLiteral("menu"));
    // An action is no widget and cannot be clicked itself: the click goes to the menu, at the
    // middle of the area it gives the action.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(rewrite).center());
    AiSuggestionOverlay *panel = nullptr;
    // Ends early only when a panel exists and has finished loading, since its text is still
    // growing until then. The panel is looked up anew on each turn, so no pointer is kept across a
    // pause.
    for (int i = 0; i < 200 && !(panel && !panel->isLoading()); ++i) {
        panel = window.findChild<AiSuggestionOverlay *>();
        AppSession::pause(50);
    }
    if (!panel) {
        s.fail(QStringLiteral("no suggestion panel opened"));
        return;
    }
    AppSession::report(QStringLiteral("RESULT"), panel->resultText());
    s.screenshot(QStringLiteral("panel"));
    auto *apply = panel->findChild<QPushButton *>(QStringLiteral("aiSuggestionApply"));
    if (!apply || !s.click(apply, QStringLiteral("Apply")))
        return;
    // The note holds no "thyme" before Apply, so the word marks the replacement. Running out of
    // time is no failure here: the text is reported as it stands, and the test's comparison
    // decides.
    for (int i = 0; i < 100 && !liveText(s).contains(QStringLiteral("thyme")); ++i)
        AppSession::pause(50);
    AppSession::report(QStringLiteral("APPLIED"), liveText(s));
    s.screenshot(QStringLiteral("applied"));
    // The click on Apply may have left the focus in the panel, and Control+Z has to reach the
    // note's body.
    s.body()->focusAtEnd();
    AppSession::pause(200);
    // Pressed once only: UNDONE matches the first text just when removing "basil." and inserting
    // "thyme." are a single undo step.
    s.key(Qt::Key_Z, Qt::ControlModifier);
    for (int i = 0; i < 100 && liveText(s).contains(QStringLiteral("thyme")); ++i)
        AppSession::pause(50);
    AppSession::report(QStringLiteral("UNDONE"), liveText(s));
    closeMainWindow(s, window);
}

// The initialiser does the registering, so the phase is known before main runs.
const bool kRewritePhase = registerPhase(QStringLiteral("ai-rewrite-apply"), rewritePhase);

QString settingsPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(kApplicationName + QStringLiteral("/app_settings.json"));
}

TEST(AiRewriteInTheApp, RewriteStreamsApplyReplacesTheSelectionAndOneUndoRestoresIt) {
    ASSERT_TRUE(kRewritePhase);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("AiRewrite"), currentTestName());
    openVaultService(vault);
    Json blocks = Json::object();
    // The paragraph must end in the word to be replaced, because rewritePhase selects backwards
    // from the end of the note.
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", "Tomatoes, beans and basil."}, {"spans", Json::array()}}}};
    const StoredNote note = createStoredNote(QStringLiteral("Garden plan"), Json{"p0"}, blocks, Json::object());
    closeVaultService();

    test::LoopbackAiServer server;
    test::ScriptedReply reply;
    // The answer is cut inside a word: "thy" and "me." give "thyme." only when the pieces are
    // joined with nothing between them.
    reply.pieces = {sse(QStringLiteral("thy")), sse(QStringLiteral("me.")), "data: [DONE]\n\n"};
    server.replies = {reply};

    ASSERT_TRUE(rememberVaultAtLaunch(vault));
    {
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        Json settings = Json::parse(f.readAll().toStdString());
        settings["app"]["ai"] = {{"enabled", true},
                                 {"providerType", "openai"},
                                 {"baseUrl", server.baseUrl().toStdString()},
                                 {"model", "acceptance-model"},
                                 {"apiKey", kKey.toStdString()}};
        // Reopened with Truncate so that the new JSON replaces the file as a whole. What
        // rememberVaultAtLaunch stored is kept, since the parsed settings were only added to.
        f.close();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(settings.dump()));
    }
    PrivateSessionBus bus;
    QString why;
    ASSERT_TRUE(bus.start(&why)) << why.toStdString();
    ASSERT_TRUE(bus.startKeyring(&why)) << why.toStdString();
    PhaseRunOptions options;
    options.timeout = 120s;
    options.environment = bus.environment();
    const PhaseRun run =
        runApplicationPhase(QStringLiteral("ai-rewrite-apply"), {QStringLiteral("note=") + note.file}, shots, options);
    // Checked first, so that a step that failed in the phase is shown by its own message rather
    // than by an empty RESULT.
    ASSERT_EQ(run.failures(), QString()) << run.all();
    EXPECT_EQ(run.value("RESULT"), QStringLiteral("thyme.")) << run.all();
    EXPECT_EQ(run.value("APPLIED"), QStringLiteral("Tomatoes, beans and thyme.")) << run.all();
    EXPECT_EQ(run.value("UNDONE"), QStringLiteral("Tomatoes, beans and basil.")) << run.all();
    // An assertion that stops the test, because the next line reads the first element of the list.
    ASSERT_FALSE(server.bodies.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(server.bodies[0]).contains(QStringLiteral("basil."))) << "the selection was sent";
}

} // namespace ai_rewrite_acceptance
