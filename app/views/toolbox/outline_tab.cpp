/*
 * Shows a note's headings as a folding tree, or its to-dos, in one painted scroll list under a bar
 * of controls. OutlineTab keeps the inputs, folds, level filter and mode; a change to one of them
 * ends in rebuild(), which restyles the bar and hands OutlineTabList a fresh set of rows. The list
 * decides nothing about folds or filters: it reports taps through callbacks, and the tab answers
 * by changing its folds or calling the owner's jump functions. restyle() has to run before
 * rebuild(), which draws with the inks it sets.
 */
#include "views/toolbox/outline_tab.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kOtChevron = 0xE5CF;   // expand_more
constexpr char32_t kOtHeadings = 0xE241;  // format_list_bulleted
constexpr char32_t kOtTasks = 0xE834;     // check_box
constexpr char32_t kOtBox = 0xE835;       // check_box_outline_blank
constexpr char32_t kOtFold = 0xE5D6;      // unfold_less
constexpr char32_t kOtUnfold = 0xE5D7;    // unfold_more
constexpr char32_t kOtEmptyTitle = 0xE8EE; // toc

// Pixel size of a heading's text by its level. paintEvent rounds it with lround, so the 12.5 of
// level 3 becomes 13, the size of level 2; the two then differ by weight.
double otTextSize(int level) { return level == 1 ? 14 : level == 2 ? 13 : level == 3 ? 12.5 : 12; }

// A glyph of the icon font, or a plain stand-in while the font is missing.
QString otGlyph(char32_t code, const QString &standIn) { return MaterialIcons::available() ? MaterialIcons::text(code) : standIn; }

// A glyph of the icon font as an icon beside a label; none while the font is missing.
QIcon otGlyphIcon(char32_t code, int pixelSize, const QColor &colour) {
    // A null icon leaves the button with its label alone.
    if (!MaterialIcons::available())
        return QIcon();
    // Twice the pixels at a device ratio of 2 keeps the glyph sharp on dense screens: a 14 px icon
    // has 28 x 28 real pixels, while the painter below still works in 14 x 14 logical ones.
    QPixmap pixmap(pixelSize * 2, pixelSize * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap's content is undefined, so it is cleared before the glyph is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setFont(MaterialIcons::font(pixelSize));
    p.setPen(colour);
    p.drawText(QRectF(0, 0, pixelSize, pixelSize), Qt::AlignCenter, MaterialIcons::text(code));
    return QIcon(pixmap);
}

// The chevron, pointing down, drawn with lines where the icon font is missing.
void otDrawChevron(QPainter &p, const QRect &box, const QColor &colour) {
    if (MaterialIcons::available()) {
        p.setFont(MaterialIcons::font(16));
        p.setPen(colour);
        p.drawText(box, Qt::AlignCenter, MaterialIcons::text(kOtChevron));
        return;
    }
    const QPointF c = QRectF(box).center();
    p.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF{c + QPointF(-4, -2), c + QPointF(0, 2), c + QPointF(4, -2)});
}

// A to-do's box, empty or checked, drawn with lines where the icon font is missing.
void otDrawTaskBox(QPainter &p, const QRect &box, bool checked, const QColor &colour) {
    if (MaterialIcons::available()) {
        p.setFont(MaterialIcons::font(16));
        p.setPen(colour);
        p.drawText(box, Qt::AlignCenter, MaterialIcons::text(checked ? kOtTasks : kOtBox));
        return;
    }
    // A 12 px square centred in the box, whatever the box's height; a task row passes one 18 wide
    // and 40 high.
    const QRectF square(QRectF(box).center() - QPointF(6, 6), QSizeF(12, 12));
    p.setPen(QPen(colour, 1.5));
    p.setBrush(checked ? QBrush(colour) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(square, 2, 2);
    if (checked) {
        const QPointF c = square.center();
        p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF{c + QPointF(-3.5, 0), c + QPointF(-1, 2.5), c + QPointF(3.5, -2.5)});
    }
    // The painter is shared by the rows that follow, so the fill is not left set on it.
    p.setBrush(Qt::NoBrush);
}

} // namespace

// ---- the rows

