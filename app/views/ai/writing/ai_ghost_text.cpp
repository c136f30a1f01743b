/*
 * Shows a suggestion at the caret in one of two views and reports whether the user took it.
 * AiGhostTextController::show() picks GhostFullView when the text column and line height are
 * known, otherwise the one-line GhostTextWidget. Both views report back through accept() and
 * requestDismiss() on the controller, which holds the state and the callbacks, so the views must
 * not outlast it while they are shown. The free functions derive the faint colour and prepare the
 * text.
 */
#include "views/ai/writing/ai_ghost_text.h"

#include "theme/colors.h"
#include "l10n/localization_scope.h"
#include "views/ai/writing/ghost_full_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {
constexpr int kSingleLineMax = 120;
constexpr double kPillMinWidth = 96;

QString ghostRgba(const QColor &c, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QColor overAt(const QColor &fg, double opacity, const QColor &bg) { return alphaBlend(colorWithOpacity(opaqueColor(fg), opacity), opaqueColor(bg)); }

// The pill reacts to a click and takes it for itself.
class AcceptPill : public QWidget {
public:
    AcceptPill(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("ghostAcceptPill"));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_StyledBackground);
        setAccessibleName(S::current().ai_writing_accept());
    }

protected:
    // Accepting the press makes the pill receive the matching release and keeps the press from
    // travelling on to the parent widget.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override {
        event->accept();
        // A release outside the pill counts as a change of mind and does nothing.
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};
} // namespace

// The cube root branch serves all but very dark colours, where the linear one takes over; they
// meet at about 8. A luminance of 0.18 gives 116 * 0.565 - 16, about 49.5.
double ghostLstar(const QColor &color) {
    const double y = luminanceOf(color);
    if (y >= 1.0)
        return 100.0;
    if (y > 0.008856)
        return 116.0 * std::cbrt(y) - 16.0;
    return 903.3 * y;
}

// Finds the opacity by bisection, since L* of a blend has no simple inverse. With black text on
// white paper lb is 100 and lf is 0, so the target is 100 - 55 = 45. Twenty halvings narrow the
// opacity to about one millionth.
QColor ghostPlaceBetween(const QColor &fg, const QColor &bg) {
    const double lb = ghostLstar(bg);
    const double lf = ghostLstar(fg);
    const double target = lb + (lf - lb) * 0.55;
    double lo = 0;
    double hi = 1;
    for (int i = 0; i < 20; ++i) {
        const double mid = (lo + hi) / 2;
        const double l = ghostLstar(overAt(fg, mid, bg));
        // Which half to keep depends on direction: on dark paper a blend lighter than the target
        // has too much fg, on light paper a darker one has.
        if (lb < lf)
            (l > target ? hi : lo) = mid;
        else
            (l < target ? hi : lo) = mid;
    }
    return overAt(fg, hi, bg);
}

QColor resolveGhostColor(const QColor &textColor, const QColor &paperColor) {
    const QColor c = ghostPlaceBetween(textColor, paperColor);
    // The ghost has to differ both from the real text, so that it is not mistaken for it, and from
    // the paper, so that it can be read. If either fails, the paper's ink replaces the text colour
    // and the result is taken without a second check.
    if (contrastRatio(c, textColor) >= 1.6 && contrastRatio(c, paperColor) >= 1.8)
        return c;
    const QColor ink = alphaBlend(getHighContrastInkColor(paperColor), opaqueColor(paperColor));
    return ghostPlaceBetween(ink, paperColor);
}

// Cuts at whichever of line feed or carriage return comes first, so "a\r\nb" yields "a" and a text
// that begins with a break yields an empty string.
QString ghostSingleLineText(const QString &text) {
    qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const qsizetype cr = text.indexOf(QLatin1Char('\r'));
    if (cr >= 0 && (cut < 0 || cr < cut))
        cut = cr;
    const QString first = cut < 0 ? text : text.left(cut);
    return first.size() > kSingleLineMax ? first.left(kSingleLineMax) + QStringLiteral("...") : first;
}

