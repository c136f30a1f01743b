#pragma once
// The home page's way into the tag center: a button in the library's header row that opens
// the tag center over the window with the loaded notes' tags.
#include <QCoro/QCoroTask>
#include <QPointer>

class QToolButton;
class QWidget;

namespace zd {

class HomePageLibrary;

// Opens the tag center over the window of `anchor` with the library's notes' tags.
QCoro::Task<void> openTagCenter(QPointer<QWidget> anchor, HomePageLibrary *library);

// The header-row button that opens the tag center; `library` outlives it.
QToolButton *makeTagCenterButton(HomePageLibrary &library, QWidget *parent);

} // namespace zd