OutlineTabList::OutlineTabList(QWidget *parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("toolboxOutlineList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the tab's own background show behind the rows.
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setCursor(Qt::PointingHandCursor);
}

// Takes a new set of heading rows. The rows reach their headings through `node`, so the tree they
// were flattened from is kept beside them and lives as long as they are shown. `activeOffset` is
// matched against the visible rows: when the heading at the caret lies inside a folded one, no row
// matches and none is marked.
void OutlineTabList::setHeadings(std::shared_ptr<const std::vector<OutlineNode>> tree, std::vector<OutlineRow> rows, int activeOffset,
                                 QSet<int> collapsed, Colors colors) {
    m_taskMode = false;
    m_tree = std::move(tree);
    m_rows = std::move(rows);
    m_collapsed = std::move(collapsed);
    m_colors = colors;
    m_active = -1;
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (m_rows[size_t(i)].node->item.offset == activeOffset)
            m_active = i;
    // Comes after the mode and the rows are set, since both the row count and the row height
    // depend on them.
    updateRange();
    viewport()->update();
}

// Switches the list to to-dos. The heading rows stay stored but unread, because rowCount() and the
// painting go by the mode; no to-do is marked as active.
void OutlineTabList::setTasks(QList<OutlineTaskItem> tasks, Colors colors) {
    m_taskMode = true;
    m_tasks = std::move(tasks);
    m_colors = colors;
    m_active = -1;
    updateRange();
    viewport()->update();
}

int OutlineTabList::rowCount() const { return m_taskMode ? int(m_tasks.size()) : int(m_rows.size()); }

int OutlineTabList::activeRow() const { return m_active; }

// The row's place in viewport coordinates, so it moves with the scroll bar: heading row 5 at
// scroll 100 has its top at 5 * 30 - 100 = 50. A row scrolled off the top gets a negative one.
QRect OutlineTabList::rowRect(int i) const {
    return QRect(0, i * rowHeight() - verticalScrollBar()->value(), viewport()->width(), rowHeight());
}

// The fold control's square, also the area that counts as a tap on it. Leaf headings get one too,
// as paintEvent places the level badge from its right edge and the badges of one depth then line
// up. At depth 2 its left is 4 + 32 + 8 = 44, and in a 30 px row it sits 6 px below the top.
// To-dos and indexes out of range give a null rectangle.
QRect OutlineTabList::chevronRect(int i) const {
    if (m_taskMode || i < 0 || i >= int(m_rows.size()))
        return QRect();
    const int x = 4 + m_rows[size_t(i)].depth * 16 + 8;
    const QRect r = rowRect(i);
    return QRect(x, r.top() + (r.height() - 18) / 2, 18, 18);
}

// The inverse of rowRect() by height; the x of the point plays no part. At scroll 100 a point at y
// 70 gives 170 / 30 = row 5. Below the last row the answer is -1.
int OutlineTabList::rowAt(const QPoint &p) const {
    const int i = (p.y() + verticalScrollBar()->value()) / rowHeight();
    return i >= 0 && i < rowCount() ? i : -1;
}

// Fits the scroll bar to the rows: 20 headings of 30 px in a 400 px viewport scroll from 0 to 200,
// and a list that fits has the range 0 to 0. Narrowing the range also pulls the current value
// inside it, so a fold cannot leave the view scrolled past the end.
void OutlineTabList::updateRange() {
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, rowCount() * rowHeight() - viewport()->height()));
}

void OutlineTabList::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    // The range depends on the viewport's height, which has just changed.
    updateRange();
}

