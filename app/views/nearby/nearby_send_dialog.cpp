/*
 * Drives one widget through five stages: device list, PIN entry, sending, done and error. The
 * current stage and the member state are the single source of what is shown. A change stores its
 * data first and then calls rebuild(), directly or through setStage(), which throws the old page
 * away and builds a new one. Scanning, sending and sharing run as detached coroutines that may
 * finish after the widget is gone, so they and their callbacks hold a copy of a shared alive flag
 * and test it before they store a result. A send starts without a code, and a demand for pairing
 * leads to the PIN page, which starts the same send again with one.
 */
#include "views/nearby/nearby_send_dialog.h"
#include "l10n/app_localizations.h"
#include "utils/errors.h"
#include "l10n/localization_scope.h"

#include "ui/common/inline_settings_callout.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "views/nearby/nearby_dialog_common.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

using nearby_ui::Tone;
using nearby_ui::button;
using nearby_ui::buttonRow;

namespace {


// The subtitle under the dialog title: a single note is named by its own title, while several are
// counted, so three titles give "3 notes". An empty list takes the counting path too and gives "0
// notes".
QString notesLine(const QStringList &titles) {
    if (titles.size() == 1)
        return titles.first();
    const int n = int(titles.size());
    switch (QLocale().language()) {
    case QLocale::Chinese: return QString::number(n) + QStringLiteral(" 篇笔记");
    case QLocale::German: return QString::number(n) + (n == 1 ? QStringLiteral(" Notiz") : QStringLiteral(" Notizen"));
    default: return QString::number(n) + (n == 1 ? QStringLiteral(" note") : QStringLiteral(" notes"));
    }
}

} // namespace

// The service is kept by reference and must outlive the dialog. The note ids and titles are fixed
// here and reused for each send, including a repeat from the done page.
NearbySendDialog::NearbySendDialog(NearbyTransferService &service, QStringList noteIds, QStringList noteTitles,
                                   NearbyShareAsFile shareAsFile, NearbySendPresentation presentation, QWidget *parent)
    : QWidget(parent), m_service(service), m_noteIds(std::move(noteIds)), m_noteTitles(std::move(noteTitles)),
      m_shareAsFile(std::move(shareAsFile)), m_presentation(presentation) {
    setObjectName(QStringLiteral("NearbySendDialog"));
    // Only the dialog presentation is capped in width; a sheet may grow as wide as its host lets
    // it.
    if (m_presentation == NearbySendPresentation::dialog)
        setMaximumWidth(480);
    setMinimumWidth(360);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(20, 16, 20, 16);
    m_layout->setSpacing(12);
    // The header is added once and lies outside the replaceable body, so rebuild() leaves it
    // alone. Its subtitle and close button therefore stay the same through all stages.
    m_layout->addWidget(buildHeader());
    // Shows the busy bar of the list page at once, because no scanner is stored yet. The layout
    // must exist by now, since rebuild() adds the page to it.
    rebuild();
    runDetachedTask(startScan(), QStringLiteral("[NearbySend] scan"));
}

// The flag is cleared before the token is cancelled, so a send callback that fires as a result of
// the cancel returns at once instead of rebuilding a widget that is being destroyed.
NearbySendDialog::~NearbySendDialog() {
    *m_alive = false;
    if (m_cancel)
        m_cancel->cancel();
    if (m_scanner)
        m_scanner->dispose();
}

// The lists and the callback are taken by value because they must survive the suspension of this
// coroutine. The service is only referenced, so it has to stay valid until the dialog has closed.
QCoro::Task<void> NearbySendDialog::show(QWidget *context, QStringList noteIds, QStringList noteTitles,
                                         NearbyShareAsFile shareAsFile, NearbyTransferService &service) {
    MovableDialogOptions options;
    options.barrierDismissible = false;
    options.escapeCloses = false;
    // The builder keeps its own copies of the lists and passes no parent to the content; the
    // content is handed to dialogFrame() together with the parent.
    DialogBuilder builder = [&service, noteIds, noteTitles, shareAsFile](QWidget *parent) -> QWidget * {
        auto *content = new NearbySendDialog(service, noteIds, noteTitles, shareAsFile, NearbySendPresentation::dialog);
        return nearby_ui::dialogFrame(content, parent);
    };
    co_await showMovableDialog(context, std::move(builder), options);
}

