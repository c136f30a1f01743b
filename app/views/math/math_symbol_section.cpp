/*
 * Builds a collapsible panel for picking math symbols, with category chips, a search field,
 * recently used symbols, a resizable grid and a form that generates matrices and similar
 * structures. The panel's own fields (query, selected category, open flags, structure kind and
 * sizes) are the single source of state: a click or edit changes a field, and the matching refresh
 * method rebuilds or restyles the widgets from it. Picked symbols and finished structures leave
 * through signals, so the panel itself never edits the formula text. The recent entries and the
 * grid height live in MathSymbolMemory, outside the widget.
 */
#include "views/math/math_symbol_section.h"

#include "core/math/symbol_palette.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "views/math/math_formula_view.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

namespace zd {

namespace {

constexpr int kSymChipTooltipDelayMs = 600;

// Replaces the alpha rather than scaling it, so a colour that was already translucent loses its
// former alpha. The argument is a copy, so the caller's colour stays as it was.
QColor symAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

QFont symFont(int pixelSize, int weight = QFont::Normal, bool italic = false) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(italic);
    return font;
}

// An icon glyph, or its stand-in when the icon font is missing.
void symSetIcon(QLabel *label, char32_t codePoint, const QString &standIn, int size) {
    if (MaterialIcons::available()) {
        label->setFont(MaterialIcons::font(size));
        label->setText(MaterialIcons::text(codePoint));
    } else {
        label->setFont(symFont(size));
        label->setText(standIn);
    }
}

void symSetIcon(QToolButton *button, char32_t codePoint, const QString &standIn, int size) {
    if (MaterialIcons::available()) {
        button->setFont(MaterialIcons::font(size));
        button->setText(MaterialIcons::text(codePoint));
    } else {
        button->setFont(symFont(size));
        button->setText(standIn);
    }
}

constexpr char32_t kSymIconExpanded = 0xE5CF;  // expand_more
constexpr char32_t kSymIconCollapsed = 0xE5CC; // chevron_right
constexpr char32_t kSymIconSearch = 0xE8B6;
constexpr char32_t kSymIconHistory = 0xE889;
constexpr char32_t kSymIconRemove = 0xE15B;
constexpr char32_t kSymIconAdd = 0xE145;

// The header row: a flat button whose whole area toggles the section.
class SymSectionHeader : public QAbstractButton {
public:
    explicit SymSectionHeader(QWidget *parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(100, 22); }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so an override has to exist. It is empty
    // because the child labels draw the chevron and the title; they let mouse presses through to
    // the button.
    void paintEvent(QPaintEvent *) override {}
};

// Runs parallel to kSymBracketLabels: entry i of one belongs to entry i of the other, so "pmatrix"
// is offered as "( )". The loop in buildGenerator walks exactly four of them, so a new pair also
// needs that bound raised.
const QString kSymEnvironments[] = {QStringLiteral("pmatrix"), QStringLiteral("bmatrix"), QStringLiteral("vmatrix"),
                                    QStringLiteral("Bmatrix")};
const QString kSymBracketLabels[] = {QStringLiteral("( )"), QStringLiteral("[ ]"), QStringLiteral("| |"),
                                     QStringLiteral("{ }")};
// The order here is also the order of m_kindChips. refreshGenerator and kindChip match a chip to
// its kind by index alone, so the chips have to be created by walking this array.
constexpr LatexStructureKind kSymKinds[] = {LatexStructureKind::matrix, LatexStructureKind::cases,
                                            LatexStructureKind::aligned, LatexStructureKind::array};

} // namespace

// ---------------------------------------------------------------------------------------
// DialogSymbolChip

DialogSymbolChip::DialogSymbolChip(const SymbolEntry &entry, QString tooltip, QColor ink, QWidget *parent)
    : QAbstractButton(parent), m_entry(entry), m_tooltip(std::move(tooltip)), m_ink(ink) {
    setCursor(Qt::PointingHandCursor);
    // Without this a click would move the keyboard focus to the chip and away from the field the
    // user is typing in.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setFont(symFont(entry.isTemplate ? 10 : 14));
    setText(entry.display);
    m_tipTimer = new QTimer(this);
    m_tipTimer->setSingleShot(true);
    m_tipTimer->setInterval(kSymChipTooltipDelayMs);
    // The pointer may have left in the meantime, hence the second look at m_hovered. The tip opens
    // at the middle of the chip's lower edge.
    connect(m_tipTimer, &QTimer::timeout, this, [this] {
        if (m_hovered) {
            QToolTip::showText(mapToGlobal(QPoint(width() / 2, height())), m_tooltip, this);
        }
    });
}

