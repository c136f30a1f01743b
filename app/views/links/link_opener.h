#pragma once
// Opening a link the user activated in the open note (Control+click in the rich editor, a
// link in a table cell): web and mail addresses go to the system's URL launcher, local files
// go there after the user confirmed, and everything else to the host's link callback.
#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace zd {

struct LinkOpenerHooks {
    // The URL launcher: true when the system took the address (QDesktopServices::openUrl
    // when empty).
    std::function<bool(const QUrl &)> launch;
    // Asks before a local file is handed to the system: true to go on
    // (`confirmExternalLinkIfNeeded` over `context` when empty).
    std::function<QCoro::Task<bool>(QString link)> confirm;
    // A short message to the user (the app's toast when empty).
    std::function<void(const QString &)> toast;
    // Note titles, anchors and attachment links; nothing happens to them without it.
    std::function<void(const QString &)> openInHost;
    // Where the question is shown and its paper colour.
    QWidget *context = nullptr;
    QColor paper = QColor(Qt::white);
};

QCoro::Task<void> openActivatedLink(QString link, LinkOpenerHooks hooks);

// A yes-or-no question about a link, shown centred over the window of `context`: true only
// for the accepting button (Escape, a click beside it or the other button answer false).
struct LinkQuestion {
    QString objectName;
    QString title;
    QString message;
    QString cancel;
    QString accept;
    QString cancelName;
    QString acceptName;
    QColor paper = QColor(Qt::white);
};
QCoro::Task<bool> askLinkQuestion(QWidget *context, LinkQuestion question);

// True at once for links that open directly (web and mail addresses); otherwise asks "Open
// with another app?" and answers true only for "Open".
QCoro::Task<bool> confirmExternalLinkIfNeeded(QWidget *context, QString link, QColor paper);
// True at once for a file that is not a program; otherwise asks "Run this file?" and answers
// true only for "Open".
QCoro::Task<bool> confirmExecutableOpenIfNeeded(QWidget *context, QString fileName, QColor paper);

} // namespace zd
