#pragma once
// Keeps a decoded picture alive while an off-screen render or a page capture needs it, so it
// is not decoded again half-way. Whoever pins releases.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class ImagePin {
public:
    using Provider = std::function<QImage()>;

    // Decodes the bytes on a worker and holds the picture; a picture that does not decode is a
    // pin holding a null image (its user shows its placeholder).
    static QCoro::Task<std::optional<ImagePin>> pin(QByteArray bytes);
    // Runs the provider on a worker and holds what it gives; none when it throws (logged).
    static QCoro::Task<std::optional<ImagePin>> pinProvider(Provider provider);
    // The same, and until the pin and its copies are released the picture is also found by
    // `held(key)`: views drawn off screen in one frame take it from there instead of decoding
    // it themselves. A picture that does not decode gives none.
    static QCoro::Task<std::optional<ImagePin>> pinAs(QString key, Provider provider);
    // A picture pinned under the key that is still held; a null image when there is none.
    static QImage held(const QString &key);

    const QImage &image() const;
    bool isHeld() const { return bool(m_image); }
    // Lets the picture go; its memory is freed when no other copy of it is in use.
    void release() { m_image.reset(); }

private:
    explicit ImagePin(QImage image) : m_image(std::make_shared<const QImage>(std::move(image))) {}
    std::shared_ptr<const QImage> m_image;
};

} // namespace zd
