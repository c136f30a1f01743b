#pragma once
// The editor pane's find commands: opening the find panel (empty or with a query), stepping
// to the next or previous match and showing a search's hits without the panel. Without an
// attached editor they do nothing and give no match. The controller owns it.
#include <QString>

namespace zd {

class WysController;

class WysFind {
public:
    explicit WysFind(WysController &controller) : m_controller(controller) {}
    WysFind(const WysFind &) = delete;
    WysFind &operator=(const WysFind &) = delete;

    void open();
    void findAll(const QString &query);
    int next();
    int prev();
    int revealSearch(const QString &query);

private:
    WysController &m_controller;
};

} // namespace zd