// Adds 5 pixels on each side of the text, with a floor of 34 by 28 so that single glyphs stay easy
// to hit. A text 12 wide gives 34, one 60 wide gives 70, and one 300 wide is capped at 160 and
// gives 170. paintEvent takes the same 5 pixels off again and elides what does not fit.
QSize DialogSymbolChip::sizeHint() const {
    const QFontMetrics metrics(font());
    const int textWidth = std::min(metrics.horizontalAdvance(m_entry.display), 160);
    return QSize(std::max(34, textWidth + 10), std::max(28, metrics.height() + 2));
}

void DialogSymbolChip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(symAlpha(m_ink, 0.08));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    painter.setPen(m_ink);
    painter.setFont(font());
    const QRect inner = rect().adjusted(5, 1, -5, -1);
    painter.drawText(inner, Qt::AlignCenter, QFontMetrics(font()).elidedText(m_entry.display, Qt::ElideRight, inner.width()));
}

// With WA_Hover set, entering the chip can deliver both an Enter and a HoverEnter event, and
// leaving works likewise. The m_hovered flag lets just the first of each pair act, so the tooltip
// timer is not restarted by the second. Apart from ToolTip, events still go on to the base class,
// which needs them for its button behaviour.
bool DialogSymbolChip::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::Enter:
        if (!m_hovered) {
            m_hovered = true;
            m_tipTimer->start();
            update();
        }
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        if (m_hovered) {
            m_hovered = false;
            m_tipTimer->stop();
            QToolTip::hideText();
            update();
        }
        break;
    case QEvent::ToolTip:
        return true; // our own delay shows it
    default:
        break;
    }
    return QAbstractButton::event(event);
}

// ---------------------------------------------------------------------------------------
// NumberSpinner

NumberSpinner::NumberSpinner(int value, int min, int max, QColor ink, QWidget *parent)
    : QWidget(parent), m_value(value), m_min(min), m_max(max), m_ink(ink) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_minus = new QToolButton(this);
    m_plus = new QToolButton(this);
    symSetIcon(m_minus, kSymIconRemove, QStringLiteral("-"), 16);
    symSetIcon(m_plus, kSymIconAdd, QStringLiteral("+"), 16);
    m_label = new QLabel(this);
    m_label->setFont(symFont(13, QFont::DemiBold));
    m_label->setContentsMargins(6, 0, 6, 0);
    m_label->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(ink)));
    for (QToolButton *button : {m_minus, m_plus}) {
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
    }
    // The buttons only ask for a new value and leave m_value alone; the owner has to answer with
    // setValue. At 3 a click on plus emits 4 while the label still reads 3, until the section
    // stores 4 and refreshGenerator hands it back. An owner that ignores the signal leaves the
    // spinner unchanged.
    connect(m_minus, &QToolButton::clicked, this, [this] {
        if (m_value > m_min) {
            emit changed(m_value - 1);
        }
    });
    connect(m_plus, &QToolButton::clicked, this, [this] {
        if (m_value < m_max) {
            emit changed(m_value + 1);
        }
    });
    row->addWidget(m_minus);
    row->addWidget(m_label);
    row->addWidget(m_plus);
    refresh();
}

// Neither limits the value to the range nor emits changed. The silence lets refreshGenerator call
// it in reply to changed without starting a loop; keeping to the range is up to the caller.
void NumberSpinner::setValue(int value) {
    m_value = value;
    refresh();
}

void NumberSpinner::refresh() {
    m_label->setText(QString::number(m_value));
    m_minus->setEnabled(m_value > m_min);
    m_plus->setEnabled(m_value < m_max);
    // Has to follow the setEnabled calls, since the colour depends on the enabled state: alpha 0.7
    // for a usable button, 0.2 for one at its limit.
    for (QToolButton *button : {m_minus, m_plus}) {
        button->setStyleSheet(QStringLiteral("QToolButton{border:none;color:%1}")
                                  .arg(cssColor(symAlpha(m_ink, button->isEnabled() ? 0.7 : 0.2))));
    }
}

// ---------------------------------------------------------------------------------------
// MathSymbolResizeHandle

MathSymbolResizeHandle::MathSymbolResizeHandle(QColor ink, QWidget *parent) : QWidget(parent), m_ink(ink) {
    setFixedHeight(14);
    setCursor(Qt::SizeVerCursor);
    setToolTip(S::current().math_symbols_resize_tip());
}

