/*
 * Builds a notes package, a ZIP held in memory, from a list of export documents. The index goes in
 * first, then for each document its stored JSON or, when none is loaded, a Markdown rendering, and
 * after it the attachment bytes. A note with stored JSON also gets its decoration images, its page
 * ink and the attachments its JSON refers to, fetched through the callbacks of the export context.
 * Single and batch exports both run through renderPackage, which gathers entries in a shared list
 * and encodes them at the end. In that list the first entry with a name wins, so the order of the
 * steps decides which bytes are kept.
 */
#include "export/renderers/notes_package_renderer.h"

#include "utils/first_call/quazip_library.h"

#include "services/vault/attachment_ids.h"
#include "utils/errors.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QtDebug>
#include <nlohmann/json.hpp>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

#include <cmath>
#include <exception>

namespace zd {

namespace package_render {

const QString kIndexEntry = QStringLiteral("index.partial.json");

// Keys whose string value is itself an attachment id. Under other keys a string counts only when
// it holds a link.
bool isReferenceKey(const std::string &key) {
    return key == "resource_id" || key == "stroke_blob_id" || key == "embed_thumbnail_resource_id" ||
           key == "cover_image_id" || key == "page_ink_blob_id";
}

// Ids inside texts that carry attachment links, wherever in the text they stand.
void addLinkedIds(const QString &text, QSet<QString> &out) {
    // Capture 1 is the scheme and capture 2 the rest, up to white space, a quote or a bracket, so
    // the closing parenthesis of a Markdown link stays out of the id.
    static const QRegularExpression link(QStringLiteral(R"((att://|attachment://|qx://asset/)([^\s"'()<>\[\]]+))"));
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString id;
        if (m.captured(1) == QLatin1String("qx://asset/")) {
            id = m.captured(2);
            const qsizetype cut = id.indexOf(QRegularExpression(QStringLiteral("[?#]")));
            if (cut >= 0)
                id.truncate(cut);
        } else {
            // The scheme is put back in front because the helper takes the whole link.
            id = attachmentResourceIdFromLink(m.captured(1) + m.captured(2));
        }
        if (!id.isEmpty())
            out.insert(id);
    }
}

// Goes through the JSON in depth and gathers ids from reference keys and from links in texts. With
// strictKeys, a reference key holding anything but a string or null raises FormatError; without
// it, such a value is walked like any other.
void walk(const Json &value, bool strictKeys, QSet<QString> &out) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (isReferenceKey(it.key())) {
                if (it->is_string()) {
                    const QString id = resourceIdFromLegacyStoragePath(fromStd(it->get<std::string>()));
                    if (!id.isEmpty())
                        out.insert(id);
                    // The string has been taken as an id, so it is not searched for links as well.
                    continue;
                }
                if (strictKeys && !it->is_null())
                    throw FormatError(QStringLiteral("attachment reference \"") + fromStd(it.key()) +
                                      QStringLiteral("\" is not a text"));
            }
            walk(*it, strictKeys, out);
        }
    } else if (value.is_array()) {
        for (const Json &v : value)
            walk(v, strictKeys, out);
    } else if (value.is_string()) {
        const std::string &s = value.get_ref<const std::string &>();
        // A cheap test that spares texts without a link the conversion to QString and the regular
        // expression.
        if (s.find("://") != std::string::npos)
            addLinkedIds(fromStd(s), out);
    }
}


// Entries added at most once per name; the first one stays.
class PackageEntries {
public:
    // Bytes offered under a name already taken are dropped without a warning, so callers add the
    // preferred source first.
    void add(const QString &name, QByteArray bytes) {
        if (m_names.contains(name))
            return;
        m_names.insert(name);
        m_entries.append({name, std::move(bytes)});
    }
    bool has(const QString &name) const { return m_names.contains(name); }
    const QList<std::pair<QString, QByteArray>> &entries() const { return m_entries; }

private:
    // The set answers the name lookups, while the list keeps the order of adding, which becomes
    // the order in the ZIP.
    QSet<QString> m_names;
    QList<std::pair<QString, QByteArray>> m_entries;
};

// Note "n1" with id "a7" gives "notes/attachments/n1/a7"; the note id in the path keeps equal ids
// of different notes apart.
QString attachmentEntry(const QString &noteId, const QString &id) {
    return QStringLiteral("notes/attachments/") + noteId + QLatin1Char('/') + id;
}

