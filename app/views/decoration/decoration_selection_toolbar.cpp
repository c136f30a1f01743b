/*
 * Shows a bar of action buttons near the selected decoration, with at most one side panel open.
 * New inputs pass through rebuildBody(), syncPanels() and place() in that order, because placing
 * needs the bar's height and the panels that exist by then. A click goes to onButton(), which
 * either calls the host or changes m_open through toggle(). The widget covers its whole parent, so
 * place() also cuts its mask down to the bar and the panel. Host callbacks may delete the toolbar,
 * which is why the panel callbacks hold a weak pointer to m_alive.
 */
#include "views/decoration/decoration_selection_toolbar.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "views/decoration/color_swatch_panel.h"
#include "views/decoration/decoration_panel_frame.h"
#include "views/decoration/hover_tooltip.h"
#include "views/decoration/opacity_slider_panel.h"
#include "views/decoration/sticker_style_segmented.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

constexpr double kRowGap = 4;
constexpr double kGap = 8;
// Wider than kGap, to set the delete button apart from its neighbours.
constexpr double kDeleteGap = 20;

// The code point to draw from the icon font. The colour button has two, as it can stand for a
// filter instead.
char32_t iconOf(DecorationSelectionToolbar::Button b, bool filter) {
    using B = DecorationSelectionToolbar::Button;
    switch (b) {
    case B::edit: return 0xF097;
    case B::color: return filter ? 0xE427 : 0xE40A;
    case B::opacity: return 0xE91C;
    case B::anchor: return 0xF10D;
    case B::bringForward: return 0xE883;
    case B::sendBackward: return 0xE882;
    case B::duplicate: return 0xE14D;
    case B::remove: return 0xE92E;
    }
    return 0;
}

// Ends up in the object names of the buttons, such as "decoTool-delete" for remove, so a change
// here breaks lookups by name.
QString buttonName(DecorationSelectionToolbar::Button b) {
    using B = DecorationSelectionToolbar::Button;
    switch (b) {
    case B::edit: return QStringLiteral("edit");
    case B::color: return QStringLiteral("color");
    case B::opacity: return QStringLiteral("opacity");
    case B::anchor: return QStringLiteral("anchor");
    case B::bringForward: return QStringLiteral("bringForward");
    case B::sendBackward: return QStringLiteral("sendBackward");
    case B::duplicate: return QStringLiteral("duplicate");
    case B::remove: return QStringLiteral("delete");
    }
    return QString();
}

} // namespace

// ---------------------------------------------------------------- the button

ToolbarButton::ToolbarButton(char32_t icon, QColor color, bool filled, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_color(std::move(color)), m_filled(filled) {
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the button when the mouse enters or leaves, which the hover tint in
    // paintEvent() relies on.
    setAttribute(Qt::WA_Hover);
    // The keyboard stays with the layer (Delete, Command+D) or the open panel's field.
    setFocusPolicy(Qt::NoFocus);
}

void ToolbarButton::mousePressEvent(QMouseEvent *event) {
    // Taken before the base class runs, since its release handler emits clicked and the slot
    // connected to that asks for the modifiers.
    m_modifiers = event->modifiers();
    QAbstractButton::mousePressEvent(event);
}

void ToolbarButton::mouseReleaseEvent(QMouseEvent *event) {
    // Added to those of the press, so a Shift held at either end of the click counts.
    m_modifiers |= event->modifiers();
    QAbstractButton::mouseReleaseEvent(event);
}

void ToolbarButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(decorationInkAt(m_color, isDown() ? 0.08 : 0.05));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    p.setFont(MaterialIcons::font(18, m_filled));
    p.setPen(m_color);
    p.drawText(rect(), Qt::AlignCenter, MaterialIcons::text(m_icon));
}

// ---------------------------------------------------------------- the toolbar

