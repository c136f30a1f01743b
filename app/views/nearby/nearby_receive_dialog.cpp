/*
 * Redraws a panel from the status that the transfer service publishes: a header that stays in
 * place, and under it a body that is built anew for each status. The constructor subscribes, draws
 * the current status and then starts receiving; the destructor unsubscribes and stops it. Buttons
 * for an offer or a result call the service and leave the redraw to its next status, while rename
 * and start-failure state live in the dialog and call rebuild() directly. Coroutines and callbacks
 * keep a copy of m_alive, the flag that the destructor clears, to learn after a wait whether the
 * dialog still exists.
 */
#include "views/nearby/nearby_receive_dialog.h"
#include "l10n/app_localizations.h"
#include "utils/errors.h"
#include "l10n/localization_scope.h"

#include "ui/common/inline_settings_callout.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "views/nearby/nearby_dialog_common.h"
#include "views/nearby/nearby_pair_dialog.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

using nearby_ui::Tone;
using nearby_ui::button;
using nearby_ui::buttonRow;

namespace {


// Returns the label it was given, so a name can be set inside an addWidget call. The name must be
// plain Latin-1 text because of the conversion used here.
QLabel *named(QLabel *label, const char *name) {
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The two states in which closing asks for confirmation and the display is kept awake. A pending
// offer does not count: closing then goes ahead without a question.
bool isBusy(NearbyReceiveState s) { return s == NearbyReceiveState::receiving || s == NearbyReceiveState::importing; }

// One wording shared by the interrupt question, the done screen and the error screen.
QString keepReceivingText() { return localizationsOrEnglish(QLocale())->nearby_keep_receiving(); }

} // namespace

// Splits after the third character without checking the length: "1234567" would become "123 4567",
// and a PIN of three characters or fewer would end in a space.
QString nearbyPinDisplay(const QString &pin) {
    if (pin.isEmpty())
        return QStringLiteral("— — —");
    return pin.left(3) + QLatin1Char(' ') + pin.mid(3);
}

// The count is the number of titles in the offer, so an offer without titles reads as 0 and takes
// the plural form. Languages other than Chinese and German get the English sentence.
QString nearbyOfferHeading(const NearbyOffer &offer) {
    const qsizetype n = offer.noteTitles.size();
    switch (QLocale().language()) {
    case QLocale::Chinese: return QStringLiteral("想发送 ") + QString::number(n) + QStringLiteral(" 篇笔记给你");
    case QLocale::German:
        return QStringLiteral("möchte dir ") + QString::number(n) + (n == 1 ? QStringLiteral(" Notiz senden")
                                                                             : QStringLiteral(" Notizen senden"));
    default:
        return n == 1 ? QStringLiteral("wants to send you 1 note")
                      : QStringLiteral("wants to send you ") + QString::number(n) + QStringLiteral(" notes");
    }
}

QString nearbyOfferTitles(const QStringList &titles) {
    QString out = titles.mid(0, 3).join(QStringLiteral("、"));
    if (titles.size() > 3) {
        const QString n = QString::number(titles.size());
        switch (QLocale().language()) {
        case QLocale::Chinese: out += QStringLiteral(" 等 ") + n + QStringLiteral(" 篇"); break;
        case QLocale::German: out += QStringLiteral(" und ") + n + QStringLiteral(" weitere"); break;
        default: out += QStringLiteral(" and ") + n + QStringLiteral(" more");
        }
    }
    return out;
}

// Singular or plural depends on the imported count alone, and the bracket appears only from one
// skipped note on. In English, 1 imported and 2 skipped gives "Received 1 note (2 skipped)", while
// 3 imported and 0 skipped gives "Received 3 notes".
QString nearbyReceiveDoneText(const std::optional<NearbyImportSummary> &summary) {
    if (!summary)
        return localizationsOrEnglish(QLocale())->nearby_receive_complete();
    const QString n = QString::number(summary->imported);
    const QString m = QString::number(summary->skipped);
    const bool one = summary->imported == 1;
    const bool skipped = summary->skipped >= 1;
    switch (QLocale().language()) {
    case QLocale::Chinese:
        return QStringLiteral("已接收 ") + n + QStringLiteral(" 篇笔记") +
               (skipped ? QStringLiteral("（") + m + QStringLiteral(" 篇跳过）") : QString());
    case QLocale::German:
        return n + (one ? QStringLiteral(" Notiz empfangen") : QStringLiteral(" Notizen empfangen")) +
               (skipped ? QStringLiteral(" (") + m + QStringLiteral(" übersprungen)") : QString());
    default:
        return QStringLiteral("Received ") + n + (one ? QStringLiteral(" note") : QStringLiteral(" notes")) +
               (skipped ? QStringLiteral(" (") + m + QStringLiteral(" skipped)") : QString());
    }
}

// Three codes have a message of their own. A missing code becomes an empty string, matches none of
// them and ends at the general failure text, as does a code not listed here.
QString nearbyReceiveErrorText(const std::optional<QString> &code) {
    const QString c = code.value_or(QString());
    if (c == QLatin1String("version_mismatch"))
        return localizationsOrEnglish(QLocale())->nearby_the_senders_app_is_newer();
    if (c == QLatin1String("too_large"))
        return localizationsOrEnglish(QLocale())->nearby_the_content_exceeds_the_512mb_2();
    if (c == QLatin1String("interrupted"))
        return localizationsOrEnglish(QLocale())->nearby_the_sender_canceled_or_the();
    return localizationsOrEnglish(QLocale())->nearby_receiving_failed_nothing_was_changed();
}

NearbyReceiveDialog::NearbyReceiveDialog(NearbyTransferService &service, NearbyOpenNote onOpenNote,
                                         NearbyDeviceNameChanged onDeviceNameChanged, QWidget *parent,
                                         std::unique_ptr<DisplayKeepAwake> keepAwake)
    : QWidget(parent), m_service(service), m_onOpenNote(std::move(onOpenNote)),
      m_onDeviceNameChanged(std::move(onDeviceNameChanged)), m_keepAwake(std::move(keepAwake)) {
    setObjectName(QStringLiteral("NearbyReceiveDialog"));
    setMaximumWidth(480);
    setMinimumWidth(360);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(20, 16, 20, 16);
    m_layout->setSpacing(12);
    m_layout->addWidget(buildHeader());
    const std::shared_ptr<bool> alive = m_alive;
    // The callback only uses the passed status for the display lock; rebuild() reads
    // currentStatus() again. The captured copy of the flag stays valid even after the dialog's own
    // member is gone.
    m_subscription = m_service.status().subscribe([this, alive](const NearbyReceiveStatus &status) {
        if (!*alive)
            return;
        syncWakelock(status.state);
        rebuild();
    });
    // The first body is drawn here without waiting for a status change, so the panel is never
    // shown with just its header.
    syncWakelock(m_service.currentStatus().state);
    rebuild();
    // Started last, because a QCoro task runs at once up to its first real wait and may call
    // rebuild() before the constructor returns. By now the layout, the header and a first body
    // exist.
    runDetachedTask(loadMyDeviceName(), QStringLiteral("[NearbyReceive] device name"));
    runDetachedTask(start(), QStringLiteral("[NearbyReceive] start"));
}

// The order matters. Clearing the flag first makes waiting coroutines give up when they resume,
// and unsubscribing before stopReceive() keeps the status changes caused by stopping from reaching
// a half-destroyed dialog. Stopping runs detached since a destructor cannot wait, so the service
// has to outlive the dialog.
NearbyReceiveDialog::~NearbyReceiveDialog() {
    *m_alive = false;
    m_service.status().unsubscribe(m_subscription);
    if (m_keepAwake)
        m_keepAwake->release();
    runDetachedTask(m_service.stopReceive(), QStringLiteral("[NearbyReceive] stop receiving"));
}

QCoro::Task<void> NearbyReceiveDialog::show(QWidget *context, NearbyOpenNote onOpenNote,
                                            NearbyDeviceNameChanged onDeviceNameChanged, NearbyTransferService &service) {
    MovableDialogOptions options;
    // With both shortcuts off, the user leaves through the panel's own buttons, so the question
    // asked by close() during a transfer cannot be skipped by a stray tap or key.
    options.barrierDismissible = false;
    options.escapeCloses = false;
    // The callbacks are copied into the builder, but the service is captured by reference and must
    // live at least as long as the dialog. No keep-awake object is passed, so the constructor's
    // default supplies one.
    DialogBuilder builder = [&service, onOpenNote, onDeviceNameChanged](QWidget *parent) -> QWidget * {
        auto *content = new NearbyReceiveDialog(service, onOpenNote, onDeviceNameChanged);
        return nearby_ui::dialogFrame(content, parent);
    };
    co_await showMovableDialog(context, std::move(builder), options);
}

// Success needs no handling here, since the body follows the service's status. A failure is kept
// in m_startError, which nothing in the dialog clears again, so rebuild() shows the start error
// from then on, whatever status arrives later.
QCoro::Task<void> NearbyReceiveDialog::start() {
    const std::shared_ptr<bool> alive = m_alive;
    try {
        co_await m_service.startReceive();
    } catch (const std::exception &e) {
        // Logged before the flag is tested, which is fine because no member is used; the failure
        // is thus recorded even when the panel was closed in the meantime.
        qWarning().noquote() << QStringLiteral("[NearbyReceive] could not start receiving: ") + errorMessage(e);
        if (!*alive)
            co_return;
        m_startError = errorMessage(e);
        rebuild();
    }
}

// Until the name arrives, m_deviceName is empty and the identity card shows "···".
QCoro::Task<void> NearbyReceiveDialog::loadMyDeviceName() {
    const std::shared_ptr<bool> alive = m_alive;
    try {
        QString name = co_await m_service.currentDeviceName();
        if (!*alive)
            co_return;
        m_deviceName = std::move(name);
        rebuild();
    } catch (const std::exception &e) {
        // The card keeps showing the placeholder; renaming still works.
        qWarning().noquote() << QStringLiteral("[NearbyReceive] reading the device name failed: ") + errorMessage(e);
    }
}

// Starts the draft from the known name, or from an empty text if the name has not been loaded, and
// drops the message of an earlier attempt.
void NearbyReceiveDialog::beginRename() {
    m_renaming = true;
    m_renameError.reset();
    m_renameText = m_deviceName.value_or(QString());
    rebuild();
    const std::shared_ptr<bool> alive = m_alive;
    // Runs once control is back in the event loop, after the click that opened the field has been
    // handled, and selects the old name so that typing replaces it. The field is looked up by name
    // instead of being captured, because another rebuild may have replaced it by then. Passing
    // this as context also cancels the timer if the dialog is destroyed.
    QTimer::singleShot(0, this, [this, alive] {
        if (!*alive || !m_renaming)
            return;
        if (auto *field = findChild<QLineEdit *>(QStringLiteral("nearby_rename_field"))) {
            field->setFocus();
            field->selectAll();
        }
    });
}

// The draft stays in m_renameText but has no effect, as beginRename() overwrites it next time.
void NearbyReceiveDialog::cancelRename() {
    m_renaming = false;
    m_renameError.reset();
    rebuild();
}

// Passes the draft to the callback, asks the service to advertise the new name, then reads the
// name back for the card. The field closes only if the service reports the name as applied;
// otherwise it stays open with a message.
QCoro::Task<void> NearbyReceiveDialog::submitRename() {
    // Both Enter and the tick button lead here, so a second request during a save is dropped.
    if (m_renameSaving)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    // The rebuild puts the saving state on screen: field and buttons are disabled and the tick
    // turns into "…". Every path that continues with a living dialog has to reset the flag, or the
    // field would stay locked.
    m_renameSaving = true;
    m_renameError.reset();
    rebuild();
    try {
        // Only the surrounding blanks are removed. An empty result is passed on as it is, in line
        // with the field's placeholder about leaving it empty.
        const QString name = m_renameText.trimmed();
        if (m_onDeviceNameChanged)
            co_await m_onDeviceNameChanged(name);
        const bool applied = co_await m_service.refreshAdvertisedName();
        if (!*alive)
            co_return;
        // A false result is not an error: the name has been handed over, but the service did not
        // apply it to what it advertises. m_renaming stays true in that case, so the field remains
        // open under the message until the user retries or cancels.
        if (!applied)
            m_renameError = localizationsOrEnglish(QLocale())->nearby_name_saved_but_a_transfer();
        // Read back from the service and not taken from the draft, because the draft may be empty
        // while the card needs a name to show.
        QString loaded = co_await m_service.currentDeviceName();
        if (!*alive)
            co_return;
        m_deviceName = std::move(loaded);
        m_renameSaving = false;
        if (applied)
            m_renaming = false;
        rebuild();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NearbyReceive] rename failed: ") + errorMessage(e);
        if (!*alive)
            co_return;
        // Unlocks the field and keeps it open. The draft in m_renameText is untouched, so the
        // rebuilt field still holds what the user typed and can be submitted again.
        m_renameSaving = false;
        m_renaming = true;
        m_renameError = localizationsOrEnglish(QLocale())->nearby_rename_failed_please_try_again();
        rebuild();
    }
}

