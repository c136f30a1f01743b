#pragma once
// The editor pane's clipboard commands: cut, copy, paste and paste as plain text, the selected
// text across blocks and the document's images, each going to where the pane's clipboard lives.
// Without an attached editor they do nothing. The controller owns it.
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace zd {

class WysController;

class WysClipboard {
public:
    explicit WysClipboard(WysController &controller) : m_controller(controller) {}
    WysClipboard(const WysClipboard &) = delete;
    WysClipboard &operator=(const WysClipboard &) = delete;

    // Set by the pane: every paste asks it first and stops when it answers true.
    std::function<bool()> pasteHook;
    // Where the pane's clipboard lives; a missing one does nothing.
    struct Ops {
        std::function<void()> cut;
        std::function<void()> copy;
        std::function<void()> paste;
        std::function<void()> pasteAsPlainText;
        std::function<QString()> selectedTextMultiNode;
    };
    Ops ops;

    void cut();
    void copy();
    void paste();
    void pasteAsPlainText();
    QString getSelectedTextMultiNode() const;
    // (mime, resource id) of the document's images.
    std::vector<std::pair<QString, QString>> getImageResources() const;

private:
    WysController &m_controller;
};

} // namespace zd
