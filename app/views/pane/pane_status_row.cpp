/*
 * Builds the status row from two independent halves, a text bar with word count and reading
 * progress and a zoom control with a popover, and passes width, paper colour and floating state on
 * to them. The bar redraws itself from its stored count and the scroll controller it listens to.
 * The zoom control does not change its own zoom: steps, slider, field and reset hand a value to
 * onSetZoom, and the read-out moves when setZoom is called with the result. Setters store their
 * value first and then restyle, as the style methods read the stored state.
 */
#include "views/pane/pane_status_row.h"

#include "folivane/layout/notifiers.h"
#include "l10n/localization_scope.h"
#include "folivane/view/scroll_position.h"
#include "theme/colors.h"
#include "utils/text_stats.h"
#include "views/pane/reading_progress.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace zd {

namespace {
// The width also decides in showPopover to which side the popover opens.
constexpr int kPopoverWidth = 220;
constexpr int kPopoverGap = 6;
} // namespace

// ---- EditorStatusBar

EditorStatusBar::EditorStatusBar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("editorStatusBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_words = new QLabel(this);
    m_words->setObjectName(QStringLiteral("editorStatusWords"));
    m_words->setWordWrap(false);
    m_words->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(m_words);
    m_separator = new QLabel(QStringLiteral("  ·  "), this);
    m_separator->setObjectName(QStringLiteral("editorStatusSeparator"));
    layout->addWidget(m_separator);
    // A box as tall as the font that centres the 24 × 2 bar.
    m_progressBox = new QWidget(this);
    m_progressBox->setObjectName(QStringLiteral("editorReadingBox"));
    auto *box = new QHBoxLayout(m_progressBox);
    box->setContentsMargins(0, 0, 0, 0);
    m_progress = new EditorReadingProgress(m_progressBox);
    box->addWidget(m_progress, 0, Qt::AlignCenter);
    layout->addWidget(m_progressBox);
    // Replaces the initial -1 before the first rebuild, so the text starts at zero words.
    m_count = 0;
    m_words->installEventFilter(this);
    m_progressBox->installEventFilter(this);
    applyStyle();
    rebuild();
}

EditorStatusBar::~EditorStatusBar() {
    *m_alive = false;
    // The timer and the scroll listener both call back into this bar, so both are taken back here.
    // The timer has to be cancelled on the clock that started it.
    if (m_tooltipTimer)
        (m_clock ? *m_clock : Clock::system()).cancelTimer(*m_tooltipTimer);
    if (m_scroll && m_scrollListener)
        m_scroll->removeListener(m_scrollListener);
}

// A pending tooltip timer belongs to the old clock and its id means nothing to the new one, so it
// is cancelled before the clock is swapped.
void EditorStatusBar::setClock(Clock *clock) {
    if (m_tooltipTimer)
        (m_clock ? *m_clock : Clock::system()).cancelTimer(*m_tooltipTimer);
    m_tooltipTimer.reset();
    m_clock = clock;
}

bool EditorStatusBar::eventFilter(QObject *watched, QEvent *event) {
    auto *item = qobject_cast<QWidget *>(watched);
    if (!item || (item != m_words && item != m_progressBox))
        return QWidget::eventFilter(watched, event);
    Clock &clock = m_clock ? *m_clock : Clock::system();
    if (event->type() == QEvent::Enter) {
        if (m_tooltipTimer)
            clock.cancelTimer(*m_tooltipTimer);
        // The callback holds a weak pointer to m_alive, which expires with the bar, so a late call
        // returns before it touches any member.
        m_tooltipTimer = clock.startTimer(kTooltipDelayMs, [this, item, alive = std::weak_ptr<bool>(m_alive)] {
            if (!alive.lock())
                return;
            // The timer has fired: its id is dropped so that a later Leave does not cancel it.
            m_tooltipTimer.reset();
            // Read when it shows: the percentage follows the scroll.
            if (!item->toolTip().isEmpty() && item->isVisible())
                QToolTip::showText(item->mapToGlobal(QPoint(0, item->height())), item->toolTip(), item);
        });
    } else if (event->type() == QEvent::Leave || event->type() == QEvent::MouseButtonPress) {
        if (m_tooltipTimer)
            clock.cancelTimer(*m_tooltipTimer);
        m_tooltipTimer.reset();
    }
    return QWidget::eventFilter(watched, event);
}