// A missing callback or a failed fetch gives nullopt, so one unreadable attachment does not stop
// the export. The ids are taken by value and so live in the coroutine across the await.
QCoro::Task<std::optional<QByteArray>> fetchResource(const ExportContext &context, QString noteId, QString id) {
    if (!context.resolveResource)
        co_return std::nullopt;
    std::exception_ptr failure;
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await context.resolveResource(noteId, id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qWarning().noquote() << "[PackageRenderer] attachment" << id << "of" << noteId
                             << "left out:" << errorMessage(failure);
        co_return std::nullopt;
    }
    co_return bytes;
}

QCoro::Task<void> addLosslessBlobs(const ExportContext &context, const QString &noteId, const Json &document,
                                   PackageEntries &entries) {
    const auto meta = document.find("meta");
    if (meta == document.end() || !meta->is_object())
        co_return;
    // The hash becomes part of an entry name, so other texts are passed over, hashes in upper case
    // among them.
    static const QRegularExpression sha(QStringLiteral("^[0-9a-f]{64}$"));
    const auto decorations = meta->find("decorations");
    if (context.resolveDecorationBlob && decorations != meta->end() && decorations->is_array()) {
        for (const Json &d : *decorations) {
            if (!d.is_object())
                continue;
            const auto extras = d.find("extras");
            if (extras == d.end() || !extras->is_object())
                continue;
            const auto hash = extras->find("sha256");
            if (hash == extras->end() || !hash->is_string())
                continue;
            const QString hex = fromStd(hash->get<std::string>());
            if (!sha.match(hex).hasMatch())
                continue;
            const QString name = QStringLiteral("decorations/") + hex + QStringLiteral(".png");
            // Decoration entries are named by hash alone and shared by all notes of the package.
            // Asking before the fetch spares loading an image again when a second note uses it.
            if (entries.has(name))
                continue;
            std::exception_ptr failure;
            std::optional<QByteArray> bytes;
            try {
                bytes = co_await context.resolveDecorationBlob(hex);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                qWarning().noquote() << "[PackageRenderer] decoration image" << hex << "left out:" << errorMessage(failure);
                continue;
            }
            if (bytes && !bytes->isEmpty())
                entries.add(name, *bytes);
        }
    }
    // Page ink comes through the same callback as attachments, not the one for decorations, and is
    // stored among the note's attachments. The later pass over the references then finds the entry
    // there and does not fetch that id again.
    const auto blob = meta->find("page_ink_blob_id");
    if (blob != meta->end() && blob->is_string() && !blob->get_ref<const std::string &>().empty()) {
        const QString blobId = fromStd(blob->get<std::string>());
        const std::optional<QByteArray> bytes = co_await fetchResource(context, noteId, blobId);
        if (bytes && !bytes->isEmpty())
            entries.add(attachmentEntry(noteId, blobId), *bytes);
    }
}

// The ids the resource map already packed; a key holding "://" counts by its last segment.
QSet<QString> packedResourceIds(const ExportDocument &document) {
    QSet<QString> out;
    for (const auto &[key, resource] : document.resources) {
        Q_UNUSED(resource);
        out.insert(key.contains(QLatin1String("://")) ? key.section(QLatin1Char('/'), -1) : key);
    }
    return out;
}

QCoro::Task<void> addReferencedAttachments(const ExportContext &context, const ExportDocument &document,
                                           const Json &primary, PackageEntries &entries) {
    QSet<QString> ids;
    // Collecting is all or nothing: a ZdError on one bad reference gives up the whole set for this
    // note, but the note itself and what was packed before stay in the package.
    try {
        ids = collectReferencedAttachmentIds(primary);
    } catch (const ZdError &e) {
        qWarning().noquote() << "[PackageRenderer] references of" << document.noteId
                             << "unreadable, no further attachments packed:" << e.message();
        co_return;
    }
    // A QSet has no fixed order; sorting makes fetches and ZIP entries follow the ids in the same
    // order on each run.
    QStringList ordered(ids.begin(), ids.end());
    ordered.sort();
    const QSet<QString> packed = packedResourceIds(document);
    for (const QString &id : std::as_const(ordered)) {
        context.cancelToken.throwIfCancelled();
        // A slash or backslash in an id would add folder levels to the entry name. Ids packed from
        // the resource map or added by an earlier step need no second fetch.
        if (id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('\\')) || packed.contains(id) ||
            entries.has(attachmentEntry(document.noteId, id)))
            continue;
        const std::optional<QByteArray> bytes = co_await fetchResource(context, document.noteId, id);
        if (bytes && !bytes->isEmpty())
            entries.add(attachmentEntry(document.noteId, id), *bytes);
    }
}

