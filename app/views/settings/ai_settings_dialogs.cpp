#include "views/settings/ai_settings_dialogs.h"

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "services/ai_clients/ai_presets.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace {

AiTextLang lang() { return aiTextLangOf(S::hasCurrent() ? S::current().localeName : QStringLiteral("en")); }

QString pick(const char *en, const char *zh, const char *de) { return aiPick(lang(), en, zh, de); }

QLabel *wrapped(const QString &text, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// Clicking the acknowledgement text ticks the box as the box itself does.
class AckLabel : public QLabel {
public:
    AckLabel(const QString &text, QCheckBox *box, QWidget *parent) : QLabel(text, parent), m_box(box) {
        setWordWrap(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        QLabel::mouseReleaseEvent(event);
        m_box->toggle();
    }

private:
    QCheckBox *m_box;
};

QWidget *consentContent(QWidget *parent) {
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("aiConsentDialog"));
    box->setMaximumWidth(480);
    box->setAutoFillBackground(true);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(24, 24, 24, 16);
    auto *title = new QLabel(pick("AI Access Will Send Note Content to External AI Servers",
                                  "AI 访问会将笔记内容发送到外部 AI 服务器",
                                  "Beim KI-Zugriff werden Notizinhalte an externe KI-Server gesendet"),
                             box);
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignCenter);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    title->setFont(f);
    v->addWidget(title);
    v->addWidget(wrapped(
        pick("Enabling the Agent API lets external AI clients (Claude Code, Cursor, etc.) read, search, and modify your "
             "notes. When an AI client reads a note, the note's content is sent to that client's AI provider (Anthropic, "
             "OpenAI, etc.) for processing. This conflicts with Daveruz's encrypted-and-offline promise for any vault you "
             "enable AI access on.",
             "启用 Agent API 后，外部 AI 客户端（Claude Code、Cursor 等）将能读取、搜索和修改你的笔记。当 AI 客户端读取笔记时，"
             "笔记内容会发送到该客户端的 AI 提供商（Anthropic、OpenAI 等）进行处理。这与 Daveruz 对启用了 AI 访问的库所做的"
             "「加密+离线」承诺存在冲突。",
             "Mit der Agent API können externe KI-Clients (Claude Code, Cursor usw.) deine Notizen lesen, durchsuchen und "
             "ändern. Liest ein KI-Client eine Notiz, wird ihr Inhalt zur Verarbeitung an den KI-Anbieter dieses Clients "
             "(Anthropic, OpenAI usw.) gesendet. Das widerspricht Daveruzs Versprechen „verschlüsselt und offline“ für "
             "jeden Tresor, für den du den KI-Zugriff aktivierst."),
        box));
    v->addWidget(wrapped(pick("Suitable for: everyday notes, brainstorming, code snippets.",
                              "适合：日常笔记、头脑风暴、代码片段。",
                              "Geeignet für: Alltagsnotizen, Brainstorming, Code-Schnipsel."),
                         box));
    auto *notFor = wrapped(pick("Not suitable for: confidential legal, medical, or financial documents.",
                                "不适合：涉密的法律、医疗或财务文档。",
                                "Nicht geeignet für: vertrauliche juristische, medizinische oder finanzielle Dokumente."),
                           box);
    QFont nf = notFor->font();
    nf.setBold(true);
    notFor->setFont(nf);
    v->addWidget(notFor);
    auto *ackRow = new QHBoxLayout;
    auto *check = new QCheckBox(box);
    check->setObjectName(QStringLiteral("aiConsentUnderstood"));
    ackRow->addWidget(check, 0, Qt::AlignTop);
    auto *ack = new AckLabel(pick("I understand and want to enable AI access", "我已了解并希望启用 AI 访问",
                                  "Ich habe das verstanden und möchte den KI-Zugriff aktivieren"),
                             check, box);
    ack->setObjectName(QStringLiteral("aiConsentUnderstoodText"));
    ackRow->addWidget(ack, 1);
    v->addLayout(ackRow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(S::hasCurrent() && S::current().localeName.startsWith(QLatin1String("fr"))
                                       ? QStringLiteral("Annuler")
                                       : pick("Cancel", "取消", "Abbrechen"),
                                   box);
    cancel->setObjectName(QStringLiteral("aiConsentCancel"));
    cancel->setFlat(true);
    auto *enable = new QPushButton(pick("Enable AI Access", "启用 AI 访问", "KI-Zugriff aktivieren"), box);
    enable->setObjectName(QStringLiteral("aiConsentEnable"));
    enable->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(enable);
    v->addLayout(buttons);
    QObject::connect(check, &QCheckBox::toggled, enable, &QPushButton::setEnabled);
    QObject::connect(cancel, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(false)); });
    QObject::connect(enable, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(true)); });
    return box;
}

} // namespace

QCoro::Task<bool> showAiDataFlowConsentDialog(QWidget *context) {
    FixedDialogOptions options;
    options.barrierDismissible = false;
    DialogBuilder builder = [](QWidget *parent) { return consentContent(parent); };
    QCoro::Task<std::optional<QVariant>> dialog = showFixedDialog(context, builder, options);
    const std::optional<QVariant> result = co_await std::move(dialog);
    co_return result && result->toBool();
}

void showAiResultDialog(QWidget *context, QString title, QString text) {
    DialogBuilder builder = [title, text](QWidget *parent) -> QWidget * {
        auto *box = new QWidget(parent);
        box->setObjectName(QStringLiteral("aiResultDialog"));
        box->setMinimumWidth(280);
        box->setMaximumWidth(560);
        box->setAutoFillBackground(true);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(24, 20, 24, 16);
        auto *t = new QLabel(title, box);
        t->setObjectName(QStringLiteral("aiResultTitle"));
        QFont f = t->font();
        f.setBold(true);
        t->setFont(f);
        v->addWidget(t);
        auto *body = wrapped(text, box);
        body->setObjectName(QStringLiteral("aiResultText"));
        v->addWidget(body);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *ok = new QPushButton(pick("OK", "确定", "OK"), box);
        ok->setObjectName(QStringLiteral("aiResultOk"));
        row->addWidget(ok);
        v->addLayout(row);
        QObject::connect(ok, &QPushButton::clicked, box, [box] { DialogRoute::pop(box); });
        return box;
    };
    openFixedDialog(context, builder);
}

} // namespace zd
