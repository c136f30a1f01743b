#pragma once
// Files the system asks the application to open: notes packages (".qxn") are handed to App
// over "daveruz/inbound_file" as inbound-file maps, queued until App first asks for the
// queue with "drainPendingInbound" and pushed with "onInboundFile" from then on. Every other
// file and URL goes on, unchanged, to the standard handling.
//
// The system's open requests reach the host as file-open events of the application (and,
// through `openURLs` and `openFile`, from whatever else hands files to the running host).
#include "host/channel_hub.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace zd::host {

class InboundFilePlugin : public QObject {
    Q_OBJECT
public:
    static inline const QString kChannel = QStringLiteral("daveruz/inbound_file");

    // What is not taken: the standard handling of the rest of a list of URLs, and of a
    // single file (its answer is the open's answer).
    using StandardOpenUrls = std::function<void(const QList<QUrl> &urls)>;
    using StandardOpenFile = std::function<bool(const QString &path)>;

    explicit InboundFilePlugin(ChannelHub &hub, QObject *parent = nullptr);
    ~InboundFilePlugin() override;

    // Serves the channel; called once, when the main window is set up.
    void attachInboundChannel();
    // Takes the file-open events of the application from now on.
    void watchFileOpenEvents();

    // True when the URL is a file URL of a notes package, which is then pushed or queued.
    bool handleInboundURL(const QUrl &url);
    void openURLs(const QList<QUrl> &urls);
    bool openFile(const QString &path);

    // The map of one file: "source", "path", "name" and, when its attributes can be read,
    // "sizeBytes" and "mtimeMs" (truncated toward zero).
    static QVariantMap inboundFileMap(const QUrl &url);

    const QVariantList &pendingInbound() const { return m_pending; }
    bool appReady() const { return m_appReady; }
    bool channelAttached() const { return m_attached; }

    StandardOpenUrls standardOpenUrls;
    StandardOpenFile standardOpenFile;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    channel::Reply handleCall(const channel::MethodCall &call);

    ChannelHub &m_hub;
    QVariantList m_pending;
    bool m_appReady = false;
    bool m_attached = false;
};

} // namespace zd::host
