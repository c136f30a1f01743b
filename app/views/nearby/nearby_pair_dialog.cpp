#include "views/nearby/nearby_pair_dialog.h"
#include "utils/errors.h"

#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "views/nearby/nearby_dialog_common.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

using nearby_ui::pick;
using nearby_ui::Tone;

bool canPairNow(bool hasSelection, bool pairing, const QString &code) {
    return hasSelection && !pairing && !code.trimmed().isEmpty();
}

namespace {
bool sameDevice(const NearbyPeer &a, const NearbyPeer &b) {
    return a.fingerprint == b.fingerprint && a.transportId == b.transportId;
}
} // namespace

NearbyPairDialog::NearbyPairDialog(NearbyTransferService &service, QWidget *parent) : QWidget(parent), m_service(service) {
    setObjectName(QStringLiteral("NearbyPairDialog"));
    setMaximumWidth(560);
    setMinimumWidth(360);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(12);

    auto *title = new QLabel(pick("Pair a New Device", "配对新设备", "Neues Gerät koppeln"), this);
    title->setObjectName(QStringLiteral("nearbyPairTitle"));
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    title->setFont(f);
    col->addWidget(title);
    col->addWidget(nearby_ui::hintLabel(
        pick("Ask the other device to open its \"Receive from device\" panel, then pick it below and enter the 6-digit "
             "pairing code shown there. Pairing once is enough — both Direct Share and Local Sync will recognize it "
             "afterwards.",
             "让对方也打开「从设备接收」面板，然后在下面选中对方的设备、输入他们面板上显示的 6 位配对码。配对一次即可，之后直传和本地同步都认这台设备。",
             "Öffne auf dem anderen Gerät „Von Gerät empfangen“. Wähle das Gerät dann unten aus und gib den dort angezeigten "
             "6-stelligen Kopplungscode ein. Einmal koppeln genügt – Direct Share und lokale Synchronisierung erkennen es "
             "danach beide."),
        this));

    m_deviceArea = new QVBoxLayout;
    col->addLayout(m_deviceArea);

    m_codeBox = new QWidget(this);
    m_codeBox->setObjectName(QStringLiteral("nearbyPairCodeBox"));
    auto *codeCol = new QVBoxLayout(m_codeBox);
    codeCol->setContentsMargins(0, 0, 0, 0);
    codeCol->addWidget(new QLabel(pick("Their pairing code", "对方的配对码", "Kopplungscode des anderen Geräts"), m_codeBox));
    m_code = new QLineEdit(m_codeBox);
    m_code->setObjectName(QStringLiteral("nearbyPairCodeField"));
    m_code->setMaxLength(6);
    m_code->setInputMethodHints(Qt::ImhDigitsOnly);
    codeCol->addWidget(m_code);
    auto *counter = nearby_ui::hintLabel(QStringLiteral("0/6"), m_codeBox);
    counter->setObjectName(QStringLiteral("nearbyPairCodeCounter"));
    counter->setAlignment(Qt::AlignRight);
    codeCol->addWidget(counter);
    codeCol->addWidget(nearby_ui::hintLabel(
        pick("6 digits, shown on the other device's receive panel. After too many wrong codes they will need to close and "
             "reopen that panel.",
             "6 位数字，显示在对方的接收面板上。输错次数过多时，对方需要关掉再重开接收面板。",
             "6 Ziffern, angezeigt im Empfangsbereich des anderen Geräts. Nach zu vielen falschen Codes muss dieser Bereich "
             "dort geschlossen und wieder geöffnet werden."),
        m_codeBox));
    m_errorLabel = new QLabel(m_codeBox);
    m_errorLabel->setObjectName(QStringLiteral("nearbyPairError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(
        QStringLiteral("color: %1;").arg(nearby_ui::toneColor(this, Tone::error).name()));
    codeCol->addWidget(m_errorLabel);
    col->addWidget(m_codeBox);
    connect(m_code, &QLineEdit::textChanged, this, [this, counter](const QString &t) {
        counter->setText(QString::number(t.size()) + QStringLiteral("/6"));
        refresh();
    });
    connect(m_code, &QLineEdit::returnPressed, this,
            [this] { runDetachedTask(pair(), QStringLiteral("[NearbyPair] pair")); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QLocale().language() == QLocale::French ? QStringLiteral("Annuler")
                                                                       : pick("Cancel", "取消", "Abbrechen"),
                               this);
    m_cancel->setObjectName(QStringLiteral("nearbyPairCancel"));
    m_cancel->setAutoDefault(false);
    m_pair = new QPushButton(this);
    m_pair->setObjectName(QStringLiteral("nearbyPairSubmit"));
    m_pair->setAutoDefault(false);
    m_pair->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_pair);
    col->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    connect(m_pair, &QPushButton::clicked, this, [this] { runDetachedTask(pair(), QStringLiteral("[NearbyPair] pair")); });

    rebuildDevices();
    refresh();
    runDetachedTask(startScan(), QStringLiteral("[NearbyPair] scan"));
}

NearbyPairDialog::~NearbyPairDialog() {
    *m_alive = false;
    if (m_scanner)
        m_scanner->dispose();
}

QCoro::Task<void> NearbyPairDialog::startScan() {
    const std::shared_ptr<bool> alive = m_alive;
    try {
        const NearbyDeviceIdentity identity = co_await nearby_ui::loadIdentity(m_service);
        std::unique_ptr<AggregatePeerScanner> scanner = m_service.createScanner(identity.fingerprintPrefix());
        if (!*alive) {
            scanner->dispose();
            co_return;
        }
        m_scanner = std::move(scanner);
        m_scanner->peers().subscribe([this, alive](const QList<NearbyPeer> &) {
            if (*alive)
                rebuildDevices();
        });
        rebuildDevices();
        co_await m_scanner->start();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NearbyPair] scan start failed: ") + errorMessage(e);
        if (!*alive)
            co_return;
        m_scanFailed = true;
        rebuildDevices();
    }
}

