#pragma once
// The editor pane's link commands: the universal link dialog at the caret (or in the active
// table cell), adopting an inferred link and linking a mention's text. The controller owns it.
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

private:
    WysController &m_controller;
};

} // namespace zd
