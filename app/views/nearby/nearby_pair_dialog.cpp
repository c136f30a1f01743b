/*
 * Finds nearby devices, lets the user pick one and enter its code, and pairs with it. The
 * constructor starts a scan, and each change in the peers rebuilds the device list; picking a row
 * reveals the code field, and submitting runs the pairing coroutine. The widgets are redrawn from
 * a few members: the selection, the pairing flag, the error and the scan state. Coroutines and
 * subscriptions can outlast the dialog, so they share a flag that the destructor clears. The
 * result leaves through a signal, which the function at the end collects for its caller.
 */
#include "views/nearby/nearby_pair_dialog.h"
#include "l10n/app_localizations.h"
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

using nearby_ui::Tone;

// Used twice: refresh sets the button's state from it, and pair tests it again, because Return in
// the code field gets there without the button. A code of blanks counts as empty.
bool canPairNow(bool hasSelection, bool pairing, const QString &code) {
    return hasSelection && !pairing && !code.trimmed().isEmpty();
}

namespace {
// Both parts must match, so one device seen over two transports makes two separate entries.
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

    auto *title = new QLabel(localizationsOrEnglish(QLocale())->nearby_pair_a_new_device(), this);
    title->setObjectName(QStringLiteral("nearbyPairTitle"));
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    title->setFont(f);
    col->addWidget(title);
    col->addWidget(nearby_ui::hintLabel(
        localizationsOrEnglish(QLocale())->nearby_ask_the_other_device_to(),
        this));

    // Holds the list's place in the column, so that rebuildDevices can swap the widget inside it
    // without disturbing what stands above and below.
    m_deviceArea = new QVBoxLayout;
    col->addLayout(m_deviceArea);

    m_codeBox = new QWidget(this);
    m_codeBox->setObjectName(QStringLiteral("nearbyPairCodeBox"));
    auto *codeCol = new QVBoxLayout(m_codeBox);
    codeCol->setContentsMargins(0, 0, 0, 0);
    codeCol->addWidget(new QLabel(localizationsOrEnglish(QLocale())->nearby_their_pairing_code(), m_codeBox));
    m_code = new QLineEdit(m_codeBox);
    m_code->setObjectName(QStringLiteral("nearbyPairCodeField"));
    m_code->setMaxLength(6);
    // Only a hint for on-screen keyboards; it does not stop other characters typed on a hardware
    // keyboard.
    m_code->setInputMethodHints(Qt::ImhDigitsOnly);
    codeCol->addWidget(m_code);
    auto *counter = nearby_ui::hintLabel(QStringLiteral("0/6"), m_codeBox);
    counter->setObjectName(QStringLiteral("nearbyPairCodeCounter"));
    counter->setAlignment(Qt::AlignRight);
    codeCol->addWidget(counter);
    codeCol->addWidget(nearby_ui::hintLabel(
        localizationsOrEnglish(QLocale())->nearby_n6_digits_shown_on_the(),
        m_codeBox));
    m_errorLabel = new QLabel(m_codeBox);
    m_errorLabel->setObjectName(QStringLiteral("nearbyPairError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(
        QStringLiteral("color: %1;").arg(nearby_ui::toneColor(this, Tone::error).name()));
    codeCol->addWidget(m_errorLabel);
    col->addWidget(m_codeBox);
    // The counter shows the raw length, blanks included, so typing "123" gives "3/6". The refresh
    // is what enables the pair button as soon as there is a code.
    connect(m_code, &QLineEdit::textChanged, this, [this, counter](const QString &t) {
        counter->setText(QString::number(t.size()) + QStringLiteral("/6"));
        refresh();
    });
    connect(m_code, &QLineEdit::returnPressed, this,
            [this] { runDetachedTask(pair(), QStringLiteral("[NearbyPair] pair")); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QLocale().language() == QLocale::French ? QStringLiteral("Annuler")
                                                                       : localizationsOrEnglish(QLocale())->nearby_cancel(),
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

    // The list is built before the scan starts, and with no scanner yet it shows the searching
    // message. The scan comes last because a QCoro task runs at once up to its first suspension
    // and may already touch these widgets.
    rebuildDevices();
    refresh();
    runDetachedTask(startScan(), QStringLiteral("[NearbyPair] scan"));
}

// The flag is cleared before the scanner is disposed, so a peer update arriving during or after
// disposal finds it false and leaves the widgets alone.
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
        // Subscribed before start, so that peers reported while the scanner starts up reach the
        // list.
        m_scanner->peers().subscribe([this, alive](const QList<NearbyPeer> &) {
            if (*alive)
                rebuildDevices();
        });
        // With m_scanner now set, an empty list changes from the searching message to the one
        // saying that no devices have been found yet.
        rebuildDevices();
        co_await m_scanner->start();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NearbyPair] scan start failed: ") + errorMessage(e);
        if (!*alive)
            co_return;
        // Starting can fail after m_scanner is set, so the failure has a flag of its own, which
        // rebuildDevices tests first. It is not reset, so the failure message stays for the life
        // of the dialog.
        m_scanFailed = true;
        rebuildDevices();
    }
}

