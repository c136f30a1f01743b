/*
 * Builds what thumbnail tests feed to the code they check: encoded pictures, document JSON and
 * note entries, each made by a free function that returns a fresh value and keeps no state. The
 * log helper instead reads the process-wide diagnostics log, and the tag resolver answers name
 * lookups from a table that the test fills in beforehand.
 */
#pragma once
// Small documents, pictures and fakes shared by the thumbnail tests.
#include "core/diagnostics/diagnostic_log.h"
#include "models/note/note_entry.h"
#include "models/note/note_tag_resolver.h"
#include "utils/json_util.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <nlohmann/json.hpp>

#include <memory>

namespace zd::test {

// A real PNG of the given size and colour.
inline QByteArray thumbTestPng(int w = 4, int h = 3, QRgb color = 0xFF3366AAu) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return buffer.data();
}

// A stored document whose root lists `blocks` (id → record) in order.
inline Json thumbTestDocument(const Json &blocks, Json meta = Json::object()) {
    Json root = Json::array();
    // The root follows the order in which the Json object iterates its keys, which need not be the
    // order the test wrote them in.
    for (auto it = blocks.begin(); it != blocks.end(); ++it)
        root.push_back(it.key());
    Json doc = Json::object();
    doc["doc"] = Json::object();
    doc["doc"]["root"] = std::move(root);
    doc["doc"]["blocks"] = blocks;
    doc["meta"] = std::move(meta);
    return doc;
}

inline Json thumbTestImageBlock(const std::string &resourceId, bool inAttrs = false) {
    if (inAttrs)
        return Json{{"type", "image"}, {"attrs", {{"resource_id", resourceId}}}};
    return Json{{"type", "asset"}, {"content", {{"resource_id", resourceId}}}};
}

inline std::shared_ptr<NoteEntry> thumbTestNote(const QString &id, const QString &title, qint64 updatedMs) {
    auto meta = std::make_shared<NoteMeta>(title);
    meta->updatedMs = updatedMs;
    return std::make_shared<NoteEntry>(id + QStringLiteral(".md.enc"), meta, QString());
}

// Whether a line of the diagnostics log holds `part`.
inline bool thumbTestLogHas(const QString &part) {
    // Since the log is shared, a caller should search for something specific, such as a note id,
    // or a line from an earlier step may match.
    for (const QString &line : DiagnosticLog::instance().entries())
        if (line.contains(part))
            return true;
    return false;
}

class ThumbTestTags : public NoteTagResolver {
public:
    QHash<QString, QString> names;
    bool isLoaded() const override { return true; }
    std::optional<QString> tagName(const QString &tagId) const override {
        const auto it = names.constFind(tagId);
        // Naming the optional type gives both branches of the conditional a common type; an id
        // absent from the table yields no name.
        return it == names.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    bool isPurgedTagId(const QString &) const override { return false; }
    // A name serves as its own id here, and the table is not extended.
    QString resolveOrCreateTagId(const QString &name) override { return name; }
    std::optional<QString> resolveLegacyTagNameSafe(const QString &name, const QSet<QString> &) override { return name; }
};

} // namespace zd::test
