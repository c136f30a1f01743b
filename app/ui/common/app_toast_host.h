#pragma once
// The view that draws a window's toast: it holds the window's content, shows the current
// message of `AppToast` as a frosted card at the bottom centre (above a bottom bar or the
// keyboard), cross-fades from one card to the next and removes each toast on time. It also
// provides the overlay layer in which the window's menus and dialogs open, below the toast.
#include "core/overlay/app_toast.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;

namespace zd {

class FrostedPanel;

// One toast: its content, an action button or a close button, on a frosted card.
class ToastCard : public QWidget {
    Q_OBJECT
public:
    ToastCard(const AppToastMessage &message, QWidget *parent);

    int messageId() const { return m_id; }
    FrostedPanel *panel() const { return m_panel; }
    // The card's height for `width`.
    int heightFor(int width) const;

private:
    int m_id;
    FrostedPanel *m_panel;
};

class AppToastHost : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCrossFadeMs = 180;

    explicit AppToastHost(QWidget *child, Clock *clock = nullptr, AppToast *toast = nullptr, QWidget *parent = nullptr);
    ~AppToastHost() override;

    QWidget *child() const { return m_child; }
    // Where menus and dialogs of this window open.
    QWidget *overlay() const { return m_overlay; }
    // The card of the current message; null while none is shown.
    ToastCard *card() const { return m_card; }
    // The keyboard's height over the window (tests set it; none reads the input method).
    void setKeyboardInsetForTesting(std::optional<double> inset);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onMessage();
    void placeCard();
    double keyboardInset() const;

    QWidget *m_child;
    QWidget *m_overlay;
    AppToast &m_toast;
    std::unique_ptr<AppToastTimer> m_timer;
    QPointer<ToastCard> m_card;
    std::optional<double> m_keyboardForTesting;
};

// A bottom bar wraps itself in this so that toasts float above it. The obstruction made
// last and still alive is the one that counts; its height is published after the current
// event-loop turn.
class AppToastBottomObstruction : public QWidget {
    Q_OBJECT
public:
    AppToastBottomObstruction(double height, QWidget *child, QWidget *parent = nullptr, AppToast *toast = nullptr);
    ~AppToastBottomObstruction() override;

    double obstructionHeight() const { return m_height; }
    void setObstructionHeight(double height);
    static AppToastBottomObstruction *active();

private:
    void publish();

    double m_height;
    AppToast &m_toast;
};

} // namespace zd
