#pragma once
// What the style tab needs from the editor pane that hosts it: the note's and the kind's
// stored style, the settings, and the places its changes go.
#include "core/header/header_style.h"
#include "core/page_style/page_style_values.h"
#include "core/settings/app_settings.h"
#include "models/note/note_meta.h"
#include "models/note/note_style_override.h"
#include "views/toolbox/toolbox_controller.h"

#include <optional>

namespace zd {

// The pane's side of the tab's writes.
class PageTabHost {
public:
    virtual ~PageTabHost() = default;
    // Stores the note's own override (empty: the note follows its kind and the settings)
    // and saves the note's settings. Called only when the note scope is available.
    virtual void handleNoteStyleChanged(const NoteStyleOverride &style) = 0;
    // Stores the style of the note's kind in the settings; none or an empty override
    // removes it. Called only when the kind scope is available.
    virtual void handleKindStyleChanged(const std::optional<NoteStyleOverride> &style) = 0;
    // New global settings, to be saved and applied.
    virtual void handleSettingsChanged(const AppSettings &settings) = 0;
    virtual void handleHeaderStyleChanged(HeaderStyle style) = 0;
    virtual void handleDropCapChanged(bool enabled) = 0;
    // The page layout for the global settings, to be saved and applied.
    virtual void handlePageLayoutChanged(const PageLayoutUpdate &layout) = 0;
    // Lays the locked note out again for the current page. Called only when the inputs say
    // the pane offers it.
    virtual void handleRelayoutLockedNote() = 0;
};

// What the pane hands the tab at every rebuild.
struct PageTabInputs {
    // The settings in effect for the note (global, kind and note applied).
    AppSettings effectiveSettings;
    AppSettings globalSettings;
    // The drawer's background colour.
    QString panelColorHex;
    HeaderStyle headerStyle = HeaderStyle::defaultStyle;
    bool dropCapEnabled = false;
    NoteKind kind = NoteKind::Note;
    std::optional<NoteStyleOverride> noteOverride;
    // The entry for the note's kind in the settings' kind themes.
    std::optional<NoteStyleOverride> kindStyle;
    bool noteScopeAvailable = false;
    bool kindScopeAvailable = false;
    // The controller's one-shot requests; may be null.
    ToolboxRequest<std::optional<StyleScope>> *scopeRequest = nullptr;
    ToolboxRequest<bool> *headerSegmentRequest = nullptr;
    bool hasPageInkLayout = false;
    // The pane can lay a locked note out again.
    bool relayoutAvailable = false;
    PageTabHost *host = nullptr;
};

} // namespace zd