// Draws the rows that meet the viewport and skips the rest, so the cost follows the height of the
// view and not the length of the note.
void OutlineTabList::paintEvent(QPaintEvent *) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const int first = std::max(0, verticalScrollBar()->value() / rowHeight());
    // At scroll 100 in a 200 px viewport, rows 3 to 10 are drawn. With no rows this is -1 and the
    // loop does not run.
    const int last = std::min(rowCount() - 1, (verticalScrollBar()->value() + viewport()->height()) / rowHeight());
    for (int i = first; i <= last; ++i) {
        const QRect r = rowRect(i);
        if (m_taskMode) {
            const OutlineTaskItem &task = m_tasks[i];
            // To-do layout: an indent of 2 puts the box at 44 and the text at 68; the 32 taken
            // from the width is the 24 px step to the text plus 8 px at the right edge.
            const int x = task.indent * 16 + 12;
            otDrawTaskBox(p, QRect(x, r.top(), 18, r.height()), task.checked,
                          task.checked ? m_colors.done : colorWithOpacity(m_colors.ink, 0.5));
            QFont f = font();
            f.setPixelSize(13);
            f.setStrikeOut(task.checked);
            p.setFont(f);
            p.setPen(colorWithOpacity(m_colors.ink, task.checked ? 0.4 : 0.85));
            const QRect text(x + 24, r.top() + 2, r.width() - x - 32, r.height() - 4);
            // A to-do may wrap onto a second line, so it is cut at nearly two line widths: a 224
            // px column allows 440 px of text before the ellipsis.
            const QString shown = QFontMetrics(f).elidedText(task.text, Qt::ElideRight, text.width() * 2 - 8);
            p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, shown);
            continue;
        }
        const OutlineRow &row = m_rows[size_t(i)];
        const bool active = i == m_active;
        if (active) {
            // Drawn first, so that the guides, chevron and text lie over the tint.
            p.fillRect(r, colorWithOpacity(m_colors.accent, 0.06));
            p.fillRect(QRect(r.left(), r.top() + 4, 3, r.height() - 8), m_colors.accent);
        }
        // Guide lines, one per depth step.
        p.setPen(QPen(colorWithOpacity(m_colors.ink, 0.08), 1));
        for (int d = 0; d < row.depth; ++d) {
            // Step d falls at 20 + 16 * d, the centre of the chevron of a heading at depth d, so a
            // guide runs down from the chevron of the heading it belongs to.
            const int gx = 4 + d * 16 + 16;
            p.drawLine(gx, r.top(), gx, r.bottom());
        }
        const QRect chevron = chevronRect(i);
        if (row.node->hasChildren()) {
            // Turns the painter about the chevron's centre, a quarter turn to the left, so a
            // folded heading's chevron points right. The saved state is restored, or the badge and
            // text would be turned as well.
            p.save();
            p.translate(chevron.center());
            p.rotate(m_collapsed.contains(row.node->item.offset) ? -90 : 0);
            p.translate(-chevron.center());
            otDrawChevron(p, chevron, colorWithOpacity(m_colors.ink, 0.5));
            p.restore();
        }
        int x = chevron.right() + 4;
        QFont badge = font();
        badge.setPixelSize(9);
        badge.setBold(true);
        const QString h = QStringLiteral("H%1").arg(row.node->item.level);
        // The badge is as wide as its text plus 4 px on either side.
        const int bw = QFontMetrics(badge).horizontalAdvance(h) + 8;
        const QRect badgeRect(x, r.top() + (r.height() - 14) / 2, bw, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(colorWithOpacity(m_colors.ink, 0.06));
        p.drawRoundedRect(badgeRect, 3, 3);
        p.setFont(badge);
        p.setPen(colorWithOpacity(m_colors.ink, 0.5));
        p.drawText(badgeRect, Qt::AlignCenter, h);
        // The text starts where this row's badge ends, and what is left of the row, less 8 px, is
        // the width it is elided to.
        x = badgeRect.right() + 6;
        QFont f = font();
        f.setPixelSize(int(std::lround(otTextSize(row.node->item.level))));
        f.setWeight(active ? QFont::DemiBold : row.node->item.level <= 2 ? QFont::Medium : QFont::Normal);
        p.setFont(f);
        p.setPen(active ? m_colors.accent : colorWithOpacity(m_colors.ink, 0.85));
        const QRect text(x, r.top(), r.width() - x - 8, r.height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(f).elidedText(row.node->item.text, Qt::ElideRight, text.width()));
    }
}

// Acts on the release of the left button. What a callback needs is copied out first, and so is the
// callback itself: a tap can lead to a rebuild that replaces the rows while the call is still
// running, so `row` must not be read after it.
void OutlineTabList::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const int i = rowAt(at);
    if (i < 0)
        return;
    if (m_taskMode) {
        const QString text = m_tasks[i].text;
        if (const auto tap = onTaskTap)
            tap(text);
        return;
    }
    const OutlineRow &row = m_rows[size_t(i)];
    const int offset = row.node->item.offset;
    // The chevron's place folds when the heading has children; on a leaf the same spot counts as a
    // tap on the heading.
    if (row.node->hasChildren() && chevronRect(i).contains(at)) {
        if (const auto toggle = onToggle)
            toggle(offset);
        return;
    }
    if (const auto tap = onHeadingTap)
        tap(offset);
}

// ---- the tab

