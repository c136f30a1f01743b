/*
 * Draws the filtered insert items as clickable rows in a scroll area and keeps the highlighted one
 * in view. Every configuration change throws the rows away and builds a new column, while the
 * scroll area and its position stay. Scrolling to the highlight waits for the event loop, because
 * the new rows have no final positions until they are laid out. A click reaches the owner through
 * the onSelect callback, also by way of the event loop.
 */
#include "views/insert/insert_menu_overlay_list.h"

#include "ui/common/material_icons.h"

#include <QEasingCurve>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace zd {

namespace {

QColor insertInkAt(QColor ink, double opacity) {
    ink.setAlphaF(float(opacity));
    return ink;
}

} // namespace

// The label is read once, falling back to the id when the item has no label function. The fixed
// height comes last because sizeHint measures that label in the weight the highlight asks for.
InsertMenuRow::InsertMenuRow(InsertMenuItem item, bool highlighted, QColor ink,
                             std::function<void(const QString &)> onSelect, QWidget *parent)
    : QWidget(parent), m_item(std::move(item)), m_label(m_item.label ? m_item.label() : m_item.id),
      m_highlighted(highlighted), m_ink(std::move(ink)), m_onSelect(std::move(onSelect)) {
    setAccessibleName(m_label);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(sizeHint().height());
}

// Used for measuring as well as painting, so the elided text and the size hint agree with what is
// drawn.
QFont InsertMenuRow::labelFont() const {
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(m_highlighted ? QFont::DemiBold : QFont::Normal);
    return f;
}

// The width is 12 + 18 + 10 + 12 = 52 pixels plus the label. The height is at least 9 + 18 + 9 =
// 36 and grows with a taller font.
QSize InsertMenuRow::sizeHint() const {
    const int line = std::max(kIcon, QFontMetrics(labelFont()).height());
    return {kPadX * 2 + kIcon + kGap + QFontMetrics(labelFont()).horizontalAdvance(m_label), kPadY * 2 + line};
}

void InsertMenuRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_highlighted)
        p.fillRect(rect(), insertInkAt(m_ink, 0.10));
    const QRect iconBox(kPadX, 0, kIcon, height());
    // Without the icon font the box stays blank but keeps its space, so the labels do not shift.
    if (MaterialIcons::available()) {
        p.setFont(MaterialIcons::font(kIcon));
        p.setPen(insertInkAt(m_ink, 0.85));
        p.drawText(iconBox, Qt::AlignCenter, MaterialIcons::text(m_item.icon));
    }
    const QFont f = labelFont();
    p.setFont(f);
    p.setPen(m_ink);
    const int x = kPadX + kIcon + kGap;
    // In a row 248 wide the label starts at 40 and gets 196 pixels. The lower bound of 0 covers
    // rows narrower than the padding.
    const QRect textBox(x, 0, std::max(0, width() - x - kPadX), height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(f).elidedText(m_label, Qt::ElideRight, textBox.width()));
}

void InsertMenuRow::mousePressEvent(QMouseEvent *event) {
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

// A click needs a left press on this row and a left release inside it; dragging off cancels it.
// The deferred call owns copies of the callback and the id, and it is dropped if the row is
// deleted before it runs.
void InsertMenuRow::mouseReleaseEvent(QMouseEvent *event) {
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (!click || !m_onSelect)
        return;
    // The choice closes the list that holds this row: it runs once this event is done.
    QTimer::singleShot(0, this, [onSelect = m_onSelect, id = m_item.id] { onSelect(id); });
}

// The scroll area is made once and must exist before build, which reads its scroll bar and hands
// it the column.
InsertMenuOverlayList::InsertMenuOverlayList(InsertMenuOverlayListConfig config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)) {
    setFocusPolicy(Qt::NoFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    // A slim bar in the list's ink, no arrows.
    QColor handle = m_config.inkColor;
    handle.setAlphaF(0.25f);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background: transparent;}"
                                           "QScrollBar:vertical{background: transparent; width: 6px; margin: 4px 1px;}"
                                           "QScrollBar::handle:vertical{background: %1; border-radius: 2px; min-height: 24px;}"
                                           "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical{height: 0;}"
                                           "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{background: none;}")
                                .arg(handle.name(QColor::HexArgb)));
    outer->addWidget(m_scroll);
    build();
    // The list is new: its highlighted row comes into view after the first frame.
    scheduleRevealHighlighted();
}

