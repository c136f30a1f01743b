/*
 * Builds the widgets of the selection toolbar: button rows chosen by the kind of selection, plus
 * at most one open panel for colours, alignment or AI actions. buildSelectionToolbarRows() gathers
 * its arguments in a SeltbBuild and hands that to the row and panel helpers. A tap runs a method
 * of the shared commands, changes the toolbar's controller, or does both. Which panel is open and
 * whether the toolbar is expanded live in the controller, not in the widgets, so taps change them
 * there and ask for a rebuild. The buttons take no focus, which leaves the keyboard with the text.
 */
#include "views/links/selection_toolbar_rows.h"

#include "views/links/font_size_menu.h"

#include "core/editor/inline_attributions.h"
#include "core/links/font_size_choice.h"
#include "core/links/selection_toolbar.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/material_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace zd {

namespace {

// Scales the colour's own alpha instead of replacing it: an ink with alpha 0.5 and a factor of
// 0.14 comes out at 0.07.
QColor seltbAlpha(const QColor &c, double a) {
    QColor out = c;
    out.setAlphaF(float(c.alphaF() * a));
    return out;
}

// A missing or empty text gives no colour, and otherwise the parser's result is passed on, so
// callers have a single case to test for "no colour".
std::optional<QColor> seltbHexColor(const std::optional<QString> &hex) {
    if (!hex || hex->isEmpty())
        return std::nullopt;
    return parseHexColorText(*hex);
}

// A row that scrolls sideways when wider than the toolbar (the wheel scrolls it too) and asks
// for its content's whole width, which the frame then clamps.
class SeltbScrollRow : public QScrollArea {
public:
    explicit SeltbScrollRow(QWidget *content, QWidget *parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        // The scroll area takes ownership of the content. With widgetResizable set, the content
        // fills a wider row, but is not squeezed below its minimum size, which is what makes a
        // narrow row scroll.
        setWidget(content);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);
        setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:none;}"));
        // Has to come after setWidget(), which turns the content's autoFillBackground on;
        // otherwise the row would paint an opaque box over the frosted panel.
        viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // QScrollArea's own hint is capped by the font size and would cut long rows short even where
    // there is room.
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override {
        // The width may shrink to 36 px because the rest can be scrolled to. The height may not go
        // below the content's, as there is no vertical scrolling.
        return QSize(36, widget() ? widget()->sizeHint().height() : 36);
    }

protected:
    void wheelEvent(QWheelEvent *event) override {
        // Sideways movement wins when the event has some; otherwise the ordinary wheel moves the
        // row. A usual step of -120 moves it 60 px to the right, and the scroll bar keeps the
        // value within its range.
        const int delta = event->angleDelta().x() != 0 ? event->angleDelta().x() : event->angleDelta().y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta / 2);
        // Accepted even at either end of the row, so that the wheel does not go on to scroll
        // something behind the toolbar.
        event->accept();
    }
};

// A button with an icon above a small colour bar. It paints itself completely, without the style's
// drawing, so pressed and active looks come from paintEvent() alone.
class SeltbColorBarButton : public QToolButton {
public:
    SeltbColorBarButton(QWidget *parent, bool active, std::optional<QColor> bar, char32_t icon, const QColor &ink)
        : QToolButton(parent), m_active(active), m_bar(bar), m_icon(icon), m_ink(ink) {
        setFixedSize(38, 38);
        setFocusPolicy(Qt::NoFocus);
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
    }
    // The colour the bar shows, none for a transparent bar.
    std::optional<QColor> barColor() const { return m_bar; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF target = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (isDown() || m_active) {
            p.setPen(Qt::NoPen);
            // Pressed takes precedence over active, so pressing an active button lightens its
            // background from 0.14 to 0.12.
            p.setBrush(seltbAlpha(m_ink, isDown() ? 0.12 : 0.14));
            p.drawRoundedRect(target, 4, 4);
        }
        // Centres icon, gap and bar as one block of 18 + 1 + 3 = 22 px. In the 38 px button the
        // centre is at 19, so the icon starts at 8 and the bar covers 27 to 30.
        const double iconTop = target.center().y() - (18 + 1 + 3) / 2.0;
        p.setFont(MaterialIcons::font(18));
        p.setPen(m_active ? m_ink : seltbAlpha(m_ink, 0.85));
        p.drawText(QRectF(target.left(), iconTop, target.width(), 18), Qt::AlignCenter, MaterialIcons::text(m_icon));
        const QRectF bar(target.center().x() - 8, iconTop + 19, 16, 3);
        p.setPen(Qt::NoPen);
        // Without a colour the bar is drawn fully transparent. With one it is made opaque, so a
        // translucent highlight still shows clearly at this size.
        QColor fill = m_bar.value_or(QColor(Qt::transparent));
        if (m_bar)
            fill.setAlpha(255);
        p.setBrush(fill);
        p.drawRoundedRect(bar, 1.5, 1.5);
    }

private:
    bool m_active;
    std::optional<QColor> m_bar;
    char32_t m_icon;
    QColor m_ink;
};

