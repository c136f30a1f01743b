/*
 * Sends an activated link down the route planLinkOpening picks: web addresses straight to the
 * launcher, local files there after a yes, other links to the host's callback. The questions share
 * one path: a builder makes the box inside the dialog, its buttons pop a bool, and the awaiting
 * coroutine turns that into its result. A missing window, an empty answer and the cancel button
 * all come out as false, so whatever was asked about goes on only after a yes.
 */
#include "views/links/link_opener.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/links/link_opening.h"
#include "core/media/attachment_refs.h"
#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/movable_dialog.h"

#include <QDebug>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zd {

namespace {

// The buttons report through DialogRoute::pop, which carries true or false to the coroutine
// awaiting the dialog. The object name doubles as the style sheet's id selector, so it must be a
// valid id or paper and ink are not applied.
QWidget *buildLinkQuestion(QWidget *parent, const LinkQuestion &q) {
    auto *box = new QWidget(parent);
    box->setObjectName(q.objectName);
    box->setAttribute(Qt::WA_StyledBackground);
    const QColor ink = getHighContrastInkColor(q.paper);
    box->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:16px;}"
                                      "#%1 QLabel{color:%3;}")
                           .arg(q.objectName, q.paper.name(), ink.name()));
    box->setMaximumWidth(420);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto *title = new QLabel(q.title, box);
    title->setObjectName(q.objectName + QStringLiteral("Title"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    auto *message = new QLabel(q.message, box);
    message->setObjectName(q.objectName + QStringLiteral("Message"));
    message->setWordWrap(true);
    layout->addWidget(message);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(q.cancel, box);
    cancel->setObjectName(q.cancelName);
    auto *accept = new QPushButton(q.accept, box);
    accept->setObjectName(q.acceptName);
    accept->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(accept);
    layout->addLayout(buttons);
    // The box is also the context of both connections, so they end with it and the captured
    // pointer is not used after the box is destroyed.
    QObject::connect(cancel, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(false)); });
    QObject::connect(accept, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(true)); });
    return box;
}

QString rgba(QColor c, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// Answers the same way as buildLinkQuestion, but shows the target itself in a scroll area and
// takes the names of box and buttons from `names`, so the questions built here can be told apart.
QWidget *buildOpenQuestion(QWidget *parent, const OpenQuestionNames &names, const QString &titleText,
                           const QString &messageText, const QString &targetText, const QColor &paper,
                           const QString &cancelText, const QString &openText) {
    auto *box = new QWidget(parent);
    box->setObjectName(names.box);
    box->setAttribute(Qt::WA_StyledBackground);
    const QColor ink = getHighContrastInkColor(paper);
    box->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:12px;border:1px solid %3;}")
                           .arg(names.box, rgba(paper, 0.98), rgba(ink, 0.15)));
    box->setMaximumWidth(420);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(0);
    auto *title = new QLabel(titleText, box);
    title->setObjectName(names.box + QStringLiteral("Title"));
    title->setStyleSheet(QStringLiteral("color:%1;").arg(rgba(ink, 1.0)));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    layout->addSpacing(12);
    auto *message = new QLabel(messageText, box);
    message->setObjectName(names.box + QStringLiteral("Message"));
    message->setWordWrap(true);
    message->setStyleSheet(QStringLiteral("color:%1;").arg(rgba(ink, 0.85)));
    layout->addWidget(message);
    layout->addSpacing(12);
    auto *scroll = new QScrollArea(box);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the label take the width of the viewport, which its word wrap needs; a long target then
    // grows downwards and scrolls once it passes the height limit.
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(120);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    // Made without a parent because setWidget below takes ownership of it.
    auto *target = new QLabel(targetText);
    target->setObjectName(QStringLiteral("external-link-confirm-target"));
    target->setWordWrap(true);
    // Without this a QLabel guesses the format, and a target that looks like HTML would be
    // rendered instead of shown character by character.
    target->setTextFormat(Qt::PlainText);
    target->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont targetFont = target->font();
    targetFont.setPointSizeF(13);
    target->setFont(targetFont);
    target->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(rgba(ink, 1.0)));
    scroll->setWidget(target);
    layout->addWidget(scroll);
    layout->addSpacing(16);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(cancelText, box);
    cancel->setObjectName(names.cancel);
    cancel->setStyleSheet(QStringLiteral("color:%1;").arg(rgba(ink, 0.75)));
    auto *accept = new QPushButton(openText, box);
    accept->setObjectName(names.open);
    accept->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(accept);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(false)); });
    QObject::connect(accept, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(true)); });
    return box;
}

} // namespace

bool externalLinkOpensDirectly(const QString &link) { return linkOpensDirectly(link); }

// The check sees the link as given; only the displayed target is trimmed. The link is taken by
// value so that it stays in the coroutine's frame during the wait, when a caller's string could be
// gone.
QCoro::Task<bool> confirmExternalLinkIfNeeded(QWidget *context, QString link, std::optional<QColor> paper) {
    if (externalLinkOpensDirectly(link))
        co_return true;
    const QString title = S::current().links_open_with_another_app();
    const QString message =
        S::current().links_this_link_isnt_a_web();
    co_return co_await confirmOpen(context, message, paper, link.trimmed(), title);
}

