#pragma once
// Opening a link the user activated in the open note (Control+click in the rich editor, a
// link in a table cell): web and mail addresses go to the system's URL launcher, local files
// go there after the user confirmed, and everything else to the host's link callback.
#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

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

// True for links that may open without a question (web and mail addresses).
bool externalLinkOpensDirectly(const QString &link);

// True at once for links that open directly (web and mail addresses); otherwise asks "Open
// with another app?" and answers true only for "Open".
QCoro::Task<bool> confirmExternalLinkIfNeeded(QWidget *context, QString link, std::optional<QColor> paper = std::nullopt);
// True at once for a file that is not a program; otherwise asks "Run this file?" and answers
// true only for "Open".
QCoro::Task<bool> confirmExecutableOpenIfNeeded(QWidget *context, QString fileName,
                                                std::optional<QColor> paperColor = std::nullopt);

// The question before a target is handed to another application: the title, the message
// and the target (selectable, scrolled past 120 points) on the paper colour (the theme's
// surface when none). True only for "Open"; false at once when `context` is gone or hidden,
// and for Cancel, Escape or a click beside the dialog.
struct OpenQuestionNames {
    QString box = QStringLiteral("externalLinkQuestion");
    QString cancel = QStringLiteral("externalLinkCancel");
    QString open = QStringLiteral("externalLinkOpen");
};
QCoro::Task<bool> confirmOpen(QWidget *context, QString message, std::optional<QColor> paper, QString target, QString title,
                              OpenQuestionNames names = {});

} // namespace zd