QString EditorStatusBar::wordText() const {
    return S::current().pane_word_count(m_count, groupedNumber(m_count));
}

// Takes a fraction from 0 to 1: 0.125 becomes 12.5, plus 0.5 is 13, so the text says 13.
QString EditorStatusBar::readingTooltip(double fraction) {
    // Halves round up.
    const int pct = int(std::floor(fraction * 100 + 0.5));
    return S::current().pane_percent_through_note(pct);
}

void EditorStatusBar::setWordCount(qint64 count) {
    if (count == m_count)
        return;
    m_count = count;
    rebuild();
}

void EditorStatusBar::setScrollController(std::shared_ptr<folivane::ScrollController> controller) {
    if (controller == m_scroll)
        return;
    // The listener id belongs to the old controller, so it is removed before m_scroll is replaced.
    if (m_scroll && m_scrollListener)
        m_scroll->removeListener(m_scrollListener);
    m_scroll = std::move(controller);
    // An id of 0 stands for no listener; the removal here and in the destructor tests for it.
    m_scrollListener = m_scroll ? m_scroll->addListener([this] { rebuild(); }) : 0;
    rebuild();
}

void EditorStatusBar::setPaperColorHex(const QString &hex) {
    m_paperHex = hex;
    // Style comes before rebuild, here and in the other setters, because rebuild() hands the m_ink
    // computed there to the progress bar.
    applyStyle();
    rebuild();
}

void EditorStatusBar::setWindowWidth(double width) {
    if (width == m_windowWidth)
        return;
    m_windowWidth = width;
    applyStyle();
    rebuild();
}

void EditorStatusBar::setFloating(bool floating) {
    if (floating == m_floating)
        return;
    m_floating = floating;
    applyStyle();
    rebuild();
}

void EditorStatusBar::applyStyle() {
    const QColor paper = statusPaperColor(m_paperHex);
    const bool compact = m_windowWidth < 600;
    if (m_floating) {
        m_ink = readableStatusInk(paper);
    } else {
        m_ink = getMutedInkColor(paper);
        m_ink.setAlphaF(compact ? 0.32f : 0.4f);
    }
    const bool narrow = m_windowWidth < 360;
    // Docked text is 10 px from a width of 600 up, 8 px below that and 7 px below 360. Floating
    // text ignores the compact step: 10 px down to 360, then 9 px.
    const int size = !m_floating && compact ? (narrow ? 7 : 8) : (narrow ? 9 : 10);
    QFont font = this->font();
    font.setPixelSize(size);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, m_ink);
    for (QLabel *label : {m_words, m_separator}) {
        label->setFont(font);
        label->setPalette(palette);
    }
    m_progressBox->setFixedHeight(size);
    // Floating, the bar has no tooltips and takes no pointer input.
    setAttribute(Qt::WA_TransparentForMouseEvents, m_floating);
    m_words->setToolTip(m_floating ? QString() : S::current().pane_words_in_this_note());
}

void EditorStatusBar::retranslate() {
    // Both calls are needed: the word count's tooltip is set in applyStyle(), its text and the
    // reading tooltip in rebuild().
    applyStyle();
    rebuild();
}

// Each build reads the count and the scroll offset once.
void EditorStatusBar::rebuild() {
    const bool narrow = m_windowWidth < 360;
    m_words->setText(wordText());
    m_words->setVisible(!narrow);
    // No fraction means there is no progress to show: the separator and the bar are hidden and
    // another look is scheduled. Below a width of 360 the progress bar stands alone, so the
    // separator goes with the words.
    const std::optional<double> fraction = editorReadingFraction(m_scroll.get());
    if (!fraction)
        scheduleRecheck();
    m_separator->setVisible(fraction && !narrow);
    m_progressBox->setVisible(fraction.has_value());
    if (fraction) {
        m_progress->set(*fraction, m_ink);
        m_progressBox->setToolTip(m_floating ? QString() : readingTooltip(*fraction));
    }
}

