// The compression dialog driven by real events: sizes and savings as shown, previews worked
// out on release and applied only when they are the latest, the buttons' results; and the
// rule that applies the compression settings to an inserted picture.
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "views/images/image_compression_dialog.h"
#include "views/images/image_insertion.h"
#include "ui/common/movable_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QFuture>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QCoro/QCoroFuture>

#include <memory>

using namespace zd;
using namespace std::chrono_literals;
using zd::test::waitUntil;

namespace {

// A compressor whose previews end when the test says so, in any order.
struct GatedCompressor {
    // One preview that was asked for. The promise is shared because both the waiting coroutine and
    // this record need it, and a QPromise can be moved but not copied.
    struct Call {
        int quality;
        std::shared_ptr<QPromise<CompressionResult>> promise;
    };
    std::vector<Call> calls;

    // The lambda captures `this`, so the GatedCompressor has to outlive the compressor and each
    // preview it has started.
    ImageCompressor fn() {
        return [this](QByteArray, int, int quality) -> QCoro::Task<CompressionResult> {
            auto promise = std::make_shared<QPromise<CompressionResult>>();
            promise->start();
            // Recorded before the coroutine suspends, so a test can check calls.size() right after
            // the action that asked for a preview. The index in `calls` is the order of starting.
            calls.push_back({quality, promise});
            QFuture<CompressionResult> future = promise->future();
            CompressionResult r = co_await future;
            co_return r;
        };
    }
    // The result has to go in before finish(), because a finished promise takes no more results.
    // The waiting coroutine goes on through the event loop, so tests wait after calling this. at()
    // throws if that preview was never started.
    void finish(size_t i, QByteArray bytes, bool compressed) {
        CompressionResult r{bytes, bytes.size(), compressed};
        calls.at(i).promise->addResult(r);
        calls.at(i).promise->finish();
    }
};

class CompressionDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // A preview left open would keep its coroutine suspended for good. Each gets an empty result,
    // and the short wait runs the event loop so that they end while the window and the gate still
    // exist.
    void TearDown() override {
        for (auto &c : gate.calls)
            if (!c.promise->future().isFinished()) {
                c.promise->addResult(CompressionResult{});
                c.promise->finish();
            }
        QTest::qWait(1);
    }
    // Opens the dialog; `result` is filled once it closes.
    ImageCompressionDialog *open(std::shared_ptr<std::optional<std::optional<ImageCompressionDialogResult>>> result,
                                 int quality = 80) {
        // The lambda captures nothing and takes everything as parameters, which are copied into
        // the coroutine frame; the lambda itself is a temporary and is gone after this statement,
        // while the coroutine runs on until the dialog closes. The dropped task does not cancel
        // it.
        [](QWidget *w, QByteArray bytes, ImageCompressor c, int q,
           std::shared_ptr<std::optional<std::optional<ImageCompressionDialogResult>>> out) -> QCoro::Task<void> {
            QCoro::Task<std::optional<ImageCompressionDialogResult>> showing =
                showImageCompressionDialog(w, q, QStringLiteral("holiday.png"), bytes, c);
            *out = co_await showing;
        }(&window, input, gate.fn(), quality, result);
        ImageCompressionDialog *dialog = nullptr;
        // On a timeout the pointer is null if no dialog was found, which is why callers assert on
        // it before use.
        waitUntil([&] { return (dialog = window.findChild<ImageCompressionDialog *>()) && dialog->isVisible(); }, 5s);
        return dialog;
    }
    // `card` is the widget's object name and must exist, since the lookup result is used directly.
    static QString cardValue(ImageCompressionDialog *d, const char *card) {
        return d->findChild<SizeCard *>(QLatin1String(card))->value();
    }
    static QString cardSavings(ImageCompressionDialog *d, const char *card) {
        return d->findChild<SizeCard *>(QLatin1String(card))->savings();
    }

    QWidget window;
    GatedCompressor gate;
    // Not a picture, as the gated compressor ignores its content. The length gives the figures
    // expected below: 4000 / 1024 is 3.9 KB, and a result of 1000 bytes saves 75 %.
    QByteArray input = QByteArray(4000, 'x');
};

} // namespace

