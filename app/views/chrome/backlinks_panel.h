#pragma once
// The links strip under the rich editor's document: the notes linking to the open note
// (incoming) and those it links to (outgoing), one small tab each with its count. A row opens
// the note, or jumps to the linked block; links to notes that do not exist are marked and
// inert. The strip folds to its header; without any link it takes no space.
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace zd {

class DerivedService;
class NoteEntry;

struct BacklinksPanelConfig {
    std::shared_ptr<NoteEntry> note;
    std::function<QList<std::shared_ptr<NoteEntry>>()> allNotes;
    std::function<QString(const QString &path)> noteIdResolver;
    std::function<void(std::shared_ptr<NoteEntry>)> onOpenNote;
    std::function<void(std::shared_ptr<NoteEntry>, const QString &blockId)> onBlockTap;
    QString paperColor;
    // The open vault's link index; while it is not loaded the incoming links come from
    // `backlinksByTitle` (note ids linking to a title) when given, and there are no outgoing.
    const DerivedService *derived = nullptr;
    std::function<QStringList(const QString &title)> backlinksByTitle;
};

class BacklinksPanel : public QWidget {
    Q_OBJECT
public:
    enum class Direction { incoming, outgoing };
    struct LinkEntry {
        QString title;
        std::optional<QString> blockId;
        bool exists = false;
        std::shared_ptr<NoteEntry> note;
        std::optional<QString> context;
        bool operator==(const LinkEntry &) const = default;
    };
    static constexpr int kFoldMs = 250;

    explicit BacklinksPanel(BacklinksPanelConfig config, QWidget *parent = nullptr);
    ~BacklinksPanel() override;
    // New inputs; the fold and the direction stay.
    void setConfig(BacklinksPanelConfig config);
    // The most height the strip takes, as a share of its parent's height (which it follows);
    // beyond it the rows scroll under the header.
    void setParentHeightShare(double share);
    int heightCap() const { return m_heightCap; }
    // The scrolling box around the rows (none without links).
    QScrollArea *rowsScroll() const { return m_bodyScroll; }
    const BacklinksPanelConfig &config() const { return m_config; }

    QString currentNoteId() const;
    // Every note of the library by its id; the first note wins when two share one.
    using NotesById = QHash<QString, std::shared_ptr<NoteEntry>>;
    NotesById notesById() const;
    std::vector<LinkEntry> getIncomingLinks() const { return getIncomingLinks(notesById()); }
    std::vector<LinkEntry> getOutgoingLinks() const { return getOutgoingLinks(notesById()); }
    std::vector<LinkEntry> getIncomingLinks(const NotesById &notes) const;
    std::vector<LinkEntry> getOutgoingLinks(const NotesById &notes) const;
    // A block id as its badge shows it: longer than 8 characters, the first 8 and "…".
    static QString shownBlockId(const QString &blockId);
    // The context with the first occurrence of the title (letter case ignored) in bold, as
    // rich text; the context alone, escaped, when it does not hold the title.
    static QString contextSnippetHtml(const QString &context, const QString &title, const QColor &ink);

    bool isExpanded() const { return m_expanded; }
    Direction direction() const { return m_direction; }
    QToolButton *tab(Direction d) const { return d == Direction::incoming ? m_incomingTab : m_outgoingTab; }
    QWidget *header() const { return m_header; }
    // The rows shown for the selected direction (empty while folded).
    QList<QWidget *> rows() const;
    QVariantAnimation *foldAnimation() const { return m_fold; }
    // How often the rows were built (tests).
    int rebuildCount() const { return m_rebuilds; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    void rebuild();
    void setExpanded(bool expanded);
    QWidget *buildRow(const LinkEntry &entry, bool outgoing);

    BacklinksPanelConfig m_config;
    bool m_expanded = true;
    Direction m_direction = Direction::incoming;
    QColor m_paper, m_ink, m_subtle;
    QWidget *m_header = nullptr;
    QToolButton *m_incomingTab = nullptr;
    QToolButton *m_outgoingTab = nullptr;
    QWidget *m_body = nullptr;
    // The rows scroll inside it once the strip reaches its height cap.
    QScrollArea *m_bodyScroll = nullptr;
    int m_heightCap = QWIDGETSIZE_MAX;
    double m_parentShare = 0;
    void applyHeightCap();
    QVBoxLayout *m_bodyLayout = nullptr;
    QVariantAnimation *m_fold = nullptr;
    double m_foldProgress = 1;
    QMetaObject::Connection m_derivedUpdates;
    // What the rows show now: an index change that leaves both lists as they are builds nothing.
    std::vector<LinkEntry> m_shownIncoming;
    std::vector<LinkEntry> m_shownOutgoing;
    int m_rebuilds = 0;
};

} // namespace zd
