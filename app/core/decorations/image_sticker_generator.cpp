/*
 * Turns a short description into stored stickers through one POST to an image endpoint. generate()
 * validates first, then builds the prompt, waits for the answer, maps a failure to a short code
 * and passes each decoded image to the material library. The cancel token shares the HTTP client
 * with the running request, so cancel() can close it during the wait. The token's flag is read
 * again after the wait and before each image, and images stored before a cancellation stay in the
 * library and in the count.
 */
#include "core/decorations/image_sticker_generator.h"

#include "core/ai/ai_http_client.h"
#include "core/ai/ai_service.h"
#include "core/stickers/material_library_service.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

ImageStickerResult failed(int count, const QString &code) { return ImageStickerResult{0, count, code}; }

qint64 seconds(const QElapsedTimer &clock) { return clock.elapsed() / 1000; }

} // namespace

void ImageStickerCancelToken::cancel() {
    // The flag is set before the client is closed, so code that runs because of the close already
    // sees the cancellation. The exchange empties m_client first, which leaves a second call
    // nothing to close.
    m_cancelled = true;
    if (std::shared_ptr<AiHttpClient> client = std::exchange(m_client, nullptr))
        client->close();
}

void ImageStickerCancelToken::attach(std::shared_ptr<AiHttpClient> client) {
    if (m_cancelled) {
        if (client)
            client->close();
        return;
    }
    m_client = std::move(client);
}

const QList<int> &ImageStickerGenerator::allowedCounts() {
    static const QList<int> counts = {4, 7, 10};
    return counts;
}

ImageStickerGenerator &ImageStickerGenerator::instance() {
    static ImageStickerGenerator generator;
    return generator;
}

ImageStickerGenerator::ImageStickerGenerator(MaterialLibraryService *library) : m_library(library) {}

MaterialLibraryService &ImageStickerGenerator::library() const {
    return m_library ? *m_library : MaterialLibraryService::instance();
}

// Input is checked before the service settings, so an empty prompt is reported even when no
// provider is set. The length is that of the trimmed text in UTF-16 units, and a count outside
// allowedCounts() shares the code of the length check.
std::optional<QString> ImageStickerGenerator::validate(int count, const QString &prompt) {
    const QString trimmed = prompt.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("prompt_empty");
    if (trimmed.size() > kMaxPromptLength || !allowedCounts().contains(count))
        return QStringLiteral("prompt_too_long");
    if (!AiService::instance().provider())
        return QStringLiteral("no_provider");
    // generate() builds its URL and Authorization header from these fields without testing them
    // again, so it relies on this check.
    const AiConfig &config = AiService::instance().config();
    if (config.providerType != AiProviderType::openaiCompatible || config.baseUrl.isEmpty() || config.apiKey.isEmpty())
        return QStringLiteral("not_cloud");
    return std::nullopt;
}

QString ImageStickerGenerator::normalizeForSingleSubject(const QString &prompt) {
    const QString trimmed = prompt.trimmed();
    QString s = trimmed;
    // Whole phrases go before the single words below, which would otherwise remove only part of
    // them: "不同情绪的猫" becomes "一只猫" here, while the word table alone would leave "情绪的猫".
    for (const char *phrase : {"不同情绪的", "不同表情的", "不同姿态的", "不同风格的", "各种情绪的", "各种表情的", "多种情绪的"})
        s.replace(QString::fromUtf8(phrase), QStringLiteral("一只"));
    for (const char *phrase :
         {"different moods of", "different expressions of", "different poses of", "various moods of", "multiple poses of"})
        s.replace(QLatin1String(phrase), QStringLiteral("one"));
    // These are plain, case-sensitive substring replacements applied in table order. The English
    // words take their trailing space with them, so "several happy cats" becomes "happy cats"; "
    // different " needs a space on both sides and leaves one behind.
    const std::pair<const char *, const char *> words[] = {
        {"几只", "一只"}, {"几个", "一个"}, {"多只", "一只"}, {"多个", "一个"}, {"各种", ""},         {"多种", ""},
        {"不同", ""},     {"multiple ", ""}, {"various ", ""}, {"several ", ""}, {" different ", " "},
    };
    for (const auto &[from, to] : words)
        s.replace(QString::fromUtf8(from), QString::fromUtf8(to));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    s = s.replace(space, QStringLiteral(" ")).trimmed();
    // A prompt made only of removed words, such as "各种", would end up empty, so the trimmed
    // original is used instead.
    return s.isEmpty() ? trimmed : s;
}