bool NearbySendDialog::isPaired(const QSet<QString> &pairedFingerprints, const NearbyPeer &peer) {
    // Every string starts with the empty string, so without this test a peer that advertises no
    // fingerprint would count as paired as soon as one device is stored.
    if (peer.fingerprint.isEmpty())
        return false;
    // The advertised value may be just the beginning of the stored one: a peer showing "ab12"
    // matches a stored "ab12ff09", but not "ab13ff09".
    return std::any_of(pairedFingerprints.begin(), pairedFingerprints.end(),
                       [&](const QString &fp) { return fp.startsWith(peer.fingerprint); });
}

// Works on its own copy of the list and returns it sorted. With only anna paired, the input bob,
// Zoe, anna becomes anna, Zoe, bob: pairing decides first, then the capital Z sorts before the
// small b.
QList<NearbyPeer> NearbySendDialog::orderPeers(QList<NearbyPeer> peers, const QSet<QString> &paired) {
    // The sort is stable, so peers with equal pairing state and equal names keep the order the
    // scanner gave them and don't swap places for no reason between rebuilds.
    std::stable_sort(peers.begin(), peers.end(), [&](const NearbyPeer &a, const NearbyPeer &b) {
        const bool pa = isPaired(paired, a);
        const bool pb = isPaired(paired, b);
        if (pa != pb)
            return pa;
        return a.displayName < b.displayName; // character codes, upper case first
    });
    return peers;
}

// Loads the own identity and the paired devices, then creates the scanner and starts it. A failure
// in any of these steps ends up as the discovery error on the list page.
QCoro::Task<void> NearbySendDialog::startScan() {
    // A local copy of the shared pointer keeps the flag readable after the dialog, and its own
    // member, have been destroyed.
    const std::shared_ptr<bool> alive = m_alive;
    try {
        const NearbyDeviceIdentity identity = co_await nearby_ui::loadIdentity(m_service);
        const QList<TrustedDevice> devices = co_await nearby_ui::trustStore(m_service).list();
        // The dialog may have closed while the identity and devices were loading, so the flag is
        // tested before the results are written to members.
        if (!*alive)
            co_return;
        m_paired.clear();
        for (const TrustedDevice &d : devices)
            m_paired.insert(d.fingerprint);
        m_scanner = m_service.createScanner(identity.fingerprintPrefix());
        // Set only after the scanner is assigned, because buildDeviceList() dereferences the
        // scanner once this is true.
        m_scannerStored = true;
        // The delivered list is ignored, since the rebuild reads the peers from the scanner
        // itself. Outside the list stage nothing is redrawn: a device that appears while a code is
        // being typed must not replace the input field.
        m_scanner->peers().subscribe([this, alive](const QList<NearbyPeer> &) {
            if (*alive && m_stage == SendStage::deviceList)
                rebuild();
        });
        // Swaps the busy bar for the searching page before the start is awaited, so the user
        // doesn't have to wait for the start to finish to see it.
        rebuild();
        co_await m_scanner->start();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NearbySend] scan start failed: ") + errorMessage(e);
        if (!*alive)
            co_return;
        // Nothing clears this text again, so from here on the list page shows the error in place
        // of the peers and the share footer for as long as the dialog lives.
        m_discoveryError = errorMessage(e);
        rebuild();
    }
}

// Reads the paired devices again after a successful send, so that a device paired in the course of
// it is shown as paired. It doesn't redraw: the set is used when the list page is next built.
QCoro::Task<void> NearbySendDialog::reloadPaired() {
    const std::shared_ptr<bool> alive = m_alive;
    try {
        const QList<TrustedDevice> devices = co_await nearby_ui::trustStore(m_service).list();
        if (!*alive)
            co_return;
        m_paired.clear();
        for (const TrustedDevice &d : devices)
            m_paired.insert(d.fingerprint);
    } catch (const std::exception &e) {
        // A failed read keeps the previous set and is only logged, because the send itself has
        // already succeeded.
        qWarning().noquote() << QStringLiteral("[NearbySend] reloading paired devices failed: ") + errorMessage(e);
    }
}

