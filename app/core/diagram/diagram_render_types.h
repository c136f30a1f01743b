#pragma once
// What a diagram render answers, the options it is asked with and the interface every render
// back end offers the render service.
#include <QByteArray>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>
#include <vector>

namespace zd {

enum class DiagramDiagnosticLevel { info, error };

struct DiagramDiagnostic {
    DiagramDiagnosticLevel level = DiagramDiagnosticLevel::info;
    QString message;

    // "DiagramDiagnosticLevel.info" / "DiagramDiagnosticLevel.error".
    static QString levelText(DiagramDiagnosticLevel level);
    // "[" level text "] " message.
    QString toString() const;
    bool operator==(const DiagramDiagnostic &) const = default;
};

struct DiagramRenderResult {
    std::optional<QString> svg;
    std::optional<QByteArray> pngBytes;
    std::optional<double> width;
    std::optional<double> height;
    // PNG pixels per logical pixel.
    std::optional<double> scale;
    std::vector<DiagramDiagnostic> diagnostics;
    QString backend = QStringLiteral("none");
    bool fromCache = false;

    bool hasOutput() const { return svg.has_value() || pngBytes.has_value(); }
    bool hasErrors() const;
    DiagramRenderResult asCached() const;

    // A result without output carrying one error diagnostic.
    static DiagramRenderResult failure(const QString &backend, const QString &message);
};

// The render settings handed to the back ends: an ordered map (insertion order enters the cache
// key). Setting an existing key replaces its value in place.
class DiagramRenderOptions {
public:
    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);
    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    std::optional<QString> text(const QString &key) const;
    const std::vector<std::pair<QString, QVariant>> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty(); }
    // Compact JSON of the entries in insertion order.
    QByteArray toCompactJson() const;
    bool operator==(const DiagramRenderOptions &) const = default;

private:
    std::vector<std::pair<QString, QVariant>> m_entries;
};

class DiagramRenderBackend {
public:
    virtual ~DiagramRenderBackend() = default;
    virtual QString name() const = 0;
    virtual QCoro::Task<bool> isAvailable() = 0;
    // Expected failures come back as results without output; never called with blank code.
    virtual QCoro::Task<DiagramRenderResult> render(QString code, std::optional<DiagramRenderOptions> options) = 0;
};

} // namespace zd
