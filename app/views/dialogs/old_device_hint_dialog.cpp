/*
 * Builds the old-device alert and shows it in a dialog at most once per call. The widget knows
 * nothing of the dialog around it: its button only runs the stored close callback.
 * showMleOldDeviceHintOnce supplies that callback, waits until the dialog has closed and then
 * reports back through `onShown`.
 */
#include "views/dialogs/old_device_hint_dialog.h"

#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

MleOldDeviceHintDialog::MleOldDeviceHintDialog(std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("mleOldDeviceHint"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setMinimumWidth(280);
    setMaximumWidth(560);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(12);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("mleOldDeviceHintIcon"));
    // Without the icon font the label stays empty, but it keeps its place in the column.
    if (MaterialIcons::available()) {
        icon->setFont(MaterialIcons::font(32));
        icon->setText(MaterialIcons::text(0xE1B1)); // the "devices" symbol
    }
    icon->setAlignment(Qt::AlignHCenter);
    col->addWidget(icon);
    auto *title = new QLabel(S::current().old_device_hint_title(), this);
    title->setObjectName(QStringLiteral("mleOldDeviceHintTitle"));
    title->setAlignment(Qt::AlignHCenter);
    QFont f = title->font();
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    col->addWidget(title);
    auto *text = new QLabel(S::current().old_device_hint_text(), this);
    text->setObjectName(QStringLiteral("mleOldDeviceHintText"));
    text->setWordWrap(true);
    col->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *ok = new QPushButton(S::current().old_device_hint_ok(), this);
    ok->setObjectName(QStringLiteral("mleOldDeviceHintOk"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] {
        // The callback is read at the click, so one set after construction by setOnClose still
        // takes effect.
        if (m_onClose)
            m_onClose();
    });
    row->addWidget(ok);
    col->addLayout(row);
}

QCoro::Task<bool> showMleOldDeviceHintOnce(QWidget *context, AppSettings settings, std::function<void()> onShown) {
    // `settings` is a copy, so the flag is judged as it stood at the call; the caller changes its
    // own settings in `onShown`.
    if (settings.mleOldDeviceHintShown || !context || !context->isVisible())
        co_return false;
    const QPointer<QWidget> alive(context);
    const DialogBuilder builder = [](QWidget *parent) -> QWidget * {
        // Built with an empty callback because the real one needs the pointer to the finished box.
        auto *box = new MleOldDeviceHintDialog({}, parent);
        // The button closes the dialog that shows it.
        box->setOnClose([box] { DialogRoute::pop(box); });
        return box;
    };
    FixedDialogOptions options;
    options.barrierDismissible = true;
    QCoro::Task<std::optional<QVariant>> shown = showFixedDialog(context, builder, options);
    co_await std::move(shown);
    // Runs after closing, whether by the button or by a click on the barrier.
    if (onShown)
        onShown();
    co_return true;
}

} // namespace zd
