#pragma once
// The overlay hooks a host installs to keep the chat panel where the user left it: the
// position and size come from the settings ("ai" section, -1 for not saved) and every choice
// by dragging or resizing is written back to the settings file. Switching the capsule off
// from its menu saves "capsuleEnabled" as false and removes the overlay.
#include "views/ai/chat/ai_chat_overlay_manager.h"

#include <functional>

namespace zd {

struct AppSettings;
class SettingsService;

AiChatOverlayHostHooks aiChatOverlaySettingsHooks(const AppSettings &settings, std::function<void()> onRestorePanel,
                                                  SettingsService *service = nullptr);

} // namespace zd