// One class for two looks: a filled circle for a colour, with a tick when it is the active one,
// and a rounded square with the clear icon. The square form ignores both m_fill and m_active.
class SeltbSwatch : public QToolButton {
public:
    SeltbSwatch(QWidget *parent, QColor fill, bool active, const QColor &ink, const QColor &surface, bool square)
        : QToolButton(parent), m_fill(fill), m_active(active), m_ink(ink), m_surface(surface), m_square(square) {
        setFixedSize(28, 28);
        setFocusPolicy(Qt::NoFocus);
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
    }
    bool active() const { return m_active; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (m_square) {
            p.setPen(QPen(seltbAlpha(m_ink, 0.3), 1));
            p.setBrush(isDown() ? alphaBlend(seltbAlpha(m_ink, 0.12), m_surface) : m_surface);
            // The half pixel on each side puts the 1 px outline wholly inside the box, on whole
            // pixels.
            p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            p.setFont(MaterialIcons::font(16));
            p.setPen(seltbAlpha(m_ink, 0.7));
            p.drawText(box, Qt::AlignCenter, MaterialIcons::text(seltb_icons::clearColor));
            return;
        }
        const double border = m_active ? 2 : 1;
        p.setPen(QPen(seltbAlpha(m_ink, m_active ? 0.6 : 0.3), border));
        QColor fill = m_fill;
        // The swatch shows the pure colour, whatever alpha the parsed text carried.
        fill.setAlpha(255);
        p.setBrush(fill);
        // Insetting by half the border keeps the outer edge the same in both states: in the 24 px
        // box an active circle is 22 wide plus a border of 2, an inactive one 23 plus 1.
        p.drawEllipse(box.adjusted(border / 2, border / 2, -border / 2, -border / 2));
        if (m_active) {
            p.setFont(MaterialIcons::font(14));
            p.setPen(inkOnColor(fill, m_surface));
            p.drawText(box, Qt::AlignCenter, MaterialIcons::text(seltb_icons::check));
        }
    }

private:
    QColor m_fill;
    bool m_active;
    QColor m_ink;
    QColor m_surface;
    bool m_square;
};

ToolbarButtonStyle seltbOn(bool active) {
    ToolbarButtonStyle style;
    style.active = active;
    return style;
}

// The tint takes precedence over the active and faded colours in toolbarIconButton().
ToolbarButtonStyle seltbTinted(const QColor &color) {
    ToolbarButtonStyle style;
    style.iconColor = color;
    return style;
}

QWidget *seltbGap(int width) {
    auto *gap = new QWidget;
    gap->setFixedSize(width, 1);
    // Lets a click on the gap pass to the row behind it instead of stopping at an empty widget.
    gap->setAttribute(Qt::WA_TransparentForMouseEvents);
    return gap;
}

// No margins and no spacing: the distances in a row come only from the buttons' own size and from
// explicit gaps. Callers that need margins set them on the returned layout.
QHBoxLayout *seltbRowLayout(QWidget *row) {
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    row->setAutoFillBackground(false);
    return layout;
}

// Everything one build of the rows needs, handed to the helpers below.
struct SeltbBuild {
    // Valid only during the build. The widgets and their taps live longer, so the helpers below
    // copy what a tap needs into its lambda and do not capture this struct.
    const SelectionToolbarRowsInput &input;
    SelectionToolbarController &bar;
    EditorColorState &colors;
    // Each tap holds a share, so the commands stay alive for as long as a button can still call
    // them.
    std::shared_ptr<SelectionToolbarCommands> commands;
    QColor ink;
    QColor surface;

