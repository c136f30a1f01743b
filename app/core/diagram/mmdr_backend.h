#pragma once
// The outside renderer back end: runs the Mermaid command-line tool `mmdc` (a PNG at scale 2)
// or an `mmdr` renderer (SVG on standard output) as a child process. Which one, and where, is
// found once per process.
#include "core/diagram/diagram_render_types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>

namespace zd {

class MmdrBackend final : public DiagramRenderBackend {
public:
    struct Limits {
        std::chrono::milliseconds probe{5000};
        std::chrono::milliseconds mmdr{5000};
        std::chrono::milliseconds mmdc{15000};
    };
    MmdrBackend() = default;
    explicit MmdrBackend(Limits limits) : m_limits(limits) {}

    QString name() const override { return QStringLiteral("mmdr"); }
    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<DiagramRenderResult> render(QString code, std::optional<DiagramRenderOptions> options) override;

    const std::optional<QString> &programPath() const { return m_programPath; }
    bool isMmdc() const { return m_isMmdc; }
    const std::optional<QString> &puppeteerConfigPath() const { return m_puppeteerConfigPath; }

    static QStringList npmGlobalMmdcPaths();
    // The packaged programs, only in the folder beside the running executable.
    static QStringList packagedCandidates();
    static std::optional<std::pair<double, double>> parseSvgSize(const QString &svg);
    static std::optional<std::pair<double, double>> parsePngSize(const QByteArray &bytes);
    // The init directive line and the CSS of a `mmdc` run, exposed for their tests.
    static QString mmdcInput(const QString &code, const std::optional<DiagramRenderOptions> &options);

private:
    QCoro::Task<bool> tryDetect(QString program);
    void ensurePuppeteerConfig();
    QCoro::Task<DiagramRenderResult> renderMmdr(QString program, QString code);
    QCoro::Task<DiagramRenderResult> renderMmdc(QString program, QString code, std::optional<DiagramRenderOptions> options);

    Limits m_limits;
    std::optional<QString> m_programPath;
    std::optional<bool> m_available;
    bool m_isMmdc = false;
    std::optional<QString> m_puppeteerConfigPath;
};

} // namespace zd
