#pragma once
// What a free section of the open document gives its JSON Canvas file: its cards (the card
// runs whose Markdown is not blank), each card's box, laid-out height, colour, frame and text,
// and the connectors between them. Images stand for their alternative text and attachments for
// their name. The document is only read.
#include "core/editor/section_json_canvas.h"

#include "folivane/model/document_node.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zd {

class RichDocEditorState;

// What the editor's view lends the section commands of the controller.
class SectionViewCommands {
public:
    virtual ~SectionViewCommands() = default;
    // Saves the free section around the caret as a JSON Canvas file, asking where; false (and
    // nothing asked) when the caret is not in a free section.
    virtual bool exportCurrentSectionJsonCanvas() = 0;
    // The same for the section headed by `headerId` (chosen from its own menus); false when it
    // is no free section with cards.
    virtual bool exportSectionJsonCanvasOf(const QString &headerId) = 0;
};

// The texts that stand for an image without alternative text and an attachment without a name.
struct SectionCanvasLabels {
    QString image;
    QString attachment;
};

class SectionCanvasBuild {
public:
    // `heightOf`: a card's laid-out height in storage units, none when it is not laid out.
    SectionCanvasBuild(RichDocEditorState &state, SectionCanvasLabels labels,
                       std::function<std::optional<double>(const QString &cardId)> heightOf)
        : m_state(state), m_labels(std::move(labels)), m_heightOf(std::move(heightOf)) {}

    // None unless the id is a section header with attributes and at least one member. Raises
    // FormatError for a box the file format cannot hold.
    std::optional<Json> buildSectionJsonCanvas(const QString &headerId) const;
    // The Markdown of one card's members, trimmed and cleaned for the file.
    QString jsonCanvasCardText(const QStringList &memberIds) const;
    // An attachment's text, else the last part of its resource path, else the label.
    QString jsonCanvasAssetLabel(const folivane::DocumentNodePtr &node) const;
    // The free section holding the caret; none without a caret or outside free sections.
    std::optional<QString> currentFreeSection() const;

private:
    RichDocEditorState &m_state;
    SectionCanvasLabels m_labels;
    std::function<std::optional<double>(const QString &)> m_heightOf;
};

} // namespace zd
