#pragma once
// The menus of a right click on a link: one for web links (open, edit, copy the address,
// remove the link, delete it) and one for wiki links (jump, edit, copy "[[target]]", remove,
// delete), and the link edits they start. While a menu is open no hover overlay shows.
#include "core/links/link_hover.h"
#include "ui/common/frosted_menu.h"

#include "folivane/model/document_node.h"
#include "folivane/model/document_position.h"

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace zd {

class RichDocEditorState;

class LinkMenus {
public:
    LinkMenus(RichDocEditorState &state, LinkHoverController &hover, QWidget *editor);

    // What the editor lends; each is optional.
    std::function<QString()> paperColorHex;
    // A wiki link's target to open (the pane opens the note it names).
    std::function<void(const QString &target)> onJump;
    // Opens a web address; false when it was refused.
    std::function<bool(const QString &url)> openExternal;
    using DialogDone = std::function<void(std::optional<QVariantMap>)>;
    // The link dialog with a display text, a target and maybe a title.
    std::function<void(const QString &display, const QString &target, const std::optional<QString> &title,
                       DialogDone done)>
        showDialog;
    // The link dialog for the current selection (raw Markdown link markup).
    std::function<void()> insertUniversalLink;

    // The menu for the link under a global point; false when there is none.
    bool openForHit(const LinkHit &hit, QPointF globalPosition);
    void showWebLinkMenu(const QString &url, QPointF globalPosition, const folivane::DocumentNodePtr &node, int start,
                         int end);
    void showLinkMenu(const QString &target, QPointF globalPosition, const folivane::DocumentNodePtr &node, int start,
                      int end);
    void editLinkTarget(const folivane::DocumentNodePtr &node, int start, int end, const QString &target);

    // The entries each menu offers.
    static std::vector<FrostedMenuEntry> webLinkEntries(const QString &url, const QColor &ink);
    static std::vector<FrostedMenuEntry> wikiLinkEntries(const QString &target, const QColor &ink, const QColor &primary);
    // Runs a chosen entry of either menu.
    void runWebLinkAction(const QString &value, const QString &url, const folivane::DocumentNodePtr &node, int start,
                          int end);
    void runWikiLinkAction(const QString &value, const QString &target, const folivane::DocumentNodePtr &node,
                           int start, int end);

private:
    void open(std::vector<FrostedMenuEntry> entries, QPointF globalPosition,
              std::function<void(const QString &value)> chosen);
    void editWebLink(const folivane::DocumentNodePtr &node, int start, int end, const QString &url);
    folivane::DocumentNodePtr current(const folivane::DocumentNodePtr &node) const;

    RichDocEditorState &m_state;
    LinkHoverController &m_hover;
    QPointer<QWidget> m_editor;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