void MathSymbolResizeHandle::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(symAlpha(m_ink, 0.18));
    painter.drawRoundedRect(QRectF(width() / 2.0 - 18, height() / 2.0 - 1.5, 36, 3), 2, 2);
}

void MathSymbolResizeHandle::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        // Global coordinates are needed because the handle itself moves as the grid above it grows
        // or shrinks; a position relative to the handle would shift under the pointer during the
        // drag.
        m_lastY = event->globalPosition().y();
    }
}

void MathSymbolResizeHandle::mouseMoveEvent(QMouseEvent *event) {
    if (!m_lastY || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const double y = event->globalPosition().y();
    // Only whole pixels are emitted, and m_lastY advances by just those, so fractions add up
    // instead of getting lost. From 100.0, a move to 100.4 rounds to 0 and leaves m_lastY at 100;
    // a further move to 100.6 rounds to 1, emits 1 and sets m_lastY to 101.
    const int delta = static_cast<int>(std::lround(y - *m_lastY));
    if (delta != 0) {
        m_lastY = *m_lastY + delta;
        emit dragged(delta);
    }
}

void MathSymbolResizeHandle::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        // The first press of the double click has set m_lastY. Clearing it makes mouseMoveEvent
        // ignore movement while the button is still held, which would otherwise change the height
        // that was just reset.
        m_lastY.reset();
        emit reset();
    }
}

// ---------------------------------------------------------------------------------------
// MathSymbolSection

