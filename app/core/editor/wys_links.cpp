#include "core/editor/wys_links.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"

#include <QDebug>

namespace zd {

void WysLinks::universalLink() {
    const RichDocEditorState *state = m_controller.state();
    const bool cellActive = state && state->formattingHooks.activeTableCell && state->formattingHooks.activeTableCell();
    m_controller.safeExecute(
        [this](RichDocEditorState &s) {
            if (s.formattingHooks.insertUniversalLink)
                s.formattingHooks.insertUniversalLink(m_controller.lastSelection());
            else
                qWarning().noquote() << QStringLiteral("[WysController] universalLink: no link dialog in this view");
        },
        !cellActive);
}

AdoptLinkResult WysLinks::adoptInferredLink(const QString &, const QString &, const QString &) {
    return AdoptLinkResult::notReady;
}

bool WysLinks::addWikiLinkToText(const QString &, const QString &, const QString &, const QString &) {
    return false;
}

} // namespace zd
