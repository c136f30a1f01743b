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

    auto failing = test::wait(ImagePin::pinProvider([]() -> QImage { throw std::runtime_error("gone"); }));
    EXPECT_FALSE(failing);
}