MathSymbolSection::MathSymbolSection(QColor ink, QColor surface, QColor border, QColor danger, QWidget *parent)
    : QWidget(parent), m_ink(ink), m_surface(surface), m_border(border), m_danger(danger) {
    setObjectName(QStringLiteral("mathSymbolSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 1. Header.
    m_header = new SymSectionHeader(this);
    m_header->setObjectName(QStringLiteral("mathSymbolsHeader"));
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, 2, 0, 2);
    headerRow->setSpacing(4);
    m_chevron = new QLabel(m_header);
    m_chevron->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(symAlpha(ink, 0.5))));
    auto *title = new QLabel(S::current().math_symbols_title(), m_header);
    title->setFont(symFont(12, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(symAlpha(ink, 0.6))));
    headerRow->addWidget(m_chevron);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    connect(m_header, &QAbstractButton::clicked, this, [this] {
        m_expanded = !m_expanded;
        refreshExpanded();
    });
    column->addWidget(m_header);

    // Holds everything below the header, so refreshExpanded folds the section by hiding this one
    // widget, and the state of the parts inside survives.
    m_body = new QWidget(this);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    column->addWidget(m_body);

    // 2. Category chips and search.
    auto *chipRow = new QHBoxLayout;
    chipRow->setContentsMargins(0, 4, 0, 4);
    chipRow->setSpacing(6);
    m_categoryScroll = new QScrollArea(m_body);
    m_categoryScroll->setFixedHeight(26);
    m_categoryScroll->setFrameShape(QFrame::NoFrame);
    m_categoryScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_categoryScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The chip strip keeps its natural width instead of being squeezed into the viewport. Both
    // scroll bars are hidden, so the overflow is reached with the wheel through eventFilter.
    m_categoryScroll->setWidgetResizable(false);
    m_categoryScroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    auto *chips = new QWidget;
    chips->setAttribute(Qt::WA_TranslucentBackground);
    auto *chipsRow = new QHBoxLayout(chips);
    chipsRow->setContentsMargins(0, 0, 0, 0);
    chipsRow->setSpacing(3);
    std::vector<SymbolCategory> categories = LatexSymbolDatabase::categories();
    for (const QString &id : mathDialogCategoryIds()) {
        // The id doubles as the caption when no category of the database carries it.
        QString name = id;
        for (const SymbolCategory &category : categories) {
            if (category.id() == id) {
                name = category.name();
            }
        }
        QPushButton *chip = makeChip(name, 10, chips);
        chip->setProperty("categoryId", id);
        chip->setFixedHeight(24);
        // Clicking the selected chip again clears the filter, so at most one category is active
        // and none is a valid state. The chips are restyled and the grid is refilled from the new
        // selection.
        connect(chip, &QPushButton::clicked, this, [this, id] {
            if (m_selectedCategory == id) {
                m_selectedCategory.reset();
            } else {
                m_selectedCategory = id;
            }
            refreshCategories();
            refreshGrid();
        });
        chipsRow->addWidget(chip);
        m_categoryChips << chip;
    }
    // The scroll area does not resize its content here, so the strip has to get its size from its
    // layout before it is handed over.
    chips->adjustSize();
    m_categoryScroll->setWidget(chips);
    // Wheel events arrive at the viewport rather than at the scroll area itself, so the filter is
    // installed there.
    m_categoryScroll->viewport()->installEventFilter(this);
    chipRow->addWidget(m_categoryScroll, 1);

    m_search = new QLineEdit(m_body);
    m_search->setObjectName(QStringLiteral("mathSymbolSearch"));
    m_search->setFixedSize(130, 24);
    m_search->setFont(symFont(11));
    m_search->setPlaceholderText(S::current().math_symbols_search_hint());
    // The wider margin keeps the text clear of the search icon, which is laid over the left end of
    // the field. Without the icon font there is no icon and 2 pixels do.
    m_search->setTextMargins(MaterialIcons::available() ? 16 : 2, 0, 0, 0);
    m_search->setStyleSheet(QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:5px}"
                                           "QLineEdit:focus{border-color:%4}")
                                .arg(cssColor(symAlpha(ink, 0.03)), cssColor(ink), cssColor(symAlpha(ink, 0.12)),
                                     cssColor(symAlpha(ink, 0.3))));
    if (MaterialIcons::available()) {
        auto *icon = new QLabel(m_search);
        symSetIcon(icon, kSymIconSearch, QString(), 13);
        icon->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(cssColor(symAlpha(ink, 0.3))));
        icon->setGeometry(4, 5, 14, 14);
        // Lets a click on the icon reach the line edit beneath it and place the caret.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    {
        QPalette palette = m_search->palette();
        palette.setColor(QPalette::PlaceholderText, symAlpha(ink, 0.3));
        m_search->setPalette(palette);
    }
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString trimmed = text.trimmed();
        // Blanks at either end do not count: going from "a" to "a " leaves the query the same, so
        // the grid is not rebuilt and keeps its scroll position.
        if (trimmed == m_query) {
            return;
        }
        m_query = trimmed;
        // An empty query and a filled one differ in whether the recent row is shown, so the body
        // is refreshed along with the grid.
        refreshBody();
        refreshGrid();
    });
    chipRow->addWidget(m_search);
    body->addLayout(chipRow);

    // 4. Recent row.
    m_recentRow = new QWidget(m_body);
    auto *recentLayout = new QHBoxLayout(m_recentRow);
    recentLayout->setContentsMargins(0, 0, 0, 4);
    recentLayout->setSpacing(4);
    auto *recentIcon = new QLabel(m_recentRow);
    symSetIcon(recentIcon, kSymIconHistory, QString::fromUtf16(u"\u27F2"), 12);
    recentIcon->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(symAlpha(ink, 0.35))));
    auto *recentScroll = new QScrollArea(m_recentRow);
    recentScroll->setFrameShape(QFrame::NoFrame);
    recentScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    recentScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    recentScroll->setFixedHeight(30);
    recentScroll->setWidgetResizable(false);
    recentScroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    recentScroll->viewport()->setAutoFillBackground(false);
    // Created without a parent because setWidget below takes ownership of it.
    m_recentChips = new QWidget;
    m_recentChips->setAttribute(Qt::WA_TranslucentBackground);
    auto *recentChipsRow = new QHBoxLayout(m_recentChips);
    recentChipsRow->setContentsMargins(0, 0, 0, 0);
    recentChipsRow->setSpacing(1);
    recentScroll->setWidget(m_recentChips);
    recentLayout->addWidget(recentIcon);
    recentLayout->addWidget(recentScroll, 1);
    body->addWidget(m_recentRow);

    // The grid.
    m_gridScroll = new QScrollArea(m_body);
    m_gridScroll->setObjectName(QStringLiteral("mathSymbolGrid"));
    m_gridScroll->setFrameShape(QFrame::NoFrame);
    m_gridScroll->setWidgetResizable(true);
    m_gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_gridScroll->setFixedHeight(MathSymbolMemory::symbolPanelHeight());
    // The grid sits on the dialog's own surface.
    m_gridScroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    m_gridScroll->viewport()->setAutoFillBackground(false);
    m_gridContent = new QWidget;
    m_gridContent->setAttribute(Qt::WA_TranslucentBackground);
    auto *gridColumn = new QVBoxLayout(m_gridContent);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    auto *flowHost = new QWidget(m_gridContent);
    FlowLayout::Style flowStyle;
    flowStyle.itemGap = 1;
    flowStyle.lineGap = 1;
    flowStyle.holdHostHeight = true;
    m_gridFlow = new FlowLayout(flowStyle, flowHost);
    m_noMatch = new QLabel(S::current().math_symbols_no_match(), m_gridContent);
    m_noMatch->setFont(symFont(12, QFont::Normal, true));
    m_noMatch->setAlignment(Qt::AlignCenter);
    m_noMatch->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(symAlpha(ink, 0.35))));
    gridColumn->addWidget(flowHost);
    gridColumn->addWidget(m_noMatch, 1);
    gridColumn->addStretch(0);
    m_gridScroll->setWidget(m_gridContent);
    body->addWidget(m_gridScroll);

    m_resize = new MathSymbolResizeHandle(ink, m_body);
    // The handle reports steps, not a height, so each one is added to the remembered value. That
    // value is then read back instead of reusing the sum, so the grid follows whatever height the
    // memory actually holds.
    connect(m_resize, &MathSymbolResizeHandle::dragged, this, [this](int delta) {
        MathSymbolMemory::setSymbolPanelHeight(MathSymbolMemory::symbolPanelHeight() + delta);
        m_gridScroll->setFixedHeight(MathSymbolMemory::symbolPanelHeight());
    });
    connect(m_resize, &MathSymbolResizeHandle::reset, this, [this] {
        MathSymbolMemory::setSymbolPanelHeight(MathSymbolMemory::kDefaultPanelHeight);
        m_gridScroll->setFixedHeight(MathSymbolMemory::symbolPanelHeight());
    });
    body->addWidget(m_resize);

    // 3. The structure generator, in place of the recent row, grid and handle.
    m_generator = buildGenerator();
    body->addWidget(m_generator);

    // The first filling has to wait until all parts exist: refreshRecent calls refreshBody, which
    // touches the recent row, the grid, the handle and the generator.
    refreshCategories();
    refreshRecent();
    refreshGrid();
    refreshBody();
    refreshExpanded();
}