TEST(ImageCompressionDialogTexts, FormatsSizesAndSavings) {
    // The unit is chosen from the exact byte count and rounding comes after, so 1048575 reads
    // "1024.0 KB" and one byte more turns it into "1.00 MB". Bytes have no decimals, KB one and MB
    // two.
    const struct {
        qint64 n;
        const char *text;
    } sizes[] = {{0, "0 B"},          {512, "512 B"},          {1023, "1023 B"},     {1024, "1.0 KB"},
                 {1536, "1.5 KB"},    {1048575, "1024.0 KB"},  {1048576, "1.00 MB"}, {2359296, "2.25 MB"}};
    for (const auto &c : sizes)
        EXPECT_EQ(ImageCompressionDialog::formatSize(c.n), QString::fromUtf8(c.text)) << c.n;
    // An original size of 0 must not lead to a division, and a compressed size not yet known
    // counts as no saving. 1 of 3 bytes saved is 33.3 %, shown as 33.
    EXPECT_EQ(ImageCompressionDialog::savingsPercent(0, 0), QStringLiteral("0"));
    EXPECT_EQ(ImageCompressionDialog::savingsPercent(1000, 250), QStringLiteral("75"));
    EXPECT_EQ(ImageCompressionDialog::savingsPercent(1000, std::nullopt), QStringLiteral("0"));
    EXPECT_EQ(ImageCompressionDialog::savingsPercent(3, 2), QStringLiteral("33"));
}

TEST_F(CompressionDialogTest, CompressWaitsForThePreviewAndReturnsItsBytes) {
    // The outer optional is empty while the dialog is open; the inner one is empty if it closed
    // without a choice. Compare has_value() on the right level.
    auto result = std::make_shared<std::optional<std::optional<ImageCompressionDialogResult>>>();
    ImageCompressionDialog *dialog = open(result);
    ASSERT_TRUE(dialog);
    ASSERT_EQ(gate.calls.size(), 1u) << "a preview starts when the dialog opens";
    EXPECT_EQ(gate.calls[0].quality, 80);
    auto *compress = dialog->findChild<QPushButton *>(QStringLiteral("imgcCompress"));
    EXPECT_FALSE(compress->isEnabled());
    EXPECT_EQ(cardValue(dialog, "imgcCompressed"), QStringLiteral("..."));
    EXPECT_EQ(cardValue(dialog, "imgcOriginal"), QStringLiteral("3.9 KB"));
    // Qt does not deliver a click to a disabled button, so this one must have no effect, then or
    // later.
    QTest::mouseClick(compress, Qt::LeftButton);
    EXPECT_FALSE(result->has_value()) << "disabled while computing";

    // 1000 is below 1024, so the card shows plain bytes; 1 - 1000 / 4000 gives the 75 %.
    gate.finish(0, QByteArray(1000, 'j'), true);
    ASSERT_TRUE(waitUntil([&] { return compress->isEnabled(); }, 5s));
    EXPECT_EQ(cardValue(dialog, "imgcCompressed"), QStringLiteral("1000 B"));
    EXPECT_EQ(cardSavings(dialog, "imgcCompressed"), QStringLiteral("-75%"));
    QTest::mouseClick(dialog->findChild<QCheckBox *>(QStringLiteral("imgcRemember")), Qt::LeftButton);
    QTest::mouseClick(compress, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 5s));
    ASSERT_TRUE(result->value().has_value());
    const ImageCompressionDialogResult r = *result->value();
    EXPECT_EQ(r.bytes, QByteArray(1000, 'j'));
    EXPECT_TRUE(r.compressed);
    EXPECT_TRUE(r.remember);
    EXPECT_EQ(r.quality, 80);
}

TEST_F(CompressionDialogTest, AnOlderPreviewEndingLastDoesNotReplaceTheLatest) {
    auto result = std::make_shared<std::optional<std::optional<ImageCompressionDialogResult>>>();
    ImageCompressionDialog *dialog = open(result);
    ASSERT_TRUE(dialog);
    auto *slider = dialog->findChild<QSlider *>(QStringLiteral("imgcQualitySlider"));
    slider->setFocus();
    // A key press moves the slider by one step of ten, from 80 to 70, and starts a preview at
    // once, as there is no release to wait for.
    QTest::keyClick(slider, Qt::Key_Left);
    ASSERT_EQ(gate.calls.size(), 2u);
    EXPECT_EQ(gate.calls[1].quality, 70);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("imgcQualityValue"))->text(), QStringLiteral("70%"));

    gate.finish(1, QByteArray(600, 'n'), true); // the latest ends first
    // The first preview is still open here, so computing() has to follow the latest one alone.
    ASSERT_TRUE(waitUntil([&] { return !dialog->computing(); }, 5s));
    gate.finish(0, QByteArray(900, 'o'), true); // the older one ends last
    // Gives the late result time to be applied, which it must not be. The card and the returned
    // bytes are both checked, because either could be overwritten on its own.
    QTest::qWait(50);
    EXPECT_EQ(cardValue(dialog, "imgcCompressed"), QStringLiteral("600 B"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("imgcCompress")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 5s));
    EXPECT_EQ(result->value()->bytes, QByteArray(600, 'n'));
    EXPECT_EQ(result->value()->quality, 70);
}

