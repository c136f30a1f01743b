/*
 * Builds a tool button that drives the editor's format painter and mirrors its state. Each click
 * taps the painter first and restyles from the result, then tells the floating toolbar.
 */
#include "views/toolbar/selection_painter_button.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/links/selection_toolbar.h"
#include "ui/common/chrome_controls.h"
#include "views/toolbar/mini_md_toolbar.h"

#include <QToolButton>

namespace zd {

namespace {

constexpr char32_t kSpbPaint = 0xE243;

// Reads the painter's current state, so it has to run again after each tap. Disarmed means muted
// ink and no fill.
void spbStyle(QToolButton *b, const SelectionPainterButtonHost &host) {
    const RichFormatPainter &painter = host.state->formatPainter();
    QColor ink = host.ink;
    if (!painter.armed())
        ink.setAlphaF(0.55f);
    b->setIcon(glyphIcon(kSpbPaint, 20, ink));
    b->setToolTip(MiniMdToolbar::formatPainterTooltip(painter.armed(), painter.locked()));
    b->setProperty("active", painter.armed());
    QColor fill = host.ink;
    fill.setAlphaF(0.14f);
    b->setStyleSheet(painter.armed() ? QStringLiteral("QToolButton{border:none;border-radius:6px;background:%1;}")
                                           .arg(fill.name(QColor::HexArgb))
                                     : QStringLiteral("QToolButton{border:none;border-radius:6px;}"));
}

} // namespace

QToolButton *makeSelectionPainterButton(SelectionPainterButtonHost host, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("selectionToolbar_formatPainter"));
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    b->setIconSize(QSize(20, 20));
    b->setMinimumSize(32, 32);
    // With no editor state there is nothing to drive: the button comes back without icon or click
    // handler.
    if (!host.state)
        return b;
    spbStyle(b, host);
    QObject::connect(b, &QToolButton::clicked, b, [b, host] {
        host.state->formatPainter().tapButton();
        spbStyle(b, host);
        if (host.toolbar)
            host.toolbar->setSkipNextToolbar();
        // Comes last because it may replace the row holding this button.
        if (host.rebuildToolbar)
            host.rebuildToolbar();
    });
    return b;
}

} // namespace zd
