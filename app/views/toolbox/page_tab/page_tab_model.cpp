/*
 * Holds the values the style tab's controls show for one scope and writes edits back to where that
 * scope is stored. The global settings, the kind's style and the note's override are resolved into
 * one set of values; an edit changes that set, which is then turned back into an override or into
 * global settings and handed to the host. Writes also update the model's own copy of the inputs,
 * because later writes and override checks start from that copy. The functions that store call the
 * host without a null check, so their callers check it first.
 */
#include "views/toolbox/page_tab/page_tab_model.h"

#include "config/picker_config.h"
#include "theme/colors.h"

#include <QDateTime>

#include <algorithm>

namespace zd {

PageTabModel::PageTabModel(PageTabInputs inputs) : m_inputs(std::move(inputs)) {
    if (m_inputs.noteScopeAvailable)
        m_scope = StyleScope::note;
    m_values = resolvePageStyle(m_inputs.globalSettings, m_inputs.kindStyle, m_inputs.noteOverride, false, false);
    m_headerStyle = m_inputs.headerStyle;
    initPageLayout(false, false);
    m_dropCap = m_inputs.dropCapEnabled;
    m_presetStore = CustomPresetStore::read(m_inputs.effectiveSettings.editorCustomPresets);
    m_customPresets = m_presetStore.presets();
    // Requests come after the defaults: a scope request already waiting replaces the scope chosen
    // above and reads the values again through initForScope.
    listenToRequests();
    consumeScopeRequest(true);
    consumeHeaderSegmentRequest(true);
}

// The listeners capture this, so they are removed before the model goes. A request object that was
// passed in must therefore still exist when the model is destroyed.
PageTabModel::~PageTabModel() {
    if (m_inputs.scopeRequest)
        m_inputs.scopeRequest->listen(nullptr);
    if (m_inputs.headerSegmentRequest)
        m_inputs.headerSegmentRequest->listen(nullptr);
}

// The listeners ignore the value they are given; the consume functions read it from the request
// itself and clear it there.
void PageTabModel::listenToRequests() {
    if (m_inputs.scopeRequest)
        m_inputs.scopeRequest->listen([this](const std::optional<StyleScope> &) { consumeScopeRequest(false); });
    if (m_inputs.headerSegmentRequest)
        m_inputs.headerSegmentRequest->listen([this](const bool &) { consumeHeaderSegmentRequest(false); });
}

void PageTabModel::changed() {
    if (onChanged)
        onChanged();
}

// The old inputs are kept to find out what the pane really changed. A request that arrives with
// the new inputs can call onChanged before the final call at the end, so one setInputs may notify
// more than once.
void PageTabModel::setInputs(PageTabInputs inputs) {
    PageTabInputs old = std::move(m_inputs);
    m_inputs = std::move(inputs);
    // These compare pointers, not values. A request object seen for the first time may already
    // hold a value set before anyone listened, so it is consumed once below; for an unchanged
    // object the listener does that work.
    const bool newScopeRequest = old.scopeRequest != m_inputs.scopeRequest;
    const bool newHeaderRequest = old.headerSegmentRequest != m_inputs.headerSegmentRequest;
    if (newScopeRequest && old.scopeRequest)
        old.scopeRequest->listen(nullptr);
    if (newHeaderRequest && old.headerSegmentRequest)
        old.headerSegmentRequest->listen(nullptr);
    listenToRequests();
    if (newScopeRequest)
        consumeScopeRequest(false);
    if (newHeaderRequest)
        consumeHeaderSegmentRequest(false);

    // The old side already contains the styles the tab itself stored, so a pane handing the same
    // styles back makes no difference in the last two tests. The tab does not change its copy of
    // effectiveSettings.
    if (!(old.effectiveSettings == m_inputs.effectiveSettings) ||
        canonicalStyleText(old.noteOverride) != canonicalStyleText(m_inputs.noteOverride) ||
        canonicalStyleText(old.kindStyle) != canonicalStyleText(m_inputs.kindStyle)) {
        // Read for the scope shown: the global scope must not show a kind's or a note's page.
        initPageLayout(m_scope != StyleScope::note, m_scope == StyleScope::global);
    }
    // Compared with the previous input, not with the value shown, so a choice made in the tab
    // survives inputs that have not caught up. If the input was A and the user picked B, another A
    // leaves B in place.
    if (old.headerStyle != m_inputs.headerStyle)
        m_headerStyle = m_inputs.headerStyle;
    if (old.dropCapEnabled != m_inputs.dropCapEnabled)
        m_dropCap = m_inputs.dropCapEnabled;
    if (!scopeAvailable(m_scope)) {
        m_scope = StyleScope::global;
        initForScope();
    }
    changed();
}

// Global is in the list unconditionally, which is what lets setInputs fall back to it when the
// scope shown disappears.
QList<StyleScope> PageTabModel::availableScopes() const {
    QList<StyleScope> scopes{StyleScope::global};
    if (m_inputs.kindScopeAvailable)
        scopes << StyleScope::kind;
    if (m_inputs.noteScopeAvailable)
        scopes << StyleScope::note;
    return scopes;
}

bool PageTabModel::scopeAvailable(StyleScope scope) const { return availableScopes().contains(scope); }

// Choosing the scope already shown is not skipped: the values are read again and a pending preset
// revert is forgotten.
void PageTabModel::selectScope(StyleScope scope) {
    if (!scopeAvailable(scope))
        return;
    m_scope = scope;
    initForScope();
    changed();
}

// Valid segments run from 0 to kPageSegmentCount - 1, so 4 is accepted and 5 is refused.
bool PageTabModel::segmentShown(int segment) {
    return segment >= 0 && segment < kPageSegmentCount;
}

void PageTabModel::selectSegment(int segment) {
    if (!segmentShown(segment) || segment == m_segment)
        return;
    m_segment = segment;
    changed();
}

void PageTabModel::selectHeaderStyle(HeaderStyle style) {
    m_headerStyle = style;
    changed();
    if (m_inputs.host)
        m_inputs.host->handleHeaderStyleChanged(m_headerStyle);
}

void PageTabModel::updateHeaderDensity(HeaderDensity density) {
    m_headerDensity = density;
    changed();
    if (!m_inputs.host)
        return;
    // Starts from the tab's copy of the settings and puts the result back there before telling the
    // host. Without that, the next settings write from the tab would carry the old density.
    AppSettings next = m_inputs.globalSettings;
    next.headerDensity = headerDensityId(density);
    m_inputs.globalSettings = next;
    m_inputs.host->handleSettingsChanged(next);
}

void PageTabModel::setDropCap(bool enabled) {
    m_dropCap = enabled;
    changed();
    if (m_inputs.host)
        m_inputs.host->handleDropCapChanged(enabled);
}

// The snapshot holds values of the scope being left, so it is dropped; a later revert would
// otherwise write them into the new scope. The note scope resolves all three levels, the kind
// scope skips the note, and the global scope skips both.
void PageTabModel::initForScope() {
    m_snapshot.reset();
    m_activePresetId.reset();
    const bool skipNote = m_scope != StyleScope::note;
    const bool skipKind = m_scope == StyleScope::global;
    m_values = resolvePageStyle(m_inputs.globalSettings, m_inputs.kindStyle, m_inputs.noteOverride, skipNote, skipKind);
    initPageLayout(skipNote, skipKind);
}

// Writes into m_values, so it must follow any assignment of the whole struct, as in initForScope.
// The density ignores the skip flags because it is read from the global settings in every scope.
void PageTabModel::initPageLayout(bool skipNote, bool skipKind) {
    resolvePageLayout(m_values, m_inputs.globalSettings, m_inputs.kindStyle, m_inputs.noteOverride, skipNote, skipKind);
    m_headerDensity = HeaderDensityExtension::fromId(m_inputs.globalSettings.headerDensity);
    // The zd:: is needed: inside the class the plain name finds the member marginsLinked(), which
    // takes no argument.
    m_marginsLinked = zd::marginsLinked(m_values);
}

void PageTabModel::editPageLayout(const std::function<void(PageStyleValues &)> &change) {
    change(m_values);
    notifyPageLayoutUpdate();
    changed();
}

// Unlinking changes the flag alone; the margins stay as they are and nothing is stored. Linking
// margins of 10, 20, 30 and 20 mm sets all four to 80 / 4 = 20 mm.
void PageTabModel::setMarginsLinked(bool linked) {
    m_marginsLinked = linked;
    if (!linked) {
        changed();
        return;
    }
    editPageLayout([](PageStyleValues &v) {
        const double mean = (v.pageMarginTopMm + v.pageMarginRightMm + v.pageMarginBottomMm + v.pageMarginLeftMm) / 4;
        v.pageMarginTopMm = v.pageMarginRightMm = v.pageMarginBottomMm = v.pageMarginLeftMm = mean;
    });
}

void PageTabModel::setPageLayoutExpanded(bool expanded) {
    m_pageLayoutExpanded = expanded;
    changed();
}

bool PageTabModel::showsLayoutLock() const {
    return m_scope == StyleScope::note && m_inputs.hasPageInkLayout && m_inputs.relayoutAvailable;
}

// Checks that the pane offers the action, but not the scope or the ink layout; those are tested in
// showsLayoutLock for the view.
void PageTabModel::relayoutLockedNote() {
    if (m_inputs.host && m_inputs.relayoutAvailable)
        m_inputs.host->handleRelayoutLockedNote();
}

// An override is built against the levels beneath it: kind and global settings for a note, global
// settings alone for a kind. After a kind or global write the note's override is emptied, so that
// the note follows the value just set. A global write leaves the kind's style in place.
void PageTabModel::notifyPageLayoutUpdate() {
    if (!m_inputs.host)
        return;
    switch (m_scope) {
    case StyleScope::note:
        if (m_inputs.noteScopeAvailable)
            storeNote(withUneditedFields(overrideFromValues(m_values, m_inputs.kindStyle, m_inputs.globalSettings),
                                         m_inputs.noteOverride));
        else
            applyPageLayoutToGlobal();
        break;
    case StyleScope::kind:
        if (m_inputs.kindScopeAvailable)
            storeKind(withUneditedFields(overrideFromValues(m_values, std::nullopt, m_inputs.globalSettings),
                                         m_inputs.kindStyle));
        if (m_inputs.noteScopeAvailable)
            storeNote(NoteStyleOverride{});
        break;
    case StyleScope::global:
        applyPageLayoutToGlobal();
        if (m_inputs.noteScopeAvailable)
            storeNote(NoteStyleOverride{});
        break;
    }
}

void PageTabModel::applyPageLayoutToGlobal() {
    const PageLayoutUpdate layout = pageLayoutOf(m_values);
    // The pane writes these into the settings; the tab's copy follows, so that a later
    // settings change from the tab keeps them.
    AppSettings &g = m_inputs.globalSettings;
    // A field added to PageLayoutUpdate has to be copied here too, or the next full settings write
    // from the tab would send its old value.
    g.pageSizeMode = layout.sizeMode;
    g.pagePaperPreset = layout.paperPreset;
    g.pageOrientation = layout.orientation;
    g.pageMarginMm = layout.marginMm;
    g.pageMarginTopMm = layout.marginTopMm;
    g.pageMarginRightMm = layout.marginRightMm;
    g.pageMarginBottomMm = layout.marginBottomMm;
    g.pageMarginLeftMm = layout.marginLeftMm;
    g.pageWidthMm = layout.widthMm;
    g.pageHeightMm = layout.heightMm;
    g.pageLimitLineWidth = layout.limitLineWidth;
    m_inputs.host->handlePageLayoutChanged(layout);
}

void PageTabModel::consumeScopeRequest(bool duringInit) {
    auto *request = m_inputs.scopeRequest;
    if (!request || !request->value())
        return;
    // Taken before the request is cleared. Clearing comes before acting, so a nested call from the
    // listener would find no value and return, and a request for an unavailable scope is used up
    // instead of waiting.
    const StyleScope wanted = *request->value();
    request->set(std::nullopt);
    if (!scopeAvailable(wanted))
        return;
    m_scope = wanted;
    initForScope();
    if (!duringInit)
        changed();
}

// For this request false means that nothing is asked, so setting false marks it as used.
void PageTabModel::consumeHeaderSegmentRequest(bool duringInit) {
    auto *request = m_inputs.headerSegmentRequest;
    if (!request || !request->value())
        return;
    request->set(false);
    m_segment = kSegmentHeader;
    if (!duringInit)
        changed();
}

void PageTabModel::edit(const std::function<void(PageStyleValues &)> &change) {
    change(m_values);
    // Clamped before storing, so a font size out of range reaches neither the host nor the
    // controls.
    m_values.fontSize = std::clamp(m_values.fontSize, kMinPageFontSize, kMaxPageFontSize);
    // Stored first, so that the redrawn controls mark what the scope now holds.
    notifyUpdate();
    changed();
}

// The stored argument must be the override of the level being written; another level's would copy
// its rhythm and font into this one. With nothing stored yet, the built override passes through
// unchanged.
NoteStyleOverride PageTabModel::withUneditedFields(NoteStyleOverride built,
                                                   const std::optional<NoteStyleOverride> &stored) const {
    // The block rhythm and body font are not edited here; a write keeps what is stored.
    if (stored) {
        built.blockRhythm = stored->blockRhythm;
        built.bodyFont = stored->bodyFont;
    }
    return built;
}

// The copy is updated first, so fieldOverridden and the next write see the new override. A cleared
// note is held as a present but empty override, not as nullopt.
void PageTabModel::storeNote(const NoteStyleOverride &style) {
    m_inputs.noteOverride = style;
    m_inputs.host->handleNoteStyleChanged(style);
}

// An empty override counts as no style both in the settings map and for the host, while
// m_inputs.kindStyle keeps it as given. All three places must be changed together.
void PageTabModel::storeKind(const std::optional<NoteStyleOverride> &style) {
    m_inputs.kindStyle = style;
    // The pane keeps the kind's style in the settings; the tab's copy follows, so that a
    // later settings change from the tab does not bring the old style back.
    if (style && !style->isEmpty())
        m_inputs.globalSettings.kindThemes.insert(noteKindName(m_inputs.kind), JsonBox(style->toJson()));
    else
        m_inputs.globalSettings.kindThemes.remove(noteKindName(m_inputs.kind));
    m_inputs.host->handleKindStyleChanged(style && !style->isEmpty() ? style : std::nullopt);
}

// Routes by scope as notifyPageLayoutUpdate does, except that the global level is written as
// complete settings, not as a page layout.
void PageTabModel::notifyUpdate() {
    if (!m_inputs.host)
        return;
    switch (m_scope) {
    case StyleScope::note:
        if (m_inputs.noteScopeAvailable)
            storeNote(withUneditedFields(overrideFromValues(m_values, m_inputs.kindStyle, m_inputs.globalSettings),
                                         m_inputs.noteOverride));
        else
            applyToGlobal();
        break;
    case StyleScope::kind:
        if (m_inputs.kindScopeAvailable)
            storeKind(withUneditedFields(overrideFromValues(m_values, std::nullopt, m_inputs.globalSettings),
                                         m_inputs.kindStyle));
        if (m_inputs.noteScopeAvailable)
            storeNote(NoteStyleOverride{});
        break;
    case StyleScope::global:
        applyToGlobal();
        if (m_inputs.noteScopeAvailable)
            storeNote(NoteStyleOverride{});
        break;
    }
}

// A density passed in travels in the same settings write as the values, so the host gets one call
// instead of two. Without one, the density already in the settings stays.
void PageTabModel::applyToGlobal(std::optional<HeaderDensity> density) {
    AppSettings next = globalWithValues(m_inputs.globalSettings, m_values);
    if (density)
        next.headerDensity = headerDensityId(*density);
    m_inputs.globalSettings = next;
    m_inputs.host->handleSettingsChanged(next);
}

// The global scope has no level beneath it to inherit from, so there is nothing to clear.
void PageTabModel::clearFieldInCurrentScope(const QString &key) {
    if (!m_inputs.host || m_scope == StyleScope::global)
        return;
    if (m_scope == StyleScope::note) {
        if (!m_inputs.noteScopeAvailable)
            return;
        NoteStyleOverride style = m_inputs.noteOverride.value_or(NoteStyleOverride{});
        if (!clearOverrideField(style, key))
            return;
        storeNote(style);
    } else {
        if (!m_inputs.kindScopeAvailable)
            return;
        NoteStyleOverride style = m_inputs.kindStyle.value_or(NoteStyleOverride{});
        if (!clearOverrideField(style, key))
            return;
        storeKind(style);
    }
    // Must come after the store: it resolves from the copies that storeNote or storeKind has just
    // updated, which is how the inherited value appears.
    initForScope();
    changed();
}

bool PageTabModel::fieldOverridden(const QString &key) const {
    std::optional<NoteStyleOverride> level;
    if (m_scope == StyleScope::note)
        level = m_inputs.noteOverride;
    else if (m_scope == StyleScope::kind)
        level = m_inputs.kindStyle;
    if (!level)
        return false;
    // Clears the key in a copy and compares: if the copy now differs, the field was set. The
    // clearing has to stay on the left of the && so that it runs before the comparison.
    NoteStyleOverride without = *level;
    return clearOverrideField(without, key) && !(without == *level);
}

// Built-in presets come first, so findActivePresetName reports a built-in one when a custom preset
// has the same look.
std::vector<EditorThemePreset> PageTabModel::themePresets() const {
    std::vector<EditorThemePreset> all = builtInThemePresets(presetsUseChineseFonts());
    all.insert(all.end(), m_customPresets.begin(), m_customPresets.end());
    return all;
}

EditorThemePreset::Look PageTabModel::currentLook() const {
    const PageStyleValues &v = m_values;
    EditorThemePreset::Look look;
    look.fontColorHex = v.fontColorHex;
    // The default font is left unset in the look, and takeValuesOf turns an unset family back into
    // the default. Page layout, header style, density and drop cap are not filled in, so changing
    // them does not stop a preset from counting as applied.
    if (v.selectedFont != PickerConfig::defaultFont())
        look.fontFamily = v.selectedFont;
    look.ligature = v.ligature;
    look.lineColorHex = v.lineColorHex;
    look.lineStyle = v.lineStyle;
    look.fontSize = v.fontSize;
    look.lineHeight = v.lineHeight;
    look.lined = v.lined;
    look.paperColorHex = v.paperColorHex;
    look.paperStyle = v.paperStyle;
    look.textAlign = v.textAlign;
    return look;
}

bool PageTabModel::presetApplied(const EditorThemePreset &preset) const { return preset.matchesAll(currentLook()); }

// The id singles out the preset tapped last when several share a look. An edit that changes the
// look ends the match, so the next tap applies the preset again instead of reverting.
bool PageTabModel::presetRevertible(const EditorThemePreset &preset) const {
    return presetApplied(preset) && m_snapshot && m_activePresetId == preset.id;
}

std::optional<QString> PageTabModel::findActivePresetName() const {
    const EditorThemePreset::Look look = currentLook();
    for (const EditorThemePreset &p : themePresets())
        if (p.matchesAll(look))
            return p.name;
    return std::nullopt;
}

// Unlike a look, this also records header style, density and drop cap, so a revert restores them.
// Page size and margins are not recorded and stay as they are. The id is the current time in
// milliseconds times 1000, as text; deleteCustomPreset finds the preset by it.
EditorThemePreset PageTabModel::currentAsPreset(const QString &name) const {
    EditorThemePreset p;
    p.id = QString::number(QDateTime::currentMSecsSinceEpoch() * 1000);
    p.name = name;
    p.paperStyle = m_values.paperStyle;
    p.paperColorHex = m_values.paperColorHex;
    p.lineColorHex = m_values.lineColorHex;
    p.lineStyle = m_values.lineStyle;
    p.fontColorHex = m_values.fontColorHex;
    p.fontSize = m_values.fontSize;
    p.lineHeight = m_values.lineHeight;
    p.lined = m_values.lined;
    p.ligature = m_values.ligature;
    p.textAlign = m_values.textAlign;
    p.dropCap = m_dropCap;
    p.fontFamily = currentLook().fontFamily;
    p.headerStyleId = headerStyleId(m_headerStyle);
    p.headerDensityId = headerDensityId(m_headerDensity);
    p.isBuiltIn = false;
    return p;
}

void PageTabModel::takeValuesOf(const EditorThemePreset &p) {
    m_values.paperStyle = p.paperStyle;
    m_values.paperColorHex = p.paperColorHex;
    m_values.lineColorHex = p.lineColorHex;
    m_values.lineStyle = p.lineStyle;
    m_values.fontColorHex = p.fontColorHex;
    // Presets do not pass through edit(), so the font size limits are applied here as well.
    m_values.fontSize = std::clamp(p.fontSize, kMinPageFontSize, kMaxPageFontSize);
    m_values.lineHeight = p.lineHeight;
    m_values.lined = p.lined;
    m_values.ligature = p.ligature;
    m_values.textAlign = p.textAlign;
    m_values.selectedFont = p.fontFamily.value_or(PickerConfig::defaultFont());
    m_headerStyle = HeaderStyleExtension::fromId(p.headerStyleId).value_or(HeaderStyle::defaultStyle);
    m_headerDensity = HeaderDensityExtension::fromId(p.headerDensityId);
    m_dropCap = p.dropCap;
}

void PageTabModel::tapPreset(const EditorThemePreset &preset) {
    if (presetRevertible(preset)) {
        // Copied out before the reset destroys the snapshot.
        const EditorThemePreset before = *m_snapshot;
        m_snapshot.reset();
        m_activePresetId.reset();
        takeValuesOf(before);
    } else {
        // Taken once and kept while presets are tried in turn. Starting from S, tapping A and then
        // B keeps S as the snapshot, and a second tap on B returns to S, not to A.
        if (!m_snapshot)
            m_snapshot = currentAsPreset(QStringLiteral("_snapshot"));
        m_activePresetId = preset.id;
        takeValuesOf(preset);
        m_segment = kSegmentPresets;
    }
    publishPreset();
    changed();
}

void PageTabModel::publishPreset() {
    if (!m_inputs.host)
        return;
    // The density lives in the global settings: in the global scope it goes with the same
    // settings change, otherwise it follows on the tab's settings as they now stand.
    if (m_scope == StyleScope::global) {
        applyToGlobal(m_headerDensity);
        if (m_inputs.noteScopeAvailable)
            storeNote(NoteStyleOverride{});
    } else {
        // Runs before the density write because storeKind may change kindThemes in the tab's
        // settings; a copy made earlier would send the kind's old style back to the host.
        notifyUpdate();
        if (m_inputs.globalSettings.headerDensity != headerDensityId(m_headerDensity)) {
            AppSettings next = m_inputs.globalSettings;
            next.headerDensity = headerDensityId(m_headerDensity);
            m_inputs.globalSettings = next;
            m_inputs.host->handleSettingsChanged(next);
        }
    }
    m_inputs.host->handleHeaderStyleChanged(m_headerStyle);
    m_inputs.host->handleDropCapChanged(m_dropCap);
}

// Custom presets go into the global settings whatever scope is shown. Without a host, the new
// preset lasts only as long as this model.
void PageTabModel::saveCustomPreset(const QString &name) {
    std::vector<EditorThemePreset> next = m_customPresets;
    next.push_back(currentAsPreset(name));
    m_customPresets = next;
    changed();
    if (!m_inputs.host)
        return;
    AppSettings settings = m_inputs.globalSettings;
    settings.editorCustomPresets = m_presetStore.textFor(m_customPresets);
    m_inputs.globalSettings = settings;
    m_inputs.host->handleSettingsChanged(settings);
}

// Filters into a separate list because id may refer to a string inside m_customPresets; it is not
// read after that list is replaced. An unknown id leaves the list as it was, but the settings are
// still written.
void PageTabModel::deleteCustomPreset(const QString &id) {
    std::vector<EditorThemePreset> next;
    std::copy_if(m_customPresets.begin(), m_customPresets.end(), std::back_inserter(next),
                 [&](const EditorThemePreset &p) { return p.id != id; });
    m_customPresets = next;
    changed();
    if (!m_inputs.host)
        return;
    AppSettings settings = m_inputs.globalSettings;
    settings.editorCustomPresets = m_presetStore.textFor(m_customPresets);
    m_inputs.globalSettings = settings;
    m_inputs.host->handleSettingsChanged(settings);
}

QColor PageTabModel::surfaceColor() const {
    QColor c = colorOfHex(m_values.paperColorHex);
    const QColor panel = colorOfHex(m_inputs.panelColorHex);
    // White paper with a black panel gives the panel's colour, while dark paper keeps its own. An
    // empty panel colour is ruled out before its lightness is tested.
    if (isLightColor(c) && !m_inputs.panelColorHex.isEmpty() && !isLightColor(panel))
        c = panel;
    return c;
}

QColor PageTabModel::inkColor() const {
    // The opacities work out as 255 * 0.87 = 221.85, rounded to 222, for black ink and 255 * 0.9 =
    // 229.5, rounded to 230, for white.
    return isLightColor(surfaceColor()) ? QColor(0, 0, 0, qRound(255 * 0.87)) : QColor(255, 255, 255, qRound(255 * 0.9));
}

QColor PageTabModel::accentColor() const { return getHighContrastInkColor(surfaceColor()); }

// An exact match: any other text in the setting, including different capitals, counts as not
// modern.
bool PageTabModel::modernLayout() const { return m_inputs.effectiveSettings.editorLayoutMode == QLatin1String("modern"); }

} // namespace zd