TEST_F(CompressionDialogTest, DraggingTheSliderWorksOutOnePreviewOnRelease) {
    auto result = std::make_shared<std::optional<std::optional<ImageCompressionDialogResult>>>();
    ImageCompressionDialog *dialog = open(result);
    ASSERT_TRUE(dialog);
    auto *slider = dialog->findChild<QSlider *>(QStringLiteral("imgcQualitySlider"));
    // Where the handle sits depends on the style, so the style is asked. initFrom fills in just
    // the general widget state; range, position and orientation have to be set by hand, or the
    // handle would be computed for another value.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->value();
    option.sliderValue = slider->value();
    const QRect handle =
        slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QPoint start = handle.center();
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    // Twelve moves of 5 pixels to the left, each of which could start a preview if the dialog
    // listened to value changes during a drag.
    for (int dx = 5; dx <= 60; dx += 5)
        QTest::mouseMove(slider, start - QPoint(dx, 0));
    EXPECT_EQ(gate.calls.size(), 1u) << "nothing is worked out while dragging";
    QTest::mouseRelease(slider, Qt::LeftButton, {}, start - QPoint(60, 0));
    ASSERT_EQ(gate.calls.size(), 2u);
    // How far 60 pixels move the value depends on the style and the slider's width, so the test
    // asks for a lower multiple of ten and not for an exact number.
    EXPECT_LT(gate.calls[1].quality, 80);
    EXPECT_EQ(gate.calls[1].quality % 10, 0) << "steps of ten";
}

TEST_F(CompressionDialogTest, KeepOriginalReturnsTheInputAndANotShrunkPreviewShowsMinusZero) {
    auto result = std::make_shared<std::optional<std::optional<ImageCompressionDialogResult>>>();
    ImageCompressionDialog *dialog = open(result);
    ASSERT_TRUE(dialog);
    // The compressor hands back the input itself, marked as not compressed, so both cards show the
    // same size and the saving is zero.
    gate.finish(0, input, false);
    ASSERT_TRUE(waitUntil([&] { return !dialog->computing(); }, 5s));
    EXPECT_EQ(cardValue(dialog, "imgcCompressed"), cardValue(dialog, "imgcOriginal"));
    EXPECT_EQ(cardSavings(dialog, "imgcCompressed"), QStringLiteral("-0%"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("imgcKeepOriginal")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 5s));
    ASSERT_TRUE(result->value().has_value());
    EXPECT_EQ(result->value()->bytes, input);
    EXPECT_FALSE(result->value()->compressed);
    EXPECT_FALSE(result->value()->remember);
}

TEST_F(CompressionDialogTest, ATapOutsideDoesNotCloseIt) {
    auto result = std::make_shared<std::optional<std::optional<ImageCompressionDialogResult>>>();
    ImageCompressionDialog *dialog = open(result);
    ASSERT_TRUE(dialog);
    // The dialog sits inside a route widget, and a click near that widget's corner lands beside
    // the dialog.
    QWidget *route = dialog->parentWidget();
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::qWait(50);
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(dialog->isVisible());
    // Closed from outside, without either button: no result, the insertion is abandoned.
    DialogRoute::of(dialog)->close(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 5s));
    // Closed, so the outer optional is set, but without a choice, so the inner one is empty.
    EXPECT_FALSE(result->value().has_value());
}

