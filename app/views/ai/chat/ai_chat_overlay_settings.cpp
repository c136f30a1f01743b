/*
 * Connects the chat overlay to the stored settings through one shared Placement record. The record
 * is filled from the settings given at creation. The getters answer from it, and the change hooks
 * update it and then start a save with its four numbers. Each save loads the stored settings again
 * and changes just its own fields, so other settings written in the meantime are kept. The saves
 * run as coroutines that nobody awaits, so failures end in the log and the panel's place in memory
 * stays valid.
 */
#include "views/ai/chat/ai_chat_overlay_settings.h"

#include "core/settings/app_settings.h"
#include "core/settings/settings_service.h"

#include <QCoro/QCoroTask>
#include <QDebug>

#include <memory>

namespace zd {

namespace {

// What the host last knew or the user last chose; written whole, so saves that overlap
// still end with the newest place and size.
struct Placement {
    double x = -1, y = -1, w = -1, h = -1;
    SettingsService *service = nullptr;
};

// The numbers come by value because the coroutine outlives the call: it suspends while loading,
// and a later drag may change the record by then. The catch is needed because the callers drop the
// returned task and would not see an exception.
QCoro::Task<void> storePlacement(SettingsService *service, double x, double y, double w, double h) {
    try {
        AppSettings stored = co_await service->loadApp();
        stored.aiChatPanelX = x;
        stored.aiChatPanelY = y;
        stored.aiChatPanelW = w;
        stored.aiChatPanelH = h;
        co_await service->saveApp(stored);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AiChatOverlay] saving the chat panel's place failed:" << e.what();
    }
}

QCoro::Task<void> storeCapsuleOff(SettingsService *service) {
    try {
        AppSettings stored = co_await service->loadApp();
        stored.aiCapsuleEnabled = false;
        co_await service->saveApp(stored);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AiChatOverlay] saving the capsule switch failed:" << e.what();
    }
}

} // namespace

AiChatOverlayHostHooks aiChatOverlaySettingsHooks(const AppSettings &settings, std::function<void()> onRestorePanel,
                                                  SettingsService *service) {
    auto place = std::make_shared<Placement>();
    place->x = settings.aiChatPanelX;
    place->y = settings.aiChatPanelY;
    place->w = settings.aiChatPanelW;
    place->h = settings.aiChatPanelH;
    place->service = service ? service : &SettingsService::instance();
    auto save = [place] { storePlacement(place->service, place->x, place->y, place->w, place->h); };

    AiChatOverlayHostHooks hooks;
    hooks.capsuleEnabled = settings.aiCapsuleEnabled;
    hooks.panelOffsetGetter = [place]() -> std::optional<QPoint> {
        // One negative coordinate is enough to count as no saved place, so the -1 defaults make
        // the overlay choose its own position.
        if (place->x < 0 || place->y < 0)
            return std::nullopt;
        return QPoint(qRound(place->x), qRound(place->y));
    };
    hooks.onPanelOffsetChanged = [place, save](QPoint p) {
        place->x = p.x();
        place->y = p.y();
        save();
    };
    hooks.panelSizeGetter = [place]() -> std::optional<QSize> {
        if (place->w <= 0 || place->h <= 0)
            return std::nullopt;
        return QSize(qRound(place->w), qRound(place->h));
    };
    hooks.onPanelSizeChanged = [place, save](QSize s) {
        place->w = s.width();
        place->h = s.height();
        save();
    };
    hooks.onRestorePanel = std::move(onRestorePanel);
    hooks.onHideCapsule = [place] {
        // The captured record is read before the manager hides the overlay, so nothing in the
        // capture is needed after that call.
        storeCapsuleOff(place->service);
        AiChatOverlayManager &manager = AiChatOverlayManager::instance();
        manager.setCapsuleEnabled(false);
        manager.hide();
    };
    return hooks;
}

} // namespace zd
