#pragma once
// Actions that arrange the blocks of a stored note into sections for outside agents:
// section.create, section.update and section.dissolve. They edit the stored document directly,
// refuse a note the app is editing, and are offered only through the agent tool registry.
#include "core/actions/action_model.h"
#include "core/editor/section_api_ops.h"

#include <QStringList>

#include <functional>

namespace zd {

// section.create, section.update, section.dissolve, in that order.
const ActionList &sectionActions();

namespace section_actions {

// The operation a run applies to the stored document.
using DocumentOperation = std::function<SectionOpResult(Json &document)>;
// Error codes the stored-document check finds in a changed document (empty: it passes).
using DocumentCheck = std::function<QStringList(const Json &document)>;

// The check run on every changed document before it is written; none runs until one is set.
void setDocumentCheck(DocumentCheck check);

// The common run: note id, busy test, flush, read, operation, check, stamps, write, index.
QCoro::Task<ActionResult> mutate(SharedJson params, WorkspaceContext context, DocumentOperation operation);

// "b_sec_" and the current time in microseconds.
QString newSectionId();
// Connector ids "se_<microseconds>_<i>" with the time fixed when the generator is made.
EdgeIdGenerator edgeIdGen();

} // namespace section_actions

} // namespace zd