// Runs the pairing dialog over this one and confirms a success with a small box. A cancelled
// pairing yields no device and ends silently.
QCoro::Task<void> NearbyReceiveDialog::pairNewDevice() {
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<TrustedDevice> device = co_await showNearbyPairDialog(this, m_service);
    if (!*alive || !device)
        co_return;
    // The status may have moved on while the pairing dialog was open. If an offer, a transfer or a
    // result is now on screen, or receiving never started, the confirmation is left out so that it
    // does not cover what needs attention. The pairing itself is not affected.
    const NearbyReceiveState s = m_service.currentStatus().state;
    if (m_startError || (s != NearbyReceiveState::listening && s != NearbyReceiveState::idle))
        co_return;
    // Copied so that the builder owns its text and does not depend on the device object.
    const QString name = device->name;
    FixedDialogOptions options;
    options.useRootNavigator = false;
    DialogBuilder builder = [name](QWidget *parent) -> QWidget * {
        auto *box = new QWidget(parent);
        box->setObjectName(QStringLiteral("nearbyPairSuccess"));
        box->setAutoFillBackground(true);
        box->setMaximumWidth(400);
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(24, 20, 24, 16);
        col->addWidget(nearby_ui::iconLabel(QStringLiteral("link"), nearby_ui::toneColor(box, Tone::primary), 32, box), 0,
                       Qt::AlignHCenter);
        auto *title = named(new QLabel(localizationsOrEnglish(QLocale())->nearby_paired_successfully(), box),
                            "nearbyPairSuccessTitle");
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        col->addWidget(title, 0, Qt::AlignHCenter);
        QString text;
        switch (QLocale().language()) {
        case QLocale::Chinese:
            text = QStringLiteral("已与「") + name + QStringLiteral("」建立配对。\n\n现在两台设备之间可以直接互传笔记；本地同步也认这台设备了，不必再配对第二次。");
            break;
        case QLocale::German:
            text = QStringLiteral("Du bist jetzt mit „") + name +
                   QStringLiteral("“ gekoppelt.\n\nDie beiden Geräte können sich direkt Notizen senden, und auch die lokale "
                                  "Synchronisierung erkennt dieses Gerät – erneutes Koppeln ist nicht nötig.");
            break;
        default:
            text = QStringLiteral("You are now paired with \"") + name +
                   QStringLiteral("\".\n\nThe two devices can send notes to each other directly, and Local Sync recognizes "
                                  "this device too — no need to pair again.");
        }
        auto *body = named(new QLabel(text, box), "nearbyPairSuccessText");
        body->setWordWrap(true);
        col->addWidget(body);
        auto *done = button(QLocale().language() == QLocale::French ? QStringLiteral("OK") : localizationsOrEnglish(QLocale())->nearby_done(),
                            "nearbyPairSuccessDone", true, box);
        QObject::connect(done, &QPushButton::clicked, box, [box] { DialogRoute::pop(box); });
        col->addWidget(done, 0, Qt::AlignHCenter);
        return box;
    };
    co_await showFixedDialog(this, std::move(builder), options);
}

