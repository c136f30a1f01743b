/*
 * Builds a panel for inserting LaTeX and Unicode symbols, with tabs, a search box, a
 * sideways-scrolling row of category chips and a grid of symbol chips. The query, the current tab
 * and the selected category decide what the grid shows; the handlers change that state first and
 * then rebuild the affected parts from it. Symbol chips are created on first use and then kept for
 * reuse, while the category row is replaced on each rebuild. Taps reach the host through its
 * insert callback, and changed favourites through a second one.
 */
#include "views/symbols/symbol_formula_panel.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "utils/date_display.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDateTime>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace zd {

namespace {

// Fits the 24 px category chips plus the 1 px margin the row layouts keep above and below them.
constexpr int kSymbolRowHeight = 26;
constexpr int kSymbolGridMaxHeight = 64;
constexpr int kSymbolChipMinWidth = 36;
constexpr int kSymbolChipHeight = 30;
constexpr int kSymbolChipMaxWidth = 180;
// Room the favourite star needs outside the chip's box. Size hint and painting both use these two
// values, so the star is not cut off at the widget's edge.
constexpr int kStarReachRight = 4;
constexpr int kStarReachTop = 2;
constexpr QRgb kFavoriteStarColor = 0xFFFFB300;

constexpr char32_t kSearchGlyph = 0xE8B6;
constexpr char32_t kCloseGlyph = 0xE5CD;
constexpr char32_t kCalendarGlyph = 0xE935;
constexpr char32_t kClockGlyph = 0xE8B5;
constexpr char32_t kChevronLeftGlyph = 0xE5CB;
constexpr char32_t kChevronRightGlyph = 0xE5CC;

QColor symbolInk(const QColor &ink, double opacity) { return colorWithOpacity(ink, opacity); }

QFont symbolPixelFont(int pixelSize, int weight = QFont::Normal, bool italic = false) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(italic);
    return font;
}

// An icon of the symbol font drawn into a pixmap (a plain letter when the font is missing).
QIcon symbolGlyphIcon(char32_t glyph, int pixelSize, const QColor &colour) {
    // Twice the pixels at a ratio of 2 keeps the icon sharp on dense screens: a 16 px icon holds
    // 32 × 32 pixels, while the painter still works in 16 × 16 coordinates.
    QPixmap pixmap(pixelSize * 2, pixelSize * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(colour);
    // Without the icon font nothing is drawn: the icon stays transparent but still takes up its
    // space.
    if (MaterialIcons::available()) {
        painter.setFont(MaterialIcons::font(pixelSize));
        painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, MaterialIcons::text(glyph));
    }
    painter.end();
    return QIcon(pixmap);
}

// A compact filter chip of a chip row.
class SymbolCategoryChip : public QAbstractButton {
public:
    SymbolCategoryChip(const QString &label, bool selected, const QColor &ink, QWidget *parent)
        : QAbstractButton(parent), m_ink(ink) {
        setText(label);
        setCheckable(true);
        setChecked(selected);
        setCursor(Qt::PointingHandCursor);
        setFont(symbolPixelFont(11));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        return QSize(QFontMetrics(font()).horizontalAdvance(text()) + 16, 24);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isChecked()) {
            painter.setBrush(symbolInk(m_ink, 0.12));
        }
        painter.setPen(QPen(symbolInk(m_ink, isChecked() ? 0.30 : 0.12), 1));
        painter.drawRoundedRect(box, 8, 8);
        painter.setPen(isChecked() ? m_ink : symbolInk(m_ink, 0.70));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_ink;
};

// A chip row: scrolls sideways, and a wheel over it moves it by the wheel's vertical distance.
// The chip row: one line that scrolls sideways. When its chips do not all fit, arrows at
// both ends show that there is more and page through it; the chips never lie under them.
class SymbolChipRowArea : public QScrollArea {
public:
    static constexpr int kArrowWidth = 22;

