#pragma once
// ZD_REPORT_MEMORY=1 makes the program print "memory <stage> <resident KB>" on standard
// output once at each stage it reaches: "first-frame" (the main window's first frame painted
// whole), "unlock-screen" (the start-up unlock screen shown) and "vault-open" (a vault's
// library listed and drawn with a note open in the editor). Each stage is reported after the
// program has settled in it. The memory benchmark reads these lines.
class QWidget;

namespace zd {

// Starts the report on `window`, the main window not shown yet; nothing without the variable.
void startMemoryReport(QWidget &window);

// The process's resident memory in KB (VmRSS); 0 when it cannot be read.
long residentKilobytes();

} // namespace zd
