/*
 * Fills the caller's registry with the action lists one after another, leaving out the tag and
 * decoration lists while no vault store exists, and separately gives the AI's note search a
 * function that queries the derived index.
 */
#include "services/builtin_actions/builtin_actions.h"

#include "services/builtin_actions/ai_actions.h"
#include "services/builtin_actions/decoration_actions.h"
#include "services/builtin_actions/editor_actions.h"
#include "core/ai/ai_note_visibility.h"
#include "core/derived/derived_service.h"
#include "services/builtin_actions/export_actions.h"
#include "services/builtin_actions/navigate_actions.h"
#include "services/builtin_actions/note_actions.h"
#include "services/builtin_actions/search_actions.h"
#include "services/builtin_actions/section_actions.h"
#include "services/builtin_actions/tag_actions.h"

namespace zd {

void registerBuiltinActions(ActionRegistry &registry, BuiltinActionOptions options) {
    registry.registerAll(searchActions());
    registry.registerAll(noteActions());
    registry.registerAll(editorActions());
    // Tested apart from the decoration list below, so that each family keeps its own place in the
    // sequence.
    if (options.vaultStoreExists)
        registry.registerAll(tagActions());
    registry.registerAll(navigateActions());
    registry.registerAll(aiActions());
    registry.registerAll(exportActions());
    if (options.vaultStoreExists)
        registry.registerAll(decorationActions());
    registry.registerAll(sectionActions());
}

void connectAiKeywordSearchToDerivedIndex() {
    // The function captures nothing and asks for the service at each search, so it can be
    // installed before any search runs. Hits keep the order and the limit of the index query.
    AiNoteVisibility::instance().setKeywordSearch([](const QString &query, int limit) {
        QList<AiSearchHit> hits;
        for (const SearchResult &r : DerivedService::instance().searchNotes(query, limit))
            hits.append(AiSearchHit{r.noteId, r.title, r.snippet, r.score});
        return hits;
    });
}

} // namespace zd
