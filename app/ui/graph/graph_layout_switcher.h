#pragma once
// The floating panel at the bottom left of the notes graph: a legend of what the graph
// draws, the status of inferred relations with the batch add, the link source row and the
// layout row. It reads and writes the page's state.
#include <QFrame>

namespace zd {

class GraphPage;

class GraphLayoutSwitcher : public QFrame {
    Q_OBJECT
public:
    GraphLayoutSwitcher(GraphPage &page, QWidget *parent = nullptr);
    // Builds the contents again from the page's state; `wide` as the page's width rule.
    void rebuild(bool wide);

private:
    GraphPage &m_page;
};

} // namespace zd
