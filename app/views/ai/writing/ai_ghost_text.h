#pragma once
// Ghost text: an AI continuation shown faintly right after the caret until the user accepts
// it (Tab, or the accept pill) or puts it away. The controller owns the floating view and
// the shown suggestion; the editor feeds it text and decides when to show, accept and
// dismiss. The accepted text is the whole suggestion with its line breaks turned to spaces.
#include "views/ai/writing/ghost_full_view.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace zd {

// Lightness L* (CIE) of the colour's relative luminance.
double ghostLstar(const QColor &color);
// `fg` at the opacity whose blend over `bg` lies 55 % of the way from bg to fg in L*.
QColor ghostPlaceBetween(const QColor &fg, const QColor &bg);
// The faint colour of ghost text on the paper; falls back to the paper's ink when the text
// colour does not stand out.
QColor resolveGhostColor(const QColor &textColor, const QColor &paperColor);
// What the single-line view shows: the first line, cut to 120 code units plus "...".
QString ghostSingleLineText(const QString &text);
// What Tab inserts: every line break turned into a space.
QString ghostInsertedText(const QString &text);

struct GhostTextState {
    QString text;
    QPoint caretGlobal;
    QColor textColor;
    QColor paperColor;
    QFont baseFont;
    double maxWidth = 40;
    bool lined = false;
    bool showHint = false;
    bool forceCard = false;
    // The caret's text column in window coordinates; without them the single-line view shows.
    std::optional<double> columnLeft;
    std::optional<double> columnRight;
    std::optional<double> lineHeight;
};


class GhostTextWidget : public QWidget {
    Q_OBJECT
public:
    GhostTextWidget(const GhostTextState &state, std::function<void()> onAccept, QWidget *parent);
    void setText(const QString &text);
    QString shownText() const;
    QString pillText() const;
    bool pillShown() const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void restyle();
    GhostTextState m_state;
    std::function<void()> m_onAccept;
    QLabel *m_text = nullptr;
    QWidget *m_pill = nullptr;
    QLabel *m_pillLabel = nullptr;
    bool m_hovered = false;
};

class AiGhostTextController {
public:
    AiGhostTextController() = default;
    ~AiGhostTextController() { dispose(); }
    AiGhostTextController(const AiGhostTextController &) = delete;
    AiGhostTextController &operator=(const AiGhostTextController &) = delete;

    // Replaces whatever shows by a new suggestion in `overlay` (the window).
    void show(GhostTextState state, std::function<void(const QString &)> onAccept, std::function<void()> onDismiss,
              QWidget *overlay);
    // Only while showing.
    void updateText(const QString &text);
    // Dismisses, then hands the text (when there is one) to the accept callback.
    void accept();
    // Removes the view; leaves the AI request alone.
    void dismiss();
    // The editor's dismissal (which cancels its request), else a plain dismiss.
    void requestDismiss();
    void dispose() { dismiss(); }

    bool isShowing() const { return m_isShowing; }
    const std::optional<GhostTextState> &state() const { return m_state; }
    GhostTextWidget *view() const { return m_view; }
    GhostFullView *fullView() const { return m_full; }
    int revision() const { return m_revision; }

private:
    QPointer<GhostTextWidget> m_view;
    QPointer<GhostFullView> m_full;
    std::optional<GhostTextState> m_state;
    bool m_isShowing = false;
    std::function<void(const QString &)> m_onAccept;
    std::function<void()> m_onDismiss;
    int m_revision = 0;
};

} // namespace zd
