#pragma once
// The fast way to set the tags of one note: one floating panel on the note's paper in which
// the user toggles existing tags, types to find, create or restore a tag, adopts recommended
// tags, reorders or removes the chosen ones, and then hands the whole ordered selection to
// the caller in one step (Done). Cancel, Escape and a click outside change nothing. At most
// one quick popover is on screen at a time.
#include "core/tags/recommendation/tag_recommendation.h"
#include "theme/color_scheme.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace zd {

class CompactSelectedTags;
class FrostedPanel;
class NoteIndex;
class TagRecommendationStrip;
class TagService;
struct TagSelection;

enum class PendingTagIntent { none, selectExisting, createNew, restoreDeleted };

// What pressing the create row or the confirm button would do with `text`.
PendingTagIntent resolvePendingTagIntent(const QString &text, const QSet<QString> &liveKeys,
                                         const QSet<QString> &deletedKeys);

// Whether tag recommendation for the note is limited to local rules (the note has its own
// password); true when no vault is open (no index) or the answer cannot be found.
bool tagRecoNpBlocksAi(const NoteIndex *index, const QString &noteId);

// The colours of the popover: the base scheme on the paper with the ink.
ColorScheme inkColorScheme(const ColorScheme &base, const QColor &paper, const QColor &ink);

// Where the panel goes, in the coordinates of the area it floats in.
struct TagQuickPopoverPlacement {
    int width = 360;
    int left = 0;
    // Below: `edge` is the panel's top; above (and on a narrow area): its bottom.
    bool below = true;
    int edge = 0;
    int availableHeight = 0;
    int initialHeight = 0;
    int heightLimit = 0;
    bool narrow = false;

    static TagQuickPopoverPlacement compute(const QRect &anchor, const QSize &area, std::optional<int> width = {});
    // The height shown: the user's, else the initial one, within 240 and the limit.
    int shownHeight(std::optional<int> userHeight) const;
};

struct TagQuickPopoverArgs {
    // The anchor view: the panel opens beside it, or at `anchorOffset` (global) when given.
    QWidget *context = nullptr;
    QStringList currentTags;
    // Plain text of the note (empty for a note with its own password); only passed to the
    // recommendation request.
    QString content;
    QString noteId;
    QString title;
    std::function<void()> openTagCenter;
    std::function<void(const QStringList &)> apply;
    QColor paper = QColor(Qt::white);
    std::optional<QPoint> anchorOffset;
    // The colours the ink scheme is derived from; the light theme's when none.
    std::optional<ColorScheme> baseScheme;
};

// One row of the candidate list: selection mark, first parent with the extra-parent marker,
// and the tag chip; the whole row takes the tap.
class TagCandidateItem : public QWidget {
    Q_OBJECT
public:
    TagCandidateItem(const TagService &tags, const QString &tagId, bool selected, const ColorScheme &scheme,
                     std::function<void()> onTap, QWidget *parent = nullptr);
    const QString &tagId() const { return m_tagId; }
    bool selected() const { return m_selected; }
    QLabel *parentLabel() const { return m_parentLabel; }
    QLabel *extraParentMarker() const { return m_marker; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_tagId;
    bool m_selected;
    ColorScheme m_scheme;
    std::function<void()> m_onTap;
    QLabel *m_parentLabel = nullptr;
    QLabel *m_marker = nullptr;
};

class TagQuickPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCloseDisposeMs = 300;
    static constexpr int kMaxRecommendations = 5;
    // Candidate rows made at a time; more follow as the list scrolls to its end.
    static constexpr int kRowBatch = 60;

    // Removes any open quick popover and shows a new one over `tags`; none when the anchor
    // view has no laid-out box or no window. `noteIndex` is the open vault's (none when no
    // vault is open) and is only read here.
    static TagQuickPopover *show(TagService &tags, const NoteIndex *noteIndex, TagQuickPopoverArgs args);
    // Removes the quick popover on screen without applying.
    static void hide();
    static TagQuickPopover *current();
    ~TagQuickPopover() override;

    // "#" removed everywhere, then trimmed.
    static QString canon(const QString &text);

    QString pendingInput() const;
    PendingTagIntent pendingIntent() const;
    // Makes the tag named by `text` a member of the selection, creating or restoring it when
    // needed; `done` (the rebuild) runs at the end.
    QCoro::Task<void> createTag(QString text, std::function<void()> done = {});
    // The confirm button: a pending text first, then the selection to the caller, then close.
    QCoro::Task<void> applyTags();
    // Closes without applying; runs once.
    void closeAndDispose();
    bool isClosed() const;

    // What is shown (for the tests and the caller).
    QStringList selection() const;
    QStringList knownTags() const;
    QList<TagRecommendation> recommendations() const;
    bool recommendationsLoading() const;
    QWidget *panel() const;
    QLineEdit *searchField() const { return m_search; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    QAbstractButton *tagCenterButton() const { return m_tagCenter; }
    // The create or restore row; null when the intent asks for none.
    QAbstractButton *createRow() const { return m_createRow; }
    // The rows made so far (more follow as the list scrolls).
    QList<TagCandidateItem *> candidateRows() const { return m_rows; }
    QScrollArea *candidateList() const { return m_list; }
    QLabel *noResultsLabel() const { return m_noResults; }
    CompactSelectedTags *selectedTags() const { return m_selected; }
    TagRecommendationStrip *recommendationStrip() const { return m_strip; }
    const ColorScheme &inkScheme() const;
    const TagQuickPopoverPlacement &placement() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct State;
    TagQuickPopover(TagService &tags, std::shared_ptr<State> state, QWidget *overlay);
    void buildContent();
    void refresh();
    void refreshList();
    void appendCandidateRows(int count);
    void place();
    void toggleCandidate(const QString &id, bool wasSelected);
    void adopt(const TagRecommendation &recommendation);
    QCoro::Task<void> requestRecommendations();

    TagService &m_tags;
    std::shared_ptr<State> m_state;
    FrostedPanel *m_frame = nullptr;
    QWidget *m_content = nullptr;
    QAbstractButton *m_tagCenter = nullptr;
    CompactSelectedTags *m_selected = nullptr;
    QWidget *m_selectedDivider = nullptr;
    QLineEdit *m_search = nullptr;
    QScrollArea *m_list = nullptr;
    QWidget *m_listBody = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QAbstractButton *m_createRow = nullptr;
    QList<TagCandidateItem *> m_rows;
    // The known tags the query matches, in order; the first m_rows.size() have rows.
    QStringList m_matching;
    QLabel *m_noResults = nullptr;
    TagRecommendationStrip *m_strip = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
    QWidget *m_resizeHandle = nullptr;
};

} // namespace zd
