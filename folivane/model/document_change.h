/*
 * Describes what edit commands did to a document, as immutable values that can be logged, compared
 * and replayed to listeners as events. A command builds a change through documentEdit(), which
 * wraps it in a DocumentEdit so that it travels in the same list as other edit events. Code that
 * walks the list gets the change back with changeAs(), which relies on every final change class
 * reporting a kind of its own. DocumentChangeLog holds the bare changes, without the wrappers.
 */
#pragma once

#include "folivane/model/attributed_text.h"
#include "folivane/model/document_node.h"

#include <QString>

#include <memory>
#include <type_traits>
#include <vector>

namespace folivane {

// Declared ahead because EditEvent returns a pointer to it before the class is defined.
class DocumentChange;

// Base of everything an edit command logs.
class EditEvent {
public:
    virtual ~EditEvent() = default;
    // Compares by value; comparing two EditEventPtr with == only tells whether they point to the
    // same object.
    virtual bool equals(const EditEvent &other) const = 0;
    virtual QString toString() const = 0;
    // The document change this event carries (a DocumentEdit), else null: a cheap test for
    // code that walks every event of a long transaction.
    virtual const DocumentChange *documentChange() const { return nullptr; }
};

using EditEventPtr = std::shared_ptr<const EditEvent>;
using EditEvents = std::vector<EditEventPtr>;

// Anything an editor keeps in its edit context; told when a transaction starts and ends.
class Editable {
public:
    virtual ~Editable() = default;
    // Both hooks do nothing by default, so an editable overrides just the ones it needs.
    virtual void onTransactionStart() {}
    virtual void onTransactionEnd(const EditEvents &events) { Q_UNUSED(events) }
};

// The class of a change, answered without a dynamic cast.
enum class DocumentChangeKind { nodeInserted, nodeMoved, nodeRemoved, nodeChanged, textInserted, textDeleted, attributionChanged };

// What one command did to a document.
class DocumentChange {
public:
    virtual ~DocumentChange() = default;
    virtual bool equals(const DocumentChange &other) const = 0;
    // Must agree with equals(): changes that are equal need equal hashes, so a field that equals()
    // ignores must stay out of it.
    virtual size_t hash() const = 0;
    virtual QString toString() const = 0;
    // changeAs() casts on this answer alone, so a new final change class needs its own enumerator;
    // sharing one would let a change be cast to the wrong class.
    virtual DocumentChangeKind kind() const = 0;
};

using DocumentChangePtr = std::shared_ptr<const DocumentChange>;

// Forwards to a.equals(b), so the class of the left operand decides how the two are compared.
bool operator==(const DocumentChange &a, const DocumentChange &b);

// A change that names one node.
class NodeDocumentChange : public DocumentChange {
public:
    // The reference is into the event and is valid only while the event lives.
    const QString &nodeId() const { return m_nodeId; }

protected:
    explicit NodeDocumentChange(QString nodeId) : m_nodeId(std::move(nodeId)) {}
    QString m_nodeId;
};

// Equality includes the index: the same node inserted at 2 and at 3 makes two different changes.
class NodeInsertedEvent final : public NodeDocumentChange {
public:
    NodeInsertedEvent(QString nodeId, int insertionIndex)
        : NodeDocumentChange(std::move(nodeId)), m_index(insertionIndex) {}
    int insertionIndex() const { return m_index; }
    bool equals(const DocumentChange &other) const override;
    size_t hash() const override;
    QString toString() const override;
    // Static, so that changeAs() can read it from the class without an object; kind() returns the
    // same constant, which keeps the two in step.
    static constexpr DocumentChangeKind changeKind = DocumentChangeKind::nodeInserted;
    DocumentChangeKind kind() const override { return changeKind; }

private:
    int m_index;
};

class NodeMovedEvent final : public NodeDocumentChange {
public:
    // The indexes are stored as given, with no check of their range or that they differ.
    NodeMovedEvent(QString nodeId, int from, int to) : NodeDocumentChange(std::move(nodeId)), m_from(from), m_to(to) {}
    int from() const { return m_from; }
    int to() const { return m_to; }
    bool equals(const DocumentChange &other) const override;
    size_t hash() const override;
    QString toString() const override;
    static constexpr DocumentChangeKind changeKind = DocumentChangeKind::nodeMoved;
    DocumentChangeKind kind() const override { return changeKind; }

private:
    int m_from;
    int m_to;
};

class NodeRemovedEvent final : public NodeDocumentChange {
public:
    // The node is handed over along with its id, so code reading the event can still reach it
    // through removedNode().
    NodeRemovedEvent(QString nodeId, DocumentNodePtr removedNode)
        : NodeDocumentChange(std::move(nodeId)), m_removed(std::move(removedNode)) {}
    const DocumentNodePtr &removedNode() const { return m_removed; }
    // The removed node is not compared.
    bool equals(const DocumentChange &other) const override;
    size_t hash() const override;
    QString toString() const override;
    static constexpr DocumentChangeKind changeKind = DocumentChangeKind::nodeRemoved;
    DocumentChangeKind kind() const override { return changeKind; }

private:
    DocumentNodePtr m_removed;
};

// The content or metadata of a node changed.
class NodeChangeEvent : public NodeDocumentChange {
public:
    explicit NodeChangeEvent(QString nodeId) : NodeDocumentChange(std::move(nodeId)) {}
    bool equals(const DocumentChange &other) const override;
    size_t hash() const override;
    QString toString() const override;
    // Only a plain NodeChangeEvent answers nodeChanged; the text and attribution events override
    // this. Code looking for every change to a node's content must therefore test their kinds as
    // well. There is no changeKind here because the class is not final, and changeAs() refuses it.
    DocumentChangeKind kind() const override { return DocumentChangeKind::nodeChanged; }
};

class TextInsertionEvent final : public NodeChangeEvent {
public:
    // The text is taken by value and moved in, so a caller that passes a temporary or moves its
    // own text saves a copy.
    TextInsertionEvent(QString nodeId, int offset, AttributedText text)
        : NodeChangeEvent(std::move(nodeId)), m_offset(offset), m_text(std::move(text)) {}
    int offset() const { return m_offset; }
    const AttributedText &text() const { return m_text; }
    bool equals(const DocumentChange &other) const override;
    size_t hash() const override;
    QString toString() const override;
    static constexpr DocumentChangeKind changeKind = DocumentChangeKind::textInserted;
    DocumentChangeKind kind() const override { return changeKind; }

private:
    int m_offset;
    AttributedText m_text;
};

class TextDeletedEvent final : public NodeChangeEvent {
public:
    TextDeletedEvent(QString nodeId, int offset, AttributedText deletedText)
        : NodeChangeEvent(std::move(nodeId)), m_offset(offset), m_text(std::move(deletedText)) {}
    // Part of equality together with the text: deleting the same text at offset 0 and at offset 4
    // gives two unequal events.
    int offset() const { return m_offset; }
    const AttributedText &deletedText() const { return m_text; }
    bool equals(const DocumentChange &other) const override;
    size_t hash() const override;
    QString toString() const override;
    static constexpr DocumentChangeKind changeKind = DocumentChangeKind::textDeleted;
    DocumentChangeKind kind() const override { return changeKind; }

private:
    int m_offset;
    AttributedText m_text;
};

// The values enter AttributionChangeEvent::hash() as 0 and 1. Its toString() prints anything other
// than added as "removed", so a third value would need a case there.
enum class AttributionChange { added, removed };

class AttributionChangeEvent final : public NodeChangeEvent {
public:
    // start and end are the inclusive range the attributions were changed over.
    AttributionChangeEvent(QString nodeId, AttributionChange change, int start, int end, AttributionSet attributions)
        : NodeChangeEvent(std::move(nodeId)), m_change(change), m_start(start), m_end(end),
          m_attributions(std::move(attributions)) {}
    AttributionChange change() const { return m_change; }
    int start() const { return m_start; }
    // The last position changed, not the one after it: start 2 and end 5 cover four positions, and
    // equal start and end cover one.
    int end() const { return m_end; }
    const AttributionSet &attributions() const { return m_attributions; }
    bool equals(const DocumentChange &other) const override;
    size_t hash() const override;
    QString toString() const override;
    static constexpr DocumentChangeKind changeKind = DocumentChangeKind::attributionChanged;
    DocumentChangeKind kind() const override { return changeKind; }

private:
    AttributionChange m_change;
    int m_start;
    int m_end;
    AttributionSet m_attributions;
};

// The event that carries one document change through the edit pipeline.
class DocumentEdit final : public EditEvent {
public:
    // The change should not be null: documentChange() would pass the null on, but equals() and
    // toString() dereference it.
    explicit DocumentEdit(DocumentChangePtr change) : m_change(std::move(change)) {}
    const DocumentChangePtr &change() const { return m_change; }
    const DocumentChange *documentChange() const override { return m_change.get(); }
    bool equals(const EditEvent &other) const override;
    QString toString() const override { return QStringLiteral("DocumentEdit -> ") + m_change->toString(); }

private:
    DocumentChangePtr m_change;
};

// The change as one of the final change classes, or null; cheaper than a dynamic cast.
template <class Change> const Change *changeAs(const DocumentChange *change) {
    // A class that can be derived from is refused at compile time, since its subclasses report
    // other kinds and would be missed.
    static_assert(std::is_final_v<Change>, "only a final change class is known by its kind alone");
    // The null test comes first, so events without a change can be passed straight in. Asking for
    // a TextInsertionEvent when the change is a TextDeletedEvent compares textDeleted with
    // textInserted and gives null. The result is borrowed and must not outlive the change.
    return change && change->kind() == Change::changeKind ? static_cast<const Change *>(change) : nullptr;
}
// An event that carries no document change gives null here, just as a change of another class
// does.
template <class Change> const Change *changeAs(const EditEvent &event) { return changeAs<Change>(event.documentChange()); }

// Shorthand used by commands: wraps a change in a DocumentEdit.
template <class Change, class... Args> EditEventPtr documentEdit(Args &&...args) {
    // The arguments go to the constructor of Change: documentEdit<NodeMovedEvent>(id, 3, 0) logs a
    // move from 3 to 0. The result points to const, so the event is not altered once logged.
    return std::make_shared<DocumentEdit>(std::make_shared<Change>(std::forward<Args>(args)...));
}

// The document changes of one transaction, in the order they were logged.
class DocumentChangeLog {
public:
    // Takes over the list as it stands, keeping its order and any repeated changes.
    explicit DocumentChangeLog(std::vector<DocumentChangePtr> changes) : m_changes(std::move(changes)) {}
    const std::vector<DocumentChangePtr> &changes() const { return m_changes; }
    // Scans the list from the start on each call, so the cost grows with the length of the
    // transaction.
    bool wasNodeChanged(const QString &nodeId) const;

private:
    std::vector<DocumentChangePtr> m_changes;
};

} // namespace folivane
