#pragma once
// Puts the template picked in the template library into an open note: a full template
// replaces the note (asking first when the note already holds more than a few words) and
// brings its tags and kind; a snippet goes in at the caret. The note is changed only through
// the target the editor hands over, so editor windows of their own work the same way.
#include "models/note/note_meta.h"
#include "services/templates/template_scan.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace zd::templates {

class TemplateManager;

// The note a picked template goes into.
class TemplateInsertTarget {
public:
    virtual ~TemplateInsertTarget() = default;
    // The note's body and its tag names as they stand.
    virtual QString currentText() const = 0;
    virtual QStringList currentTags() const = 0;
    virtual QCoro::Task<void> applyTags(QStringList tags) = 0;
    virtual void applyKind(NoteKind kind) = 0;
    // The whole note becomes `text`.
    virtual void replaceContent(const QString &text) = 0;
    // `text` goes in at the rich editor's caret, or at the source editor's cursor.
    virtual void insertInRichMode(const QString &text) = 0;
    virtual void insertInSourceMode(const QString &text) = 0;
    // An insertion is done (the editor takes the keyboard back).
    virtual void afterInsertion() = 0;
};

// Where and how the picker and the question are shown.
struct TemplateInsertLook {
    QPointer<QWidget> context;
    QColor ink;
    QColor paper;
    bool richMode = true;
};

class TemplateInsertBridge {
public:
    // Opens the picker over `manager`'s templates; the picked one goes into `target`. Returns
    // once the picker has closed.
    static QCoro::Task<void> openPicker(TemplateManager &manager, TemplateInsertLook look,
                                        std::shared_ptr<TemplateInsertTarget> target);
    // What one picked template does to the note. A failing step of the target ends it there;
    // the failure is logged and shown, never raised.
    static QCoro::Task<void> handlePicked(TemplateInsertLook look, std::shared_ptr<TemplateInsertTarget> target,
                                          TemplateItem item);
    // The existing tags, then the template's new ones, each trimmed; blanks and repeats (case
    // ignored) left out.
    static QStringList mergeTags(const QStringList &existing, const QStringList &fromTemplate);
    // "Confirm Replace": true only for "Replace".
    static QCoro::Task<bool> confirmReplace(QWidget *context, QColor ink, QColor paper);

private:
    static QCoro::Task<void> insertPicked(TemplateInsertLook look, std::shared_ptr<TemplateInsertTarget> target,
                                          TemplateItem item);
};

} // namespace zd::templates
