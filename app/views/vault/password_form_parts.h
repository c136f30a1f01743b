#pragma once
// Pieces the password forms share: the field with its show/hide button, the box that shakes
// the field sideways after a refusal, the one-second countdown after repeated failures, the
// tap that hands every key of the application to the caps-lock tracker, status rows and the
// small progress ring of a button that waits.
#include "core/settings/caps_lock_tracker.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QEasingCurve>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QVariantAnimation;

namespace zd {

// Code points of the outlined symbol icon font used by the password forms.
namespace PasswordGlyph {
inline constexpr char32_t warning = 0xF083;
inline constexpr char32_t error = 0xF8B6;
inline constexpr char32_t lightBulb = 0xE90F;
inline constexpr char32_t success = 0xE86C;
inline constexpr char32_t check = 0xE5CA;
inline constexpr char32_t cross = 0xE5CD;
inline constexpr char32_t eye = 0xE8F4;
inline constexpr char32_t eyeOff = 0xE8F5;
inline constexpr char32_t lockOpen = 0xE898;
inline constexpr char32_t lock = 0xE899;
inline constexpr char32_t noteLock = 0xEF87;
inline constexpr char32_t info = 0xE88E;
inline constexpr char32_t keyboard = 0xE312;
inline constexpr char32_t key = 0xE73C;
} // namespace PasswordGlyph

// A check of a typed password: none accepts it, a text is the refusal to show. It may raise.
using PasswordCheck = std::function<QCoro::Task<std::optional<QString>>(QString password)>;

// What a check answered: a refusal to show, or the failure of a check that raised (already
// written to the diagnostics log under the caller's `tag`); neither means accepted.
struct PasswordCheckOutcome {
    std::optional<QString> refusal;
    std::optional<QString> failure;
};
QCoro::Task<PasswordCheckOutcome> runPasswordCheck(PasswordCheck validate, QString password, QString tag);

// Seconds a form blocks new attempts after its `failCount`-th refusal.
qint64 failureCooldownSeconds(qint64 failCount);
// "Please wait " + seconds + " seconds".
QString cooldownButtonText(qint64 seconds);

// The glyph of the outlined symbol icon font at `codePoint`.
class SymbolIcon : public QLabel {
    Q_OBJECT
public:
    SymbolIcon(char32_t codePoint, int size, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    void setGlyph(char32_t codePoint);
};

// A row of an icon and a wrapping text.
class StatusRow : public QWidget {
    Q_OBJECT
public:
    StatusRow(char32_t icon, const QString &text, QWidget *parent = nullptr);
    void setText(const QString &text);
    void setIcon(char32_t codePoint);
    QString text() const;
    void setColor(const QColor &icon, const QColor &text);

private:
    SymbolIcon *m_icon;
    QLabel *m_text;
};

// A password field: bullets while obscured, and a trailing button that shows or hides the
// text ("Show password" / "Hide password").
class PasswordLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit PasswordLineEdit(QWidget *parent = nullptr);
    bool obscured() const { return echoMode() != QLineEdit::Normal; }
    void setObscured(bool obscured);
    QAction *toggleAction() const { return m_toggle; }

private:
    QAction *m_toggle;
};

// Holds one widget as wide as itself and moves it sideways while a shake runs: 400 ms over
// weighted segments of offsets, the progress shaped by `curve`.
class ShakeBox : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        double from;
        double to;
        double weight;
    };
    ShakeBox(QWidget *child, QList<Segment> segments, QEasingCurve curve, QWidget *parent = nullptr);
    // Back to the start and forward once; a shake during a shake restarts it.
    void shake();
    bool isShaking() const;
    double offset() const { return m_offset; }
    int shakeCount() const { return m_count; }
    // The offset at a progress of 0..1 (after the curve).
    double offsetAt(double progress) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QWidget *m_child;
    QList<Segment> m_segments;
    QVariantAnimation *m_animation;
    double m_offset = 0;
    int m_count = 0;
};

// A one-second countdown on a clock: `onTick` runs after each second with the seconds
// left; it stops at 0.
class SecondsCountdown {
public:
    explicit SecondsCountdown(Clock *clock);
    ~SecondsCountdown();
    SecondsCountdown(const SecondsCountdown &) = delete;
    SecondsCountdown &operator=(const SecondsCountdown &) = delete;

    // Starts over from `seconds` (nothing runs for 0 or less).
    void start(qint64 seconds, std::function<void()> onTick);
    void cancel();
    qint64 seconds() const { return m_seconds; }
    bool running() const { return m_timer != 0; }

private:
    void arm();

    Clock *m_clock;
    qint64 m_seconds = 0;
    Clock::TimerId m_timer = 0;
    std::function<void()> m_onTick;
};

// Hands every hardware key event of the application to `onKey` while it exists; the event
// always goes on to its target.
class ApplicationKeyTap : public QObject {
    Q_OBJECT
public:
    explicit ApplicationKeyTap(std::function<void(const CapsKeyEvent &)> onKey, QObject *parent = nullptr);
    ~ApplicationKeyTap() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void(const CapsKeyEvent &)> m_onKey;
};

// A small spinning ring drawn in the widget's text colour.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *m_spin;
};

} // namespace zd