DecorationSelectionToolbar::DecorationSelectionToolbar(DecorationSelectionToolbarInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("decorationSelectionToolbar"));
    setAttribute(Qt::WA_NoSystemBackground);
    if (parent)
        setGeometry(parent->rect());
    // Builds the body, which the fade effect further down is attached to. The argument is a copy,
    // so m_inputs is not moved into itself.
    setInputs(m_inputs);
    // The body fades in and slides up by a tenth of its height; the panels appear at once.
    m_entranceT = 0.0;
    m_entrance = new QVariantAnimation(this);
    m_entrance->setDuration(150);
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    m_entrance->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_entrance, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_entranceT = v.toDouble();
        if (m_body) {
            // rebuildBody() may have replaced the body in mid-animation. The new one has no
            // effect, so the cast gives null and it shows at full strength while still sliding.
            if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(m_body->graphicsEffect()))
                fade->setOpacity(m_entranceT);
        }
        place();
    });
    connect(m_entrance, &QVariantAnimation::finished, this, [this] {
        m_entranceT = 1.0;
        // Qt deletes the effect when it is taken off, and the body is painted directly again.
        if (m_body)
            m_body->setGraphicsEffect(nullptr);
        place();
    });
    if (m_body) {
        auto *fade = new QGraphicsOpacityEffect(m_body);
        // Starts at 0 so that the bar does not flash at full strength before the first animation
        // step.
        fade->setOpacity(0.0);
        m_body->setGraphicsEffect(fade);
    }
    place();
    m_entrance->start();
}

DecorationSelectionToolbar::~DecorationSelectionToolbar() {
    *m_alive = false;
    // Runs while m_inputs and m_alive still exist: the weak pointers in the panel callbacks have
    // not expired yet, so text a panel stores on its way out still reaches the host.
    closePanelWidgets();
    // The host hears false only if it was told true before, so an open text overlay is not left
    // reported after the toolbar is gone.
    if (m_textOverlayReported) {
        m_textOverlayReported = false;
        if (m_inputs.onTextOverlayActiveChanged)
            m_inputs.onTextOverlayActiveChanged(false);
    }
}

QString DecorationSelectionToolbar::duplicateTooltip() {
    return S::current().decoration_tb_duplicate() + QStringLiteral(" (") + QStringLiteral("⌘D") + QLatin1Char(')');
}

QString DecorationSelectionToolbar::tooltipOf(Button b) const {
    const auto &t = S::current();
    switch (b) {
    case Button::edit: return t.decoration_tb_edit();
    case Button::color: return m_inputs.colorButtonIsFilter ? t.decoration_tb_filter() : t.decoration_tb_color();
    case Button::opacity: return t.decoration_tb_opacity();
    case Button::anchor: return m_inputs.isAnchored ? t.decoration_tb_anchor_to_text() : t.decoration_tb_float_on_page();
    case Button::bringForward: return t.decoration_tb_bring_forward();
    case Button::sendBackward: return t.decoration_tb_send_backward();
    case Button::duplicate: return duplicateTooltip();
    case Button::remove: return t.decoration_tb_delete();
    }
    return QString();
}

// Opacity, the two order buttons and delete are always present; the others depend on the inputs,
// and duplicate on whether the host gave a callback. The first button gets no gap, delete gets 20
// and the rest 8.
QList<DecorationSelectionToolbar::ToolbarItem> DecorationSelectionToolbar::toolbarItems() const {
    QList<Button> shown;
    if (m_inputs.showEdit)
        shown << Button::edit;
    if (m_inputs.showColorButton)
        shown << Button::color;
    shown << Button::opacity;
    if (m_inputs.showAnchorToggle)
        shown << Button::anchor;
    shown << Button::bringForward << Button::sendBackward;
    if (m_inputs.onDuplicate)
        shown << Button::duplicate;
    shown << Button::remove;
    QList<ToolbarItem> items;
    for (qsizetype i = 0; i < shown.size(); ++i)
        items.append({shown[i], i == 0 ? 0.0 : shown[i] == Button::remove ? kDeleteGap : kGap});
    return items;
}

double DecorationSelectionToolbar::rowWidth(const Row &row) {
    double w = 0;
    for (qsizetype i = 0; i < row.size(); ++i)
        w += kButton + (i == 0 ? 0.0 : row[i].gapBefore);
    return w;
}

