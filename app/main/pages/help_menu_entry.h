#pragma once
// The activity bar's help button and its menu: setting up the assistant while none is
// connected, the user guide, the feature tour, the example vault where the build ships one,
// the keyboard shortcuts, in the maker's own edition the project page to rate the application
// on, and the about box, marked with a dot (as the button is) while a newer build is offered.
#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

class QToolButton;
class QWidget;

namespace zd {

class HomePage;
class UpdateService;

// The values of the help menu's entries, in the order it lists them while the assistant is
// not connected ("ai_setup" first) or is.
QStringList helpMenuEntryIds(bool aiConnected);

// Opens the help menu beside the button and runs the chosen entry; completes once it has.
QCoro::Task<void> openHelpMenu(HomePage &page, QWidget *anchor);

// The button at the foot of the activity bar that opens the help menu.
QToolButton *makeHelpMenuButton(HomePage &page, QWidget *parent);

// Puts the 8-pixel dot on the help button's icon; it shows while `updates` offers a newer
// build. Returns the dot.
QWidget *addHelpButtonUpdateDot(QToolButton *button, UpdateService &updates);

} // namespace zd
