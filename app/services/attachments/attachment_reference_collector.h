#pragma once
// Every attachment name one stored note document ("qxnote.primary") refers to: the five
// reference keys wherever they stand, "att://", "attachment://" and "qx://asset/" references
// written inside any text, and the document's resources section. Where a reference's end
// is ambiguous every plausible reading is reported (a name with and without trailing
// characters), so that a keep list built from it never misses a file in use.
//
// The collector either returns the whole set or raises FormatError on a malformed document;
// it never returns a partial set. It reads only "doc", "meta" and "resources".
#include "utils/json_util.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace zd::attachments {

// Names in the order they were first found, each once; compared exactly.
class AttachmentNameSet {
public:
    void add(const QString &name) {
        if (name.isEmpty() || m_seen.contains(name))
            return;
        m_seen.insert(name);
        m_ordered.append(name);
    }
    bool contains(const QString &name) const { return m_seen.contains(name); }
    const QStringList &names() const { return m_ordered; }
    qsizetype size() const { return m_ordered.size(); }
    bool isEmpty() const { return m_ordered.isEmpty(); }
    QSet<QString> toSet() const { return m_seen; }

private:
    QSet<QString> m_seen;
    QStringList m_ordered;
};

// The longest stretch of an embedded reference examined, and the most shorter readings of it.
inline constexpr qsizetype kEmbeddedTailChars = 1024;
inline constexpr int kEmbeddedSoftCandidates = 64;

AttachmentNameSet collectReferencedAttachmentIds(const Json &document);

// The steps, usable on their own.
void addAttRefsFromText(const QString &text, AttachmentNameSet &out);
void addEmbeddedCandidates(const QString &tail, AttachmentNameSet &out);
void addBareId(const QString &candidate, AttachmentNameSet &out);
// Raises FormatError naming "attrs", "content", "spans" or "data" for a block of the wrong shape.
void assertBlockShapes(const Json &blocks);

} // namespace zd::attachments