// Runs one pairing attempt. Setting m_pairing before the await shuts out a second submit, a change
// of selection and a cancel until the attempt ends. On success the dialog finishes; on failure it
// returns to an editable state with the error shown and the code kept for another try.
QCoro::Task<void> NearbyPairDialog::pair() {
    const QString code = m_code->text().trimmed();
    if (!canPairNow(m_selected.has_value(), m_pairing, code))
        co_return;
    // The coroutine keeps its own reference to the flag, since m_alive can't be read once the
    // dialog has been destroyed.
    const std::shared_ptr<bool> alive = m_alive;
    m_pairing = true;
    m_error.reset();
    refresh();
    // A copy in the coroutine's own frame, so the peer stays valid for the whole attempt whatever
    // happens to the dialog.
    const NearbyPeer peer = *m_selected;
    try {
        TrustedDevice device = co_await m_service.pairWithPeer(code, peer);
        // m_pairing is still true here; finish lets that pass because it is given a device.
        if (*alive)
            finish(std::move(device));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NearbyPair] pairing failed: ") + errorMessage(e);
        if (!*alive)
            co_return;
        // Cleared before refresh, which would otherwise keep the field and both buttons disabled.
        m_pairing = false;
        m_error = localizationsOrEnglish(QLocale())->nearby_pairing_failed() + errorMessage(e);
        refresh();
    }
}

// Ignored while pairing, so the highlighted row is the device being paired. The error of an
// earlier attempt is dropped, the list is rebuilt to move the check mark, and refresh reveals the
// code field before it gets the focus.
void NearbyPairDialog::select(const NearbyPeer &peer) {
    if (m_pairing)
        return;
    m_selected = peer;
    m_error.reset();
    rebuildDevices();
    refresh();
    m_code->setFocus();
}

// Derives the state of the controls from the members, so it has to follow each change to
// m_selected, m_pairing or m_error. It enables or disables the existing rows but does not redraw
// them; a new selection or peer list needs rebuildDevices as well.
void NearbyPairDialog::refresh() {
    m_codeBox->setVisible(m_selected.has_value());
    m_code->setEnabled(!m_pairing);
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_cancel->setEnabled(!m_pairing);
    m_pair->setText(m_pairing ? localizationsOrEnglish(QLocale())->nearby_pairing() : localizationsOrEnglish(QLocale())->nearby_pair());
    m_pair->setEnabled(canPairNow(m_selected.has_value(), m_pairing, m_code->text()));
    if (m_devices)
        for (QPushButton *row : m_devices->findChildren<QPushButton *>())
            row->setEnabled(!m_pairing);
    emit changed();
}

// Builds a complete new device area and only then swaps it for the old one. It shows one of four
// things, tested in this order: scan failed, still searching, nothing found, or the list.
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
        message(localizationsOrEnglish(QLocale())->nearby_this_device_cannot_look_for(),
                "nearbyPairScanFailed");
    } else if (!m_scanner) {
        message(localizationsOrEnglish(QLocale())->nearby_searching_for_nearby_devices(),
                "nearbyPairSearching");
    } else {
        for (const NearbyPeer &peer : m_scanner->peers().value())
            if (m_service.transportSupportsPairOnly(peer.transportId))
                m_listed.append(peer);
        // A stable sort keeps devices with equal names in the scanner's order, so the comparison
        // itself never swaps them. It is by character code, which puts "Zoe" before "anna".
        std::stable_sort(m_listed.begin(), m_listed.end(),
                         [](const NearbyPeer &a, const NearbyPeer &b) { return a.displayName < b.displayName; });
        if (m_listed.isEmpty()) {
            message(localizationsOrEnglish(QLocale())->nearby_no_devices_found_yet_please(),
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
                // Rows are new on each rebuild, so the selection is matched by device and not by
                // widget. It survives a rebuild even when the device has moved within the list.
                const bool isSelected = m_selected && sameDevice(*m_selected, peer);
                auto *row = new QPushButton(list);
                row->setObjectName(QStringLiteral("nearbyPairDeviceRow"));
                row->setProperty("fingerprint", peer.fingerprint);
                row->setProperty("selected", isSelected);
                row->setFlat(true);
                row->setMinimumHeight(44);
                // A peer update can rebuild the list in the middle of pairing, so new rows must
                // start disabled too.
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
                // The labels cover the button's face; letting the mouse through makes a click on
                // the icon or name count as a click on the row.
                for (QLabel *l : row->findChildren<QLabel *>())
                    l->setAttribute(Qt::WA_TransparentForMouseEvents);
                // The peer is captured by value because m_listed is cleared and refilled on the
                // next rebuild.
                connect(row, &QPushButton::clicked, this, [this, peer] { select(peer); });
                rows->addWidget(row);
            }
            rows->addStretch(1);
            scroll->setWidget(list);
            col->addWidget(scroll);
        }
    }
    // A click on a row leads here through select, so the old area may hold the button whose signal
    // is still being handled, along with the captured peer. It is hidden and detached at once but
    // deleted later, when control is back in the event loop.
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

// Ends the dialog with a device, or with none for a cancel. A cancel during pairing is refused.
// The signal goes out before the route is popped, so a listener has the device by the time the
// dialog closes. Outside a dialog route only the signal is sent.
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

// Gives the paired device, or nothing if the dialog closed without one. The service is captured by
// reference and must outlive the dialog.
QCoro::Task<std::optional<TrustedDevice>> showNearbyPairDialog(QWidget *context, NearbyTransferService &service) {
    // Shared between this coroutine and the paired handler, because the route's own result carries
    // only true or nothing and the device has to outlast the dialog.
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
