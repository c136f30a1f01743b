#pragma once
#include "ui/library/title_list_model.h"
// The list body of the library pane: narrows the page's displayed notes by the view
// filters, shows the search empty state when a keyword matches nothing, and otherwise the
// titles list (the other list modes show it until their views exist). Rows are painted on
// demand, so a vault of any size costs one model reset per rebuild. Taps open notes or
// edit the multi-selection as the note tiles' gestures say.
#include "ui/library/tile_gestures.h"
#include "ui/library/title_tile_delegate.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedLayout;

namespace zd {

class SearchNoResults;

class HomePageLibrary;
class NoteEntry;
class TitleListModel;
using NoteList = QList<std::shared_ptr<NoteEntry>>;

struct LibraryListBodyHooks {
    // Opens a note from the list (the page's note switch).
    std::function<void(std::shared_ptr<NoteEntry>)> openNote;
    // The same open, finishing when the note is open. Given, taps open through it one after
    // another so that the last tapped note ends up open. Empty: `openNote`.
    std::function<QCoro::Task<void>(std::shared_ptr<NoteEntry>)> openNoteTask;
    // Rebuilds the whole page (after a tap's open finished). Empty: the list alone.
    std::function<void()> rebuildPage;
    std::function<std::shared_ptr<NoteEntry>()> currentNote;
    std::function<bool()> vaultOpen;
    // Empty: false.
    std::function<bool()> phoneLayout;
    // Empty: the library's search text is emptied.
    std::function<void()> clearSearch;
    // Empty: the current time.
    std::function<QDateTime()> now;
    // Whether a keyword without matches shows the search empty state (the calendar mode
    // shows its month instead). Empty: true.
    std::function<bool()> searchEmptyStateShown;
    // The note menu of a note at a global point (a secondary click). Empty: nothing opens.
    std::function<void(std::shared_ptr<NoteEntry>, QPoint)> noteMenu;
    // A note's open sync conflict, marked on its tile, and what a click on the marker does.
    // Empty: no marker.
    std::function<bool(const NoteEntry &)> hasConflict;
    std::function<void(std::shared_ptr<NoteEntry>)> showConflict;
};

class LibraryListBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNarrowOpenWidth = 684;
    static constexpr int kLongPressMinWidth = 600;

    LibraryListBody(HomePageLibrary &library, LibraryListBodyHooks hooks, QWidget *parent = nullptr);
    ~LibraryListBody() override;

    void setColorScheme(const ColorScheme &scheme);
    void setHighlightColor(const QColor &color);
    void setStyleHints(const QHash<QString, QString> &hints);
    void setSettings(const AppSettings &settings);
    // The library pane's insets above and below the list.
    void setInsets(int top, int bottom);

    // Reads the page's state anew; connect it to the page's rebuild.
    void rebuild();
    // Draws sample rows where nobody sees them (a pinned note of today, one of this year and
    // one of an earlier year), so that the faces, glyphs and date forms the rows need are
    // loaded before the list first draws a vault's notes. The list itself is left as it is.
    void prepareRows();

    enum class Shown { None, Titles, SearchEmpty };
    Shown shown() const { return m_shown; }
    // The notes of the titles list in their order.
    const NoteList &titles() const;
    QListView *titlesView() const;
    QLabel *emptyStateLabel() const { return m_emptyLabel; }
    QPushButton *clearSearchButton() const { return m_clearButton; }
    // The rectangle of the row showing titles()[row] in the viewport (empty when out of range).
    QRect rowRect(int row) const;

    // The inline rename field over the row of the note at `path`: Enter hands its text to
    // `submit`, Escape or a click elsewhere calls `cancel`. It follows the row through
    // rebuilds and hides while the row is not listed.
    void showRenameField(const QString &path, const QString &text, std::function<void(QString)> submit,
                         std::function<void()> cancel);
    void closeRenameField();
    QLineEdit *renameField() const { return m_rename; }

    // The mouse's drag selection over the rows, and whether a tap's open still runs.
    const TileDragSelection &dragSelection() const { return m_dragSelect; }
    bool opening() const { return m_opener.running(); }

private:
    class TitlesView;
    void tap(int row, Qt::KeyboardModifiers modifiers);
    void toggleFromCheckbox(int row);
    void longPress(int row);
    void dragPress(int row);
    void dragEnter(int row);
    bool dragRelease();
    void openNoteMenu(int row, QPoint globalPos);
    void refreshContext();
    void placeRenameField();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    QList<TitleListModel::Header> semanticSections(NoteList &view) const;

    HomePageLibrary &m_library;
    LibraryListBodyHooks m_hooks;
    TileContext m_context;
    // The keyword the rows were last laid out for.
    QString m_laidOutKeyword;
    QStackedLayout *m_stack;
    QWidget *m_blank;
    TitlesView *m_view;
    TitleListModel *m_model;
    SearchNoResults *m_empty;
    QLabel *m_emptyLabel;
    QPushButton *m_clearButton;
    Shown m_shown = Shown::None;
    TileDragSelection m_dragSelect;
    LatestNoteOpener m_opener;
    QLineEdit *m_rename = nullptr;
    QString m_renamePath;
    std::function<void(QString)> m_renameSubmit;
    std::function<void()> m_renameCancel;
};

} // namespace zd
