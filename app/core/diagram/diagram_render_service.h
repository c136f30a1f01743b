#pragma once
// The one path from diagram code to a picture: a first-in, first-out queue of renders served one
// at a time through a chain of back ends, a bounded cache of successful renders and a bounded
// table of each diagram's visible text.
#include "core/diagram/diagram_render_types.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

// Completion of one queued render, shared by every caller that asked for the same key.
class DiagramPendingRender : public QObject {
    Q_OBJECT
public:
    std::optional<DiagramRenderResult> result;
    void complete(DiagramRenderResult value) {
        if (result)
            return;
        result = std::move(value);
        emit finished();
    }
signals:
    void finished();
};

// The visible labels of a rendered SVG that occur in the code, one a line.
QString diagramVisibleText(const QString &svg, const QString &code);

class DiagramRenderService : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxCacheEntries = 50;
    static constexpr qint64 kMaxCacheBytes = 52428800;
    static constexpr int kMaxVisibleTexts = 500;
    static constexpr int kDegradedMs = 10000;

    // The process-wide service with the web view (when a factory for it was registered), outside
    // renderer and placeholder back ends.
    static DiagramRenderService &instance();
    // Registered once at start-up, before the first `instance`, by the program that links the
    // web engine; without it the chain starts with the outside renderer.
    static void setWebBackendFactory(std::function<std::unique_ptr<DiagramRenderBackend>()> factory);

    // A service over its own chain (tests, and the instance above).
    explicit DiagramRenderService(std::vector<std::unique_ptr<DiagramRenderBackend>> backends, QObject *parent = nullptr);
    ~DiagramRenderService() override;

    QCoro::Task<DiagramRenderResult> render(QString code, QString language,
                                            std::optional<DiagramRenderOptions> options = std::nullopt);
    std::optional<QString> visibleText(const QString &code, const QString &language) const;
    std::optional<DiagramRenderResult> peekCacheForCode(const QString &code, const QString &language) const;

    int cacheRevision() const { return m_cacheRevision; }
    int visibleTextRevision() const { return m_visibleTextRevision; }
    int cacheSize() const { return int(m_cache.size()); }
    qint64 cacheBytes() const { return m_cacheBytes; }
    bool isProcessing() const { return m_processing; }
    const std::vector<std::unique_ptr<DiagramRenderBackend>> &backends() const { return m_backends; }

    static QString cacheKey(const QString &code, const QString &language, const std::optional<DiagramRenderOptions> &options);
    static QString visibleTextKey(const QString &code, const QString &language);
    // The instant as "yyyy-MM-dd HH:mm:ss.zzz".
    static QString instantText(const QDateTime &instant);

signals:
    void cacheRevisionChanged(int revision);
    void visibleTextRevisionChanged(int revision);

private:
    struct Request;
    struct CacheEntry {
        QString key;
        DiagramRenderResult result;
        qint64 sizeBytes = 0;
    };

    QCoro::Task<void> processNext();
    QCoro::Task<DiagramRenderResult> renderViaBackends(QString code, std::optional<DiagramRenderOptions> options);
    void putCache(const QString &key, const DiagramRenderResult &result, const QString &codeKey);
    void dropFromCodeIndex(const QString &key);
    void recordVisibleText(const QString &code, const QString &language, const DiagramRenderResult &result);
    const CacheEntry *findCache(const QString &key) const;
    void touchCache(const QString &key);

    std::vector<std::unique_ptr<DiagramRenderBackend>> m_backends;
    std::list<CacheEntry> m_cache; // least recently used first
    QHash<QString, std::list<CacheEntry>::iterator> m_cacheIndex;
    qint64 m_cacheBytes = 0;
    QHash<QString, QStringList> m_codeIndex;
    std::list<std::pair<QString, QString>> m_visibleTexts; // oldest first
    int m_cacheRevision = 0;
    int m_visibleTextRevision = 0;
    QHash<QString, QDateTime> m_degradedUntil;
    std::deque<std::shared_ptr<Request>> m_queue;
    bool m_processing = false;
    QHash<QString, std::shared_ptr<DiagramPendingRender>> m_inFlight;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
