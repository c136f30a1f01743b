#pragma once
// Values each instance of the library (each window) keeps for its whole life.
#include <QStringList>

namespace zd {

// The launch arguments, copied once at the start of the start-up sequence.
const QStringList &launchArgs();
// True in a child window ("multi_window" first argument); vault work then goes through
// the main window's request handler.
bool runningInChildWindow();

// Written once by the start-up sequence; tests reset them between cases.
void setLaunchArgs(const QStringList &args);
void setRunningInChildWindow(bool child);

} // namespace zd
