#pragma once
// The toolbox's links tab for the open note, in four segments chosen with a bar of icons and
// counts: the notes linking here, the notes linked from here (missing ones marked), the
// places in the text that spell another note's title without linking it (each convertible
// or dismissible), and the notes closest by meaning. Dismissals and the segment live as long
// as the tab and are never stored.
#include "services/graph/unlinked_mentions.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace zd {

class DerivedService;
class NoteEntry;
class NoteTagResolver;

using RelatedNoteHits = QList<std::pair<QString, double>>;

// What the tab needs from the editor pane that hosts it.
class LinksTabHost {
public:
    virtual ~LinksTabHost() = default;
    virtual void openNote(const std::shared_ptr<NoteEntry> &note) = 0;
    // Whether notes can be opened scrolled to a block (not every host can).
    virtual bool canOpenNoteAtBlock() const = 0;
    virtual void openNoteAtBlock(const std::shared_ptr<NoteEntry> &note, const QString &blockId) = 0;
    // Converts one mention into a wiki link (the pane's applySuggestedLink).
    virtual void applySuggestion(const QString &mention, int occurrence, const QString &title, const QString &before,
                                 const QString &after) = 0;
    // Opens the note with that id; nothing when the pane's list has none.
    virtual void openNoteById(const QString &noteId) = 0;
    // The ids of notes linking to a title, while the link index is not loaded.
    virtual QStringList backlinksByTitle(const QString &title) = 0;
    // At most 5 other notes similar enough to this one, most similar first; may raise.
    virtual QCoro::Task<RelatedNoteHits> findRelated(QString noteId) = 0;
};

struct LinksTabInputs {
    QString noteTitle;
    QString noteId;
    QString paperColorHex;
    QList<std::shared_ptr<NoteEntry>> notes;
    // Note ids from file paths; the path itself when not given.
    std::function<QString(const QString &path)> noteIdOf;
    int initialSegment = 0;
    const DerivedService *derived = nullptr;
    const NoteTagResolver *tags = nullptr;
    LinksTabHost *host = nullptr;
};

// One row of the incoming or outgoing segment.
struct LinkInfo {
    QString title;
    std::optional<QString> openBlockId;
    std::optional<QString> anchorBlockId;
    std::optional<QString> heading;
    bool exists = false;
    std::shared_ptr<NoteEntry> note;
    std::optional<QString> context;
    bool operator==(const LinkInfo &) const = default;
};

class LinksTab : public QWidget {
    Q_OBJECT
public:
    enum Segment : int { kIncoming = 0, kOutgoing = 1, kUnlinked = 2, kRelated = 3 };
    static constexpr int kSegmentTooltipMs = 400;

    explicit LinksTab(LinksTabInputs inputs, QWidget *parent = nullptr);
    ~LinksTab() override;
    // New inputs from the drawer: suggestions again for another note or note list, related
    // notes again for another note; the segment and the dismissals stay.
    void setInputs(LinksTabInputs inputs);
    // The link data changed (the knowledge service's notice): the rows are built again.
    void rebuild();
    // The link index changed for `noteId` (empty: all of it): the rows are built again, and
    // when it learned this note's text anew, its mentions are looked for again (a mention
    // just typed appears, one just linked goes); the dismissals stay.
    void linkDataChanged(const QString &noteId);

    int currentSegment() const { return m_segment; }
    void setSegment(int segment);
    QList<LinkInfo> getIncomingLinks() const;
    QList<LinkInfo> getOutgoingLinks() const;
    const QList<kg::SuggestedLink> &suggestions() const { return m_suggestions; }
    QList<kg::SuggestedLink> shownSuggestions() const;
    const QSet<QString> &dismissed() const { return m_dismissed; }
    const std::optional<RelatedNoteHits> &related() const { return m_related; }
    bool relatedLoading() const { return m_relatedLoading; }
    void loadRelatedNotes();

    std::shared_ptr<NoteEntry> findNoteById(const QString &id) const;
    QString findNoteTitleById(const QString &id) const;
    static QString shortId(const QString &id);
    static QString blockChipText(const QString &blockId);
    static QString scoreText(double score);

    // What shows, for reading and tests.
    QToolButton *segmentButton(int segment) const { return m_segments.value(segment); }
    QString badgeText(int segment) const;
    bool badgeWarns(int segment) const;
    // The rows of the current segment (empty while its empty state shows).
    QList<QWidget *> rows() const { return m_rows; }
    QString emptyTitle() const;
    QString emptyHint() const;
    QWidget *content() const { return m_content; }
    // The tint behind the current segment; it slides to a newly tapped one.
    QWidget *segmentHighlight() const { return m_highlight; }
    static constexpr int kHighlightMoveMs = 150;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void computeSuggestions();
    QCoro::Task<void> runRelatedQuery(QString noteId);
    QString noteIdOfPath(const QString &path) const;
    void buildSegmentedBar();
    void restyleBar();
    void placeHighlight();
    void buildContent();
    void buildLinkList(const QList<LinkInfo> &links, bool incomingRows);
    void buildUnlinked();
    void buildRelated();
    void buildEmptyState(const QString &title, const QString &hint, QWidget *extra = nullptr);
    QWidget *buildLinkItem(const LinkInfo &link, bool incomingRow);
    QWidget *headerLine(const QString &text, QWidget *trailing);
    void dismiss(const QString &key);
    void clearDismissed();

    LinksTabInputs m_inputs;
    int m_segment = 0;
    QList<kg::SuggestedLink> m_suggestions;
    QSet<QString> m_dismissed;
    std::optional<RelatedNoteHits> m_related;
    bool m_relatedLoading = false;
    quint64 m_relatedSerial = 0;
    QColor m_paper, m_ink, m_accent;
    QWidget *m_bar = nullptr;
    QList<QToolButton *> m_segments;
    QList<QLabel *> m_badges;
    QWidget *m_highlight = nullptr;
    QVariantAnimation *m_highlightMove = nullptr;
    // Where the highlight is drawn, in segments (between two while it slides).
    double m_highlightAt = 0;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QList<QWidget *> m_rows;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyHint = nullptr;
};

} // namespace zd
