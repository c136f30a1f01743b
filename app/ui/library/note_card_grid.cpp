/*
 * Keeps a small pool of NoteCard widgets over a long note list and computes where each belongs
 * from its index alone. updateRange sizes the scroll bar from the note count and then calls
 * placeCards, which retires cards outside the visible band and fills the gaps with spare or new
 * ones. Resizing, showing and new inputs go through updateRange, while plain scrolling needs
 * placeCards alone. m_built maps list positions to live cards and m_spare holds hidden ones, so a
 * card sits in one or the other.
 */
#include "ui/library/note_card_grid.h"

#include "models/note/note_entry.h"
#include "theme/theme.h"
#include "ui/library/note_card_grid_scroll.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <cmath>

namespace zd {

NoteCardGrid::NoteCardGrid(std::shared_ptr<CardPreviewSource> source, QWidget *parent)
    : QAbstractScrollArea(parent), m_state(std::make_unique<NoteCardGridState>(std::move(source))) {
    setObjectName(QStringLiteral("noteCardGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The window colour picks the starting scheme; setColorScheme replaces it later.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    const QColor seed = QColor::fromRgba(kThemeSeedPalette[0].color);
    m_dark = dark;
    m_scheme = dark ? Theme::getDarkTheme(seed).colorScheme : Theme::getLightTheme(seed).colorScheme;
    // One connection for every note: a changed note redraws its own card only.
    connect(&NoteEntryChanges::instance(), &NoteEntryChanges::entryChanged, this,
            [this](const NoteEntry *entry) { onEntryChanged(entry); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &NoteCardGrid::onUserScrolled);
}

NoteCardGrid::~NoteCardGrid() = default;

// Works out columns and cell size from the width. At 1000 there are two columns, gridWidth is 2 *
// 340 + 12 + 24 = 716, left is 142 and a cell is 340 by about 472.2. At 700 the grid takes the
// full width and cells shrink to 332. The floor of 1.0 keeps the cell size positive when the
// padding exceeds the width, since placeCards divides by the row height.
NoteCardGrid::Geometry NoteCardGrid::geometryFor(int width) {
    Geometry g;
    g.columns = width >= kTwoColumnsFrom ? 2 : 1;
    g.gridWidth = std::min(width, g.columns * kCellWidth + (g.columns - 1) * kGap + 2 * kPadding);
    g.left = std::max(0, (width - g.gridWidth) / 2);
    g.cellWidth = std::max(1.0, double(g.gridWidth - 2 * kPadding - (g.columns - 1) * kGap) / g.columns);
    g.cellHeight = g.cellWidth / kAspect;
    return g;
}

QRect NoteCardGrid::cellRect(int index) const {
    const Geometry g = geometry();
    const int row = index / g.columns;
    const int col = index % g.columns;
    const double x = g.left + kPadding + col * (g.cellWidth + kGap);
    const double y = kPadding + m_inputs.topInset + row * (g.cellHeight + kGap) - verticalScrollBar()->value();
    // Rounds outwards, so the integer rectangle covers the whole fractional cell.
    return QRectF(x, y, g.cellWidth, g.cellHeight).toAlignedRect();
}

void NoteCardGrid::setColorScheme(const ColorScheme &scheme, bool dark) {
    m_scheme = scheme;
    m_dark = dark;
    for (NoteCard *card : std::as_const(m_built))
        card->setColorScheme(scheme, dark);
    // Spare cards need the scheme too, because placeCards reuses them without setting it again.
    for (NoteCard *card : std::as_const(m_spare))
        card->setColorScheme(scheme, dark);
}

// Builds everything a card needs from its position, which must be a valid index into the list.
NoteCardInputs NoteCardGrid::cardInputs(int index) const {
    NoteCardInputs in;
    const std::shared_ptr<NoteEntry> note = m_inputs.notes.at(index);
    in.note = note;
    in.isCurrent = m_inputs.currentNotePath && *m_inputs.currentNotePath == note->file();
    in.isSelected = m_inputs.selectedNotePaths.contains(note->file());
    in.multiSelectMode = m_inputs.multiSelectMode;
    // The state belongs to the grid, so the preview callback is usable only while the grid lives.
    NoteCardGridState *state = m_state.get();
    in.loadPreview = [state](const std::shared_ptr<NoteEntry> &n) { return state->loadPreview(n); };
    // The callbacks and the note are captured by value, so a gesture depends neither on the card's
    // position nor on m_inputs, which setInputs may replace. Each is tested before the call
    // because calling an empty std::function throws.
    const auto open = m_inputs.onOpenNote;
    const auto menu = m_inputs.onNoteContextMenu;
    const auto longPress = m_inputs.onNoteLongPress;
    in.onTap = [open, note] {
        if (open)
            open(note);
    };
    in.onSecondaryTap = [menu, note](QPoint at) {
        if (menu)
            menu(at, note);
    };
    in.onLongPress = [longPress, note](QPoint at) {
        if (longPress)
            longPress(at, note);
    };
    in.tags = m_inputs.tagNames ? m_inputs.tagNames(*note) : QStringList();
    in.now = m_inputs.now ? m_inputs.now() : QDateTime::currentDateTime();
    return in;
}

void NoteCardGrid::setInputs(NoteCardGridInputs inputs) {
    // Cards keep their notes: a card whose note is still listed stays with it.
    QHash<const NoteEntry *, NoteCard *> byNote;
    for (NoteCard *card : std::as_const(m_built))
        byNote.insert(card->inputs().note.get(), card);
    // The raw pointers in byNote outlast the old list, since each card's inputs share ownership of
    // its note.
    m_inputs = std::move(inputs);
    QHash<int, NoteCard *> kept;
    // take removes every match, so what is left in byNote afterwards are the cards whose notes are
    // gone. The kept ones are filed under their new positions before updateRange looks at them.
    for (int i = 0; i < m_inputs.notes.size(); ++i)
        if (NoteCard *card = byNote.take(m_inputs.notes.at(i).get()))
            kept.insert(i, card);
    for (NoteCard *card : std::as_const(byNote)) {
        card->hide();
        m_spare.append(card);
    }
    m_built = std::move(kept);
    updateRange();
    // Kept cards may have a new selection, current mark or tags, and placeCards fills in only the
    // cards it adds.
    for (auto it = m_built.cbegin(); it != m_built.cend(); ++it)
        it.value()->setInputs(cardInputs(it.key()));
}

void NoteCardGrid::updateRange() {
    const Geometry g = geometry();
    const int count = int(m_inputs.notes.size());
    // Rounds up: five notes in two columns make (5 + 1) / 2 = 3 rows.
    const int rows = (count + g.columns - 1) / g.columns;
    const double content =
        2 * kPadding + m_inputs.topInset + m_inputs.bottomInset + rows * g.cellHeight + std::max(0, rows - 1) * kGap;
    const int height = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    if (!m_wantedScroll) {
        const ScrollPositionBucket *bucket = ScrollPositionBucket::of(this);
        m_wantedScroll = bucket ? bucket->read(QLatin1String(kScrollStorageKey)).value_or(0) : 0;
    }
    // The range only clamps the position shown; the one the user left stays wanted.
    m_settingRange = true;
    bar->setPageStep(height);
    bar->setSingleStep(int(g.cellHeight / 4));
    bar->setRange(0, std::max(0, int(std::ceil(content)) - height));
    // With 900 wanted and a maximum of 200 the bar shows 200, and it returns to 900 once the list
    // is long enough.
    bar->setValue(std::min(*m_wantedScroll, bar->maximum()));
    m_settingRange = false;
    // Called directly because an unchanged bar value triggers no scrollContentsBy.
    placeCards();
}

// Changes made by updateRange itself are ignored, otherwise a clamped value would overwrite the
// wanted one.
void NoteCardGrid::onUserScrolled(int position) {
    if (m_settingRange)
        return;
    m_wantedScroll = position;
    if (ScrollPositionBucket *bucket = ScrollPositionBucket::of(this))
        bucket->write(QLatin1String(kScrollStorageKey), position);
}

void NoteCardGrid::placeCards() {
    const Geometry g = geometry();
    const int count = int(m_inputs.notes.size());
    const int height = viewport()->height();
    const double pitch = g.cellHeight + kGap;
    const double scroll = verticalScrollBar()->value();
    // The screen and half a screen above and below it.
    const double from = scroll - height / 2.0 - kPadding - m_inputs.topInset;
    const double to = scroll + height + height / 2.0 - kPadding - m_inputs.topInset;
    // For a height of 800, scroll 0, no inset and a pitch of 484.2, from is -412 and gives row 0,
    // while to is 1188 and gives row 2. Two columns then need positions 0 to 5.
    const int firstRow = std::max(0, int(std::floor(from / pitch)));
    const int lastRow = int(std::floor(to / pitch));
    const int first = std::min(count, firstRow * g.columns);
    // An empty list or a hidden grid gives -1, which retires all cards and builds none.
    const int last = isVisible() ? std::min(count - 1, (lastRow + 1) * g.columns - 1) : -1;
    // Cards out of range go spare first, so they can take the notes coming in.
    for (auto it = m_built.begin(); it != m_built.end();) {
        if (it.key() < first || it.key() > last) {
            it.value()->hide();
            m_spare.append(it.value());
            it = m_built.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last; ++i) {
        NoteCard *card = m_built.value(i);
        if (!card) {
            // New cards are children of the viewport, which owns them; spares are hidden and never
            // deleted here.
            card = m_spare.isEmpty() ? new NoteCard(m_scheme, m_dark, viewport()) : m_spare.takeLast();
            m_built.insert(i, card);
            card->setInputs(cardInputs(i));
        }
        card->setGeometry(cellRect(i).adjusted(-NoteCard::kOuter, -NoteCard::kOuter, NoteCard::kOuter, NoteCard::kOuter));
        card->show();
    }
}

// Finds built cards only, so a note scrolled far away gives null.
NoteCard *NoteCardGrid::cardOf(const QString &noteId) const {
    for (NoteCard *card : m_built)
        if (card->inputs().note && card->inputs().note->id() == noteId)
            return card;
    return nullptr;
}

// A note without a card needs nothing, as it gets current inputs when one is built for it.
void NoteCardGrid::onEntryChanged(const NoteEntry *entry) {
    for (auto it = m_built.cbegin(); it != m_built.cend(); ++it)
        if (it.value()->inputs().note.get() == entry) {
            it.value()->setInputs(cardInputs(it.key()));
            return;
        }
}

void NoteCardGrid::onDiagramCached() {
    // The state is asked first, so outdated previews are dropped even while the grid is hidden.
    if (!m_state->onDiagramCached() || !isVisible())
        return;
    for (auto it = m_built.cbegin(); it != m_built.cend(); ++it)
        it.value()->setInputs(cardInputs(it.key()));
}

void NoteCardGrid::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
}

// The bar already holds its new value here, so cards are placed from that and the deltas are not
// needed.
void NoteCardGrid::scrollContentsBy(int, int) {
    placeCards();
}

void NoteCardGrid::showEvent(QShowEvent *event) {
    QAbstractScrollArea::showEvent(event);
    // Cards are not built while hidden, so they are placed now.
    updateRange();
}

} // namespace zd