    SymbolChipRowArea(QWidget *parent, const QColor &ink) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The row keeps its own width instead of being squeezed into the viewport, which is what
        // lets it overflow. In return, whoever sets a row must also resize it.
        setWidgetResizable(false);
        setFixedHeight(kSymbolRowHeight);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
        m_back = makeArrow(kChevronLeftGlyph, -1, ink, QStringLiteral("symbolRowBack"));
        m_forward = makeArrow(kChevronRightGlyph, 1, ink, QStringLiteral("symbolRowForward"));
        QScrollBar *bar = horizontalScrollBar();
        connect(bar, &QScrollBar::rangeChanged, this, [this] { syncArrows(); });
        connect(bar, &QScrollBar::valueChanged, this, [this] { syncArrows(); });
    }

    // Shows or hides the arrows for the row's width of now (call after a new row).
    void syncArrows() {
        // Compares with the full width, not the viewport's, so the answer does not depend on the
        // margins set below. In an area 300 px wide, a 290 px row needs no arrows; a 310 px row
        // gets two margins of 22, leaving a viewport of 256 and a scroll range of 54.
        const bool overflow = widget() && widget()->width() > width();
        const int margin = overflow ? kArrowWidth : 0;
        // Changing the margins resizes the viewport and can bring control back here through the
        // scroll bar's signals; skipping equal values lets that settle.
        if (viewportMargins().left() != margin)
            setViewportMargins(margin, 0, margin, 0);
        m_back->setGeometry(0, 0, kArrowWidth, height());
        m_forward->setGeometry(width() - kArrowWidth, 0, kArrowWidth, height());
        m_back->setVisible(overflow);
        m_forward->setVisible(overflow);
        const QScrollBar *bar = horizontalScrollBar();
        m_back->setEnabled(bar->value() > bar->minimum());
        m_forward->setEnabled(bar->value() < bar->maximum());
        m_back->raise();
        m_forward->raise();
    }

protected:
    void wheelEvent(QWheelEvent *event) override {
        // Touchpads report pixels, which are preferred; an ordinary wheel reports only an angle,
        // usually 120 per notch, and that is used as pixels.
        const int distance = event->pixelDelta().isNull() ? event->angleDelta().y() : event->pixelDelta().y();
        QScrollBar *bar = horizontalScrollBar();
        bar->setValue(std::clamp(bar->value() - distance, bar->minimum(), bar->maximum()));
        // Accepted even at either end of the row, so the wheel does not start scrolling something
        // around the panel instead.
        event->accept();
    }
    void resizeEvent(QResizeEvent *event) override {
        QScrollArea::resizeEvent(event);
        syncArrows();
    }

private:
    QToolButton *makeArrow(char32_t glyph, int direction, const QColor &ink, const QString &name) {
        auto *arrow = new QToolButton(this);
        arrow->setObjectName(name);
        arrow->setAutoRaise(true);
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setIcon(symbolGlyphIcon(glyph, 16, symbolInk(ink, 0.7)));
        arrow->setIconSize(QSize(16, 16));
        arrow->hide();
        // Most of a row's width at a time, so the chip cut at the edge comes whole into view.
        connect(arrow, &QToolButton::clicked, this, [this, direction] {
            QScrollBar *bar = horizontalScrollBar();
            // A viewport of 256 px moves by 192; a very narrow one still moves by 40.
            const int step = std::max(40, viewport()->width() * 3 / 4);
            bar->setValue(std::clamp(bar->value() + direction * step, bar->minimum(), bar->maximum()));
        });
        return arrow;
    }

    QToolButton *m_back = nullptr;
    QToolButton *m_forward = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Texts

namespace SymbolPanelTexts {
// These texts are functions, so the current localization is asked at each call; labels already set
// on widgets keep their old text.
QString favorites() { return S::current().symbols_favorites(); }
QString searchHint() {
    return S::current().symbols_name_keyword_cmd();
}
QString close() { return S::current().symbols_close(); }
QString noFavorites() {
    return S::current().symbols_right_click_a_symbol_to();
}
QString noMatch() { return S::current().symbols_no_match(); }
QString removeFavorite() {
    return S::current().symbols_right_click_to_remove_from();
}
QString addFavorite() {
    return S::current().symbols_right_click_to_add_to();
}
QString date() { return S::current().symbols_date(); }
QString insertDate() {
    return S::current().symbols_insert_current_date();
}
QString time() { return S::current().symbols_time(); }
QString insertTime() {
    return S::current().symbols_insert_current_time();
}
} // namespace SymbolPanelTexts

// ---------------------------------------------------------------------------------------
// SymbolFormulaPanelState

