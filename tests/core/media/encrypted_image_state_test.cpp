/*
 * Drives EncryptedImageWidgetState through loading, retries, recovery, replacement and resizing
 * without a real vault or window. The fixture supplies a clock moved by hand and a scripted
 * reader, and it records stored widths, recovery calls and notices for the tests to compare. A
 * test sets up the answer before the read that should get it, then starts the state and advances
 * the clock to let retries happen. Decoding a picture is the exception: it runs on a worker in
 * real time. The remembered heights are static and are tested without the fixture.
 */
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
    // Each pair is one answer, bytes and error text, used up from the front. Once the list is
    // empty, each further read gets the fallback.
    std::deque<std::pair<std::optional<QByteArray>, std::optional<QString>>> answers;
    // The default is an answer that arrives but holds no bytes and no error, which is how the
    // tests play a missing attachment.
    std::pair<std::optional<QByteArray>, std::optional<QString>> fallback{QByteArray(), std::nullopt};
    // While this is set, reads wait in held until the test calls their callbacks. The test can
    // thus answer late or out of order, and nothing is taken from the script.
    bool holdAnswers = false;
    std::vector<std::pair<QString, EncryptedImageWidgetState::LoadDone>> held;
    QStringList asked;

    EncryptedImageWidgetState::LoadBytes reader() {
        // The lambda keeps a pointer to this reader, so the reader must outlive every state that
        // uses it. Here the states are locals of a test and go before the fixture does.
        return [this](const QString &reference, EncryptedImageWidgetState::LoadDone done) {
            asked << reference;
            if (holdAnswers) {
                held.emplace_back(reference, std::move(done));
                return;
            }
            auto answer = fallback;
            if (!answers.empty()) {
                // The answer is copied and removed before done runs, so a read started from inside
                // the callback would already find the next one.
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
    // What the recovery answers, and what it does before answering.
    QString recoveryMessage;
    // Runs inside the recovery call before it answers, so a test can change what the following
    // read will find.
    std::function<void()> duringRecovery;
    QStringList notices;

    // Builds a state but does not start it. Its callbacks capture the fixture, so it must not
    // outlive the test.
    std::unique_ptr<EncryptedImageWidgetState> make(const QString &url, std::optional<double> width = std::nullopt) {
        EncryptedImageWidgetState::Params p;
        p.nodeId = QStringLiteral("img1");
        p.url = url;
        p.width = width;
        p.loadBytes = reader.reader();
        p.onSetMetadata = [this](const QString &k, const QVariant &v) { metadata.emplace_back(k, v); };
        // The recovery answers within the same call, with no clock step between the request and
        // the read that follows it.
        p.onRecoverMissing = [this](std::function<void(QString)> done) {
            ++recoveries;
            if (duringRecovery)
                duringRecovery();
            done(recoveryMessage);
        };
        p.onNotice = [this](const QString &message) { notices << message; };
        return std::make_unique<EncryptedImageWidgetState>(p, clock);
    }
};

TEST_F(ImageStateTest, MissingAttachmentShowsLoadFailedAfterFourReadsAndATapRetries) {
    auto state = make("att://f_missing.png");
    state->start();
    EXPECT_EQ(state->display(), Display::loading);
    // The first read happens at start, the others after waits of 120, 300 and 600. One unit short
    // of their sum of 1020, only three have run.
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
    // The reader now answers at once with a picture, so the fifth read ends the sequence without a
    // clock step, and no recovery is needed.
    state->retryThenRecover();
    EXPECT_EQ(state->readCount(), 5);
    EXPECT_EQ(state->display(), Display::image);
    EXPECT_EQ(state->intrinsicSize(), QSizeF(40, 20));
    EXPECT_EQ(recoveries, 0);
    // The size is known as soon as the bytes arrive, but the decoded picture comes later from the
    // worker, so this waits in real time.
    EXPECT_TRUE(test::waitUntil([&] { return !state->picture().isNull(); })) << "the picture is decoded on a worker";
}

TEST_F(ImageStateTest, FailingReadsKeepTheErrorAndATapThatFailsAgainStartsRecovery) {
    // No bytes but an error text, unlike the empty answer of a missing attachment: this text has
    // to survive until the sequence has ended.
    reader.fallback = {std::nullopt, QStringLiteral("resolveResource dropped")};
    auto state = make("attachment://f_x.jpg");
    state->start();
    clock.advance(1020);
    EXPECT_EQ(state->display(), Display::failed);
    EXPECT_EQ(state->error(), QStringLiteral("resolveResource dropped"));
    state->retryThenRecover();
    EXPECT_EQ(recoveries, 0) << "recovery waits for the retried sequence";
    clock.advance(1020);
    EXPECT_EQ(recoveries, 1);
    EXPECT_EQ(state->readCount(), 9) << "eight reads, then one more after the recovery";
}

TEST_F(ImageStateTest, ReferencesOutsideTheVaultAreNeverRead) {
    // A web address, a plain path and a file URL each show the unencrypted message at once. The
    // three states share one reader, so the final check covers them together.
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
    // The parameters are copied and changed while the first read is still open, so two reads wait
    // side by side.
    auto params = state->params();
    params.url = QStringLiteral("att://new.png");
    state->updateParams(params);
    ASSERT_EQ(reader.held.size(), 2u);
    reader.held[0].second(test::encodedImage("PNG", 10, 10), std::nullopt); // the old one answers late
    EXPECT_EQ(state->display(), Display::loading);
    // The sizes differ on purpose: 30 by 60 can only come from the new reference, 10 by 10 only
    // from the old one.
    reader.held[1].second(test::encodedImage("PNG", 30, 60), std::nullopt);
    EXPECT_EQ(state->intrinsicSize(), QSizeF(30, 60));
    state->dispose();
    EXPECT_FALSE(state->bytes()) << "disposal releases the plain bytes";
}

TEST_F(ImageStateTest, HostileOrUndecodableBytesNeverSizeAPicture) {
    // The forged PNG claims a huge size, so it must be judged by that claim before any decoding.
    reader.fallback = {test::forgedPng(100000, 100000), std::nullopt};
    auto image = make("att://f_huge.png");
    image->start();
    EXPECT_EQ(image->display(), Display::refused) << "a picture beyond the limits is refused with a message";
    EXPECT_EQ(image->message(), QStringLiteral("This image is too large to show (100000 × 100000 pixels)"));
    EXPECT_TRUE(image->bytes()) << "the bytes stay for Save As";
    EXPECT_FALSE(image->intrinsicSize());
    // Without an intrinsic size the view takes a fixed 200 by 150, whatever the row offers.
    EXPECT_EQ(image->displaySize(600), QSizeF(200, 150));
    auto pdf = make("att://f_doc.pdf");
    // Changing the fallback after make() is early enough, because the read happens in start(). The
    // first state already has its answer.
    reader.fallback = {QByteArray("%PDF-1.4 not a picture"), std::nullopt};
    pdf->start();
    EXPECT_EQ(pdf->display(), Display::notDrawable);
    EXPECT_EQ(pdf->message(), QStringLiteral("f_doc.pdf"));
    // A decode started by mistake would deliver from a worker, so it gets a moment to show up
    // before the picture is checked.
    QTest::qWait(50);
    EXPECT_TRUE(image->picture().isNull());
}

TEST_F(ImageStateTest, RefusedPicturesSayWhy) {
    // The 30000 by 10 picture has only 300,000 pixels, fewer than the 1000 by 2000 one that is
    // given a size in another test, so a long side alone is enough for refusal. Bytes with a PNG
    // signature but no readable content are refused as damaged, not treated as some other kind of
    // file.
    struct Case {
        QByteArray bytes;
        const char *url;
        Display want;
        QString message;
    } cases[] = {
        {test::forgedPng(20000, 20000), "att://f_a.png", Display::refused,
         QStringLiteral("This image is too large to show (20000 × 20000 pixels)")},
        {test::forgedPng(30000, 10), "att://f_b.png", Display::refused,
         QStringLiteral("This image is too large to show (30000 × 10 pixels)")},
        {QByteArray("\x89PNG\r\n\x1a\ngarbage", 15), "att://f_c.png", Display::refused,
         QStringLiteral("This image can't be shown: its data is damaged or of an unknown kind")},
        {test::encodedImage("PNG"), "att://f_d.png", Display::image, QString()},
    };
    for (const Case &c : cases) {
        reader.fallback = {c.bytes, std::nullopt};
        auto state = make(QString::fromLatin1(c.url));
        state->start();
        EXPECT_EQ(state->display(), c.want) << c.url;
        EXPECT_EQ(state->message(), c.message) << c.url;
    }
}

TEST_F(ImageStateTest, AReplacementByTheSameReferenceReadsAgain) {
    reader.fallback = {test::encodedImage("PNG", 40, 20), std::nullopt};
    auto state = make("att://f_same.png");
    state->start();
    ASSERT_EQ(state->display(), Display::image);
    const int reads = state->readCount();
    // Identical bytes: the import answered the reference the node already holds.
    state->replacedWith(QStringLiteral("att://f_same.png"));
    EXPECT_EQ(state->readCount(), reads + 1) << "a read starts although the reference did not change";
    EXPECT_EQ(state->display(), Display::image) << "no loading placeholder is left behind";
    EXPECT_TRUE(state->bytes());
    // A new reference: the old bytes go and the rebuilt view's new reference is read.
    reader.holdAnswers = true;
    state->replacedWith(QStringLiteral("att://f_new.png"));
    EXPECT_EQ(state->display(), Display::loading);
    // The old bytes must go at once, or the old picture would stand in for the new reference until
    // its read answers.
    EXPECT_FALSE(state->bytes());
    auto params = state->params();
    params.url = QStringLiteral("att://f_new.png");
    state->updateParams(params);
    // One read covers both calls: the replacement and the parameters that follow it must not each
    // start their own.
    ASSERT_EQ(reader.held.size(), 1u);
    reader.held[0].second(test::encodedImage("PNG", 30, 60), std::nullopt);
    EXPECT_EQ(state->intrinsicSize(), QSizeF(30, 60));
}

TEST_F(ImageStateTest, RecoveryIsFollowedByOneMoreReadAndThenItsNotice) {
    struct Case {
        bool landsBytes;
        QString message;
        int wantReads;
        Display want;
    } cases[] = {
        {true, QStringLiteral("Recovered this image from another note"), 12, Display::image},
        {false, QStringLiteral("Couldn't find the original"), 12, Display::failed},
        {false, QString(), 12, Display::failed},
    };
    for (const Case &c : cases) {
        // An earlier case may have left a picture in the fallback, which would make the first
        // sequence succeed.
        reader.fallback = {QByteArray(), std::nullopt};
        notices.clear();
        recoveries = 0;
        recoveryMessage = c.message;
        // The hook refers to the case of this round, so it is cleared again at the end of the loop
        // body.
        duringRecovery = [this, &c] {
            if (c.landsBytes)
                reader.fallback = {test::encodedImage("PNG"), std::nullopt};
        };
        auto state = make("att://f_gone.png");
        state->start();
        clock.advance(1020);
        ASSERT_EQ(state->display(), Display::failed);
        state->retryThenRecover();
        clock.advance(1020);
        EXPECT_EQ(recoveries, 1);
        // When the recovery brought the bytes, the read after it has already succeeded and the
        // notice may be there; otherwise the retries are still running and it must not be.
        EXPECT_TRUE(notices.isEmpty() || c.landsBytes) << "the notice waits for the read after the recovery";
        clock.advance(1020);
        EXPECT_EQ(state->display(), c.want) << c.message.toStdString();
        // Four reads at the start and four after the tap make eight. With recovered bytes the
        // ninth succeeds and ends it; without them the last sequence also runs through its four,
        // which makes 12.
        const int expectedReads = c.landsBytes ? 9 : c.wantReads;
        EXPECT_EQ(state->readCount(), expectedReads) << c.message.toStdString();
        EXPECT_EQ(notices, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        duringRecovery = nullptr;
    }
}

TEST_F(ImageStateTest, DisplaySizeKeepsAspectWithinRowAndHeightLimits) {
    reader.fallback = {test::encodedImage("PNG", 1000, 2000), std::nullopt};
    // The picture is twice as high as wide and the height limit is 800. A row of 600 would need a
    // height of 1200, so the result is 400 by 800; the wish for 900 ends the same way. A width of
    // 300, asked for or forced by the row, gives 600 in height and fits.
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
    // The row of 600 has room to spare, but the picture is not stretched to fill it.
    EXPECT_EQ(small->displaySize(600), QSizeF(100, 50)) << "natural size when it fits";
}

TEST_F(ImageStateTest, ResizeDragClampsAndStoresTheWidthOnRelease) {
    reader.fallback = {test::encodedImage("PNG", 600, 300), std::nullopt};
    auto state = make("att://w.png", 300);
    state->start();
    state->onResizePointerDown({1000, 10}, Qt::RightButton, 300);
    EXPECT_FALSE(state->resizing()) << "only the primary button drags";
    state->onResizePointerDown({1000, 10}, Qt::LeftButton, 300);
    // The pointer moves 500 to the left of a start width of 300, which would give -200, so the
    // lower limit of 50 applies.
    state->onResizePointerMove({500, 10});
    EXPECT_EQ(state->dragWidth(), 50.0);
    // The shown size follows the drag before anything is stored.
    EXPECT_EQ(state->displaySize(600).width(), 50.0);
    state->onResizePointerUp();
    // A single entry shows that neither the refused right button nor the move wrote a width; only
    // the release does.
    ASSERT_EQ(metadata.size(), 1u);
    EXPECT_EQ(metadata[0].first, QStringLiteral("width"));
    EXPECT_EQ(metadata[0].second.toDouble(), 50.0);
    EXPECT_FALSE(state->dragWidth());
    state->onResizePointerDown({0, 0}, Qt::LeftButton, 300);
    // 300 plus 1900 would be 2200, which the upper limit cuts to 2000. The start width is the one
    // passed on pressing, not the result of the last drag.
    state->onResizePointerMove({1900, 0});
    state->onResizePointerUp();
    EXPECT_EQ(metadata.back().second.toDouble(), 2000.0);
}

TEST(ImageHeights, SixtyFifthReferenceEvictsTheFirstAndUpdatesKeepTheirPlace) {
    // The heights are shared by the whole process, so entries left by an earlier test would shift
    // the count.
    EncryptedImageWidgetState::clearRememberedHeights();
    for (int i = 0; i < 64; ++i)
        EncryptedImageWidgetState::rememberHeight(QStringLiteral("att://%1.png").arg(i), 100 + i);
    // The update changes the value but not the age: entry 0 stays the oldest of the 64, so the
    // next new reference pushes it out and entry 1 keeps its 101.
    EncryptedImageWidgetState::rememberHeight("att://0.png", 999); // updated in place
    EncryptedImageWidgetState::rememberHeight("att://64.png", 5);
    EXPECT_EQ(EncryptedImageWidgetState::rememberedHeightCount(), 64);
    EXPECT_FALSE(EncryptedImageWidgetState::rememberedHeight("att://0.png"));
    EXPECT_EQ(EncryptedImageWidgetState::rememberedHeight("att://1.png"), 101.0);
    // Zero, negative, infinite and NaN heights are ignored, so no entry appears for them.
    for (const double bad : {0.0, -3.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EncryptedImageWidgetState::rememberHeight("att://bad.png", bad);
        EXPECT_FALSE(EncryptedImageWidgetState::rememberedHeight("att://bad.png"));
    }
    EncryptedImageWidgetState::clearRememberedHeights();
}

} // namespace
} // namespace zd
