/*
 * Turns activity signals, sync states and LAN hub states into a colour, a pulse flag and a
 * tooltip, and shows them as a small glyph. A new state enters through showState or setStatus, a
 * describe function words and colours it, and setLook stores the result, starts or ends the pulse
 * and repaints. The colour scheme is read when a state arrives, not while painting, so a stored
 * look keeps its colours until the next state. Clicks travel the other way, from mouseReleaseEvent
 * to the stored callback; the sync dot's callback picks the action by the state at the time of the
 * click.
 */
#include "ui/library/status_dots.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "ui/common/material_icons.h"
#include "views/commands/commands_ui_support.h"

#include <QEasingCurve>
#include <cmath>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace zd {

namespace {

constexpr char32_t kDotHubGlyph = 61258;
constexpr char32_t kDotSyncGlyph = 61788;
constexpr char32_t kDotLanHubGlyph = 61512;
// One direction of the pulse: fading up and back down takes 1600 ms here and 2000 ms with the sync
// value.
constexpr int kDotHubHalfPeriodMs = 800;
constexpr int kDotSyncHalfPeriodMs = 1000;
constexpr int kDotPad = 2;
constexpr double kDotMinContrast = 3.0;

// The 500 shades of the Material palette.
const QColor kDotDeepOrange(0xFF, 0x57, 0x22);
const QColor kDotAmber(0xFF, 0xC1, 0x07);
const QColor kDotIndigo(0x3F, 0x51, 0xB5);
const QColor kDotBlue(0x21, 0x96, 0xF3);
const QColor kDotGrey(0x9E, 0x9E, 0x9E);
// Unlike the shades above, this is not a Material 500 colour. It marks a serving LAN hub at full
// opacity under any colour scheme.
const QColor kDotBrandGreen(0x5B, 0x75, 0x53);

// Replaces the alpha the colour had; it does not multiply the two.
QColor dotAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

// A missing message and an empty one both give the fallback, so a signal without words still gets
// a tooltip.
QString dotMessageFirst(const SignalState &state, const QString &fallback) {
    return state.message && !state.message->isEmpty() ? *state.message : fallback;
}

} // namespace

QString lanHubFailureText(LanHubStartFailure failure) {
    const auto &s = S::current();
    // There is no default case: a failure without a case of its own ends at the general
    // not-serving text below.
    switch (failure) {
    case LanHubStartFailure::repoNotConfigured:
        return s.status_lan_hub_repo_not_configured();
    case LanHubStartFailure::repoNotWritable:
        return s.status_lan_hub_repo_not_writable();
    case LanHubStartFailure::identityUnavailable:
        return s.status_lan_hub_identity_unavailable();
    case LanHubStartFailure::noLanInterface:
        return s.status_lan_hub_no_lan_interface();
    case LanHubStartFailure::portUnavailable:
        return s.status_lan_hub_port_unavailable();
    case LanHubStartFailure::repoInUse:
        return s.status_lan_hub_repo_in_use();
    case LanHubStartFailure::repoConflictsWithVault:
        return s.status_lan_hub_repo_conflicts_with_vault();
    }
    return s.status_lan_hub_not_serving();
}

std::pair<LanHubDotTone, QString> describeLanHubServeStatus(const LanHubStatus &status) {
    // A failure wins even over a status that also claims to run.
    if (status.failure)
        return {LanHubDotTone::failed, lanHubFailureText(*status.failure)};
    // A running hub whose address or port is not known still counts as serving; the text then gets
    // "?" and 0 in their place.
    if (status.running)
        return {LanHubDotTone::serving,
                S::current().status_lan_hub_serving(status.address.value_or(QStringLiteral("?")), status.port.value_or(0))};
    return {LanHubDotTone::stopped, S::current().status_lan_hub_not_serving()};
}

QColor lanHubToneColour(LanHubDotTone tone, const ColorScheme &scheme) {
    switch (tone) {
    case LanHubDotTone::serving:
        return kDotBrandGreen;
    case LanHubDotTone::stopped:
        return dotAlpha(scheme.onSurface, 0.25);
    case LanHubDotTone::failed:
        return scheme.error;
    }
    // A tone without a case is coloured like a failure, so it stands out instead of looking
    // stopped.
    return scheme.error;
}

StatusLook describeSignal(const SignalState &state, const ColorScheme &scheme) {
    const auto &s = S::current();
    switch (state.type) {
    case SignalType::Error:
        return {StatusColor::danger(scheme, scheme.surface, kDotMinContrast), true, dotMessageFirst(state, s.status_signal_error())};
    case SignalType::Auth:
        return {dotAlpha(kDotDeepOrange, 0.9), true, dotMessageFirst(state, s.status_signal_auth())};
    case SignalType::Warning:
        return {dotAlpha(kDotAmber, 0.9), false, dotMessageFirst(state, s.status_signal_warning())};
    case SignalType::Refactoring:
        return {dotAlpha(kDotIndigo, 0.8), true, dotMessageFirst(state, s.status_signal_refactoring())};
    case SignalType::Saving:
        // Saving always reads the same, whatever the signal carries.
        return {StatusColor::warning(scheme, scheme.surface, kDotMinContrast), true, s.status_signal_saving()};
    case SignalType::Saved:
        return {StatusColor::success(scheme, scheme.surface, kDotMinContrast), false, dotMessageFirst(state, s.status_signal_saved())};
    case SignalType::Info:
        return {dotAlpha(kDotBlue, 0.6), false, dotMessageFirst(state, s.status_signal_info())};
    case SignalType::Idle:
        break;
    }
    // Idle ends here, and so would a type without a case. Like saving, idle ignores a message
    // carried by the signal.
    return {dotAlpha(kDotGrey, 0.3), false, s.status_signal_idle()};
}