// Yields true for interrupting, false for keeping on, and nothing if the box closed without an
// answer. It only asks; acting on the answer is left to close().
QCoro::Task<std::optional<bool>> NearbyReceiveDialog::confirmInterrupt() {
    FixedDialogOptions options;
    options.useRootNavigator = false;
    DialogBuilder builder = [](QWidget *parent) -> QWidget * {
        auto *box = new QWidget(parent);
        box->setObjectName(QStringLiteral("nearbyInterruptConfirm"));
        box->setAutoFillBackground(true);
        box->setMaximumWidth(400);
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(24, 20, 24, 16);
        auto *title = new QLabel(localizationsOrEnglish(QLocale())->nearby_receiving_in_progress(), box);
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        col->addWidget(title);
        auto *text = new QLabel(localizationsOrEnglish(QLocale())->nearby_the_transfer_is_still_in(),
                                box);
        text->setWordWrap(true);
        col->addWidget(text);
        auto *keep = button(keepReceivingText(), "nearbyInterruptKeep", false, box);
        auto *stop = button(localizationsOrEnglish(QLocale())->nearby_interrupt_and_close(), "nearbyInterruptClose",
                            true, box);
        QObject::connect(keep, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(false)); });
        QObject::connect(stop, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(true)); });
        col->addLayout(buttonRow({keep, stop}));
        return box;
    };
    // The outer optional tells whether a button was used at all; the QVariant inside carries the
    // true or false given to DialogRoute::pop.
    const std::optional<QVariant> answer = co_await showFixedDialog(this, std::move(builder), options);
    if (!answer)
        co_return std::nullopt;
    co_return answer->toBool();
}

