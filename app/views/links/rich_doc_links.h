#pragma once
// The links of one rich editor view: the wiki-link completion with its pop-up, the keyboard
// actions that keep raw link markup whole, and the opening of web links in the browser.
#include "core/clipboard/editor_colors.h"
#include "core/links/selection_toolbar.h"
#include "core/links/universal_link.h"
#include "core/links/web_links.h"
#include "core/links/wiki_completion.h"

#include "folivane/input/keyboard_action.h"

#include <QColor>
#include <QUrl>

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

private:
    RichDocEditorState &m_state;
    std::unique_ptr<WikiLinkCompletion> m_wiki;
    std::unique_ptr<WikiCompletionPopup> m_popup;
    std::unique_ptr<SelectionToolbarController> m_toolbar;
    EditorColorState m_colors;
    std::unique_ptr<UniversalLinkFlow> m_universal;
    folivane::MutableDocumentComposer *m_toolbarComposer = nullptr;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
