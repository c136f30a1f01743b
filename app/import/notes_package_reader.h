#pragma once
// The reading side of the portable notes package (".qxn"): the archive's bytes become
// validated notes, decoration images and a tag hierarchy, or the package is refused whole
// with a typed error. Nothing is written; every check runs before the vault is touched.
#include "core/tags/tag_hierarchy_transfer.h"
#include "services/vault/index_record.h"
#include "utils/errors.h"
#include "utils/free_space.h"
#include "utils/json_util.h"
#include "utils/ordered_map.h"
#include "utils/owned_json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace zd {

enum class PackageImportError { missingIndex, noEntries, invalidStructure, blobIntegrity };
// "PackageImportError." + the kind's name.
QString packageImportErrorText(PackageImportError kind);

// A package refused for its structure, its index or a decoration image.
class PackageImportException : public ZdError {
public:
    PackageImportException(PackageImportError kind, QString detail);
    PackageImportError kind() const { return m_kind; }
    // The detail without the kind ("index.partial.json missing").
    const QString &detail() const { return m_detail; }

private:
    PackageImportError m_kind;
    QString m_detail;
};

// The package was refused for what it unpacks to: an entry or the whole above the limits, or
// an entry or the whole inflating far beyond its stored size.
bool packageRefusedForSize(const PackageImportException &e);

// A package, or one of its notes, written by a newer version of the app.
class PackageVersionTooNewException : public ZdError {
public:
    // The package's format version is above what this version reads.
    explicit PackageVersionTooNewException(int version);
    // One note names a newer minimum writer version (version is -1).
    explicit PackageVersionTooNewException(QString minWriterVersion);
    int version() const { return m_version; }
    const std::optional<QString> &minWriterVersion() const { return m_minWriterVersion; }

private:
    int m_version;
    std::optional<QString> m_minWriterVersion;
};

// What a package may claim. The defaults are the reader's limits; tests pass small ones.
struct NotesPackageLimits {
    int maxEntries = 20000;
    qint64 maxEntryBytes = 1073741824LL;      // 1 GiB unpacked per entry
    qint64 maxTotalBytes = 4294967296LL;      // 4 GiB unpacked in all
    // An entry above `ratioFloorBytes` may unpack to at most `maxRatio` times its stored size,
    // and all entries together to at most `maxRatio` times the package's size (or 64 MiB):
    // a larger ratio marks a ZIP bomb. The whole-vault restore holds archives to the same.
    qint64 maxRatio = 100;
    qint64 ratioFloorBytes = 1024 * 1024;
    // The free space of the vault's disk, which the encrypted notes must fit in before any is
    // staged. A reading that fails refuses nothing: a disk that fills up fails its write.
    FreeSpaceReader freeBytes = freeBytesAt;
};

inline constexpr int kNotesPackageMaxFormatVersion = 3;

struct ParsedNote {
    IndexRecord record;              // the index item; its id is the note's id in the package
    std::optional<OwnedJson> primaryJson; // the stored document, for a JSON note
    std::optional<QString> markdown; // the Markdown text, for a Markdown note
    // Path below the note's attachment folder in the package -> bytes (shared, never changed).
    OrderedMap<QByteArray> attachments;
};

struct ParsedNotesPackage {
    OrderedMap<QByteArray> decorations; // lower-case SHA-256 hex -> image bytes, in the order met
    QList<ParsedNote> notes;            // in the order of the index items
    qint64 skipped = 0;                 // index items that gave no note
    std::optional<TagHierarchyManifest> manifest;
};

// Raises PackageImportException, PackageVersionTooNewException or, for a value of the wrong
// JSON type ("format_version", "items", a note's "schema_version"), FormatError.
// `appVersion` is the running app's version, handed to the writer-version gate.
ParsedNotesPackage parseNotesPackage(const QByteArray &bytes, const QString &appVersion,
                                     const NotesPackageLimits &limits = {});

} // namespace zd