QCoro::Task<void> NearbyPairDialog::pair() {
    const QString code = m_code->text().trimmed();
    if (!canPairNow(m_selected.has_value(), m_pairing, code))
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_pairing = true;
    m_error.reset();
    refresh();
    const NearbyPeer peer = *m_selected;
    try {
        TrustedDevice device = co_await m_service.pairWithPeer(code, peer);
        if (*alive)
            finish(std::move(device));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NearbyPair] pairing failed: ") + errorMessage(e);
        if (!*alive)
            co_return;
        m_pairing = false;
        m_error = pick("Pairing failed: ", "配对失败：", "Koppeln fehlgeschlagen: ") + errorMessage(e);
        refresh();
    }
}

void NearbyPairDialog::select(const NearbyPeer &peer) {
    if (m_pairing)
        return;
    m_selected = peer;
    m_error.reset();
    rebuildDevices();
    refresh();
    m_code->setFocus();
}

void NearbyPairDialog::refresh() {
    m_codeBox->setVisible(m_selected.has_value());
    m_code->setEnabled(!m_pairing);
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_cancel->setEnabled(!m_pairing);
    m_pair->setText(m_pairing ? pick("Pairing…", "正在配对…", "Wird gekoppelt …") : pick("Pair", "配对", "Koppeln"));
    m_pair->setEnabled(canPairNow(m_selected.has_value(), m_pairing, m_code->text()));
    if (m_devices)
        for (QPushButton *row : m_devices->findChildren<QPushButton *>())
            row->setEnabled(!m_pairing);
    emit changed();
}