QString ghostInsertedText(const QString &text) {
    QString out = text;
    // The pair goes first; otherwise a single Windows line break would become two spaces.
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    out.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return out;
}

// ---- single-line view

GhostTextWidget::GhostTextWidget(const GhostTextState &state, std::function<void()> onAccept, QWidget *parent)
    : QWidget(parent), m_state(state), m_onAccept(std::move(onAccept)) {
    setObjectName(QStringLiteral("ghostText"));
    // Together with the missing focus policy this leaves keyboard focus where it was, so typing
    // can go on while the ghost is visible.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("ghostTextLabel"));
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_text->setTextFormat(Qt::PlainText);
    row->addWidget(m_text, 1);
    m_pill = new AcceptPill(
        [this] {
            if (m_onAccept)
                m_onAccept();
        },
        this);
    auto *pillRow = new QHBoxLayout(m_pill);
    pillRow->setContentsMargins(4, 1, 4, 1);
    m_pillLabel = new QLabel(m_pill);
    pillRow->addWidget(m_pillLabel);
    row->addWidget(m_pill);
    // Styling comes before setText(), which measures the pill and therefore needs its label and
    // font in place.
    restyle();
    setText(state.text);
}

// Elides to the clamped width and then limits the widget to text plus pill. With maxWidth 300 and
// a pill hint of 40 the limit is 300 + 40 + 6 = 346; with no pill it is 300.
void GhostTextWidget::setText(const QString &text) {
    m_state.text = text;
    const double width = std::clamp(m_state.maxWidth, 40.0, 2000.0);
    const QFontMetrics metrics(m_state.baseFont);
    m_text->setFont(m_state.baseFont);
    m_text->setText(metrics.elidedText(shownText(), Qt::ElideRight, int(width)));
    adjustSize();
    setMaximumWidth(int(width) + (pillShown() ? m_pill->sizeHint().width() + 6 : 0));
    adjustSize();
}

QString GhostTextWidget::shownText() const { return ghostSingleLineText(m_state.text); }

QString GhostTextWidget::pillText() const {
    return m_hovered ? S::current().ai_writing_tab_to_accept() : QStringLiteral("Tab");
}

// Tests the unclamped maxWidth, so a narrow column drops the pill even while hovered.
bool GhostTextWidget::pillShown() const { return (m_state.showHint || m_hovered) && m_state.maxWidth >= kPillMinWidth; }

void GhostTextWidget::restyle() {
    const QColor ghost = resolveGhostColor(m_state.textColor, m_state.paperColor);
    QFont font = m_state.baseFont;
    font.setItalic(false);
    if (m_state.lined) {
        m_text->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 3px; padding: 0 2px;")
                                  .arg(ghost.name(), overAt(ghost, 0.06, m_state.paperColor).name()));
    } else {
        m_text->setStyleSheet(QStringLiteral("color: %1; border-bottom: 1px dotted %1;").arg(ghost.name()));
    }
    m_text->setFont(font);
    // The pill's label is 60 % of the text size, held within 9 to 12: 18 pt gives 10.8, 14 pt
    // gives 8.4 and so 9. A font sized in pixels reports no point size and counts as 16.
    const double size = std::clamp(0.6 * (m_state.baseFont.pointSizeF() > 0 ? m_state.baseFont.pointSizeF() : 16.0), 9.0, 12.0);
    const double fill = m_hovered ? 0.14 : 0.06;
    const double border = m_hovered ? 0.42 : 0.22;
    const double label = m_hovered ? 0.78 : 0.55;
    m_pill->setStyleSheet(QStringLiteral("#ghostAcceptPill { background: %1; border: 1px solid %2; border-radius: 4px; }")
                              .arg(overAt(m_state.textColor, fill, m_state.paperColor).name(), ghostRgba(m_state.textColor, border)));
    m_pillLabel->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; font-size: %2pt;")
                                   .arg(ghostRgba(m_state.textColor, label))
                                   .arg(size));
    m_pillLabel->setText(pillText());
    m_pill->setVisible(pillShown());
}

