/*
 * Builds and copies render results and keeps the options as a list of pairs, searched from the
 * front. Replacing a value in place keeps each key once and in its first position, on which the
 * JSON text, and with it the render service's cache key, depends.
 */
#include "core/diagram/diagram_render_types.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace zd {

QString DiagramDiagnostic::levelText(DiagramDiagnosticLevel level) {
    return level == DiagramDiagnosticLevel::error ? QStringLiteral("DiagramDiagnosticLevel.error")
                                                  : QStringLiteral("DiagramDiagnosticLevel.info");
}

QString DiagramDiagnostic::toString() const { return QLatin1Char('[') + levelText(level) + QStringLiteral("] ") + message; }

bool DiagramRenderResult::hasErrors() const {
    for (const DiagramDiagnostic &d : diagnostics)
        if (d.level == DiagramDiagnosticLevel::error)
            return true;
    return false;
}

DiagramRenderResult DiagramRenderResult::asCached() const {
    DiagramRenderResult copy = *this;
    copy.fromCache = true;
    return copy;
}

DiagramRenderResult DiagramRenderResult::failure(const QString &backend, const QString &message) {
    DiagramRenderResult result;
    result.backend = backend;
    result.diagnostics.push_back({DiagramDiagnosticLevel::error, message});
    return result;
}

void DiagramRenderOptions::set(const QString &key, const QVariant &value) {
    for (auto &entry : m_entries)
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    m_entries.emplace_back(key, value);
}

// An absent key is no error. A key removed and set again moves to the end, which changes the JSON
// text.
void DiagramRenderOptions::remove(const QString &key) {
    std::erase_if(m_entries, [&](const auto &entry) { return entry.first == key; });
}

bool DiagramRenderOptions::contains(const QString &key) const {
    for (const auto &entry : m_entries)
        if (entry.first == key)
            return true;
    return false;
}

// A missing key gives an invalid QVariant; contains tells it from a stored invalid value.
QVariant DiagramRenderOptions::value(const QString &key) const {
    for (const auto &entry : m_entries)
        if (entry.first == key)
            return entry.second;
    return {};
}

// Converts nothing: a stored number 12 gives no value, just like a missing key.
std::optional<QString> DiagramRenderOptions::text(const QString &key) const {
    const QVariant v = value(key);
    if (v.metaType().id() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

QByteArray DiagramRenderOptions::toCompactJson() const {
    // Members in insertion order: written by hand, since JSON objects of Qt sort their keys.
    QByteArray out = "{";
    bool first = true;
    for (const auto &[key, value] : m_entries) {
        if (!first)
            out += ',';
        first = false;
        // QJsonDocument accepts only arrays and objects at the top, so the key is wrapped in a
        // list and the brackets are cut off again: ["a"] becomes "a", quoted and escaped.
        out += QJsonDocument::fromVariant(QVariantList{key}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        out += ':';
        out += QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    }
    out += '}';
    return out;
}

} // namespace zd
