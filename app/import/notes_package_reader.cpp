/*
 * Turns the bytes of a notes package into checked notes, decoration images and an optional tag
 * manifest, or throws before handing anything out. parseNotesPackage drives it: readEntries checks
 * the archive's listing and unpacks the index, documents and decorations, readNote makes a note
 * from an index item, and attachTo unpacks the attachments last, once the taken notes are known.
 * The steps share one PackageEntries, whose running total makes the size budget span both
 * unpacking passes. Faults of structure, size or a decoration refuse the whole package, while an
 * unreadable item or document only skips that note, apart from a too new version or a
 * schema_version of the wrong type.
 */
#include "import/notes_package_reader.h"

#include "core/derived/v2_schema_validator.h"
#include "models/note/writer_version_gate.h"
#include "utils/zip/zip_reader.h"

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

// Marked noreturn, so callers may dereference an optional or pointer right after a failed check
// has called it.
[[noreturn]] void refuse(PackageImportError kind, const QString &detail) { throw PackageImportException(kind, detail); }

// One name outside these rules refuses the whole package, not just the entry. The index must match
// in full; the other names need one of the two prefixes.
bool insideWhitelist(const QString &name) {
    if (name != kIndexName && !name.startsWith(kNotesPrefix) && !name.startsWith(kDecorationsPrefix))
        return false;
    // The match is on the text anywhere in the name, not on path segments, so "notes/a..b.json" is
    // refused as well as "notes/../x".
    return !name.contains(QLatin1String("..")) && !name.startsWith(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String("vmrk"));
}

