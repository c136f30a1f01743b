#include "host/inbound_file_plugin.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileOpenEvent>
#include <QPointer>

#include <sys/stat.h>


namespace zd::host {

namespace {

// The URL's path extension: what follows the last "." of its last component, unless that
// dot begins the name.
QString pathExtension(const QUrl &url) {
    const QString name = url.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return QString();
    return name.mid(dot + 1);
}

} // namespace

InboundFilePlugin::InboundFilePlugin(ChannelHub &hub, QObject *parent) : QObject(parent), m_hub(hub) {}

InboundFilePlugin::~InboundFilePlugin() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void InboundFilePlugin::attachInboundChannel() {
    QPointer<InboundFilePlugin> self(this);
    m_hub.setHostHandler(kChannel, [self](const channel::MethodCall &call) {
        // The plug-in is gone: answered with null.
        if (!self)
            return channel::Reply::success(QVariant());
        return self->handleCall(call);
    });
    m_attached = true;
}

void InboundFilePlugin::watchFileOpenEvents() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

channel::Reply InboundFilePlugin::handleCall(const channel::MethodCall &call) {
    if (call.method != QLatin1String("drainPendingInbound"))
        return channel::Reply::notImplemented();
    QVariantList taken = std::exchange(m_pending, {});
    m_appReady = true;
    return channel::Reply::success(taken);
}

QVariantMap InboundFilePlugin::inboundFileMap(const QUrl &url) {
    QVariantMap map;
    const QString path = url.toLocalFile();
    map.insert(QStringLiteral("source"), QStringLiteral("macosOpenWith"));
    map.insert(QStringLiteral("path"), path);
    map.insert(QStringLiteral("name"), url.fileName());
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        map.insert(QStringLiteral("sizeBytes"), qint64(info.st_size));
        // In whole nanoseconds, so that no rounding moves a time across a millisecond;
        // integer division truncates toward zero, as the map's times are.
        const qint64 nanoseconds = qint64(info.st_mtim.tv_sec) * 1000000000LL + qint64(info.st_mtim.tv_nsec);
        map.insert(QStringLiteral("mtimeMs"), nanoseconds / 1000000LL);
    }
    return map;
}

bool InboundFilePlugin::handleInboundURL(const QUrl &url) {
    if (!url.isLocalFile())
        return false;
    if (pathExtension(url).toLower() != QLatin1String("qxn"))
        return false;
    const QVariantMap map = inboundFileMap(url);
    const QString name = map.value(QStringLiteral("name")).toString();
    if (m_appReady && m_attached) {
        qInfo().noquote() << QStringLiteral("[Inbound] push %1").arg(name);
        // App takes it or not; the host neither waits for an answer nor sends it again.
        m_hub.callApp(kChannel, channel::MethodCall{QStringLiteral("onInboundFile"), map});
    } else {
        qInfo().noquote() << QStringLiteral("[Inbound] queued %1 ready=%2 channel=%3")
                                 .arg(name)
                                 .arg(m_appReady ? 1 : 0)
                                 .arg(m_attached ? 1 : 0);
        m_pending.append(map);
    }
    return true;
}

void InboundFilePlugin::openURLs(const QList<QUrl> &urls) {
    QList<QUrl> declined;
    for (const QUrl &url : urls)
        if (!handleInboundURL(url))
            declined.append(url);
    if (!declined.isEmpty() && standardOpenUrls)
        standardOpenUrls(declined);
}

bool InboundFilePlugin::openFile(const QString &path) {
    if (handleInboundURL(QUrl::fromLocalFile(path)))
        return true;
    return standardOpenFile ? standardOpenFile(path) : false;
}

bool InboundFilePlugin::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::FileOpen && watched == QCoreApplication::instance()) {
        auto *open = static_cast<QFileOpenEvent *>(event);
        const QUrl url = open->url().isEmpty() ? QUrl::fromLocalFile(open->file()) : open->url();
        // A package is taken here; anything else goes on to the standard handling.
        if (handleInboundURL(url))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zd::host
