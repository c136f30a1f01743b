#pragma once
// The links of one rich editor view: the wiki-link completion with its pop-up, the keyboard
// actions that keep raw link markup whole, and the opening of web links in the browser.
#include "core/clipboard/editor_colors.h"
#include "core/links/link_hover.h"
#include "core/links/selection_toolbar.h"
#include "core/links/universal_link.h"
#include "core/links/web_links.h"
#include "core/links/wiki_completion.h"

#include "folivane/input/keyboard_action.h"

#include <QColor>
#include <QPoint>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace folivane {
class FolivaneView;
class MutableDocumentComposer;
} // namespace folivane

namespace zd {

class RichDocEditorState;
class WikiCompletionPopup;
class LinkPreviewOverlay;
class LinkMenus;

class RichDocLinks {
public:
    RichDocLinks(RichDocEditorState &state, QWidget *editor, std::function<folivane::FolivaneView *()> view);
    ~RichDocLinks();

    WikiLinkCompletion &wiki() { return *m_wiki; }
    WikiCompletionPopup &popup() { return *m_popup; }
    SelectionToolbarController &toolbar() { return *m_toolbar; }
    // The last used and recent colours of this editor's colour menus.
    EditorColorState &colors() { return m_colors; }
    // The link dialog for the selection or the active table cell.
    UniversalLinkFlow &universalLinks() { return *m_universal; }
    // The toolbar's rows; without them the toolbar has nothing to offer and does not show.
    std::function<QWidget *(const QColor &ink, const QColor &surface)> toolbarRows;
    // Deletion protection, arrow navigation over link markup and the completion's keys, in
    // the order they run ahead of the editor's other keyboard actions.
    std::vector<folivane::KeyboardAction> keyboardActions();
    // Called whenever the editor installed a new document or view.
    void attach();
    std::function<QString()> paperColorHex;

    // Opens a web link of note text in the browser; other schemes are refused. The opener is
    // QDesktopServices::openUrl unless replaced.
    bool openExternalLink(const QString &linkText);
    std::function<bool(const QUrl &)> urlOpener;

    // ---- the hover preview and the link menus
    LinkHoverController &hover() { return *m_hover; }
    LinkPreviewOverlay &previewOverlay() { return *m_previewOverlay; }
    LinkMenus &linkMenus() { return *m_menus; }
    // The link under a global point: its span's painted box must hold the point.
    std::optional<LinkHit> linkHitAt(QPoint global) const;
    // The pointer moved over the editor body without a button held.
    void pointerHovered(QPoint global);
    // Opens the link menu for the link under a global point; false when there is none.
    bool openLinkMenuAt(QPoint global);
    // A wiki link's target to open (the menu's jump); without it the jump does nothing.
    std::function<void(const QString &target)> onWikiLinkOpen;
    // The id of the note a title names, for a reference block the link dialog inserts.
    std::function<std::optional<QString>(const QString &title)> resolveNoteId;
    std::function<QString()> fontColorHex;

private:
    RichDocEditorState &m_state;
    std::unique_ptr<WikiLinkCompletion> m_wiki;
    std::unique_ptr<WikiCompletionPopup> m_popup;
    std::unique_ptr<SelectionToolbarController> m_toolbar;
    EditorColorState m_colors;
    std::unique_ptr<UniversalLinkFlow> m_universal;
    std::unique_ptr<LinkHoverController> m_hover;
    std::unique_ptr<LinkPreviewOverlay> m_previewOverlay;
    std::unique_ptr<LinkMenus> m_menus;
    std::function<folivane::FolivaneView *()> m_view;
    QWidget *m_editor = nullptr;
    void openLinkDialog(const QString &displayText, const QString &target, const std::optional<QString> &title,
                        std::function<void(std::optional<QVariantMap>)> done);
    folivane::MutableDocumentComposer *m_toolbarComposer = nullptr;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