TEST_F(CompressionDialogTest, FloatsOnWideWindowsAndFillsNarrowOnes) {
    // The expected heights fit the window height less 200, held between 150 and 600: 700 gives
    // 500, 300 gives 150 instead of 100, and 1200 gives 600 instead of 1000. Compact depends on
    // the width: the same height of 700 floats at 800 wide and fills at 500.
    const struct {
        QSize window;
        bool compact;
        int contentMax;
    } cases[] = {{{800, 700}, false, 500}, {{500, 700}, true, 500}, {{800, 300}, false, 150}, {{800, 1200}, false, 600}};
    for (const auto &c : cases) {
        window.resize(c.window);
        ASSERT_TRUE(waitUntil([&] { return window.size() == c.window; }, 5s));
        auto result = std::make_shared<std::optional<std::optional<ImageCompressionDialogResult>>>();
        ImageCompressionDialog *dialog = open(result);
        ASSERT_TRUE(dialog);
        QApplication::processEvents();
        EXPECT_EQ(dialog->compact(), c.compact) << c.window.width();
        EXPECT_EQ(dialog->contentMaxHeight(), c.contentMax) << c.window.height();
        if (c.compact)
            EXPECT_EQ(dialog->geometry(), window.rect());
        else
            EXPECT_LE(dialog->width(), ImageCompressionDialog::kMaxWidth);
        // The preview is never finished in this test, so keeping the original has to work while it
        // is still being computed.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("imgcKeepOriginal")), Qt::LeftButton);
        // Waits for the dialog to be gone as well, since open() searches by type and could
        // otherwise return the one from the previous round.
        ASSERT_TRUE(waitUntil([&] { return result->has_value() && !window.findChild<ImageCompressionDialog *>(); }, 5s));
    }
}

// ---- the insertion rule

namespace {

// Noise hardly shrinks as a PNG: 300 x 300 is 270,000 bytes of colour, far above a threshold of 1
// KB, and leaves JPEG room to save. The fixed seed makes the bytes the same on every run.
QByteArray imgcPng(int w, int h) {
    QRandomGenerator rng(7);
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(int(rng.bounded(256)), int(rng.bounded(256)), int(rng.bounded(256))));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return out;
}

// Stands in for the dialog: counts the questions and gives a fixed answer, where std::nullopt
// means dismissed. The lambda captures `this`, so the recorder must outlive the rule that uses it.
struct AskRecorder {
    int asked = 0;
    std::optional<ImageCompressionDialogResult> answer;
    ImageCompressionAsk fn() {
        return [this](QWidget *, int, QString, QByteArray) -> QCoro::Task<std::optional<ImageCompressionDialogResult>> {
            ++asked;
            co_return answer;
        };
    }
};

} // namespace

TEST(ImageInsertionRule, OnlyPicturesOverTheThresholdAreLookedAt) {
    AppSettings settings;
    settings.imageCompressionThresholdKb = 1;
    ImageInsertionCompression rule{settings, true, {}};
    // The limit is in units of 1024 bytes and must be exceeded: 1024 stays out, 1025 goes in. A
    // name that is not a picture's stays out at any size.
    EXPECT_FALSE(rule.applies(QStringLiteral("a.png"), 1024)) << "exactly at the threshold";
    EXPECT_TRUE(rule.applies(QStringLiteral("a.png"), 1025));
    EXPECT_FALSE(rule.applies(QStringLiteral("a.pdf"), 5000));
    rule.settings.imageCompressionEnabled = false;
    EXPECT_FALSE(rule.applies(QStringLiteral("a.png"), 5000));

    AskRecorder ask;
    ImageInsertionCompression asking{settings, true, ask.fn()};
    // At the threshold prepare() must hand back bytes and name unchanged and ask nothing.
    const QByteArray exact(1024, 'p');
    const auto out = test::wait(asking.prepare(nullptr, QStringLiteral("a.png"), exact));
    ASSERT_TRUE(out);
    EXPECT_EQ(ask.asked, 0);
    EXPECT_EQ(out->bytes, exact);
    EXPECT_EQ(out->fileName, QStringLiteral("a.png"));
}

TEST(ImageInsertionRule, AlwaysCompressesWithoutAskingUnderAJpegName) {
    AppSettings settings = AppSettings().withImageCompressionMode(ImageCompressionMode::always);
    settings.imageCompressionThresholdKb = 1;
    AskRecorder ask;
    ImageInsertionCompression rule{settings, true, ask.fn()};
    // No compressor can be scripted here, so the input has to be a real picture that gets smaller
    // as a JPEG.
    const QByteArray png = imgcPng(300, 300);
    const auto out = test::wait(rule.prepare(nullptr, QStringLiteral("diagram.png"), png));
    ASSERT_TRUE(out);
    EXPECT_EQ(ask.asked, 0);
    ASSERT_TRUE(out->compressed);
    EXPECT_EQ(out->fileName, QStringLiteral("diagram.jpg"));
    // The reader gets a buffer without a file name, so the format it reports comes from the bytes
    // themselves.
    QBuffer buffer;
    buffer.setData(out->bytes);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(QImageReader(&buffer).format(), QByteArray("jpeg")) << "the name tells the truth about the bytes";
}