// Fills rows from the left first, which gives the number of rows needed, then tries to share the
// buttons out evenly over that many.
QList<DecorationSelectionToolbar::Row> DecorationSelectionToolbar::splitRows(const QList<ToolbarItem> &items, double maxWidth) {
    QList<Row> rows;
    Row current;
    double used = 0;
    for (const ToolbarItem &item : items) {
        const double add = kButton + (current.isEmpty() ? 0.0 : item.gapBefore);
        // An empty row takes its button whatever the width, so a very narrow viewport gives rows
        // of one button and no empty rows.
        if (!current.isEmpty() && used + add > maxWidth) {
            rows.append(current);
            current = Row{item};
            // The gap before this button is dropped, as it now starts a row.
            used = kButton;
        } else {
            current.append(item);
            used += add;
        }
    }
    if (!current.isEmpty())
        rows.append(current);
    if (rows.size() < 2)
        return rows;
    // Rows of even length when they fit.
    const qsizetype n = items.size();
    const qsizetype r = rows.size();
    // Rounds up: 8 buttons that wrapped as 7 + 1 give k = (8 + 2 - 1) / 2 = 4, so 4 + 4.
    const qsizetype k = (n + r - 1) / r;
    QList<Row> even;
    for (qsizetype i = 0; i < n; i += k)
        even.append(items.mid(i, k));
    // Even rows can still be too wide, as gaps differ, or come out fewer than r; the first split
    // is then kept.
    if (even.size() == r && std::all_of(even.begin(), even.end(), [&](const Row &row) { return rowWidth(row) <= maxWidth; }))
        return even;
    return rows;
}

// The inner max keeps the upper bound from falling below 8, which std::clamp does not allow. A
// limit of -20 in a narrow viewport therefore gives 8.
double DecorationSelectionToolbar::clampFloor(double value, double limit) { return std::clamp(value, 8.0, std::max(8.0, limit)); }

double DecorationSelectionToolbar::computePanelVerticalTop(double h, double toolbarTop, double available) const {
    const double th = m_toolbarHeight;
    const double below = toolbarTop + th + 4;
    const double above = toolbarTop - 4 - h;
    double top;
    // The same test as in place(), so this knows whether the bar stands above the target. The
    // panel then goes to the bar's far side, away from the target, unless that side lacks room.
    // With the bar at 100 and h = 40, above is 56.
    if (m_inputs.targetRect.top() >= th + 46)
        top = above < 8 ? below : above;
    else
        top = below + h <= available - 8 ? below : above;
    return std::clamp(top, 8.0, std::max(8.0, available - h - 8));
}

std::pair<std::optional<double>, double> DecorationSelectionToolbar::sidePanelPlacement(double w, double h, double viewportWidth,
                                                                                        double available) const {
    const QRectF &t = m_inputs.targetRect;
    // Free width on each side of the target, less the 8 px margin to the viewport's edge.
    const double right = viewportWidth - t.right() - 8;
    const double left = t.left() - 8;
    std::optional<double> x;
    // Prefers the right when the panel and its 10 px gap fit there and the left is no roomier. In
    // a viewport 800 wide, with a target from 300 to 400 and w = 200, right is 392 and left 292,
    // so x is 410. When neither side fits, x stays empty and placePanel() uses the space above or
    // below.
    if (right >= w + 10 && right >= left)
        x = t.right() + 10;
    else if (left >= w + 10)
        x = t.left() - 10 - w;
    // Centred on the target's middle, then kept 8 px inside the viewport; a panel taller than that
    // starts at 8.
    const double top = std::clamp(t.center().y() - h / 2, 8.0, std::max(8.0, available - h - 8));
    return {x, top};
}

bool DecorationSelectionToolbar::isStickyPicker() const {
    return m_inputs.colorPurpose == DecorationColorPurpose::stickyBg || m_inputs.colorPurpose == DecorationColorPurpose::stickyText;
}

// Read both when the colour panel is made and when place() works out its height, so the two agree
// on the extra row.
bool DecorationSelectionToolbar::showStyleRow() const {
    return m_inputs.isIconSticker && !isStickyPicker() && !m_inputs.colorButtonIsFilter;
}

QSizeF DecorationSelectionToolbar::viewport() const {
    // A size given by the host wins; otherwise the window's size counts, not that of the parent
    // this widget covers.
    if (m_inputs.viewportSize)
        return *m_inputs.viewportSize;
    if (const QWidget *w = window())
        return QSizeF(w->size());
    return QSizeF(size());
}

// Null when the current inputs do not show that button. The pointers change whenever the body is
// rebuilt, so do not hold on to them.
ToolbarButton *DecorationSelectionToolbar::button(Button b) const { return m_buttons.value(int(b)); }
HoverTooltip *DecorationSelectionToolbar::tooltip(Button b) const { return m_tooltips.value(int(b)); }

void DecorationSelectionToolbar::setInputs(DecorationSelectionToolbarInputs inputs) {
    m_inputs = std::move(inputs);
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    scheduleTextOverlayReconcile();
    rebuildBody();
    syncPanels();
    place();
}

