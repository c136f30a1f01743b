#pragma once
// Ink canvases are drawn by App itself; this plug-in opens no channel.
#include <QString>

namespace zd::host {

class InkCanvasPlugin {
public:
    static QString registerPlugin();
};

} // namespace zd::host
