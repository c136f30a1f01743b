/*
 * Builds, places and removes two overlays on an editor's window, a context menu and a selection
 * toolbar, both made of the same icon buttons on a painted panel. The static functions supply
 * positions, texts and selection geometry and need no open overlay. Opening the menu first clears
 * away both overlays, and while it is open an update from a visible field removes the toolbar. The
 * menu is built afresh at each opening, whereas the toolbar's panel is kept between updates and
 * given new buttons. The window's widget tree owns these widgets, so the destructor has to take
 * them down itself.
 */
#include "views/source/markdown_md_interactions.h"

#include "l10n/app_localizations.h"
#include "ui/common/material_icons.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

namespace {

// Works on a copy, so the caller's colour stays as it was. The opacity runs from 0 to 1 and
// replaces an alpha the colour already had; the two are not multiplied.
QColor at(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}

// Icon code points of the icon font.
namespace Icon {
constexpr char32_t copy = 0xE14D, cut = 0xE14E, paste = 0xE14F, selectAll = 0xE162;
constexpr char32_t bold = 0xE238, italic = 0xE23F, underline = 0xE249, strike = 0xE257;
constexpr char32_t code = 0xE86F, codeBlock = 0xF84D, quote = 0xE244, bullets = 0xE241, numbers = 0xE242;
constexpr char32_t checklist = 0xE6B1, link = 0xE157, calendar = 0xE935, clock = 0xE8B5;
} // namespace Icon

// Pixel measures shared by sizeHint() and paintEvent(), which have to agree or the label would be
// cut off. The icon size also serves the toolbar buttons.
constexpr int kRowIcon = 18;
constexpr int kRowGap = 12;
constexpr int kRowPadX = 16;
constexpr int kRowPadY = 10;
constexpr int kButtonPad = 8;

// A rounded panel in the paper colour with a thin ink border.
class ChromePanel : public QWidget {
public:
    ChromePanel(int radius, QColor paper, QColor ink, QWidget *parent)
        : QWidget(parent), m_radius(radius), m_paper(paper), m_ink(ink) {
        // Qt then paints no background before paintEvent(), so the corners outside the rounded
        // outline keep showing what lies beneath.
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void setColors(QColor paper, QColor ink) {
        m_paper = paper;
        m_ink = ink;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A one-pixel pen is centred on its path, so the half-pixel inset makes the border cover
        // whole pixels: in a panel 100 wide the path runs from 0.5 to 99.5 and the stroke fills 0
        // to 1 and 99 to 100.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        p.fillPath(path, at(m_paper, 0.98));
        p.setPen(QPen(at(m_ink, 0.12), 1));
        p.drawPath(path);
    }
    // The buttons do not handle presses, so these climb through the parents and end here instead
    // of reaching the barrier or the window below.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    int m_radius;
    QColor m_paper;
    QColor m_ink;
};

} // namespace

// ---- buttons

MarkdownChromeButton::MarkdownChromeButton(char32_t icon, QString label, QColor ink, bool enabled,
                                           std::function<void()> action, bool row, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_label(std::move(label)), m_ink(ink), m_action(std::move(action)), m_row(row) {
    setEnabled(enabled);
    setAttribute(Qt::WA_Hover);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(m_label);
    // A row fixes its height alone and lets the menu's layout stretch its width. A toolbar button
    // has no layout: buildToolbar() reads its size right after construction, so it must be final
    // here.
    const QSize hint = sizeHint();
    if (m_row)
        setFixedHeight(hint.height());
    else
        setFixedSize(hint);
}

// A toolbar button is a square of 18 + 2 * 8 = 34. A row needs 2 * 16 + 18 + 12 = 62 plus the
// label's width, and is 20 taller than the larger of icon and text: 38 for a font 16 high, 41 for
// one 21 high.
QSize MarkdownChromeButton::sizeHint() const {
    if (!m_row)
        return {kRowIcon + 2 * kButtonPad, kRowIcon + 2 * kButtonPad};
    const QFontMetrics fm(font());
    return {2 * kRowPadX + kRowIcon + kRowGap + fm.horizontalAdvance(m_label),
            2 * kRowPadY + std::max(kRowIcon, fm.height())};
}

void MarkdownChromeButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    if (enabled && m_hover) {
        if (m_row) {
            p.fillRect(rect(), at(m_ink, 0.08));
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(at(m_ink, 0.08));
            p.drawEllipse(rect());
        }
    }
    // One pen colour serves both glyph and label: 0.30 of the ink when disabled, 0.88 for an
    // enabled row, the full ink for an enabled toolbar button.
    const QColor color = enabled ? (m_row ? at(m_ink, 0.88) : m_ink) : at(m_ink, 0.30);
    p.setPen(color);
    const QRect iconBox = m_row ? QRect(kRowPadX, 0, kRowIcon, height()) : rect();
    if (MaterialIcons::available()) {
        p.setFont(MaterialIcons::font(kRowIcon));
        p.drawText(iconBox, Qt::AlignCenter, MaterialIcons::text(m_icon));
    }
    if (m_row) {
        // The painter may still hold the icon font, so the widget's own font is put back before
        // the label is drawn. The label starts at 16 + 18 + 12 = 46 whether or not a glyph was
        // drawn.
        p.setFont(font());
        const int x = kRowPadX + kRowIcon + kRowGap;
        p.drawText(QRect(x, 0, width() - x - kRowPadX, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    }
}

// Qt delivers the release to the widget that took the press, even when the pointer has left it.
// The position test therefore lets the user cancel by dragging away. The action comes last because
// it may hide or replace this button.
void MarkdownChromeButton::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    if (isEnabled() && rect().contains(event->position().toPoint()) && m_action)
        m_action();
}

// The flag has no visible effect until paintEvent() reads it, so a change of it is followed by a
// repaint request.
void MarkdownChromeButton::enterEvent(QEnterEvent *) {
    m_hover = true;
    update();
}

void MarkdownChromeButton::leaveEvent(QEvent *) {
    m_hover = false;
    update();
}

// ---- interactions

MarkdownMdInteractions::MarkdownMdInteractions(QObject *parent) : QObject(parent) {}

// The barrier and the toolbar are children of the editor's window, not of this object, and would
// stay on screen after it without this call.
MarkdownMdInteractions::~MarkdownMdInteractions() { dispose(); }

// The order is a contract with the row table in showMarkdownContextMenuAt(), which takes its
// labels by position: both hold 17 entries, and one added or moved here must be added or moved
// there too.
QStringList MarkdownMdInteractions::menuLabels(const QString &localeName) {
    // The menu speaks the language it is asked for, not necessarily the interface's.
    const auto texts = localizationsOrEnglish(QLocale(localeName));
    return {
        texts->source_menu_copy(),
        texts->source_menu_cut(),
        texts->source_menu_paste(),
        texts->source_menu_select_all(),
        texts->source_menu_bold(),
        texts->source_menu_italic(),
        texts->source_menu_underline(),
        texts->source_menu_strikethrough(),
        texts->source_menu_inline_code(),
        texts->source_menu_code_block(),
        texts->source_menu_blockquote(),
        texts->source_menu_bullet_list(),
        texts->source_menu_numbered_list(),
        texts->source_menu_checklist(),
        texts->source_menu_link(),
        texts->source_menu_insert_current_date(),
        texts->source_menu_insert_current_time(),
    };
}

// The right and bottom edges are handled first and the left and top last, so in an overlay too
// small for the menu the top left corner wins. A press at (700, 500) in 800 x 600 gives x = 800 -
// 260 - 8 = 532 and y = 600 - 380 - 8 = 212. The height is a reserve; the caller corrects y once
// it knows the real one.
QPoint MarkdownMdInteractions::contextMenuOrigin(QPoint pos, QSize overlay) {
    int x = pos.x();
    int y = pos.y();
    if (x + kMenuWidth + kMenuMargin > overlay.width())
        x = overlay.width() - kMenuWidth - kMenuMargin;
    if (x < kMenuMargin)
        x = kMenuMargin;
    if (y + kMenuReservedHeight + kMenuMargin > overlay.height())
        y = overlay.height() - kMenuReservedHeight - kMenuMargin;
    if (y < kMenuMargin)
        y = kMenuMargin;
    return {x, y};
}

// Leaves 10 on either side and stops growing at 560: a window 400 wide allows 380, one 1000 wide
// allows 560.
int MarkdownMdInteractions::toolbarMaxWidth(int windowWidth) { return std::min(windowWidth - 20, 560); }

MarkdownMdInteractions::ToolbarPlacement MarkdownMdInteractions::toolbarPlacement(QSize window, QRect selection,
                                                                                  int width) {
    ToolbarPlacement placement;
    placement.maxWidth = toolbarMaxWidth(window.width());
    // Centred by the toolbar's own width: centring the widest it may be would leave a narrow
    // toolbar far to the left of the selection.
    width = std::min(width, placement.maxWidth);
    const int centre = selection.left() + selection.width() / 2;
    // With a window 1000 wide, a toolbar 300 wide and a selection centred at 350, left is 350 -
    // 150 = 200. The outer maximum is applied last, so the left edge stays at 10 or more even when
    // the window is too narrow.
    placement.left = std::max(10, std::min(centre - width / 2, window.width() - width - 10));
    // Above the selection by preference: a selection at 200 gives 200 - 44 - 50 = 106. At 80 the
    // result would be -14, so the toolbar goes below instead, for a height of 20 at 80 + 20 + 50 =
    // 150.
    int top = selection.top() - kToolbarHeight - kToolbarGap;
    if (top < 10)
        top = selection.top() + selection.height() + kToolbarGap;
    placement.top = std::max(10, std::min(top, window.height() - kToolbarHeight - 10));
    return placement;
}

// A 24-hour time with both parts padded to two digits, whatever the locale: five past nine in the
// morning gives "09:05".
QString MarkdownMdInteractions::fmtTime(const QDateTime &time) {
    const QTime t = time.time();
    return QStringLiteral("%1:%2").arg(t.hour(), 2, 10, QLatin1Char('0')).arg(t.minute(), 2, 10, QLatin1Char('0'));
}

// Fixed order and characters in every interface language, with the year padded to four digits and
// month and day to two, so month 3 becomes 03.
QString MarkdownMdInteractions::fmtDate(const QDateTime &time) {
    const QDate d = time.date();
    return QStringLiteral("%1年%2月%3日")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

std::optional<QRect> MarkdownMdInteractions::computeSelectionGlobalRect(const QPlainTextEdit *field) {
    if (!field || !field->isVisible())
        return std::nullopt;
    const QTextCursor cursor = field->textCursor();
    if (!cursor.hasSelection())
        return std::nullopt;
    // Moving a copy of the cursor leaves the field's own selection untouched.
    QTextCursor probe(cursor);
    probe.setPosition(cursor.selectionStart());
    const QRect first = field->cursorRect(probe);
    probe.setPosition(cursor.selectionEnd());
    const QRect last = field->cursorRect(probe);
    if (!first.isValid() || !last.isValid())
        return std::nullopt;
    // Only the two carets count, not the text between them, and on several lines the end may lie
    // left of the start. Carets at (120, 40) and (60, 76), both 18 high, give left 60, width 60,
    // top 40 and height 94 - 40 = 54. Both on the same x give a width of 0.
    const int left = std::min(first.left(), last.left());
    const int right = std::max(first.left(), last.left());
    const int top = std::min(first.top(), last.top());
    const int bottom = std::max(first.top() + first.height(), last.top() + last.height());
    // cursorRect() answers in viewport coordinates, so the mapping has to start from the viewport
    // and not from the field, whose frame and margins would shift the result.
    const QPoint topLeft = field->viewport()->mapToGlobal(QPoint(left, top));
    return QRect(topLeft, QSize(right - left, bottom - top));
}

void MarkdownMdInteractions::showMarkdownContextMenuAt(QWidget *context, QPoint globalPos, bool canPaste,
                                                       bool hasSelection, const QColor &ink,
                                                       MarkdownMenuActions actions) {
    if (!context || !context->isVisible())
        return;
    removeSelectionToolbar();
    removeContextMenu();
    // Set after the two removals, because removeContextMenu() clears this flag.
    m_menuOpen = true;
    QWidget *overlay = context->window();
    if (!overlay || overlay->width() <= 0 || overlay->height() <= 0) {
        // Without this reset updateSelectionToolbar() would go on treating a menu as open and keep
        // removing the toolbar.
        m_menuOpen = false;
        return;
    }
    const QPoint origin = contextMenuOrigin(overlay->mapFromGlobal(globalPos), overlay->size());

    m_menuContext = context;
    auto *barrier = new QWidget(overlay);
    barrier->setObjectName(QStringLiteral("markdownMenuBarrier"));
    barrier->setGeometry(overlay->rect());
    // The barrier is watched for presses and the overlay for resizes. The filter stays on the
    // overlay after the menu has gone, where eventFilter() passes its events on; installing it
    // again for the next menu does not double it.
    barrier->installEventFilter(this);
    overlay->installEventFilter(this);
    m_barrier = barrier;

    // As a child of the barrier the panel shares its coordinates and is deleted with it, together
    // with the rows inside.
    auto *panel = new ChromePanel(10, actions.paper, ink, barrier);
    panel->setObjectName(QStringLiteral("markdownContextMenu"));
    auto *shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    shadow->setColor(at(ink, 0.15));
    panel->setGraphicsEffect(shadow);
    auto *outer = new QVBoxLayout(panel);
    outer->setContentsMargins(1, 4, 1, 4);
    outer->setSpacing(0);
    // The rows scroll when the overlay is too short for all of them.
    auto *scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("markdownContextMenuRows"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    outer->addWidget(scroll);
    m_menuPanel = panel;

    const QStringList labels = menuLabels(QLocale().name());
    // The callback is copied into the closure because the actions argument is gone by the time a
    // row is clicked. The clock is read at the click, so a menu left open for a while still
    // inserts the current time.
    const auto insertNow = [insert = actions.insertText](bool date) {
        return [insert, date] {
            if (insert) {
                const QDateTime now = QDateTime::currentDateTime();
                insert(date ? fmtDate(now) : fmtTime(now));
            }
        };
    };
    struct RowEntry {
        char32_t icon;
        bool enabled;
        std::function<void()> action;
        bool dividerAfter = false;
    };
    // Copy and cut depend on a selection and paste on the caller's word; the other rows are always
    // enabled. A trailing true closes a group with a divider.
    const RowEntry rows[] = {
        {Icon::copy, hasSelection, actions.copy},
        {Icon::cut, hasSelection, actions.cut},
        {Icon::paste, canPaste, actions.paste},
        {Icon::selectAll, true, actions.selectAll, true},
        {Icon::bold, true, actions.bold},
        {Icon::italic, true, actions.italic},
        {Icon::underline, true, actions.underline},
        {Icon::strike, true, actions.strike},
        {Icon::code, true, actions.code},
        {Icon::codeBlock, true, actions.fence, true},
        {Icon::quote, true, actions.quote},
        {Icon::bullets, true, actions.bullet},
        {Icon::numbers, true, actions.ordered},
        {Icon::checklist, true, actions.task},
        {Icon::link, true, actions.link, true},
        {Icon::calendar, true, insertNow(true)},
        {Icon::clock, true, insertNow(false)},
    };
    int index = 0;
    for (const RowEntry &entry : rows) {
        // The table is local to this call, so the row needs its own copy of the action.
        const std::function<void()> action = entry.action;
        auto *row = new MarkdownChromeButton(
            entry.icon, labels.at(index++), ink, entry.enabled,
            [this, action] {
                if (action)
                    action();
                // The menu closes once the click has been fully handled. Until then it still
                // counts as open, so a toolbar update made by the action itself shows no toolbar.
                // Naming this object as the timer's context drops the call if the object is
                // destroyed first.
                QTimer::singleShot(0, this, [this] { removeContextMenu(); });
            },
            true, list);
        layout->addWidget(row);
        if (entry.dividerAfter) {
            auto *divider = new QWidget(list);
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            QPalette pal = divider->palette();
            // The Window role is the one the automatic background fill paints with.
            pal.setColor(QPalette::Window, at(ink, 0.12));
            divider->setPalette(pal);
            layout->addWidget(divider);
        }
    }
    // Qt's scroll area expects the layout of its widget to be in place before it takes the widget
    // over, so this follows the filling of the rows.
    scroll->setWidget(list);
    panel->setFixedWidth(kMenuWidth);
    // The whole menu when it fits below the press, else moved up, else as tall as the overlay
    // allows: it never leaves the overlay.
    const int contentHeight = list->sizeHint().height() + 8;
    // The 8 added to the rows is the panel layout's 4 above and 4 below. In an overlay 500 high a
    // menu of 640 is cut to 500 - 16 = 484 and its rows scroll.
    const int height = std::min(contentHeight, std::max(0, overlay->height() - 2 * kMenuMargin));
    panel->setFixedHeight(height);
    // Uses the real height where contextMenuOrigin() used the reserve. For that menu of 484 the
    // lowest allowed y is 500 - 484 - 8 = 8, whatever the origin was.
    const int y = std::max(kMenuMargin, std::min(origin.y(), overlay->height() - height - kMenuMargin));
    panel->move(origin.x(), y);
    // Shown after sizes and positions are settled; the panel and rows appear with the barrier.
    // Raising it puts it over the window's other children, so presses meet the barrier first.
    barrier->show();
    barrier->raise();
}

bool MarkdownMdInteractions::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_barrier && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        // Panel geometry and press position are both in barrier coordinates. The press is
        // swallowed in either case, so the one that closes the menu does not also move the caret
        // in the field below.
        if (!m_menuPanel || !m_menuPanel->geometry().contains(press->position().toPoint()))
            removeContextMenu();
        return true;
    }
    // The barrier has no layout to keep it the size of the window. The event still goes on to the
    // overlay, which has its own resizing to do.
    if (m_barrier && watched == m_barrier->parentWidget() && event->type() == QEvent::Resize)
        m_barrier->setGeometry(m_barrier->parentWidget()->rect());
    return QObject::eventFilter(watched, event);
}

void MarkdownMdInteractions::removeContextMenu() {
    if (m_barrier) {
        // A press on a row may have given the keyboard to the menu. It goes back to the field
        // before the menu is hidden: hiding would pass it on to the next widget of the window.
        QWidget *focus = QApplication::focusWidget();
        // Focus is returned when nobody has it or when it lies in the menu. If it has moved to
        // some other widget it stays there.
        if (m_menuContext && m_menuContext->isVisible() &&
            (!focus || focus == m_barrier || m_barrier->isAncestorOf(focus)))
            m_menuContext->setFocus(Qt::PopupFocusReason);
        m_barrier->hide();
        // This can run inside an event of the barrier itself, as from eventFilter(), so the
        // deletion waits for the event loop.
        m_barrier->deleteLater();
    }
    // A guarded pointer clears itself only on the actual deletion. Clearing it now makes
    // contextMenu() and menuRows() report the menu as gone at once. With no menu open the whole
    // call merely resets the state.
    m_barrier = nullptr;
    m_menuPanel = nullptr;
    m_menuContext = nullptr;
    m_menuOpen = false;
}

void MarkdownMdInteractions::removeSelectionToolbar() {
    if (m_toolbar) {
        m_toolbar->hide();
        m_toolbar->deleteLater();
    }
    m_toolbar = nullptr;
    // The rectangle goes with the toolbar: buildToolbar() does nothing without one.
    m_selectionRect.reset();
}

void MarkdownMdInteractions::dispose() {
    removeSelectionToolbar();
    removeContextMenu();
}

void MarkdownMdInteractions::updateSelectionToolbar(QWidget *context, MarkdownToolbarActions actions,
                                                    std::optional<QRect> selectionRect) {
    if (!context || !context->isVisible())
        return;
    if (m_menuOpen) {
        removeSelectionToolbar();
        return;
    }
    // The flag is used up by the first update that gets this far, even one that brings no
    // selection.
    if (m_skipNextUpdate) {
        m_skipNextUpdate = false;
        return;
    }
    if (!selectionRect) {
        removeSelectionToolbar();
        return;
    }
    // The toolbar is a child of the window it was built for, so another window needs a new one.
    // This must come before the rectangle is stored, because the removal resets it.
    if (m_toolbar && m_window != context->window())
        removeSelectionToolbar();
    m_selectionRect = selectionRect;
    m_toolbarActions = std::move(actions);
    m_window = context->window();
    buildToolbar();
}

void MarkdownMdInteractions::toolbarTapped(const std::function<void()> &action) {
    if (action)
        action();
    // Set after the action, so an update the action triggers directly still gets through and the
    // one after it is skipped. If none comes, the timer clears the flag and a later, unrelated
    // update is not lost.
    m_skipNextUpdate = true;
    QTimer::singleShot(0, this, [this] { m_skipNextUpdate = false; });
}

void MarkdownMdInteractions::buildToolbar() {
    QWidget *window = m_window;
    if (!window || !m_selectionRect)
        return;
    const MarkdownToolbarActions &a = m_toolbarActions;
    if (!m_toolbar) {
        m_toolbar = new ChromePanel(12, a.paper, a.ink, window);
        m_toolbar->setObjectName(QStringLiteral("markdownSelectionToolbar"));
    } else {
        // The cast holds because this function is the one place that creates the toolbar, as a
        // ChromePanel. That class has no Q_OBJECT, so qobject_cast could not be used.
        static_cast<ChromePanel *>(m_toolbar.data())->setColors(a.paper, a.ink);
        // A button may be running its own action: the old ones go once the event is done.
        for (MarkdownChromeButton *old : m_toolbar->findChildren<MarkdownChromeButton *>(Qt::FindDirectChildrenOnly)) {
            old->hide();
            // Detached at once, so toolbarButtons(), which lists the panel's children, does not
            // return old buttons still awaiting deletion.
            old->setParent(nullptr);
            old->deleteLater();
        }
    }
    struct ButtonEntry {
        char32_t icon;
        const char16_t *tip;
        bool enabled;
        std::function<void()> action;
    };
    const ButtonEntry entries[] = {
        {Icon::copy, u"复制", a.canCopy, a.copy},        {Icon::cut, u"剪切", a.canCut, a.cut},
        {Icon::paste, u"粘贴", a.canPaste, a.paste},     {Icon::bold, u"加粗", true, a.bold},
        {Icon::italic, u"斜体", true, a.italic},         {Icon::underline, u"下划线", true, a.underline},
        {Icon::strike, u"删除线", true, a.strike},       {Icon::link, u"链接", true, a.link},
    };
    // The buttons flow in rows within the maximum width (insets 6 and 2, spacing 2), with a
    // 6-pixel space after paste.
    constexpr int kInsetX = 6, kInsetY = 2, kSpacing = 2, kSpace = 6;
    // In a window 1000 wide the limit is 560 - 12 = 548 and all eight buttons fit in one row:
    // three take 3 * 36 + 6 = 114, the last starts at 258 and ends at 292, so the panel becomes
    // 304 x 38.
    const int limit = toolbarMaxWidth(window->width()) - 2 * kInsetX;
    int x = 0, y = 0, widest = 0, rowHeight = 0;
    for (int i = 0; i < int(std::size(entries)); ++i) {
        const ButtonEntry &entry = entries[i];
        const std::function<void()> action = entry.action;
        auto *button = new MarkdownChromeButton(entry.icon, QString(), a.ink, entry.enabled,
                                                [this, action] { toolbarTapped(action); }, false, m_toolbar);
        button->setToolTip(QString::fromUtf16(entry.tip));
        button->setAccessibleName(QString::fromUtf16(entry.tip));
        const QSize size = button->size();
        // The test on x puts the first button of a row down even if it exceeds the limit. In a
        // window 300 wide the limit is 268; the eighth button would end at 292, so it starts a
        // second row at y = 34 + 2 = 36.
        if (x > 0 && x + size.width() > limit) {
            x = 0;
            y += rowHeight + kSpacing;
            rowHeight = 0;
        }
        button->move(kInsetX + x, kInsetY + y);
        // A child added to a parent already on screen stays hidden until shown, which matters when
        // the panel is reused.
        button->show();
        x += size.width() + kSpacing + (i == 2 ? kSpace : 0);
        widest = std::max(widest, x - kSpacing);
        rowHeight = std::max(rowHeight, size.height());
    }
    m_toolbar->resize(widest + 2 * kInsetX, y + rowHeight + 2 * kInsetY);
    // The rectangle is stored in global coordinates and converted at each build. Placement follows
    // the resize because it centres by the toolbar's actual width.
    const QRect local(window->mapFromGlobal(m_selectionRect->topLeft()), m_selectionRect->size());
    const ToolbarPlacement placement = toolbarPlacement(window->size(), local, m_toolbar->width());
    m_toolbar->move(placement.left, placement.top);
    m_toolbar->show();
    m_toolbar->raise();
}

// Searches the whole subtree, since the rows sit deep inside the scroll area. Empty when no menu
// is open.
std::vector<MarkdownChromeButton *> MarkdownMdInteractions::menuRows() const {
    std::vector<MarkdownChromeButton *> rows;
    if (m_menuPanel)
        for (MarkdownChromeButton *row : m_menuPanel->findChildren<MarkdownChromeButton *>())
            rows.push_back(row);
    return rows;
}

// Toolbar buttons are direct children of the panel, so its child list is enough, and it gives them
// in the order they were created.
std::vector<MarkdownChromeButton *> MarkdownMdInteractions::toolbarButtons() const {
    std::vector<MarkdownChromeButton *> buttons;
    if (m_toolbar)
        for (QObject *child : m_toolbar->children())
            if (auto *button = qobject_cast<MarkdownChromeButton *>(child))
                buttons.push_back(button);
    return buttons;
}

} // namespace zd
