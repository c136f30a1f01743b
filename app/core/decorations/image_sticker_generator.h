#pragma once
// Sticker images made from a short text description: one request to the image endpoint of
// the user's OpenAI-compatible AI service for a fixed number of transparent PNG images, each
// image received stored as a new user sticker of the material library. Every outcome,
// cancellation included, comes back as a result with a short error code; nothing raises.
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace zd {

class AiHttpClient;
class MaterialLibraryService;

struct ImageStickerResult {
    int successCount = 0;
    int requestedCount = 0;
    std::optional<QString> error;

    bool isFullSuccess() const { return !error && successCount == requestedCount; }
};

// One request's cancellation; owned by the caller.
class ImageStickerCancelToken {
public:
    // Marks the token cancelled and closes the request's client; harmless twice.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    // Closes the client at once when already cancelled, else keeps it until cancel().
    void attach(std::shared_ptr<AiHttpClient> client);

private:
    bool m_cancelled = false;
    std::shared_ptr<AiHttpClient> m_client;
};

class ImageStickerGenerator {
public:
    static constexpr qsizetype kMaxPromptLength = 2000;
    static constexpr int kTimeoutSeconds = 240;
    static const QList<int> &allowedCounts();

    static ImageStickerGenerator &instance();
    // Over the given library (null: the process one).
    explicit ImageStickerGenerator(MaterialLibraryService *library = nullptr);

    // The first failing error code, or none.
    static std::optional<QString> validate(int count, const QString &prompt);
    static QString normalizeForSingleSubject(const QString &prompt);
    static QString composePrompt(const QString &prompt);
    static QString shortNameFromPrompt(const QString &prompt);
    static QString classifyHttpError(int status, const QByteArray &body);

    QCoro::Task<ImageStickerResult> generate(int count, QString prompt,
                                             std::shared_ptr<ImageStickerCancelToken> cancelToken = nullptr);

    // Tests: a shorter wait for the endpoint's answer.
    void setTimeoutForTesting(std::chrono::milliseconds timeout) { m_timeout = timeout; }

private:
    MaterialLibraryService &library() const;
    MaterialLibraryService *m_library;
    std::chrono::milliseconds m_timeout{std::chrono::seconds(kTimeoutSeconds)};
};

} // namespace zd
