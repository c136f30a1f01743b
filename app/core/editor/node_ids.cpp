// Node ids handed to the blocks the editor makes.
#include "core/editor/node_ids.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/inline_codec.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/requests.h"

namespace zd {

using namespace folivane;

// The running number separates ids made in the same millisecond: at 5 ms with number 7 this gives
// "n_5000_7", then "n_5000_8".
QString NodeIds::nid() {
    return QStringLiteral("n_") + QString::number(m_state.m_clock.nowMs() * 1000) + QLatin1Char('_') + QString::number(m_seq++);
}

QString NodeIds::uniqueNid() {
    QString candidate = nid();
    // Ends because each nid() call advances the number, giving a new candidate.
    while (m_issuedIds.contains(candidate) || (m_state.m_document && m_state.m_document->getNodeById(candidate)))
        candidate = nid();
    m_issuedIds.insert(candidate);
    return candidate;
}

} // namespace zd
