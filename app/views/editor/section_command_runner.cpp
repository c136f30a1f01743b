/*
 * Turns a chosen menu action into an edit of the section, an export through a hook, or a rename
 * prompt. Most actions finish within run, but a rename ends in a callback that can come much
 * later, so that callback checks that the editor is still mounted before it writes.
 */
#include "views/editor/section_command_runner.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_membership.h"
#include "core/editor/section_ops_settings.h"
#include "l10n/localization_scope.h"

#include "folivane/model/mutable_document.h"

#include <nlohmann/json.hpp>

namespace zd {

void SectionCommandRunner::run(const QString &headerId, SectionMenuAction action) {
    SectionSettingsEdits settings(m_state);
    switch (action) {
    case SectionMenuAction::rename: renameSection(headerId); return;
    case SectionMenuAction::appearanceQuiet: settings.setSectionAppearance(headerId, SpatialAppearance::quiet); return;
    case SectionMenuAction::appearancePaper: settings.setSectionAppearance(headerId, SpatialAppearance::paper); return;
    case SectionMenuAction::appearanceBoard: settings.setSectionAppearance(headerId, SpatialAppearance::board); return;
    case SectionMenuAction::twoColumns: settings.setSectionColumns(headerId, 2); return;
    case SectionMenuAction::threeColumns: settings.setSectionColumns(headerId, 3); return;
    case SectionMenuAction::free: settings.setSectionLayoutFree(headerId); return;
    case SectionMenuAction::exportCanvas:
        if (m_hooks.exportCanvas)
            m_hooks.exportCanvas(headerId);
        return;
    case SectionMenuAction::dissolve: m_state.sections().dissolveSection(headerId); return;
    // Listed so that the switch covers the action, but nothing is done: the caller has to open the
    // colour menu itself.
    case SectionMenuAction::background: return;
    }
}

void SectionCommandRunner::renameSection(const QString &headerId) {
    const auto *document = m_state.tryGetDocumentOrNull();
    const DocumentNodePtr header = document ? document->getNodeById(headerId) : nullptr;
    // The id may be stale or name an ordinary block, and then no prompt opens.
    if (!isSectionHeader(header))
        return;
    const Json attrs = sectionAttrsOfNode(header);
    const auto title = attrs.find("title");
    // A title that is not a string, such as a stored number, counts as none: the prompt opens
    // empty and get is not called on the wrong type.
    const QString current =
        title != attrs.end() && title->is_string() ? QString::fromStdString(title->get<std::string>()) : QString();
    const QPointF at = m_hooks.promptPosition ? m_hooks.promptPosition(headerId).value_or(QPointF()) : QPointF();
    m_state.overlays().promptInlineText(
        at, S::current().section_rename_title(), current,
        [state = &m_state, headerId, mounted = m_hooks.mounted](std::optional<QString> text) {
            // No text means no change. The mounted test must come before the state is used,
            // because the callback holds a plain pointer to it.
            if (!text || (mounted && !mounted()))
                return;
            SectionSettingsEdits(*state).setSectionTitle(headerId, *text);
        });
}

} // namespace zd
