#pragma once
// The framed block over a library list that gathers the pinned notes. It folds to its first
// note while more than one is pinned, and hides down to its header; its rows are built by
// the list that shows it. The two flags live on the page (shared by every list that shows
// the card); the card itself only draws them and reports presses.
#include "theme/color_scheme.h"
#include "ui/library/note_tile_row.h"

#include <QFrame>
#include <QList>
#include <functional>
#include <memory>

class QLabel;
class QToolButton;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;

namespace zd {

class NoteEntry;
class HomePageLibrary;
using NoteList = QList<std::shared_ptr<NoteEntry>>;

class PinnedCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 300;
    using ItemBuilder = std::function<QWidget *(const std::shared_ptr<NoteEntry> &note, QWidget *parent)>;

    struct Parts {
        int totalCount = 0;
        NoteList notes; // the rows, already cut to what shows
        bool hidden = false;
        bool expanded = false;
        std::function<void()> onToggleHidden;
        std::function<void()> onToggleExpanded;
        ItemBuilder itemBuilder;
    };

    // Which of the pinned notes show, and the actions on the page's flags (each rebuilds).
    static Parts partsFor(HomePageLibrary &library, const NoteList &pinned, ItemBuilder itemBuilder);
    // Rows that are note tiles, with the gestures `hooksFor` gives each note.
    static ItemBuilder noteTileRows(std::function<const TileContext &()> context, NoteTileInputs inputs,
                                    std::function<NoteTileRow::Hooks(const std::shared_ptr<NoteEntry> &)> hooksFor);

    explicit PinnedCard(QWidget *parent = nullptr);
    ~PinnedCard() override;

    // Lays the card out anew; the rows' block slides to its new height.
    void setParts(Parts parts, const ColorScheme &scheme);

    // What the card shows, for its list and tests.
    const NoteList &shownNotes() const { return m_parts.notes; }
    QList<QWidget *> rows() const { return m_rows; }
    QLabel *countLabel() const { return m_count; }
    QToolButton *hideButton() const { return m_hide; }
    QPushButton *footerButton() const { return m_footer; }
    bool more() const { return !m_parts.hidden && m_parts.totalCount > 1; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class Footer;
    void slideRowsTo(int height);

    Parts m_parts;
    ColorScheme m_scheme;
    QLabel *m_title;
    QLabel *m_count;
    QToolButton *m_hide;
    QWidget *m_rowsBlock;
    QVBoxLayout *m_rowsLayout;
    QList<QWidget *> m_rows;
    Footer *m_footerPainter = nullptr;
    QPushButton *m_footer;
    QWidget *m_bottomGap;
    QVariantAnimation *m_slide;
};

} // namespace zd