    // A command that then holds the next toolbar back (its change would move the toolbar).
    std::function<void()> skip(void (SelectionToolbarCommands::*command)()) const {
        // The command runs first and may bring the controller down, so the lifetime token is
        // tested after it. The command itself does not depend on the token and runs in either
        // case.
        auto c = commands;
        SelectionToolbarController *b = &bar;
        std::weak_ptr<void> alive = bar.lifetime();
        return [c, b, alive, command] {
            ((*c).*command)();
            if (!alive.expired())
                b->setSkipNextToolbar();
        };
    }
    // A command that removes the toolbar first.
    std::function<void()> removeFirst(void (SelectionToolbarCommands::*command)()) const {
        // Used where the command takes the selection away or turns it into something else, so the
        // toolbar does not linger over content that has changed. The command still runs when the
        // controller is gone.
        auto c = commands;
        SelectionToolbarController *b = &bar;
        std::weak_ptr<void> alive = bar.lifetime();
        return [c, b, alive, command] {
            if (!alive.expired())
                b->removeSelectionToolbarWys();
            ((*c).*command)();
        };
    }
    // One string names the open panel, so opening a panel closes another. With "align" open, a tap
    // on highlight makes it "highlight", and a second tap on highlight empties it.
    std::function<void()> togglePanel(const QString &name) const {
        SelectionToolbarController *b = &bar;
        std::weak_ptr<void> alive = bar.lifetime();
        return [b, alive, name] {
            if (alive.expired())
                return;
            b->selToolbarPanel = b->selToolbarPanel == name ? QString() : name;
            b->rebuildLayer();
        };
    }
    // Closes the open panel and rebuilds the toolbar.
    std::function<void()> closePanel() const {
        // Unlike togglePanel(), this ends with no open panel whatever the name was, which suits a
        // panel closing itself after a choice.
        SelectionToolbarController *b = &bar;
        std::weak_ptr<void> alive = bar.lifetime();
        return [b, alive] {
            if (alive.expired())
                return;
            b->selToolbarPanel.clear();
            b->rebuildLayer();
        };
    }
    QToolButton *button(QWidget *row, char32_t icon, const QString &tip, std::function<void()> tap,
                        ToolbarButtonStyle style = {}) const {
        return toolbarIconButton(row, icon, tip, ink, std::move(tap), style);
    }
    bool panelOpen(const char *name) const { return bar.selToolbarPanel == QLatin1String(name); }
    QColor danger() const {
        // The theme follows the surface the toolbar is painted on, not the application's: white
        // has lightness 1.0 and takes the light theme, a grey of 32 out of 255 has about 0.13 and
        // takes the dark one.
        const bool dark = surface.lightnessF() < 0.5;
        const ThemeData theme = dark ? Theme::getDarkTheme(ink) : Theme::getLightTheme(ink);
        return StatusColor::danger(theme.colorScheme, surface, 3.0);
    }
};

// A missing or unknown alignment gets the left icon, matching the choice seltbAlignPanel() marks
// in that case.
char32_t seltbAlignIcon(const std::optional<QString> &align) {
    if (align == QLatin1String("center"))
        return seltb_icons::alignCenter;
    if (align == QLatin1String("right"))
        return seltb_icons::alignRight;
    if (align == QLatin1String("justify"))
        return seltb_icons::alignJustify;
    return seltb_icons::alignLeft;
}

// The first row of a text selection (the second of a mixed one).
QWidget *seltbTextRowOne(const SeltbBuild &b) {
    const auto &t = S::current();
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("selToolbarRowFormat"));
    auto *layout = seltbRowLayout(row);
    // Buttons lent by other tools come first: the format painter's.
    for (const auto &make : b.input.leading)
        if (QWidget *w = make ? make(row, b.ink) : nullptr)
            layout->addWidget(w);
    layout->addWidget(b.button(row, seltb_icons::clearFormatting, t.seltb_clear_formatting(),
                               b.skip(&SelectionToolbarCommands::clearFormatting)));
    if (b.input.aiWriting) {
        // This button only opens the panel; the actions are in seltbAiPanel(). Its active look
        // means that the panel is open, not that anything applies to the text.
        layout->addWidget(b.button(row, seltb_icons::aiWriting, t.seltb_ai_writing(), b.togglePanel(QStringLiteral("ai")),
                                   seltbOn(b.panelOpen("ai"))));
        layout->addWidget(seltbGap(6));
    }
    FontSizeControlSpec size;
    size.bodyFontSize = b.input.bodyFontSize;
    size.currentSize = currentFontSize(b.input.styles.fontSize, b.input.bodyFontSize, b.input.headingFactor);
    {
        auto c = b.commands;
        SelectionToolbarController *bar = &b.bar;
        std::weak_ptr<void> alive = b.bar.lifetime();
        // Written out because skip() takes only commands without arguments. The order is the same:
        // change the size, then hold the next toolbar back if the controller still exists.
        size.apply = [c, bar, alive](double scale) {
            c->fontSize(scale);
            if (!alive.expired())
                bar->setSkipNextToolbar();
        };
    }
    layout->addWidget(buildFontSizeControl(row, b.bar, size, b.ink, b.surface));
    layout->addWidget(seltbGap(4));
    layout->addWidget(b.button(row, seltb_icons::bold, t.seltb_bold(), b.skip(&SelectionToolbarCommands::bold),
                               seltbOn(b.input.active.bold)));
    layout->addWidget(b.button(row, seltb_icons::italic, t.seltb_italic(), b.skip(&SelectionToolbarCommands::italic),
                               seltbOn(b.input.active.italic)));
    // The bars show the colour at the selection, else the last one used.
    const auto highlightBar = b.input.styles.highlight ? b.input.styles.highlight : b.colors.lastHighlightHex;
    // The colour buttons apply nothing themselves. A tap opens the matching panel, even when the
    // bar already shows a last used colour.
    auto *highlight = colorBarButton(row, b.panelOpen("highlight"), highlightBar, seltb_icons::highlight, b.ink,
                                     b.togglePanel(QStringLiteral("highlight")), t.seltb_highlight());
    layout->addWidget(highlight);
    const auto textBar = b.input.styles.textColor ? b.input.styles.textColor : b.colors.lastTextColorHex;
    layout->addWidget(colorBarButton(row, b.panelOpen("textColor"), textBar, seltb_icons::textColor, b.ink,
                                     b.togglePanel(QStringLiteral("textColor")), t.seltb_text_color()));
    // With two or more blocks that can go into a section, "Put in Section" takes the place of
    // "Link", which moves to the second row.
    if (b.input.canMakeSection)
        layout->addWidget(b.button(row, seltb_icons::putInSection, t.seltb_put_in_section(),
                                   b.removeFirst(&SelectionToolbarCommands::putInSection)));
    else
        layout->addWidget(b.button(row, seltb_icons::link, t.seltb_link(), b.skip(&SelectionToolbarCommands::link)));
    // Takes up spare width, so the buttons stay together on the left.
    layout->addStretch(1);
    return row;
}

