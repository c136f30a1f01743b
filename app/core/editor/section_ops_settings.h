#pragma once
// Changes to an existing section: its layout (a free board of cards, or columns with a count),
// its appearance, its title, or any one key of its record. Each change is one undo step, taken
// even when the value stays the same, and ends with the common section epilogue. Switching to
// columns keeps the cards' boxes in the member records, so switching back puts the cards where
// they were. Ids that are not section headers change nothing.
#include "core/canvas/spatial_card_look.h"
#include "core/editor/metadata_json.h"

#include <QString>

#include <optional>

namespace zd {

class RichDocEditorState;

class SectionSettingsEdits {
public:
    explicit SectionSettingsEdits(RichDocEditorState &state) : m_state(state) {}

    void setSectionLayoutFree(const QString &headerId);
    // At most three columns, and no more than the section has members.
    void setSectionColumns(const QString &headerId, int columnCount);
    void setSectionAppearance(const QString &headerId, SpatialAppearance appearance);
    // Trimmed; a blank title removes the key.
    void setSectionTitle(const QString &headerId, const QString &title);
    // Sets (or, for none, removes) one key of the header's record.
    void setSectionAttr(const QString &headerId, const QString &key, const std::optional<Json> &value,
                        const QString &reason);

private:
    RichDocEditorState &m_state;
};

} // namespace zd
