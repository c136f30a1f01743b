/*
 * Checks how a decoded picture is kept in memory for an export and let go again. Pins come from
 * raw bytes, from a provider function, or under a key that lets other code look the picture up.
 * The asynchronous calls are waited for, so each check sees a finished pin. The ways of pinning
 * differ in how they report failure.
 */
#include "export/image_pin.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <stdexcept>

using namespace zd;

TEST(ImagePin, HoldsTheDecodedPictureUntilReleased) {
    QImage img(30, 20, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");

    auto pin = test::wait(ImagePin::pin(bytes));
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->image().size(), QSize(30, 20));
    pin->release();
    EXPECT_FALSE(pin->isHeld());
    EXPECT_TRUE(pin->image().isNull());

    auto broken = test::wait(ImagePin::pin(QByteArray("not a picture")));
    ASSERT_TRUE(broken) << "a picture that does not decode still gives a pin";
    EXPECT_TRUE(broken->image().isNull());

    // A provider that throws yields no pin, and the exception does not reach the caller.
    auto failing = test::wait(ImagePin::pinProvider([]() -> QImage { throw std::runtime_error("gone"); }));
    EXPECT_FALSE(failing);
}

// A keyed pin is found by its key while any copy of it is held, under two pins of the same
// key while either is; a picture that does not decode is not pinned at all.
TEST(ImagePin, AKeyedPinIsFoundUntilEveryHolderReleasesIt) {
    const auto picture = [](QColor colour) {
        // The colour is captured by value because the returned function runs after the parameter
        // is gone.
        return [colour] {
            QImage img(6, 4, QImage::Format_RGB32);
            img.fill(colour);
            return img;
        };
    };
    const QString key = QStringLiteral("user-pin-test");
    EXPECT_TRUE(ImagePin::held(key).isNull());
    std::optional<ImagePin> first = test::wait(ImagePin::pinAs(key, picture(Qt::red)));
    std::optional<ImagePin> second = test::wait(ImagePin::pinAs(key, picture(Qt::red)));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(ImagePin::held(key).size(), QSize(6, 4));
    ImagePin copy = *first;
    first->release();
    second->release();
    EXPECT_EQ(ImagePin::held(key).pixelColor(0, 0), QColor(Qt::red)) << "the copy still holds it";
    copy.release();
    EXPECT_TRUE(ImagePin::held(key).isNull());

    // Unlike pinning raw bytes, a null picture gives no pin here, and its key stays unused.
    EXPECT_FALSE(test::wait(ImagePin::pinAs(key, [] { return QImage::fromData(QByteArray("not a picture")); })));
    EXPECT_TRUE(ImagePin::held(key).isNull());
}