// Judges by the file name alone and shows that name as the target. It opens nothing itself: true
// tells the caller to go on.
QCoro::Task<bool> confirmExecutableOpenIfNeeded(QWidget *context, QString fileName, std::optional<QColor> paperColor) {
    if (!isExecutableFileName(fileName))
        co_return true;
    const QString title = S::current().links_run_this_file();
    const QString message =
        S::current().links_this_attachment_is_a_program();
    OpenQuestionNames names;
    names.box = QStringLiteral("executableOpenQuestion");
    names.cancel = QStringLiteral("executableOpenCancel");
    names.open = QStringLiteral("executableOpenOpen");
    co_return co_await confirmOpen(context, message, paperColor, fileName, title, std::move(names));
}

QCoro::Task<bool> confirmOpen(QWidget *context, QString message, std::optional<QColor> paper, QString target, QString title,
                              OpenQuestionNames names) {
    // The window is tested, not the widget, so a hidden widget in a shown window can still ask.
    // The null test comes first because window() is called on the pointer.
    if (!context || !context->window()->isVisible()) {
        qWarning().noquote() << QStringLiteral("[Links] no shown window to ask \"%1\" in; the target stays closed").arg(title);
        co_return false;
    }
    // Palette and texts are read before the wait, while `context` is known to exist; nothing after
    // the wait touches it.
    const QColor paperColor = paper.value_or(context->palette().color(QPalette::Window));
    const QString cancelText = S::current().links_cancel();
    const QString openText = S::current().links_open();
    // The builder is made before the wait: a capturing lambda inside an awaited expression
    // is miscompiled by some compilers.
    DialogBuilder builder = [=](QWidget *parent) {
        return buildOpenQuestion(parent, names, title, message, target, paperColor, cancelText, openText);
    };
    const std::optional<QVariant> answer = co_await showFixedDialog(context, std::move(builder));
    // There are two ways to a no: an empty optional when the dialog gave no answer, and a held
    // false from the cancel button. The optional is tested first because an empty one must not be
    // dereferenced.
    co_return answer && answer->toBool();
}

QCoro::Task<bool> askLinkQuestion(QWidget *context, LinkQuestion question) {
    if (!context) {
        qWarning().noquote() << QStringLiteral("[Links] no window to ask \"%1\" in").arg(question.title);
        co_return false;
    }
    // The builder is made before the wait: a capturing lambda inside an awaited expression
    // is miscompiled by some compilers.
    DialogBuilder builder = [question](QWidget *parent) { return buildLinkQuestion(parent, question); };
    const std::optional<QVariant> answer = co_await showFixedDialog(context, std::move(builder));
    co_return answer && answer->toBool();
}

// The hooks are taken by value and live in the coroutine's frame, which is why the two lambdas may
// hold them by reference across the wait. Each hook is tested by itself, so a caller can replace
// just one.
QCoro::Task<void> openActivatedLink(QString link, LinkOpenerHooks hooks) {
    const LinkOpenPlan plan = planLinkOpening(link);
    const auto launch = [&hooks](const QUrl &url) {
        return hooks.launch ? hooks.launch(url) : QDesktopServices::openUrl(url);
    };
    const auto toast = [&hooks](const QString &text) {
        if (hooks.toast)
            hooks.toast(text);
        else
            AppToast::instance().show(text);
    };
    switch (plan.kind) {
    case LinkOpenKind::none:
        co_return;
    case LinkOpenKind::web:
        // This route has no question and no toast. An invalid address is not launched and ends in
        // the log just like one the system refused.
        if (plan.url.isValid() && launch(plan.url))
            co_return;
        DiagnosticLog::instance().record(QStringLiteral("无法打开网络链接: ") + linkForLog(plan.url));
        co_return;
    case LinkOpenKind::localFile: {
        const QString failed = S::current().links_cannot_open_local_file_please() +
                               plan.text;
        // Tested before the question, so the user is not asked to allow a file that has no usable
        // address.
        if (!plan.url.isValid()) {
            DiagnosticLog::instance().record(QStringLiteral("本地文件路径解析失败: ") + plan.url.errorString());
            toast(failed);
            co_return;
        }
        QPointer<QWidget> context = hooks.context;
        bool confirmed = false;
        // The hook replaces the whole default step, including its test for links that need no
        // question.
        if (hooks.confirm)
            confirmed = co_await hooks.confirm(plan.text);
        else
            confirmed = co_await confirmExternalLinkIfNeeded(context, plan.text, hooks.paper);
        // A no ends quietly, with neither log entry nor toast, since nothing failed.
        if (!confirmed)
            co_return;
        // The toast names the path, while the log entry leaves it out.
        if (!launch(plan.url)) {
            DiagnosticLog::instance().record(QStringLiteral("[Links] the system did not open a local file"));
            toast(failed);
        }
        co_return;
    }
    case LinkOpenKind::host:
        if (hooks.openInHost)
            hooks.openInHost(plan.text);
        else
            qWarning().noquote() << QStringLiteral("[Links] no host takes the link");
        co_return;
    }
}

} // namespace zd