// The extents are often unknown while a note is first built: one check after the next frame
// shows the bar without any user action.
void EditorStatusBar::scheduleRecheck() {
    // Several rebuilds before the next frame share one check.
    if (m_recheckScheduled)
        return;
    m_recheckScheduled = true;
    folivane::Frames::onNextFrame(this, [this] {
        m_recheckScheduled = false;
        // Calling rebuild() without a fraction would schedule the next check and so run on every
        // frame. A bar hidden by setShowStats(false) is left alone as well.
        if (!isHidden() && editorReadingFraction(m_scroll.get()))
            rebuild();
    });
}

// ---- PageZoomControl

PageZoomControl::PageZoomControl(PageZoomControlConfig config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("pageZoomControl"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_readout = new QToolButton(this);
    m_readout->setObjectName(QStringLiteral("pageZoomReadout"));
    m_readout->setAutoRaise(true);
    m_readout->setCursor(Qt::PointingHandCursor);
    m_readout->setToolTip(S::current().pane_page_zoom_tooltip());
    layout->addWidget(m_readout);
    connect(m_readout, &QToolButton::clicked, this, &PageZoomControl::togglePopover);

    // The popover: title, then minus and plus steps, then the reset link.
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("pageZoomPopover"));
    m_popover->setFrameShape(QFrame::StyledPanel);
    m_popover->setFixedWidth(kPopoverWidth);
    auto *pop = new QVBoxLayout(m_popover);
    auto *head = new QHBoxLayout;
    auto *title = new QLabel(S::current().pane_zoom(), m_popover);
    head->addWidget(title);
    head->addStretch(1);
    m_reset = new QPushButton(S::current().pane_zoom_reset(), m_popover);
    m_reset->setObjectName(QStringLiteral("pageZoomReset"));
    m_reset->setFlat(true);
    m_reset->setCursor(Qt::PointingHandCursor);
    head->addWidget(m_reset);
    pop->addLayout(head);
    auto *steps = new QHBoxLayout;
    m_minus = new QToolButton(m_popover);
    m_minus->setObjectName(QStringLiteral("pageZoomMinus"));
    m_minus->setText(QStringLiteral("−"));
    m_minus->setToolTip(S::current().pane_zoom_out_page());
    m_minus->setFixedSize(30, 30);
    m_plus = new QToolButton(m_popover);
    m_plus->setObjectName(QStringLiteral("pageZoomPlus"));
    m_plus->setText(QStringLiteral("+"));
    m_plus->setToolTip(S::current().pane_zoom_in_page());
    m_plus->setFixedSize(30, 30);
    m_input = new QLineEdit(m_popover);
    m_input->setObjectName(QStringLiteral("page-zoom-input"));
    m_input->setAccessibleName(S::current().pane_zoom_percentage());
    m_input->setAlignment(Qt::AlignCenter);
    m_input->setMaxLength(3);
    // The pattern accepts an empty field too, because QLineEdit holds back editingFinished while
    // its validator finds the text unacceptable; commitInput() then restores the current
    // percentage.
    m_input->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), m_input));
    auto *suffix = new QLabel(QStringLiteral("%"), m_popover);
    steps->setSpacing(6);
    steps->addWidget(m_minus);
    steps->addWidget(m_input, 1);
    steps->addWidget(suffix);
    steps->addWidget(m_plus);
    pop->addLayout(steps);
    // textEdited is sent for the user's typing but not for setText(), so the values written by
    // refresh() and setPct() do not mark the field dirty.
    connect(m_input, &QLineEdit::textEdited, this, [this] { m_inputDirty = true; });
    // editingFinished also comes when the field merely loses focus; without the flag an untouched
    // field would apply its number again.
    connect(m_input, &QLineEdit::editingFinished, this, [this] {
        if (m_inputDirty)
            commitInput();
    });
    // The slider runs on the base-2 logarithm of the percentage, in thousandths.
    m_slider = new QSlider(Qt::Horizontal, m_popover);
    m_slider->setObjectName(QStringLiteral("page-zoom-slider"));
    // On this scale every doubling covers the same distance. With the default limits the range is
    // 4644 (25 %) to 8644 (400 %), and 100 % sits in the middle at 6644.
    m_slider->setRange(int(std::lround(std::log2(minPct()) * 1000)), int(std::lround(std::log2(maxPct()) * 1000)));
    pop->addWidget(m_slider);
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        if (!m_slider->signalsBlocked())
            setPct(pageZoomSnapPercent(std::exp2(value / 1000.0), minPct(), maxPct()));
    });
    auto *labels = new QHBoxLayout;
    labels->setContentsMargins(10, 0, 10, 0);
    // The labels 25, 50, 100, 200 and 400 double each time, so equal stretches between them fit
    // the logarithmic slider at its default limits.
    for (int i = 0, pct = 25; pct <= 400; ++i, pct *= 2) {
        if (i > 0)
            labels->addStretch(1);
        labels->addWidget(new QLabel(QString::number(pct) + QStringLiteral("%"), m_popover));
    }
    pop->addLayout(labels);
    // Steps start from the zoom last given to setZoom(), not from a number still being typed.
    connect(m_minus, &QToolButton::clicked, this, [this] { setPct(stepDown(pct(), minPct())); });
    connect(m_plus, &QToolButton::clicked, this, [this] { setPct(stepUp(pct(), maxPct())); });
    connect(m_reset, &QPushButton::clicked, this, [this] {
        handleReset();
        hidePopover();
    });
    m_popover->installEventFilter(this);
    refresh();
    applyStyle();
}