// Asks first only while notes are being received or imported; in other states it closes at once.
QCoro::Task<void> NearbyReceiveDialog::close() {
    const std::shared_ptr<bool> alive = m_alive;
    if (isBusy(m_service.currentStatus().state)) {
        const std::optional<bool> answer = co_await confirmInterrupt();
        // The comparison with an optional holding true treats "no answer" like "keep receiving",
        // so only an explicit confirmation goes on. The flag is tested first, as the dialog may
        // have been destroyed while the question was open.
        if (!*alive || answer != std::optional<bool>(true))
            co_return;
    }
    closeNow();
}

// Closes without asking, so callers must have settled that already. The guard makes a second call
// harmless, for example when the cross is clicked again before the dialog has gone.
void NearbyReceiveDialog::closeNow() {
    if (m_closed)
        return;
    // Has to be set before syncWakelock(), which then releases the display even if a transfer is
    // still running.
    m_closed = true;
    syncWakelock(m_service.currentStatus().state);
    // Inside a dialog route the route is popped. Embedded elsewhere, the widget cannot remove
    // itself, so it emits closeRequested() and leaves that to its host.
    if (DialogRoute::of(this))
        DialogRoute::pop(this);
    else
        emit closeRequested();
}

// Runs on every status, so hold() is called repeatedly during a transfer and release() also when
// nothing is held. The pointer may be null if the caller passed none; the display is then left
// alone.
void NearbyReceiveDialog::syncWakelock(NearbyReceiveState state) {
    if (!m_keepAwake)
        return;
    if (!m_closed && isBusy(state))
        m_keepAwake->hold(S::current().nearby_keep_awake_reason());
    else
        m_keepAwake->release();
}

