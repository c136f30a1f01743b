#pragma once
// The slim strip above the open note in the classic layout: the title (read as a label, edited
// in place), the count of notes linking here, the first tags; on the right the note-password
// badge, the creation date, the pin and the "More Actions" menu. Every value comes from the
// pane and every action is one of its callbacks; the strip itself keeps only a hover flag. A
// window 500 pixels wide or narrower shows nothing.
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <QLabel>
#include <QLineEdit>

namespace zd {

class HeaderGlyphButton;
class NoteEntry;

struct EditorHeaderInputs {
    std::shared_ptr<NoteEntry> note;
    // The title as the pane holds it (shown trimmed).
    QString title;
    bool isEditingTitle = false;
    std::function<void()> onStartTitleEdit;
    // Ends the edit; true: the editor takes the keyboard afterwards.
    std::function<void(bool)> onCommitTitle;
    std::function<void(const QString &)> onTitleChanged;
    std::function<void()> onPickDate;
    std::function<void()> onTogglePin;
    std::function<void()> onToggleLock;
    std::function<void()> onPrint;
    std::function<void()> onReminder;
    std::function<void(QWidget *)> onEditTags;
    std::function<void(bool)> onSetPreview;
    bool hasNotePassword = false;
    bool isWysiwyg = true;
    bool isPreviewing = false;
    bool isPinned = false;
    bool hasReminder = false;
    qint64 backlinkCount = 0;
    std::function<void()> onOpenBacklinks;
    // The tag names the note shows, in order.
    QStringList tagNames;
    std::function<QColor(const QString &tag)> tagColor;
    // The pane's canvas colour: the ink is its subtle ink.
    QColor canvas = Qt::white;
};

class EditorHeader : public QWidget {
    Q_OBJECT
public:
    explicit EditorHeader(EditorHeaderInputs inputs, QWidget *parent = nullptr);
    // New inputs: the strip is built again.
    void setInputs(EditorHeaderInputs inputs);
    const EditorHeaderInputs &inputs() const { return m_inputs; }
    bool hovering() const { return m_hovering; }
    QColor ink() const;
    // The shown parts (null when not shown).
    QLabel *titleLabel() const { return m_titleLabel; }
    QLineEdit *titleField() const { return m_titleField; }
    HeaderGlyphButton *part(const QString &objectName) const;
    // The "More Actions" menu's entries as they would be built now: value and label.
    std::vector<std::pair<QString, QString>> menuEntries() const;
    // Runs the action of a menu value ("pin", "lock", "reminder", "print", "preview").
    void runMenuValue(const QString &value);
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    bool wideEnough() const;
    void setHovering(bool on);
    void openMenu(QWidget *anchor);

    EditorHeaderInputs m_inputs;
    bool m_hovering = false;
    QWidget *m_content = nullptr;
    QWidget *m_right = nullptr;
    QPointer<QLabel> m_titleLabel;
    QPointer<QLineEdit> m_titleField;
};

} // namespace zd