SymbolFormulaPanelState::SymbolFormulaPanelState(SymbolFormulaPanel config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)), m_ink(getSubtleInkColor(m_config.canvasColor)) {
    (void)S::current(); // no panel without translations: raises the missing-translations error
    // Must come before the first grid build, which reads the favourites set to mark the chips.
    resetFavorites(m_config.favoriteIds);
    m_currentTab = std::clamp(m_config.initialTab, 0, 2);
    m_selectedCategory = defaultCategoryFor(m_currentTab);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(0);

    // Header row.
    auto *header = new QWidget(this);
    header->setFixedHeight(30);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);
    m_tabs = new QTabBar(header);
    m_tabs->setObjectName(QStringLiteral("symbolTabs"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->addTab(QString::fromUtf16(u"LaTeX \u2211"));
    m_tabs->addTab(QString::fromUtf16(u"Unicode \u03A9"));
    m_tabs->addTab(QString::fromUtf16(u"\u2605 ") + SymbolPanelTexts::favorites());
    // Set before the currentChanged connection is made further down, so choosing the initial tab
    // does not run the tab handler on a half-built panel.
    m_tabs->setCurrentIndex(m_currentTab);
    m_tabs->setStyleSheet(QStringLiteral("QTabBar::tab{background:transparent;border:none;padding:4px 8px;"
                                         "font-size:12px;color:%1;}"
                                         "QTabBar::tab:selected{color:%2;font-weight:600;border-bottom:2px solid %2;}")
                              .arg(cssColor(symbolInk(m_ink, 0.5)), cssColor(m_ink)));
    // The selected label is drawn semi-bold: room for the widest selection, so no tab is cut.
    {
        QFont bold = symbolPixelFont(12, QFont::DemiBold);
        int width = 0;
        for (int i = 0; i < m_tabs->count(); ++i) {
            // 16 is the style sheet's 8 px padding on both sides and 4 is slack. Labels of 60, 70
            // and 80 px give 210 + 3 × 20 = 270.
            width += QFontMetrics(bold).horizontalAdvance(m_tabs->tabText(i)) + 16 + 4;
        }
        m_tabs->setMinimumWidth(width);
    }
    headerRow->addWidget(m_tabs, 0, Qt::AlignLeft | Qt::AlignVCenter);
    headerRow->addSpacing(8);
    m_search = new QLineEdit(header);
    m_search->setObjectName(QStringLiteral("symbolSearch"));
    m_search->setFixedHeight(28);
    m_search->setMinimumWidth(80);
    m_search->setMaximumWidth(150);
    m_search->setPlaceholderText(SymbolPanelTexts::searchHint());
    m_search->setFont(symbolPixelFont(12));
    m_search->addAction(symbolGlyphIcon(kSearchGlyph, 14, symbolInk(m_ink, 0.5)), QLineEdit::LeadingPosition);
    m_search->setStyleSheet(QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:6px;}")
                                .arg(cssColor(m_config.canvasColor), cssColor(m_ink), cssColor(symbolInk(m_ink, 0.12))));
    headerRow->addWidget(m_search, 1, Qt::AlignVCenter);
    headerRow->addStretch(0);
    // Without a close callback there is no button at all, rather than one that does nothing.
    if (m_config.onClose) {
        m_close = new QToolButton(header);
        m_close->setObjectName(QStringLiteral("symbolClose"));
        m_close->setFixedSize(28, 28);
        m_close->setAutoRaise(true);
        m_close->setIcon(symbolGlyphIcon(kCloseGlyph, 16, symbolInk(m_ink, 0.5)));
        m_close->setIconSize(QSize(16, 16));
        m_close->setToolTip(SymbolPanelTexts::close());
        connect(m_close, &QToolButton::clicked, this, [this] {
            if (m_config.onClose) {
                m_config.onClose();
            }
        });
        headerRow->addWidget(m_close, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    column->addWidget(header);

    // Chip row with its 2 px above and below.
    m_rowSpacerTop = new QWidget(this);
    m_rowSpacerTop->setFixedHeight(2);
    column->addWidget(m_rowSpacerTop);
    m_rowArea = new SymbolChipRowArea(this, m_ink);
    column->addWidget(m_rowArea);
    m_rowSpacerBottom = new QWidget(this);
    m_rowSpacerBottom->setFixedHeight(2);
    column->addWidget(m_rowSpacerBottom);

    // Symbol grid.
    m_gridArea = new QScrollArea(this);
    m_gridArea->setFrameShape(QFrame::NoFrame);
    // Unlike the chip row, the grid follows the viewport's width, so its flow layout wraps the
    // chips and only vertical scrolling is left.
    m_gridArea->setWidgetResizable(true);
    m_gridArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_gridArea->setMaximumHeight(kSymbolGridMaxHeight);
    m_gridArea->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_gridArea->viewport()->setAutoFillBackground(false);
    column->addWidget(m_gridArea);
    // Takes the grid's place when there is nothing to list; buildSymbolGrid shows one of the two
    // and hides the other.
    m_empty = new QLabel(this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(symbolPixelFont(12, QFont::Normal, true));
    m_empty->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(symbolInk(m_ink, 0.35))));
    m_empty->setMinimumHeight(kSymbolChipHeight);
    column->addWidget(m_empty);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString trimmed = text.trimmed();
        // Typing only spaces around the same query changes nothing, so the grid is not rebuilt for
        // it.
        if (trimmed == m_query) {
            return;
        }
        m_query = trimmed;
        buildSymbolGrid();
    });
    connect(m_tabs, &QTabBar::currentChanged, this, &SymbolFormulaPanelState::onTabChanged);

    rebuildRow();
    buildSymbolGrid();
}