StatusLook describeSyncStatus(const sync::SyncStatus &status, const ColorScheme &scheme) {
    const auto &s = S::current();
    // Five states and the fallback at the end share this grey without pulsing, so the tooltip
    // alone tells them apart. The fallback has no text.
    const QColor grey = readableOnPaper(dotAlpha(kDotGrey, 0.5), scheme.surface, kDotMinContrast);
    using sync::SyncState;
    switch (status.state) {
    case SyncState::notConfigured:
        return {grey, false, s.status_sync_not_configured()};
    case SyncState::disconnected:
        return {grey, false, s.status_sync_disconnected()};
    case SyncState::connecting:
        return {dotAlpha(scheme.primary, 0.75), true, s.status_sync_connecting()};
    case SyncState::syncing:
        // One non-zero count is enough for the longer text, which gets both numbers: 3 uploads and
        // no downloads pass 3 and 0. With both at zero the plain text is used.
        return {scheme.primary, true,
                status.pendingUploads > 0 || status.pendingDownloads > 0
                    ? s.status_sync_syncing_transfers(status.pendingUploads, status.pendingDownloads)
                    : s.status_sync_syncing()};
    case SyncState::synced:
        return {StatusColor::success(scheme, scheme.surface, kDotMinContrast), false, s.status_sync_synced()};
    case SyncState::conflict:
        return {StatusColor::warning(scheme, scheme.surface, kDotMinContrast), false, s.status_sync_conflicts(status.conflictCount)};
    case SyncState::error:
        // An error without words shows its colour alone.
        return {StatusColor::danger(scheme, scheme.surface, kDotMinContrast), false,
                status.errorText.isEmpty() ? QString() : status.errorText};
    case SyncState::offline:
        return {grey, false, s.status_sync_offline()};
    case SyncState::hubOffline:
        return {grey, false, s.status_sync_hub_offline()};
    case SyncState::hubOffNetwork:
        return {grey, false, s.status_sync_hub_off_network()};
    }
    return {grey, false, QString()};
}

StatusGlyph::StatusGlyph(char32_t dotGlyph, double size, int halfPeriodMs, QWidget *parent)
    : QWidget(parent), m_glyph(dotGlyph), m_size(size), m_halfPeriodMs(halfPeriodMs) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StatusGlyph::sizeHint() const {
    // Rounded up so that a fractional size still fits: 12.5 gives 13 + 4 = 17, and 16 gives 20.
    // paintEvent takes the padding off again.
    const int side = int(std::ceil(m_size)) + 2 * kDotPad;
    return {side, side};
}

void StatusGlyph::setGlyphSize(double size) {
    if (m_size == size)
        return;
    m_size = size;
    // The Fixed size policy ties the widget to its sizeHint, so the layout has to be told that the
    // hint changed.
    updateGeometry();
    update();
}

void StatusGlyph::setLook(const StatusLook &look) {
    m_look = look;
    setToolTip(look.text);
    // The animation exists just while the look pulses, and pulsing() relies on that. When one
    // pulsing look follows another, the running animation is kept, so the rhythm goes on without a
    // restart while colour and text change.
    if (look.pulses && !m_pulse) {
        m_pulse = new QVariantAnimation(this);
        m_pulse->setStartValue(0.4);
        m_pulse->setEndValue(1.0);
        m_pulse->setDuration(m_halfPeriodMs);
        m_pulse->setEasingCurve(QEasingCurve::InOutQuad);
        // Forward, then back, for as long as the state pulses.
        connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_opacity = v.toDouble();
            update();
        });
        connect(m_pulse, &QVariantAnimation::finished, this, [this] {
            if (!m_pulse)
                return;
            // A run started backward begins at the end value, so the opacity goes from 1.0 down to
            // 0.4 without a jump, and the next run climbs from 0.4 again.
            m_pulse->setDirection(m_pulse->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                     : QAbstractAnimation::Forward);
            m_pulse->start();
        });
        m_pulse->start();
    } else if (!look.pulses && m_pulse) {
        m_pulse->stop();
        m_pulse->deleteLater();
        m_pulse = nullptr;
        // The pulse may stop at any level, say 0.6; without this the steady glyph would stay faded
        // at that level.
        m_opacity = 1.0;
    }
    update();
}