// The second text row; a mixed selection's leaves out copy and cut (its first row has them).
QWidget *seltbTextRowTwo(const SeltbBuild &b, bool withCopyAndCut) {
    const auto &t = S::current();
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("selToolbarRowMore"));
    auto *layout = seltbRowLayout(row);
    layout->addWidget(seltbGap(4));
    layout->addWidget(b.button(row, seltb_icons::underline, t.seltb_underline(),
                               b.skip(&SelectionToolbarCommands::underline), seltbOn(b.input.active.underline)));
    layout->addWidget(b.button(row, seltb_icons::strikethrough, t.seltb_strikethrough(),
                               b.skip(&SelectionToolbarCommands::strikethrough),
                               seltbOn(b.input.active.strikethrough)));
    if (b.input.canMakeSection)
        layout->addWidget(b.button(row, seltb_icons::link, t.seltb_link(), b.skip(&SelectionToolbarCommands::link)));
    layout->addWidget(seltbGap(4));
    if (withCopyAndCut) {
        layout->addWidget(b.button(row, seltb_icons::copy, t.seltb_copy(), b.skip(&SelectionToolbarCommands::copy)));
        layout->addWidget(b.button(row, seltb_icons::cut, t.seltb_cut(), b.skip(&SelectionToolbarCommands::cut)));
    }
    layout->addWidget(b.button(row, seltb_icons::paste, t.seltb_paste(), b.skip(&SelectionToolbarCommands::paste)));
    layout->addWidget(seltbGap(4));
    // The icon shows the current alignment, while the active look shows whether the panel is open.
    layout->addWidget(b.button(row, seltbAlignIcon(b.input.align), t.seltb_align(), b.togglePanel(QStringLiteral("align")),
                               seltbOn(b.panelOpen("align"))));
    // Only the narrow layout offers these two here, and they come last, where a row that is too
    // wide has to be scrolled to reach them.
    if (b.input.narrowWindow) {
        layout->addWidget(seltbGap(4));
        layout->addWidget(b.button(row, seltb_icons::selectAll, t.seltb_select_all(),
                                   b.skip(&SelectionToolbarCommands::selectAll)));
        layout->addWidget(b.button(row, seltb_icons::pastePlain, t.seltb_paste_plain_text(),
                                   b.skip(&SelectionToolbarCommands::pasteAsPlainText)));
    }
    layout->addStretch(1);
    return row;
}

QWidget *seltbMixedRowOne(const SeltbBuild &b) {
    const auto &t = S::current();
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("selToolbarRowMixed"));
    auto *layout = seltbRowLayout(row);
    // Copying leaves the selection as it is, so the toolbar may stay. Cut and delete take the
    // selected blocks away and remove the toolbar first; in seltbTextRowTwo(), cut keeps it.
    layout->addWidget(b.button(row, seltb_icons::copy, t.seltb_copy(), b.skip(&SelectionToolbarCommands::copy)));
    layout->addWidget(b.button(row, seltb_icons::cut, t.seltb_cut(), b.removeFirst(&SelectionToolbarCommands::cut)));
    layout->addWidget(b.button(row, seltb_icons::deleteSelection, t.seltb_delete_selection(),
                               b.removeFirst(&SelectionToolbarCommands::deleteSelection), seltbTinted(b.danger())));
    // Putting in a section and both side-by-side layouts depend on the same condition, and all of
    // them regroup blocks, so they remove the toolbar first.
    if (b.input.canMakeSection) {
        layout->addWidget(seltbGap(6));
        layout->addWidget(b.button(row, seltb_icons::putInSection, t.seltb_put_in_section(),
                                   b.removeFirst(&SelectionToolbarCommands::putInSection)));
        layout->addWidget(b.button(row, seltb_icons::sideBySideTwo, t.ctxmenu_columns_2(),
                                   b.removeFirst(&SelectionToolbarCommands::sideBySideTwoColumns)));
        layout->addWidget(b.button(row, seltb_icons::sideBySideThree, t.ctxmenu_columns_3(),
                                   b.removeFirst(&SelectionToolbarCommands::sideBySideThreeColumns)));
    }
    layout->addStretch(1);
    return row;
}

