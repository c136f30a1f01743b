// Sticker images from a description: the checks before any request, the prompt sent, the
// request to a loopback image endpoint, the images stored in a real material library, the
// HTTP failures by code, and cancellation.
#include "core/decorations/image_sticker_generator.h"

#include "core/ai/loopback_ai_server.h"
#include "core/ai/scripted_provider.h"
#include "core/keychain/keychain.h"
#include "core/stickers/material_library_service.h"
#include "support/qcoro_wait.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd::test {
namespace {

// Checks the sticker generator's static helpers directly and runs generate() against a loopback
// HTTP server or a dead port. The cases that generate first point the shared AiService at a base
// URL, then wait for the result and compare its error code and counts, the request the server
// recorded, and the names in a material library kept in a temporary directory. AiService is one
// instance for the whole process, so the fixture puts it back after each case. This helper
// supplies valid image data: a PNG encoded in memory, one pixel of which differs from the fill.
QByteArray pngBytes(QRgb colour) {
    QImage img(24, 24, QImage::Format_ARGB32);
    img.fill(colour);
    img.setPixel(0, 0, qRgba(1, 2, 3, 255));
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, "PNG"));
    return out;
}

class ImageStickerGeneratorTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no case runs on a library that did
    // not initialise.
    void SetUp() override { ASSERT_TRUE(wait(library.init())); }
    void TearDown() override {
        AiService &ai = AiService::instance();
        // The service outlives the fixture. Without these two calls the next test would start with
        // this one's base URL, key and provider type, and with any factory set for testing.
        wait(ai.init(AiConfig::defaults()));
        ai.setProviderFactoryForTesting({});
    }
    // The AI service configured as an OpenAI-compatible cloud service at `baseUrl`.
    void configure(const QString &baseUrl, AiProviderType type = AiProviderType::openaiCompatible,
                   const QString &key = QStringLiteral("sk-test-secret")) {
        useScriptedProvider(AiService::instance());
        // Starts from a copy of the current configuration, so fields not set here keep their
        // values. The scripted provider does not stand in for the image request, which still goes
        // out over HTTP to the configured address.
        AiConfig config = AiService::instance().config();
        config.providerType = type;
        config.baseUrl = baseUrl;
        config.apiKey = key;
        wait(AiService::instance().init(config));
    }
    QStringList storedNames() {
        QStringList names;
        for (const MaterialLibraryItem &item : wait(library.listItems()))
            names << item.displayName;
        // Sorted so that comparisons do not depend on the order in which the library lists its
        // items.
        names.sort();
        return names;
    }
    // Takes any JSON value, so the same helper gives a filled list and the empty one that must be
    // refused.
    static QByteArray dataReply(const Json &data) {
        return QByteArray::fromStdString(Json{{"data", data}}.dump());
    }
    static ScriptedReply jsonReply(int status, const QByteArray &body) {
        ScriptedReply r;
        r.status = status;
        r.contentType = "application/json";
        r.pieces = {body};
        return r;
    }

    // Member order matters: the library takes the directory's path and the keychain's address, and
    // the generator takes the library's address. Each is built after what it uses and destroyed
    // before it.
    QTemporaryDir support;
    MemoryKeychainBackend keychain;
    MaterialLibraryService library{support.path(), &keychain};
    ImageStickerGenerator generator{&library};
};