PageZoomControl::~PageZoomControl() {
    // Disposal closes the popover without telling anyone.
    m_popover->removeEventFilter(this);
    // With notify false, hidePopover() skips both its commit of typed text and the visibility
    // callback.
    hidePopover(false);
}

int PageZoomControl::pct() const { return int(std::lround(m_zoom * 100)); }
// At least 1, which keeps the logarithm for the slider finite and not negative.
int PageZoomControl::minPct() const { return std::max(1, int(std::lround(m_config.minZoom * 100))); }
// Kept above the minimum so that the clamps and the slider have a real range: limits of 1.0 and
// 1.0 give 100 to 101.
int PageZoomControl::maxPct() const { return std::max(int(std::lround(m_config.maxZoom * 100)), minPct() + 1); }

// Integer division drops the last digit. Taking 1 off first makes a full ten move on: 100 gives
// 90, and 95 gives 90 as well. With a minimum of 25, 30 gives 20 and is raised to 25.
int PageZoomControl::stepDown(int pct, int minPct) { return std::max((pct - 1) / 10 * 10, minPct); }
// 95 gives 100, and 100 gives 110.
int PageZoomControl::stepUp(int pct, int maxPct) { return std::min(pct / 10 * 10 + 10, maxPct); }

// The catch range grows with the target: 96 to 104 snaps to 100, 192 to 208 snaps to 200. The
// clamp comes last, since a target can lie outside the allowed range.
int PageZoomControl::pageZoomSnapPercent(double raw, int lowest, int highest) {
    for (const int c : {50, 75, 100, 125, 150, 200})
        if (std::abs(raw - c) <= c * 0.04)
            return std::clamp(c, lowest, highest);
    return std::clamp(int(std::lround(raw)), lowest, highest);
}

void PageZoomControl::setPct(int pct) {
    // Cleared before the callback runs, so closing the popover from inside it does not commit the
    // same text again.
    m_inputDirty = false;
    const int clamped = std::clamp(pct, minPct(), maxPct());
    handleZoom(clamped / 100.0);
    // Written here because refresh() leaves a focused field alone. A typed 900 turns into 400
    // under the default limits.
    m_input->setText(QString::number(clamped));
}

// Text that is no number, such as an empty field, brings back the current percentage and applies
// nothing. A typed 0 is a number and is raised to the minimum by setPct().
void PageZoomControl::commitInput() {
    bool ok = false;
    const int value = m_input->text().trimmed().toInt(&ok);
    if (!ok) {
        m_inputDirty = false;
        m_input->setText(QString::number(pct()));
        return;
    }
    setPct(value);
}

// Takes the zoom as given and does not call onSetZoom, so the callback's owner can call this in
// answer without starting a loop.
void PageZoomControl::setZoom(double zoom) {
    m_zoom = zoom;
    refresh();
}