std::optional<QString> strictUtf8(const QByteArray &bytes) {
    // Stateless makes a multi-byte sequence cut off at the end count as an error instead of being
    // held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object; the conversion to QString does the decoding. hasError()
    // would have nothing to report if it were asked before this assignment.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

const QRegularExpression &sha256HexRe() {
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{64}$"));
    return re;
}

// The entries of a package: the index, the note documents and the decorations read whole;
// the attachments only listed, read once it is known which notes take them.
struct PackageEntries {
    QByteArray bytes; // shared with the caller's, never copied
    std::unique_ptr<QBuffer> buffer;
    // Reads through `buffer` on every later unpack, and is declared after it so that it is
    // destroyed first.
    std::unique_ptr<ZipReader> zip;
    // A repeated name holds the bytes of its last entry, though each of its entries was unpacked
    // and counted.
    OrderedMap<QByteArray> kept;
    // "notes/attachments/..." name -> the index of its last entry, at the place of its first.
    OrderedMap<int> attachments;
    std::vector<int> supersededAttachments; // earlier entries of a repeated attachment name
    qint64 total = 0;                       // unpacked so far
    NotesPackageLimits limits;
};

// The attachment prefix lies inside "notes/", so keptWhole has to rule these names out:
// "notes/attachments/n1/x.json" is an attachment, not a note's document.
bool isAttachmentName(const QString &name) { return name.startsWith(kNotesPrefix + QStringLiteral("attachments/")); }

// The entries read whole: the index, the decorations and what may be a note's document. The
// others that no step reads are still unpacked, so that a damaged or oversized one refuses the
// package, but their bytes are only counted.
bool keptWhole(const QString &name) {
    if (name == kIndexName || name.startsWith(kDecorationsPrefix))
        return true;
    return name.startsWith(kNotesPrefix) && !isAttachmentName(name) &&
           (name.endsWith(QLatin1String(".json")) || name.endsWith(QLatin1String(".md")));
}

// packageRefusedForSize recognises this refusal by the opening words of its text, so the two must
// change together. The size is the listed one before unpacking and the measured one after it.
[[noreturn]] void refuseTooLarge(const QString &name, qint64 size) {
    refuse(PackageImportError::invalidStructure, QStringLiteral("entry too large: %1 (%2 bytes)").arg(name).arg(size));
}

// The opening words are matched by packageRefusedForSize. Both numbers come from the listing, even
// when it was the actual inflating that passed the ratio.
[[noreturn]] void refuseOverRatio(const ZipMember &member) {
    refuse(PackageImportError::invalidStructure, QStringLiteral("entry inflates far beyond its stored size: %1 (%2 bytes from %3)")
                                                     .arg(member.name)
                                                     .arg(member.listedSize)
                                                     .arg(member.compressedSize));
}

// Member `index` unpacked within the limits and counted; its bytes when `keep`.
QByteArray unpack(PackageEntries &entries, int index, bool keep) {
    const ZipMember &member = entries.zip->members()[size_t(index)];
    // With limits of 10 bytes per entry and 25 in all, and 20 already unpacked, the budget is 5
    // and the read may go to 6. A sixth byte brings the total to 26 and refuses the package,
    // without the rest being inflated.
    const NotesPackageLimits &limits = entries.limits;
    // The listed size may lie: the read itself stops one byte past what may still come.
    const qint64 budget = std::min(limits.maxEntryBytes, limits.maxTotalBytes - entries.total);
    ZipMemberRead read;
    try {
        // Both calls inflate under the same cap and can fail alike; measure() serves entries whose
        // bytes nobody needs, so that they still count towards the total.
        read = keep ? entries.zip->read(index, budget + 1) : entries.zip->measure(index, budget + 1);
    } catch (const ZdError &e) {
        refuse(PackageImportError::invalidStructure, QStringLiteral("zip decode failed: ") + e.message());
    }
    if (read.overRatio)
        refuseOverRatio(member);
    // Tested before the total, so that a single oversized entry is named in the refusal rather
    // than blamed on the package as a whole.
    if (read.size > limits.maxEntryBytes)
        refuseTooLarge(member.name, read.size);
    entries.total += read.size;
    if (read.truncated || entries.total > limits.maxTotalBytes)
        refuse(PackageImportError::invalidStructure,
               QStringLiteral("package too large (> %1 bytes uncompressed)").arg(limits.maxTotalBytes));
    return std::move(read.bytes);
}

// Checks every file entry's name and listed size before anything is unpacked, then unpacks
// all but the attachments. Nothing is unpacked of a package whose listing shows a bomb.
PackageEntries readEntries(const QByteArray &bytes, const NotesPackageLimits &limits) {
    PackageEntries out;
    out.limits = limits;
    out.bytes = bytes;
    out.buffer = std::make_unique<QBuffer>(&out.bytes);
    out.buffer->open(QIODevice::ReadOnly);
    // The ratio limits go to the zip reader too, because the checks below see only what the
    // listing claims; unpack() then acts on the `overRatio` the actual read reports.
    ZipInflateLimits inflate;
    inflate.maxRatio = limits.maxRatio;
    inflate.ratioFloorBytes = limits.ratioFloorBytes;
    try {
        out.zip = std::make_unique<ZipReader>(out.buffer.get(), inflate);
    } catch (const ZdError &e) {
        refuse(PackageImportError::invalidStructure, QStringLiteral("zip decode failed: ") + e.message());
    }
    const ZipReader &zip = *out.zip;
    // Archive positions of the file entries. Directories are left out here and so are neither
    // counted, checked nor unpacked by what follows.
    std::vector<int> files;
    for (int i = 0; i < int(zip.members().size()); ++i)
        if (zip.members()[size_t(i)].isFile)
            files.push_back(i);
    if (qsizetype(files.size()) > limits.maxEntries)
        refuse(PackageImportError::invalidStructure, QStringLiteral("too many entries: %1").arg(files.size()));

    qint64 listedTotal = 0;
    // Bounds the sum of many entries that each stay under the per-entry ratio floor. A package of
    // 1,000,000 bytes at ratio 100 may list 100,000,000 bytes, unless the archive floor is higher.
    const qint64 packageBudget = std::max(inflate.archiveFloorBytes, limits.maxRatio * qint64(bytes.size()));
    for (const int i : files) {
        const ZipMember &member = zip.members()[size_t(i)];
        if (!insideWhitelist(member.name))
            refuse(PackageImportError::invalidStructure, QStringLiteral("entry outside whitelist: ") + member.name);
        if (member.listedSize > limits.maxEntryBytes)
            refuseTooLarge(member.name, member.listedSize);
        // Small entries are exempt, since short repetitive text can compress very well. For 2 MiB
        // (2,097,152 bytes) stored in 20,000 the quotient is 104, above 100, and refuses. The
        // max() keeps a stored size of 0 from dividing by zero.
        if (member.listedSize > limits.ratioFloorBytes &&
            member.listedSize / std::max<qint64>(member.compressedSize, 1) > limits.maxRatio)
            refuseOverRatio(member);
        // A negative listed size counts as 0, so that it cannot lower the sum and make room for
        // other entries.
        listedTotal += std::max<qint64>(member.listedSize, 0);
        if (listedTotal > limits.maxTotalBytes)
            refuse(PackageImportError::invalidStructure,
                   QStringLiteral("package too large (> %1 bytes uncompressed)").arg(limits.maxTotalBytes));
        if (listedTotal > packageBudget)
            refuse(PackageImportError::invalidStructure,
                   QStringLiteral("package inflates far beyond its size (%1 bytes listed, %2 stored)")
                       .arg(listedTotal)
                       .arg(bytes.size()));
    }
    // A second pass, so that the first inflated byte comes only after the whole listing has
    // passed.
    for (const int i : files) {
        const QString &name = zip.members()[size_t(i)].name;
        if (isAttachmentName(name)) {
            // The insert below replaces the earlier index, so that entry is remembered here;
            // attachTo still unpacks it, and a damaged or oversized duplicate refuses the package.
            if (const int *earlier = out.attachments.find(name))
                out.supersededAttachments.push_back(*earlier);
            out.attachments.insert(name, i);
        } else if (keptWhole(name)) {
            out.kept.insert(name, unpack(out, i, true));
        } else {
            unpack(out, i, false);
        }
    }
    return out;
}

// Any fault in the index refuses the package, as no note can be found without it. The decoded text
// serves only as the UTF-8 check; the parser gets the raw bytes.
Json parseIndex(const QByteArray &bytes) {
    const std::optional<QString> text = strictUtf8(bytes);
    if (!text)
        refuse(PackageImportError::invalidStructure, QStringLiteral("index.partial.json unparsable: not UTF-8 text"));
    std::optional<Json> index = parseJson(bytes);
    if (!index)
        refuse(PackageImportError::invalidStructure, QStringLiteral("index.partial.json unparsable: not JSON"));
    if (!index->is_object())
        refuse(PackageImportError::invalidStructure, QStringLiteral("index.partial.json unparsable: not an object"));
    // Dereferencing the optional gives an lvalue, which would deep-copy the whole JSON tree
    // without the move.
    return std::move(*index);
}

// The ids an attachment entry may belong to: every slash after the prefix may end the id (an
// id may hold one), each with a non-empty remainder as the attachment's key.
QList<std::pair<QString, QString>> attachmentOwners(const QString &name) {
    static const QString prefix = kNotesPrefix + QStringLiteral("attachments/");
    QList<std::pair<QString, QString>> out;
    for (qsizetype slash = name.indexOf(QLatin1Char('/'), prefix.size()); slash >= 0;
         slash = name.indexOf(QLatin1Char('/'), slash + 1)) {
        if (slash + 1 >= name.size())
            break;
        out.append({name.mid(prefix.size(), slash - prefix.size()), name.mid(slash + 1)});
    }
    return out;
}

// Unpacks the attachments: those of the read notes into their notes, in archive order, and the
// rest only counted, so that none is held for a note that is not taken.
void attachTo(QList<ParsedNote> &notes, PackageEntries &entries) {
    // Positions rather than pointers, and a list for each id, since two index items may carry the
    // same id; each such note then gets the attachment.
    QHash<QString, QList<qsizetype>> notesById;
    for (qsizetype n = 0; n < notes.size(); ++n)
        notesById[notes[n].record.id].append(n);
    // Only counted, but against the same running total, so repeating a name does not get around
    // the package limit.
    for (const int index : entries.supersededAttachments)
        unpack(entries, index, false);
    for (const auto &[name, index] : entries.attachments) {
        const QList<std::pair<QString, QString>> owners = attachmentOwners(name);
        const bool taken = std::any_of(owners.cbegin(), owners.cend(), [&](const auto &o) { return notesById.contains(o.first); });
        if (!taken) {
            unpack(entries, index, false);
            continue;
        }
        const QByteArray bytes = unpack(entries, index, true);
        // More than one split can match, when both "a" and "a/b" are note ids; each note gets the
        // bytes under its own key. QByteArray shares its data, so the copies cost no further image
        // or file memory.
        for (const auto &[id, key] : owners)
            for (const qsizetype n : notesById.value(id))
                notes[n].attachments.insert(key, bytes);
    }
}

// The note of one index item, or none when it is to be skipped (the reason logged).
std::optional<ParsedNote> readNote(const Json &item, int formatVersion, const OrderedMap<QByteArray> &entries,
                                   const QString &appVersion) {
    // Faults confined to one item return none, which parseNotesPackage counts as skipped. The
    // exceptions thrown further down are not caught there and refuse the whole package.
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
    // Format 1 packages are read as Markdown even if a JSON entry is present. From format 2 on
    // JSON wins, and a broken JSON document skips the note without falling back to its ".md"
    // entry.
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
        // Runs before the schema check, so that a document from a newer writer is reported as too
        // new instead of being skipped for schema errors. One such note refuses the package.
        const WriterGateVerdict verdict = inspectPrimaryJson(*document, appVersion);
        if (verdict.needsNewerApp())
            throw PackageVersionTooNewException(verdict.minWriterVersion().value_or(QString()));
        if (const auto schema = document->find("schema_version"); schema != document->end() && !schema->is_null()) {
            if (!schema->is_number())
                throw FormatError(QStringLiteral("schema_version of note ") + id + QStringLiteral(" is not a number"));
            // Compared as a double, so 2 and 2.0 both count. A document with a missing or null
            // schema_version, or with another number such as 1, is taken without schema
            // validation.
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
        // Moved last: the gate, the schema lookup and the validator above all read `document`.
        note.primaryJson = OwnedJson(std::move(*document));
    }
    return std::optional<ParsedNote>(std::move(note));
}

} // namespace package_read

