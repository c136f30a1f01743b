#include "export/image_pin.h"

#include "utils/errors.h"

#include <QDebug>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace zd {

const QImage &ImagePin::image() const {
    static const QImage none;
    return m_image ? *m_image : none;
}

QCoro::Task<std::optional<ImagePin>> ImagePin::pin(QByteArray bytes) {
    Provider decode = [bytes] { return QImage::fromData(bytes); };
    co_return co_await pinProvider(std::move(decode));
}

QCoro::Task<std::optional<ImagePin>> ImagePin::pinProvider(Provider provider) {
    if (!provider)
        co_return std::nullopt;
    // The worker answers the picture or the text of what went wrong.
    using Outcome = std::pair<std::optional<QImage>, QString>;
    QFuture<Outcome> future = QtConcurrent::run([provider = std::move(provider)]() -> Outcome {
        try {
            return {provider(), QString()};
        } catch (const std::exception &e) {
            return {std::nullopt, errorMessage(e)};
        } catch (...) {
            return {std::nullopt, QStringLiteral("unknown error")};
        }
    });
    Outcome outcome = co_await future;
    if (!outcome.first) {
        qWarning().noquote() << "[ImagePin] pin failed: " + outcome.second;
        co_return std::nullopt;
    }
    co_return ImagePin(std::move(*outcome.first));
}

} // namespace zd