QPushButton *MathSymbolSection::makeChip(const QString &text, int pointSize, QWidget *parent) {
    auto *chip = new QPushButton(text, parent);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setFocusPolicy(Qt::NoFocus);
    styleChip(chip, false, pointSize, 8, 0);
    return chip;
}

// Sets the whole look of a chip from its selected state, so calling it again switches a chip
// either way. The colours fill %1 to %3 in one step; the two numbers then take the lowest marker
// left, padY for %4 and padX for %5. With padX 8 and padY 0 the result is "padding:0px 8px", the
// vertical value first as in CSS.
void MathSymbolSection::styleChip(QPushButton *chip, bool selected, int pointSize, int padX, int padY) {
    chip->setFont(symFont(pointSize, selected ? QFont::DemiBold : QFont::Normal));
    chip->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %3;border-radius:8px;"
                                       "padding:%4px %5px}")
                            .arg(cssColor(selected ? m_ink : symAlpha(m_ink, 0.7)),
                                 selected ? cssColor(symAlpha(m_ink, 0.12)) : QStringLiteral("transparent"),
                                 cssColor(symAlpha(m_ink, selected ? 0.3 : 0.12)))
                            .arg(padY)
                            .arg(padX));
}

void MathSymbolSection::refreshExpanded() {
    symSetIcon(m_chevron, m_expanded ? kSymIconExpanded : kSymIconCollapsed,
               m_expanded ? QString::fromUtf16(u"\u25BE") : QString::fromUtf16(u"\u25B8"), 18);
    m_body->setVisible(m_expanded);
}

void MathSymbolSection::refreshCategories() {
    for (QPushButton *chip : m_categoryChips) {
        // An empty m_selectedCategory matches no chip, so all of them get the plain style.
        const bool selected = m_selectedCategory && chip->property("categoryId").toString() == *m_selectedCategory;
        chip->setChecked(selected);
        styleChip(chip, selected, 10, 8, 0);
    }
}

// The one place that decides what the body shows. An open generator replaces the recent row, grid
// and handle. Otherwise the recent row appears only while nothing is searched for and something
// has been used before. The category and search row is not touched here, so it stays in view in
// both cases. Call this after changing m_generatorOpen, m_query or the recent entries.
void MathSymbolSection::refreshBody() {
    const bool showRecent = !m_generatorOpen && m_query.isEmpty() && !MathSymbolMemory::recentEntries().empty();
    m_recentRow->setVisible(showRecent);
    m_gridScroll->setVisible(!m_generatorOpen);
    m_resize->setVisible(!m_generatorOpen);
    m_generator->setVisible(m_generatorOpen);
}