SymbolFormulaPanelState::~SymbolFormulaPanelState() {
    // The tab bar goes with the panel; it must no longer call back into a panel being torn down.
    disconnect(m_tabs, nullptr, this, nullptr);
    disconnect(m_search, nullptr, this, nullptr);
}

std::optional<QString> SymbolFormulaPanelState::defaultCategoryFor(int tab) {
    switch (tab) {
    case latexTab:
        return QStringLiteral("templates");
    case unicodeTab:
        return QStringLiteral("unicode_math");
    // The favourites tab has no categories, so nothing is selected there.
    default:
        return std::nullopt;
    }
}

std::vector<SymbolEntry> SymbolFormulaPanelState::getSymbolsForCurrentTab() const {
    std::vector<SymbolEntry> list;
    const std::vector<SymbolEntry> &all = LatexSymbolDatabase::symbols();
    // The sources are tried in a fixed order: a query searches the whole table whatever the tab or
    // category, then come the favourites, then the selected category, and last everything of the
    // tab's kind.
    if (!m_query.isEmpty()) {
        const QString q = m_query.toLower();
        for (const SymbolEntry &entry : all) {
            // Case is ignored and a part of the text is enough: "ALP" finds an entry whose id is
            // "alpha". Keywords are looked at only when display text, inserted text and id have
            // all missed.
            bool hit = entry.display.toLower().contains(q) || entry.insert().toLower().contains(q) ||
                       entry.id.toLower().contains(q);
            for (int i = 0; !hit && i < entry.keywords.size(); ++i) {
                hit = entry.keywords[i].toLower().contains(q);
            }
            if (hit) {
                list.push_back(entry);
            }
        }
        return list;
    }
    if (m_currentTab == favoritesTab) {
        // Walking the table puts favourites in table order, not in the order they were added. A
        // stored id that the table does not know is not shown here, yet it stays in the list
        // handed to the host.
        for (const SymbolEntry &entry : all) {
            if (m_favSet.contains(entry.id)) {
                list.push_back(entry);
            }
        }
        return list;
    }
    if (m_selectedCategory) {
        return LatexSymbolDatabase::getByCategory(*m_selectedCategory);
    }
    // Reached when the selected chip was switched off: the tab then lists all its symbols, LaTeX
    // or Unicode.
    const bool unicode = m_currentTab == unicodeTab;
    for (const SymbolEntry &entry : all) {
        if (entry.isUnicode() == unicode) {
            list.push_back(entry);
        }
    }
    return list;
}

void SymbolFormulaPanelState::onSymbolTap(const SymbolEntry &entry) {
    if (m_config.onInsert) {
        // The flag is true for LaTeX entries and false for Unicode ones, which tells the host
        // which kind of text it is getting.
        m_config.onInsert(entry.insert(), !entry.isUnicode());
    }
}

void SymbolFormulaPanelState::toggleFavorite(const QString &id) {
    // The removal reports whether the id was present, so one call both tests and removes. Set and
    // list must change together: from [a, b, c], toggling b gives [a, c], and toggling it again
    // appends it, giving [a, c, b].
    if (m_favSet.remove(id)) {
        m_localFavIds.removeAll(id);
    } else {
        m_favSet.insert(id);
        m_localFavIds << id;
    }
    // Rebuilt on whichever tab is open: under favourites the chip comes or goes, elsewhere its
    // star changes.
    buildSymbolGrid();
    if (m_config.onFavoritesChanged) {
        m_config.onFavoritesChanged(m_localFavIds);
    }
}

