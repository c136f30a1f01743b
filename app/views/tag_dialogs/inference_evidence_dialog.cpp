/*
 * Shows the figures behind one inferred tag link in a dialog and turns the pressed button into an
 * InferenceAction. The tag names are looked up first, then a builder holding its own copies of
 * names and edge creates the widgets for the dialog's host, and the coroutine waits for the
 * answer. The buttons send their action as an int through DialogRoute::pop, and the same int is
 * cast back after the wait. The tag service is only read, so acting on the choice is left to the
 * caller.
 */
#include "views/tag_dialogs/inference_evidence_dialog.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "core/tags/tag_service.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "views/tag_dialogs/tag_ui_support.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace zd {

namespace {

// An id without a tag is shown as it is, so the dialog still has text for a tag that is gone.
QString displayName(const TagService &tags, const QString &id) {
    if (const std::optional<TagNode> n = tags.getTag(id))
        return n->name;
    return id;
}

// Size and weight go through the font and the colour through the style sheet. The transparent
// background lets the fill of the surrounding frame show through.
QLabel *sized(const QString &text, int px, bool semibold, const QColor &colour, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(cssColor(colour)));
    return l;
}

} // namespace

QString inferenceNoteTotalText(const QString &name, qint64 count) {
    return S::current().tag_dialog_note_total(name, count);
}

QString inferencePercentText(double fraction) { return QString::number(fraction * 100, 'f', 1) + QLatin1Char('%'); }