void MathSymbolSection::refreshRecent() {
    QLayout *row = m_recentChips->layout();
    // takeAt hands over the layout item but not its widget, and deleting the item leaves the
    // widget alive, so both are deleted. The loop ends when takeAt returns null on the empty row.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const SymbolEntry *entry : MathSymbolMemory::recentEntries()) {
        auto *chip = new DialogSymbolChip(*entry, mathRecentChipTooltip(*entry), m_ink, m_recentChips);
        chip->setObjectName(QStringLiteral("mathRecentChip"));
        connect(chip, &QAbstractButton::clicked, this, [this, chip] { choose(chip->entry()); });
        row->addWidget(chip);
    }
    // As with the category strip, the content of this scroll area has to be sized by hand after
    // its chips change.
    m_recentChips->adjustSize();
    // The first entry remembered makes the row appear, so its visibility is worked out again.
    refreshBody();
}

// Rebuilds the chips from the current query and category. Chips from the previous filling are
// deleted, so pointers obtained from gridChips do not outlast a call of this method.
void MathSymbolSection::refreshGrid() {
    while (QLayoutItem *item = m_gridFlow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::vector<const SymbolEntry *> entries = mathDialogGridEntries(m_query, m_selectedCategory);
    QWidget *host = m_gridFlow->parentWidget();
    for (const SymbolEntry *entry : entries) {
        auto *chip = new DialogSymbolChip(*entry, mathGridChipTooltip(*entry), m_ink, host);
        chip->setObjectName(QStringLiteral("mathGridChip"));
        connect(chip, &QAbstractButton::clicked, this, [this, chip] { choose(chip->entry()); });
        m_gridFlow->addWidget(chip);
    }
    // Exactly one of the two is visible: the chips, or the message that nothing matches.
    host->setVisible(!entries.empty());
    m_noMatch->setVisible(entries.empty());
    // A new result list starts at its top instead of at the scroll position of the old one.
    m_gridScroll->verticalScrollBar()->setValue(0);
}

// Shared by the recent and the grid chips. An entry that stands for the structure generator opens
// the form and emits nothing; the text to insert follows later through structureChosen. Other
// entries leave at once through symbolChosen.
void MathSymbolSection::choose(const SymbolEntry &entry) {
    if (opensStructureGenerator(entry)) {
        openStructureGenerator();
        return;
    }
    // The chip may go away with a rebuild the choice causes: pass a copy.
    const SymbolEntry copy = entry;
    emit symbolChosen(copy);
}

QList<DialogSymbolChip *> MathSymbolSection::gridChips() const {
    QList<DialogSymbolChip *> chips;
    for (int i = 0; i < m_gridFlow->count(); ++i) {
        if (auto *chip = qobject_cast<DialogSymbolChip *>(m_gridFlow->itemAt(i)->widget())) {
            chips << chip;
        }
    }
    return chips;
}

QList<DialogSymbolChip *> MathSymbolSection::recentChips() const {
    QList<DialogSymbolChip *> chips;
    QLayout *row = m_recentChips->layout();
    for (int i = 0; i < row->count(); ++i) {
        if (auto *chip = qobject_cast<DialogSymbolChip *>(row->itemAt(i)->widget())) {
            chips << chip;
        }
    }
    return chips;
}

QPushButton *MathSymbolSection::categoryChip(const QString &id) const {
    for (QPushButton *chip : m_categoryChips) {
        if (chip->property("categoryId").toString() == id) {
            return chip;
        }
    }
    return nullptr;
}

// Turns vertical wheel movement over the category strip into horizontal scrolling. Pixel deltas
// are preferred where the device reports them, otherwise the wheel angle is used. With the bar at
// 200, a delta of -120 moves it to 320, or to its maximum if that is smaller. Returning true keeps
// the viewport from handling the same event again.
bool MathSymbolSection::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_categoryScroll->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const int delta = wheel->pixelDelta().isNull() ? wheel->angleDelta().y() : wheel->pixelDelta().y();
        QScrollBar *bar = m_categoryScroll->horizontalScrollBar();
        bar->setValue(std::clamp(bar->value() - delta, bar->minimum(), bar->maximum()));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- structure generator

QString MathSymbolSection::structureLabel(LatexStructureKind kind) {
    switch (kind) {
    case LatexStructureKind::matrix:
        return S::current().math_structure_matrix();
    case LatexStructureKind::cases:
        return S::current().math_structure_cases();
    case LatexStructureKind::aligned:
        return S::current().math_structure_aligned();
    case LatexStructureKind::array:
        return S::current().math_structure_array();
    }
    // Reached only for a value outside the four kinds; the caption is then empty.
    return {};
}

QString MathSymbolSection::structurePreviewSource() const {
    // The qualifier is needed: inside the class the plain name finds this method and hides the
    // free function of the same name.
    return zd::structurePreviewSource(m_kind, m_rows, m_cols, m_environment);
}

// Creates the form once and returns it hidden. Its controls show their real state only after
// refreshGenerator, which openStructureGenerator runs before the form is shown. The box becomes a
// child of m_body, so that widget has to exist already.
QWidget *MathSymbolSection::buildGenerator() {
    auto *box = new QFrame(m_body);
    box->setObjectName(QStringLiteral("mathStructureGenerator"));
    // The rule is tied to the object name because labels are frames too; a plain QFrame selector
    // would draw the border around each of them as well.
    box->setStyleSheet(QStringLiteral("QFrame#mathStructureGenerator{background:%1;border:1px solid %2;border-radius:6px}")
                           .arg(cssColor(symAlpha(m_ink, 0.03)), cssColor(m_border)));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);

    auto *kinds = new QWidget(box);
    auto *kindFlow = new FlowLayout(4, 4, kinds);
    for (LatexStructureKind kind : kSymKinds) {
        QPushButton *chip = makeChip(structureLabel(kind), 11, kinds);
        // This handler and those of the spinners and bracket chips follow one pattern: store the
        // choice, then let refreshGenerator bring the controls and the preview in line.
        connect(chip, &QPushButton::clicked, this, [this, kind] {
            m_kind = kind;
            refreshGenerator();
        });
        kindFlow->addWidget(chip);
        m_kindChips << chip;
    }
    column->addWidget(kinds);
    column->addSpacing(8);

    auto *options = new QWidget(box);
    auto *optionFlow = new FlowLayout(8, 8, options);
    auto label = [this](const QString &text, QWidget *parent) {
        auto *l = new QLabel(text, parent);
        l->setFont(symFont(12));
        l->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none").arg(cssColor(symAlpha(m_ink, 0.7))));
        return l;
    };
    auto option = [](QWidget *parent) {
        auto *w = new QWidget(parent);
        auto *row = new QHBoxLayout(w);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        return w;
    };
    QWidget *rowsOption = option(options);
    rowsOption->layout()->addWidget(label(S::current().math_structure_rows(), rowsOption));
    m_rowsSpinner = new NumberSpinner(m_rows, 1, 12, m_ink, rowsOption);
    rowsOption->layout()->addWidget(m_rowsSpinner);
    // The range 1 to 12 stands both here and in the spinner's constructor call, so a change of the
    // limit has to be made in both. The same goes for the columns.
    connect(m_rowsSpinner, &NumberSpinner::changed, this, [this](int value) {
        m_rows = std::clamp(value, 1, 12);
        refreshGenerator();
    });
    optionFlow->addWidget(rowsOption);

    m_colsOption = option(options);
    m_colsOption->layout()->addWidget(label(S::current().math_structure_columns(), m_colsOption));
    m_colsSpinner = new NumberSpinner(m_cols, 1, 12, m_ink, m_colsOption);
    m_colsOption->layout()->addWidget(m_colsSpinner);
    connect(m_colsSpinner, &NumberSpinner::changed, this, [this](int value) {
        m_cols = std::clamp(value, 1, 12);
        refreshGenerator();
    });
    optionFlow->addWidget(m_colsOption);

    m_bracketOption = option(options);
    m_bracketOption->layout()->addWidget(label(S::current().math_structure_bracket_style(), m_bracketOption));
    for (int i = 0; i < 4; ++i) {
        QPushButton *choice = makeChip(kSymBracketLabels[i], 11, m_bracketOption);
        const QString environment = kSymEnvironments[i];
        choice->setProperty("environment", environment);
        connect(choice, &QPushButton::clicked, this, [this, environment] {
            m_environment = environment;
            refreshGenerator();
        });
        m_bracketOption->layout()->addWidget(choice);
        m_bracketChoices << choice;
    }
    optionFlow->addWidget(m_bracketOption);
    column->addWidget(options);
    column->addSpacing(8);

    auto *previewBox = new QFrame(box);
    previewBox->setObjectName(QStringLiteral("mathStructurePreviewBox"));
    previewBox->setStyleSheet(QStringLiteral("QFrame#mathStructurePreviewBox{background:%1;border:1px solid %2;"
                                             "border-radius:4px}")
                                  .arg(cssColor(m_surface), cssColor(m_border)));
    auto *previewLayout = new QHBoxLayout(previewBox);
    previewLayout->setContentsMargins(6, 6, 6, 6);
    m_structurePreview = new MathFormulaView(previewBox);
    // Replaces the typesetter's own message, which would speak of LaTeX source that the user of
    // this form did not write.
    m_structurePreview->setErrorText(S::current().math_structure_preview_error());
    m_structurePreview->setErrorColor(m_danger);
    previewLayout->addWidget(m_structurePreview, 0, Qt::AlignCenter);
    column->addWidget(previewBox);
    column->addSpacing(6);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_generatorCancel = new QPushButton(S::current().math_structure_cancel(), box);
    m_generatorCancel->setFont(symFont(12));
    m_generatorCancel->setFlat(true);
    m_generatorCancel->setFocusPolicy(Qt::NoFocus);
    m_generatorCancel->setStyleSheet(
        QStringLiteral("QPushButton{border:none;color:%1;padding:4px 8px}").arg(cssColor(symAlpha(m_ink, 0.5))));
    m_generatorInsert = new QPushButton(S::current().math_structure_insert(), box);
    m_generatorInsert->setFont(symFont(12));
    m_generatorInsert->setFocusPolicy(Qt::NoFocus);
    m_generatorInsert->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:6px;padding:4px 12px;"
                                                    "background:%1;color:%2}")
                                         .arg(cssColor(symAlpha(m_ink, 0.85)), cssColor(m_surface)));
    connect(m_generatorCancel, &QPushButton::clicked, this, &MathSymbolSection::closeStructureGenerator);
    connect(m_generatorInsert, &QPushButton::clicked, this, [this] {
        // The order matters to receivers: the text is built from the current choices first, then
        // the form is closed, and only then is the signal sent. Whoever handles structureChosen
        // therefore finds the section back in its grid view.
        const QString latex = buildLatexStructure(m_kind, m_rows, m_cols, m_environment);
        closeStructureGenerator();
        emit structureChosen(latex);
    });
    buttons->addWidget(m_generatorCancel);
    buttons->addWidget(m_generatorInsert);
    column->addLayout(buttons);
    box->hide();
    return box;
}

