#pragma once
// The editor pane's in-place reload: the base a reload is measured against, applying the
// reloaded document over the open one, and the caret's anchor kept across it. Without a shown
// editor (or while a large note loads) there is nothing to capture or apply. The controller
// owns it.
#include "core/editor/reload_selection_anchor.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace zd {

using Json = nlohmann::ordered_json;
class WysController;

class WysReload {
public:
    explicit WysReload(WysController &controller) : m_controller(controller) {}
    WysReload(const WysReload &) = delete;
    WysReload &operator=(const WysReload &) = delete;

    std::optional<ReloadBase> captureReloadBase(const Json &document);
    std::optional<ReloadInPlaceResult> applyReloadedDocument(const Json &document, const ReloadBase &base);
    std::optional<ReloadAnchor> captureReloadAnchor() const;
    bool restoreReloadAnchor(const ReloadAnchor &anchor);

private:
    WysController &m_controller;
};

} // namespace zd
