#pragma once
// The activity bar's help button and its menu: setting up the assistant while none is
// connected, the feature tour, the keyboard shortcuts, the about box and, in the maker's own
// edition, the project page to rate the application on.
#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

class QToolButton;
class QWidget;

namespace zd {

class HomePage;

// The values of the help menu's entries, in the order it lists them while the assistant is
// not connected ("ai_setup" first) or is.
QStringList helpMenuEntryIds(bool aiConnected);

// Opens the help menu beside the button and runs the chosen entry; completes once it has.
QCoro::Task<void> openHelpMenu(HomePage &page, QWidget *anchor);

// The button at the foot of the activity bar that opens the help menu.
QToolButton *makeHelpMenuButton(HomePage &page, QWidget *parent);

} // namespace zd