void DecorationSelectionToolbar::scheduleTextOverlayReconcile() {
    // Queued before a panel made now asks for the focus after the frame: the host suspends the
    // editor's input (which takes the focus from everything over the editor) first, and the
    // panel's field takes the focus after that.
    std::weak_ptr<bool> alive = m_alive;
    // m_open is read when the timer fires, not now, so a panel opened and closed again before that
    // causes no report.
    QTimer::singleShot(0, this, [this, alive] {
        if (!alive.expired())
            reconcileTextOverlay();
    });
}

void DecorationSelectionToolbar::rebuildBody() {
    const QColor panel = decorationPanelColor(m_inputs.paperColorHex);
    const QColor ink = getHighContrastInkColor(panel);
    const QList<ToolbarItem> items = toolbarItems();
    // The 32 is made of the 8 px padding at each end of the bar and an 8 px margin to each edge of
    // the viewport.
    const QList<Row> rows = splitRows(items, viewport().width() - 32);
    // The body is made anew only when what it shows changed, so a hover or a press in flight
    // survives the rebuilds of every layout pass.
    QString signature = ink.name(QColor::HexArgb) + panel.name(QColor::HexArgb) + (m_inputs.isAnchored ? u'A' : u'a');
    // Row breaks are part of the signature too, as a new viewport width can wrap the same buttons
    // differently.
    for (const Row &row : rows) {
        signature += QLatin1Char('|');
        for (const ToolbarItem &item : row)
            signature += QString::number(int(item.button)) + (m_inputs.colorButtonIsFilter ? u'f' : u'c');
    }
    const double r = double(rows.size());
    // For two rows this is two buttons, one 4 px gap and 12 px of padding, of which 6 is the top
    // margin where y starts below.
    m_toolbarHeight = r * kButton + (r - 1) * kRowGap + 12;
    if (m_body && m_body->property("zdSignature").toString() == signature)
        return;
    if (m_body) {
        m_body->hide();
        // Not deleted at once, because this can run inside a click of one of the body's own
        // buttons when the host answers with new inputs.
        m_body->deleteLater();
    }
    // The entries belong to the old body and would dangle once it is deleted.
    m_buttons.clear();
    m_tooltips.clear();
    double widest = 0;
    for (const Row &row : rows)
        widest = std::max(widest, rowWidth(row));
    auto *content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    content->setFixedSize(int(widest + 16), int(m_toolbarHeight));
    double y = 6;
    for (const Row &row : rows) {
        double x = 8;
        for (qsizetype i = 0; i < row.size(); ++i) {
            const Button b = row[i].button;
            if (i > 0)
                x += row[i].gapBefore;
            auto *btn = new ToolbarButton(iconOf(b, m_inputs.colorButtonIsFilter), ink, b == Button::anchor && m_inputs.isAnchored);
            btn->setObjectName(QStringLiteral("decoTool-") + buttonName(b));
            btn->setAccessibleName(tooltipOf(b));
            auto *tip = new HoverTooltip(tooltipOf(b), btn, content);
            // The tooltip widget is given the button, so it is the one that takes the place in the
            // row.
            tip->setGeometry(int(x), int(y), 36, 36);
            connect(btn, &QAbstractButton::clicked, this, [this, b, btn] {
                // Shift counts if it was seen during the click or is down now, which also covers
                // clicks not made with the mouse.
                onButton(b, btn->clickModifiers() | QGuiApplication::keyboardModifiers());
            });
            m_buttons.insert(int(b), btn);
            m_tooltips.insert(int(b), tip);
            x += kButton;
        }
        y += kButton + kRowGap;
    }
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("decorationToolbarBody"));
    // Kept on the body itself, so a signature cannot outlive the body it describes.
    m_body->setProperty("zdSignature", signature);
    auto *layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    m_frost = decorationPanelFrost(content, ink, panel, m_body);
    layout->addWidget(m_frost);
    // Fixed now instead of by a later layout pass, because place() reads the width right after
    // this.
    m_body->setFixedSize(content->size());
    m_bodyContent = content;
    // A child added to a parent that is already visible stays hidden until it is shown.
    m_body->show();
}

