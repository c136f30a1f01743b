/*
 * Fills an ActionRegistry with the built-in action groups and connects AI keyword search to the
 * derived index. The registry lists actions by first registration, and a repeated name replaces
 * the earlier action in place, so the order of the calls here matters.
 */
#include "core/actions/builtin/builtin_actions.h"

#include "core/actions/builtin/ai_actions.h"
#include "core/actions/builtin/decoration_actions.h"
#include "core/actions/builtin/editor_actions.h"
#include "core/actions/builtin/export_actions.h"
#include "core/actions/builtin/navigate_actions.h"
#include "core/actions/builtin/note_actions.h"
#include "core/actions/builtin/search_actions.h"
#include "core/actions/builtin/section_actions.h"
#include "core/actions/builtin/tag_actions.h"
#include "core/ai/ai_note_visibility.h"
#include "core/derived/derived_service.h"

namespace zd {

void registerBuiltinActions(ActionRegistry &registry, BuiltinActionOptions options) {
    registry.registerAll(searchActions());
    registry.registerAll(noteActions());
    registry.registerAll(editorActions());
    // Without a vault store the tag and decoration groups are left out, so looking up their names
    // finds nothing unless another group registers them.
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
    // The service is looked up inside the callback, hence at each search and not at connection
    // time.
    AiNoteVisibility::instance().setKeywordSearch([](const QString &query, int limit) {
        QList<AiSearchHit> hits;
        for (const SearchResult &r : DerivedService::instance().searchNotes(query, limit))
            hits.append(AiSearchHit{r.noteId, r.title, r.snippet, r.score});
        return hits;
    });
}

} // namespace zd
