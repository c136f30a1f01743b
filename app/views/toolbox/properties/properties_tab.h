#pragma once
// The toolbox's properties tab beside the open note: its kind and title, a task's due date
// and reminder history, the pin and visibility flags, its tags, statistics, times, security,
// history and file location. It stores nothing itself: every edit goes to the pane through
// `PropertiesTabHost`, except the pin and visibility flags, which it flips in the note's
// metadata before telling the pane.
#include "models/note/note_meta.h"
#include "views/toolbox/properties/properties_figures.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace zd {

class NoteEntry;
class NoteIndex;
class ReminderHistoryService;
class TagService;
struct NoteReminderResult;
class AddTagDialogContent;

// What the tab needs from the editor pane that hosts it. The optional operations are absent
// in a separate editor window; there the tab offers no control for them.
class PropertiesTabHost {
public:
    virtual ~PropertiesTabHost() = default;
    // Refresh the pane and tell its host that the note changed.
    virtual void noteChanged() = 0;
    // Pin and hidden flags, already flipped in the note's metadata, go to the host.
    virtual bool hasFlagToggles() const = 0;
    virtual void pinToggled() = 0;
    virtual void hiddenToggled() = 0;
    virtual void kindChanged(NoteKind kind) = 0;
    virtual bool canToggleLock() const = 0;
    virtual void toggleLock() = 0;
    virtual bool canPickCreatedDate() const = 0;
    virtual void pickCreatedDate() = 0;
    virtual bool canViewHistory() const = 0;
    virtual void viewHistory() = 0;
    // The new title into the pane's title field and the document.
    virtual void titleChanged(const QString &title) = 0;
    // A new tag list (names) to store on the note.
    virtual void tagsChanged(const QStringList &tags) = 0;
    virtual bool takesReminderResults() const = 0;
    virtual void reminderResult(const NoteReminderResult &result) = 0;
    // The note's plain text, its recognised handwriting and its content as Markdown.
    virtual QString plainText() = 0;
    virtual QString handwritingText() = 0;
    virtual QString noteContent() = 0;
    // The total size of the note's attachments.
    virtual qint64 attachmentBytes(const QString &notePath, const QString &noteId) = 0;
};

struct PropertiesTabInputs {
    std::shared_ptr<NoteEntry> note;
    QString paperColorHex;
    PropertiesTabHost *host = nullptr;
    // The open vault's tags, reminder history and note index (each may be missing).
    TagService *tags = nullptr;
    const ReminderHistoryService *reminderHistory = nullptr;
    const NoteIndex *noteIndex = nullptr;
};

struct NoteFileFigures {
    qint64 size = 0;
    QDateTime modified;
};

class PropertiesTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kReminderHistoryLimit = 10;

    explicit PropertiesTab(PropertiesTabInputs inputs, QWidget *parent = nullptr);
    ~PropertiesTab() override;
    // New inputs from the drawer; another note loads its file figures and title again.
    void setInputs(PropertiesTabInputs inputs);
    // Builds the sections again from the note's metadata.
    void refresh();

    void loadFileStat();
    const std::optional<NoteFileFigures> &fileStat() const { return m_fileStat; }
    qint64 attachmentSize() const { return m_attachmentSize; }
    bool editingTitle() const { return m_editingTitle; }
    void startTitleEdit();
    void commitTitle();
    void addTag(const QString &name);
    void removeTag(const QString &name);
    void showAddTagDialog();
    void toggleState(const QString &key);
    void copyToClipboard();
    QStringList currentTags() const;

    QLineEdit *titleField() const { return m_titleField; }
    QWidget *titleLabel() const { return m_titleLabel; }
    QWidget *content() const { return m_body; }
    AddTagDialogContent *addTagDialog() const;
    // The texts of a named part, for reading and tests.
    QString textOf(const QString &objectName) const;

    static constexpr int kQuickActionMs = 150;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildHead();
    void buildBody();
    void buildQuickActions(QVBoxLayout *into);
    void styleQuickAction(QWidget *action, const QColor &colour, double highlight) const;
    void buildTags(QVBoxLayout *into);
    void buildStatistics(QVBoxLayout *into);
    void buildTime(QVBoxLayout *into);
    void buildSecurity(QVBoxLayout *into);
    void buildHistory(QVBoxLayout *into);
    void buildFileLocation(QVBoxLayout *into);
    QWidget *card(QVBoxLayout *into, const QString &name, char32_t icon, const QString &title, QWidget *trailing = nullptr);
    void showKindPicker();
    void openReminderDialog();
    QCoro::Task<void> runKindPicker();
    QCoro::Task<void> runReminderDialog();
    QString noteId() const;

    PropertiesTabInputs m_inputs;
    QString m_notePath;
    std::optional<NoteFileFigures> m_fileStat;
    qint64 m_attachmentSize = 0;
    bool m_editingTitle = false;
    QColor m_paper, m_ink, m_secondary;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_head = nullptr;
    QWidget *m_titleBox = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLineEdit *m_titleField = nullptr;
    QWidget *m_body = nullptr;
    QPointer<AddTagDialogContent> m_dialog;
    // Whether each quick action was drawn highlighted, and for which note, so a rebuilt action
    // moves on from the look it had.
    QHash<QString, bool> m_actionLooks;
    const NoteEntry *m_actionsNote = nullptr;
};

} // namespace zd