TEST_F(ImageStickerGeneratorTest, ValidatesBeforeAnyRequest) {
    // Asked before configure() runs, while no provider is set up; the missing provider is reported
    // although count and prompt are fine.
    EXPECT_EQ(ImageStickerGenerator::validate(4, "cat"), QStringLiteral("no_provider"));
    configure(QStringLiteral("http://127.0.0.1:9"));
    struct Row {
        int count;
        QString prompt;
        std::optional<QString> code;
    };
    // Length is measured after trimming: 2000 letters with two blanks on each side are 2004
    // characters and pass, while 2001 bare letters fail. A count of 5 is refused with the same
    // code as a long prompt, so callers cannot tell those two cases apart by the code.
    const Row rows[] = {
        {4, "   ", QStringLiteral("prompt_empty")},
        {4, QString(2001, u'a'), QStringLiteral("prompt_too_long")},
        {4, "  " + QString(2000, u'a') + "  ", std::nullopt},
        {5, "cat", QStringLiteral("prompt_too_long")},
        {7, "cat", std::nullopt},
        {10, "cat", std::nullopt},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ImageStickerGenerator::validate(r.count, r.prompt), r.code) << r.count << " " << r.prompt.size();
    // No server listens for these calls. Getting not_cloud and not a network code shows that the
    // provider type is checked before a connection is tried, and the result still carries the
    // requested count.
    for (AiProviderType type : {AiProviderType::anthropic, AiProviderType::ollama}) {
        configure(QStringLiteral("http://127.0.0.1:9"), type);
        const ImageStickerResult r = wait(generator.generate(4, "cat"));
        EXPECT_EQ(r.error, QStringLiteral("not_cloud"));
        EXPECT_EQ(r.requestedCount, 4);
        EXPECT_EQ(r.successCount, 0);
    }
}

TEST_F(ImageStickerGeneratorTest, NormalisesToOneSubject) {
    // The expected texts come from literal replacement, not grammar, hence "one a fox". Matching
    // is case sensitive, so the capital in "Different moods" leaves that text alone. A prompt made
    // only of a removable word comes back unchanged rather than empty, and runs of blanks and tabs
    // shrink to one space.
    const QList<std::pair<QString, QString>> cases = {
        {"几只不同表情的猫", "一只一只猫"},
        {"several different moods of a fox", "one a fox"},
        {"Different moods of a fox", "Different moods of a fox"},
        {"各种", "各种"},
        {"  a   red\tcat  ", "a red cat"},
        {"a different cat", "a cat"},
        {"多个各种苹果", "一个苹果"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ImageStickerGenerator::normalizeForSingleSubject(in), out) << in.toStdString();
    EXPECT_EQ(ImageStickerGenerator::composePrompt(" cat "),
              "A single isolated sticker depicting: cat. Centered on a fully transparent background, one subject only, "
              "cute cartoon illustration, clean vector lines, no text, no border.");
}

TEST_F(ImageStickerGeneratorTest, ClassifiesHttpFailures) {
    struct Row {
        int status;
        QByteArray body;
        const char *code;
    };
    // For 403 the body decides: a text about organization verification, in whatever letter case,
    // gives unverified, and other text gives invalid_key. For 400, wording about an unknown
    // endpoint or route gives endpoint_unsupported, and the rest falls to server_error.
    const Row rows[] = {
        {403, "Your ORGANIZATION must be Verified", "unverified"},
        {403, "forbidden", "invalid_key"},
        {401, "", "invalid_key"},
        {404, "", "endpoint_unsupported"},
        {429, "", "quota"},
        {502, "", "server_error"},
        {400, "Unknown Endpoint /images", "endpoint_unsupported"},
        {400, "no such route", "endpoint_unsupported"},
        {400, "bad size", "server_error"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ImageStickerGenerator::classifyHttpError(r.status, r.body), QLatin1String(r.code)) << r.status;
}

TEST_F(ImageStickerGeneratorTest, PostsTheRequestAndStoresEveryImage) {
    LoopbackAiServer server;
    const QByteArray red = pngBytes(qRgba(200, 0, 0, 255)).toBase64();
    const QByteArray blue = pngBytes(qRgba(0, 0, 200, 255)).toBase64();
    // Of the four entries only the first and last can be used: the second has no b64_json and the
    // third does not decode. A bad entry must cost only itself, so two successes out of four are
    // expected with no error code.
    server.replies = {jsonReply(200, dataReply(Json::array({{{"b64_json", red.toStdString()}},
                                                            {{"url", "http://x"}},
                                                            {{"b64_json", "!!not base64!!"}},
                                                            {{"b64_json", blue.toStdString()}}})))};
    // The trailing slash is deliberate: the request path checked below must not contain a double
    // slash.
    configure(server.baseUrl() + "/v1/");
    const ImageStickerResult r = wait(generator.generate(4, "orange cat with glasses reading"));
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(r.successCount, 2);
    EXPECT_EQ(r.requestedCount, 4);
    EXPECT_FALSE(r.isFullSuccess());
    ASSERT_EQ(server.requests.size(), 1);
    const QByteArray request = server.requests[0];
    EXPECT_TRUE(request.startsWith("POST /v1/images/generations HTTP/1.1\r\n")) << request.left(80).toStdString();
    EXPECT_TRUE(request.contains("Authorization: Bearer sk-test-secret\r\n"));
    // Compared as exact text, so key order counts as well as the values. The prompt can be spliced
    // in without escaping because it has no quotes or backslashes.
    const std::string expectedBody =
        R"({"model":"gpt-image-1","prompt":")" + ImageStickerGenerator::composePrompt("orange cat with glasses reading").toStdString() +
        R"(","n":4,"size":"1024x1024","background":"transparent","output_format":"png","quality":"low"})";
    EXPECT_EQ(server.bodies[0].toStdString(), expectedBody);
    // The number is the image's place in the reply, so the skipped second and third leave a gap.
    // The description is cut to its first 12 characters, "orange cat w".
    EXPECT_EQ(storedNames(), (QStringList{"AI: orange cat w 1", "AI: orange cat w 4"}));
}

