#include "views/links/link_opener.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/links/link_opening.h"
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
#include <QVBoxLayout>

namespace zd {

namespace {

QString linkOpenerText(const char16_t *english, const char16_t *chinese, const char16_t *german) {
    if (!S::hasCurrent())
        return QString::fromUtf16(english);
    return S::pick(QString::fromUtf16(english), QString::fromUtf16(german), QString::fromUtf16(chinese));
}

QWidget *buildExternalLinkQuestion(QWidget *parent, const QColor &paper) {
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("externalLinkQuestion"));
    box->setAttribute(Qt::WA_StyledBackground);
    const QColor ink = QXgetHighContrastInkColor(paper);
    box->setStyleSheet(QStringLiteral("#externalLinkQuestion{background:%1;border-radius:16px;}"
                                      "#externalLinkQuestion QLabel{color:%2;}")
                           .arg(paper.name(), ink.name()));
    box->setMaximumWidth(420);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto *title = new QLabel(linkOpenerText(u"Open with another app?", u"用其他应用打开？", u"Mit einer anderen App öffnen?"), box);
    title->setObjectName(QStringLiteral("externalLinkTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    auto *message = new QLabel(
        linkOpenerText(u"This link isn't a web page. It will be handed to your system, which may open a file or start a "
                       u"program. Only continue if you trust it.",
                       u"此链接不是网页。它将交给系统处理，系统可能会打开文件或启动程序。请仅在信任它时继续。",
                       u"Dieser Link ist keine Webseite. Er wird an dein System übergeben, das eine Datei öffnen oder ein "
                       u"Programm starten kann. Fahre nur fort, wenn du ihm vertraust."),
        box);
    message->setObjectName(QStringLiteral("externalLinkMessage"));
    message->setWordWrap(true);
    layout->addWidget(message);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(linkOpenerText(u"Cancel", u"取消", u"Abbrechen"), box);
    cancel->setObjectName(QStringLiteral("externalLinkCancel"));
    auto *open = new QPushButton(linkOpenerText(u"Open", u"打开", u"Öffnen"), box);
    open->setObjectName(QStringLiteral("externalLinkOpen"));
    open->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(open);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(false)); });
    QObject::connect(open, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(true)); });
    return box;
}

} // namespace

QCoro::Task<bool> confirmExternalLinkIfNeeded(QWidget *context, QString link, QColor paper) {
    if (linkOpensDirectly(link))
        co_return true;
    if (!context) {
        qWarning().noquote() << QStringLiteral("[Links] no window to ask in: the link is not opened");
        co_return false;
    }
    const std::optional<QVariant> answer =
        co_await showFixedDialog(context, [paper](QWidget *parent) { return buildExternalLinkQuestion(parent, paper); });
    co_return answer && answer->toBool();
}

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
        if (plan.url.isValid() && launch(plan.url))
            co_return;
        DiagnosticLog::instance().record(QStringLiteral("无法打开网络链接: ") + linkForLog(plan.url));
        co_return;
    case LinkOpenKind::localFile: {
        const QString failed = linkOpenerText(u"Cannot open local file, please check path: ", u"无法打开本地文件，请检查路径: ",
                                              u"Lokale Datei kann nicht geöffnet werden, bitte Pfad prüfen: ") +
                               plan.text;
        if (!plan.url.isValid()) {
            DiagnosticLog::instance().record(QStringLiteral("本地文件路径解析失败: ") + plan.url.errorString());
            toast(failed);
            co_return;
        }
        QPointer<QWidget> context = hooks.context;
        bool confirmed = false;
        if (hooks.confirm)
            confirmed = co_await hooks.confirm(plan.text);
        else
            confirmed = co_await confirmExternalLinkIfNeeded(context, plan.text, hooks.paper);
        if (!confirmed)
            co_return;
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