void DecorationSelectionToolbar::onButton(Button b, Qt::KeyboardModifiers mods) {
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    switch (b) {
    case Button::edit:
        // Stamps and photos have panels of their own here and take precedence; the host's onEdit
        // serves only the remaining kinds.
        if (m_inputs.isStamp)
            toggle(Panel::stamp);
        else if (m_inputs.canPolaroid)
            toggle(Panel::polaroid);
        else if (m_inputs.onEdit)
            m_inputs.onEdit();
        break;
    case Button::color: toggle(Panel::color); break;
    case Button::opacity: toggle(Panel::opacity); break;
    case Button::anchor:
        if (m_inputs.onToggleAnchor)
            m_inputs.onToggleAnchor(m_inputs.isAnchored);
        break;
    case Button::bringForward:
        if (m_inputs.onBringForward)
            m_inputs.onBringForward(shift);
        break;
    case Button::sendBackward:
        if (m_inputs.onSendBackward)
            m_inputs.onSendBackward(shift);
        break;
    case Button::duplicate:
        if (m_inputs.onDuplicate)
            m_inputs.onDuplicate();
        break;
    case Button::remove:
        if (m_inputs.onDelete)
            m_inputs.onDelete();
        break;
    }
}

void DecorationSelectionToolbar::toggleOpacityPanel() { toggle(Panel::opacity); }
void DecorationSelectionToolbar::toggleColorPanel() { toggle(Panel::color); }
void DecorationSelectionToolbar::toggleStampPanel() { toggle(Panel::stamp); }
void DecorationSelectionToolbar::togglePolaroidPanel() { toggle(Panel::polaroid); }

void DecorationSelectionToolbar::toggle(Panel panel) {
    // The open panel's own button closes it, while another button swaps panels in one step.
    // Callers that mean to close must check m_open first, or this would open the panel.
    m_open = m_open == panel ? Panel::none : panel;
    scheduleTextOverlayReconcile();
    syncPanels();
    place();
}

// With keep set, the panel that m_open names survives and the others go.
void DecorationSelectionToolbar::closePanelWidgets(bool keep) {
    const auto drop = [](QWidget *w) {
        if (!w)
            return;
        w->hide();
        // Deferred because a panel can be dropped from inside its own callback, as when a picked
        // colour closes the colour panel.
        w->deleteLater();
    };
    if (m_opacityPanel && !(keep && m_open == Panel::opacity))
        drop(std::exchange(m_opacityPanel, nullptr));
    if (m_colorPanel && !(keep && m_open == Panel::color))
        drop(std::exchange(m_colorPanel, nullptr));
    if (m_stampPanel && !(keep && m_open == Panel::stamp)) {
        // Text typed and not yet flushed is stored as the panel goes.
        StampEditPanel *panel = std::exchange(m_stampPanel, nullptr);
        // The member is already null here, so if storing the text leads the host back into
        // setInputs(), this panel is not found and dropped a second time.
        panel->aboutToRemove();
        drop(panel);
    }
    if (m_polaroidPanel && !(keep && m_open == Panel::polaroid)) {
        PolaroidEditPanel *panel = std::exchange(m_polaroidPanel, nullptr);
        panel->aboutToRemove();
        drop(panel);
    }
}

