#pragma once
// The one toast slot of a window. Any code shows or dismisses a toast through
// `AppToast::instance`; the window's toast host draws the current message and times it
// out through `AppToastTimer`. Each window runs in a process of its own, so one instance
// per process is one slot per window.
#include "utils/clock.h"

#include <QObject>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace zd {

// Builds a toast's content view under `parent` (a screen passes a widget; most toasts are
// a text and leave this empty).
using ToastContentFactory = std::function<QWidget *(QWidget *parent)>;

struct AppToastMessage {
    int id = 0;
    QString text;
    ToastContentFactory content;
    std::optional<QString> actionLabel;
    std::function<void()> onAction;
    qint64 durationMs = 0;
};

struct ToastOptions {
    std::optional<QString> actionLabel;
    std::optional<qint64> durationMs;
    std::function<void()> onAction;
};

// A message described as a snack bar: its text, an optional action and a duration (4 s
// unless set).
struct SnackBarDescription {
    static constexpr qint64 kDefaultDurationMs = 4'000;
    struct Action {
        QString label;
        std::function<void()> onPressed;
    };
    QString content;
    std::optional<Action> action;
    qint64 durationMs = kDefaultDurationMs;
};

class AppToast : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultDurationMs = 1'500;
    static constexpr qint64 kActionMinDurationMs = 5'000;

    static AppToast &instance();

    // A text toast; an empty or blank text shows nothing and answers 0.
    int show(const QString &text, ToastOptions options = {});
    // A toast whose content is built by `content` (`text` names it for tests and logs).
    int showWidget(ToastContentFactory content, const QString &text = QString(), ToastOptions options = {});
    int showLegacySnackBar(const SnackBarDescription &snackBar, std::optional<qint64> durationMs = std::nullopt);
    // The explicit duration; else none for the default snack-bar duration (so the toast
    // defaults apply); else the snack bar's own.
    static std::optional<qint64> legacySnackBarDuration(const SnackBarDescription &snackBar,
                                                        std::optional<qint64> durationMs);
    void dismiss();
    void dismissIfCurrent(int id);

    const std::optional<AppToastMessage> &message() const { return m_message; }
    int lastId() const { return m_lastId; }
    // The height of the bottom bar that toasts float above (0 without one).
    double bottomObstruction() const { return m_bottomObstruction; }
    void setBottomObstruction(double height);

signals:
    void messageChanged();
    void bottomObstructionChanged();

private:
    AppToast() = default;
    int publish(QString text, ToastContentFactory content, ToastOptions options);

    std::optional<AppToastMessage> m_message;
    double m_bottomObstruction = 0;
    int m_lastId = 0;
};

// The timing side of a toast host: each new message restarts one timer of its duration,
// which removes that message only while it is still current.
class AppToastTimer {
public:
    AppToastTimer(AppToast &toast, Clock &clock);
    ~AppToastTimer();
    AppToastTimer(const AppToastTimer &) = delete;
    AppToastTimer &operator=(const AppToastTimer &) = delete;

    int lastSeenId() const { return m_lastSeenId; }

private:
    void onMessage();

    AppToast &m_toast;
    Clock &m_clock;
    QMetaObject::Connection m_connection;
    int m_lastSeenId = 0;
    std::optional<Clock::TimerId> m_timer;
};

// Distance of the toast card's bottom edge from the window's bottom: above the keyboard
// while it is up, else above a bottom bar, else 24 above the system inset.
double toastBottomDistance(double keyboardInset, double bottomSystemInset, double bottomObstruction);

inline constexpr double kToastSideMargin = 16;
inline constexpr double kToastMaxWidth = 520;
// The card's rectangle for a window of `window` size and a card of natural `cardSize`
// (its width is limited to the window less the side margins and to 520).
QRectF toastCardRect(const QSizeF &window, const QSizeF &cardSize, double bottomDistance);

} // namespace zd
