#include "views/links/rich_doc_links.h"

#include "views/links/wiki_completion_popup.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/diagnostics/diagnostic_log.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include <QDesktopServices>
#include <QWidget>

namespace zd {

RichDocLinks::RichDocLinks(RichDocEditorState &state, QWidget *editor, std::function<folivane::FolivaneView *()> view)
    : m_state(state), m_wiki(std::make_unique<WikiLinkCompletion>(state)) {
    auto caretRect = [this, editor, view]() -> std::optional<QRectF> {
        auto *v = view ? view() : nullptr;
        auto *composer = m_state.composer();
        if (!v || !composer || !composer->selection())
            return std::nullopt;
        const auto rect = v->documentLayout().getRectForPosition(composer->selection()->extent());
        if (!rect)
            return std::nullopt;
        const QPointF topLeft = v->documentToViewport(rect->topLeft());
        const QPoint inEditor = v->viewport()->mapTo(editor, topLeft.toPoint());
        return QRectF(inEditor, rect->size());
    };
    m_popup = std::make_unique<WikiCompletionPopup>(*m_wiki, editor, caretRect, [this] {
        return paperColorHex ? paperColorHex() : QString();
    });
    m_wiki->setView(m_popup.get());
    urlOpener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

RichDocLinks::~RichDocLinks() {
    m_wiki->dismissWikiLinkOverlay();
    m_wiki->setView(nullptr);
}

std::vector<folivane::KeyboardAction> RichDocLinks::keyboardActions() {
    return {fixLinkDeletionProtection, fixLinkNavigationAtomically,
            [this](const folivane::FolivaneContext &context, const folivane::KeyEvent &event) {
                return m_wiki->wikiLinkKeyboardAction(context, event);
            }};
}

void RichDocLinks::attach() {
    m_wiki->attach();
    installWebLinkHooks(m_state);
}

bool RichDocLinks::openExternalLink(const QString &linkText) {
    if (openWebLink(linkText, urlOpener))
        return true;
    // The address itself may hold secrets (tokens in queries): only why it was not opened.
    DiagnosticLog::instance().record(QStringLiteral("[LINK] not opened: %1")
                                         .arg(openableWebUrl(linkText) ? QStringLiteral("the system could not open it")
                                                                       : QStringLiteral("not a web address")));
    return false;
}

} // namespace zd
