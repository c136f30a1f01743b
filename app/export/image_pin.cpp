/*
 * Decodes pictures away from the calling thread and hands each one back in a shared holder, so
 * several users can keep the same decoded image. Raw bytes become a provider, the provider runs on
 * a pool thread, and a throw there ends as a log line and an empty answer. A keyed pin also enters
 * its picture in one process-wide table, guarded by a mutex, where `held` looks it up. The table
 * owns nothing, so the pins alone decide how long a picture lives.
 */
#include "export/image_pin.h"

#include "utils/errors.h"

#include <QDebug>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace zd {

namespace {

// Pictures pinned under a key. Only weak references: a released pin lets its picture go.
struct ImagePinTable {
    QMutex mutex;
    QHash<QString, QList<std::weak_ptr<const QImage>>> byKey;
};

ImagePinTable &imagePinTable() {
    static ImagePinTable table;
    return table;
}

} // namespace

// The reference stays valid after a release too, since a static null image stands in when nothing
// is held.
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
        // Both handlers turn the exception into text here, so it reaches the waiting coroutine as
        // a value and not as a rethrow from the future.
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

QCoro::Task<std::optional<ImagePin>> ImagePin::pinAs(QString key, Provider provider) {
    QCoro::Task<std::optional<ImagePin>> pinning = pinProvider(std::move(provider));
    std::optional<ImagePin> pinned = co_await std::move(pinning);
    if (!pinned)
        co_return std::nullopt;
    if (pinned->image().isNull()) {
        qWarning().noquote() << "[ImagePin] pin failed: the picture of " + key + " does not decode";
        co_return std::nullopt;
    }
    ImagePinTable &table = imagePinTable();
    // Locked only after the decode has been awaited: a mutex held across a suspension would block
    // every other lookup meanwhile.
    const QMutexLocker lock(&table.mutex);
    // Keys whose pins are all gone leave the table here, so it never outgrows what is held.
    for (auto it = table.byKey.begin(); it != table.byKey.end();) {
        it->removeIf([](const std::weak_ptr<const QImage> &w) { return w.expired(); });
        it = it->isEmpty() ? table.byKey.erase(it) : std::next(it);
    }
    // Pins under one key add up: with two live ones, `held` gives the older, and the newer once
    // the older is released.
    table.byKey[key].append(pinned->m_image);
    co_return pinned;
}

QImage ImagePin::held(const QString &key) {
    ImagePinTable &table = imagePinTable();
    const QMutexLocker lock(&table.mutex);
    const auto it = table.byKey.find(key);
    if (it == table.byKey.end())
        return {};
    for (const std::weak_ptr<const QImage> &w : std::as_const(*it))
        if (const std::shared_ptr<const QImage> image = w.lock())
            return *image;
    table.byKey.erase(it);
    return {};
}

} // namespace zd
