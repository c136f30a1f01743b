#pragma once
// The home page's way into the knowledge graph: a button in the library's header row that
// opens the graph page as an overlay over the home page. The overlay follows the library's
// notes while it is open; opening a note from it closes it first and opens the note.
class QToolButton;
class QWidget;

namespace zd {

class GraphPage;
class HomePageState;

// The header-row button that opens the graph page over `host`; `state` outlives it.
QToolButton *makeGraphPageButton(HomePageState &state, QWidget *host, QWidget *parent);
// Opens the graph page over `host` (its whole area); null without an open vault.
GraphPage *openGraphView(HomePageState &state, QWidget *host);

} // namespace zd
