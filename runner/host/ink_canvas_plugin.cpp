/*
 * Logs one fixed line and returns the same text; it sets up nothing else.
 */
#include "host/ink_canvas_plugin.h"

#include <QDebug>

namespace zd::host {

QString InkCanvasPlugin::registerPlugin() {
    const QString line = QStringLiteral("InkCanvasPlugin: registered (stub — no native ink canvas)");
    qDebug().noquote() << line;
    return line;
}

} // namespace zd::host