// Runs one send from start to result. Both arguments are taken by value, since the tile or the PIN
// page they come from is deleted while the coroutine is still running.
QCoro::Task<void> NearbySendDialog::startSend(NearbyPeer peer, std::optional<QString> pin) {
    const std::shared_ptr<bool> alive = m_alive;
    // The pages read the receiver's name from this copy, and submitPin() sends to it again; the
    // parameter itself is moved into the service call below.
    m_target = peer;
    m_phase = NearbySendPhase::rendering;
    m_bytesSent = 0;
    m_bytesTotal = 0;
    m_errorCode.reset();
    m_pinRefused = false;
    m_fellBack = false;
    m_connectAttempt.reset();
    // The token is held both here and in the member. The member serves the cancel button and marks
    // a send as running, while the local one can still be asked after the member has been reset.
    auto token = std::make_shared<NearbySendCancelToken>();
    m_cancel = token;
    // Comes after all the resets because it builds the sending page at once, which would otherwise
    // show the byte counts or retry count of the previous send.
    setStage(SendStage::sending);

    auto onAttempt = [this, alive](int attempt, int attempts) {
        if (!*alive)
            return;
        m_connectAttempt = std::make_pair(attempt, attempts);
        if (m_stage == SendStage::sending)
            rebuild();
    };
    // Each callback stores its value whatever the stage, but redraws only on the sending page, so
    // a late report can't rebuild the PIN or result page.
    auto onPhase = [this, alive](NearbySendPhase phase) {
        if (!*alive)
            return;
        m_phase = phase;
        // The retry count belongs to the connecting phase alone. Dropping it here means that a
        // later return to connecting starts without an old "2/3" in the caption.
        if (phase != NearbySendPhase::connecting)
            m_connectAttempt.reset();
        if (m_stage == SendStage::sending)
            rebuild();
    };
    auto onFallback = [this, alive](QString, QString) {
        if (!*alive)
            return;
        // Stays set after the sending stage, so the done page can also say that the direct link
        // was used. Only the next startSend() clears it.
        m_fellBack = true;
        if (m_stage == SendStage::sending)
            rebuild();
    };
    auto onProgress = [this, alive](std::int64_t sent, std::int64_t total) {
        if (!*alive)
            return;
        m_bytesSent = sent;
        m_bytesTotal = total;
        if (m_stage == SendStage::sending)
            rebuild();
    };
    // Noted before the pin is moved into the call, so that the handler below can tell whether this
    // attempt carried a code.
    const bool withPin = pin.has_value();
    try {
        NearbySendOutcome outcome = co_await m_service.send(token, m_noteIds, m_noteTitles, std::move(onAttempt),
                                                            std::move(onPhase), std::move(onFallback),
                                                            std::move(onProgress), std::move(pin), std::move(peer));
        if (*alive) {
            m_outcome = std::move(outcome);
            // Each ending clears the token before it changes the stage. A listener to
            // stageChanged() then finds sendRunning() false, and a tile on the list page can start
            // the next send.
            m_cancel.reset();
            setStage(SendStage::done);
            co_await reloadPaired();
        }
    } catch (const NearbyNeedsPairingException &) {
        // The receiver wants a code first. This is the normal course for an unpaired device, so
        // the PIN page opens empty and without an error text.
        if (*alive) {
            m_cancel.reset();
            m_pinText.clear();
            setStage(SendStage::pinEntry);
        }
    } catch (const NearbyProtocolException &e) {
        if (*alive) {
            m_cancel.reset();
            // A wrong code leads back to the PIN page only if this attempt sent one. A refusal
            // that comes without a code, like all other protocol codes, goes to the error page.
            if (e.code() == QLatin1String("bad_pin") && withPin) {
                m_pinRefused = true;
                m_attemptsLeft = e.attemptsLeft();
                m_pinText.clear();
                setStage(SendStage::pinEntry);
            } else {
                qWarning().noquote() << QStringLiteral("[NearbySend] send failed: ") + e.message();
                m_errorCode = e.code();
                setStage(SendStage::error);
            }
        }
    } catch (const std::exception &e) {
        if (*alive) {
            m_cancel.reset();
            // Cancellation is recognised by the token and not by the type of the exception. The
            // user asked for it, so the dialog returns to the list without an error or a log line.
            if (token->cancelled()) {
                setStage(SendStage::deviceList);
            } else {
                qWarning().noquote() << QStringLiteral("[NearbySend] send failed: ") + errorMessage(e);
                // There is no protocol code for this kind of failure, and without one
                // errorMessageFor() picks the general connection message.
                m_errorCode.reset();
                setStage(SendStage::error);
            }
        }
    }
}

void NearbySendDialog::submitPin() {
    const QString code = m_pinText.trimmed();
    // The field's validator also accepts fewer than six digits, and Return works with those too,
    // so the length is checked here. Short input is ignored and the page stays as it is.
    if (code.size() != 6 || !m_target)
        return;
    runDetachedTask(startSend(*m_target, code), QStringLiteral("[NearbySend] send"));
}