using namespace package_read;

QString packageImportErrorText(PackageImportError kind) {
    // Without a default label, compilers can warn when a new kind is not handled; until it is, it
    // would read as blobIntegrity.
    switch (kind) {
    case PackageImportError::missingIndex: return QStringLiteral("PackageImportError.missingIndex");
    case PackageImportError::noEntries: return QStringLiteral("PackageImportError.noEntries");
    case PackageImportError::invalidStructure: return QStringLiteral("PackageImportError.invalidStructure");
    case PackageImportError::blobIntegrity: break;
    }
    return QStringLiteral("PackageImportError.blobIntegrity");
}

// Works from the detail's opening words, as all structure faults share one kind. Too many entries,
// a forbidden name or a failed zip decode therefore give false.
bool packageRefusedForSize(const PackageImportException &e) {
    if (e.kind() != PackageImportError::invalidStructure)
        return false;
    for (const char *start : {"entry too large: ", "package too large ", "entry inflates far beyond", "package inflates far beyond"})
        if (e.detail().startsWith(QLatin1String(start)))
            return true;
    return false;
}

// The base class is initialised before the members, so the message is built from `detail` before
// it is moved away.
PackageImportException::PackageImportException(PackageImportError kind, QString detail)
    : ZdError(QStringLiteral("PackageImportException(") + packageImportErrorText(kind) + QStringLiteral("): ") + detail),
      m_kind(kind), m_detail(std::move(detail)) {}

