// The lightbox driven by real clicks and wheel turns: quarter turns and straightening and what
// they enable, the saved picture handed on in memory with the width rule, the question before
// closing with an unsaved rotation, and the crop editor's result.
#include "views/images/image_lightbox.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <memory>

using namespace zd;
using zd::test::waitUntil;

namespace {

// One plain colour is enough, since these tests compare sizes and whole byte arrays and never look
// at single pixels.
QByteArray lbPng(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What the lightbox handed to persist. The call is counted before a failure is thrown, so a failed
// store shows as one call with empty bytes.
struct Stored {
    QByteArray bytes;
    bool resetWidth = false;
    int calls = 0;
};

// Opens the lightbox over a real window and stands in for its surroundings: storing, the question
// before closing and the crop editor are callbacks that record or answer from the members below.
// Tests click buttons found by object name and then read the lightbox's state or what was stored.
class LightboxTest : public ::testing::Test {
protected:
    std::unique_ptr<QWidget> window;
    // Becomes null when the lightbox is deleted, which is how the tests see that it has closed and
    // finished fading.
    QPointer<ImageLightbox> box;
    // Shared with the callbacks, which hold their own pointers and not the fixture. Tests reset
    // the object behind the pointer and never the pointer, or an open lightbox would go on writing
    // to the old one.
    std::shared_ptr<Stored> stored = std::make_shared<Stored>();
    // Read when the question is asked, not when the lightbox opens. No value stands for cancelling
    // the question.
    std::shared_ptr<std::optional<QString>> answer = std::make_shared<std::optional<QString>>();
    std::shared_ptr<int> asked = std::make_shared<int>(0);
    // Copied into the callback by open(), so it has to be set before that call.
    bool failPersist = false;

    void open(QByteArray bytes, std::optional<QByteArray> cropResult = std::nullopt) {
        // A second open() in one test destroys the previous window here, together with whatever is
        // still parented to it.
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
        ImageLightboxParams params;
        params.bytes = std::move(bytes);
        params.nodeId = QStringLiteral("img");
        auto s = stored;
        const bool fail = failPersist;
        // Being a coroutine, it passes the exception on through the task, to whoever awaits it,
        // and not out of the call itself. It never suspends, so its captures are read while the
        // call is still running.
        params.persist = [s, fail](QByteArray b, bool reset) -> QCoro::Task<void> {
            ++s->calls;
            if (fail)
                throw std::runtime_error("disk full");
            s->bytes = b;
            s->resetWidth = reset;
            co_return;
        };
        auto a = answer;
        auto n = asked;
        params.askDiscard = [a, n](QWidget *) -> QCoro::Task<std::optional<QString>> {
            ++*n;
            co_return *a;
        };
        // By default this acts as a crop editor that was closed without a change.
        params.crop = [cropResult](QWidget *, QByteArray) -> QCoro::Task<std::optional<QByteArray>> { co_return cropResult; };
        box = openImageLightbox(window.get(), std::move(params));
        // A fatal failure in a helper leaves only the helper. A test that must not go on after it
        // has to wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(box);
    }
    // Null when no button has that name; click() checks for it before use.
    QToolButton *button(const char *name) { return box->findChild<QToolButton *>(QString::fromLatin1(name)); }
    void click(const char *name) {
        QToolButton *b = button(name);
        ASSERT_TRUE(b) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QImage decoded() {
        QImage image;
        image.loadFromData(stored->bytes, "PNG");
        return image;
    }
};

} // namespace

// Angles of less than one degree either way count as none, one degree itself is kept, and larger
// ones stop at 45. Whether the state is dirty follows from the stored angle and not from the
// input, so 0.6 leaves it clean.
TEST(LightboxState, StraightenRoundsSmallAnglesToNothingAndClamps) {
    struct Case {
        double in, want;
    } cases[] = {{0.6, 0}, {-0.99, 0}, {1, 1}, {-12.4, -12.4}, {60, 45}, {-80, -45}};
    for (const Case &c : cases) {
        ImageLightboxState s;
        s.setStraighten(c.in);
        EXPECT_DOUBLE_EQ(s.straightenAngle, c.want) << c.in;
        EXPECT_EQ(s.isDirty(), c.want != 0) << c.in;
    }
}

TEST_F(LightboxTest, FourRightTurnsAreNoChangeAndTheBarsFollowTheState) {
    open(lbPng(400, 300));
    EXPECT_TRUE(box->hasPicture());
    EXPECT_TRUE(button("imageLightboxCrop")->isEnabled());
    EXPECT_FALSE(button("imageLightboxSave")->isEnabled());
    click("imageLightboxRotateRight");
    EXPECT_EQ(box->state().quarterTurns, 1);
    EXPECT_FALSE(button("imageLightboxCrop")->isEnabled()) << "a pending rotation must be saved before cropping";
    EXPECT_TRUE(button("imageLightboxSave")->isEnabled());
    // A 400 x 300 picture turned once is 300 wide and 400 high, a ratio of 0.75.
    EXPECT_NEAR(box->imageRect().width() / box->imageRect().height(), 300.0 / 400.0, 0.01) << "the turned size is laid out";
    for (int i = 0; i < 3; ++i)
        click("imageLightboxRotateRight");
    // Turns are counted modulo four: 1 + 3 is 0 again, and one left turn from 0 gives 3.
    EXPECT_EQ(box->state().quarterTurns, 0);
    EXPECT_FALSE(box->state().isDirty());
    EXPECT_TRUE(button("imageLightboxCrop")->isEnabled());
    click("imageLightboxRotateLeft");
    EXPECT_EQ(box->state().quarterTurns, 3);
    // Brings 3 back to 0, so that the lightbox is unchanged when it is closed.
    click("imageLightboxRotateRight");
    // Closing without a change asks nothing.
    click("imageLightboxClose");
    EXPECT_EQ(*asked, 0);
    EXPECT_TRUE(waitUntil([&] { return box.isNull(); }));
    EXPECT_EQ(stored->calls, 0);
}

TEST_F(LightboxTest, TheSliderShowsWholeDegreesAndResetClearsIt) {
    open(lbPng(400, 300));
    auto *slider = box->findChild<QSlider *>(QStringLiteral("imageLightboxStraighten"));
    auto *angle = box->findChild<QLabel *>(QStringLiteral("imageLightboxAngle"));
    ASSERT_TRUE(slider && angle);
    EXPECT_FALSE(button("imageLightboxResetAngle")->isEnabled());
    // The change is handled inside setValue(), so state and label can be read directly after it.
    // The state keeps -12.4 while the label shows whole degrees.
    slider->setValue(-124); // tenths of a degree
    EXPECT_DOUBLE_EQ(box->state().straightenAngle, -12.4);
    EXPECT_EQ(angle->text(), QStringLiteral("-12°"));
    slider->setValue(6);
    EXPECT_DOUBLE_EQ(box->state().straightenAngle, 0) << "0.6° is no straightening";
    // Ten degrees. The reset below must clear the angle and also take the slider back, so that the
    // two do not drift apart.
    slider->setValue(100);
    EXPECT_TRUE(button("imageLightboxResetAngle")->isEnabled());
    click("imageLightboxResetAngle");
    EXPECT_DOUBLE_EQ(box->state().straightenAngle, 0);
    EXPECT_EQ(slider->value(), 0);
}

TEST_F(LightboxTest, SaveHandsOnTheTurnedPictureWithTheWidthRule) {
    // The width is reset when the picture's size changes. A half turn keeps 400 x 300 and so is
    // the one row without a reset. One right turn and 10° add up to 100°, which gives the sizes of
    // the 10° row swapped.
    struct Case {
        int rightTurns;
        double straighten;
        QSize want;
        bool resetWidth;
    } cases[] = {{1, 0, QSize(300, 400), true}, {2, 0, QSize(400, 300), false}, {0, 10, QSize(363, 240), true},
                 {1, 10, QSize(240, 363), true}};
    for (const Case &c : cases) {
        *stored = Stored();
        open(lbPng(400, 300));
        for (int i = 0; i < c.rightTurns; ++i)
            click("imageLightboxRotateRight");
        // Set directly and not by the slider; with 0 the rows made of quarter turns alone stay as
        // they are.
        box->setStraighten(c.straighten);
        click("imageLightboxSave");
        ASSERT_TRUE(waitUntil([&] { return box.isNull(); })) << "the lightbox closes after saving";
        ASSERT_EQ(stored->calls, 1);
        EXPECT_EQ(decoded().size(), c.want) << c.rightTurns << " turns, " << c.straighten << "°";
        EXPECT_EQ(stored->resetWidth, c.resetWidth) << c.rightTurns << " turns, " << c.straighten << "°";
    }
}

TEST_F(LightboxTest, UndecodableBytesAreStoredAgainUnchanged) {
    // Starts with the PNG signature, so it passes for a PNG at first sight and fails only when
    // decoded. The length counts the 8 signature bytes and 20 of text.
    const QByteArray junk("\x89PNG\r\n\x1a\nnot a picture at all", 28);
    open(junk);
    EXPECT_FALSE(box->hasPicture());
    // Turning works without a picture too. It makes the state dirty, which is what lets Save go
    // through.
    click("imageLightboxRotateRight");
    click("imageLightboxSave");
    ASSERT_TRUE(waitUntil([&] { return box.isNull(); }));
    EXPECT_EQ(stored->bytes, junk);
}

// The exception thrown by persist neither escapes into the event loop nor holds the lightbox open:
// it was called once, and nothing was recorded.
TEST_F(LightboxTest, AFailedStoreClosesTheLightboxAndKeepsNothing) {
    failPersist = true;
    open(lbPng(40, 20));
    click("imageLightboxRotateRight");
    click("imageLightboxSave");
    ASSERT_TRUE(waitUntil([&] { return box.isNull(); }));
    EXPECT_EQ(stored->calls, 1);
    EXPECT_TRUE(stored->bytes.isEmpty());
}

TEST_F(LightboxTest, ABackdropTapWithAnUnsavedRotationAsksFirst) {
    // No answer is cancel: the lightbox stays and nothing is stored. "discard" closes it without
    // storing, and "save" stores once before it closes.
    struct Case {
        std::optional<QString> answer;
        bool closes;
        int stores;
    } cases[] = {{std::nullopt, false, 0}, {QStringLiteral("discard"), true, 0}, {QStringLiteral("save"), true, 1}};
    for (const Case &c : cases) {
        *stored = Stored();
        *asked = 0;
        *answer = c.answer;
        open(lbPng(200, 100));
        click("imageLightboxRotateRight");
        // The backdrop's corner, away from the picture and the bars.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, box->height() / 2));
        // The question is put while the click is still being handled, so there is nothing to wait
        // for.
        EXPECT_EQ(*asked, 1);
        if (c.closes) {
            EXPECT_TRUE(waitUntil([&] { return box.isNull(); })) << c.answer.value_or("cancel").toStdString();
        } else {
            QTest::qWait(50);
            ASSERT_FALSE(box.isNull()) << "cancel keeps the lightbox";
            EXPECT_EQ(box->state().quarterTurns, 1) << "and its rotation";
        }
        EXPECT_EQ(stored->calls, c.stores);
        // A tap on the picture itself does nothing.
        if (box) {
            // Reached after cancel, where the lightbox is still open. The rotation is still
            // unsaved, so a tap taken for the backdrop would raise the count to 2.
            QTest::mouseClick(box, Qt::LeftButton, {}, box->imageRect().center().toPoint());
            EXPECT_EQ(*asked, 1);
        }
    }
}

TEST_F(LightboxTest, TheWheelZoomsWithinItsLimits) {
    open(lbPng(200, 100));
    const QPoint centre(box->width() / 2, box->height() / 2);
    auto turn = [&](int delta) {
        // 120 is one notch of an ordinary wheel. sendEvent() delivers at once, so the scale can be
        // read right after each turn.
        QWheelEvent wheel(centre, box->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &wheel);
    };
    turn(120);
    EXPECT_NEAR(box->viewTransform().m11(), 1.1, 1e-9);
    turn(-120);
    // A notch in multiplies by 1.1 and a notch out by 0.9, so one of each gives 1.1 * 0.9 = 0.99
    // and not 1 again.
    EXPECT_NEAR(box->viewTransform().m11(), 0.99, 1e-9);
    // Unlimited, 60 notches out would shrink the scale to about 0.002 and the 80 notches in that
    // follow would enlarge it some 2000 times, so both runs end at a limit.
    for (int i = 0; i < 60; ++i)
        turn(-120);
    EXPECT_NEAR(box->viewTransform().m11(), ImageLightbox::kMinScale, 1e-9);
    for (int i = 0; i < 80; ++i)
        turn(120);
    EXPECT_NEAR(box->viewTransform().m11(), ImageLightbox::kMaxScale, 1e-9);
}

TEST_F(LightboxTest, ACropResultIsStoredWithoutWidthAndNoResultKeepsTheLightbox) {
    open(lbPng(200, 100));
    click("imageLightboxCrop");
    QTest::qWait(50);
    ASSERT_FALSE(box.isNull()) << "a crop editor closed without a change leaves the lightbox open";
    EXPECT_EQ(stored->calls, 0);
    const QByteArray cropped = lbPng(50, 50);
    open(lbPng(200, 100), cropped);
    click("imageLightboxCrop");
    ASSERT_TRUE(waitUntil([&] { return box.isNull(); }));
    // The editor's bytes are stored as they came, without being encoded again, and always with a
    // width reset.
    EXPECT_EQ(stored->bytes, cropped);
    EXPECT_TRUE(stored->resetWidth);
}

TEST_F(LightboxTest, ThePageFadesInAndOutAndTakesNoInputWhileItGoes) {
    // The checks below use the lightbox straight away, so the test stops here if it did not open.
    ASSERT_NO_FATAL_FAILURE(open(lbPng(120, 80)));
    QPropertyAnimation *fadeIn = box->fade();
    ASSERT_TRUE(fadeIn);
    EXPECT_EQ(fadeIn->duration(), ImageLightbox::kFadeMs);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(box->graphicsEffect());
    ASSERT_TRUE(effect);
    // Paused first, so that the clock cannot move the animation between setting a time and reading
    // the opacity.
    fadeIn->pause();
    fadeIn->setCurrentTime(0);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.0);
    fadeIn->setCurrentTime(ImageLightbox::kFadeMs / 2);
    // With an even fade the opacity would be 0.5 at half time. More than that means it rises
    // quickly at first.
    EXPECT_GT(effect->opacity(), 0.5) << "it eases out";
    EXPECT_LT(effect->opacity(), 1.0);
    fadeIn->resume();
    // `box` is tested first, as the lambda runs repeatedly while events are handled and must not
    // reach through a null pointer.
    ASSERT_TRUE(waitUntil([&] { return box && !box->graphicsEffect(); }, std::chrono::seconds(5)))
        << "once shown the page is drawn without the effect";

    // Closing: the open lightbox is gone at once and passes clicks through, then fades.
    click("imageLightboxClose");
    // The click only starts the closing. The object lives on until the fade has ended, while
    // current() no longer returns it.
    ASSERT_TRUE(box);
    EXPECT_EQ(ImageLightbox::current(), nullptr);
    EXPECT_TRUE(box->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Fade and effect are both fetched again: the effect of the fade-in was removed when that
    // ended.
    QPropertyAnimation *fadeOut = box->fade();
    ASSERT_TRUE(fadeOut);
    effect = qobject_cast<QGraphicsOpacityEffect *>(box->graphicsEffect());
    ASSERT_TRUE(effect);
    fadeOut->pause();
    fadeOut->setCurrentTime(ImageLightbox::kFadeMs / 2);
    // Opacity now falls from 1, so more than half left at half time means a slow start.
    EXPECT_GT(effect->opacity(), 0.5) << "it eases in";
    fadeOut->resume();
    EXPECT_TRUE(waitUntil([&] { return box.isNull(); }, std::chrono::seconds(5)));
}