TEST_F(ImageStickerGeneratorTest, FailuresComeBackAsCodes) {
    LoopbackAiServer server;
    configure(server.baseUrl());
    struct Row {
        ScriptedReply reply;
        const char *code;
    };
    const Row rows[] = {
        {jsonReply(403, "{\"error\":\"organization must be verified\"}"), "unverified"},
        {jsonReply(429, "{}"), "quota"},
        {jsonReply(200, "not json"), "invalid_response"},
        {jsonReply(200, dataReply(Json::array())), "invalid_response"},
        {jsonReply(200, "{\"data\":5}"), "invalid_response"},
    };
    for (const Row &row : rows) {
        // The server is shared by all rows, so its replies and records are reset; otherwise
        // requests[0] would still be the first row's request.
        server.replies = {row.reply};
        server.requests.clear();
        server.bodies.clear();
        const ImageStickerResult r = wait(generator.generate(7, "cat"));
        EXPECT_EQ(r.error, QLatin1String(row.code));
        EXPECT_EQ(r.successCount, 0);
        EXPECT_EQ(r.requestedCount, 7);
        // The path has exactly one slash before the endpoint.
        ASSERT_EQ(server.requests.size(), 1);
        EXPECT_TRUE(server.requests[0].startsWith("POST /images/generations HTTP/1.1"));
    }
    EXPECT_TRUE(storedNames().isEmpty());

    // Nothing listens: a network failure.
    QTcpServer closed;
    // Port 0 asks the system for a free port. Closing the listener again leaves a number where the
    // connection is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    configure(QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_EQ(wait(generator.generate(4, "cat")).error, QStringLiteral("network"));
}

TEST_F(ImageStickerGeneratorTest, CancellingWhileWaitingGivesCancelled) {
    LoopbackAiServer server;
    ScriptedReply stalled;
    stalled.silent = true;
    server.replies = {stalled};
    configure(server.baseUrl());
    auto token = std::make_shared<ImageStickerCancelToken>();
    // The timer fires inside the event loop that wait() runs, while the silent server keeps the
    // request open. The lambda holds its own share of the token.
    QTimer::singleShot(100, [token] { token->cancel(); });
    const ImageStickerResult r = wait(generator.generate(4, "cat", token), std::chrono::seconds(10));
    EXPECT_EQ(r.error, QStringLiteral("cancelled"));
    EXPECT_EQ(r.successCount, 0);
    EXPECT_TRUE(token->isCancelled());
    // Cancelling again after the request has ended must be harmless.
    token->cancel();

    // A token cancelled before the request closes its client at once.
    auto early = std::make_shared<ImageStickerCancelToken>();
    early->cancel();
    EXPECT_EQ(wait(generator.generate(4, "cat", early)).error, QStringLiteral("cancelled"));
}

} // namespace
} // namespace zd::test