// Brings the widgets in line with m_open. A panel that is already there gets new inputs and is not
// made again, so a drag or typing in it can go on while the host sends updates.
void DecorationSelectionToolbar::syncPanels() {
    closePanelWidgets(true);
    const QColor panel = decorationPanelColor(m_inputs.paperColorHex);
    const QColor ink = getHighContrastInkColor(panel);
    std::weak_ptr<bool> alive = m_alive;
    switch (m_open) {
    case Panel::none: break;
    case Panel::opacity: {
        // These callbacks are copied from m_inputs, so the open panel needs setInputs() to get
        // later ones. The other panels' callbacks look into m_inputs when they run.
        OpacitySliderPanelInputs in{panel, ink, m_inputs.currentOpacity, m_inputs.onOpacityChanged, m_inputs.onOpacityChangeEnd};
        if (m_opacityPanel) {
            m_opacityPanel->setInputs(std::move(in));
        } else {
            m_opacityPanel = new OpacitySliderPanel(std::move(in), this);
            m_opacityPanel->show();
        }
        break;
    }
    case Panel::color: {
        if (m_colorPanel) {
            // Starts from what the panel holds and replaces the three colours only, which leaves
            // its own callbacks in place.
            DecorationColorSwatchPanelInputs sw = m_colorPanel->swatchPanel()->state().inputs();
            sw.tintColorHex = m_inputs.tintColorHex;
            sw.bgColorHex = m_inputs.bgColorHex;
            sw.textColorHex = m_inputs.textColorHex;
            m_colorPanel->swatchPanel()->setInputs(std::move(sw));
            // There is no style row unless showStyleRow() held when the panel was made.
            if (m_colorPanel->styleRow())
                m_colorPanel->styleRow()->setOutline(m_inputs.stickerOutline);
            break;
        }
        ColorPickerPanelInputs in;
        in.panelColor = panel;
        in.inkColor = ink;
        in.paperColorHex = m_inputs.paperColorHex;
        in.colorPurpose = m_inputs.colorPurpose;
        in.tintColorHex = m_inputs.tintColorHex;
        in.bgColorHex = m_inputs.bgColorHex;
        in.textColorHex = m_inputs.textColorHex;
        in.showStyleRow = showStyleRow();
        in.stickerOutline = m_inputs.stickerOutline;
        in.onPick = [this, alive](const DecorationColorPickResult &result) {
            if (alive.expired())
                return;
            if (m_inputs.onColorPicked)
                m_inputs.onColorPicked(result);
            // Checked again because the host's callback may have deleted the toolbar. The test of
            // m_open matters too: if the host already closed the panel, toggling would open it
            // again.
            if (!alive.expired() && m_open == Panel::color)
                toggle(Panel::color);
        };
        in.onStyle = [this, alive](bool outline) {
            if (!alive.expired() && m_inputs.onStickerStyleChanged)
                m_inputs.onStickerStyleChanged(outline);
        };
        m_colorPanel = new ColorPickerPanel(std::move(in), this);
        m_colorPanel->show();
        break;
    }
    case Panel::stamp: {
        // Without a receiver for the finished values there is nothing to edit for, so no panel is
        // made.
        if (!m_inputs.onStampApply)
            break;
        StampEditPanelInputs in;
        in.paperColorHex = m_inputs.paperColorHex;
        in.text = m_inputs.stampText;
        in.shape = m_inputs.stampShape;
        in.font = m_inputs.stampFont;
        in.pos = m_inputs.stampTextPos;
        in.ink = m_inputs.stampInk;
        in.onCommit = [this, alive](const StampEditValues &v) {
            if (!alive.expired() && m_inputs.onStampApply)
                m_inputs.onStampApply(v);
        };
        in.onPreview = [this, alive](const StampEditValues &v) {
            if (!alive.expired() && m_inputs.onStampPreview)
                m_inputs.onStampPreview(v);
        };
        in.onCancel = [this, alive] {
            if (alive.expired())
                return;
            // The preview goes first, so the decoration shows its stored look again before the
            // panel closes.
            if (m_inputs.onStampPreviewClear)
                m_inputs.onStampPreviewClear();
            if (!alive.expired() && m_open == Panel::stamp)
                toggle(Panel::stamp);
        };
        if (m_stampPanel) {
            m_stampPanel->setInputs(std::move(in));
        } else {
            m_stampPanel = new StampEditPanel(std::move(in), this);
            m_stampPanel->show();
        }
        break;
    }
    // Follows the same steps as the stamp panel, with the preview cleared on cancel and the panel
    // closed only if it is still the open one.
    case Panel::polaroid: {
        if (!m_inputs.onPolaroidApply)
            break;
        PolaroidEditPanelInputs in;
        in.paperColorHex = m_inputs.paperColorHex;
        in.caption = m_inputs.polaroidCaption;
        in.frameOn = m_inputs.isPolaroid;
        in.filter = m_inputs.polaroidFilter;
        in.onCommit = [this, alive](const PolaroidEditValues &v) {
            if (!alive.expired() && m_inputs.onPolaroidApply)
                m_inputs.onPolaroidApply(v);
        };
        in.onPreview = [this, alive](const PolaroidEditValues &v) {
            if (!alive.expired() && m_inputs.onPolaroidPreview)
                m_inputs.onPolaroidPreview(v);
        };
        in.onCancel = [this, alive] {
            if (alive.expired())
                return;
            if (m_inputs.onPolaroidPreviewClear)
                m_inputs.onPolaroidPreviewClear();
            if (!alive.expired() && m_open == Panel::polaroid)
                toggle(Panel::polaroid);
        };
        if (m_polaroidPanel) {
            m_polaroidPanel->setInputs(std::move(in));
        } else {
            m_polaroidPanel = new PolaroidEditPanel(std::move(in), this);
            m_polaroidPanel->show();
        }
        break;
    }
    }
}

