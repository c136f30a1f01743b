#pragma once
// The style tab's live state: the scope shown, the visible segment, the values of every
// control for that scope, and the presets. Every change goes back into the scope shown:
// the note's override, the kind's style or the global settings.
#include "core/page_style/editor_theme_preset.h"
#include "core/page_style/page_style_values.h"
#include "views/toolbox/page_tab/page_tab_host.h"

#include <QList>

#include <functional>
#include <optional>

namespace zd {

enum PageSegment : int { kSegmentPresets = 0, kSegmentHeader = 1, kSegmentPaper = 2, kSegmentText = 3, kSegmentDecoration = 4 };
inline constexpr int kPageSegmentCount = 5;

class PageTabModel {
public:
    explicit PageTabModel(PageTabInputs inputs);
    ~PageTabModel();
    PageTabModel(const PageTabModel &) = delete;
    PageTabModel &operator=(const PageTabModel &) = delete;

    // Told after every change the view has to show.
    std::function<void()> onChanged;

    const PageTabInputs &inputs() const { return m_inputs; }
    // New inputs from the pane: the controls keep their values unless the stored styles or
    // the settings in effect changed (then the page layout is read again) or the scope
    // shown is gone.
    void setInputs(PageTabInputs inputs);

    StyleScope scope() const { return m_scope; }
    QList<StyleScope> availableScopes() const;
    bool scopeAvailable(StyleScope scope) const;
    // Shows `scope` with its values read afresh.
    void selectScope(StyleScope scope);
    int segment() const { return m_segment; }
    // Whether the tab has the segment (the others stay hidden).
    static bool segmentShown(int segment);
    void selectSegment(int segment);

    const PageStyleValues &values() const { return m_values; }
    HeaderStyle headerStyle() const { return m_headerStyle; }
    HeaderDensity headerDensity() const { return m_headerDensity; }
    bool dropCapEnabled() const { return m_dropCap; }

    // The header belongs to the note whatever the scope; the density to the global settings.
    void selectHeaderStyle(HeaderStyle style);
    void updateHeaderDensity(HeaderDensity density);
    void setDropCap(bool enabled);

    // A page layout control's change: stored in the scope shown, the global settings taking
    // it as a page layout.
    void editPageLayout(const std::function<void(PageStyleValues &)> &change);
    bool marginsLinked() const { return m_marginsLinked; }
    // Linking sets the four margins to their mean and stores them.
    void setMarginsLinked(bool linked);
    bool pageLayoutExpanded() const { return m_pageLayoutExpanded; }
    void setPageLayoutExpanded(bool expanded);
    // The lock notice shows: this note's scope, a page-ink layout and a pane that re-lays out.
    bool showsLayoutLock() const;
    void relayoutLockedNote();

    // A control's change: the values edited, then stored in the scope shown.
    void edit(const std::function<void(PageStyleValues &)> &change);
    // The "clear this override" action for a field key; then the inherited value shows.
    void clearFieldInCurrentScope(const QString &key);
    // Whether the field's indicator shows: the kind's style (kind scope) or the note's
    // override (note scope) sets it.
    bool fieldOverridden(const QString &key) const;

    // Presets.
    std::vector<EditorThemePreset> themePresets() const;
    const std::vector<EditorThemePreset> &customPresets() const { return m_customPresets; }
    EditorThemePreset::Look currentLook() const;
    bool presetApplied(const EditorThemePreset &preset) const;
    // The applied preset a second tap turns back.
    bool presetRevertible(const EditorThemePreset &preset) const;
    std::optional<QString> findActivePresetName() const;
    EditorThemePreset currentAsPreset(const QString &name) const;
    // A tap on a preset card: applies it, or reverts when it is the one applied last.
    void tapPreset(const EditorThemePreset &preset);
    void saveCustomPreset(const QString &name);
    void deleteCustomPreset(const QString &id);
    bool hasSnapshot() const { return m_snapshot.has_value(); }
    std::optional<QString> activePresetId() const { return m_activePresetId; }

    // The colours of the tab: the paper colour (or the panel's when the paper is light and
    // the panel dark), the ink and the accent on it.
    QColor surfaceColor() const;
    QColor inkColor() const;
    QColor accentColor() const;
    bool modernLayout() const;

private:
    void initForScope();
    void notifyUpdate();
    void applyToGlobal(std::optional<HeaderDensity> density = std::nullopt);
    void notifyPageLayoutUpdate();
    void applyPageLayoutToGlobal();
    void initPageLayout(bool skipNote, bool skipKind);
    void storeNote(const NoteStyleOverride &style);
    void storeKind(const std::optional<NoteStyleOverride> &style);
    void takeValuesOf(const EditorThemePreset &preset);
    // Hands an applied preset's text, paper and header choices to the pane.
    void publishPreset();
    void consumeScopeRequest(bool duringInit);
    void consumeHeaderSegmentRequest(bool duringInit);
    void listenToRequests();
    void changed();
    // The stored override of the scope shown, with the fields the tab does not edit kept.
    NoteStyleOverride withUneditedFields(NoteStyleOverride built, const std::optional<NoteStyleOverride> &stored) const;

    PageTabInputs m_inputs;
    StyleScope m_scope = StyleScope::global;
    int m_segment = kSegmentPresets;
    PageStyleValues m_values;
    HeaderStyle m_headerStyle = HeaderStyle::defaultStyle;
    HeaderDensity m_headerDensity = HeaderDensity::comfortable;
    bool m_dropCap = false;
    bool m_marginsLinked = true;
    bool m_pageLayoutExpanded = true;
    CustomPresetStore m_presetStore;
    std::vector<EditorThemePreset> m_customPresets;
    std::optional<EditorThemePreset> m_snapshot;
    std::optional<QString> m_activePresetId;
};

} // namespace zd