// The first row in its scrolling part, with the "More"/"Collapse" toggle 4 px after it.
QWidget *seltbWithToggle(const SeltbBuild &b, QWidget *rowOne) {
    // The toggle stays outside the scrolling part, so it can be reached however far the row is
    // scrolled. The stretch factor gives the remaining width to the row.
    const auto &t = S::current();
    auto *line = new QWidget;
    auto *layout = seltbRowLayout(line);
    layout->addWidget(new SeltbScrollRow(rowOne, line), 1);
    layout->addWidget(seltbGap(4));
    SelectionToolbarController *bar = &b.bar;
    std::weak_ptr<void> alive = b.bar.lifetime();
    // Fixes the icon and tooltip for this build. The tap flips the controller's current value
    // instead of this copy.
    const bool expanded = b.bar.selToolbarExpanded;
    auto *toggle = b.button(
        line, expanded ? seltb_icons::collapse : seltb_icons::more, expanded ? t.seltb_collapse() : t.seltb_more(),
        [bar, alive] {
            if (alive.expired())
                return;
            bar->selToolbarExpanded = !bar->selToolbarExpanded;
            // Collapsing also closes the open panel. Otherwise one could stay open whose button,
            // such as the one for alignment, is in a row no longer shown.
            if (!bar->selToolbarExpanded)
                bar->selToolbarPanel.clear();
            bar->rebuildLayer();
        });
    toggle->setObjectName(QStringLiteral("selToolbarToggle"));
    layout->addWidget(toggle);
    return line;
}

QWidget *seltbAiPanel(const SeltbBuild &b) {
    const auto &t = S::current();
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("selToolbarPanel_ai"));
    auto *layout = seltbRowLayout(row);
    layout->setContentsMargins(0, 4, 0, 2);
    // icon and tip are for display; action is the word passed to the aiWriting command, and it is
    // not translated.
    struct Action {
        char32_t icon;
        QString tip;
        const char *action;
    };
    const std::vector<Action> actions{
        {seltb_icons::aiContinue, t.seltb_ai_continue_writing(), "continueWriting"},
        {seltb_icons::aiRewrite, t.seltb_ai_rewrite(), "rewrite"},
        {seltb_icons::aiTranslate, t.seltb_ai_translate(), "translate"},
        {seltb_icons::aiSummarize, t.seltb_ai_summarize(), "summarize"},
        {seltb_icons::aiExplain, t.seltb_ai_explain(), "explain"},
        {seltb_icons::aiAsk, t.seltb_ai_ask(), "custom"},
    };
    for (const Action &a : actions) {
        // The copies are made anew for each button, because every tap outlives this loop.
        auto c = b.commands;
        SelectionToolbarController *bar = &b.bar;
        std::weak_ptr<void> alive = b.bar.lifetime();
        const QString action = QString::fromLatin1(a.action);
        layout->addWidget(b.button(row, a.icon, a.tip,
                                   [c, bar, alive, action] {
                                       if (!alive.expired()) {
                                           // The panel's name is cleared before the removal, since
                                           // the name lives in the controller and the next toolbar
                                           // would otherwise open with this panel.
                                           bar->selToolbarPanel.clear();
                                           bar->removeSelectionToolbarWys();
                                       }
                                       c->aiWriting(action);
                                   }));
    }
    layout->addStretch(1);
    return row;
}

QWidget *seltbAlignPanel(const SeltbBuild &b) {
    const auto &t = S::current();
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("selToolbarPanel_align"));
    auto *layout = seltbRowLayout(row);
    layout->setContentsMargins(0, 4, 0, 2);
    layout->addStretch(1);
    // Text without an alignment of its own counts as left.
    const QString current = b.input.align.value_or(QStringLiteral("left"));
    struct Choice {
        char32_t icon;
        QString tip;
        const char *align;
    };
    const std::vector<Choice> choices{{seltb_icons::alignLeft, t.seltb_align_left(), "left"},
                                      {seltb_icons::alignCenter, t.seltb_align_center(), "center"},
                                      {seltb_icons::alignRight, t.seltb_align_right(), "right"},
                                      {seltb_icons::alignJustify, t.seltb_justify(), "justify"}};
    // Keeps one choice marked even for a value not listed here: an alignment of "start", for
    // instance, is not known, so left is marked.
    const bool known = current == QLatin1String("left") || current == QLatin1String("center") ||
                       current == QLatin1String("right") || current == QLatin1String("justify");
    for (const Choice &c : choices) {
        const QString align = QString::fromLatin1(c.align);
        auto commands = b.commands;
        auto close = b.closePanel();
        const bool active = known ? current == align : align == QLatin1String("left");
        layout->addWidget(b.button(row, c.icon, c.tip,
                                   [commands, close, align] {
                                       // close is called after the command, and does nothing if
                                       // the command has ended the controller.
                                       commands->setAlign(align);
                                       close();
                                   },
                                   seltbOn(active)));
    }
    layout->addStretch(1);
    return row;
}

