#pragma once
// Another program's window on the test's X display (xmessage, Debian package x11-utils), for
// runs that need the application in the background: the display runs no window manager, so
// the test gives the keyboard to a window itself (xdotool).
#include <QProcess>
#include <QString>
#include <QStringList>

namespace zd::acceptance {

// Starts the other window; its X window id, empty when it did not show.
inline QString startOtherWindow(QProcess &other) {
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("zdotherwindow"),
                                             QStringLiteral("-geometry"), QStringLiteral("240x80+700+500"),
                                             QStringLiteral("another program")});
    if (!other.waitForStarted(5000))
        return QString();
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                             QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                                             QStringLiteral("zdotherwindow")});
    if (!search.waitForFinished(10000)) {
        search.kill();
        search.waitForFinished(1000);
        return QString();
    }
    return QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
}

// Gives the keyboard to the X window `windowId` (decimal); false when xdotool failed.
inline bool focusXWindow(const QString &windowId) {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId}) == 0;
}

} // namespace zd::acceptance