OutlineTab::OutlineTab(OutlineTabInputs inputs, QWidget *parent) : QWidget(parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("toolboxOutlineTab"));
    // Builds the fixed parts once: the bar, the divider, the list and the empty state. Their
    // texts, colours and visibility that depend on state are left to restyle() and rebuild() at
    // the end.
    const auto &t = S::current();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(6);
    const auto segmentButton = [&](const QString &label, char32_t icon, const char *name) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        // The glyph comes from the icon font as the button's icon (see rebuild); the label
        // stays in the text font.
        b->setText(label);
        // Kept on the button because the colour is baked into the icon's pixels: rebuild() reads
        // the code back to draw the icon again in its new ink.
        b->setProperty("glyph", QVariant::fromValue(uint(icon)));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIconSize(QSize(14, 14));
        b->setAccessibleName(label);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    m_headingsButton = segmentButton(t.toolbox_outline_headings(), kOtHeadings, "toolboxOutlineHeadings");
    m_tasksButton = segmentButton(t.toolbox_outline_tasks(), kOtTasks, "toolboxOutlineTasks");
    connect(m_headingsButton, &QToolButton::clicked, this, [this] { setTaskMode(false); });
    connect(m_tasksButton, &QToolButton::clicked, this, [this] { setTaskMode(true); });
    bar->addWidget(m_headingsButton);
    bar->addWidget(m_tasksButton);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("toolboxOutlineCount"));
    bar->addWidget(m_count);
    bar->addStretch(1);
    m_level = new QToolButton(this);
    m_level->setObjectName(QStringLiteral("toolboxOutlineLevel"));
    m_level->setToolTip(t.toolbox_outline_show_level());
    m_level->setCursor(Qt::PointingHandCursor);
    connect(m_level, &QToolButton::clicked, this, [this] {
        const auto &s = S::current();
        // The menu lives on the stack: exec() blocks until it closes, and it is destroyed when the
        // lambda ends.
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("toolboxOutlineLevelMenu"));
        // The number beside a label is the deepest level shown, with 0 for no limit; it travels as
        // the action's data into setLevelFilter().
        for (const auto &[label, level] : {std::pair{s.toolbox_outline_all_levels(), 0}, std::pair{s.toolbox_outline_h1_h2(), 2},
                                            std::pair{s.toolbox_outline_h1_h3(), 3}, std::pair{s.toolbox_outline_h1_h4(), 4}}) {
            QAction *a = menu.addAction(label);
            a->setCheckable(true);
            a->setChecked(level == m_levelFilter);
            a->setData(level);
        }
        // Closing the menu without a choice gives null and leaves the filter as it was.
        if (QAction *chosen = menu.exec(m_level->mapToGlobal(QPoint(0, m_level->height()))))
            setLevelFilter(chosen->data().toInt());
    });
    bar->addWidget(m_level);
    m_foldAll = new QToolButton(this);
    m_foldAll->setObjectName(QStringLiteral("toolboxOutlineFoldAll"));
    m_foldAll->setAutoRaise(true);
    // Without the icon font the button keeps its text font, in which rebuild() writes a plain
    // symbol.
    if (MaterialIcons::available())
        m_foldAll->setFont(MaterialIcons::font(16));
    connect(m_foldAll, &QToolButton::clicked, this, &OutlineTab::foldAll);
    bar->addWidget(m_foldAll);
    v->addLayout(bar);
    m_divider = new QFrame(this);
    m_divider->setFixedHeight(1);
    v->addWidget(m_divider);
    m_list = new OutlineTabList(this);
    // The jump functions are read from m_inputs at the time of the tap, so those given by a later
    // setInputs() apply without connecting again. The local copy keeps the function alive should
    // the jump itself bring new inputs.
    m_list->onHeadingTap = [this](int offset) {
        if (const auto jump = m_inputs.onJumpToHeading)
            jump(offset);
    };
    m_list->onToggle = [this](int offset) { toggleCollapsed(offset); };
    m_list->onTaskTap = [this](const QString &text) {
        if (const auto jump = m_inputs.onJumpToTask)
            jump(text);
    };
    v->addWidget(m_list, 1);
    m_empty = new QWidget(this);
    auto *ev = new QVBoxLayout(m_empty);
    // Against the stretch of 2 at the end, this leaves a third of the spare height above the
    // message and two thirds below.
    ev->addStretch(1);
    m_emptyTile = new QLabel(otGlyph(kOtEmptyTitle, QString()), m_empty);
    if (MaterialIcons::available())
        m_emptyTile->setFont(MaterialIcons::font(32));
    m_emptyTile->setAlignment(Qt::AlignCenter);
    ev->addWidget(m_emptyTile);
    m_emptyTitle = new QLabel(m_empty);
    m_emptyTitle->setObjectName(QStringLiteral("toolboxOutlineEmptyTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    ev->addWidget(m_emptyTitle);
    m_emptyHint = new QLabel(m_empty);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    ev->addWidget(m_emptyHint);
    ev->addStretch(2);
    // Has the same stretch as the list, whose place it takes: rebuild() shows one and hides the
    // other.
    v->addWidget(m_empty, 1);
    // The order matters: rebuild() draws with m_ink and m_accent, which are set here.
    restyle();
    rebuild();
}

// Derives the ink and accent from the paper's lightness and not from the application's theme, so a
// dark note has light text in a light window. The dark accent is fixed; on light paper it is the
// palette's highlight.
void OutlineTab::restyle() {
    const bool dark = !isLightColor(colorOfHex(m_inputs.paperColorHex));
    m_ink = dark ? colorWithOpacity(Qt::white, 0.90) : colorWithOpacity(Qt::black, 0.87);
    m_accent = dark ? QColor(0xFF82B1FFu) : palette().color(QPalette::Highlight);
    m_divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(colorWithOpacity(m_ink, 0.08))));
    m_emptyTile->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colorWithOpacity(m_ink, 0.25))));
    m_emptyTitle->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(cssColor(colorWithOpacity(m_ink, 0.6))));
    m_emptyHint->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(cssColor(colorWithOpacity(m_ink, 0.4))));
}