// Only asks for the cancel and leaves the stage alone; the page changes when the running
// startSend() ends. Without a running send it does nothing.
void NearbySendDialog::cancelSending() {
    if (m_cancel)
        m_cancel->cancel();
}

// Runs the caller's export while the footer button is disabled. If no function was given, the
// button is simply enabled again.
QCoro::Task<void> NearbySendDialog::share() {
    const std::shared_ptr<bool> alive = m_alive;
    m_sharing = true;
    rebuild();
    std::exception_ptr failure;
    try {
        if (m_shareAsFile)
            co_await m_shareAsFile();
    } catch (...) {
        // The exception is kept until the button has been enabled again, so a failed export can be
        // tried once more.
        failure = std::current_exception();
    }
    if (*alive) {
        m_sharing = false;
        // The footer exists only on the list page, so no other stage needs a redraw; the list
        // reads the flag when it is built again.
        if (m_stage == SendStage::deviceList)
            rebuild();
    }
    if (failure)
        std::rethrow_exception(failure); // the caller's action reports its own failures
}

// Ends a running send first, then closes in the way that fits the host: it pops the dialog route
// if there is one, and otherwise the host has to react to closeRequested().
void NearbySendDialog::closeDialog() {
    cancelSending();
    if (DialogRoute::of(this))
        DialogRoute::pop(this);
    else
        emit closeRequested();
}

// The signal comes last, so its listeners find the new stage and the finished page already in
// place.
void NearbySendDialog::setStage(SendStage stage) {
    m_stage = stage;
    rebuild();
    emit stageChanged();
}

QWidget *NearbySendDialog::buildHeader() {
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(nearby_ui::iconLabel(QStringLiteral("send_to_mobile"), nearby_ui::toneColor(this, Tone::primary), 24, header));
    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(localizationsOrEnglish(QLocale())->nearby_send_to_device(), header);
    title->setObjectName(QStringLiteral("nearbySendTitle"));
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    title->setFont(f);
    auto *sub = new QLabel(notesLine(m_noteTitles), header);
    sub->setObjectName(QStringLiteral("nearbySendSubtitle"));
    texts->addWidget(title);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    auto *close = new QPushButton(QStringLiteral("✕"), header);
    close->setObjectName(QStringLiteral("nearbySendClose"));
    close->setToolTip(S::current().nearby_view_close());
    close->setFlat(true);
    connect(close, &QPushButton::clicked, this, [this] { closeDialog(); });
    row->addWidget(close);
    return header;
}

// Builds the page for the current stage from scratch. Widget state such as the caret or scroll
// position is lost, so whatever must survive a rebuild has to be kept in a member, as the typed
// code is.
void NearbySendDialog::rebuild() {
    QWidget *body = nullptr;
    switch (m_stage) {
    case SendStage::deviceList: body = buildDeviceList(); break;
    case SendStage::pinEntry: body = buildPinEntry(); break;
    case SendStage::sending: body = buildSending(); break;
    case SendStage::done: body = buildDone(); break;
    case SendStage::error: body = buildError(); break;
    }
    if (m_body) {
        QWidget *old = m_body;
        m_layout->removeWidget(old);
        // Hidden and detached at once, so the old page takes no room beside the new one and can't
        // be found among the dialog's children while it waits for deletion.
        old->hide();
        old->setParent(nullptr);
        // Many rebuilds are triggered by a click on a button inside this very page. Deleting it
        // directly would destroy the button while its signal is still being handled.
        old->deleteLater();
    }
    body->setObjectName(QStringLiteral("nearbySendBody"));
    m_body = body;
    m_layout->addWidget(body);
    body->show();
    // Only the PIN page has this field; on the others the search returns null and the focus is
    // left alone.
    if (auto *pin = body->findChild<QLineEdit *>(QStringLiteral("nearbySendPinField")))
        pin->setFocus();
}

