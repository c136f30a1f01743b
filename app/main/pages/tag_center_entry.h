#pragma once
// The home page's way into the tag center: a button in the library's header row that opens
// the tag center over the window with the loaded notes' tags.
#include <QCoro/QCoroTask>
#include <QPointer>

class QToolButton;
class QWidget;

namespace zd {

class HomePageState;

// Opens the tag center over the window of `anchor` with the open vault's tags and the
// library's notes' tags; nothing while no vault is open.
QCoro::Task<void> openTagCenter(QPointer<QWidget> anchor, HomePageState *state);

// The header-row button that opens the tag center; `state` outlives it.
QToolButton *makeTagCenterButton(HomePageState &state, QWidget *parent);

} // namespace zd
