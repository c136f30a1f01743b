/*
 * Answers the filter panel's questions from the page state behind LibraryControls and passes the
 * panel's clear-all request back to the controls. Nothing is cached here: each call reads the
 * state again, so the panel gets the tags, usage counts and clock as they are at that moment. The
 * controls and the view are held without ownership, so the controls must outlive this object.
 */
#include "main/library/library_filter_binding.h"

#include "l10n/localization_scope.h"
#include "main/home/home_page_state.h"
#include "main/library/library_chrome.h"
#include "main/library/library_controls.h"
#include "core/tags/tag_service.h"
#include "main/vault/vault_session.h"

namespace zd {

HomePageLibrary &LibraryFilterBinding::filterLibrary() { return m_controls.state(); }

QStringList LibraryFilterBinding::filterAllTags() const { return m_controls.state().allTags(); }

QHash<QString, int> LibraryFilterBinding::filterTagUsage() const { return m_controls.state().tagUsage(); }

TagChipOptions LibraryFilterBinding::filterTagChip(const QString &tag) const {
    TagChipOptions options;
    options.label = tag;
    options.dense = true;
    // The chip wears the tag's own style; the tag is looked up by its name first, as the
    // library's lists name their tags.
    if (VaultSession *session = m_controls.state().session()) {
        const TagService &tags = session->tags();
        // When no active tag has this name, the given text itself serves as the id. Without an
        // open session the options keep their default style.
        options.style = tags.getStyle(tags.findActiveTagIdByName(tag).value_or(tag));
    }
    return options;
}

QString LibraryFilterBinding::filterKindLabel(NoteKind kind) const {
    const AppLocalizations &s = S::current();
    switch (kind) {
    case NoteKind::Note: return s.filter_kind_note();
    case NoteKind::Task: return s.filter_kind_task();
    case NoteKind::Project: return s.filter_kind_project();
    case NoteKind::Meeting: return s.filter_kind_meeting();
    case NoteKind::Reference: return s.filter_kind_reference();
    case NoteKind::Journal: return s.filter_kind_journal();
    }
    // Reached only by a value outside the listed kinds; a new kind without its own case would show
    // an empty label.
    return QString();
}

int LibraryFilterBinding::activeFilterDimensionCount() const { return m_controls.getActiveFilterDimensionCount(); }

void LibraryFilterBinding::clearAllFilters() { m_controls.clearAllFilters(); }

ColorScheme LibraryFilterBinding::filterScheme() const { return library_chrome::schemeFor(m_view); }

QDateTime LibraryFilterBinding::filterNow() const { return m_controls.state().libraryNow(); }

} // namespace zd
