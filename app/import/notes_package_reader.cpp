#include "import/notes_package_reader.h"

#include "core/derived/v2_schema_validator.h"
#include "core/derived/writer_version_gate.h"
#include "import/zip_reader.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtDebug>
#include <nlohmann/json.hpp>

namespace zd {

namespace package_read {

const QString kIndexName = QStringLiteral("index.partial.json");
const QString kNotesPrefix = QStringLiteral("notes/");
const QString kDecorationsPrefix = QStringLiteral("decorations/");

[[noreturn]] void refuse(PackageImportError kind, const QString &detail) { throw PackageImportException(kind, detail); }

bool insideWhitelist(const QString &name) {
    if (name != kIndexName && !name.startsWith(kNotesPrefix) && !name.startsWith(kDecorationsPrefix))
        return false;
    return !name.contains(QLatin1String("..")) && !name.startsWith(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String("vmrk"));
}

std::optional<QString> strictUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

const QRegularExpression &sha256HexRe() {
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{64}$"));
    return re;
}

// Every file entry's bytes under its name, checked against the whitelist and the limits.
OrderedMap<QByteArray> readEntries(const QByteArray &bytes, const NotesPackageLimits &limits) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    std::unique_ptr<ZipReader> zip;
    try {
        zip = std::make_unique<ZipReader>(&buffer);
    } catch (const ZdError &e) {
        refuse(PackageImportError::invalidStructure, QStringLiteral("zip decode failed: ") + e.message());
    }
    std::vector<int> files;
    for (int i = 0; i < int(zip->members().size()); ++i)
        if (zip->members()[size_t(i)].isFile)
            files.push_back(i);
    if (qsizetype(files.size()) > limits.maxEntries)
        refuse(PackageImportError::invalidStructure, QStringLiteral("too many entries: %1").arg(files.size()));