void PageZoomControl::setCompact(bool compact) {
    m_compact = compact;
    applyStyle();
}

void PageZoomControl::setFloating(bool floating) {
    m_floating = floating;
    applyStyle();
}

void PageZoomControl::setPaperColorHex(const QString &hex) {
    m_paperHex = hex;
    applyStyle();
}

QColor PageZoomControl::idleColor() const {
    const QColor paper = statusPaperColor(m_paperHex);
    if (m_floating)
        return readableStatusInk(paper);
    // Docked, the ink and its two alpha values match those of the status bar's text.
    QColor ink = getMutedInkColor(paper);
    ink.setAlphaF(m_compact ? 0.32f : 0.4f);
    return ink;
}

QColor PageZoomControl::hoverColor() const {
    QColor ink = getHighContrastInkColor(statusPaperColor(m_paperHex));
    ink.setAlphaF(0.85f);
    return ink;
}

void PageZoomControl::applyStyle() {
    const bool small = m_compact && !m_floating;
    QFont f = m_readout->font();
    f.setPixelSize(small ? 8 : 10);
    f.setWeight(small ? QFont::Normal : QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    m_readout->setFont(f);
    // alpha() runs from 0 to 255, so an alpha of 0.4 is written as 102.
    const auto rgba = [](const QColor &c) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    m_readout->setStyleSheet(QStringLiteral("QToolButton{color:%1;background:transparent;border:none;padding:0 2px;}"
                                            "QToolButton:hover{color:%2;}")
                                 .arg(rgba(idleColor()), rgba(hoverColor())));
    // The popover on the paper, its controls in the paper's high-contrast ink.
    const QColor paper = statusPaperColor(m_paperHex);
    const QColor ink = getHighContrastInkColor(paper);
    m_popover->setStyleSheet(QStringLiteral("#pageZoomPopover{background:%1;border-radius:12px;}"
                                            "#pageZoomPopover QLabel, #pageZoomPopover QToolButton, "
                                            "#pageZoomPopover QPushButton{color:%2;}")
                                 .arg(rgba(paper), rgba(ink)));
}

void PageZoomControl::refresh() {
    const QString readout = QString::number(pct()) + QStringLiteral("%");
    m_readout->setText(readout);
    m_readout->setAccessibleName(S::current().pane_zoom_readout(readout));
    m_minus->setEnabled(pct() > minPct());
    m_plus->setEnabled(pct() < maxPct());
    // A field with the focus may hold a half-typed number, which a zoom change must not overwrite.
    if (!m_input->hasFocus())
        m_input->setText(QString::number(pct()));
    // Without the blocker, moving the handle would run setPct() and send a snapped zoom back: a
    // zoom of 103 % would turn into 100 %.
    const QSignalBlocker block(m_slider);
    m_slider->setValue(int(std::lround(std::log2(std::clamp(pct(), minPct(), maxPct())) * 1000)));
}

// m_zoom stays as it is here; the new value shows once setZoom() is called.
void PageZoomControl::handleZoom(double zoom) {
    if (m_config.onSetZoom)
        m_config.onSetZoom(std::clamp(zoom, m_config.minZoom, m_config.maxZoom));
}

void PageZoomControl::handleReset() {
    if (m_config.onSetZoom)
        m_config.onSetZoom(m_config.resetZoom);
}

bool PageZoomControl::popoverOpen() const { return m_open; }

void PageZoomControl::togglePopover() {
    if (m_open)
        hidePopover();
    else
        showPopover();
}

void PageZoomControl::showPopover() {
    if (m_open)
        return;
    // Sized before placing, because the position above the read-out depends on the popover's
    // height.
    m_popover->adjustSize();
    const QPoint topLeft = m_readout->mapToGlobal(QPoint(0, 0));
    const QRect screenLeft = window()->geometry();
    const int right = topLeft.x() + m_readout->width();
    // Too little room between the window's left border and the read-out's right edge: open
    // to the right of the read-out's left edge.
    const bool rightward = m_readout->width() > 0 && right - screenLeft.left() - kPopoverWidth < 0;
    // With a read-out from 700 to 740 the popover normally starts at 520. If the window begins at
    // 600, 740 - 600 - 220 is -80, so it starts at 700 instead.
    const int x = rightward ? topLeft.x() : right - kPopoverWidth;
    const int y = topLeft.y() - kPopoverGap - m_popover->height();
    m_popover->move(x, y);
    m_open = true;
    m_popover->show();
    m_popover->setFocus();
    if (m_config.onPopoverVisibilityChanged)
        m_config.onPopoverVisibilityChanged(true);
}

void PageZoomControl::hidePopover(bool notify) {
    if (!m_open)
        return;
    // Cleared before hide(), whose Hide event reaches eventFilter() and would otherwise enter this
    // method a second time.
    m_open = false;
    // A percentage typed but neither submitted nor left is applied on closing.
    if (m_inputDirty && notify)
        commitInput();
    m_popover->hide();
    if (notify && m_config.onPopoverVisibilityChanged)
        m_config.onPopoverVisibilityChanged(false);
}

// m_open is still true in a Hide event when the popover was closed by something other than
// hidePopover(); that case is caught here so the commit and the callback still happen.
bool PageZoomControl::eventFilter(QObject *watched, QEvent *event) {
    // A click outside the popover or Escape closes it through Qt's popup handling.
    if (watched == m_popover && event->type() == QEvent::Hide && m_open)
        hidePopover(true);
    return QWidget::eventFilter(watched, event);
}

// ---- PaneStatusRow

PaneStatusRow::PaneStatusRow(bool showStats, PageZoomControlConfig zoom, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("paneStatusRow"));
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    // The leading stretch takes up the free width and pushes the items to the end.
    layout->addStretch(1);
    m_bar = new EditorStatusBar(this);
    layout->addWidget(m_bar);
    m_gap = new QWidget(this);
    layout->addWidget(m_gap);
    m_zoom = new PageZoomControl(std::move(zoom), this);
    layout->addWidget(m_zoom);
    setShowStats(showStats);
    applyMetrics();
    applyBackground();
}

