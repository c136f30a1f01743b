#pragma once
// The derived index of one vault: one keyword-search entry per note, the backlinks between
// notes, the notes carrying each tag and the notes using each attachment. Nothing in it is
// primary data; the derived service rebuilds it from the notes and keeps it as an encrypted
// vault blob. Maps keep insertion order, which is both the order of the JSON text and the
// order queries walk them in.
#include "utils/json_util.h"
#include "utils/ordered_map.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

// Fields every entry begins with: the note it was derived from and that note's updated
// time (ms) when it was derived.
struct IndexEntry {
    QString noteId;
    qint64 updatedAt = 0;
    bool operator==(const IndexEntry &) const = default;
};

struct SearchIndexEntry : IndexEntry {
    QString title;
    QString plainText;
    std::optional<QStringList> headings; // never an empty list

    // Lower-case copies, made on first use and then kept; never stored.
    const QString &titleLower() const;
    const QString &plainTextLower() const;
    bool lowerCopiesReady() const { return m_lowerReady; }

    Json toJson() const;
    // Raises FormatError on a value of the wrong type.
    static SearchIndexEntry fromJson(const Json &j);
    bool operator==(const SearchIndexEntry &o) const {
        return IndexEntry::operator==(o) && title == o.title && plainText == o.plainText && headings == o.headings;
    }

private:
    void makeLowerCopies() const;
    mutable QString m_titleLower;
    mutable QString m_plainTextLower;
    mutable bool m_lowerReady = false;
};

struct TagIndexEntry : IndexEntry {
    QString tagId;
    bool isStatic = true;
    std::optional<double> confidence;

    Json toJson() const;
    static TagIndexEntry fromJson(const Json &j);
    bool operator==(const TagIndexEntry &) const = default;
};

struct ResourceIndexEntry : IndexEntry {
    QString resourceId;
    QString resourceType; // "image" or "file"; "unknown" when read without a type
    std::optional<QString> blockId;

    Json toJson() const;
    static ResourceIndexEntry fromJson(const Json &j);
    bool operator==(const ResourceIndexEntry &) const = default;
};

struct BacklinkIndexEntry : IndexEntry {
    QString targetNoteId;
    std::optional<QString> targetBlockId;
    QString refId;
    std::optional<QString> context;
    std::optional<QString> sourceBlockId;
    std::optional<QString> targetHeading;
    std::optional<QString> kind;      // "wiki", "ref_block", "connector", "canvas_node", "canvas_edge"
    std::optional<QString> viaNoteId; // canvas edges: the note whose canvas holds the edge

    // The note the entry belongs to when notes are updated or removed.
    const QString &ownerNoteId() const { return viaNoteId ? *viaNoteId : noteId; }

    Json toJson() const;
    static BacklinkIndexEntry fromJson(const Json &j);
    bool operator==(const BacklinkIndexEntry &) const = default;
};

using BacklinkMap = OrderedMap<QList<BacklinkIndexEntry>>;
using ResourceMap = OrderedMap<QList<ResourceIndexEntry>>;
using TagMap = OrderedMap<QList<TagIndexEntry>>;
using SearchMap = OrderedMap<SearchIndexEntry>;

class DerivedIndex {
public:
    static constexpr qint64 kCurrentVersion = 3;

    // A new record: version 3, built now, every map empty.
    DerivedIndex();
    DerivedIndex(qint64 version, qint64 builtAt, BacklinkMap backlinks = {}, ResourceMap resources = {}, TagMap tags = {},
                 SearchMap search = {});
    static DerivedIndex empty() { return DerivedIndex(); }

    qint64 version = kCurrentVersion;
    qint64 builtAt = 0;
    BacklinkMap backlinks;
    ResourceMap resources;
    TagMap tags;
    SearchMap search;

    // The outgoing index is built on first use; whoever changes the backlinks clears it.
    void clearOutgoingIndex() { m_outgoing.reset(); }
    bool hasOutgoingIndex() const { return m_outgoing.has_value(); }

    QList<BacklinkIndexEntry> getBacklinksTo(const QString &noteId) const;
    QList<BacklinkIndexEntry> getOutgoingLinksFrom(const QString &noteId) const;
    int getInDegree(const QString &noteId) const;
    int getOutDegree(const QString &noteId) const;
    QStringList getTagsForNote(const QString &noteId) const;
    QList<TagIndexEntry> getNotesWithTag(const QString &tagId) const;
    // Seven counts, keys in a fixed order.
    QList<std::pair<QString, qint64>> stats() const;
    // "backlink_targets=… backlink_entries=…", for log lines.
    QString statsText() const;

    Json toJson() const;
    // The compact UTF-8 text of toJson().
    QByteArray toJsonText() const;
    // Raises FormatError when any value has the wrong JSON type.
    static DerivedIndex fromJson(const Json &j);

private:
    void buildOutgoingIndex() const;
    mutable std::optional<QHash<QString, QList<BacklinkIndexEntry>>> m_outgoing;
};

} // namespace zd
