#pragma once
// The web view back end: one hidden web page with the render page and the Mermaid library
// loaded, handed the code and the theme configuration as Base64 data, polled for the outcome and
// rasterised to PNG. The page loads nothing from the network and runs no script of its own.
#include "core/diagram/diagram_render_types.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QWebEnginePage;
class QWebEngineProfile;

namespace zd {

class WebViewBackend final : public DiagramRenderBackend {
public:
    struct Limits {
        std::chrono::milliseconds init{12000};
        std::chrono::milliseconds render{15000};
        std::chrono::milliseconds poll{14000};
    };
    WebViewBackend();
    explicit WebViewBackend(Limits limits);
    ~WebViewBackend() override;

    QString name() const override { return QStringLiteral("webview"); }
    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<DiagramRenderResult> render(QString code, std::optional<DiagramRenderOptions> options) override;

    static double deliveredRenderScale(const QByteArray &png, double requestedScale, double viewWidth);
    static std::optional<int> pngWidth(const QByteArray &bytes);
    static QByteArray trimUniformBackground(const QByteArray &png);
    // The configuration JSON handed to the page for these options and code.
    static QByteArray pageConfig(const QString &code, const std::optional<DiagramRenderOptions> &options);

    // Renders run on the current page since its last recycle.
    int renderCount() const;
    // Script calls an abandoned render tried to make on a page that was recycled after it gave up.
    int staleCalls() const { return m_staleCalls; }
    // Evaluates a script on the current page (tests).
    QCoro::Task<QVariant> evaluateForTest(QString script);

    struct Instance;

private:
    QCoro::Task<std::shared_ptr<Instance>> acquireInstance();
    QCoro::Task<void> ensureInit(std::shared_ptr<Instance> instance);
    void recycle(Instance &instance);
    QCoro::Task<DiagramRenderResult> renderWithInstance(std::shared_ptr<Instance> instance, quint64 generation,
                                                        QString code, std::optional<DiagramRenderOptions> options);
    QCoro::Task<std::optional<QByteArray>> captureViaJsCanvas(std::shared_ptr<Instance> instance, quint64 generation,
                                                             QString renderId);
    QCoro::Task<std::optional<QVariant>> evaluate(std::shared_ptr<Instance> instance, quint64 generation, QString script);
    QCoro::Task<void> onLoadFinished(std::shared_ptr<Instance> instance, quint64 generation, bool ok);

    Limits m_limits;
    bool m_availabilityChecked = false;
    bool m_available = false;
    std::vector<std::shared_ptr<Instance>> m_instances;
    int m_staleCalls = 0;
};

namespace webview_detail {
// A one-shot signal a coroutine can wait on.
class Signal : public QObject {
    Q_OBJECT
public:
    bool fired = false;
    QVariant value;
    QString error;
    void fire(QVariant v = {}, QString e = {}) {
        if (fired)
            return;
        fired = true;
        value = std::move(v);
        error = std::move(e);
        emit done();
    }
signals:
    void done();
};
} // namespace webview_detail

} // namespace zd
