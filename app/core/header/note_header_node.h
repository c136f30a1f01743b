#pragma once
// The virtual header block shown first in a note: a node carrying a snapshot of the note's header
// values (never part of the note's content), and the layout view model its component is built
// from.
#include "core/header/header_style.h"
#include "models/note/note_meta.h"

#include "folivane/layout/layout_view_model.h"
#include "folivane/model/document_node.h"

#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace zd {

inline const QString kNoteHeaderNodeId = QStringLiteral("__qx_virtual_header__");
inline const QString kNoteFooterNodeId = QStringLiteral("__qx_virtual_footer__");

class NoteHeaderNode final : public folivane::BlockNode {
public:
    struct Values {
        QVariantMap metadata;
        QString noteId;
        NoteKind kind = NoteKind::Note;
        QString title;
        QStringList tags;
        std::optional<qint64> createdMs;
        bool pinned = false;
        bool hasReminder = false;
        bool hasNp = false;
        bool hidden = false;
        qint64 backlinkCount = 0;
        HeaderStyle headerStyle = HeaderStyle::defaultStyle;
        std::optional<QString> subtitle;
        std::optional<QString> authorLine;
        std::optional<QString> abstractText;
        std::optional<QString> coverImageId;
        std::optional<QString> titleAlign;
    };
    explicit NoteHeaderNode(Values values);

    const Values &values() const { return m_values; }
    const QVariantMap &headerMetadata() const { return m_values.metadata; }
    const QString &noteId() const { return m_values.noteId; }
    NoteKind kind() const { return m_values.kind; }
    const QString &title() const { return m_values.title; }
    // A copy: changing it never changes the node.
    QStringList tags() const { return m_values.tags; }
    std::optional<qint64> createdMs() const { return m_values.createdMs; }
    bool pinned() const { return m_values.pinned; }
    bool hasReminder() const { return m_values.hasReminder; }
    bool hasNp() const { return m_values.hasNp; }
    bool hidden() const { return m_values.hidden; }
    qint64 backlinkCount() const { return m_values.backlinkCount; }
    HeaderStyle headerStyle() const { return m_values.headerStyle; }
    const std::optional<QString> &subtitle() const { return m_values.subtitle; }
    const std::optional<QString> &authorLine() const { return m_values.authorLine; }
    const std::optional<QString> &abstractText() const { return m_values.abstractText; }
    const std::optional<QString> &coverImageId() const { return m_values.coverImageId; }
    const std::optional<QString> &titleAlign() const { return m_values.titleAlign; }

    // Whether the other header node shows the same thing (metadata maps are not compared).
    bool hasEquivalentContent(const NoteHeaderNode &other) const;
    static bool listEquals(const QStringList &a, const QStringList &b);

    // No selection ever lies inside the header: always collapsed at the upstream edge.
    folivane::NodeSelection computeSelection(const folivane::NodePosition &base,
                                             const folivane::NodePosition &extent) const override;
    std::optional<QString> copyContent(const folivane::NodeSelection &selection) const override;
    // A copy whose own metadata map has the entries written into it.
    folivane::DocumentNodePtr copyWithAddedMetadata(const QVariantMap &entries) const override;
    QString typeName() const override { return QStringLiteral("NoteHeaderNode"); }

private:
    Values m_values;
};

// Builds the header node of an open note from its metadata record.
struct NoteHeaderInputs {
    QString noteId;
    QStringList tags;
    bool hasReminder = false;
    qint64 backlinkCount = 0;
};
std::shared_ptr<const NoteHeaderNode> noteHeaderNodeFromMeta(const NoteMeta &meta, const NoteHeaderInputs &inputs);
// The note file's base name without ".md.enc", ".enc" or ".md".
QString noteIdFromPath(const QString &path);

class NoteHeaderViewModel final : public folivane::SingleColumnLayoutComponentViewModel {
public:
    struct Values {
        QString noteId;
        QString title;
        QStringList tags;
        std::optional<qint64> createdMs;
        bool pinned = false;
        bool hasReminder = false;
        bool hidden = false;
        bool hasNp = false;
        qint64 backlinkCount = 0;
        std::optional<QString> paperColorHex;
        std::optional<QString> fontFamily;
        double topMargin = 0;
        double baseFontSize = 16.5;
        NoteKind kind = NoteKind::Note;
        HeaderStyle headerStyle = HeaderStyle::defaultStyle;
        std::optional<QString> subtitle;
        std::optional<QString> authorLine;
        std::optional<QString> abstractText;
        std::optional<QString> coverImageId;
        std::optional<QString> titleAlign;
    };
    NoteHeaderViewModel(QString nodeId, Values values);

    Values values;

    folivane::MutableComponentViewModelPtr copy() const override;
    // Node id and all values; tags element by element.
    bool equals(const folivane::SingleColumnLayoutComponentViewModel &other) const override;
    bool operator==(const NoteHeaderViewModel &other) const { return equals(other); }
    size_t hash() const override;
    size_t hashCode() const { return hash(); }
    static bool listEquals(const QStringList &a, const QStringList &b) { return NoteHeaderNode::listEquals(a, b); }
};

} // namespace zd