// Tries a place beside the target with hBeside; failing that, centres the panel on the bar and
// puts it above or below with hNext. The body must exist by now, as its position is read.
void DecorationSelectionToolbar::placePanel(QWidget *panel, double w, double hBeside, double hNext, double available) {
    const QSizeF vp = viewport();
    const auto [left, top] = sidePanelPlacement(w, hBeside, vp.width(), available);
    if (left) {
        panel->move(int(std::lround(*left)), int(std::lround(top)));
    } else {
        const double c = m_body->x() + m_body->width() / 2.0;
        const double x = clampFloor(c - w / 2, vp.width() - w - 8);
        // m_bodyTop is the bar's resting place without the entrance slide, so a panel does not
        // move along with it.
        panel->move(int(std::lround(x)), int(std::lround(computePanelVerticalTop(hNext, m_bodyTop, available))));
    }
    panel->raise();
}

void DecorationSelectionToolbar::place() {
    const QSizeF vp = viewport();
    const double W = vp.width(), H = vp.height();
    const double h = m_toolbarHeight;
    const double bw = m_body ? m_body->width() : 0;
    const QRectF &t = m_inputs.targetRect;
    // The 46 is the 38 px gap over the target plus the 8 px edge margin. With a bar 48 high and a
    // target top at 200, the bar goes to 114; a target top under 94 sends it 14 px below the
    // target instead.
    double top = t.top() >= h + 46 ? t.top() - 38 - h : t.bottom() + 14;
    top = std::clamp(top, 8.0, std::max(8.0, H - 8));
    const double left = clampFloor(t.center().x() - bw / 2, W - bw - 8);
    // During the entrance the body stands lower by the rest of its slide.
    const double slide = (1.0 - m_entranceT) * 0.1 * double(m_body ? m_body->height() : 0);
    m_bodyTop = std::lround(top);
    if (m_body)
        m_body->move(int(std::lround(left)), int(std::lround(top + slide)));
    // The heights passed here and below are fixed numbers, not measured ones, so they have to be
    // changed along with the panels' layouts.
    if (m_opacityPanel)
        placePanel(m_opacityPanel, OpacitySliderPanel::kWidth, 40, 40, H);
    if (m_colorPanel) {
        const double beside = isStickyPicker() ? 290 : 244;
        // Above or below the bar the style row adds 70, making 314; beside the target the panel is
        // placed with 244.
        const double next = isStickyPicker() ? 290 : 244 + (showStyleRow() ? 70 : 0);
        placePanel(m_colorPanel, ColorPickerPanel::kWidth, beside, next, H);
    }
    if (m_stampPanel)
        placePanel(m_stampPanel, StampEditPanel::kWidth, 322, 322, H);
    if (m_polaroidPanel)
        placePanel(m_polaroidPanel, PolaroidEditPanel::kWidth, 286, 286, H);
    // Qt takes an empty region as no mask at all, and the widget would then catch every click over
    // its parent. A single pixel stands in for nothing.
    setMask(inputRegion().isEmpty() ? QRegion(0, 0, 1, 1) : inputRegion());
    emit inputRegionChanged();
}

// The union of the bar and the open panel in this widget's coordinates; clicks outside it fall
// through to what lies beneath.
QRegion DecorationSelectionToolbar::inputRegion() const {
    QRegion r;
    if (m_body)
        r += m_body->geometry();
    for (QWidget *w : {static_cast<QWidget *>(m_opacityPanel.data()), static_cast<QWidget *>(m_colorPanel.data()),
                       static_cast<QWidget *>(m_stampPanel.data()), static_cast<QWidget *>(m_polaroidPanel.data())})
        if (w)
            r += w->geometry();
    return r;
}

void DecorationSelectionToolbar::reconcileTextOverlay() {
    // Only the stamp and photo panels have a text field, so opening opacity or colour is not
    // reported.
    const bool active = m_open == Panel::stamp || m_open == Panel::polaroid;
    if (active == m_textOverlayReported)
        return;
    // Set before the call, so a callback that leads back here sees the new state and does not
    // report it twice.
    m_textOverlayReported = active;
    if (m_inputs.onTextOverlayActiveChanged)
        m_inputs.onTextOverlayActiveChanged(active);
}

} // namespace zd
