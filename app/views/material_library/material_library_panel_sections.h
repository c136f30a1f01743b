#pragma once
// The sticker panel's library tab and AI suggestion strip, built over the services they use.
#include "views/stickers/sticker_panel_sections.h"

#include <memory>

namespace zd {

class AiService;
class DecorationSuggester;
class ImageStickerGenerator;
class MaterialLibraryService;
class RecentUsageService;
class SettingsService;

struct MaterialLibraryPanelServices {
    MaterialLibraryService *library = nullptr;
    SettingsService *settings = nullptr;
    RecentUsageService *recents = nullptr;
    AiService *ai = nullptr;
    ImageStickerGenerator *generator = nullptr;
    DecorationSuggester *suggester = nullptr;
};

class MaterialLibraryPanelSections : public StickerPanelSections {
public:
    explicit MaterialLibraryPanelSections(MaterialLibraryPanelServices services);
    QWidget *createLibrarySection(const LibrarySectionInputs &inputs, QWidget *parent) override;
    // None while AI has no provider or the note's title, text or kind is unknown.
    QWidget *createAiSuggestions(const AiSuggestionInputs &inputs, QWidget *parent) override;

private:
    MaterialLibraryPanelServices m_services;
};

// Over the given services; the process-wide ones stand in for those left null.
std::unique_ptr<StickerPanelSections> makeMaterialLibraryPanelSections(MaterialLibraryPanelServices services = {});

} // namespace zd
