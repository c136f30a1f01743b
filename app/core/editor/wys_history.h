#pragma once
// The editor pane's undo and redo commands and the refresh of the platform's undo state.
// Without an attached editor they do nothing. The controller owns it.
namespace zd {

class WysController;

class WysHistory {
public:
    explicit WysHistory(WysController &controller) : m_controller(controller) {}
    WysHistory(const WysHistory &) = delete;
    WysHistory &operator=(const WysHistory &) = delete;

    void undo();
    void redo();
    void refreshPlatformUndoState();

private:
    WysController &m_controller;
};

} // namespace zd
