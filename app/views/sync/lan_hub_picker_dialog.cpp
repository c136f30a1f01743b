/*
 * Shows the hubs a scanner finds as a live list of rows and turns a click on one into the result
 * of an awaited dialog. The constructor lays out the fixed parts and starts a detached coroutine
 * that obtains the identity, makes the scanner, subscribes to its hub list and only then starts
 * it. Each change of that list, and a failed scan, goes through rebuildBody, which replaces the
 * whole body instead of updating it. Widget and coroutine share the scanner, because either may
 * end first. The dialog function at the end translates the widget's signals into closing the
 * route.
 */
#include "views/sync/lan_hub_picker_dialog.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "theme/theme.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zd {

namespace {

ColorScheme hubPickerScheme(const QWidget *widget) {
    // A window colour of less than half lightness counts as dark: a grey of 32 out of 255 has
    // about 0.13. Without a widget the light scheme is used.
    const bool dark = widget && widget->palette().color(QPalette::Window).lightnessF() < 0.5;
    return dark ? Theme::getDarkTheme(QColor::fromRgba(kBrandGreen)).colorScheme
                : Theme::getLightTheme(QColor::fromRgba(kBrandGreen)).colorScheme;
}

QLabel *hubPickerText(const QString &text, const char *name, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

} // namespace

LanHubPickerDialog::LanHubPickerDialog(LanHubPickerSources sources, QWidget *parent)
    : QWidget(parent), m_sources(std::move(sources)) {
    setObjectName(QStringLiteral("lanHubPickerDialog"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // Room for the body's own limit of 560 plus the widest side margin, 40 on each side, which
    // makes 640.
    setMaximumWidth(560 + 2 * 40);
    const ColorScheme scheme = hubPickerScheme(this);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(10);
    auto *title = hubPickerText(S::current().hub_picker_title(), "hubPickerTitle", this);
    QFont f = title->font();
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    col->addWidget(title);
    auto *explain = hubPickerText(S::current().hub_picker_explain(), "hubPickerExplain", this);
    explain->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.onSurfaceVariant.name(QColor::HexArgb)));
    col->addWidget(explain);
    // rebuildBody puts its widget into this slot alone, so the body stays between the explanation
    // and the buttons however often it is replaced.
    m_bodySlot = new QVBoxLayout;
    col->addLayout(m_bodySlot, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(S::current().hub_cancel(), this);
    cancel->setObjectName(QStringLiteral("hubPickerCancel"));
    cancel->setFlat(true);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &LanHubPickerDialog::cancelled);
    buttons->addWidget(cancel);
    col->addLayout(buttons);
    // The slot gets its first text before the scan begins, because a QCoro task runs at once up to
    // its first real wait and may rebuild the body itself.
    rebuildBody();
    runDetachedTask(startScan(), QStringLiteral("[LanHub] picker scan"));
}

LanHubPickerDialog::~LanHubPickerDialog() {
    // Unsubscribing comes before dispose, so that a change of the list during disposal can't call
    // rebuildBody on a widget being destroyed. With no scanner stored yet there is nothing to stop
    // here: startScan then finds the dialog gone and disposes of its own scanner.
    if (m_scanner) {
        if (m_subscription)
            m_scanner->hubs().unsubscribe(*m_subscription);
        m_scanner->dispose();
    }
}

QCoro::Task<void> LanHubPickerDialog::startScan() {
    // Becomes null when the widget is destroyed. After each wait it has to be tested before a
    // member is used; until then only locals are touched.
    QPointer<LanHubPickerDialog> self(this);
    // Copies: the dialog may go away during any wait.
    const LanHubPickerSources sources = m_sources;
    try {
        NearbyDeviceIdentity identity;
        if (sources.identity) {
            QCoro::Task<NearbyDeviceIdentity> task = sources.identity();
            identity = co_await std::move(task);
        } else {
            QCoro::Task<NearbyDeviceIdentity> task = NearbyIdentityStore::loadOrCreate();
            identity = co_await std::move(task);
        }
        // Either way a unique_ptr comes back and is turned into a shared one, so this coroutine
        // still holds the scanner during start() after the widget has dropped its reference.
        std::shared_ptr<sync::LanHubScanner> scanner =
            sources.makeScanner ? sources.makeScanner(identity.fingerprintPrefix())
                                : std::make_unique<sync::LanHubScanner>(identity.fingerprintPrefix());
        if (!self) {
            // No discovery outlives the dialog.
            scanner->dispose();
            co_return;
        }
        // From here on the destructor is able to stop the scanner. Subscribing before start()
        // means that hubs reported while it is still starting are not missed. The callback holds a
        // bare this and relies on the destructor's unsubscribe.
        m_scanner = scanner;
        m_subscription = m_scanner->hubs().subscribe([this](const QList<sync::LanHubCandidate> &) { rebuildBody(); });
        // With the scanner stored, the body moves on from the "looking" text, to the "none found"
        // text while the list is empty.
        rebuildBody();
        QCoro::Task<void> start = scanner->start();
        co_await std::move(start);
        if (!self)
            scanner->dispose(); // a start that finished after the dialog closed
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[LanHub] picker scan start failed: ") + errorMessage(e);
        // The log line is written even when the dialog is gone; the flag needs a living widget.
        // Nothing here resets it, so later changes of the list keep showing the failure text.
        if (self) {
            m_scanFailed = true;
            rebuildBody();
        }
    }
}

void LanHubPickerDialog::rebuildBody() {
    // The old body is hidden now but deleted later, so a row stays valid if the rebuild happens
    // while one of its events is still being delivered.
    if (m_body) {
        m_bodySlot->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    const ColorScheme scheme = hubPickerScheme(this);
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("hubPickerBody"));
    body->setMaximumSize(560, 360);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    // The order of the cases matters: a failure wins over hubs already found, and the list may
    // only be read once a scanner exists.
    if (m_scanFailed) {
        col->addWidget(hubPickerText(S::current().hub_scan_failed(), "hubPickerScanFailed", body));
    } else if (!m_scanner) {
        col->addWidget(hubPickerText(S::current().hub_scan_looking(), "hubPickerLooking", body));
    } else if (m_scanner->hubs().value().isEmpty()) {
        // The text scrolls if, once wrapped, it is taller than the 360 pixels allowed to the body.
        auto *scroll = new QScrollArea(body);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(hubPickerText(S::current().hub_scan_none_found(), "hubPickerNoneFound", scroll));
        col->addWidget(scroll);
    } else {
        auto *scroll = new QScrollArea(body);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto *list = new QWidget(scroll);
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        bool first = true;
        for (const sync::LanHubCandidate &hub : m_scanner->hubs().value()) {
            // Lines go between rows only, so three hubs get two of them.
            if (!first) {
                auto *divider = new QFrame(list);
                divider->setFrameShape(QFrame::HLine);
                rows->addWidget(divider);
            }
            first = false;
            auto *row = new QPushButton(list);
            row->setObjectName(QStringLiteral("hubPickerRow"));
            row->setFlat(true);
            row->setAutoDefault(false);
            row->setMinimumHeight(52);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(8, 6, 8, 6);
            auto *icon = new QLabel(row);
            // Without the icon font the label stays empty, as the code point would mean nothing in
            // an ordinary font.
            if (MaterialIcons::available()) {
                icon->setFont(MaterialIcons::font(22));
                icon->setText(MaterialIcons::text(0xE9F4)); // the "hub" symbol
            }
            icon->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.primary.name()));
            line->addWidget(icon);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(0);
            auto *name = new QLabel(hub.name, row);
            name->setObjectName(QStringLiteral("hubPickerRowName"));
            texts->addWidget(name);
            auto *address = new QLabel(hub.host + QLatin1Char(':') + QString::number(hub.port), row);
            address->setObjectName(QStringLiteral("hubPickerRowAddress"));
            address->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.onSurfaceVariant.name()));
            texts->addWidget(address);
            line->addLayout(texts, 1);
            // The labels cover the button; letting the mouse through them makes a press anywhere
            // on the row reach it.
            for (QLabel *l : {icon, name, address})
                l->setAttribute(Qt::WA_TransparentForMouseEvents);
            // A copy for the lambda: the loop's reference is good only during the loop, while the
            // click comes later, when the scanner's list may have changed.
            const sync::LanHubCandidate picked = hub;
            connect(row, &QPushButton::clicked, this, [this, picked] { emit chosen(picked); });
            rows->addWidget(row);
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        col->addWidget(scroll);
    }
    m_body = body;
    m_bodySlot->addWidget(body);
    body->show();
}