// The ids and the edge are taken by value because a coroutine outlives the call that started it.
// The tag service is read only before the wait.
QCoro::Task<std::optional<InferenceAction>> showInferenceEvidenceDialog(const TagService &tags, QWidget *context,
                                                                        QString childId, InferredEdge edge,
                                                                        QString parentId) {
    const QString child = displayName(tags, childId);
    const QString parent = displayName(tags, parentId);
    // Everything is captured by value, so the builder does not depend on the coroutine's locals
    // when it runs.
    const DialogBuilder builder = [child, parent, edge](QWidget *host) {
        const ColorScheme s = tagUiScheme(host);
        auto *body = new QFrame(host);
        body->setObjectName(QStringLiteral("tagEvidenceDialog"));
        // The object name in the selector limits the rule to this frame; a bare declaration would
        // also give the child widgets the fill and the rounded corners.
        body->setStyleSheet(QStringLiteral("#tagEvidenceDialog{background:%1;border-radius:16px}").arg(cssColor(s.surface)));
        body->setMaximumWidth(380);
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(24, 20, 24, 16);
        column->setSpacing(4);
        auto *titleRow = new QHBoxLayout;
        auto *icon = new QLabel(MaterialIcons::text(0xE65F), body);
        icon->setFont(MaterialIcons::font(20));
        icon->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(s.primary)));
        titleRow->addWidget(icon);
        titleRow->addWidget(sized(S::current().tag_dialog_inference_evidence(), 16, false,
                                  s.onSurface, body),
                            1);
        column->addLayout(titleRow);
        auto *box = new QFrame(body);
        box->setObjectName(QStringLiteral("tagEvidencePair"));
        // A scheme without surfaceContainerHigh falls back to the plain surface colour; either one
        // is laid on at half opacity.
        box->setStyleSheet(QStringLiteral("#tagEvidencePair{background:%1;border-radius:8px}")
                               .arg(cssColor(tagUiWithAlpha(s.surfaceContainerHigh.value_or(s.surface), 0.5))));
        auto *pair = new QHBoxLayout(box);
        pair->setContentsMargins(12, 12, 12, 12);
        pair->addStretch(1);
        pair->addWidget(sized(child, 14, true, s.onSurface, box));
        pair->addSpacing(10);
        pair->addWidget(sized(QString::fromUtf16(u"\u2192"), 16, false, s.onSurfaceVariant, box));
        pair->addSpacing(10);
        pair->addWidget(sized(parent, 14, true, s.primary, box));
        pair->addStretch(1);
        column->addWidget(box);
        column->addSpacing(12);
        // Capturing by reference is fine here, as the helper is called only while the builder
        // runs. The object name makes each figure's label findable on its own.
        auto line = [&](const QString &text, const QString &name) {
            QLabel *l = sized(text, 12, false, s.onSurfaceVariant, body);
            l->setObjectName(name);
            column->addWidget(l);
        };
        line(inferenceNoteTotalText(child, edge.childTotal), QStringLiteral("tagEvidenceChildTotal"));
        line(inferenceNoteTotalText(parent, edge.parentTotal), QStringLiteral("tagEvidenceParentTotal"));
        line(S::current().tag_dialog_co_occurrence() + QStringLiteral(": ") +
                 QString::number(edge.support),
             QStringLiteral("tagEvidenceSupport"));
        auto *divider = new QFrame(body);
        divider->setFrameShape(QFrame::HLine);
        column->addSpacing(8);
        column->addWidget(divider);
        column->addSpacing(8);
        // The label takes the free width through stretch factor 1, which pushes the values to the
        // right edge. A highlighted row gets a semibold label and the primary colour for its
        // value.
        auto statRow = [&](const QString &label, const QString &value, bool highlight, const QString &name) {
            auto *row = new QHBoxLayout;
            row->setContentsMargins(0, 3, 0, 3);
            row->addWidget(sized(label, 12, highlight, highlight ? s.onSurface : s.onSurfaceVariant, body), 1);
            QLabel *v = sized(value, 13, true, highlight ? s.primary : s.onSurface, body);
            v->setObjectName(name);
            row->addWidget(v);
            column->addLayout(row);
        };
        const QString arrow = QString::fromUtf16(u" \u2192 ");
        // The closing parenthesis is appended here, so the translated text in front has to bring
        // the opening one. The row below uses the same pattern with the two tags exchanged.
        statRow(S::current().tag_dialog_contain() + child + arrow + parent + QLatin1Char(')'),
                inferencePercentText(edge.contain), true, QStringLiteral("tagEvidenceContain"));
        statRow(S::current().tag_dialog_reverse() + parent + arrow + child + QLatin1Char(')'),
                inferencePercentText(edge.reverse), false, QStringLiteral("tagEvidenceReverse"));
        statRow(S::current().tag_dialog_directionality(), inferencePercentText(edge.asym), false,
                QStringLiteral("tagEvidenceAsym"));
        // The score is a plain number with two decimals, not a percentage: 0.756 shows as "0.76".
        statRow(S::current().tag_dialog_score(), QString::number(edge.score, 'f', 2), true,
                QStringLiteral("tagEvidenceScore"));
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new QPushButton(S::current().tag_dialog_cancel(), body);
        cancel->setObjectName(QStringLiteral("tagDialogCancel"));
        auto *block = new QPushButton(S::current().tag_dialog_never_infer(), body);
        block->setObjectName(QStringLiteral("tagEvidenceBlock"));
        block->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:1px solid %1;border-radius:16px;padding:6px 12px}")
                                 .arg(cssColor(s.error)));
        auto *confirm = new QPushButton(S::current().tag_dialog_confirm_as_manual(), body);
        confirm->setObjectName(QStringLiteral("tagDialogConfirm"));
        confirm->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:16px;padding:6px 16px}")
                                   .arg(cssColor(s.primary), cssColor(s.onPrimary)));
        // Cancel pops without a value, which the check after the wait turns into no choice. Naming
        // body as the context object ends the connections together with the widget.
        QObject::connect(cancel, &QPushButton::clicked, body, [body] { DialogRoute::pop(body); });
        QObject::connect(block, &QPushButton::clicked, body, [body] { DialogRoute::pop(body, int(InferenceAction::block)); });
        QObject::connect(confirm, &QPushButton::clicked, body, [body] { DialogRoute::pop(body, int(InferenceAction::confirm)); });
        buttons->addWidget(cancel);
        buttons->addWidget(block);
        buttons->addWidget(confirm);
        column->addSpacing(8);
        column->addLayout(buttons);
        return body;
    };
    // Made before the wait: g++ 12 destroys temporaries of a co_await expression twice.
    auto dialog = showFixedDialog(context, builder);
    const std::optional<QVariant> answer = co_await std::move(dialog);
    // Both a missing and an invalid answer count as no choice. The validity check matters: an
    // invalid QVariant converts to 0, which is the value of InferenceAction::confirm, so a
    // cancelled dialog would otherwise confirm the link.
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    co_return static_cast<InferenceAction>(answer->toInt());
}

} // namespace zd
