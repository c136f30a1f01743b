/*
 * Builds the link lists for the open note and turns a mention into a wiki link. Both lists come
 * from the derived index and pass through `entryFor`, which adds titles; a set of seen keys drops
 * repeats while the index order stays. `applySuggestedLink` leaves the edit to the rich editor or,
 * in source mode, rewrites the body through `linkMentionInSource` and stores it. Only a successful
 * edit reaches the refresh and the change notification.
 */
#include "core/backlinks/pane_backlinks.h"

#include "core/derived/derived_service.h"
#include "l10n/localization_scope.h"

#include <QSet>

namespace zd {

namespace {

// A note the look-up does not find stays in the list, with its id as title and `exists` false.
// Without a look-up function that holds for every entry.
BacklinkEntry entryFor(const QString &noteId, const std::optional<QString> &block, const NoteTitleLookup &lookup) {
    BacklinkEntry e;
    e.noteId = noteId;
    const std::optional<QString> title = lookup ? lookup(noteId) : std::nullopt;
    e.exists = title.has_value();
    e.title = title.value_or(noteId);
    e.targetBlockId = block;
    return e;
}

} // namespace

std::vector<BacklinkEntry> outgoingBacklinks(const DerivedService *derived, const QString &noteId,
                                             const NoteTitleLookup &lookup) {
    std::vector<BacklinkEntry> out;
    if (!derived || !derived->isInitialized())
        return out;
    QSet<QString> seen;
    for (const BacklinkIndexEntry &link : derived->getOutgoingLinksFrom(noteId)) {
        // The block is part of the key, so links to a note and to one of its blocks give two
        // entries: "n1:" and "n1:b2".
        const QString key = link.targetNoteId + QLatin1Char(':') + link.targetBlockId.value_or(QString());
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.push_back(entryFor(link.targetNoteId, link.targetBlockId, lookup));
    }
    return out;
}

std::vector<BacklinkEntry> incomingBacklinks(const DerivedService *derived, const QString &noteId,
                                             const QString &noteTitle, const NoteTitleLookup &lookup,
                                             const std::function<QStringList(const QString &title)> &backlinksByTitle) {
    std::vector<BacklinkEntry> out;
    QSet<QString> seen;
    if (derived && derived->isInitialized()) {
        for (const BacklinkIndexEntry &link : derived->getBacklinksTo(noteId)) {
            if (seen.contains(link.noteId))
                continue;
            seen.insert(link.noteId);
            out.push_back(entryFor(link.noteId, link.targetBlockId, lookup));
        }
        // A loaded index has the last word: even when it knows no links, the search by title is
        // not tried.
        return out;
    }
    if (!backlinksByTitle)
        return out;
    for (const QString &source : backlinksByTitle(noteTitle)) {
        if (seen.contains(source))
            continue;
        seen.insert(source);
        out.push_back(entryFor(source, std::nullopt, lookup));
    }
    return out;
}

std::optional<QString> linkMentionInSource(const QString &body, const QString &mention, int occurrence,
                                           const QString &title) {
    if (mention.isEmpty() || occurrence < 0)
        return std::nullopt;
    // `occurrence` counts from zero. In "cat Cat cat" with mention "cat" and occurrence 1, the
    // first match is at 0, the next search starts at 3 and finds 4, and the result is "cat
    // [[title]] cat".
    qsizetype at = body.indexOf(mention, 0, Qt::CaseInsensitive);
    for (int count = 0; at >= 0 && count < occurrence; ++count)
        at = body.indexOf(mention, at + mention.size(), Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    QString out = body;
    out.replace(at, mention.size(), QStringLiteral("[[") + title + QStringLiteral("]]"));
    return out;
}

bool applySuggestedLink(PaneLinkEditor &pane, const QString &mention, int occurrence, const QString &title,
                        const QString &before, const QString &after) {
    if (pane.isRichMode()) {
        // The rich editor finds the place by the text before and after the mention; `occurrence`
        // counts only in source mode.
        if (!pane.addWikiLinkToText(mention, title, before, after)) {
            pane.showToast(S::current().toolbox_links_cannot_link_there());
            return false;
        }
    } else {
        // The list of suggestions is only recomputed on another note: the occurrence may be
        // gone since. Then nothing changed, and saying "Converted" would be wrong.
        const std::optional<QString> body = linkMentionInSource(pane.sourceBody(), mention, occurrence, title);
        if (!body) {
            pane.showToast(S::current().toolbox_links_cannot_link_there());
            return false;
        }
        pane.storeSourceBody(*body);
    }
    pane.refresh();
    pane.notifyChanged();
    if (pane.isShown())
        pane.showNotice(S::current().toolbox_links_converted(title), kConvertedNoticeMs);
    return true;
}

} // namespace zd