void SymbolFormulaPanelState::onTabChanged(int index) {
    // A tab bar reports -1 when it has no current tab.
    if (index == m_currentTab || index < 0) {
        return;
    }
    m_currentTab = index;
    m_query.clear();
    {
        // Keeps the search box from reporting its own clearing, so the grid is built once, at the
        // end, with the new tab's category already in place.
        const QSignalBlocker blocker(m_search);
        m_search->clear();
    }
    m_selectedCategory = defaultCategoryFor(m_currentTab);
    rebuildRow();
    buildSymbolGrid();
}

void SymbolFormulaPanelState::setFavoriteIds(const QStringList &favoriteIds) {
    // Compares with the list last handed in, which toggleFavorite does not update. A host that
    // passes back the list it got from the callback therefore causes one more rebuild.
    if (favoriteIds == m_config.favoriteIds) {
        return;
    }
    m_config.favoriteIds = favoriteIds;
    resetFavorites(favoriteIds);
    buildSymbolGrid();
}

void SymbolFormulaPanelState::resetFavorites(const QStringList &favoriteIds) {
    // A set beside the ordered list keeps long stored lists linear to read and to look up.
    m_localFavIds.clear();
    m_favSet.clear();
    for (const QString &id : favoriteIds) {
        // The first occurrence of a repeated id decides its place: [a, b, a] becomes [a, b].
        if (!m_favSet.contains(id)) {
            m_favSet.insert(id);
            m_localFavIds << id;
        }
    }
}

void SymbolFormulaPanelState::selectCategory(const QString &id) {
    if (m_selectedCategory == id) {
        m_selectedCategory.reset(); // deselecting the selected chip
    } else {
        m_selectedCategory = id;
    }
    // The chips are checkable and flip on their own when clicked; a new row takes each checked
    // state from the selected category, so at most one is lit.
    rebuildRow();
    buildSymbolGrid();
}

void SymbolFormulaPanelState::rebuildRow() {
    const bool shown = m_currentTab != favoritesTab;
    m_rowSpacerTop->setVisible(shown);
    m_rowArea->setVisible(shown);
    m_rowSpacerBottom->setVisible(shown);
    // Read before the old row is taken out, since that collapses the scroll range and loses the
    // position.
    const int scrolled = m_rowArea->horizontalScrollBar()->value();
    if (QWidget *old = m_rowArea->takeWidget()) {
        // The call may come from the click of a chip inside this very row, so the row must outlive
        // the current event.
        old->deleteLater();
    }
    if (m_currentTab == latexTab) {
        buildCategoryChips();
    } else if (m_currentTab == unicodeTab) {
        buildUnicodeSubHeader();
    }
    // The scroll bar limits the value to its new range, so a shorter row ends up at its end.
    m_rowArea->horizontalScrollBar()->setValue(scrolled);
    // Called directly because a new row of the same width may leave range and value unchanged, and
    // then no signal arrives. It also copes with the favourites tab, where no row is set.
    static_cast<SymbolChipRowArea *>(m_rowArea)->syncArrows();
}

