#pragma once
// The editor pane's link commands: the universal link dialog at the caret (or in the active
// table cell), adopting an inferred link and linking a mention's text. The controller owns it.
#include "core/editor/linkable_mentions.h"

#include <QString>

namespace zd {

class WysController;

enum class AdoptLinkResult { notReady, appended, linked };

class WysLinks {
public:
    explicit WysLinks(WysController &controller) : m_controller(controller) {}
    WysLinks(const WysLinks &) = delete;
    WysLinks &operator=(const WysLinks &) = delete;

    void universalLink();
    void link() { universalLink(); }
    AdoptLinkResult adoptInferredLink(const QString &mention, const QString &target, const QString &relatedLabel);
    bool addWikiLinkToText(const QString &text, const QString &target, const QString &contextAfter,
                           const QString &contextBefore);
    // Whether a found text stands as a whole word for the title (the knowledge graph's test);
    // without it no mention is linkable and an adopted link is appended as a related line.
    MentionBoundaryTest mentionBoundary;

private:
    WysController &m_controller;
};

} // namespace zd