    OrderedMap<QByteArray> entries;
    qint64 total = 0;
    for (const int i : files) {
        const ZipMember &member = zip->members()[size_t(i)];
        if (!insideWhitelist(member.name))
            refuse(PackageImportError::invalidStructure, QStringLiteral("entry outside whitelist: ") + member.name);
        auto tooLarge = [&](qint64 size) {
            refuse(PackageImportError::invalidStructure,
                   QStringLiteral("entry too large: %1 (%2 bytes)").arg(member.name).arg(size));
        };
        // The listed size may lie: the read itself stops one byte past what may still come.
        if (member.listedSize > limits.maxEntryBytes)
            tooLarge(member.listedSize);
        const qint64 budget = std::min(limits.maxEntryBytes, limits.maxTotalBytes - total);
        ZipMemberRead read;
        try {
            read = zip->read(i, budget + 1);
        } catch (const ZdError &e) {
            refuse(PackageImportError::invalidStructure, QStringLiteral("zip decode failed: ") + e.message());
        }
        const qint64 size = read.bytes.size();
        if (size > limits.maxEntryBytes)
            tooLarge(size);
        total += size;
        if (read.truncated || total > limits.maxTotalBytes)
            refuse(PackageImportError::invalidStructure,
                   QStringLiteral("package too large (> %1 bytes uncompressed)").arg(limits.maxTotalBytes));
        entries.insert(member.name, std::move(read.bytes));
    }
    return entries;
}

Json parseIndex(const QByteArray &bytes) {
    const std::optional<QString> text = strictUtf8(bytes);
    if (!text)
        refuse(PackageImportError::invalidStructure, QStringLiteral("index.partial.json unparsable: not UTF-8 text"));
    std::optional<Json> index = parseJson(bytes);
    if (!index)
        refuse(PackageImportError::invalidStructure, QStringLiteral("index.partial.json unparsable: not JSON"));
    if (!index->is_object())
        refuse(PackageImportError::invalidStructure, QStringLiteral("index.partial.json unparsable: not an object"));
    return std::move(*index);
}

// The note of one index item, or none when it is to be skipped (the reason logged).
// Attachment entries by the note id of their folder: relative path -> bytes, in archive order.
using AttachmentsByNote = QHash<QString, OrderedMap<QByteArray>>;

AttachmentsByNote groupAttachments(const OrderedMap<QByteArray> &entries) {
    static const QString prefix = kNotesPrefix + QStringLiteral("attachments/");
    AttachmentsByNote out;
    for (const auto &[name, bytes] : entries) {
        if (!name.startsWith(prefix))
            continue;
        // Every slash after the prefix may end the id (an id may hold one); each split is a
        // candidate, looked up by the item later.
        for (qsizetype slash = name.indexOf(QLatin1Char('/'), prefix.size()); slash >= 0;
             slash = name.indexOf(QLatin1Char('/'), slash + 1)) {
            if (slash + 1 >= name.size())
                break;
            out[name.mid(prefix.size(), slash - prefix.size())].insert(name.mid(slash + 1), bytes);
        }
    }
    return out;
}

std::optional<ParsedNote> readNote(const Json &item, int formatVersion, const OrderedMap<QByteArray> &entries,
                                   const AttachmentsByNote &attachments, const QString &appVersion) {
    if (!item.is_object()) {
        qWarning().noquote() << "[NotesPackageImport] skipping an index item that is not an object";
        return std::nullopt;
    }
    ParsedNote note;
    try {
        note.record = IndexRecord::fromJson(item);
    } catch (const ZdError &e) {
        qWarning().noquote() << "[NotesPackageImport] skipping an unreadable index item:" << e.message();
        return std::nullopt;
    }
    const QString id = note.record.id;
    const QString jsonName = kNotesPrefix + id + QStringLiteral(".json");
    const QString mdName = kNotesPrefix + id + QStringLiteral(".md");
    if (formatVersion < 2 || !entries.contains(jsonName)) {
        const QByteArray *md = entries.find(mdName);
        std::optional<QString> text = md ? strictUtf8(*md) : std::nullopt;
        if (!text) {
            qWarning().noquote() << "[NotesPackageImport] skipping note" << id << (md ? "(Markdown not UTF-8)" : "(no note entry)");
            return std::nullopt;
        }
        note.markdown = std::move(*text);
    } else {
        const QByteArray &bytes = *entries.find(jsonName);
        std::optional<Json> document = strictUtf8(bytes) ? parseJson(bytes) : std::nullopt;
        if (!document || !document->is_object()) {
            qWarning().noquote() << "[NotesPackageImport] skipping note" << id << "(document is no JSON object)";
            return std::nullopt;
        }
        const WriterGateVerdict verdict = inspectPrimaryJson(*document, appVersion);
        if (verdict.needsNewerApp())
            throw PackageVersionTooNewException(verdict.minWriterVersion().value_or(QString()));
        if (const auto schema = document->find("schema_version"); schema != document->end() && !schema->is_null()) {
            if (!schema->is_number())
                throw FormatError(QStringLiteral("schema_version of note ") + id + QStringLiteral(" is not a number"));
            if (schema->get<double>() == 2.0) {
                const ValidationResult result = V2SchemaValidator::instance().validate(*document);
                if (!result.isValid()) {
                    const QList<ValidationError> errors = result.errorsOnly();
                    qWarning().noquote() << "[NotesPackageImport] skipping note" << id << "(" << errors.size()
                                         << "schema errors, first:" << errors.first().toString() << ")";
                    return std::nullopt;
                }
            }
        }
        note.primaryJson = OwnedJson(std::move(*document));
    }
    if (const auto it = attachments.constFind(id); it != attachments.cend())
        note.attachments = *it;
    return std::optional<ParsedNote>(std::move(note));
}

} // namespace package_read

using namespace package_read;

