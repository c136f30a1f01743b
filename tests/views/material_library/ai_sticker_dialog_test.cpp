// The AI sticker dialog over a loopback image endpoint: four images stored and the dialog
// closed, a refused key shown with Retry, Cancel while waiting, every bad answer (HTML,
// 50 MB, 500, a stall past the time limit) shown by its text with nothing stored, and the
// key in no log line.
#include "views/material_library/ai_sticker_dialog.h"

#include "core/ai/ai_service.h"
#include "core/ai/loopback_ai_server.h"
#include "core/ai/scripted_provider.h"
#include "library_fixture.h"
#include "ui/common/movable_dialog.h"

#include <QLabel>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <nlohmann/json.hpp>

namespace zd::test {
namespace {

// The configured key, which the test also searches for in the captured log. keyLogged() looks for
// its last twelve characters alone as well, so that tail must stay distinctive enough not to turn
// up in an ordinary message.
const QString kKey = QStringLiteral("sk-loopback-0123456789abcdefSECRET");

// A Qt message handler is a plain function that carries no state, so the captured lines live in
// globals. Messages can arrive from any thread, hence the mutex. SetUp clears the list before it
// installs the handler.
QStringList g_logLines;
QMutex g_logMutex;
QtMessageHandler g_previous = nullptr;

// Keeps a copy of the message and then passes it to the handler that was installed before, so test
// output still appears.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    {
        // The inner scope releases the lock before the message is forwarded. QMutex is not
        // recursive, so an earlier handler that logged something itself would otherwise deadlock
        // here.
        QMutexLocker lock(&g_logMutex);
        g_logLines << message;
    }
    if (g_previous)
        g_previous(type, context, message);
}

