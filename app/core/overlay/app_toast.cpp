/*
 * Holds one current message in a single slot: publishing replaces it, signals the change and
 * answers a rising id, and no queue is kept. The timer listens to that signal and starts a
 * countdown for each new id; when it runs out it dismisses by id, so a late timer cannot remove a
 * newer message. The free functions at the end turn window size and insets into the card's
 * rectangle.
 */
#include "core/overlay/app_toast.h"

#include <QRectF>

#include <algorithm>

namespace zd {

AppToast &AppToast::instance() {
    // Never deleted, so the toast stays usable while other static objects are destroyed at exit.
    static AppToast *toast = new AppToast();
    return *toast;
}

int AppToast::show(const QString &text, ToastOptions options) {
    if (text.trimmed().isEmpty())
        return 0;
    return publish(text, {}, std::move(options));
}

int AppToast::showWidget(ToastContentFactory content, const QString &text, ToastOptions options) {
    return publish(text, std::move(content), std::move(options));
}

int AppToast::publish(QString text, ToastContentFactory content, ToastOptions options) {
    qint64 duration = options.durationMs.value_or(kDefaultDurationMs);
    // A toast with an action lasts at least 5000 ms: an explicit 2000 becomes 5000, while 8000 is
    // kept. A label without a callback does not lengthen it.
    if (options.onAction && duration < kActionMinDurationMs)
        duration = kActionMinDurationMs;
    AppToastMessage message;
    message.id = ++m_lastId;
    message.text = std::move(text);
    message.content = std::move(content);
    message.actionLabel = std::move(options.actionLabel);
    message.onAction = std::move(options.onAction);
    message.durationMs = duration;
    // The slot is filled before the signal, because listeners read the new message through
    // message().
    m_message = std::move(message);
    emit messageChanged();
    return m_lastId;
}

std::optional<qint64> AppToast::legacySnackBarDuration(const SnackBarDescription &snackBar,
                                                       std::optional<qint64> durationMs) {
    if (durationMs)
        return durationMs;
    // A description that sets 4000 itself cannot be told from the default, so both answer none and
    // last 1500 ms, or 5000 with an action.
    if (snackBar.durationMs == SnackBarDescription::kDefaultDurationMs)
        return std::nullopt;
    return snackBar.durationMs;
}

int AppToast::showLegacySnackBar(const SnackBarDescription &snackBar, std::optional<qint64> durationMs) {
    ToastOptions options;
    options.durationMs = legacySnackBarDuration(snackBar, durationMs);
    if (snackBar.action) {
        options.actionLabel = snackBar.action->label;
        auto pressed = snackBar.action->onPressed;
        options.onAction = [this, pressed] {
            // Dismissing destroys this closure: keep what runs after it.
            const auto run = pressed;
            // Dismissing comes before the callback, so that a toast shown by the callback is not
            // removed at once.
            dismiss();
            if (run)
                run();
        };
    }
    return publish(snackBar.content, {}, std::move(options));
}

void AppToast::dismiss() {
    if (!m_message)
        return;
    m_message.reset();
    emit messageChanged();
}

void AppToast::dismissIfCurrent(int id) {
    if (m_message && m_message->id == id)
        dismiss();
}

void AppToast::setBottomObstruction(double height) {
    if (height == m_bottomObstruction)
        return;
    m_bottomObstruction = height;
    emit bottomObstructionChanged();
}

AppToastTimer::AppToastTimer(AppToast &toast, Clock &clock) : m_toast(toast), m_clock(clock) {
    // The connection has no receiver object that would end it, so the destructor must disconnect
    // it as well as cancel the timer; both lambdas hold this.
    m_connection = QObject::connect(&toast, &AppToast::messageChanged, [this] { onMessage(); });
    // Picks up a message published before the connection existed.
    onMessage();
}

AppToastTimer::~AppToastTimer() {
    QObject::disconnect(m_connection);
    if (m_timer)
        m_clock.cancelTimer(*m_timer);
}

void AppToastTimer::onMessage() {
    const auto &message = m_toast.message();
    // A dismissal leaves the timer running; when it fires, its id matches nothing and no message
    // is removed.
    if (!message || message->id == m_lastSeenId)
        return;
    m_lastSeenId = message->id;
    if (m_timer)
        m_clock.cancelTimer(*m_timer);
    const int id = message->id;
    m_timer = m_clock.startTimer(message->durationMs, [this, id] {
        // Cleared before dismissing: the signal may lead a listener to publish again, and the
        // timer started for that message must not be forgotten here.
        m_timer.reset();
        m_toast.dismissIfCurrent(id);
    });
}

double toastBottomDistance(double keyboardInset, double bottomSystemInset, double bottomObstruction) {
    // The keyboard inset replaces the other two instead of adding to them: 300 gives 316. Without
    // a keyboard, a system inset of 20 gives 84 with a bar of 56 and 44 without one.
    if (keyboardInset > 0)
        return keyboardInset + 16;
    if (bottomObstruction > 0)
        return bottomSystemInset + bottomObstruction + 8;
    return bottomSystemInset + 24;
}

QRectF toastCardRect(const QSizeF &window, const QSizeF &cardSize, double bottomDistance) {
    // A card 600 wide becomes 520 at left 240 in a window of 1000, and 368 at left 16 in a window
    // of 400. The inner max keeps the width from going negative in windows narrower than the two
    // margins.
    const double width = std::min({cardSize.width(), kToastMaxWidth, std::max(0.0, window.width() - 2 * kToastSideMargin)});
    const double left = (window.width() - width) / 2;
    return QRectF(left, window.height() - bottomDistance - cardSize.height(), width, cardSize.height());
}

} // namespace zd