// Has three forms: the discovery error alone, a busy bar until the scanner exists, or the list
// with the share footer below it.
QWidget *NearbySendDialog::buildDeviceList() {
    auto *body = new QWidget(this);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    // Cleared before the early returns, so listedPeers() is empty whenever no peers are on screen.
    m_listed.clear();
    if (m_discoveryError) {
        col->addWidget(nearby_ui::callout(body, Tone::error, QStringLiteral("wifi_off"),
                                          localizationsOrEnglish(QLocale())->nearby_device_discovery_is_unavailable_linux() +
                                              *m_discoveryError,
                                          QStringLiteral("nearbySendDiscoveryError")));
        return body;
    }
    if (!m_scannerStored) {
        auto *spin = new QProgressBar(body);
        spin->setObjectName(QStringLiteral("nearbySendStarting"));
        // An equal minimum and maximum of zero turns the bar into a busy indicator without a
        // percentage.
        spin->setRange(0, 0);
        spin->setTextVisible(false);
        col->addWidget(spin);
        return body;
    }
    auto *searching = new QLabel(localizationsOrEnglish(QLocale())->nearby_searching_for_nearby_devices(), body);
    searching->setObjectName(QStringLiteral("nearbySendSearching"));
    col->addWidget(searching);

    m_listed = orderPeers(m_scanner->peers().value(), m_paired);
    if (m_listed.isEmpty()) {
        auto *hint = new QLabel(localizationsOrEnglish(QLocale())->nearby_no_devices_found_yet_please(),
                                body);
        hint->setObjectName(QStringLiteral("nearbySendNoDevices"));
        hint->setWordWrap(true);
        col->addWidget(hint);
    } else {
        auto *scroll = new QScrollArea(body);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // A long list scrolls inside this height instead of stretching the dialog.
        scroll->setMaximumHeight(280);
        auto *list = new QWidget(scroll);
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        const QColor primary = nearby_ui::toneColor(this, Tone::primary);
        for (const NearbyPeer &peer : m_listed) {
            auto *tile = new QPushButton(list);
            tile->setObjectName(QStringLiteral("nearbyDeviceTile"));
            tile->setProperty("fingerprint", peer.fingerprint);
            tile->setFlat(true);
            tile->setMinimumHeight(56);
            auto *line = new QHBoxLayout(tile);
            line->addWidget(nearby_ui::iconLabel(nearby_ui::platformIcon(peer.platform), primary, 24, tile));
            auto *texts = new QVBoxLayout;
            auto *name = new QLabel(peer.displayName, tile);
            name->setObjectName(QStringLiteral("nearbyDeviceName"));
            const bool paired = isPaired(m_paired, peer);
            auto *status = new QLabel(paired ? localizationsOrEnglish(QLocale())->nearby_online_paired()
                                             : localizationsOrEnglish(QLocale())->nearby_online_needs_pairing_code(),
                                      tile);
            status->setObjectName(QStringLiteral("nearbyDeviceStatus"));
            status->setStyleSheet(paired ? QStringLiteral("color: %1;").arg(primary.name())
                                         : QStringLiteral("color: palette(placeholder-text);"));
            texts->addWidget(name);
            texts->addWidget(status);
            line->addLayout(texts, 1);
            const bool direct = peer.transportId == QLatin1String("mpc");
            auto *badge = new QLabel(direct ? localizationsOrEnglish(QLocale())->nearby_direct() : localizationsOrEnglish(QLocale())->nearby_wi_fi(), tile);
            badge->setObjectName(QStringLiteral("nearbyDeviceBadge"));
            line->addWidget(badge);
            line->addWidget(nearby_ui::iconLabel(QStringLiteral("arrow_forward"), primary, 18, tile));
            // The labels cover most of the tile and would otherwise be what the mouse hits; with
            // this attribute a click on them reaches the button below.
            for (QLabel *l : tile->findChildren<QLabel *>())
                l->setAttribute(Qt::WA_TransparentForMouseEvents);
            // The peer is captured by value because the list it comes from is replaced by the next
            // rebuild.
            connect(tile, &QPushButton::clicked, this, [this, peer] {
                // A token means that a send is still running, so a second click can't start
                // another one beside it.
                if (!m_cancel)
                    runDetachedTask(startSend(peer, std::nullopt), QStringLiteral("[NearbySend] send"));
            });
            rows->addWidget(tile);
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        col->addWidget(scroll);
    }
    col->addWidget(shareAsFileFooter());
    return body;
}

QWidget *NearbySendDialog::shareAsFileFooter() {
    auto *footer = new QWidget(this);
    auto *col = new QVBoxLayout(footer);
    col->setContentsMargins(0, 8, 0, 0);
    auto *divider = new QFrame(footer);
    divider->setFrameShape(QFrame::HLine);
    col->addWidget(divider);
    auto *row = new QPushButton(localizationsOrEnglish(QLocale())->nearby_share_as_qxn_file(), footer);
    row->setObjectName(QStringLiteral("nearbySendShareFile"));
    row->setFlat(true);
    // The state comes from the member and not from the button, so a footer rebuilt by a scanner
    // update during an export is still disabled.
    row->setEnabled(!m_sharing);
    connect(row, &QPushButton::clicked, this, [this] {
        if (!m_sharing)
            runDetachedTask(share(), QStringLiteral("[NearbySend] share as file"));
    });
    col->addWidget(row);
    col->addWidget(nearby_ui::hintLabel(
        localizationsOrEnglish(QLocale())->nearby_cant_find_the_other_device(),
        footer));
    return footer;
}

QWidget *NearbySendDialog::buildPinEntry() {
    auto *body = new QWidget(this);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    const QString name = m_target ? m_target->displayName : QString();
    QString prompt;
    switch (QLocale().language()) {
    case QLocale::Chinese: prompt = QStringLiteral("首次发送到「") + name + QStringLiteral("」，请输入对方接收面板上显示的 6 位配对码："); break;
    case QLocale::German:
        prompt = QStringLiteral("Erstes Senden an „") + name +
                 QStringLiteral("“. Gib den 6-stelligen Kopplungscode ein, der dort im Empfangsbereich angezeigt wird:");
        break;
    default:
        prompt = QStringLiteral("First send to “") + name +
                 QStringLiteral("”. Enter the 6-digit pairing code shown on their receive panel:");
    }
    auto *label = new QLabel(prompt, body);
    label->setObjectName(QStringLiteral("nearbySendPinPrompt"));
    label->setWordWrap(true);
    col->addWidget(label);

    auto *field = new QLineEdit(body);
    field->setObjectName(QStringLiteral("nearbySendPinField"));
    field->setAlignment(Qt::AlignCenter);
    field->setPlaceholderText(QStringLiteral("······"));
    // Limits typing and pasting to at most six digits. The field owns the validator, so both go
    // away with the page.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), field));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    QFont f = field->font();
    f.setPointSizeF(f.pointSizeF() * 1.8);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    field->setFont(f);
    // Puts back what was typed before a rebuild. It happens before the connection below, so
    // restoring the text doesn't write it to the member again.
    field->setText(m_pinText);
    connect(field, &QLineEdit::textChanged, this, [this](const QString &t) { m_pinText = t; });
    connect(field, &QLineEdit::returnPressed, this, [this] { submitPin(); });
    col->addWidget(field);

    if (m_pinRefused) {
        QString text;
        // A missing count is treated like one that is used up. With 2 left, the English text reads
        // "Incorrect pairing code. 2 attempts left."
        if (!m_attemptsLeft || *m_attemptsLeft < 1) {
            text = localizationsOrEnglish(QLocale())->nearby_too_many_incorrect_pairing_codes();
        } else {
            const QString n = QString::number(*m_attemptsLeft);
            switch (QLocale().language()) {
            case QLocale::Chinese: text = QStringLiteral("配对码不正确，还可以再试 ") + n + QStringLiteral(" 次。"); break;
            case QLocale::German:
                text = QStringLiteral("Falscher Kopplungscode. Noch ") + n +
                       (*m_attemptsLeft == 1 ? QStringLiteral(" Versuch.") : QStringLiteral(" Versuche."));
                break;
            default: text = QStringLiteral("Incorrect pairing code. ") + n + QStringLiteral(" attempts left.");
            }
        }
        col->addWidget(nearby_ui::callout(body, Tone::error, QStringLiteral("error"), text,
                                          QStringLiteral("nearbySendPinRefused")));
    }
    auto *back = button(localizationsOrEnglish(QLocale())->nearby_back(), "nearbySendPinBack", false, body);
    auto *pair = button(localizationsOrEnglish(QLocale())->nearby_pair_and_send(), "nearbySendPinSubmit", true, body);
    // Going back keeps the target, but a tile click sets a new one, and startSend() empties the
    // typed code before this page opens again.
    connect(back, &QPushButton::clicked, this, [this] { setStage(SendStage::deviceList); });
    connect(pair, &QPushButton::clicked, this, [this] { submitPin(); });
    col->addLayout(buttonRow({back, pair}));
    col->addWidget(nearby_ui::hintLabel(
        localizationsOrEnglish(QLocale())->nearby_you_only_pair_once_later(),
        body));
    return body;
}

// Rebuilt for each phase change, retry and progress report, so the page holds no state of its own
// and takes everything from the members.
QWidget *NearbySendDialog::buildSending() {
    auto *body = new QWidget(this);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    const QString name = m_target ? m_target->displayName : QString();
    QString status;
    switch (m_phase) {
    case NearbySendPhase::rendering: status = localizationsOrEnglish(QLocale())->nearby_packaging_notes(); break;
    case NearbySendPhase::connecting:
        switch (QLocale().language()) {
        case QLocale::Chinese: status = QStringLiteral("正在连接 ") + name + QStringLiteral("…"); break;
        case QLocale::German: status = QStringLiteral("Verbindung mit ") + name + QStringLiteral(" wird hergestellt …"); break;
        default: status = QStringLiteral("Connecting to ") + name + QStringLiteral("…");
        }
        break;
    case NearbySendPhase::waitingConfirmation:
        status = localizationsOrEnglish(QLocale())->nearby_waiting_for_confirmation();
        break;
    case NearbySendPhase::uploading: status = localizationsOrEnglish(QLocale())->nearby_sending(); break;
    case NearbySendPhase::done: status = localizationsOrEnglish(QLocale())->nearby_done(); break;
    }
    auto *line = new QLabel(status, body);
    line->setObjectName(QStringLiteral("nearbySendStatus"));
    QFont f = line->font();
    f.setBold(true);
    line->setFont(f);
    col->addWidget(line);
    if (m_fellBack)
        col->addWidget(nearby_ui::callout(body, Tone::primary, QStringLiteral("link"),
                                          localizationsOrEnglish(QLocale())->nearby_wi_fi_unreachable_retrying_over(),
                                          QStringLiteral("nearbySendFallback")));
    auto *bar = new QProgressBar(body);
    bar->setObjectName(QStringLiteral("nearbySendProgress"));
    bar->setTextVisible(false);
    // A real percentage needs a known total. Requiring more than zero also rules out a division by
    // zero; in all other cases the bar just shows activity.
    const bool fraction = m_phase == NearbySendPhase::uploading && m_bytesTotal > 0;
    if (fraction) {
        bar->setRange(0, 1000);
        // Keeps the bar in range even if more bytes are reported than the total. For 2 of 3 bytes,
        // 666.67 plus 0.5 is cut to 667 of 1000 steps.
        const double share = std::clamp(double(m_bytesSent) / double(m_bytesTotal), 0.0, 1.0);
        bar->setValue(int(share * 1000.0 + 0.5));
    } else {
        bar->setRange(0, 0);
    }
    col->addWidget(bar);
    QString caption;
    if (fraction) {
        caption = nearby_ui::formatBytes(m_bytesSent) + QStringLiteral(" / ") + nearby_ui::formatBytes(m_bytesTotal);
    } else if (m_phase == NearbySendPhase::waitingConfirmation) {
        caption = localizationsOrEnglish(QLocale())->nearby_a_confirmation_prompt_appears_on();
    } else if (m_phase == NearbySendPhase::connecting && m_connectAttempt) {
        const QString a = QString::number(m_connectAttempt->first) + QStringLiteral("/") +
                          QString::number(m_connectAttempt->second);
        switch (QLocale().language()) {
        case QLocale::Chinese: caption = QStringLiteral("连接没有建立，正在重试（") + a + QStringLiteral("）…"); break;
        case QLocale::German:
            caption = QStringLiteral("Keine Verbindung zustande gekommen – neuer Versuch (") + a + QStringLiteral(") …");
            break;
        default: caption = QStringLiteral("The connection didn't come up — retrying (") + a + QStringLiteral(")…");
        }
    }
    auto *cap = nearby_ui::hintLabel(caption, body);
    cap->setObjectName(QStringLiteral("nearbySendCaption"));
    cap->setWordWrap(false);
    col->addWidget(cap);
    // French has its own word here; all other languages take the text from the localizations.
    const QString cancelText = QLocale().language() == QLocale::French ? QStringLiteral("Annuler")
                                                                         : localizationsOrEnglish(QLocale())->nearby_cancel();
    auto *cancel = button(cancelText, "nearbySendCancel", false, body);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelSending(); });
    col->addLayout(buttonRow({cancel}));
    return body;
}