// An invalid time becomes 0, so the index holds a number in any case.
qint64 floorMs(const QDateTime &time) { return time.isValid() ? time.toMSecsSinceEpoch() : 0; }

} // namespace package_render

using namespace package_render;

// Gathers ids from "doc", "meta" and "resources"; a document that is not an object gives an empty
// set. The first two are walked strictly, so a malformed reference there raises FormatError to the
// caller.
QSet<QString> collectReferencedAttachmentIds(const Json &document) {
    QSet<QString> out;
    if (!document.is_object())
        return out;
    if (const auto doc = document.find("doc"); doc != document.end()) {
        if (doc->is_object()) {
            if (const auto blocks = doc->find("blocks"); blocks != doc->end())
                walk(*blocks, true, out);
            for (auto it = doc->begin(); it != doc->end(); ++it)
                if (it.key() != "blocks")
                    walk(*it, true, out);
        }
    }
    if (const auto meta = document.find("meta"); meta != document.end())
        walk(*meta, true, out);
    if (const auto resources = document.find("resources"); resources != document.end() && resources->is_object()) {
        // Not strict here: a reference key with a number or an object under it is no error in this
        // section.
        walk(*resources, false, out);
        // These lists hold bare ids. The walk above looks only for links in array strings, so they
        // are read here once more.
        for (const char *list : {"attachments", "inline_refs"})
            if (const auto l = resources->find(list); l != resources->end() && l->is_array())
                for (const Json &v : *l)
                    if (v.is_string() && !v.get_ref<const std::string &>().empty())
                        out.insert(resourceIdFromLegacyStoragePath(fromStd(v.get<std::string>())));
        // In these maps the ids are the member names, which the walk does not collect.
        for (const char *map : {"items", "images", "files"})
            if (const auto m = resources->find(map); m != resources->end() && m->is_object())
                for (auto it = m->begin(); it != m->end(); ++it)
                    if (!it.key().empty())
                        out.insert(fromStd(it.key()));
    }
    return out;
}

// Any failure throws, so the caller gets either a finished archive or none.
QByteArray encodeNotesPackageZip(const QList<std::pair<QString, QByteArray>> &entries) {
    requireFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(quazip), QStringLiteral("Writing ZIP archives"));
    QByteArray out;
    // The buffer writes straight into `out` through a pointer, so `out` is declared first and
    // outlives both the buffer and the archive.
    QBuffer buffer(&out);
    QuaZip zip(&buffer);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        throw IoError(QStringLiteral("Cannot create the notes package (%1)").arg(zip.getZipError()));
    for (const auto &[name, bytes] : entries) {
        QuaZipFile file(&zip);
        QuaZipNewInfo info(name);
        // This is mode 0644, so tools that restore Unix permissions unpack files their owner can
        // read and write.
        info.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                            QFileDevice::ReadOther);
        if (!file.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION))
            throw IoError(QStringLiteral("Cannot add %1 to the notes package (%2)").arg(name).arg(file.getZipError()));
        if (file.write(bytes) != bytes.size()) {
            file.close();
            throw IoError(QStringLiteral("Cannot write %1 into the notes package").arg(name));
        }
        file.close();
        // Closing writes out the remaining compressed data, so an error can show up only now,
        // after every write has succeeded.
        if (file.getZipError() != 0)
            throw IoError(QStringLiteral("Cannot finish %1 in the notes package (%2)").arg(name).arg(file.getZipError()));
    }
    // Closing writes the central directory, without which `out` is not a readable ZIP; it must
    // come before the return.
    zip.close();
    if (zip.getZipError() != 0)
        throw IoError(QStringLiteral("Cannot finish the notes package (%1)").arg(zip.getZipError()));
    return out;
}

// With false, the Markdown fallback writes tags as they stand, not as hierarchy paths.
PackageRenderer::PackageRenderer() : m_markdown(std::make_unique<MarkdownRenderer>(false)) {}

QString PackageRenderer::suggestFileName(const ExportDocument &document) const {
    return sanitizeFileName(document.metadata.title) + QStringLiteral(".qxn");
}

// Three notes from a vault named "Work" give "Work_3_", then the timestamp and ".qxn".
QString PackageRenderer::suggestBatchFileName(const QList<ExportDocument> &documents,
                                              const ExportContext &context) const {
    return sanitizeFileName(context.vaultName) + QLatin1Char('_') + QString::number(documents.size()) +
           QLatin1Char('_') + timestamp() + QStringLiteral(".qxn");
}

