#pragma once
// The sticker panel's parts that live in widgets of their own: the user's material library tab
// and the strip of AI suggestions for the open note. The panel asks its provider for them; a
// panel without a provider, or a provider answering none, shows neither.
#include "core/stickers/sticker_pack.h"

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace zd {

using StickerPick = std::function<void(const StickerSpec &)>;

// What the library tab's content is given.
struct LibrarySectionInputs {
    StickerPack pack; // the library's own pack, as the tab holds it
    QColor ink;
    QColor muted;
    QString paperColorHex;
    StickerPick onPick;
    std::function<void()> onOpenVaultCenter; // empty when there is no vault centre to open
};

// What the AI suggestion strip is given.
struct AiSuggestionInputs {
    QString paperColorHex;
    std::optional<QString> noteTitle;
    std::optional<QString> noteContent;
    std::optional<QString> noteKind;
    StickerPick onPick;
};

class StickerPanelSections {
public:
    virtual ~StickerPanelSections() = default;
    // The library tab's content, owned by `parent`; none when the library cannot be shown.
    virtual QWidget *createLibrarySection(const LibrarySectionInputs &inputs, QWidget *parent) = 0;
    // The suggestion strip, owned by `parent`; none when AI cannot be used.
    virtual QWidget *createAiSuggestions(const AiSuggestionInputs &inputs, QWidget *parent) = 0;
};

} // namespace zd
