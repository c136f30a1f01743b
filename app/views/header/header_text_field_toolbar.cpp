/*
 * Builds a floating panel of icon buttons for a text field and places it near the selection.
 * headerFieldToolbarActions first decides from the field's state which actions apply; an empty
 * function stands for one that does not. showHeaderFieldSelectionToolbar turns these into buttons,
 * positions the panel within the overlay and attaches a closer that watches the application's
 * events. The buttons take no focus, since the field losing the keyboard is one of the things that
 * closes the panel.
 */
#include "views/header/header_text_field_toolbar.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/overlay_layer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QTextEdit>
#include <QToolButton>

namespace zd {

namespace {

constexpr char32_t kHftCut = 57678;
constexpr char32_t kHftCopy = 57677;
constexpr char32_t kHftPaste = 57679;
constexpr char32_t kHftSelectAll = 57698;
constexpr char32_t kHftHeaderStyle = 58980;

QColor hftAlpha(const QColor &c, double a) {
    QColor out = c;
    out.setAlphaF(float(a));
    return out;
}

// Closes the toolbar on a press outside it, on Escape and when the field loses the keyboard.
class HeaderFieldToolbarCloser : public QObject {
public:
    // Being a child of the toolbar, the closer is deleted with it, and Qt then drops its event
    // filter.
    HeaderFieldToolbarCloser(QWidget *toolbar, QTextEdit *field) : QObject(toolbar), m_toolbar(toolbar), m_field(field) {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The closer outlives the closing until the deferred deletion runs, and it still receives
        // events in that time.
        if (!m_toolbar)
            return false;
        const auto type = event->type();
        const bool press = type == QEvent::MouseButtonPress;
        const bool inside = watched->isWidgetType() && (watched == m_toolbar || m_toolbar->isAncestorOf(static_cast<QWidget *>(watched)));
        if ((press && !inside) || (type == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) ||
            (type == QEvent::FocusOut && watched == m_field.data())) {
            // Hidden at once but deleted later, because an event may still be on its way to the
            // toolbar or one of its children.
            m_toolbar->hide();
            m_toolbar->deleteLater();
            m_toolbar = nullptr;
        }
        // The press or key that closes the toolbar is not consumed and still goes on to its
        // target.
        return false;
    }

private:
    QPointer<QWidget> m_toolbar;
    QPointer<QTextEdit> m_field;
};

} // namespace

HeaderFieldToolbarActions headerFieldToolbarActions(QTextEdit &field, std::function<void()> headerStyle) {
    HeaderFieldToolbarActions a;
    // The actions may be run after the field is gone; the guarded pointer turns them into no-ops
    // then.
    QPointer<QTextEdit> f(&field);
    const bool selected = field.textCursor().hasSelection();
    if (selected && !field.isReadOnly())
        a.cut = [f] {
            if (f)
                f->cut();
        };
    if (selected)
        a.copy = [f] {
            if (f)
                f->copy();
        };
    // The clipboard is checked when the toolbar is built, so later clipboard changes do not alter
    // an open toolbar.
    if (!field.isReadOnly() && field.canPaste())
        a.paste = [f] {
            if (f)
                f->paste();
        };
    const QString text = field.toPlainText();
    // Offered only while something is left to select: 4 of 10 characters selected keeps it, all 10
    // or an empty text leaves it out.
    if (!text.isEmpty() && field.textCursor().selectedText().size() < text.size())
        a.selectAll = [f] {
            if (f)
                f->selectAll();
        };
    a.headerStyle = std::move(headerStyle);
    return a;
}

QWidget *showHeaderFieldSelectionToolbar(QTextEdit &field, QPointF primaryAnchor, std::optional<QPointF> secondaryAnchor,
                                         const QColor &paper, const QColor &ink, HeaderFieldToolbarActions actions) {
    // Without an overlay the result is null, which callers must expect. The check comes before any
    // widget is made, so nothing is left behind.
    QWidget *overlay = overlayFor(&field);
    if (!overlay)
        return nullptr;
    const auto &t = S::current();
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(0);
    auto add = [&](char32_t icon, const QString &label, std::function<void()> run) {
        auto *b = new QToolButton(row);
        b->setText(MaterialIcons::text(icon));
        b->setFont(MaterialIcons::font(18));
        b->setToolTip(label);
        b->setAccessibleName(label);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        b->setMinimumSize(46, 46);
        b->setProperty("hftPresent", bool(run));
        // An action that does not apply keeps its place in the row with fainter ink, 0.35 instead
        // of 0.85, and gets no click handler below.
        b->setStyleSheet(QStringLiteral("QToolButton{color:%1;border:none;border-radius:6px;background:transparent;margin:1px;}"
                                        "QToolButton:pressed{background:%2;}")
                             .arg(cssColor(hftAlpha(ink, run ? 0.85 : 0.35)), cssColor(hftAlpha(ink, 0.12))));
        if (run)
            QObject::connect(b, &QToolButton::clicked, b, [b, run] {
                // The row may sit at any depth inside the panel, so the parents are climbed until
                // a FrostedPanel is found.
                QWidget *panel = b->window() == b ? nullptr : b->parentWidget();
                while (panel && !qobject_cast<FrostedPanel *>(panel))
                    panel = panel->parentWidget();
                // The toolbar goes first; the action then works on the field as it was.
                if (panel) {
                    panel->hide();
                    // Deferred because this handler belongs to a button inside the panel; deleting
                    // at once would destroy the button and the running function with it.
                    panel->deleteLater();
                }
                run();
            });
        layout->addWidget(b);
    };
    add(kHftCut, t.seltb_cut(), actions.cut);
    add(kHftCopy, t.seltb_copy(), actions.copy);
    add(kHftPaste, t.seltb_paste(), actions.paste);
    add(kHftSelectAll, t.seltb_select_all(), actions.selectAll);
    // Unlike the four edit actions, this one is left out completely, divider included, when it is
    // not given.
    if (actions.headerStyle) {
        auto *divider = new QWidget(row);
        divider->setObjectName(QStringLiteral("headerFieldToolbarDivider"));
        divider->setFixedSize(9, 20);
        divider->setStyleSheet(QStringLiteral("background:transparent;border-left:1px solid %1;margin-left:4px;")
                                   .arg(cssColor(hftAlpha(ink, 0.12))));
        layout->addWidget(divider);
        add(kHftHeaderStyle, t.seltb_header_style(), actions.headerStyle);
    }
    FrostedPanelOptions options;
    options.borderRadius = 12;
    auto *panel = FrostedPanel::level(FrostStyle::menu, row, ink, paper, options, overlay);
    panel->setObjectName(QStringLiteral("headerFieldSelectionToolbar"));
    panel->setFocusPolicy(Qt::NoFocus);
    // The panel has not been shown yet, so the size comes from its hint.
    const QSize size = panel->sizeHint();
    // Above the selection when it fits there, else below it.
    const QPoint above = overlay->mapFromGlobal((primaryAnchor - QPointF(0, 10)).toPoint());
    const QPoint below = overlay->mapFromGlobal((secondaryAnchor.value_or(primaryAnchor) + QPointF(0, 14)).toPoint());
    // With the upper point at 30 and a panel 50 high, the top would be -20, so the panel moves to
    // the lower point, 14 below the secondary anchor.
    int top = above.y() - size.height();
    if (top < 0)
        top = below.y();
    // Centred on the anchor but kept inside the overlay: an anchor at 30 with a 200 wide panel
    // gives -70, which becomes 0. The inner maximum keeps the upper bound from falling below 0
    // when the panel is wider than the overlay, as std::clamp requires.
    const int left = std::clamp(above.x() - size.width() / 2, 0, std::max(0, overlay->width() - size.width()));
    top = std::clamp(top, 0, std::max(0, overlay->height() - size.height()));
    panel->setGeometry(left, top, size.width(), size.height());
    panel->show();
    panel->raise();
    // Not stored anywhere: the panel owns it as its parent.
    new HeaderFieldToolbarCloser(panel, &field);
    return panel;
}

} // namespace zd