// The gap is hidden along with the bar, so the zoom control keeps no empty space before it.
void PaneStatusRow::setShowStats(bool show) {
    m_showStats = show;
    m_bar->setVisible(show);
    m_gap->setVisible(show);
}

void PaneStatusRow::setViewWidth(double width) {
    // Passed on before the early return, because the bar has a further threshold at 360 that this
    // row does not track.
    m_bar->setWindowWidth(width);
    const bool narrow = width < 600;
    if (narrow == m_narrow)
        return;
    m_narrow = narrow;
    applyMetrics();
}

void PaneStatusRow::setPaperColorHex(const QString &hex) {
    m_paperHex = hex;
    m_bar->setPaperColorHex(hex);
    m_zoom->setPaperColorHex(hex);
    applyBackground();
}

// Under the editor the row lies on the paper its inks are made for; floating, the reveal's
// pill is its backdrop.
void PaneStatusRow::applyBackground() {
    setAutoFillBackground(!m_floating);
    QPalette p = palette();
    // The colour is kept up to date while floating too, though it is not painted then, so it is
    // right when the row docks again.
    p.setColor(QPalette::Window, statusPaperColor(m_paperHex));
    setPalette(p);
}

void PaneStatusRow::setFloating(bool floating) {
    if (floating == m_floating)
        return;
    m_floating = floating;
    m_bar->setFloating(floating);
    m_zoom->setFloating(floating);
    applyMetrics();
    applyBackground();
}

// Reads m_narrow and m_floating, so it runs after either changes. New margins make the layout post
// a LayoutRequest, on which PaneStatusDock places a floating row again.
void PaneStatusRow::applyMetrics() {
    layout()->setContentsMargins(10, m_narrow ? 1 : 2, 12, m_narrow ? 2 : 3);
    m_gap->setFixedWidth(m_narrow ? 10 : 14);
    m_zoom->setCompact(m_narrow);
    // Floating, the row shrinks to its content.
    setSizePolicy(m_floating ? QSizePolicy::Maximum : QSizePolicy::Preferred, QSizePolicy::Fixed);
    adjustSize();
}

} // namespace zd
