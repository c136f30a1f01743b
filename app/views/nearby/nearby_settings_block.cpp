/*
 * Shows the nearby device name for editing and the list of paired devices. The constructor lays
 * out the fixed parts, fills the list from an empty m_paired and starts load(), which later sets
 * the default name and the devices and rebuilds the list. Removing a pairing or completing the
 * pair dialog ends in another load(), so the list is read back from the store and not patched. The
 * coroutines run detached and can outlast the widget, so each holds a QPointer and tests it before
 * touching members after an await.
 */
#include "views/nearby/nearby_settings_block.h"

#include "core/nearby/nearby_device_name.h"
#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"
#include "utils/date_display.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/nearby/nearby_dialog_common.h"
#include "views/nearby/nearby_pair_dialog.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

QString nearbyBlockHostName(NearbyTransferService &service) {
    return service.hostName ? service.hostName() : QSysInfo::machineHostName();
}

} // namespace

NearbySettingsBlock::NearbySettingsBlock(AppSettings settings, ChangeCallback onChange, QWidget *parent,
                                         NearbyTransferService &service)
    : QWidget(parent), m_settings(std::move(settings)), m_onChange(std::move(onChange)), m_service(service) {
    setObjectName(QStringLiteral("nearbySettingsBlock"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);

    auto *nameLabel = new QLabel(S::current().nearby_block_name_label(), this);
    col->addWidget(nameLabel);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("nearbyDeviceName"));
    m_name->setText(m_settings.nearbyDeviceName);
    col->addWidget(m_name);
    col->addWidget(nearby_ui::hintLabel(S::current().nearby_block_name_help(), this));
    // Every keystroke goes out as typed: blank stands for the default name, which the
    // transfer service falls back to after trimming.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        // copyWith starts from m_settings, so the record sent out carries whatever setSettings()
        // stored last; a stale one would send old values of the other settings along with the
        // name. textEdited fires only for user edits, so filling the field with setText() does not
        // call back.
        m_settings = m_settings.copyWith({.nearbyDeviceName = text});
        if (m_onChange)
            m_onChange(m_settings);
    });

    auto *head = new QHBoxLayout;
    auto *pairedTitle = new QLabel(S::current().nearby_block_paired_title(), this);
    QFont bold = pairedTitle->font();
    bold.setBold(true);
    pairedTitle->setFont(bold);
    head->addWidget(pairedTitle, 1);
    auto *pairNew = new QPushButton(this);
    pairNew->setObjectName(QStringLiteral("nearbyPairNewDevice"));
    pairNew->setFlat(true);
    if (const auto cp = MaterialIcons::codePoint(u"link"); cp && MaterialIcons::available())
        pairNew->setText(MaterialIcons::text(*cp) + QLatin1Char(' ') + S::current().nearby_block_pair_new());
    else
        pairNew->setText(S::current().nearby_block_pair_new());
    head->addWidget(pairNew);
    col->addLayout(head);
    connect(pairNew, &QPushButton::clicked, this,
            [this] { runDetachedTask(pairNewDevice(), QStringLiteral("[Nearby] pair from settings")); });

    // Holds the list's place between the heading and the footer, so rebuildList() can swap the
    // list widget without touching the rest of the column.
    m_listSlot = new QVBoxLayout;
    m_listSlot->setContentsMargins(0, 0, 0, 0);
    col->addLayout(m_listSlot);

    auto *footer = nearby_ui::hintLabel(S::current().nearby_block_footer(), this);
    footer->setObjectName(QStringLiteral("nearbyBlockFooter"));
    col->addWidget(footer);

    // m_paired is still empty here, so this shows the none-paired hint until the first load
    // succeeds.
    rebuildList();
    runDetachedTask(load(), QStringLiteral("[Nearby] settings block load"));
}

NearbySettingsBlock::~NearbySettingsBlock() = default;

// Gathers everything in locals and writes the members only after the last read has succeeded, so a
// failure halfway leaves both the name and the list as they were.
QCoro::Task<void> NearbySettingsBlock::load() {
    QPointer<NearbySettingsBlock> self(this);
    // Taken before the first await so that the later reads need no access to the widget, which may
    // be gone by then. The service itself has to outlive the load.
    NearbyTransferService *service = &m_service;
    QString name;
    QList<TrustedDevice> devices;
    try {
        QCoro::Task<NearbyDeviceIdentity> identityTask = nearby_ui::loadIdentity(*service);
        const NearbyDeviceIdentity identity = co_await std::move(identityTask);
        QCoro::Task<std::optional<QString>> modelTask = probeDeviceModelName();
        const std::optional<QString> model = co_await std::move(modelTask);
        name = nearbyDefaultDeviceName(identity.fingerprintPrefix(), nearbyBlockHostName(*service), model);
        QCoro::Task<QList<TrustedDevice>> listTask = nearby_ui::trustStore(*service).list();
        devices = co_await std::move(listTask);
    } catch (const std::exception &e) {
        // The block keeps what it shows; nothing is said on screen.
        qWarning().noquote() << QStringLiteral("[Nearby] settings block could not read the devices: ") +
                                    errorMessage(e);
        // A failed load counts as finished too, so whoever waits for loaded() is released in
        // either case.
        if (self) {
            ++self->m_loadsFinished;
            emit self->loaded();
        }
        co_return;
    }
    if (!self)
        co_return;
    m_defaultName = name;
    m_paired = devices;
    m_name->setPlaceholderText(m_defaultName);
    rebuildList();
    // Raised before the signal, so a slot reading loadsFinished() already sees this load counted.
    ++m_loadsFinished;
    emit loaded();
}