void GhostTextWidget::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    if (!m_hovered) {
        m_hovered = true;
        restyle();
        // Hovering changes the pill's wording and may make it appear, so the widths are computed
        // anew after restyle().
        setText(m_state.text);
    }
}

void GhostTextWidget::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    if (m_hovered) {
        m_hovered = false;
        restyle();
        setText(m_state.text);
    }
}

// ---- controller

void AiGhostTextController::show(GhostTextState state, std::function<void(const QString &)> onAccept,
                                 std::function<void()> onDismiss, QWidget *overlay) {
    // Takes down the earlier suggestion and drops its callbacks without calling them.
    dismiss();
    m_onAccept = std::move(onAccept);
    m_onDismiss = std::move(onDismiss);
    state.forceCard = false;
    m_state = state;
    // Without an overlay neither view is made, yet the suggestion still counts as showing and
    // accept() works.
    if (overlay && state.columnLeft && state.columnRight && state.lineHeight) {
        GhostFullView::Args args;
        args.text = state.text;
        args.caret = overlay->mapFromGlobal(state.caretGlobal);
        const int y = state.caretGlobal.y();
        // Only x is of interest; the caret's y merely completes the point for the mapping.
        args.columnLeft = overlay->mapFromGlobal(QPoint(int(*state.columnLeft), y)).x();
        args.columnRight = overlay->mapFromGlobal(QPoint(int(*state.columnRight), y)).x();
        args.lineHeight = *state.lineHeight;
        args.textColor = state.textColor;
        args.paperColor = state.paperColor;
        args.baseFont = state.baseFont;
        args.lined = state.lined;
        args.showHint = state.showHint;
        // Only records the overflow; the flag reaches the view with the next updateText().
        args.onOverflow = [this] {
            if (m_state)
                m_state->forceCard = true;
        };
        args.onAccept = [this] { accept(); };
        args.onDismiss = [this] { requestDismiss(); };
        m_full = new GhostFullView(std::move(args), overlay);
    } else if (overlay) {
        m_view = new GhostTextWidget(state, [this] { accept(); }, overlay);
        m_view->move(overlay->mapFromGlobal(state.caretGlobal));
        m_view->show();
        m_view->raise();
    }
    m_isShowing = true;
}

void AiGhostTextController::updateText(const QString &text) {
    if (!m_isShowing || !m_state)
        return;
    m_state->text = text;
    ++m_revision;
    if (m_view)
        m_view->setText(text);
    if (m_full)
        m_full->setText(text, m_state->forceCard);
}

void AiGhostTextController::accept() {
    if (!m_isShowing)
        return;
    // dismiss() clears the state and both callbacks, so both are copied first. Calling back after
    // it lets the callback show a new suggestion that is not torn down again here.
    auto onAccept = m_onAccept;
    const QString text = m_state ? m_state->text : QString();
    dismiss();
    if (!text.isEmpty() && onAccept)
        onAccept(text);
}

void AiGhostTextController::dismiss() {
    if (!m_isShowing && !m_view && !m_full)
        return;
    if (m_full) {
        m_full->hide();
        // Deletion is deferred because this can run from inside the view's own mouse handler, by
        // way of accept().
        m_full->deleteLater();
        m_full = nullptr;
    }
    if (m_view) {
        m_view->hide();
        m_view->deleteLater();
        m_view = nullptr;
    }
    m_state.reset();
    m_isShowing = false;
    m_onAccept = nullptr;
    m_onDismiss = nullptr;
}

void AiGhostTextController::requestDismiss() {
    if (m_onDismiss) {
        // The copy keeps the function alive if it calls dismiss(), which empties the member. In
        // this branch nothing is removed here; that is left to the callback.
        auto onDismiss = m_onDismiss;
        onDismiss();
    } else {
        dismiss();
    }
}

} // namespace zd