// The first eight keys of a palette (its warm column) and the last eight (its cool one).
QStringList seltbPaletteKeys(const ColorPalette &palette, bool warm) {
    // With 16 colours the warm keys are 0 to 7 and the cool ones 8 to 15. A shorter palette
    // overlaps: with 12, the cool keys start at 4, and 4 to 7 stand in both. Up to eight colours,
    // both lists hold the whole palette.
    QStringList keys;
    const int n = int(palette.size());
    for (int i = 0; i < n; ++i)
        if (warm ? i < 8 : i >= n - 8)
            keys << palette[size_t(i)].first;
    return keys;
}

// Serves both colour kinds; highlight selects the palette, the recent list, the active colour and
// the command, which have to stay matched. The spec lives only for this call, and
// buildColorPanel() copies the handler it needs.
QWidget *seltbColorPanel(const SeltbBuild &b, bool highlight) {
    ColorPanelSpec spec;
    spec.palette = highlight ? &highlightColorPalette() : &textColorPalette();
    spec.warmKeys = seltbPaletteKeys(*spec.palette, true);
    spec.coolKeys = seltbPaletteKeys(*spec.palette, false);
    spec.recentHexList = highlight ? b.colors.recentHighlightHexes : b.colors.recentTextColorHexes;
    spec.activeHex = highlight ? b.input.styles.highlight : b.input.styles.textColor;
    spec.localeName = b.input.localeName;
    auto commands = b.commands;
    EditorColorState *colors = &b.colors;
    SelectionToolbarController *bar = &b.bar;
    std::weak_ptr<void> alive = b.bar.lifetime();
    // hex is empty when the clear button was tapped. The command gets it in either case, and is
    // left to treat it as removing the colour.
    spec.onApply = [commands, colors, bar, alive, highlight](const std::optional<QString> &hex) {
        if (highlight)
            commands->highlight(hex);
        else
            commands->textColor(hex);
        if (alive.expired())
            return;
        // Clearing is not remembered: the last used colour and the recent list keep their values,
        // so the bar still offers the former colour.
        if (hex) {
            // The colour state lives as long as the toolbar's controller.
            (highlight ? colors->lastHighlightHex : colors->lastTextColorHex) = *hex;
            EditorColorState::pushRecentColor(highlight ? colors->recentHighlightHexes : colors->recentTextColorHexes,
                                              *hex);
        }
        // The panel's name is cleared before the rebuild, which reads it. In contrast to skip(), a
        // rebuild is needed here, since the panel has to disappear.
        bar->selToolbarPanel.clear();
        bar->setSkipNextToolbar();
        bar->rebuildLayer();
    };
    QWidget *panel = buildColorPanel(spec, b.ink, b.surface);
    panel->setObjectName(highlight ? QStringLiteral("selToolbarPanel_highlight") : QStringLiteral("selToolbarPanel_textColor"));
    return panel;
}

} // namespace

// The shared icon button of the toolbar. A button without onTap is drawn faded, but stays enabled
// in Qt's sense and still shows its tooltip.
QToolButton *toolbarIconButton(QWidget *parent, char32_t icon, const QString &tooltip, const QColor &ink,
                               std::function<void()> onTap, const ToolbarButtonStyle &style) {
    auto *button = new QToolButton(parent);
    QString glyph = MaterialIcons::text(icon);
    button->setText(glyph);
    button->setFont(MaterialIcons::font(18, style.filled));
    button->setToolTip(tooltip);
    // The button's text is an icon glyph, which means nothing to a screen reader, so the tooltip
    // doubles as the accessible name.
    button->setAccessibleName(tooltip);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    button->setMinimumSize(38, 38);
    button->setContentsMargins(1, 1, 1, 1);
    // The first match wins: an explicit icon colour, then full ink for an active button, then 0.85
    // of the ink with a tap and 0.35 without. This must come before onTap is moved away below.
    const QColor color = style.iconColor ? *style.iconColor
                         : style.active  ? ink
                         : onTap         ? seltbAlpha(ink, 0.85)
                                         : seltbAlpha(ink, 0.35);
    const QString background = style.active ? cssColor(seltbAlpha(ink, 0.14)) : QStringLiteral("transparent");
    // An active button keeps 0.14 under the pointer, because the ordinary hover value of 0.08
    // would make it look less active. The pressed rule comes last and so overrides hover, which
    // holds at the same time.
    button->setStyleSheet(QStringLiteral("QToolButton{color:%1;border:none;border-radius:6px;background:%2;margin:1px;}"
                                         "QToolButton:hover{background:%3;}"
                                         "QToolButton:pressed{background:%4;}")
                              .arg(cssColor(color), background, cssColor(seltbAlpha(ink, style.active ? 0.14 : 0.08)),
                                   cssColor(seltbAlpha(ink, 0.12))));
    // A dynamic property, so the state can be read from the plain QToolButton without parsing its
    // style sheet.
    button->setProperty("seltbActive", style.active);
    // An empty function must not be connected, as calling it would throw. With the button as
    // context, the connection ends when the button does.
    if (onTap)
        QObject::connect(button, &QToolButton::clicked, button, [run = std::move(onTap)] { run(); });
    return button;
}