// Called once by the constructor. rebuild() replaces only the body, so the cross stays the same
// button in every state, and the header's texts are not fetched again later.
QWidget *NearbyReceiveDialog::buildHeader() {
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(nearby_ui::iconLabel(QStringLiteral("download"), nearby_ui::toneColor(this, Tone::primary), 24, header));
    auto *title = named(new QLabel(localizationsOrEnglish(QLocale())->nearby_receive_from_device(), header),
                        "nearbyReceiveTitle");
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    title->setFont(f);
    row->addWidget(title, 1);
    auto *closeButton = new QPushButton(QStringLiteral("✕"), header);
    closeButton->setObjectName(QStringLiteral("nearbyReceiveClose"));
    closeButton->setToolTip(S::current().nearby_view_close());
    closeButton->setFlat(true);
    connect(closeButton, &QPushButton::clicked, this,
            [this] { runDetachedTask(close(), QStringLiteral("[NearbyReceive] close")); });
    row->addWidget(closeButton);
    return header;
}

// Replaces the whole body instead of updating widgets. Whatever must survive, such as the rename
// draft, therefore has to live in members and not in the widgets. A start error takes precedence
// over the service's status.
void NearbyReceiveDialog::rebuild() {
    QWidget *body = m_startError ? buildStartError() : stateBody(m_service.currentStatus());
    if (m_body) {
        QWidget *old = m_body;
        m_layout->removeWidget(old);
        old->hide();
        // Detaching the old body keeps findChild() from finding its rename field under the same
        // name. The deletion is deferred because rebuild() is often reached from a signal of a
        // button inside that very body, as when a rename is cancelled.
        old->setParent(nullptr);
        old->deleteLater();
    }
    body->setObjectName(QStringLiteral("nearbyReceiveBody"));
    m_body = body;
    m_layout->addWidget(body);
    body->show();
    // The focused field went away with the old body, so a status change in the middle of typing
    // would otherwise take the keyboard focus. In states without an identity card the lookup finds
    // nothing, and the rename resumes when listening is shown again.
    if (m_renaming)
        if (auto *field = body->findChild<QLineEdit *>(QStringLiteral("nearby_rename_field")))
            field->setFocus();
    emit changed();
}

// The switch has no default, so compilers can warn when a new state is not handled. The return
// after it covers a value outside the enumeration.
QWidget *NearbyReceiveDialog::stateBody(const NearbyReceiveStatus &status) {
    switch (status.state) {
    case NearbyReceiveState::idle:
    case NearbyReceiveState::listening: return buildListening(status);
    case NearbyReceiveState::offerPending: return buildOfferPending(status);
    case NearbyReceiveState::receiving:
    case NearbyReceiveState::importing: return buildProgress(status);
    case NearbyReceiveState::done: return buildDone(status);
    case NearbyReceiveState::error: return buildError(status);
    }
    return buildListening(status);
}

// The reason given by the exception goes on a second line under the localized message.
QWidget *NearbyReceiveDialog::buildStartError() {
    auto *body = new QWidget(this);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(nearby_ui::callout(
        body, Tone::error, QStringLiteral("error"),
        localizationsOrEnglish(QLocale())->nearby_could_not_start_receiving_port() +
            QLatin1Char('\n') + m_startError.value_or(QString()),
        QStringLiteral("nearbyReceiveStartError")));
    return body;
}

