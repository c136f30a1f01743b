#pragma once
// The root the main window shows until the application root takes over.
class QWidget;

namespace zd {

void runStartupRoot(QWidget &window);

} // namespace zd