// Carries m_kind, m_rows, m_cols and m_environment over to the controls and requests a new
// preview. Setting the spinners does not emit changed, so this can run from within their handlers.
void MathSymbolSection::refreshGenerator() {
    for (int i = 0; i < m_kindChips.size(); ++i) {
        styleChip(m_kindChips[i], kSymKinds[i] == m_kind, 11, 9, 4);
    }
    m_rowsSpinner->setValue(m_rows);
    m_colsSpinner->setValue(m_cols);
    // Only matrix and array offer a column count. For cases and aligned the control is hidden but
    // m_cols is kept, so 5 columns chosen for a matrix are back after a detour through cases.
    const bool hasColumns = m_kind == LatexStructureKind::matrix || m_kind == LatexStructureKind::array;
    m_colsOption->setVisible(hasColumns);
    m_bracketOption->setVisible(m_kind == LatexStructureKind::matrix);
    for (QPushButton *choice : m_bracketChoices) {
        styleChip(choice, choice->property("environment").toString() == m_environment, 11, 6, 0);
    }
    // Quick clicks may start several requests; the view drops results that a later formula has
    // overtaken, so the last choice is the one shown.
    m_structurePreview->setFormula(structurePreviewSource(), true, 14, m_ink);
}

QPushButton *MathSymbolSection::kindChip(LatexStructureKind kind) const {
    for (int i = 0; i < m_kindChips.size(); ++i) {
        if (kSymKinds[i] == kind) {
            return m_kindChips[i];
        }
    }
    return nullptr;
}

QPushButton *MathSymbolSection::bracketChoice(const QString &environment) const {
    for (QPushButton *choice : m_bracketChoices) {
        if (choice->property("environment").toString() == environment) {
            return choice;
        }
    }
    return nullptr;
}

// Kind, sizes and brackets are not reset, so the form reopens with the choices made last. It is
// refreshed before it becomes visible, so no outdated preview appears.
void MathSymbolSection::openStructureGenerator() {
    m_generatorOpen = true;
    refreshGenerator();
    refreshBody();
}

// Used by both cancel and insert. Only the open flag changes; the search text and category still
// apply to the grid that returns.
void MathSymbolSection::closeStructureGenerator() {
    m_generatorOpen = false;
    refreshBody();
}

} // namespace zd
