#pragma once
// The editor pane's toolbox: whether its drawer is open and on which tab, and two one-shot
// requests for the page-style tab. Everything that opens, closes or steers the toolbox goes
// through this model; the drawer only mirrors it.
#include "views/chrome/editor_edge_handle.h"

#include <optional>

namespace zd {

enum class StyleScope { global, kind, note };

enum ToolboxTab : int { kToolboxOutline = 0, kToolboxProperties = 1, kToolboxLinks = 2, kToolboxTemplates = 3, kToolboxPageStyle = 4 };
inline constexpr int kToolboxTabCount = 5;

// A value that tells its listeners when it changes.
template <class T>
class ToolboxRequest {
public:
    const T &value() const { return m_value; }
    void set(T value) {
        m_value = std::move(value);
        if (m_listener)
            m_listener(m_value);
    }
    void listen(std::function<void(const T &)> listener) { m_listener = std::move(listener); }

private:
    T m_value{};
    std::function<void(const T &)> m_listener;
};

class ToolboxController : public ToolboxDrawerControl {
    Q_OBJECT
public:
    using ToolboxDrawerControl::ToolboxDrawerControl;

    bool isOpen() const override { return m_open; }
    int tabIndex() const { return m_tab; }
    int linksSegment() const { return m_linksSegment; }
    bool isNarrow() const { return m_narrow; }
    void setNarrow(bool narrow) { m_narrow = narrow; }

    // Opens (telling the listeners even when already open), on `tab` clamped to the tabs.
    void open(std::optional<int> tab = std::nullopt);
    void close();
    void toggle() override;
    // Another valid tab: switches and tells; anything else does nothing.
    void switchTab(int tab);
    void openProperties() { open(kToolboxProperties); }
    void openLinks();
    void openPageStyle(StyleScope scope);
    void openPageHeader();
    // The last tab the settings remember, without telling anyone.
    void initFromSettings(bool introShown, int lastTab);

    ToolboxRequest<std::optional<StyleScope>> scopeRequest;
    ToolboxRequest<bool> headerSegmentRequest;

private:
    bool m_open = false;
    int m_tab = 0;
    int m_linksSegment = 0;
    bool m_narrow = false;
};

} // namespace zd