// Also used for idle, the time before listening has begun. The cards are created as children of
// the dialog, but adding them to this layout makes them children of the body, so they are deleted
// along with it.
QWidget *NearbyReceiveDialog::buildListening(const NearbyReceiveStatus &status) {
    auto *body = new QWidget(this);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    if (status.broadcastUnavailable)
        col->addWidget(nearby_ui::callout(body, Tone::error, QStringLiteral("wifi_off"),
                                          localizationsOrEnglish(QLocale())->nearby_device_broadcasting_is_unavailable_linux(),
                                          QStringLiteral("nearbyReceiveBroadcast")));
    col->addWidget(identityCard());
    col->addWidget(pinCard(status));
    auto *waiting = new QHBoxLayout;
    auto *spin = new QProgressBar(body);
    // A range of 0 to 0 turns the bar into a moving busy indicator.
    spin->setRange(0, 0);
    spin->setTextVisible(false);
    spin->setFixedWidth(40);
    waiting->addWidget(spin);
    waiting->addWidget(named(new QLabel(localizationsOrEnglish(QLocale())->nearby_waiting_for_nearby_devices(),
                                        body),
                             "nearbyReceiveWaiting"),
                       1);
    col->addLayout(waiting);
    auto *pair = button(localizationsOrEnglish(QLocale())->nearby_pair_a_new_device_2(), "nearbyReceivePairNew", false, body);
    pair->setFlat(true);
    connect(pair, &QPushButton::clicked, this,
            [this] { runDetachedTask(pairNewDevice(), QStringLiteral("[NearbyReceive] pair a new device")); });
    col->addWidget(pair, 0, Qt::AlignHCenter);
    return body;
}

// Has two forms, chosen by m_renaming: the name with a pencil, or a field with cancel and confirm.
// The error line is independent of that choice and depends only on m_renameError.
QWidget *NearbyReceiveDialog::identityCard() {
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("nearbyIdentityCard"));
    card->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(card);
    row->addWidget(nearby_ui::iconLabel(nearby_ui::platformIcon(QStringLiteral("linux")),
                                        nearby_ui::toneColor(this, Tone::primary), 28, card));
    auto *col = new QVBoxLayout;
    col->addWidget(nearby_ui::hintLabel(localizationsOrEnglish(QLocale())->nearby_this_device(), card));
    if (!m_renaming) {
        auto *name = named(new QLabel(m_deviceName.value_or(QStringLiteral("···")), card), "nearbyReceiveDeviceName");
        QFont f = name->font();
        f.setBold(true);
        name->setFont(f);
        col->addWidget(name);
    } else {
        auto *field = new QLineEdit(m_renameText, card);
        field->setObjectName(QStringLiteral("nearby_rename_field"));
        field->setPlaceholderText(localizationsOrEnglish(QLocale())->nearby_leave_empty_for_the_default());
        field->setMaxLength(40);
        field->setEnabled(!m_renameSaving);
        // Each keystroke is copied into the member, since the next rebuild creates a new field
        // from m_renameText and discards this one.
        connect(field, &QLineEdit::textChanged, this, [this](const QString &t) { m_renameText = t; });
        connect(field, &QLineEdit::returnPressed, this,
                [this] { runDetachedTask(submitRename(), QStringLiteral("[NearbyReceive] rename")); });
        col->addWidget(field);
    }
    if (m_renameError) {
        auto *err = named(new QLabel(*m_renameError, card), "nearbyReceiveRenameError");
        err->setWordWrap(true);
        err->setStyleSheet(QStringLiteral("color: %1;").arg(nearby_ui::toneColor(this, Tone::error).name()));
        col->addWidget(err);
    }
    row->addLayout(col, 1);
    if (!m_renaming) {
        auto *edit = new QPushButton(QStringLiteral("✎"), card);
        edit->setObjectName(QStringLiteral("nearby_rename_begin"));
        edit->setToolTip(localizationsOrEnglish(QLocale())->nearby_rename_this_device());
        edit->setFlat(true);
        connect(edit, &QPushButton::clicked, this, [this] { beginRename(); });
        row->addWidget(edit);
    } else {
        const bool fr = QLocale().language() == QLocale::French;
        auto *cancel = new QPushButton(QStringLiteral("✕"), card);
        cancel->setObjectName(QStringLiteral("nearby_rename_cancel"));
        cancel->setToolTip(fr ? QStringLiteral("Annuler") : localizationsOrEnglish(QLocale())->nearby_cancel());
        // Cancelling is blocked during a save, because submitRename() goes on to set the rename
        // state when its waits end.
        cancel->setEnabled(!m_renameSaving);
        connect(cancel, &QPushButton::clicked, this, [this] { cancelRename(); });
        auto *save = new QPushButton(m_renameSaving ? QStringLiteral("…") : QStringLiteral("✓"), card);
        save->setObjectName(QStringLiteral("nearby_rename_confirm"));
        save->setToolTip(fr ? QStringLiteral("Enregistrer") : localizationsOrEnglish(QLocale())->nearby_save());
        save->setEnabled(!m_renameSaving);
        connect(save, &QPushButton::clicked, this,
                [this] { runDetachedTask(submitRename(), QStringLiteral("[NearbyReceive] rename")); });
        row->addWidget(cancel);
        row->addWidget(save);
    }
    return card;
}