QString ImageStickerGenerator::composePrompt(const QString &prompt) {
    return QStringLiteral("A single isolated sticker depicting: ") + normalizeForSingleSubject(prompt) +
           QStringLiteral(". Centered on a fully transparent background, one subject only, cute cartoon illustration, "
                          "clean vector lines, no text, no border.");
}

QString ImageStickerGenerator::shortNameFromPrompt(const QString &prompt) { return prompt.trimmed().left(12); }

QString ImageStickerGenerator::classifyHttpError(int status, const QByteArray &body) {
    // Lower case makes the searches below ignore case, and only the first 1024 bytes of the body
    // are looked at.
    const QString lower = QString::fromUtf8(body.left(1024)).toLower();
    // Has to come before the general 403 test, which would report it as invalid_key. The stem
    // "verif" matches both "verify" and "verification".
    if (status == 403 && lower.contains(QLatin1String("organization")) && lower.contains(QLatin1String("verif")))
        return QStringLiteral("unverified");
    if (status == 401 || status == 403)
        return QStringLiteral("invalid_key");
    if (status == 404)
        return QStringLiteral("endpoint_unsupported");
    if (status == 429)
        return QStringLiteral("quota");
    if (status >= 500 && status <= 599)
        return QStringLiteral("server_error");
    // The body decides only for statuses not claimed above: a 400 saying "unknown endpoint" gives
    // endpoint_unsupported, and the same status with other text gives server_error.
    if (lower.contains(QLatin1String("unknown endpoint")) || lower.contains(QLatin1String("not found")) ||
        lower.contains(QLatin1String("no such")))
        return QStringLiteral("endpoint_unsupported");
    return QStringLiteral("server_error");
}