PackageVersionTooNewException::PackageVersionTooNewException(int version)
    : ZdError(QStringLiteral("PackageVersionTooNewException(version=%1, supported<=%2)")
                  .arg(version)
                  .arg(kNotesPackageMaxFormatVersion)),
      m_version(version) {}

// The optional is set even when the gate named no version, then holding an empty string; the
// constructor for a format version leaves it unset.
PackageVersionTooNewException::PackageVersionTooNewException(QString minWriterVersion)
    : ZdError(QStringLiteral("PackageVersionTooNewException(note needs newer writer, min_writer_version=") +
              minWriterVersion + QLatin1Char(')')),
      m_version(-1), m_minWriterVersion(std::move(minWriterVersion)) {}

ParsedNotesPackage parseNotesPackage(const QByteArray &bytes, const QString &appVersion,
                                     const NotesPackageLimits &limits) {
    PackageEntries read = readEntries(bytes, limits);
    const OrderedMap<QByteArray> &entries = read.kept;
    const QByteArray *indexBytes = entries.find(kIndexName);
    if (!indexBytes)
        refuse(PackageImportError::missingIndex, QStringLiteral("index.partial.json missing"));
    const Json index = parseIndex(*indexBytes);

    // A missing or null format_version means 1, the Markdown-only layout.
    int formatVersion = 1;
    if (const auto v = index.find("format_version"); v != index.end() && !v->is_null()) {
        if (!v->is_number())
            throw FormatError(QStringLiteral("format_version of the notes package is not a number"));
        const double value = v->get<double>();
        // Clamped first, because converting a double outside int's range is undefined behaviour.
        // 1e12 becomes 1000000000 and is refused as too new, 3.7 is cut to 3 and accepted, and a
        // negative value reads like format 1.
        formatVersion = value >= 1e9 ? 1000000000 : value <= -1e9 ? -1000000000 : int(value);
    }
    // Checked before "items", so that a newer package with another layout there is reported as too
    // new rather than malformed.
    if (formatVersion > kNotesPackageMaxFormatVersion)
        throw PackageVersionTooNewException(formatVersion);

    Json items = Json::array();
    if (const auto v = index.find("items"); v != index.end() && !v->is_null()) {
        if (!v->is_array())
            throw FormatError(QStringLiteral("items of the notes package is not a list"));
        items = *v;
    }
    // Covers a missing, null or empty list. A list whose items are all skipped passes, and gives a
    // result with no notes and a full skipped count.
    if (items.empty())
        refuse(PackageImportError::noEntries, QStringLiteral("no note entries"));

    ParsedNotesPackage out;
    for (const auto &[name, data] : entries) {
        if (!name.startsWith(kDecorationsPrefix))
            continue;
        // Only the last path segment counts, so an image in a subfolder of "decorations/" is
        // accepted under its hash alone.
        const QString last = name.section(QLatin1Char('/'), -1);
        if (!last.endsWith(QLatin1String(".png")))
            refuse(PackageImportError::invalidStructure, QStringLiteral("unexpected decorations entry: ") + name);
        const QString hash = last.chopped(4);
        // Upper-case hex is refused here as a bad name; a well-formed name whose bytes hash to
        // something else fails below as blobIntegrity.
        if (!sha256HexRe().match(hash).hasMatch())
            refuse(PackageImportError::invalidStructure, QStringLiteral("invalid decoration sha name: ") + name);
        const QString actual = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
        if (actual != hash)
            refuse(PackageImportError::blobIntegrity, QStringLiteral("decoration blob sha mismatch: ") + name);
        // Two entries with the same hash have passed the digest check with the same name, so
        // replacing one by the other changes nothing.
        out.decorations.insert(hash, data);
    }

    for (const Json &item : items) {
        std::optional<ParsedNote> note = readNote(item, formatVersion, entries, appVersion);
        if (note)
            out.notes.append(std::move(*note));
        else
            ++out.skipped;
    }
    // Has to follow the loop above: it needs the final list, and attachments of skipped items are
    // then unpacked without being held. Its size errors still refuse the package.
    attachTo(out.notes, read);
    const auto hierarchy = index.find("tag_hierarchy");
    if (hierarchy != index.end())
        out.manifest = parseTagHierarchyManifest(*hierarchy);
    return out;
}

} // namespace zd