// The PIN is taken from the status on every rebuild, so a new one appears with the next status; an
// empty one shows as dashes.
QWidget *NearbyReceiveDialog::pinCard(const NearbyReceiveStatus &status) {
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("nearbyPinCard"));
    card->setFrameShape(QFrame::StyledPanel);
    auto *col = new QVBoxLayout(card);
    col->addWidget(nearby_ui::hintLabel(localizationsOrEnglish(QLocale())->nearby_pairing_code(), card));
    auto *pin = named(new QLabel(nearbyPinDisplay(status.pin), card), "nearbyReceivePin");
    QFont f = pin->font();
    f.setPointSizeF(f.pointSizeF() * 2.4);
    f.setBold(true);
    f.setStyleHint(QFont::Monospace);
    pin->setFont(f);
    pin->setAlignment(Qt::AlignCenter);
    col->addWidget(pin);
    for (const QString &line :
         {localizationsOrEnglish(QLocale())->nearby_when_sending_from_a_new(),
          localizationsOrEnglish(QLocale())->nearby_paired_devices_never_need_it()}) {
        auto *l = nearby_ui::hintLabel(line, card);
        l->setAlignment(Qt::AlignCenter);
        col->addWidget(l);
    }
    return card;
}

QWidget *NearbyReceiveDialog::buildOfferPending(const NearbyReceiveStatus &status) {
    auto *body = new QWidget(this);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    // Falls back to an empty offer if the status carries none, so the widgets below need no checks
    // of their own.
    const NearbyOffer offer = status.offer.value_or(NearbyOffer{});
    auto *who = new QHBoxLayout;
    who->addWidget(nearby_ui::iconLabel(nearby_ui::platformIcon(offer.senderPlatform),
                                        nearby_ui::toneColor(this, Tone::primary), 28, body));
    auto *whoCol = new QVBoxLayout;
    auto *sender = named(new QLabel(offer.senderName, body), "nearbyOfferSender");
    QFont f = sender->font();
    f.setBold(true);
    sender->setFont(f);
    whoCol->addWidget(sender);
    auto *paired = named(new QLabel(offer.senderPaired ? localizationsOrEnglish(QLocale())->nearby_paired_device()
                                                       : localizationsOrEnglish(QLocale())->nearby_new_device(),
                                    body),
                         "nearbyOfferPaired");
    // A sender that is not paired is marked in the error colour, to make the user look before
    // accepting.
    paired->setStyleSheet(QStringLiteral("color: %1;").arg(
        nearby_ui::toneColor(this, offer.senderPaired ? Tone::primary : Tone::error).name()));
    whoCol->addWidget(paired);
    who->addLayout(whoCol, 1);
    col->addLayout(who);
    auto *box = new QFrame(body);
    box->setFrameShape(QFrame::StyledPanel);
    auto *boxCol = new QVBoxLayout(box);
    boxCol->addWidget(named(new QLabel(nearbyOfferHeading(offer), box), "nearbyOfferHeading"));
    auto *titles = named(new QLabel(nearbyOfferTitles(offer.noteTitles), box), "nearbyOfferTitles");
    titles->setWordWrap(true);
    // Limits the wrapped titles to two lines, with 2 pixels to spare: a line spacing of 18 gives
    // 38. Long titles are cut off and cannot push the buttons away.
    titles->setMaximumHeight(titles->fontMetrics().lineSpacing() * 2 + 2);
    boxCol->addWidget(titles);
    boxCol->addWidget(named(nearby_ui::hintLabel(nearby_ui::formatBytes(offer.totalBytes), box), "nearbyOfferSize"));
    col->addWidget(box);
    auto *decline = button(localizationsOrEnglish(QLocale())->nearby_decline(), "nearbyOfferDecline", false, body);
    auto *accept = button(localizationsOrEnglish(QLocale())->nearby_receive(), "nearbyOfferAccept", true, body);
    // Neither button changes the panel itself; the offer disappears when the service publishes the
    // next status.
    connect(decline, &QPushButton::clicked, this, [this] { m_service.resolveOffer(false); });
    connect(accept, &QPushButton::clicked, this, [this] { m_service.resolveOffer(true); });
    col->addLayout(buttonRow({decline, accept}));
    return body;
}