InsertMenuOverlayList::~InsertMenuOverlayList() = default;

void InsertMenuOverlayList::setConfig(InsertMenuOverlayListConfig config) {
    // Compared before the old configuration is overwritten. A change of colour or size alone does
    // not scroll to the highlight.
    const bool moved = config.selectedIndex != m_config.selectedIndex || config.query != m_config.query;
    m_config = std::move(config);
    build();
    if (moved)
        scheduleRevealHighlighted();
}

// Null when nothing matches or when selectedIndex lies outside the rows.
InsertMenuRow *InsertMenuOverlayList::highlightedRow() const {
    for (auto *row : m_rows)
        if (row->highlighted())
            return row;
    return nullptr;
}

int InsertMenuOverlayList::preferredHeight() const {
    return std::min(m_contentHeight, int(m_config.maxHeight));
}

// Replaces all rows. Pointers obtained earlier from rows(), highlightedRow() or emptyLabel() must
// not be used after it, since the old column is deleted along the way.
void InsertMenuOverlayList::build() {
    // Saved before the column is swapped and put back at the end, so the list does not jump to the
    // top with each typed letter.
    const int scrollValue = m_scroll->verticalScrollBar()->value();
    m_rows.clear();
    m_empty = nullptr;
    m_gapCount = 0;
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    m_column->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto items = filterInsertMenuItems(m_config.query);
    // A query of blanks alone counts as no query for the group gaps.
    const bool grouped = m_config.query.trimmed().isEmpty();
    if (items.empty()) {
        m_empty = new QLabel(insertMenuNoMatchText(), m_column);
        QFont f = m_empty->font();
        f.setPixelSize(13);
        m_empty->setFont(f);
        QPalette pal = m_empty->palette();
        pal.setColor(QPalette::WindowText, insertInkAt(m_config.inkColor, 0.6));
        m_empty->setPalette(pal);
        m_empty->setContentsMargins(InsertMenuRow::kPadX, 12, InsertMenuRow::kPadX, 12);
        column->addWidget(m_empty);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        auto *row = new InsertMenuRow(items[i], int(i) == m_config.selectedIndex, m_config.inkColor, m_config.onSelect,
                                      m_column);
        m_rows.push_back(row);
        column->addWidget(row);
        // The last item gets no gap even if it ends a group, so no empty strip trails the list.
        if (grouped && items[i].dividerAfter && i + 1 < items.size()) {
            column->addSpacing(kGroupGap);
            ++m_gapCount;
        }
    }
    m_contentHeight = column->sizeHint().height();
    m_column->setFixedHeight(m_contentHeight);
    m_scroll->setWidget(m_column); // deletes the previous column
    setFixedSize(int(m_config.width), preferredHeight());
    // The range is set by hand so that the restored value is clamped against the new content. With
    // 500 pixels of rows in a height of 340 the range is 0 to 160, and an old value of 200 becomes
    // 160.
    m_scroll->verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - preferredHeight()));
    m_scroll->verticalScrollBar()->setValue(scrollValue);
}

void InsertMenuOverlayList::scheduleRevealHighlighted() {
    // Several changes before the timer fires share one reveal, which uses the highlight current at
    // that time.
    if (m_revealScheduled)
        return;
    m_revealScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_revealScheduled = false;
        revealHighlighted();
    });
}

void InsertMenuOverlayList::revealHighlighted() {
    InsertMenuRow *row = highlightedRow();
    if (!row)
        return;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int viewport = preferredHeight();
    // Centres the row as far as the ends allow. A row at 360 with height 36 in a 340 pixel view of
    // 500 pixels gives 360 + 18 - 170 = 208, clamped to 160.
    const int target = std::clamp(row->y() + row->height() / 2 - viewport / 2, 0, std::max(0, m_contentHeight - viewport));
    if (target == bar->value())
        return;
    // Two animations would fight over the bar. Finished ones delete themselves, and the QPointer
    // then reads null instead of dangling.
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    auto *animation = new QVariantAnimation(this);
    m_scrollAnimation = animation;
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->setDuration(120);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, bar, [bar](const QVariant &v) { bar->setValue(v.toInt()); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace zd