void NearbyPairDialog::rebuildDevices() {
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("nearbyPairDevices"));
    area->setMaximumHeight(260);
    auto *col = new QVBoxLayout(area);
    col->setContentsMargins(0, 0, 0, 0);
    m_listed.clear();
    auto message = [&](const QString &text, const char *name) {
        auto *label = new QLabel(text, area);
        label->setObjectName(QString::fromLatin1(name));
        label->setWordWrap(true);
        col->addWidget(label);
    };
    if (m_scanFailed) {
        message(pick("This device cannot look for nearby devices (the system may not have allowed it to reach other "
                     "devices on your network).",
                     "这台设备搜不了附近的设备（系统可能没有允许本机访问局域网设备）。",
                     "Dieses Gerät kann nicht nach Geräten in der Nähe suchen (das System hat den Zugriff auf andere Geräte im "
                     "Netzwerk evtl. nicht erlaubt)."),
                "nearbyPairScanFailed");
    } else if (!m_scanner) {
        message(pick("Searching for nearby devices…", "正在搜索附近设备…", "Suche nach Geräten in der Nähe …"),
                "nearbyPairSearching");
    } else {
        for (const NearbyPeer &peer : m_scanner->peers().value())
            if (m_service.transportSupportsPairOnly(peer.transportId))
                m_listed.append(peer);
        std::stable_sort(m_listed.begin(), m_listed.end(),
                         [](const NearbyPeer &a, const NearbyPeer &b) { return a.displayName < b.displayName; });
        if (m_listed.isEmpty()) {
            message(pick("No devices found yet. Please check:\n· Both devices are on the same Wi-Fi / LAN\n· The other device "
                         "has its “Receive from Device” panel open",
                         "还没有发现设备。请确认：\n· 两台设备在同一 Wi-Fi / 局域网\n· 对方已打开「从设备接收」面板",
                         "Noch keine Geräte gefunden. Prüfe:\n· Beide Geräte sind im selben WLAN / LAN\n· Auf dem anderen "
                         "Gerät ist „Von Gerät empfangen“ geöffnet"),
                    "nearbyPairNoDevices");
        } else {
            auto *scroll = new QScrollArea(area);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            auto *list = new QWidget(scroll);
            auto *rows = new QVBoxLayout(list);
            rows->setContentsMargins(0, 0, 0, 0);
            const QColor primary = nearby_ui::toneColor(this, Tone::primary);
            QColor dim = palette().color(QPalette::WindowText);
            dim.setAlphaF(0.6);
            bool first = true;
            for (const NearbyPeer &peer : m_listed) {
                if (!first) {
                    auto *divider = new QFrame(list);
                    divider->setFrameShape(QFrame::HLine);
                    rows->addWidget(divider);
                }
                first = false;
                const bool isSelected = m_selected && sameDevice(*m_selected, peer);
                auto *row = new QPushButton(list);
                row->setObjectName(QStringLiteral("nearbyPairDeviceRow"));
                row->setProperty("fingerprint", peer.fingerprint);
                row->setProperty("selected", isSelected);
                row->setFlat(true);
                row->setMinimumHeight(44);
                row->setEnabled(!m_pairing);
                auto *line = new QHBoxLayout(row);
                line->addWidget(isSelected ? nearby_ui::iconLabel(QStringLiteral("check_circle"), primary, 22, row)
                                           : nearby_ui::iconLabel(QStringLiteral("devices"), dim, 22, row));
                auto *name = new QLabel(peer.displayName, row);
                name->setObjectName(QStringLiteral("nearbyPairDeviceName"));
                QFont nf = name->font();
                nf.setWeight(QFont::DemiBold);
                name->setFont(nf);
                line->addWidget(name, 1);
                for (QLabel *l : row->findChildren<QLabel *>())
                    l->setAttribute(Qt::WA_TransparentForMouseEvents);
                connect(row, &QPushButton::clicked, this, [this, peer] { select(peer); });
                rows->addWidget(row);
            }
            rows->addStretch(1);
            scroll->setWidget(list);
            col->addWidget(scroll);
        }
    }
    if (m_devices) {
        QWidget *old = m_devices;
        m_deviceArea->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_devices = area;
    m_deviceArea->addWidget(area);
    area->show();
    emit changed();
}

void NearbyPairDialog::finish(std::optional<TrustedDevice> device) {
    if (m_pairing && !device)
        return;
    m_result = device;
    if (device)
        emit paired(*device);
    else
        emit cancelled();
    if (DialogRoute::of(this))
        DialogRoute::pop(this, device ? std::optional<QVariant>(QVariant(true)) : std::nullopt);
}

QCoro::Task<std::optional<TrustedDevice>> showNearbyPairDialog(QWidget *context, NearbyTransferService &service) {
    auto holder = std::make_shared<std::optional<TrustedDevice>>();
    FixedDialogOptions options;
    options.barrierDismissible = false;
    options.useRootNavigator = false;
    DialogBuilder builder = [&service, holder](QWidget *parent) -> QWidget * {
        auto *dialog = new NearbyPairDialog(service, parent);
        dialog->setAutoFillBackground(true);
        QObject::connect(dialog, &NearbyPairDialog::paired, dialog,
                         [holder](const TrustedDevice &device) { *holder = device; });
        return dialog;
    };
    co_await showFixedDialog(context, std::move(builder), options);
    co_return *holder;
}

} // namespace zd