// One screen for both phases. Receiving shows a share of the bytes; importing has no measure here
// and shows a busy bar.
QWidget *NearbyReceiveDialog::buildProgress(const NearbyReceiveStatus &status) {
    auto *body = new QWidget(this);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    const bool importing = status.state == NearbyReceiveState::importing;
    const QString name = status.offer ? status.offer->senderName : QString();
    QString heading;
    if (importing) {
        heading = localizationsOrEnglish(QLocale())->nearby_importing();
    } else {
        switch (QLocale().language()) {
        case QLocale::Chinese: heading = QStringLiteral("正在接收来自 ") + name + QStringLiteral(" 的笔记…"); break;
        case QLocale::German: heading = QStringLiteral("Notizen von ") + name + QStringLiteral(" werden empfangen …"); break;
        default: heading = QStringLiteral("Receiving notes from ") + name + QStringLiteral("…");
        }
    }
    auto *title = named(new QLabel(heading, body), "nearbyReceiveProgressHeading");
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    col->addWidget(title);
    auto *bar = new QProgressBar(body);
    bar->setObjectName(QStringLiteral("nearbyReceiveProgress"));
    bar->setTextVisible(false);
    const std::int64_t total = status.offer ? status.offer->totalBytes : 0;
    // Without a known total there is nothing to divide by, so the bar falls back to the busy form.
    if (!importing && total > 0) {
        bar->setRange(0, 1000);
        // Scaled to thousandths because byte counts are 64-bit and the bar takes an int. Adding
        // 0.5 rounds to the nearest step: 2 of 3 bytes gives 666.67 + 0.5, cut to 667. The clamp
        // holds the value at 1000 if more arrives than was announced.
        bar->setValue(int(std::clamp(double(status.receivedBytes) / double(total), 0.0, 1.0) * 1000.0 + 0.5));
    } else {
        bar->setRange(0, 0);
    }
    col->addWidget(bar);
    const QString caption = importing ? localizationsOrEnglish(QLocale())->nearby_encrypting_into_your_vault()
                                      : nearby_ui::formatBytes(status.receivedBytes) + QStringLiteral(" / ") +
                                            nearby_ui::formatBytes(total);
    col->addWidget(named(nearby_ui::hintLabel(caption, body), "nearbyReceiveProgressCaption"));
    return body;
}

QWidget *NearbyReceiveDialog::buildDone(const NearbyReceiveStatus &status) {
    auto *body = new QWidget(this);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(nearby_ui::callout(body, Tone::success, QStringLiteral("check_circle"),
                                      nearbyReceiveDoneText(status.summary), QStringLiteral("nearbyReceiveDone")));
    QList<QPushButton *> buttons;
    auto *keep = button(keepReceivingText(), "nearbyReceiveKeep", false, body);
    // Asks the service to go back to listening; the listening screen then returns through the
    // status.
    connect(keep, &QPushButton::clicked, this, [this] { m_service.resetReceiveToListening(); });
    buttons << keep;
    // The open button exists only if at least one note was imported, which also makes first()
    // valid. With several notes, just the first is opened.
    if (!status.importedIds.isEmpty()) {
        auto *open = button(localizationsOrEnglish(QLocale())->nearby_open(), "nearbyReceiveOpen", true, body);
        const QString first = status.importedIds.first();
        connect(open, &QPushButton::clicked, this, [this, first] {
            NearbyOpenNote openNote = m_onOpenNote; // the dialog may be gone once it has closed
            // Skips the question of close(), as the transfer is already over on this screen. The
            // panel is closed before the note is opened.
            closeNow();
            if (openNote)
                openNote(first);
        });
        buttons << open;
    }
    col->addLayout(buttonRow(buttons));
    col->addWidget(nearby_ui::hintLabel(localizationsOrEnglish(QLocale())->nearby_added_to_this_vaults_note(),
                                        body));
    return body;
}

// Offers the same way back to listening as the done screen, so a failed transfer does not force
// the user to reopen the panel.
QWidget *NearbyReceiveDialog::buildError(const NearbyReceiveStatus &status) {
    auto *body = new QWidget(this);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(nearby_ui::callout(body, Tone::error, QStringLiteral("error"), nearbyReceiveErrorText(status.errorCode),
                                      QStringLiteral("nearbyReceiveError")));
    auto *keep = button(keepReceivingText(), "nearbyReceiveKeep", false, body);
    connect(keep, &QPushButton::clicked, this, [this] { m_service.resetReceiveToListening(); });
    col->addLayout(buttonRow({keep}));
    return body;
}

} // namespace zd
