#include "services/builtin_actions/navigate_actions.h"

#include "core/actions/workspace_context.h"
#include "services/builtin_actions/builtin_params.h"

#include <nlohmann/json.hpp>

namespace zd {

namespace {

QCoro::Task<ActionResult> navigateToNote(SharedJson params, WorkspaceContext context) {
    const QString noteId = builtin::text(params, "noteId");
    if (noteId.isEmpty())
        co_return ActionResult::failure(QStringLiteral("noteId is required."));
    // A note this reader may not see answers like one that does not exist.
    if (!context.canReadNote(noteId))
        co_return ActionResult::failure(QStringLiteral("Note not found: ") + noteId);
    const auto &navigate = context.callbacks().navigate;
    if (!navigate)
        co_return ActionResult::failure(QStringLiteral("Navigation not available."));
    // The pane opens the note when its list holds it; it is not waited for.
    navigate(noteId);
    co_return builtin::success(ActionResultType::simple, Json{{"noteId", toStd(noteId)}},
                               QStringLiteral("Navigated to note."));
}

} // namespace

const ActionList &navigateActions() {
    static const ActionList list = [] {
        auto a = std::make_shared<ActionDef>();
        a->name = QStringLiteral("navigate_to_note");
        a->description = QStringLiteral("Open a specific note in the editor.");
        a->category = ActionCategory::navigate;
        ActionParam noteId;
        noteId.name = QStringLiteral("noteId");
        noteId.description = QStringLiteral("The note ID to navigate to");
        noteId.required = true;
        a->params = {noteId};
        a->handler = navigateToNote;
        a->safety = ActionSafety::safe;
        return ActionList{a};
    }();
    return list;
}

} // namespace zd