void StatusGlyph::setOnTap(std::function<void()> onTap) {
    m_onTap = std::move(onTap);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void StatusGlyph::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() && m_onTap) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dotAlpha(palette().color(QPalette::WindowText), 0.06));
        painter.drawRoundedRect(rect(), 8, 8);
    }
    // Set after the hover background is drawn, so that does not pulse with the glyph. The opacity
    // multiplies the colour's own alpha: at the low point of 0.4 a colour with alpha 0.9 shows at
    // 0.36.
    painter.setOpacity(m_opacity);
    const QRectF glyphBox = QRectF(rect()).adjusted(kDotPad, kDotPad, -kDotPad, -kDotPad);
    if (MaterialIcons::available()) {
        painter.setFont(MaterialIcons::font(int(std::round(m_size))));
        painter.setPen(m_look.colour);
        painter.drawText(glyphBox, Qt::AlignCenter, MaterialIcons::text(m_glyph));
    } else {
        // Without the icon font a filled dot tells the colour.
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_look.colour);
        // A size of 16 gives a radius of 5.6, a dot about 11 wide inside the 16 wide box.
        const double r = m_size * 0.35;
        painter.drawEllipse(glyphBox.center(), r, r);
    }
}

void StatusGlyph::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && m_onTap && rect().contains(event->position().toPoint())) {
        // The action may bring a new state, whose setOnTap replaces m_onTap during the call; the
        // copy keeps the running callable alive.
        const auto tap = m_onTap;
        tap();
        // Listeners hear of the tap after the callback has returned, so the callback must leave
        // the glyph in existence.
        emit tapped();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

bool StatusGlyph::event(QEvent *event) {
    // paintEvent reads underMouse() for the hover background, and a plain widget is not repainted
    // just because the pointer enters or leaves.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
        update();
    return QWidget::event(event);
}

SmartSignalHub::SmartSignalHub(SignalService &service, double size, QWidget *parent)
    : StatusGlyph(kDotHubGlyph, size, kDotHubHalfPeriodMs, parent), m_service(&service) {
    setObjectName(QStringLiteral("smartSignalHub"));
    connect(&service, &SignalService::stateChanged, this, &SmartSignalHub::showState);
    // stateChanged reports later changes, so the state that already holds is shown by hand.
    showState(service.current());
}

void SmartSignalHub::showState(const SignalStatePtr &state) {
    // A null state is shown as idle, so the code below can dereference without a check.
    const SignalStatePtr shown = state ? state : SignalState::idle();
    const ColorScheme scheme = commands_ui::schemeFor(this);
    setLook(describeSignal(*shown, scheme));
    // Set anew with each state: one without an action gets an empty function, which drops the
    // previous action and the hand cursor. The lambda holds its own copy of the action and does
    // not depend on the state object living on.
    setOnTap(shown->onAction ? std::function<void()>([action = shown->onAction] { action(); }) : std::function<void()>());
}

SyncStatusDot::SyncStatusDot(Actions actions, double size, QWidget *parent)
    : StatusGlyph(kDotSyncGlyph, size, kDotSyncHalfPeriodMs, parent), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("syncStatusDot"));
    // Installed once, because route looks up status and actions at the click; setStatus and
    // setActions need not touch it. The dot therefore stays tappable even in a state whose action
    // is unset.
    setOnTap([this] { route(); });
    setStatus(m_status);
}

void SyncStatusDot::setActions(Actions actions) {
    // Replaces the whole set: a callback left empty in the new one is gone, not kept from the old.
    m_actions = std::move(actions);
}

void SyncStatusDot::setStatus(const sync::SyncStatus &status) {
    m_status = status;
    const ColorScheme scheme = commands_ui::schemeFor(this);
    setLook(describeSyncStatus(status, scheme));
}

void SyncStatusDot::route() {
    using sync::SyncState;
    std::function<void()> action;
    switch (m_status.state) {
    case SyncState::notConfigured:
        action = m_actions.onSetupTap;
        break;
    case SyncState::conflict:
        action = m_actions.onConflictTap;
        break;
    case SyncState::error:
        action = m_actions.onErrorTap;
        break;
    // The remaining states, such as synced, syncing and offline, share the general action.
    default:
        action = m_actions.onTap;
        break;
    }
    // An unset action makes the click do nothing; an error without onErrorTap does not fall back
    // to onTap.
    if (action)
        action();
}

LanHubServeDot::LanHubServeDot(double size, QWidget *parent) : StatusGlyph(kDotLanHubGlyph, size, kDotSyncHalfPeriodMs, parent) {
    setObjectName(QStringLiteral("lanHubServeDot"));
    // Gives the dot a look and a tooltip from a default status until the owner sends a real one.
    setStatus(LanHubStatus{});
}

void LanHubServeDot::setStatus(const LanHubStatus &status) {
    const auto [tone, text] = describeLanHubServeStatus(status);
    m_tone = tone;
    const ColorScheme scheme = commands_ui::schemeFor(this);
    // The pulse flag is false for each tone, so the half period given to the base class has no
    // effect here.
    setLook({lanHubToneColour(tone, scheme), false, text});
}

} // namespace zd