class AiStickerDialogTest : public LibrarySectionFixture {
protected:
    // The base fixture comes first, because it opens the library and shows the window the dialog
    // needs. AiService::instance() is shared by the tests of the process, so whatever is set here
    // has to be undone in TearDown.
    void SetUp() override {
        LibrarySectionFixture::SetUp();
        g_logLines.clear();
        g_previous = qInstallMessageHandler(captureLog);
        useScriptedProvider(AiService::instance());
        // Starts from the configuration in force and replaces three fields, so the others keep
        // their values.
        AiConfig config = AiService::instance().config();
        config.providerType = AiProviderType::openaiCompatible;
        config.baseUrl = server.baseUrl() + "/v1";
        config.apiKey = kKey;
        wait(AiService::instance().init(config));
    }
    void TearDown() override {
        // The log handler goes back first, so that nothing logged during the resets below is
        // collected. The base fixture is taken down last.
        qInstallMessageHandler(g_previous);
        wait(AiService::instance().init(AiConfig::defaults()));
        AiService::instance().setProviderFactoryForTesting({});
        LibrarySectionFixture::TearDown();
    }
    static ScriptedReply reply(int status, const QByteArray &body, const QByteArray &type = "application/json") {
        ScriptedReply r;
        r.status = status;
        r.contentType = type;
        // The whole body is one piece. A test that wants it delivered in parts has to fill the
        // pieces itself.
        r.pieces = {body};
        return r;
    }
    // Builds the answer of an image endpoint: a "data" array with n entries, each a base64 PNG.
    // The colour depends on the index, from (0, 80, 200) for the first to (90, 80, 170) for the
    // fourth, so the pictures differ in their bytes. Red passes 255 from the tenth image on.
    static QByteArray images(int n) {
        Json data = Json::array();
        for (int i = 0; i < n; ++i)
            data.push_back({{"b64_json", smallPng(qRgba(30 * i, 80, 200 - 10 * i, 255)).toBase64().toStdString()}});
        return QByteArray::fromStdString(Json{{"data", data}}.dump());
    }
    // Opens the dialog over the window; `result` gets what it closed with.
    void open() {
        // Both are cleared because a test may open the dialog more than once, and a result left
        // from the first round would pass for the second.
        done = false;
        result.reset();
        // The fixture comes in as a parameter and not as a capture: the closure is a temporary
        // that is gone after this statement, while a parameter is copied into the coroutine frame
        // and survives until the dialog closes. `done` is set after `result`, so a test that waits
        // for `done` can read the result.
        [](AiStickerDialogTest *self) -> QCoro::Task<void> {
            self->result = co_await showAiStickerDialog(&self->window, QStringLiteral("#FFFDF7"), self->generator);
            self->done = true;
        }(this);
        // A failed assertion in a helper leaves only the helper; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    }
    // Looked up anew on each call, so it is null before a dialog opens and after it is deleted.
    // The helpers below use it unchecked and need an open dialog.
    AiStickerDialog *dialog() const { return window.findChild<AiStickerDialog *>(); }
    void type(const QString &text) {
        auto *field = dialog()->findChild<QPlainTextEdit *>("aiStickerPrompt");
        ASSERT_TRUE(field);
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    void press(const char *name) { click(dialog()->findChild<QWidget *>(QString::fromLatin1(name))); }
    // Empty when the error row is absent or hidden, so one comparison checks both the visibility
    // and the text. isHidden() asks about the row itself and does not depend on its parents being
    // shown.
    QString errorText() const {
        QWidget *row = dialog()->findChild<QWidget *>("aiStickerErrorRow");
        return row && !row->isHidden() ? dialog()->findChild<QLabel *>("aiStickerErrorText")->text() : QString();
    }
    bool retryShown() const { return !dialog()->findChild<QWidget *>("aiStickerRetry")->isHidden(); }
    // Also finds a shortened key: a line with just the last twelve characters counts as a leak.
    bool keyLogged() {
        QMutexLocker lock(&g_logMutex);
        for (const QString &line : g_logLines)
            if (line.contains(kKey) || line.contains(kKey.right(12)))
                return true;
        return false;
    }

    LoopbackAiServer server;
    // The library belongs to the base class, which is constructed before this member and destroyed
    // after it, so the pointer stays valid for the generator's whole life.
    ImageStickerGenerator generator{&library};
    bool done = false;
    // Empty means the dialog closed without an outcome to report. A failed run gives a filled
    // result with its error code set.
    std::optional<ImageStickerResult> result;
};

TEST_F(AiStickerDialogTest, GenerateWithFourStoresFourItemsAndCloses) {
    server.replies = {reply(200, images(4))};
    open();
    EXPECT_EQ(dialog()->chosenCount(), 4);
    type("orange cat with glasses");
    press("aiStickerGenerate");
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->successCount, 4);
    EXPECT_EQ(result->error, std::nullopt);
    EXPECT_EQ(itemCount(), 4);
    // Four stickers cost one request: the count travels as "n" and the four images come back in a
    // single answer.
    ASSERT_EQ(server.bodies.size(), 1);
    EXPECT_EQ(Json::parse(server.bodies[0].toStdString())["n"], 4);
    EXPECT_TRUE(server.requests[0].contains(("Authorization: Bearer " + kKey).toUtf8()));
    EXPECT_FALSE(keyLogged());
}

TEST_F(AiStickerDialogTest, ARefusedKeyShowsItsTextWithRetry) {
    // The server's message repeats the key, as a real endpoint may, so the log check at the end
    // covers the handling of the answer as well as of the request.
    server.replies = {reply(401, "{\"error\":{\"message\":\"Incorrect API key provided: " + kKey.toUtf8() + "\"}}")};
    open();
    click(dialog()->findChild<QWidget *>("aiStickerCount10"));
    type("a tiny robot");
    press("aiStickerGenerate");
    ASSERT_TRUE(waitUntil([&] { return dialog()->status() == AiStickerDialog::DialogStatus::error; }));
    EXPECT_EQ(errorText(), "API key is invalid or unauthorized for image generation");
    EXPECT_TRUE(retryShown());
    EXPECT_EQ(Json::parse(server.bodies[0].toStdString())["n"], 10);
    press("aiStickerRetry");
    // The status is already `error` before Retry is pressed, so waiting for it alone would pass at
    // once. The second request proves that the retry ran.
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 2 && dialog()->status() == AiStickerDialog::DialogStatus::error; }));
    EXPECT_EQ(itemCount(), 0);
    EXPECT_FALSE(keyLogged());
    // Closed after the failure: the failed result comes back.
    press("aiStickerClose");
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(result);
    // The result carries the error code, while the dialog showed the sentence mapped from it.
    EXPECT_EQ(result->error, QStringLiteral("invalid_key"));
}

TEST_F(AiStickerDialogTest, CancelWhileWaitingReturnsToTheFormThenShowsCanceled) {
    ScriptedReply stalled;
    stalled.silent = true;
    server.replies = {stalled};
    open();
    type("a paper plane");
    press("aiStickerGenerate");
    // Waits until the request has reached the server, so that the cancel hits a run in progress
    // and not one about to start.
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }));
    EXPECT_EQ(dialog()->status(), AiStickerDialog::DialogStatus::loading);
    // While loading, the close button is disabled and the run's own cancel button is the way out.
    EXPECT_FALSE(dialog()->findChild<QToolButton *>("aiStickerClose")->isEnabled());
    EXPECT_FALSE(dialog()->findChild<QWidget *>("aiStickerLoading")->isHidden());
    press("aiStickerCancelRun");
    // Checked with no wait: the click itself must end the loading state. The "Canceled" text may
    // come later, when the abandoned run has finished, so it is waited for.
    EXPECT_NE(dialog()->status(), AiStickerDialog::DialogStatus::loading);
    ASSERT_TRUE(waitUntil([&] { return errorText() == "Canceled"; }, std::chrono::milliseconds(5000)))
        << int(dialog()->status()) << " " << errorText().toStdString();
    EXPECT_FALSE(retryShown());
    EXPECT_EQ(itemCount(), 0);
}