QWidget *NearbySendDialog::buildDone() {
    auto *body = new QWidget(this);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    QString text;
    // Without an outcome there is no name or count to show, so a plain confirmation is used.
    if (!m_outcome) {
        text = localizationsOrEnglish(QLocale())->nearby_sent();
    } else {
        const QString name = m_outcome->peerName;
        const QString imported = QString::number(m_outcome->summary.imported);
        const QString skipped = QString::number(m_outcome->summary.skipped);
        // The skipped part is left out when it is zero: 3 imported and 1 skipped gives "(3
        // imported, 1 skipped)", while 3 and 0 gives "(3 imported)".
        const bool noneSkipped = m_outcome->summary.skipped < 1;
        switch (QLocale().language()) {
        case QLocale::Chinese:
            text = QStringLiteral("已发送到「") + name + QStringLiteral("」（导入 ") + imported + QStringLiteral(" 篇") +
                   (noneSkipped ? QString() : QStringLiteral("，跳过 ") + skipped + QStringLiteral(" 篇")) +
                   QStringLiteral("）");
            break;
        case QLocale::German:
            text = QStringLiteral("An „") + name + QStringLiteral("“ gesendet (") + imported + QStringLiteral(" importiert") +
                   (noneSkipped ? QString() : QStringLiteral(", ") + skipped + QStringLiteral(" übersprungen")) +
                   QStringLiteral(")");
            break;
        default:
            text = QStringLiteral("Sent to “") + name + QStringLiteral("” (") + imported + QStringLiteral(" imported") +
                   (noneSkipped ? QString() : QStringLiteral(", ") + skipped + QStringLiteral(" skipped")) +
                   QStringLiteral(")");
        }
    }
    col->addWidget(nearby_ui::callout(body, Tone::success, QStringLiteral("check_circle"), text,
                                      QStringLiteral("nearbySendDone")));
    if (m_fellBack)
        col->addWidget(nearby_ui::callout(body, Tone::primary, QStringLiteral("link"),
                                          localizationsOrEnglish(QLocale())->nearby_delivered_over_direct_device_link(),
                                          QStringLiteral("nearbySendDeliveredDirect")));
    auto *again = button(localizationsOrEnglish(QLocale())->nearby_send_again(), "nearbySendAgain", false, body);
    auto *done = button(localizationsOrEnglish(QLocale())->nearby_done(), "nearbySendFinish", true, body);
    // Returns to the list instead of repeating the send at once, so the same notes can go to a
    // different device.
    connect(again, &QPushButton::clicked, this, [this] { setStage(SendStage::deviceList); });
    connect(done, &QPushButton::clicked, this, [this] { closeDialog(); });
    col->addLayout(buttonRow({again, done}));
    return body;
}

