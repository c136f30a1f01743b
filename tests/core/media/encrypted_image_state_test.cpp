#include "core/media/encrypted_image_state.h"

#include "core/media/media_test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <deque>

namespace zd {
namespace {

using Display = EncryptedImageWidgetState::Display;

// The pane's reader as the view sees it: answers from a script, now or when released.
struct ScriptedReader {
    std::deque<std::pair<std::optional<QByteArray>, std::optional<QString>>> answers;
    std::pair<std::optional<QByteArray>, std::optional<QString>> fallback{QByteArray(), std::nullopt};
    bool holdAnswers = false;
    std::vector<std::pair<QString, EncryptedImageWidgetState::LoadDone>> held;
    QStringList asked;

    EncryptedImageWidgetState::LoadBytes reader() {
        return [this](const QString &reference, EncryptedImageWidgetState::LoadDone done) {
            asked << reference;
            if (holdAnswers) {
                held.emplace_back(reference, std::move(done));
                return;
            }
            auto answer = fallback;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            done(answer.first, answer.second);
        };
    }
};

class ImageStateTest : public ::testing::Test {
public:
    ManualClock clock;
    ScriptedReader reader;
    std::vector<std::pair<QString, QVariant>> metadata;
    int recoveries = 0;

    std::unique_ptr<EncryptedImageWidgetState> make(const QString &url, std::optional<double> width = std::nullopt) {
        EncryptedImageWidgetState::Params p;
        p.nodeId = QStringLiteral("img1");
        p.url = url;
        p.width = width;
        p.loadBytes = reader.reader();
        p.onSetMetadata = [this](const QString &k, const QVariant &v) { metadata.emplace_back(k, v); };
        p.onRecoverMissing = [this] { ++recoveries; };
        return std::make_unique<EncryptedImageWidgetState>(p, clock);
    }
};

TEST_F(ImageStateTest, MissingAttachmentShowsLoadFailedAfterFourReadsAndATapRetries) {
    auto state = make("att://f_missing.png");
    state->start();
    EXPECT_EQ(state->display(), Display::loading);
    clock.advance(120 + 300 + 600 - 1);
    EXPECT_EQ(state->display(), Display::loading);
    EXPECT_EQ(state->readCount(), 3);
    clock.advance(1);
    EXPECT_EQ(state->readCount(), 4);
    EXPECT_EQ(state->display(), Display::failed);
    EXPECT_EQ(state->message(), QStringLiteral("Load failed · tap to retry"));
    EXPECT_EQ(state->message("de"), QStringLiteral("Laden fehlgeschlagen · zum Wiederholen tippen"));
    EXPECT_FALSE(state->error()) << "an empty answer leaves no error text";
    clock.advance(10000);
    EXPECT_EQ(state->readCount(), 4) << "no read after the sequence ended";

    // The tap: a fresh sequence; this time the attachment reads.
    reader.fallback = {test::encodedImage("PNG"), std::nullopt};
    state->retryThenRecover();
    EXPECT_EQ(state->readCount(), 5);
    EXPECT_EQ(state->display(), Display::image);
    EXPECT_EQ(state->intrinsicSize(), QSizeF(40, 20));
    EXPECT_EQ(recoveries, 0);
    EXPECT_TRUE(test::waitUntil([&] { return !state->picture().isNull(); })) << "the picture is decoded on a worker";
}

TEST_F(ImageStateTest, FailingReadsKeepTheErrorAndATapThatFailsAgainStartsRecovery) {
    reader.fallback = {std::nullopt, QStringLiteral("resolveResource dropped")};
    auto state = make("attachment://f_x.jpg");
    state->start();
    clock.advance(1020);
    EXPECT_EQ(state->display(), Display::failed);
    EXPECT_EQ(state->error(), QStringLiteral("resolveResource dropped"));
    state->retryThenRecover();
    EXPECT_EQ(recoveries, 0) << "recovery waits for the retried sequence";
    clock.advance(1020);
    EXPECT_EQ(state->readCount(), 8);
    EXPECT_EQ(recoveries, 1);
}

TEST_F(ImageStateTest, ReferencesOutsideTheVaultAreNeverRead) {
    for (const char *url : {"https://example.com/a.png", "/home/u/a.png", "file:///tmp/a.png"}) {
        auto state = make(QString::fromLatin1(url));
        state->start();
        EXPECT_EQ(state->display(), Display::unencrypted) << url;
        EXPECT_EQ(state->message(), QStringLiteral("⚠️ 未加密: ") + QString::fromLatin1(url));
    }
    EXPECT_TRUE(reader.asked.isEmpty());
}

TEST_F(ImageStateTest, ANewReferenceDropsTheOlderReadsAnswer) {
    reader.holdAnswers = true;
    auto state = make("att://old.png");
    state->start();
    auto params = state->params();
    params.url = QStringLiteral("att://new.png");
    state->updateParams(params);
    ASSERT_EQ(reader.held.size(), 2u);
    reader.held[0].second(test::encodedImage("PNG", 10, 10), std::nullopt); // the old one answers late
    EXPECT_EQ(state->display(), Display::loading);
    reader.held[1].second(test::encodedImage("PNG", 30, 60), std::nullopt);
    EXPECT_EQ(state->intrinsicSize(), QSizeF(30, 60));
    state->dispose();
    EXPECT_FALSE(state->bytes()) << "disposal releases the plain bytes";
}

TEST_F(ImageStateTest, HostileOrUndecodableBytesNeverSizeAPicture) {
    reader.fallback = {test::forgedPng(100000, 100000), std::nullopt};
    auto image = make("att://f_huge.png");
    image->start();
    EXPECT_EQ(image->display(), Display::image) << "a png reference is still shown as an image box";
    EXPECT_FALSE(image->intrinsicSize());
    EXPECT_EQ(image->displaySize(600), QSizeF(200, 150));
    auto pdf = make("att://f_doc.pdf");
    reader.fallback = {QByteArray("%PDF-1.4 not a picture"), std::nullopt};
    pdf->start();
    EXPECT_EQ(pdf->display(), Display::notDrawable);
    EXPECT_EQ(pdf->message(), QStringLiteral("f_doc.pdf"));
    QTest::qWait(50);
    EXPECT_TRUE(image->picture().isNull());
}

TEST_F(ImageStateTest, DisplaySizeKeepsAspectWithinRowAndHeightLimits) {
    reader.fallback = {test::encodedImage("PNG", 1000, 2000), std::nullopt};
    struct Case {
        std::optional<double> width;
        double available;
        QSizeF expected;
    } cases[] = {
        {std::nullopt, 600, {400, 800}},
        {300, 600, {300, 600}},
        {900, 600, {400, 800}},
        {std::nullopt, 300, {300, 600}},
    };
    for (const auto &c : cases) {
        auto state = make("att://tall.png", c.width);
        state->start();
        EXPECT_EQ(state->displaySize(c.available), c.expected) << c.width.value_or(-1) << " in " << c.available;
    }
    reader.fallback = {test::encodedImage("PNG", 100, 50), std::nullopt};
    auto small = make("att://small.png");
    small->start();
    EXPECT_EQ(small->displaySize(600), QSizeF(100, 50)) << "natural size when it fits";
}

TEST_F(ImageStateTest, ResizeDragClampsAndStoresTheWidthOnRelease) {
    reader.fallback = {test::encodedImage("PNG", 600, 300), std::nullopt};
    auto state = make("att://w.png", 300);
    state->start();
    state->onResizePointerDown({1000, 10}, Qt::RightButton, 300);
    EXPECT_FALSE(state->resizing()) << "only the primary button drags";
    state->onResizePointerDown({1000, 10}, Qt::LeftButton, 300);
    state->onResizePointerMove({500, 10});
    EXPECT_EQ(state->dragWidth(), 50.0);
    EXPECT_EQ(state->displaySize(600).width(), 50.0);
    state->onResizePointerUp();
    ASSERT_EQ(metadata.size(), 1u);
    EXPECT_EQ(metadata[0].first, QStringLiteral("width"));
    EXPECT_EQ(metadata[0].second.toDouble(), 50.0);
    EXPECT_FALSE(state->dragWidth());
    state->onResizePointerDown({0, 0}, Qt::LeftButton, 300);
    state->onResizePointerMove({1900, 0});
    state->onResizePointerUp();
    EXPECT_EQ(metadata.back().second.toDouble(), 2000.0);
}

TEST(ImageHeights, SixtyFifthReferenceEvictsTheFirstAndUpdatesKeepTheirPlace) {
    EncryptedImageWidgetState::clearRememberedHeights();
    for (int i = 0; i < 64; ++i)
        EncryptedImageWidgetState::rememberHeight(QStringLiteral("att://%1.png").arg(i), 100 + i);
    EncryptedImageWidgetState::rememberHeight("att://0.png", 999); // updated in place
    EncryptedImageWidgetState::rememberHeight("att://64.png", 5);
    EXPECT_EQ(EncryptedImageWidgetState::rememberedHeightCount(), 64);
    EXPECT_FALSE(EncryptedImageWidgetState::rememberedHeight("att://0.png"));
    EXPECT_EQ(EncryptedImageWidgetState::rememberedHeight("att://1.png"), 101.0);
    for (const double bad : {0.0, -3.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EncryptedImageWidgetState::rememberHeight("att://bad.png", bad);
        EXPECT_FALSE(EncryptedImageWidgetState::rememberedHeight("att://bad.png"));
    }
    EncryptedImageWidgetState::clearRememberedHeights();
}

} // namespace
} // namespace zd
