/*
 * Holds the launch arguments and the child-window flag in file-local globals, read and written
 * without a lock.
 */
#include "main/startup/launch_context.h"

namespace zd {

namespace {
QStringList gLaunchArgs;
bool gRunningInChildWindow = false;
} // namespace

const QStringList &launchArgs() { return gLaunchArgs; }
bool runningInChildWindow() { return gRunningInChildWindow; }
void setLaunchArgs(const QStringList &args) { gLaunchArgs = args; }
void setRunningInChildWindow(bool child) { gRunningInChildWindow = child; }

} // namespace zd
