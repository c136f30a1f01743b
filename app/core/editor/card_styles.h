#pragma once
// The look of a free card: its colour, frame, shape and, for an image card, where its caption
// goes, kept as texts in the record of the card's head block. A style change is one undo step
// and leaves the card leading (no "follow"); a change that alters nothing records nothing. The
// last style picked in a section is remembered for the cards made in it later. Also what the
// card's style menu shows and what its choices do.
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace zd {

class RichDocEditorState;

// What the card style menu offers for one card, read when it opens.
struct CardStyleMenuModel {
    QString cardId;
    QStringList run;
    // The caret's block when it lies in the card below its head.
    std::optional<QString> splitPoint;
    bool mergeAllowed = false;
    bool imageCard = false;
    std::optional<QString> color;
    // One of the seven frame names, none for anything else.
    std::optional<QString> frame;
    // "rounded" when none is stored.
    QString shape;
    std::optional<QString> preset;
    // "top", "left" or "right"; none: below.
    std::optional<QString> caption;
};

class SectionCardStyles {
public:
    explicit SectionCardStyles(RichDocEditorState &state) : m_state(state) {}

    using Changes = std::vector<std::pair<QString, std::optional<QString>>>;
    // A value of none removes the key.
    void setStyle(const QString &cardId, const QString &key, const std::optional<QString> &value);
    void setStyles(const QString &cardId, const Changes &changes);
    // The card's present colour, frame and shape (those that are texts) kept for its section.
    void rememberCardStyle(const QString &cardId);
    // The text of the key in the node's record; none otherwise.
    std::optional<QString> memberSpatialString(const QString &nodeId, const QString &key) const;

    CardStyleMenuModel menuModel(const QString &cardId) const;
    // Runs a chosen menu value ("action:argument") for the card; a value without ":" does nothing.
    void applyMenuChoice(const QString &cardId, const QString &value);

private:
    RichDocEditorState &m_state;
};

} // namespace zd