QToolButton *colorBarButton(QWidget *parent, bool active, const std::optional<QString> &hex, char32_t icon,
                            const QColor &ink, std::function<void()> onTap, const QString &tooltip) {
    auto *button = new SeltbColorBarButton(parent, active, seltbHexColor(hex), icon, ink);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setProperty("seltbActive", active);
    // Set only for a colour that parses, in upper case and otherwise as given. In the other cases
    // the property is empty and the bar transparent.
    button->setProperty("seltbBarColor", hex && seltbHexColor(hex) ? QVariant(hex->toUpper()) : QVariant());
    if (onTap)
        QObject::connect(button, &QToolButton::clicked, button, [run = std::move(onTap)] { run(); });
    return button;
}

QToolButton *colorSwatchButton(QWidget *parent, const QString &hex, const QString &label, bool active,
                               const QColor &ink, const QColor &surface, std::function<void()> onTap) {
    const auto fill = seltbHexColor(hex);
    // Returns null for text that is not a colour, so callers have to test the result before adding
    // it to a layout.
    if (!fill)
        return nullptr;
    auto *swatch = new SeltbSwatch(parent, *fill, active, ink, surface, false);
    swatch->setToolTip(label);
    swatch->setAccessibleName(label);
    swatch->setProperty("seltbHex", hex.toUpper());
    swatch->setProperty("seltbActive", active);
    if (onTap)
        QObject::connect(swatch, &QToolButton::clicked, swatch, [run = std::move(onTap)] { run(); });
    return swatch;
}

QToolButton *colorClearButton(QWidget *parent, const QString &tooltip, const QColor &ink, const QColor &surface,
                              std::function<void()> onTap) {
    // Uses the swatch's square form, which ignores the fill and the active state; the surface is
    // passed just to fill the parameter.
    auto *clear = new SeltbSwatch(parent, surface, false, ink, surface, true);
    clear->setObjectName(QStringLiteral("seltbClearColor"));
    clear->setToolTip(tooltip);
    clear->setAccessibleName(tooltip);
    if (onTap)
        QObject::connect(clear, &QToolButton::clicked, clear, [run = std::move(onTap)] { run(); });
    return clear;
}

QString recentColorLabel(const QString &hex, const QString &localeName) {
    // The recent lists hold colours without the number sign, while the name lookups get them with
    // it. Highlight names are tried first, so a colour in both palettes gets its highlight name.
    // Without a name the bare hex text is the label.
    const QString hashed = QStringLiteral("#") + hex;
    if (auto key = getHighlightColorName(hashed))
        return colorLabelFor(*key, localeName);
    if (auto key = getTextColorName(hashed))
        return colorLabelFor(*key, localeName);
    return hex;
}

