/*
 * Builds the consent and result dialogs as plain content widgets made by a builder function, which
 * receives the parent to build them under. The buttons close a dialog through DialogRoute::pop().
 * The consent buttons pass a bool with it, which the waiting coroutine turns into its answer,
 * while the result dialog passes no value and nobody waits for it.
 */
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

// Text the user can select with the mouse, so that a path or an error message in a result can be
// copied.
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
    // Goes through toggle(), so the box emits toggled() and the enable button follows just as
    // after a click on the box.
    void mouseReleaseEvent(QMouseEvent *event) override {
        QLabel::mouseReleaseEvent(event);
        m_box->toggle();
    }

private:
    // Not owned: in consentContent() the box and this label are children of the same content
    // widget.
    QCheckBox *m_box;
};

// Builds the consent content. The answer leaves through the two buttons, and the acknowledgement
// box decides whether the one that agrees can be pressed.
QWidget *consentContent(QWidget *parent) {
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("aiConsentDialog"));
    box->setMaximumWidth(480);
    // A plain child widget paints no background of its own, so without this whatever lies beneath
    // would show through.
    box->setAutoFillBackground(true);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(24, 24, 24, 16);
    auto *title = new QLabel(S::current().setdlg_ai_consent_title(),
                             box);
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignCenter);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    title->setFont(f);
    v->addWidget(title);
    v->addWidget(wrapped(
        S::current().setdlg_ai_consent_body(),
        box));
    v->addWidget(wrapped(S::current().setdlg_ai_consent_suitable(),
                         box));
    auto *notFor = wrapped(S::current().setdlg_ai_consent_not_suitable(),
                           box);
    QFont nf = notFor->font();
    nf.setBold(true);
    notFor->setFont(nf);
    v->addWidget(notFor);
    auto *ackRow = new QHBoxLayout;
    auto *check = new QCheckBox(box);
    check->setObjectName(QStringLiteral("aiConsentUnderstood"));
    ackRow->addWidget(check, 0, Qt::AlignTop);
    auto *ack = new AckLabel(S::current().setdlg_ai_consent_ack(),
                             check, box);
    ack->setObjectName(QStringLiteral("aiConsentUnderstoodText"));
    ackRow->addWidget(ack, 1);
    v->addLayout(ackRow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(S::current().setdlg_ai_consent_cancel(), box);
    cancel->setObjectName(QStringLiteral("aiConsentCancel"));
    cancel->setFlat(true);
    auto *enable = new QPushButton(S::current().setdlg_ai_enable_ai_access(), box);
    enable->setObjectName(QStringLiteral("aiConsentEnable"));
    // Starts disabled to match the unticked box: toggled() fires on changes only and would not set
    // this first state.
    enable->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(enable);
    v->addLayout(buttons);
    // Works in both directions: taking the tick away disables the button again.
    QObject::connect(check, &QCheckBox::toggled, enable, &QPushButton::setEnabled);
    // The content widget is also the context object of the connection, so the lambda cannot run
    // once the widget it captures is gone.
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
    // No result at all counts as a refusal, the same as an explicit false; only a pop with true
    // lets the caller go on.
    co_return result && result->toBool();
}

void showAiResultDialog(QWidget *context, QString title, QString text) {
    // Title and text are captured by value, so the builder does not depend on this function's
    // parameters still being there when it runs.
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
        auto *ok = new QPushButton(S::current().setdlg_ai_ok(), box);
        ok->setObjectName(QStringLiteral("aiResultOk"));
        row->addWidget(ok);
        v->addLayout(row);
        // Popped without a value, since there is only one way to leave this dialog and nothing
        // reads an answer.
        QObject::connect(ok, &QPushButton::clicked, box, [box] { DialogRoute::pop(box); });
        return box;
    };
    openFixedDialog(context, builder);
}

} // namespace zd