void SymbolFormulaPanelState::buildCategoryChips() {
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("symbolChipRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(4);
    for (const SymbolCategory &category : LatexSymbolDatabase::categories()) {
        // The id prefix alone divides the categories: those starting with "unicode_" go to the
        // Unicode tab's row, the others here.
        if (category.id().startsWith(QLatin1String("unicode_"))) {
            continue;
        }
        auto *chip = new SymbolCategoryChip(category.name(), m_selectedCategory == category.id(), m_ink, row);
        chip->setObjectName(category.id());
        const QString id = category.id();
        connect(chip, &QAbstractButton::clicked, this, [this, id] { selectCategory(id); });
        layout->addWidget(chip);
    }
    m_rowArea->setWidget(row);
    // Must follow setWidget, which switches the background fill on.
    row->setAutoFillBackground(false);
    // The area does not size its content, so the row has to be given its full width here.
    row->resize(row->sizeHint());
}

void SymbolFormulaPanelState::buildUnicodeSubHeader() {
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("symbolChipRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(3);
    for (const SymbolCategory &category : LatexSymbolDatabase::categories()) {
        if (!category.id().startsWith(QLatin1String("unicode_"))) {
            continue;
        }
        auto *chip = new SymbolCategoryChip(category.name(), m_selectedCategory == category.id(), m_ink, row);
        chip->setObjectName(category.id());
        const QString id = category.id();
        connect(chip, &QAbstractButton::clicked, this, [this, id] { selectCategory(id); });
        layout->addWidget(chip);
    }
    // The spacer adds to the layout's own spacing of 3, so 3 more makes a gap of 6 before the
    // clock chips. Between the two clock chips, 1 more makes 4.
    layout->addSpacing(6 - layout->spacing());
    // The clock is read at the tap, so a panel left open inserts the moment of the tap.
    const auto addClockChip = [&](const QString &label, const QString &tip, char32_t glyph, std::function<QString()> now,
                                  const QString &name) {
        auto *chip = new DateTimeChip(label, tip, glyph, m_ink,
                                      [this, now] {
                                          if (m_config.onInsert) {
                                              // False marks the text as plain, the same flag that
                                              // Unicode symbols pass.
                                              m_config.onInsert(now(), false);
                                          }
                                      },
                                      row);
        chip->setObjectName(name);
        layout->addWidget(chip);
    };
    addClockChip(SymbolPanelTexts::date(), SymbolPanelTexts::insertDate(), kCalendarGlyph, [] { return dateText(QDate::currentDate()); },
                 QStringLiteral("symbolDateChip"));
    layout->addSpacing(4 - layout->spacing());
    addClockChip(SymbolPanelTexts::time(), SymbolPanelTexts::insertTime(), kClockGlyph,
                 [] { return timeText(QDateTime::currentDateTime()); }, QStringLiteral("symbolTimeChip"));
    m_rowArea->setWidget(row);
    row->setAutoFillBackground(false);
    row->resize(row->sizeHint());
}

void SymbolFormulaPanelState::buildSymbolGrid() {
    const std::vector<SymbolEntry> entries = getSymbolsForCurrentTab();
    // Grid and flow layout are made on the first call and kept, because the stored chips are
    // children of the grid.
    if (!m_grid) {
        m_grid = new QWidget;
        m_grid->setObjectName(QStringLiteral("symbolGrid"));
        m_flow = new FlowLayout({.itemGap = 2, .lineGap = 2, .centreInLine = true}, m_grid);
        m_gridArea->setWidget(m_grid);
        m_grid->setAutoFillBackground(false); // the panel's own colour shows through
    }
    // Restored at the end, so flipping a favourite far down does not throw the view back to the
    // top.
    const int scrolled = m_gridArea->verticalScrollBar()->value();
    // The chips stay; each rebuild only shows the ones of the view, in table order.
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        // Deletes only the layout's item; the chip belongs to the grid widget and lives on.
        delete item;
    }
    QSet<QString> shown;
    shown.reserve(int(entries.size()));
    for (const SymbolEntry &entry : entries) {
        shown.insert(entry.id);
    }
    // Only chips that drop out of the view are hidden. One that stays is not hidden in between, so
    // it keeps its hover and press state, which hiding would reset.
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it) {
        if (!shown.contains(it.key())) {
            it.value()->hide();
        }
    }
    m_shownChips.clear();
    if (entries.empty()) {
        m_gridArea->hide();
        m_empty->setText(m_currentTab == favoritesTab ? SymbolPanelTexts::noFavorites() : SymbolPanelTexts::noMatch());
        m_empty->show();
        return;
    }
    m_empty->hide();
    m_empty->clear();
    for (const SymbolEntry &entry : entries) {
        const QString id = entry.id;
        SymbolChip *chip = m_chips.value(id);
        if (!chip) {
            // The entry is captured by value because the list it comes from ends with this call,
            // while the chip is kept. The star starts off and is set just below, the same way for
            // new and reused chips.
            chip = new SymbolChip(
                entry, false, m_ink, [this, entry] { onSymbolTap(entry); },
                [this, id] {
                    // Flipping rebuilds the grid: run after the chip's own event has returned.
                    QTimer::singleShot(0, this, [this, id] { toggleFavorite(id); });
                },
                m_grid);
            m_chips.insert(id, chip);
        }
        chip->setFavorite(m_favSet.contains(id));
        m_flow->addWidget(chip);
        chip->show();
        m_shownChips.append(chip);
    }
    // The flow layout was emptied and refilled, so its earlier measurements must be dropped.
    m_flow->invalidate();
    m_gridArea->show();
    m_gridArea->verticalScrollBar()->setValue(scrolled);
}