QString packageImportErrorText(PackageImportError kind) {
    switch (kind) {
    case PackageImportError::missingIndex: return QStringLiteral("PackageImportError.missingIndex");
    case PackageImportError::noEntries: return QStringLiteral("PackageImportError.noEntries");
    case PackageImportError::invalidStructure: return QStringLiteral("PackageImportError.invalidStructure");
    case PackageImportError::blobIntegrity: break;
    }
    return QStringLiteral("PackageImportError.blobIntegrity");
}

PackageImportException::PackageImportException(PackageImportError kind, QString detail)
    : ZdError(QStringLiteral("PackageImportException(") + packageImportErrorText(kind) + QStringLiteral("): ") + detail),
      m_kind(kind), m_detail(std::move(detail)) {}

PackageVersionTooNewException::PackageVersionTooNewException(int version)
    : ZdError(QStringLiteral("PackageVersionTooNewException(version=%1, supported<=%2)")
                  .arg(version)
                  .arg(kNotesPackageMaxFormatVersion)),
      m_version(version) {}

PackageVersionTooNewException::PackageVersionTooNewException(QString minWriterVersion)
    : ZdError(QStringLiteral("PackageVersionTooNewException(note needs newer writer, min_writer_version=") +
              minWriterVersion + QLatin1Char(')')),
      m_version(-1), m_minWriterVersion(std::move(minWriterVersion)) {}

ParsedNotesPackage parseNotesPackage(const QByteArray &bytes, const QString &appVersion,
                                     const NotesPackageLimits &limits) {
    const OrderedMap<QByteArray> entries = readEntries(bytes, limits);
    const QByteArray *indexBytes = entries.find(kIndexName);
    if (!indexBytes)
        refuse(PackageImportError::missingIndex, QStringLiteral("index.partial.json missing"));
    const Json index = parseIndex(*indexBytes);

    int formatVersion = 1;
    if (const auto v = index.find("format_version"); v != index.end() && !v->is_null()) {
        if (!v->is_number())
            throw FormatError(QStringLiteral("format_version of the notes package is not a number"));
        const double value = v->get<double>();
        formatVersion = value >= 1e9 ? 1000000000 : value <= -1e9 ? -1000000000 : int(value);
    }
    if (formatVersion > kNotesPackageMaxFormatVersion)
        throw PackageVersionTooNewException(formatVersion);

    Json items = Json::array();
    if (const auto v = index.find("items"); v != index.end() && !v->is_null()) {
        if (!v->is_array())
            throw FormatError(QStringLiteral("items of the notes package is not a list"));
        items = *v;
    }
    if (items.empty())
        refuse(PackageImportError::noEntries, QStringLiteral("no note entries"));

    ParsedNotesPackage out;
    for (const auto &[name, data] : entries) {
        if (!name.startsWith(kDecorationsPrefix))
            continue;
        const QString last = name.section(QLatin1Char('/'), -1);
        if (!last.endsWith(QLatin1String(".png")))
            refuse(PackageImportError::invalidStructure, QStringLiteral("unexpected decorations entry: ") + name);
        const QString hash = last.chopped(4);
        if (!sha256HexRe().match(hash).hasMatch())
            refuse(PackageImportError::invalidStructure, QStringLiteral("invalid decoration sha name: ") + name);
        const QString actual = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
        if (actual != hash)
            refuse(PackageImportError::blobIntegrity, QStringLiteral("decoration blob sha mismatch: ") + name);
        out.decorations.insert(hash, data);
    }

    const AttachmentsByNote attachments = groupAttachments(entries);
    for (const Json &item : items) {
        std::optional<ParsedNote> note = readNote(item, formatVersion, entries, attachments, appVersion);
        if (note)
            out.notes.append(std::move(*note));
        else
            ++out.skipped;
    }
    const auto hierarchy = index.find("tag_hierarchy");
    if (hierarchy != index.end())
        out.manifest = parseTagHierarchyManifest(*hierarchy);
    return out;
}

} // namespace zd