// The fingerprint is taken by value because the coroutine frame must own it across the await, when
// the row it came from may already be replaced.
QCoro::Task<void> NearbySettingsBlock::removePairing(QString fingerprint) {
    QPointer<NearbySettingsBlock> self(this);
    try {
        QCoro::Task<void> removal = nearby_ui::trustStore(m_service).remove(fingerprint);
        co_await std::move(removal);
    } catch (const std::exception &e) {
        // The list is not reloaded and still shows the device.
        qWarning().noquote() << QStringLiteral("[Nearby] removing a pairing failed: ") + errorMessage(e);
        co_return;
    }
    if (!self)
        co_return;
    QCoro::Task<void> reload = load();
    co_await std::move(reload);
}

QCoro::Task<void> NearbySettingsBlock::pairNewDevice() {
    QPointer<NearbySettingsBlock> self(this);
    QCoro::Task<std::optional<TrustedDevice>> dialog = showNearbyPairDialog(this, m_service);
    const std::optional<TrustedDevice> device = co_await std::move(dialog);
    // An empty result from the dialog ends here without a reload; a returned device is used only
    // as the sign to read the list again.
    if (!device || !self)
        co_return;
    QCoro::Task<void> reload = load();
    co_await std::move(reload);
}

void NearbySettingsBlock::rebuildList() {
    if (m_list) {
        m_listSlot->removeWidget(m_list);
        // removeWidget() only takes the widget out of the layout; it would stay a visible child of
        // the block until its deletion.
        m_list->hide();
        // Deferred deletion keeps the old rows alive until control is back in the event loop, so a
        // rebuild reached from a row's own button does not destroy the sender.
        m_list->deleteLater();
    }
    m_list = new QWidget(this);
    m_list->setObjectName(QStringLiteral("nearbyPairedList"));
    auto *col = new QVBoxLayout(m_list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    if (m_paired.isEmpty()) {
        auto *empty = nearby_ui::hintLabel(S::current().nearby_block_none_paired(), m_list);
        empty->setObjectName(QStringLiteral("nearbyNoPairedDevices"));
        col->addWidget(empty);
    }
    const QColor muted = palette().color(QPalette::PlaceholderText);
    const QColor error = nearby_ui::toneColor(this, nearby_ui::Tone::error);
    for (const TrustedDevice &device : m_paired) {
        auto *row = new QWidget(m_list);
        row->setObjectName(QStringLiteral("nearbyPairedRow"));
        row->setProperty("fingerprint", device.fingerprint);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->addWidget(nearby_ui::iconLabel(nearby_ui::platformIcon(device.platform),
                                             palette().color(QPalette::Text), 22, row));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *name = new QLabel(device.name, row);
        name->setObjectName(QStringLiteral("nearbyPairedName"));
        texts->addWidget(name);
        auto *detail = new QLabel(
            S::current().nearby_block_device_line(device.fingerprint.left(16), dateText(device.pairedAt)), row);
        detail->setObjectName(QStringLiteral("nearbyPairedDetail"));
        // HexArgb writes #AARRGGBB, so the alpha of a translucent palette colour survives in the
        // style sheet; the default form would drop it.
        detail->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name(QColor::HexArgb)));
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        auto *remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("nearbyRemovePairing"));
        remove->setToolTip(S::current().nearby_block_remove());
        remove->setAutoRaise(true);
        if (const auto cp = MaterialIcons::codePoint(u"close"); cp && MaterialIcons::available()) {
            remove->setFont(MaterialIcons::font(18));
            remove->setText(MaterialIcons::text(*cp));
        } else {
            remove->setText(QStringLiteral("×"));
        }
        remove->setStyleSheet(QStringLiteral("QToolButton:hover { color: %1; }").arg(error.name(QColor::HexArgb)));
        // Copied because device refers into m_paired, which the next load replaces while the
        // button may still exist.
        const QString fingerprint = device.fingerprint;
        connect(remove, &QToolButton::clicked, this, [this, fingerprint] {
            runDetachedTask(removePairing(fingerprint), QStringLiteral("[Nearby] remove pairing"));
        });
        line->addWidget(remove);
        col->addWidget(row);
    }
    m_listSlot->addWidget(m_list);
    m_list->show();
}

} // namespace zd