QCoro::Task<ImageStickerResult> ImageStickerGenerator::generate(int count, QString prompt,
                                                                std::shared_ptr<ImageStickerCancelToken> cancelToken) {
    if (const std::optional<QString> error = validate(count, prompt))
        co_return failed(count, *error);
    const AiConfig config = AiService::instance().config();
    QString base = config.baseUrl;
    // With one trailing slash dropped, a base ending in "/v1/" and one ending in "/v1" give the
    // same endpoint.
    if (base.endsWith(u'/'))
        base.chop(1);
    const QString endpoint = base + QStringLiteral("/images/generations");
    const QString finalPrompt = composePrompt(prompt);
    Json body = Json::object();
    body["model"] = "gpt-image-1";
    body["prompt"] = finalPrompt.toStdString();
    body["n"] = count;
    body["size"] = "1024x1024";
    body["background"] = "transparent";
    body["output_format"] = "png";
    body["quality"] = "low";

    // Shared ownership keeps the client alive for both the coroutine and the token, whichever lets
    // go last.
    auto client = std::make_shared<AiHttpClient>();
    if (cancelToken)
        cancelToken->attach(client);
    qInfo().noquote() << QStringLiteral("[ImageStickerGenerator] POST %1 (model=gpt-image-1, n=%2, timeout=%3s)")
                             .arg(AiService::sanitizeError(endpoint))
                             .arg(count)
                             .arg(kTimeoutSeconds);
    qInfo().noquote() << QStringLiteral("[ImageStickerGenerator] finalPrompt: ") + finalPrompt;
    QElapsedTimer clock;
    clock.start();
    // The reference stays valid across the waits because cancelToken is a by-value parameter and
    // lives in the coroutine frame. Without a token nothing counts as cancelled.
    auto cancelled = [&cancelToken] { return cancelToken && cancelToken->isCancelled(); };

    AiHttpRequest request;
    request.method = "POST";
    request.url = QUrl(endpoint);
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + config.apiKey.toUtf8()}};
    request.body = QByteArray::fromStdString(body.dump());
    request.timeoutMs = int(m_timeout.count());
    const AiHttpResponse response = co_await client->fetch(std::move(request));
    client->close();
    // Tested before networkError so that a timeout gets its own log line; the code returned is the
    // same as for other network failures.
    if (response.timedOut) {
        qWarning().noquote() << QStringLiteral("[ImageStickerGenerator] TimeoutException after %1s: %2")
                                    .arg(seconds(clock))
                                    .arg(AiService::sanitizeError(response.networkError));
        co_return failed(count, QStringLiteral("network"));
    }
    if (!response.networkError.isEmpty()) {
        // Once the token is cancelled, an error is reported as the cancellation and not as a
        // network failure.
        if (cancelled())
            co_return failed(count, QStringLiteral("cancelled"));
        qWarning().noquote() << QStringLiteral("[ImageStickerGenerator] network error after %1s: %2")
                                    .arg(seconds(clock))
                                    .arg(AiService::sanitizeError(response.networkError));
        co_return failed(count, QStringLiteral("network"));
    }
    qInfo().noquote() << QStringLiteral("[ImageStickerGenerator] HTTP %1 in %2s").arg(response.status).arg(seconds(clock));
    if (cancelled())
        co_return failed(count, QStringLiteral("cancelled"));
    if (response.status != 200) {
        const QString code = classifyHttpError(response.status, response.body);
        const QString text = QString::fromUtf8(response.body);
        const QString snippet = text.size() <= 200 ? text : text.left(200) + QStringLiteral("…");
        qWarning().noquote() << QStringLiteral("[ImageStickerGenerator] HTTP %1 → %2; body=%3")
                                    .arg(response.status)
                                    .arg(code, AiService::sanitizeError(snippet));
        co_return failed(count, code);
    }
    Json parsed;
    // The parser throws on malformed text; catching it here keeps the promise that every outcome
    // is a result.
    try {
        parsed = Json::parse(response.body.toStdString());
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ImageStickerGenerator] response is not JSON:" << QString::fromUtf8(e.what());
        co_return failed(count, QStringLiteral("invalid_response"));
    }
    // The order matters: the value must be known to be an object before its key is looked up. An
    // empty list counts as an invalid answer too.
    if (!parsed.is_object() || !parsed.contains("data") || !parsed["data"].is_array() || parsed["data"].empty()) {
        qWarning().noquote() << "[ImageStickerGenerator] response holds no image list";
        co_return failed(count, QStringLiteral("invalid_response"));
    }

    const QString shortName = shortNameFromPrompt(prompt);
    const Json entries = parsed["data"];
    int successes = 0;
    int k = 0;
    for (const Json &entry : entries) {
        // Counted before any skip, so names follow the position in the answer: if the second of
        // four entries is unusable, the stored names end in 1, 3 and 4.
        ++k;
        if (cancelled())
            break;
        // An entry that is not an object holds no image.
        if (!entry.is_object() || !entry.contains("b64_json") || !entry["b64_json"].is_string())
            continue;
        const QByteArray b64 = QByteArray::fromStdString(entry["b64_json"].get<std::string>());
        if (b64.isEmpty())
            continue;
        // The strict option makes a stray character fail the whole entry; the default decoding
        // would skip it and yield damaged bytes.
        auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            continue;
        const QString name = QStringLiteral("AI: ") + shortName + u' ' + QString::number(k);
        const auto added = co_await library().addPng(*decoded, name);
        if (added.second)
            ++successes;
        else
            qWarning().noquote() << QStringLiteral("[ImageStickerGenerator] addPng rejected entry %1: %2")
                                        .arg(k - 1)
                                        .arg(added.first.value_or(QStringLiteral("unknown")));
    }
    // Skipped or rejected entries set no error: three images stored of four give {3, 4} without a
    // code, and only isFullSuccess() tells the difference. A cancellation adds its code but keeps
    // the count.
    ImageStickerResult result{successes, count, std::nullopt};
    if (cancelled())
        result.error = QStringLiteral("cancelled");
    co_return result;
}

} // namespace zd