TEST_F(AiStickerDialogTest, BadAnswersShowTheirTextsAndStoreNothing) {
    // Keeps the stalled row short. The other rows must fail before this limit, since running out
    // of time shows the network text and not the server one.
    generator.setTimeoutForTesting(std::chrono::milliseconds(1500));
    ScriptedReply stalled;
    stalled.silent = true;
    struct Row {
        const char *what;
        ScriptedReply reply;
        const char *text;
    };
    // One dialog goes through the rows in order. The last row is well-formed JSON with valid
    // base64, so it fails only when the decoded bytes turn out not to be a picture.
    const Row rows[] = {
        {"HTML page", reply(200, "<html><body>Welcome</body></html>", "text/html"), "AI server is temporarily unavailable"},
        {"50 MB", reply(200, QByteArray(50 * 1024 * 1024, 'a')), "AI server is temporarily unavailable"},
        {"500", reply(500, "{\"error\":\"boom\"}"), "AI server is temporarily unavailable"},
        {"nothing within the time", stalled, "Network error — check your connection"},
        {"all refused by the library", reply(200, "{\"data\":[{\"b64_json\":\"" + QByteArray("not a picture").toBase64() + "\"}]}"),
         "AI server is temporarily unavailable"},
    };
    open();
    type("a lighthouse");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        server.replies = {row.reply};
        // The server keeps the requests of earlier rows, so each row waits for one more than
        // before. The status alone would still be `error` from the previous row.
        const qsizetype before = server.requests.size();
        // The first row starts from the form; the later ones find the dialog in its error state
        // and go through Retry.
        press(server.requests.isEmpty() ? "aiStickerGenerate" : "aiStickerRetry");
        ASSERT_TRUE(waitUntil([&] {
            return server.requests.size() == before + 1 && dialog()->status() == AiStickerDialog::DialogStatus::error;
        }));
        EXPECT_EQ(errorText(), QString::fromUtf8(row.text));
        EXPECT_TRUE(retryShown());
        EXPECT_EQ(itemCount(), 0);
    }
    EXPECT_FALSE(keyLogged());
}

TEST_F(AiStickerDialogTest, AnEmptyDescriptionSendsNothingAndAFreshCloseReturnsNothing) {
    open();
    press("aiStickerGenerate");
    // Read straight after the click, because the empty description is refused without a request
    // and so without waiting.
    EXPECT_EQ(errorText(), "Enter a description first");
    EXPECT_TRUE(retryShown());
    EXPECT_TRUE(server.requests.isEmpty());
    press("aiStickerCancel");
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(result);
    // Even a refused attempt counts as an outcome: cancelling afterwards returns its code, unlike
    // the untouched dialog below.
    EXPECT_EQ(result->error, QStringLiteral("prompt_empty"));

    // Neither Escape nor a tap outside closes it; a fresh close answers nothing.
    open();
    QTest::keyClick(dialog(), Qt::Key_Escape);
    QTest::mouseClick(DialogRoute::of(dialog()), Qt::LeftButton, {}, QPoint(2, 2));
    // `done` is set by a coroutine, so the event loop gets some time to run; a wrongly accepted
    // close would otherwise go unnoticed by the next check.
    QTest::qWait(50);
    EXPECT_FALSE(done);
    press("aiStickerClose");
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(result, std::nullopt);

    struct Code {
        const char *code;
        const char *text;
    };
    // The last code is unknown to the mapping and shows its fallback, the same text as
    // "invalid_response".
    const Code codes[] = {{"prompt_too_long", "Description is too long (max 2000 characters)"},
                          {"no_provider", "Configure AI in Settings first"},
                          {"not_cloud", "Needs an OpenAI-compatible cloud service with API key"},
                          {"unverified", "Your OpenAI organization is not verified for image generation"},
                          {"endpoint_unsupported", "This AI service does not support image generation"},
                          {"quota", "Quota exhausted — check your API usage"},
                          {"invalid_response", "AI server is temporarily unavailable"},
                          {"anything", "AI server is temporarily unavailable"}};
    for (const Code &c : codes)
        EXPECT_EQ(mapImageStickerErrorToText(QString::fromLatin1(c.code)), QString::fromUtf8(c.text));
}

} // namespace
} // namespace zd::test
