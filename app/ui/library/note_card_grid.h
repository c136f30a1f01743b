#pragma once
// The library's notes as a scrolling grid of cards, one or two columns wide and centred.
// Only the cards on screen and up to half a screen above and below exist: they are placed
// by arithmetic and handed to other notes as the grid scrolls, so a vault of any size
// costs as many cards (and preview loads) as are about to be seen. The scroll position the
// user leaves is kept in the window under kScrollStorageKey: a grid made anew there starts
// at it, and a list too short for it only clamps it until a longer list comes back.
#include "theme/color_scheme.h"
#include "ui/library/note_card.h"
#include "ui/library/note_card_preview.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class NoteEntry;
using NoteList = QList<std::shared_ptr<NoteEntry>>;

struct NoteCardGridInputs {
    NoteList notes;
    std::optional<QString> currentNotePath;
    QSet<QString> selectedNotePaths;
    bool multiSelectMode = false;
    std::function<void(std::shared_ptr<NoteEntry>)> onOpenNote;
    std::function<void(QPoint, std::shared_ptr<NoteEntry>)> onNoteContextMenu;
    std::function<void(QPoint, std::shared_ptr<NoteEntry>)> onNoteLongPress;
    int bottomInset = 0;
    int topInset = 0;
    // The tag names a card shows of its note. Empty: none.
    std::function<QStringList(const NoteEntry &)> tagNames;
    // Empty: the current time.
    std::function<QDateTime()> now;
};

class NoteCardGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kCellWidth = 340;
    static constexpr int kGap = 12;
    static constexpr int kPadding = 12;
    static constexpr double kAspect = 0.72;
    static constexpr int kTwoColumnsFrom = 280;
    static constexpr const char *kScrollStorageKey = "library_card_grid";

    explicit NoteCardGrid(std::shared_ptr<CardPreviewSource> source, QWidget *parent = nullptr);
    ~NoteCardGrid() override;

    void setInputs(NoteCardGridInputs inputs);
    void setColorScheme(const ColorScheme &scheme, bool dark);
    // A diagram render entered the cache: cards of notes whose pictures would show more load
    // their previews again.
    void onDiagramCached();

    // The layout for an available width.
    struct Geometry {
        int columns = 1;
        int gridWidth = 0;
        int left = 0;
        double cellWidth = 0;
        double cellHeight = 0;
    };
    static Geometry geometryFor(int width);
    Geometry geometry() const { return geometryFor(viewport()->width()); }

    // The cards that exist now, by their note's position in the list.
    QHash<int, NoteCard *> builtCards() const { return m_built; }
    NoteCard *cardOf(const QString &noteId) const;
    // The rectangle of the cell at a position, in viewport coordinates.
    QRect cellRect(int index) const;
    const NoteCardGridState &previews() const { return *m_state; }
    const NoteList &notes() const { return m_inputs.notes; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateRange();
    void placeCards();
    NoteCardInputs cardInputs(int index) const;
    void onEntryChanged(const NoteEntry *entry);
    void onUserScrolled(int position);

    std::unique_ptr<NoteCardGridState> m_state;
    NoteCardGridInputs m_inputs;
    ColorScheme m_scheme;
    bool m_dark = false;
    QHash<int, NoteCard *> m_built;
    QList<NoteCard *> m_spare;
    // Where the user left the grid; read from the window's bucket at the first layout.
    std::optional<int> m_wantedScroll;
    bool m_settingRange = false;
};

} // namespace zd
