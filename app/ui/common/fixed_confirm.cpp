/*
 * Builds the confirmation's widgets in a builder function, hands that to the fixed dialog and
 * suspends until the dialog closes. The two buttons close it by popping a boolean, and the
 * coroutine turns whatever comes back into a plain yes or no. With no context widget it answers no
 * without showing anything.
 */
#include "ui/common/fixed_confirm.h"

#include "ui/common/movable_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

QCoro::Task<bool> askFixedConfirm(QWidget *context, FixedConfirmTexts texts) {
    if (!context)
        co_return false;
    // The texts are captured by value, so the builder does not depend on the lifetime of the
    // coroutine's parameter.
    const DialogBuilder builder = [texts](QWidget *parent) -> QWidget * {
        auto *box = new QWidget(parent);
        box->setObjectName(texts.objectName);
        box->setAutoFillBackground(true);
        box->setBackgroundRole(QPalette::Window);
        box->setMaximumWidth(texts.maxWidth);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(20, 18, 20, 16);
        column->setSpacing(12);
        auto *title = new QLabel(texts.title, box);
        title->setObjectName(texts.objectName + QStringLiteral("Title"));
        QFont f = title->font();
        f.setPixelSize(17);
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        column->addWidget(title);
        auto *text = new QLabel(texts.text, box);
        text->setObjectName(texts.objectName + QStringLiteral("Text"));
        text->setWordWrap(true);
        column->addWidget(text);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        auto *no = new QPushButton(texts.no, box);
        no->setObjectName(texts.objectName + QStringLiteral("No"));
        // The box serves as the connection's context, so the handler goes away with it, and as the
        // widget whose route is popped.
        QObject::connect(no, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(false)); });
        row->addWidget(no);
        auto *yes = new QPushButton(texts.yes, box);
        yes->setObjectName(texts.objectName + QStringLiteral("Yes"));
        // Enter triggers the yes button as the dialog's default.
        yes->setDefault(true);
        if (texts.yesColor.isValid())
            yes->setStyleSheet(QStringLiteral("color: %1;").arg(texts.yesColor.name(QColor::HexArgb)));
        QObject::connect(yes, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(true)); });
        row->addWidget(yes);
        column->addLayout(row);
        return box;
    };
    FixedDialogOptions options;
    options.barrierDismissible = true;
    const std::optional<QVariant> answer = co_await showFixedDialog(context, builder, options);
    // A dialog closed without a value gives an empty optional and so false; otherwise the popped
    // boolean decides.
    co_return answer && answer->toBool();
}

} // namespace zd