QWidget *buildColorPanel(const ColorPanelSpec &spec, const QColor &ink, const QColor &surface) {
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 4, 0, 2);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Compares without regard to case, so ffee00 and FFEE00 count as the same colour. Nothing is
    // marked when the selection has no colour.
    const auto isActive = [&spec](const QString &hex) {
        return spec.activeHex && spec.activeHex->compare(hex, Qt::CaseInsensitive) == 0;
    };
    // Each swatch applies its colour, then the panel closes (after the tap has been handled).
    const auto apply = [&spec](std::optional<QString> hex) {
        // The outer lambda holds spec by reference and is used only during this call. The inner
        // one goes into a button, so it copies the handler and the colour and stays valid after
        // spec is gone.
        return [run = spec.onApply, hex] {
            if (run)
                run(hex);
        };
    };
    const auto swatchRow = [&](const std::vector<std::pair<QString, QString>> &entries, bool withClear) {
        auto *row = new QWidget(panel);
        auto *layout = seltbRowLayout(row);
        // Entries whose text is not a colour are skipped, which leaves no hole in the row. The
        // parent is set at once, so no button appears as a window of its own.
        for (const auto &[hex, label] : entries)
            if (QToolButton *s = colorSwatchButton(row, hex, label, isActive(hex), ink, surface, apply(hex)))
                layout->addWidget(s);
        // Clearing passes an empty optional to the same handler as the colours do.
        if (withClear) {
            layout->addWidget(seltbGap(4));
            layout->addWidget(colorClearButton(row, S::current().seltb_clear_formatting(), ink, surface, apply(std::nullopt)));
        }
        layout->addStretch(1);
        return row;
    };
    // Caption, row and divider come and go together, so without recent colours the panel starts
    // with the warm row.
    if (!spec.recentHexList.isEmpty()) {
        auto *caption = new QLabel(S::current().seltb_recent(), panel);
        QFont f = caption->font();
        f.setPointSizeF(10);
        caption->setFont(f);
        caption->setStyleSheet(QStringLiteral("color:%1;background:transparent;padding-left:4px;padding-bottom:2px;")
                                   .arg(cssColor(seltbAlpha(ink, 0.5))));
        column->addWidget(caption);
        std::vector<std::pair<QString, QString>> recent;
        for (const QString &hex : spec.recentHexList)
            recent.emplace_back(hex, recentColorLabel(hex, spec.localeName));
        QWidget *row = swatchRow(recent, false);
        row->setObjectName(QStringLiteral("seltbRecentColors"));
        column->addWidget(row);
        auto *divider = new QFrame(panel);
        divider->setFixedSize(120, 1);
        divider->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(cssColor(seltbAlpha(ink, 0.1))));
        column->addSpacing(3);
        column->addWidget(divider);
        column->addSpacing(3);
    }
    // Takes the place of a missing palette, so the rows below are built in the same way without a
    // separate null case.
    const ColorPalette empty;
    const ColorPalette &palette = spec.palette ? *spec.palette : empty;
    QWidget *warm = swatchRow(buildColorRow(palette, spec.warmKeys, spec.localeName), false);
    warm->setObjectName(QStringLiteral("seltbWarmColors"));
    column->addWidget(warm);
    column->addSpacing(3);
    // Only the last row gets the clear button, so there is one per panel.
    QWidget *cool = swatchRow(buildColorRow(palette, spec.coolKeys, spec.localeName), true);
    cool->setObjectName(QStringLiteral("seltbCoolColors"));
    column->addWidget(cool);
    return panel;
}

QWidget *buildSelectionToolbarRows(const SelectionToolbarRowsInput &input, SelectionToolbarController &bar,
                                   EditorColorState &colors, std::shared_ptr<SelectionToolbarCommands> commands,
                                   const QColor &ink, const QColor &surface) {
    // Null tells the caller that there is nothing to show, and SelectionToolbarFrame then makes no
    // panel. The kind none is accepted and gets the same rows as a text selection.
    if (!commands || (input.kind != SelectionKind::text && input.kind != SelectionKind::mixed &&
                      input.kind != SelectionKind::none))
        return nullptr;
    // The struct refers to input, bar and colors without owning them and ends with this call. The
    // commands are moved in, and from here on must be reached through b.
    const SeltbBuild b{input, bar, colors, std::move(commands), ink, surface};
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("selToolbarRows"));
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const bool expanded = bar.selToolbarExpanded;
    // A mixed selection puts its block actions first and shows both text rows only when expanded.
    // The second goes without copy and cut, which its first row already has. For text, the
    // formatting row is always there and expanding adds just one row.
    if (input.kind == SelectionKind::mixed) {
        column->addWidget(seltbWithToggle(b, seltbMixedRowOne(b)));
        if (expanded) {
            column->addWidget(new SeltbScrollRow(seltbTextRowOne(b), rows));
            column->addWidget(new SeltbScrollRow(seltbTextRowTwo(b, false), rows));
        }
    } else {
        // The toggle belongs to the first row in both cases, so it keeps its place when the
        // toolbar expands.
        column->addWidget(seltbWithToggle(b, seltbTextRowOne(b)));
        if (expanded)
            column->addWidget(new SeltbScrollRow(seltbTextRowTwo(b, true), rows));
    }
    // The open panel comes last.
    if (bar.selToolbarPanel == QLatin1String("highlight"))
        column->addWidget(seltbColorPanel(b, true));
    else if (bar.selToolbarPanel == QLatin1String("textColor"))
        column->addWidget(seltbColorPanel(b, false));
    else if (bar.selToolbarPanel == QLatin1String("align"))
        column->addWidget(seltbAlignPanel(b));
    else if (bar.selToolbarPanel == QLatin1String("ai") && input.aiWriting)
        column->addWidget(seltbAiPanel(b));
    // The result has no parent yet, and the caller takes it over. If the controller still names
    // "ai" while input.aiWriting is false, or holds a name not listed above, the rows come without
    // a panel.
    return rows;
}

} // namespace zd