// Turns a protocol code into a text for the user. A missing code and one that isn't listed both
// end at the general connection message, so a new code needs a branch here to get its own text.
QString NearbySendDialog::errorMessageFor(const std::optional<QString> &code) const {
    const QString c = code.value_or(QString());
    if (c == QLatin1String("rejected"))
        return localizationsOrEnglish(QLocale())->nearby_the_receiver_declined_this_transfer();
    // Both codes share one text, so the user isn't told which of the two it was.
    if (c == QLatin1String("busy") || c == QLatin1String("timeout"))
        return localizationsOrEnglish(QLocale())->nearby_the_receiver_is_busy_possibly();
    if (c == QLatin1String("too_large"))
        return localizationsOrEnglish(QLocale())->nearby_the_content_exceeds_the_512mb();
    if (c == QLatin1String("pin_locked_out"))
        return localizationsOrEnglish(QLocale())->nearby_too_many_incorrect_pairing_codes();
    if (c == QLatin1String("version_mismatch"))
        return localizationsOrEnglish(QLocale())->nearby_the_receivers_app_is_too();
    if (c == QLatin1String("import_failed"))
        return localizationsOrEnglish(QLocale())->nearby_import_failed_on_the_receiving();
    return localizationsOrEnglish(QLocale())->nearby_connection_failed_make_sure_the();
}

QWidget *NearbySendDialog::buildError() {
    auto *body = new QWidget(this);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(nearby_ui::callout(body, Tone::error, QStringLiteral("error"), errorMessageFor(m_errorCode),
                                      QStringLiteral("nearbySendError")));
    auto *back = button(localizationsOrEnglish(QLocale())->nearby_back_to_device_list(), "nearbySendBackToList", true, body);
    // The failed target isn't retried from here; the user picks a device again, and startSend()
    // then clears the stored error code.
    connect(back, &QPushButton::clicked, this, [this] { setStage(SendStage::deviceList); });
    col->addLayout(buttonRow({back}));
    return body;
}

} // namespace zd
