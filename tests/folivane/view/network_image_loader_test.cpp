// Web images through the application's fetch: one transfer per address however many
// components wait, answers from memory afterwards, empty images for failures and for a
// loader without a fetch, and local files as the default loader reads them.
#include "folivane/view/network_image_loader.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace folivane;

namespace {

// Encodes a solid red image as PNG in memory. The tests pick a distinct width and height and later
// read the size back, which shows that the bytes really were decoded and which answer they belong
// to.
QByteArray pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Holds every request until the test answers it.
struct FakeNetwork {
    struct Request {
        QUrl url;
        std::function<void(std::optional<QByteArray>)> done;
    };
    std::vector<Request> requests;
    // The returned function captures this, so the FakeNetwork must stay in place and outlive every
    // call to it. Each call only queues its callback; a test answers it by calling done on the
    // stored entry.
    NetworkImageLoader::Fetch fetch() {
        return [this](const QUrl &url, std::function<void(std::optional<QByteArray>)> done) {
            requests.push_back({url, std::move(done)});
        };
    }
};

} // namespace

TEST(NetworkImageLoader, OneTransferPerAddressThenFromMemory) {
    FakeNetwork network;
    NetworkImageLoader loader(network.fetch());
    const QUrl url(QStringLiteral("https://example.com/a.png"));
    std::vector<QSize> answers;
    auto record = [&](const QImage &image) { answers.push_back(image.size()); };
    loader.load(url, record);
    loader.load(url, record);
    // Asserted, not expected, because requests[0] is indexed next. The second load joined the
    // transfer already pending, so both callbacks are still waiting.
    ASSERT_EQ(network.requests.size(), 1u);
    EXPECT_TRUE(answers.empty());
    network.requests[0].done(pngBytes(7, 5));
    EXPECT_EQ(answers, (std::vector<QSize>{QSize(7, 5), QSize(7, 5)}));

    loader.load(url, record);
    EXPECT_EQ(network.requests.size(), 1u);
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers.back(), QSize(7, 5));
}

TEST(NetworkImageLoader, FailuresGiveEmptyImagesAndAreAskedAgain) {
    struct Case {
        const char *name;
        std::optional<QByteArray> body;
    };
    // A missing body and a present but zero-length one are separate cases: the first has no value
    // at all, the second has a value that decodes to no image.
    const Case cases[] = {{"no body", std::nullopt}, {"not an image", QByteArray("<html>")}, {"empty", QByteArray()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeNetwork network;
        NetworkImageLoader loader(network.fetch());
        const QUrl url(QStringLiteral("http://example.com/b.png"));
        // Left empty until the callback runs, so a callback that never came can be told apart from
        // one that brought a real image.
        std::optional<bool> isNull;
        loader.load(url, [&](const QImage &image) { isNull = image.isNull(); });
        ASSERT_EQ(network.requests.size(), 1u);
        network.requests[0].done(c.body);
        ASSERT_TRUE(isNull.has_value());
        EXPECT_TRUE(*isNull);
        // Nothing kept: the next load asks again.
        loader.load(url, [](const QImage &) {});
        EXPECT_EQ(network.requests.size(), 2u);
    }
}

TEST(NetworkImageLoader, WithoutAFetchWebImagesStayEmptyAndFilesStillLoad) {
    NetworkImageLoader loader;
    std::optional<bool> webIsNull;
    loader.load(QUrl(QStringLiteral("https://example.com/c.png")), [&](const QImage &image) { webIsNull = image.isNull(); });
    // No event loop runs between the load and this check, so the empty answer has to arrive before
    // load returns. The local file below is answered in the same way.
    ASSERT_TRUE(webIsNull.has_value());
    EXPECT_TRUE(*webIsNull);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.png"));
    QImage(3, 4, QImage::Format_ARGB32).save(path, "PNG");
    FakeNetwork network;
    NetworkImageLoader withFetch(network.fetch());
    QSize fileSize;
    withFetch.load(QUrl::fromLocalFile(path), [&](const QImage &image) { fileSize = image.size(); });
    EXPECT_EQ(fileSize, QSize(3, 4));
    EXPECT_TRUE(network.requests.empty());
}

// The stored request outlives the loader, as a slow transfer would. Completing it must neither
// reach the destroyed loader nor run the callback, whose flag lives outside the inner scope so
// that it can still be read.
TEST(NetworkImageLoader, AnAnswerAfterTheLoaderIsGoneIsDropped) {
    FakeNetwork network;
    bool answered = false;
    {
        NetworkImageLoader loader(network.fetch());
        loader.load(QUrl(QStringLiteral("https://example.com/e.png")), [&](const QImage &) { answered = true; });
    }
    ASSERT_EQ(network.requests.size(), 1u);
    network.requests[0].done(pngBytes(2, 2));
    EXPECT_FALSE(answered);
}