// Makes one item per document, in the order given, and collects the distinct tags for the
// manifest. Notes tagged a, b and b, c pass on a, b, c, while each item keeps its own tags.
Json PackageRenderer::generateIndex(const QList<ExportDocument> &documents, const TagManifest &manifest) {
    Json items = Json::array();
    QStringList allTags;
    for (const ExportDocument &document : documents) {
        const ExportMetadata &m = document.metadata;
        Json item = Json::object();
        item["id"] = toStd(document.noteId);
        // A missing kind and an empty one both become "note".
        item["kind"] = toStd(m.kind && !m.kind->isEmpty() ? *m.kind : QStringLiteral("note"));
        item["title"] = toStd(m.title);
        // Aliases are left out when there are none, whereas "tags" is written even as an empty
        // array.
        if (!m.aliases.isEmpty()) {
            Json aliases = Json::array();
            for (const QString &a : m.aliases)
                aliases.push_back(toStd(a));
            item["aliases"] = std::move(aliases);
        }
        Json tags = Json::array();
        for (const QString &t : m.tags) {
            tags.push_back(toStd(t));
            if (!allTags.contains(t))
                allTags.append(t);
        }
        item["tags"] = std::move(tags);
        item["pinned"] = m.pinned;
        item["hidden"] = false;
        item["created"] = floorMs(m.created);
        item["updated"] = floorMs(m.updated);
        items.push_back(std::move(item));
    }
    Json index = Json::object();
    index["items"] = std::move(items);
    // Without a manifest callback, or when it returns nothing, the index has no "tag_hierarchy"
    // member.
    if (std::optional<Json> hierarchy = manifest ? manifest(allTags) : std::nullopt)
        index["tag_hierarchy"] = std::move(*hierarchy);
    return index;
}

// The documents are taken by value so that they outlive the awaits; the context is a reference,
// which the caller must keep alive until the task ends.
QCoro::Task<QByteArray> PackageRenderer::renderPackage(QList<ExportDocument> documents, const ExportContext &context) {
    PackageEntries entries;
    Json index = generateIndex(documents, m_tagManifest);
    // The version is set here, so an index taken straight from generateIndex does not carry it.
    index["format_version"] = kNotesPackageFormatVersion;
    entries.add(kIndexEntry, dumpJson(index));
    for (const ExportDocument &document : std::as_const(documents)) {
        context.cancelToken.throwIfCancelled();
        std::optional<SharedJson> primary;
        if (context.loadDraftJson)
            primary = co_await context.loadDraftJson(document.noteId);
        // A note is stored either as JSON or as Markdown, not both. The Markdown form is the
        // fallback when there is no loader or it returns nothing.
        if (primary) {
            entries.add(QStringLiteral("notes/") + document.noteId + QStringLiteral(".json"), dumpJson(primary->get()));
        } else {
            // Awaited within the loop, so the shared renderer, which keeps the resources of the
            // current document as state, works on one note at a time.
            const QString markdown = co_await m_markdown->renderToString(document, context);
            entries.add(QStringLiteral("notes/") + document.noteId + QStringLiteral(".md"), markdown.toUtf8());
        }
        // Bytes already in memory go in before anything is fetched and so win over a fetched copy
        // of the same name. A resource without an id is filed under its key.
        for (const auto &[key, resource] : document.resources)
            entries.add(attachmentEntry(document.noteId, resource.id.isEmpty() ? key : resource.id), resource.bytes);
        // Both steps read the stored JSON, so a note packed as Markdown gets just the resources
        // added above.
        if (primary) {
            co_await addLosslessBlobs(context, document.noteId, primary->get(), entries);
            co_await addReferencedAttachments(context, document, primary->get(), entries);
        }
    }
    co_return encodeNotesPackageZip(entries.entries());
}

// A single note becomes a list of one, so its package has the same layout and index as a batch.
QCoro::Task<QByteArray> PackageRenderer::renderToBytes(const ExportDocument &document, const ExportContext &context) {
    QList<ExportDocument> one{document};
    co_return co_await renderPackage(std::move(one), context);
}

// Puts all documents into one artifact. The result is never nullopt here; failures reach the
// caller as exceptions.
QCoro::Task<std::optional<ExportArtifact>> PackageRenderer::renderBatch(const QList<ExportDocument> &documents,
                                                                        const ExportContext &context) {
    QByteArray bytes = co_await renderPackage(documents, context);
    ExportArtifact artifact;
    artifact.title = batchTitle(documents.size());
    artifact.bytes = std::move(bytes);
    artifact.fileName = suggestBatchFileName(documents, context);
    co_return artifact;
}

} // namespace zd