QList<QAbstractButton *> SymbolFormulaPanelState::rowChips() const {
    QList<QAbstractButton *> chips;
    // Tests visibility relative to the panel, so the answer also holds while the panel itself is
    // not on screen. The date and time chips are not buttons and are therefore left out.
    if (QWidget *row = m_rowArea->widget(); row && m_rowArea->isVisibleTo(this)) {
        chips = row->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
    }
    return chips;
}

QList<SymbolChip *> SymbolFormulaPanelState::symbolChips() const { return m_shownChips; }

QString SymbolFormulaPanelState::emptyMessage() const { return m_empty->isVisibleTo(this) ? m_empty->text() : QString(); }

// ---------------------------------------------------------------------------------------
// SymbolChip

SymbolChip::SymbolChip(const SymbolEntry &entry, bool isFavorite, const QColor &inkColor, std::function<void()> onTap,
                       std::function<void()> onToggleFavorite, QWidget *parent)
    : QWidget(parent), m_entry(entry), m_favorite(isFavorite), m_ink(inkColor), m_onTap(std::move(onTap)),
      m_onToggleFavorite(std::move(onToggleFavorite)), m_tooltipTimer(new QTimer(this)),
      m_longPressTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("chip_") + entry.id);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    m_tooltipTimer->setSingleShot(true);
    m_tooltipTimer->setInterval(kTooltipDelayMs);
    connect(m_tooltipTimer, &QTimer::timeout, this, [this] {
        // Hover and press are checked again when the delay ends, so no tooltip pops up in the
        // middle of a press.
        if (m_hovered && !m_pressed) {
            QToolTip::showText(QCursor::pos(), tooltipMessage(m_entry, m_favorite), this);
        }
    });
    m_longPressTimer->setSingleShot(true);
    m_longPressTimer->setInterval(kLongPressMs);
    connect(m_longPressTimer, &QTimer::timeout, this, [this] {
        // Tells the release that follows that this press has been used, so one long press does not
        // also insert the symbol.
        m_longPressFired = true;
        if (m_onToggleFavorite) {
            m_onToggleFavorite();
        }
    });
}

SymbolChip::~SymbolChip() = default;

QString SymbolChip::tooltipMessage(const SymbolEntry &entry, bool isFavorite) {
    QString first;
    // A template shows its display text with the inserted text on the next line. A Unicode symbol
    // shows its first keyword, or its id when it has none, then the symbol. Other entries show
    // symbol and command side by side. The favourites hint is the last line in each case.
    if (entry.isTemplate) {
        first = entry.display + u'\n' + entry.insert();
    } else if (entry.isUnicode()) {
        first = (entry.keywords.isEmpty() ? entry.id : entry.keywords.first()) + QStringLiteral("  ") + entry.display;
    } else {
        first = entry.display + QStringLiteral("  ") + entry.insert();
    }
    return first + u'\n' + (isFavorite ? SymbolPanelTexts::removeFavorite() : SymbolPanelTexts::addFavorite());
}

QFont SymbolChip::chipFont() const { return symbolPixelFont(m_entry.isTemplate ? 13 : 18); }

QSize SymbolChip::sizeHint() const {
    // A symbol 14 px wide needs 26, is raised to 36 and gives a hint of 40 × 32 with the star's
    // reach; a template of 300 px is held at 180 and gives 184.
    const int textWidth = QFontMetrics(chipFont()).horizontalAdvance(m_entry.display) + 12;
    const int boxWidth = std::clamp(textWidth, kSymbolChipMinWidth, kSymbolChipMaxWidth);
    return QSize(boxWidth + kStarReachRight, kSymbolChipHeight + kStarReachTop);
}

void SymbolChip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, kStarReachTop, width() - kStarReachRight, kSymbolChipHeight);
    if (m_hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(symbolInk(m_ink, 0.08));
        painter.drawRoundedRect(box, 4, 4);
    }
    painter.setFont(chipFont());
    painter.setPen(m_ink);
    const QRectF textBox = box.adjusted(4, 0, -4, 0);
    // Matters for labels whose chip was held at the maximum width: 172 px remain for the text
    // there, and the rest becomes an ellipsis.
    const QString shown = QFontMetrics(chipFont()).elidedText(m_entry.display, Qt::ElideRight, int(textBox.width()));
    painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine, shown);
    if (m_favorite) {
        // An 8 px star at the box's top right, reaching 2 px above and 4 px beyond it.
        const QPointF centre(box.right(), box.top() + 2);
        QPainterPath star;
        // Ten points, 36° apart and starting straight up, alternate between radius 4 for the tips
        // and 1.8 for the notches, which makes a five-pointed star.
        for (int i = 0; i < 10; ++i) {
            const double radius = i % 2 == 0 ? 4.0 : 1.8;
            const double angle = -M_PI / 2 + i * M_PI / 5;
            const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
            i == 0 ? star.moveTo(point) : star.lineTo(point);
        }
        star.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kFavoriteStarColor));
        painter.drawPath(star);
    }
}

