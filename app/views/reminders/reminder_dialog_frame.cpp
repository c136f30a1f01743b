/*
 * Builds the surface around a reminder dialog's content: a scroll area sized to that content,
 * placed either in a frosted panel or in a frame that fills the window. The size of the overlay
 * found for the parent decides the form and the limits, and it is read once, when the frame is
 * built. Later growth of the content reaches the scroll area as a layout request, which it answers
 * with a new size hint and a resize of its own parent widget.
 */
#include "views/reminders/reminder_dialog_frame.h"

#include "core/overlay/frost_style.h"
#include "theme/color_scheme.h"
#include "theme/colors.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/overlay_layer.h"

#include <QFrame>
#include <QScrollArea>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

namespace {

// A scroll area as tall as its content, up to a limit; it follows the content's growth.
class ReminderDialogScroll : public QScrollArea {
public:
    explicit ReminderDialogScroll(int maxHeight) : m_maxHeight(maxHeight) {}
    void watch(QWidget *content) { content->installEventFilter(this); }
    void setContentWidth(int width) {
        m_width = width;
        setMinimumWidth(width);
    }
    // With m_width left at 0, as in the full-window form, the viewport's width is what wrapped
    // content is measured against. Under a limit of 512, content 300 high asks for 304, and
    // content 700 high gets 512 and scrolls.
    QSize sizeHint() const override {
        const QWidget *content = widget();
        const int width = std::max(m_width, viewport()->width());
        int wanted = 0;
        if (content)
            wanted = (content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height()) + 4;
        return {std::max(m_width, QScrollArea::sizeHint().width()), std::min(wanted, m_maxHeight)};
    }
    // Stays at 120 or less, so a layout can squeeze the area below its hint and let the content
    // scroll.
    QSize minimumSizeHint() const override { return {0, std::min(sizeHint().height(), 120)}; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            // The old hint must be invalidated before the parent resizes, or the parent would fit
            // itself to the previous height.
            updateGeometry();
            if (QWidget *p = parentWidget())
                p->adjustSize();
        }
        return QScrollArea::eventFilter(watched, event);
    }

private:
    int m_maxHeight;
    int m_width = 0;
};

} // namespace

QWidget *reminderDialogFrame(QWidget *content, QWidget *parent, const ReminderDialogFrameStyle &style) {
    const ColorScheme scheme = brandScheme(parent);
    QWidget *overlay = parent ? overlayFor(parent) : nullptr;
    const QSize window = overlay ? overlay->size() : QSize(800, 600);
    const bool wide = window.width() >= kReminderDialogWideWindow;
    // A window 600 high with a vertical margin of 24 gives 600 - 48 - 40 = 512. The floor of 120
    // keeps a very low window from producing a tiny or negative limit.
    const int maxHeight = std::max(120, window.height() - 2 * style.verticalMargin - 40);
    auto *scroll = new ReminderDialogScroll(maxHeight);
    scroll->setObjectName(QStringLiteral("reminderDialogScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    scroll->watch(content);
    if (!wide) {
        auto *plain = new QFrame(parent);
        plain->setObjectName(QStringLiteral("reminderDialogPlain"));
        plain->setStyleSheet(QStringLiteral("#reminderDialogPlain{background:%1}").arg(cssColor(scheme.surface)));
        auto *column = new QVBoxLayout(plain);
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(scroll);
        plain->setFixedSize(window);
        return plain;
    }
    const int width = std::min(style.maxWidth, window.width() - 2 * style.sideMargin);
    // The content follows the panel's inner width, so its rows of chips wrap there.
    scroll->setContentWidth(width - 40);
    FrostedPanelOptions options;
    options.borderRadius = style.radius;
    options.padding = QMarginsF(20, 20, 20, 20);
    auto *panel = FrostedPanel::level(FrostStyle::dialog, scroll, scheme.onSurface, scheme.surface, options, parent);
    panel->setObjectName(QStringLiteral("reminderDialogPanel"));
    panel->setMaximumWidth(width);
    return panel;
}

} // namespace zd
