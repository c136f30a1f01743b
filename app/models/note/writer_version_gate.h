#pragma once
// The writer-version gate: which application version may rewrite a stored note document
// without losing content, and whether a write would drop what a newer writer put there.
// Pure functions; they never raise on malformed input.
#include "utils/json_util.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace zd {

// The minimum stamped on documents with handwriting overlays or spatial layouts; this
// application never counts itself as older.
inline constexpr const char *kWriterVersionFloor = "1.1.4";

struct AppVersionTriple {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;
    bool operator==(const AppVersionTriple &) const = default;
};

// The gate's verdict on one stored document. Immutable; the id and type sets keep
// insertion order.
class WriterGateVerdict {
public:
    WriterGateVerdict() = default;
    WriterGateVerdict(bool needsNewerApp, bool minWriterVersionTooNew, std::optional<QString> minWriterVersion,
                      QStringList unknownBlockIds, QStringList unknownTypes, QStringList newerAttrBlockIds);

    // false, false, null and three empty sets.
    static const WriterGateVerdict &empty();

    bool needsNewerApp() const { return m_needsNewerApp; }
    bool minWriterVersionTooNew() const { return m_minWriterVersionTooNew; }
    const std::optional<QString> &minWriterVersion() const { return m_minWriterVersion; }
    const QStringList &unknownBlockIds() const { return m_unknownBlockIds; }
    const QStringList &unknownTypes() const { return m_unknownTypes; }
    const QStringList &newerAttrBlockIds() const { return m_newerAttrBlockIds; }

    // One line for the storage log and exception texts.
    QString toString() const;

    bool operator==(const WriterGateVerdict &) const = default;

private:
    bool m_needsNewerApp = false;
    bool m_minWriterVersionTooNew = false;
    std::optional<QString> m_minWriterVersion;
    QStringList m_unknownBlockIds;
    QStringList m_unknownTypes;
    QStringList m_newerAttrBlockIds;
};

// "major.minor.patch" with an optional "-pre-release" or "+build" tail; one to three
// numbers. nullopt when the text does not parse.
std::optional<AppVersionTriple> parseAppVersionTriple(const QString &version);
// -1, 0 or 1; an unparseable version counts as newer than any parseable one.
int compareAppVersions(const QString &a, const QString &b);

// The block types this version can show, and the block attributes that only newer
// writers keep ("ink_overlay", "spatial").
const std::array<const char *, 21> &knownBlockTypes();
const std::array<const char *, 2> &newerAttributeNames();
// Both newer attribute names: what the editor can preserve.
const QSet<QString> &defaultAttrCapabilities();

// Whether the document's "doc" object (not the whole document) holds a spatial section
// or a block with handwriting overlay or spatial attributes.
bool docHasMleContent(const Json &doc);

// The "min_writer_version" to stamp: the stored value (as text, nullopt when absent),
// raised to the floor when the "doc" object holds such content; never lowered.
std::optional<QString> effectiveMinWriterVersion(const std::optional<QString> &stored, const Json &doc);

// Whether this application (version `selfVersion`) needs a newer version to handle all
// of the stored document. Newer attributes that the caller can preserve are not flagged.
WriterGateVerdict inspectPrimaryJson(const Json &document, const QString &selfVersion,
                                     const QSet<QString> &attrCapabilities = defaultAttrCapabilities());

// Whether writing `incoming` over `existing` would lower or remove the stamp, drop a block
// of unknown type, or drop a newer attribute from a block it keeps.
bool writeWouldDropNewerContent(const Json &existing, const Json &incoming, const QString &selfVersion);

} // namespace zd