QCoro::Task<std::optional<sync::LanHubCandidate>> showLanHubPickerDialog(QWidget *context,
                                                                         LanHubPickerSources sources) {
    if (!context)
        co_return std::nullopt;
    // The route's answer is only a bool, so the hub itself travels in this value, shared by the
    // builder's lambdas and the waiting coroutine.
    auto picked = std::make_shared<std::optional<sync::LanHubCandidate>>();
    const DialogBuilder builder = [sources, picked](QWidget *parent) -> QWidget * {
        auto *dialog = new LanHubPickerDialog(sources, parent);
        const int windowWidth = parent && parent->window() ? parent->window()->width() : 0;
        // These margins add to the layout's own 24. A window 500 wide gives 16 - 24 = -8 and so 16
        // in all; one 800 wide gives 40 - 24 = 16 and so 40. An unknown window counts as narrow.
        const int side = windowWidth < 600 ? 16 : 40;
        dialog->setContentsMargins(side - 24, 4, side - 24, 8);
        // The hub is stored before the pop, so it is in place when the waiting coroutine resumes.
        QObject::connect(dialog, &LanHubPickerDialog::chosen, dialog, [dialog, picked](const sync::LanHubCandidate &hub) {
            *picked = hub;
            DialogRoute::pop(dialog, QVariant(true));
        });
        QObject::connect(dialog, &LanHubPickerDialog::cancelled, dialog, [dialog] { DialogRoute::pop(dialog); });
        return dialog;
    };
    FixedDialogOptions options;
    options.barrierDismissible = false;
    options.useRootNavigator = false;
    QCoro::Task<std::optional<QVariant>> shown = showFixedDialog(context, builder, options);
    const std::optional<QVariant> answer = co_await std::move(shown);
    // Cancel pops without a value; a missing answer and one that isn't true both count as no
    // choice.
    if (!answer || !answer->toBool())
        co_return std::nullopt;
    const std::optional<sync::LanHubCandidate> result = *picked;
    co_return result;
}

} // namespace zd