void SymbolChip::setFavorite(bool favorite) {
    if (favorite != m_favorite) {
        m_favorite = favorite;
        update();
    }
}

void SymbolChip::hideEvent(QHideEvent *event) {
    // A chip hidden under the pointer gets no leave event.
    m_hovered = false;
    m_pressed = false;
    m_tooltipTimer->stop();
    // A pending long press would otherwise still flip the favourite of a chip that is no longer on
    // view.
    m_longPressTimer->stop();
    QWidget::hideEvent(event);
}

void SymbolChip::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    m_tooltipTimer->start();
    update();
    QWidget::enterEvent(event);
}

void SymbolChip::leaveEvent(QEvent *event) {
    m_hovered = false;
    m_tooltipTimer->stop();
    m_longPressTimer->stop();
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void SymbolChip::mousePressEvent(QMouseEvent *event) {
    // The delay starts only when the pointer enters, so after a press the tooltip stays away until
    // the pointer has left and come back.
    m_tooltipTimer->stop();
    QToolTip::hideText();
    if (event->button() == Qt::RightButton) {
        event->accept();
        // A right click toggles at the press, without waiting for the release. The callback may
        // rebuild the grid this chip sits in, so the panel's callback postpones that until the
        // event is over.
        if (m_onToggleFavorite) {
            m_onToggleFavorite();
        }
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_longPressFired = false;
        m_longPressTimer->start();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SymbolChip::mouseReleaseEvent(QMouseEvent *event) {
    // A left release with no remembered press is no tap, for instance when the chip was hidden in
    // between and the press was forgotten.
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    m_longPressTimer->stop();
    event->accept();
    // A tap needs a release inside the chip before the long press fired; dragging off the chip
    // cancels it.
    if (!m_longPressFired && rect().contains(event->position().toPoint()) && m_onTap) {
        m_onTap();
    }
}

bool SymbolChip::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        // The chip shows its own tooltip after its own delay.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// ---------------------------------------------------------------------------------------
// DateTimeChip

DateTimeChip::DateTimeChip(QString label, QString tooltip, char32_t icon, const QColor &inkColor,
                           std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_label(std::move(label)), m_icon(icon), m_ink(inkColor), m_onTap(std::move(onTap)) {
    // Uses Qt's ordinary tooltip with its standard delay, unlike the symbol chips, which time
    // their own.
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize DateTimeChip::sizeHint() const {
    // From left to right: 6 margin, 12 icon, 3 gap, label, 6 margin. A 30 px label gives 57, and
    // painting starts it at 21 with 57 - 27 = 30 px of room.
    return QSize(6 + 12 + 3 + QFontMetrics(symbolPixelFont(11)).horizontalAdvance(m_label) + 6, 24);
}

void DateTimeChip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(symbolInk(m_ink, 0.08));
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    // Without the icon font its place stays empty and the label does not move, so the size hint
    // holds either way.
    if (MaterialIcons::available()) {
        painter.setFont(MaterialIcons::font(12));
        painter.setPen(symbolInk(m_ink, 0.6));
        painter.drawText(QRectF(6, 0, 12, height()), Qt::AlignCenter, MaterialIcons::text(m_icon));
    }
    painter.setFont(symbolPixelFont(11));
    painter.setPen(m_ink);
    painter.drawText(QRectF(21, 0, width() - 27, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

void DateTimeChip::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        event->accept(); // the release comes here
        return;
    }
    QWidget::mousePressEvent(event);
}

void DateTimeChip::mouseReleaseEvent(QMouseEvent *event) {
    // No press flag is needed: the widget that accepted the press also receives its release, so
    // only the position has to be checked.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        m_onTap();
    }
    // Runs after the callback, so the callback must not delete this chip on the spot; rebuildRow
    // keeps to that by deleting old rows later.
    QWidget::mouseReleaseEvent(event);
}

} // namespace zd