void OutlineTab::setInputs(OutlineTabInputs inputs) {
    // Compared before the move below overwrites the old inputs; restyle() then reads the new paper
    // from m_inputs.
    const bool otherPaper = inputs.paperColorHex != m_inputs.paperColorHex;
    m_inputs = std::move(inputs);
    // A tab made before its paper was known, or a note on another paper, takes its inks.
    if (otherPaper)
        restyle();
    rebuild();
}

void OutlineTab::setTaskMode(bool on) {
    m_taskMode = on;
    rebuild();
}

// 0 lets every level through; 2 keeps H1 and H2. Folds are left alone.
void OutlineTab::setLevelFilter(int level) {
    m_levelFilter = level;
    rebuild();
}

// Flips the fold of the heading at `offset`: remove() returns false when the offset was not in the
// set, and then it is inserted.
void OutlineTab::toggleCollapsed(int offset) {
    if (!m_collapsed.remove(offset))
        m_collapsed.insert(offset);
    rebuild();
}

// One folded heading is enough to make this expand: with 1 of 10 folded, the set is cleared. With
// none folded, the parents' offsets are put in.
void OutlineTab::foldAll() {
    if (m_collapsed.isEmpty()) {
        // Built from the filtered headings, the same list rebuild() shows, so a heading hidden by
        // the filter is not folded unseen.
        const std::vector<OutlineNode> tree = OutlineHelper::buildTree(filteredHeadings());
        for (int offset : OutlineHelper::getAllParentOffsets(tree))
            m_collapsed.insert(offset);
    } else {
        m_collapsed.clear();
    }
    rebuild();
}

QList<OutlineItem> OutlineTab::filteredHeadings() const {
    if (m_levelFilter == 0)
        return m_inputs.headings;
    QList<OutlineItem> out;
    for (const OutlineItem &h : m_inputs.headings)
        if (h.level <= m_levelFilter)
            out.append(h);
    return out;
}

// To-dos read as done over total, such as "3/7". Headings show the note's full number, whatever
// the level filter hides.
QString OutlineTab::countBadge() const {
    if (m_taskMode) {
        const auto done = std::count_if(m_inputs.tasks.begin(), m_inputs.tasks.end(), [](const OutlineTaskItem &t) { return t.checked; });
        return QStringLiteral("%1/%2").arg(done).arg(m_inputs.tasks.size());
    }
    return QString::number(m_inputs.headings.size());
}

QString OutlineTab::levelButtonText() const {
    return m_levelFilter == 0 ? S::current().toolbox_outline_all_levels() : QStringLiteral("H1-%1").arg(m_levelFilter);
}

// Asks about visibility relative to the tab, so the answer is right even while the tab itself is
// not on screen.
QString OutlineTab::emptyTitle() const { return m_empty->isVisibleTo(this) ? m_emptyTitle->text() : QString(); }

