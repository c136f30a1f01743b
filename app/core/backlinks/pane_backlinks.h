#pragma once
// The editor pane's side of the links between the open note and others: the lists of notes
// it links to and that link to it, and turning an unlinked mention into a wiki link. The
// pane hands in what only it knows through `PaneLinkEditor`; everything here is plain logic.
#include "core/header/note_footer_node.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace zd {

class DerivedService;

// The pane's note list: the title of the note with an identifier, none when it is not there.
using NoteTitleLookup = std::function<std::optional<QString>(const QString &noteId)>;

// The notes the open note links to, once per target note and block, in index order; empty
// while the index is not loaded.
std::vector<BacklinkEntry> outgoingBacklinks(const DerivedService *derived, const QString &noteId,
                                             const NoteTitleLookup &lookup);

// The notes that link to the open note, once per source note (with the first link's target
// block). While the index is not loaded: the note ids `backlinksByTitle` answers for the
// open note's title, without blocks.
std::vector<BacklinkEntry> incomingBacklinks(const DerivedService *derived, const QString &noteId,
                                             const QString &noteTitle, const NoteTitleLookup &lookup,
                                             const std::function<QStringList(const QString &title)> &backlinksByTitle);

// The Markdown body with the `occurrence`-th case-insensitive match of `mention` (matches
// do not overlap) replaced by "[[title]]"; none when there are fewer matches or the mention
// is empty.
std::optional<QString> linkMentionInSource(const QString &body, const QString &mention, int occurrence,
                                           const QString &title);

// What the pane offers the link operations.
class PaneLinkEditor {
public:
    virtual ~PaneLinkEditor() = default;
    virtual bool isRichMode() const = 0;
    // The rich editor links the mention found by its context; false when it cannot.
    virtual bool addWikiLinkToText(const QString &mention, const QString &title, const QString &before,
                                   const QString &after) = 0;
    // The open note's Markdown body (source mode), and a new one into the note entry (which
    // stamps its updated time) and the source editor.
    virtual QString sourceBody() const = 0;
    virtual void storeSourceBody(const QString &body) = 0;
    virtual void refresh() = 0;
    virtual void notifyChanged() = 0;
    virtual bool isShown() const = 0;
    virtual void showToast(const QString &text) = 0;
    virtual void showNotice(const QString &text, int durationMs) = 0;
};

inline constexpr int kConvertedNoticeMs = 2000;

// Converts one mention chosen in the links tab. When the mention cannot be linked (the rich
// editor refuses, or the occurrence is no longer in the source text) the user is told and
// the note stays as it is; otherwise the pane refreshes, hears of the change and shows
// "Converted to link". Answers whether the note changed.
bool applySuggestedLink(PaneLinkEditor &pane, const QString &mention, int occurrence, const QString &title,
                        const QString &before, const QString &after);

// Whether the pane's rich editor can take an inferred link now: rich mode, a loaded draft,
// the editor built since the last accepted reload, and driven by the pane's controller.
struct InferredLinkReadiness {
    bool richMode = false;
    bool draftLoaded = false;
    int editorBuildGeneration = 0;
    int reloadGeneration = 0;
    bool editorIsControllers = false;
    bool ready() const {
        return richMode && draftLoaded && editorBuildGeneration == reloadGeneration && editorIsControllers;
    }
};

} // namespace zd
