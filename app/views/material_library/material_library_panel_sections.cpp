/*
 * Builds the sticker panel's library tab and AI suggestion strip from a bundle of service pointers
 * that it holds but does not own. makeMaterialLibraryPanelSections fills the gaps in the bundle
 * first; the two create methods then check what they need and answer null when their part cannot
 * be built. Constructed directly, the class keeps null pointers as they are.
 */
#include "views/material_library/material_library_panel_sections.h"

#include "core/ai/ai_service.h"
#include "core/decorations/decoration_suggester.h"
#include "core/decorations/image_sticker_generator.h"
#include "core/settings/settings_service.h"
#include "core/stickers/material_library_service.h"
#include "core/stickers/recent_usage_service.h"
#include "views/material_library/ai_suggestion_section.h"
#include "views/material_library/material_library_section.h"

namespace zd {

MaterialLibraryPanelSections::MaterialLibraryPanelSections(MaterialLibraryPanelServices services)
    : m_services(services) {}

QWidget *MaterialLibraryPanelSections::createLibrarySection(const LibrarySectionInputs &inputs, QWidget *parent) {
    if (!m_services.library)
        return nullptr;
    // The suggester stays out, since only the AI strip uses it. openAiDialog and chooseImageFile
    // are not set here; without them the section falls back to showAiStickerDialog and
    // QFileDialog.
    MaterialLibrarySectionServices s;
    s.library = m_services.library;
    s.settings = m_services.settings;
    s.recents = m_services.recents;
    s.ai = m_services.ai;
    s.generator = m_services.generator;
    return new MaterialLibrarySectionWidget(inputs, std::move(s), parent);
}

QWidget *MaterialLibraryPanelSections::createAiSuggestions(const AiSuggestionInputs &inputs, QWidget *parent) {
    if (!m_services.ai || !m_services.ai->provider() || !m_services.suggester)
        return nullptr;
    if (!inputs.noteTitle || !inputs.noteContent || !inputs.noteKind)
        return nullptr;
    return new AiSuggestionSection(inputs, *m_services.suggester, parent);
}

std::unique_ptr<StickerPanelSections> makeMaterialLibraryPanelSections(MaterialLibraryPanelServices services) {
    // Each null is replaced on its own, so a caller can pass one service and keep the process-wide
    // rest.
    if (!services.library)
        services.library = &MaterialLibraryService::instance();
    if (!services.settings)
        services.settings = &SettingsService::instance();
    if (!services.recents)
        services.recents = &RecentUsageService::instance();
    if (!services.ai)
        services.ai = &AiService::instance();
    if (!services.generator)
        services.generator = &ImageStickerGenerator::instance();
    if (!services.suggester)
        services.suggester = &DecorationSuggester::instance();
    return std::make_unique<MaterialLibraryPanelSections>(services);
}

} // namespace zd
