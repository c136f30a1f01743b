#pragma once
// The virtual footer block shown last in a note: the links between this note and other notes,
// one list of the notes that link here and one of the notes this one links to. Never part of
// the note's content.
#include "core/header/note_header_node.h"

#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace zd {

// One row of a footer list.
struct BacklinkEntry {
    QString noteId;
    // The linked note's title; its id when the note was not found.
    QString title;
    // The block the link points at, when it names one.
    std::optional<QString> targetBlockId;
    bool exists = true;
    bool operator==(const BacklinkEntry &) const = default;
};

class NoteFooterNode final : public folivane::BlockNode {
public:
    NoteFooterNode(QString noteId, std::vector<BacklinkEntry> incoming, std::vector<BacklinkEntry> outgoing,
                   QVariantMap metadata = {});

    const QString &noteId() const { return m_noteId; }
    // Copies: changing them never changes the node.
    std::vector<BacklinkEntry> incomingLinks() const { return m_incoming; }
    std::vector<BacklinkEntry> outgoingLinks() const { return m_outgoing; }
    const QVariantMap &footerMetadata() const { return m_metadata; }

    folivane::NodeSelection computeSelection(const folivane::NodePosition &base,
                                             const folivane::NodePosition &extent) const override;
    std::optional<QString> copyContent(const folivane::NodeSelection &selection) const override;
    folivane::DocumentNodePtr copyWithAddedMetadata(const QVariantMap &entries) const override;
    QString typeName() const override { return QStringLiteral("NoteFooterNode"); }

private:
    QString m_noteId;
    std::vector<BacklinkEntry> m_incoming;
    std::vector<BacklinkEntry> m_outgoing;
    QVariantMap m_metadata;
};

class NoteFooterViewModel final : public folivane::SingleColumnLayoutComponentViewModel {
public:
    struct Values {
        QString noteId;
        std::vector<BacklinkEntry> incoming;
        std::vector<BacklinkEntry> outgoing;
        QString paperColorHex;
        QString fontColorHex;
        bool operator==(const Values &) const = default;
    };
    explicit NoteFooterViewModel(Values values);

    Values values;

    folivane::MutableComponentViewModelPtr copy() const override;
    bool equals(const folivane::SingleColumnLayoutComponentViewModel &other) const override;
    size_t hash() const override;
};

} // namespace zd