TEST(ImageInsertionRule, AskStoresTheAnswerAndRemembersItWhereSettingsCanBeSaved) {
    AppSettings settings;
    settings.imageCompressionThresholdKb = 1;
    const QByteArray png = imgcPng(100, 100);
    // In each answer the first flag is `remember` and the second `compressed`; they are easy to
    // swap. The name follows the bytes and not the button: a compression that returned the
    // original PNG keeps "shot.png". Where settings cannot be saved, the answer still applies to
    // this picture, but no mode is stored and the user is told once.
    const struct {
        const char *what;
        std::optional<ImageCompressionDialogResult> answer;
        bool canSave;
        bool abandoned;
        const char *name;
        std::optional<ImageCompressionMode> rememberedMode;
        bool refused;
    } cases[] = {
        {"dismissed", std::nullopt, true, true, "", std::nullopt, false},
        {"compress, remembered", ImageCompressionDialogResult{QByteArray(10, 'j'), true, true, 60}, true, false,
         "shot.jpg", ImageCompressionMode::always, false},
        {"keep, remembered", ImageCompressionDialogResult{png, true, false, 80}, true, false, "shot.png",
         ImageCompressionMode::never, false},
        {"compress, not remembered", ImageCompressionDialogResult{QByteArray(10, 'j'), false, true, 60}, true, false,
         "shot.jpg", std::nullopt, false},
        {"compress that did not shrink", ImageCompressionDialogResult{png, false, true, 80}, true, false, "shot.png",
         std::nullopt, false},
        {"remembered in a separate window", ImageCompressionDialogResult{QByteArray(10, 'j'), true, true, 60}, false,
         false, "shot.jpg", std::nullopt, true},
    };
    for (const auto &c : cases) {
        AskRecorder ask;
        ask.answer = c.answer;
        ImageInsertionCompression rule{settings, c.canSave, ask.fn()};
        std::vector<AppSettings> saved;
        QStringList messages;
        // Both hooks write to locals of this round by reference, which holds because prepare() has
        // run to its end before the round does.
        rule.saveSettings = [&saved](const AppSettings &s) { saved.push_back(s); };
        rule.showMessage = [&messages](const QString &m) { messages << m; };
        const auto out = test::wait(rule.prepare(nullptr, QStringLiteral("shot.png"), png));
        EXPECT_EQ(ask.asked, 1) << c.what;
        // A refused or unwanted "remember" must save nothing, and an accepted one must save once.
        EXPECT_EQ(saved.size(), c.rememberedMode ? 1u : 0u) << c.what;
        EXPECT_EQ(messages.size(), c.refused ? 1 : 0) << c.what;
        if (c.refused && !messages.isEmpty())
            EXPECT_TRUE(messages[0].contains(QStringLiteral("separate window"))) << messages[0].toStdString();
        ASSERT_EQ(!out.has_value(), c.abandoned) << c.what;
        // The dismissed row has no answer to compare with, so the checks below, which read
        // c.answer, must not be reached.
        if (!out)
            continue;
        EXPECT_EQ(out->bytes, c.answer->bytes) << c.what;
        EXPECT_EQ(out->fileName, QString::fromUtf8(c.name)) << c.what;
        EXPECT_EQ(out->rememberRefused, c.refused) << c.what;
        ASSERT_EQ(out->rememberedSettings.has_value(), c.rememberedMode.has_value()) << c.what;
        if (c.rememberedMode) {
            EXPECT_EQ(out->rememberedSettings->imageCompressionMode(), *c.rememberedMode) << c.what;
            // The quality matters to later pictures just in the mode that compresses without
            // asking; it must be the 60 from the answer.
            if (*c.rememberedMode == ImageCompressionMode::always)
                EXPECT_EQ(out->rememberedSettings->imageCompressionQuality, 60) << c.what;
        }
    }
}