// Brings the whole tab in line with the current inputs, folds, filter and mode. It changes none of
// them, so it can be called again at will.
void OutlineTab::rebuild() {
    const auto &t = S::current();
    const auto styleSegment = [this](QToolButton *b, bool on) {
        b->setProperty("selected", on);
        b->setIcon(otGlyphIcon(char32_t(b->property("glyph").toUInt()), 14, on ? m_accent : colorWithOpacity(m_ink, 0.6)));
        b->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; padding: 3px 8px; font-size: 12px; }")
                             .arg(cssColor(on ? m_accent : colorWithOpacity(m_ink, 0.6)),
                                  on ? cssColor(colorWithOpacity(m_accent, 0.10)) : QStringLiteral("transparent"),
                                  on ? cssColor(colorWithOpacity(m_accent, 0.4)) : QStringLiteral("transparent")));
    };
    styleSegment(m_headingsButton, !m_taskMode);
    styleSegment(m_tasksButton, m_taskMode);
    m_count->setText(countBadge());
    m_count->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 0 6px; font-size: 11px;")
                               .arg(cssColor(colorWithOpacity(m_ink, 0.6)), cssColor(colorWithOpacity(m_ink, 0.06))));
    // The level filter and the fold button act on headings, so both go away in task mode.
    m_level->setVisible(!m_taskMode);
    m_level->setText(levelButtonText());
    m_level->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: 1px solid %2; border-radius: 4px; padding: 2px 6px; font-size: 11px; }")
                               .arg(cssColor(colorWithOpacity(m_ink, 0.7)), cssColor(colorWithOpacity(m_ink, 0.15))));
    m_foldAll->setVisible(!m_taskMode);
    // The same test foldAll() makes, so the symbol and tooltip tell what the next click will do.
    const bool anyCollapsed = !m_collapsed.isEmpty();
    m_foldAll->setText(anyCollapsed ? otGlyph(kOtUnfold, QStringLiteral("⊞")) : otGlyph(kOtFold, QStringLiteral("⊟")));
    m_foldAll->setToolTip(anyCollapsed ? t.outline_expand_all() : t.outline_collapse_all());
    m_foldAll->setAccessibleName(m_foldAll->toolTip());
    m_foldAll->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(cssColor(colorWithOpacity(m_ink, 0.6))));

    const OutlineTabList::Colors colors{m_ink, m_accent, isLightColor(colorOfHex(m_inputs.paperColorHex)) ? QColor(0xFF43A047u) : QColor(0xFF81C784u)};
    QString emptyTitle, emptyHint;
    if (m_taskMode) {
        m_list->setTasks(m_inputs.tasks, colors);
        if (m_inputs.tasks.isEmpty()) {
            emptyTitle = t.toolbox_outline_no_tasks();
            emptyHint = t.toolbox_outline_no_tasks_hint();
        }
    } else {
        const QList<OutlineItem> headings = filteredHeadings();
        // The tree is placed behind its shared pointer before the rows are flattened from it.
        // Handing the pointer over later does not move the nodes, so the rows stay good.
        auto tree = std::make_shared<std::vector<OutlineNode>>(OutlineHelper::buildTree(headings));
        std::vector<OutlineRow> rows = OutlineHelper::flattenVisible(*tree, m_collapsed);
        // An index into the filtered headings, not into the rows, which are fewer when something
        // is folded. It is therefore passed on as an offset, with -1 when there is no current
        // heading.
        const int active = OutlineHelper::currentHeadingIndex(headings, m_inputs.caretOffset);
        m_list->setHeadings(std::move(tree), std::move(rows), active >= 0 ? headings[active].offset : -1, m_collapsed, colors);
        // A note without headings and a filter that hides them all get different messages; in the
        // second case the headings are there.
        if (m_inputs.headings.isEmpty()) {
            emptyTitle = t.outline_no_headings();
            emptyHint = t.toolbox_outline_no_headings_hint();
        } else if (headings.isEmpty()) {
            emptyTitle = t.toolbox_outline_no_matching();
            emptyHint = t.toolbox_outline_no_matching_hint();
        }
    }
    m_emptyTitle->setText(emptyTitle);
    m_emptyHint->setText(emptyHint);
    // The title doubles as the flag: set, it shows the message in place of the list.
    m_empty->setVisible(!emptyTitle.isEmpty());
    m_list->setVisible(emptyTitle.isEmpty());
}

} // namespace zd
