/*
 * Puts template text, tags and header fields into the pane's note. PaneNoteTarget remembers the
 * pane and note weakly and passes each step through live(), so steps that come after a wait can
 * find their note gone and do nothing. insertTemplateContent() reads the header fields, strips the
 * front matter, then replaces or extends the text, merges tags, fills empty header fields and
 * gives the focus back. The picker's road gets the same kind of target and drives it from outside.
 */
#include "views/pane/pane_templates.h"

#include "core/editor/wys_controller.h"
#include "core/header/header_style.h"
#include "core/templates/template_front_matter.h"
#include "models/note/note_entry.h"
#include "services/templates/template_manager.h"
#include "theme/colors.h"
#include "utils/detached_task.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_source_mode.h"
#include "views/pane/pane_toolbox.h"
#include "views/source/markdown_source_editor.h"
#include "views/templates/template_insert_bridge.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTimer>

namespace zd {

using templates::TemplateInsertBridge;
using templates::TemplateType;

namespace {

// A one-line note of at most ten characters is taken over whole.
bool ptmHasContent(const QString &body) {
    const QString trimmed = body.trimmed();
    // Counted after trimming: ten characters on one line are still replaced, eleven are kept, and
    // so is a short text such as "a", a line break and "b".
    return trimmed.size() > 10 || trimmed.contains(QLatin1Char('\n'));
}

QString ptmWithoutTrailingSpace(QString text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    return text;
}

} // namespace

// The note the pane showed when the insertion began. Once the pane is gone or shows another
// note every step does nothing: a template meant for one note never lands in another.
class PaneNoteTarget final : public templates::TemplateInsertTarget {
public:
    explicit PaneNoteTarget(EditorPane &pane) : m_pane(&pane), m_note(pane.entry()) {}

    EditorPane *live() const {
        EditorPane *pane = m_pane.data();
        const std::shared_ptr<NoteEntry> note = m_note.lock();
        // Returns the pane only while it is shown and its entry is the very same object as the
        // remembered note. The result holds for the moment, so callers ask again after any wait.
        return pane && pane->shown() && note && note == pane->entry() ? pane : nullptr;
    }
    // False also when the target is no longer live, so it doesn't by itself mean source mode.
    bool rich() const {
        EditorPane *pane = live();
        return pane && pane->isWysiwyg();
    }
    MarkdownSourceEditor *sourceEditor() const {
        EditorPane *pane = live();
        return pane && pane->sourceMode() ? pane->sourceMode()->editor() : nullptr;
    }

    QString currentText() const override {
        EditorPane *pane = live();
        if (!pane)
            return {};
        // Reads what the user sees: the source editor's text, or the entry's body when there is no
        // source editor; a rich document is exported afresh.
        if (!pane->isWysiwyg())
            return sourceEditor() ? sourceEditor()->toPlainText() : pane->entry()->body();
        return pane->header()->controller().drafts().exportMarkdownNow();
    }
    QStringList currentTags() const override {
        EditorPane *pane = live();
        return pane ? pane->entry()->tags(paneTags(pane->inputs().vault)) : QStringList();
    }
    QCoro::Task<void> applyTags(QStringList tags) override {
        if (EditorPane *pane = live())
            pane->applyTagsFromPopover(tags);
        co_return;
    }
    void applyKind(NoteKind kind) override {
        if (EditorPane *pane = live())
            pane->header()->handleNoteKindChanged(kind);
    }
    void replaceContent(const QString &text) override {
        EditorPane *pane = live();
        if (!pane)
            return;
        // The entry gets the text first, then the open editor is brought in line with it. Without
        // the second step the editor would go on showing the old text.
        pane->entry()->setBody(text);
        if (pane->isWysiwyg()) {
            pane->header()->controller().inserts().replaceAllMarkdown(text);
            pane->templates().refocusAfterTemplateReplace();
        } else if (MarkdownSourceEditor *editor = sourceEditor()) {
            // One edit of the source, undone in one step; the rich document takes it at once.
            QTextCursor all(editor->document());
            all.select(QTextCursor::Document);
            all.insertText(text);
            pane->sourceMode()->applyPending();
        }
        if (pane->inputs().onChanged)
            pane->inputs().onChanged();
    }
    void insertInRichMode(const QString &text) override {
        if (EditorPane *pane = live())
            pane->header()->controller().inserts().character(text);
    }
    void insertInSourceMode(const QString &text) override {
        if (MarkdownSourceEditor *editor = sourceEditor())
            editor->textCursor().insertText(text);
    }
    // Takes Markdown, where insertInRichMode() passes its text on as characters.
    // insertTemplateContent() makes a PaneNoteTarget of its own, rather than calling target(), to
    // reach this and appendInSourceMode().
    void insertMarkdownInRichMode(const QString &markdown) {
        if (EditorPane *pane = live())
            pane->header()->controller().inserts().markdownAtCursor(markdown);
    }
    void appendInSourceMode(const QString &text) {
        MarkdownSourceEditor *editor = sourceEditor();
        if (!editor)
            return;
        // A fresh cursor on the document appends at the end wherever the user's caret stands, with
        // a blank line between: "abc" and "T" become "abc", an empty line, "T". The entry's body
        // is then set from the whole editor text.
        QTextCursor end(editor->document());
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral("\n\n") + text);
        EditorPane *pane = live();
        pane->entry()->setBody(editor->toPlainText());
        if (pane->inputs().onChanged)
            pane->inputs().onChanged();
    }
    void afterInsertion() override {
        // Captures copies of the two weak handles instead of this, because the target may be
        // destroyed before the timer fires. The pane and note are tested again at that point for
        // the same reason.
        QTimer::singleShot(0, [pane = m_pane, note = m_note] {
            if (!pane || !pane->shown() || note.lock() != pane->entry())
                return;
            if (pane->isWysiwyg())
                pane->header()->controller().caret().returnFocus();
            else if (pane->sourceMode())
                pane->sourceMode()->editor()->setFocus();
        });
    }

private:
    QPointer<EditorPane> m_pane;
    std::weak_ptr<NoteEntry> m_note;
};

PaneTemplates::PaneTemplates(EditorPane &pane) : QObject(&pane), m_pane(pane) {}

// Binds to the note shown at the time of the call; a target kept across a change of note turns
// inert and does not follow the pane.
std::shared_ptr<templates::TemplateInsertTarget> PaneTemplates::target() { return std::make_shared<PaneNoteTarget>(m_pane); }

void PaneTemplates::openTemplatePicker() {
    const QColor paper = colorOfHex(m_pane.settings().editorPaperColorHex);
    templates::TemplateInsertLook look;
    look.context = &m_pane;
    look.paper = paper;
    look.ink = getSubtleInkColor(paper);
    look.richMode = m_pane.isWysiwyg();
    // The pane's own manager is used when it was given one, otherwise the shared instance.
    templates::TemplateManager &manager =
        m_pane.inputs().templates ? *m_pane.inputs().templates : templates::TemplateManager::instance();
    runDetachedTask(TemplateInsertBridge::openPicker(manager, std::move(look), target()),
                    QStringLiteral("[EditorPane] the template picker"));
}

QHash<QString, std::optional<QString>> PaneTemplates::headerFields(const QString &content) {
    static const QRegularExpression block(QStringLiteral("^---\\r?\\n([\\s\\S]*?)\\r?\\n---"),
                                          QRegularExpression::MultilineOption);
    QHash<QString, std::optional<QString>> fields;
    const QRegularExpressionMatch m = block.match(content);
    if (!m.hasMatch())
        return fields;
    const QString front = m.captured(1);
    // Once a block is found, the result holds all four keys, with nullopt for a field the block
    // lacks; an empty hash therefore means no block at all. Surrounding quotes are left out:
    // subtitle: "Weekly plan" gives Weekly plan.
    for (const char *key : {"header_style", "subtitle", "author_line", "abstract_text"}) {
        const QString name = QString::fromLatin1(key);
        const QRegularExpression line(QStringLiteral("^") + name + QStringLiteral(":\\s*['\"]?([^'\"\\r\\n]*)"),
                                      QRegularExpression::MultilineOption);
        const QRegularExpressionMatch field = line.match(front);
        fields.insert(name, field.hasMatch() ? std::optional<QString>(field.captured(1).trimmed()) : std::nullopt);
    }
    return fields;
}

void PaneTemplates::applyTemplateHeaderStyle(const QHash<QString, std::optional<QString>> &fields) {
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    if (fields.isEmpty() || !note || !m_pane.shown())
        return;
    NoteMeta &meta = note->meta();
    bool changed = false;
    const QString style = fields.value(QStringLiteral("header_style")).value_or(QString());
    const QString preset = meta.headerPresetId.value_or(QString());
    // A style the user has chosen stays; only a missing preset or "default" gives way. An id that
    // fromId() doesn't know becomes the default style.
    if (!style.isEmpty() && (preset.isEmpty() || preset == QLatin1String("default"))) {
        meta.headerPresetId = headerStyleId(HeaderStyleExtension::fromId(style).value_or(HeaderStyle::defaultStyle));
        changed = true;
    }
    auto copy = [&](const char *key, BoxedOptional<QString> &field) {
        const QString value = fields.value(QString::fromLatin1(key)).value_or(QString());
        // Copies only a non-empty template value into an empty field, so a note with its own
        // subtitle keeps it while its missing author line is filled in.
        if (value.isEmpty() || !field.value_or(QString()).isEmpty())
            return;
        field = value;
        changed = true;
    };
    copy("subtitle", meta.subtitle);
    copy("author_line", meta.authorLine);
    copy("abstract_text", meta.abstractText);
    // With nothing copied the note is not marked dirty and the pane is not rebuilt.
    if (!changed)
        return;
    note->setDirty(true);
    note->notifyChanged();
    m_pane.rebuild();
    if (m_pane.inputs().onChanged)
        m_pane.inputs().onChanged();
}

void PaneTemplates::refocusAfterTemplateReplace() {
    // Passing this as the context cancels the call if the object is destroyed first. The state of
    // the pane is read when the timer fires, not when it was set.
    QTimer::singleShot(0, this, [this] {
        if (!m_pane.shown())
            return;
        const ToolboxController &toolbox = m_pane.toolbox().controller();
        // An open narrow toolbox keeps the focus, so the keyboard isn't taken from it.
        if (toolbox.isOpen() && toolbox.isNarrow())
            return;
        if (m_pane.isWysiwyg())
            m_pane.header()->controller().caret().returnFocus();
        else if (m_pane.sourceMode())
            m_pane.sourceMode()->editor()->setFocus();
    });
}

// The arguments are taken by value because the coroutine can be suspended while tags are applied,
// when a caller's references might be gone.
QCoro::Task<void> PaneTemplates::insertTemplateContent(QString content, QStringList tags, TemplateType type) {
    const auto target = std::make_shared<PaneNoteTarget>(m_pane);
    // A card tapped for a note the pane no longer shows puts nothing anywhere.
    if (!target->live())
        co_return;
    QPointer<PaneTemplates> self(this);
    // Must be read from the whole content, since the next step removes the front matter the fields
    // stand in.
    const QHash<QString, std::optional<QString>> fields = headerFields(content);
    QString text = templates::stripFrontMatter(content);
    if (type == TemplateType::full) {
        text = ptmWithoutTrailingSpace(text);
        const QString current = target->currentText();
        // A nearly empty note is replaced; otherwise the template goes in at the cursor in rich
        // mode and at the end in source mode, after a blank line in both.
        if (!ptmHasContent(current))
            target->replaceContent(text);
        else if (target->rich())
            target->insertMarkdownInRichMode(QStringLiteral("\n\n") + text);
        else
            target->appendInSourceMode(text);
        if (!tags.isEmpty()) {
            // The template's tags are merged with those the note has now, so applying the list
            // doesn't drop the user's own.
            QCoro::Task<void> tagging = target->applyTags(TemplateInsertBridge::mergeTags(target->currentTags(), tags));
            co_await std::move(tagging);
        }
        // Checked again after the wait. applyTemplateHeaderStyle() writes to whatever note the
        // pane shows, so without live() the fields could land in another note; self guards against
        // this object having been destroyed.
        if (self && target->live())
            self->applyTemplateHeaderStyle(fields);
    } else if (target->rich()) {
        // Any other type goes in at the cursor with its trailing space kept, and brings neither
        // tags nor header fields.
        target->insertMarkdownInRichMode(text);
    } else {
        target->insertInSourceMode(text);
    }
    target->afterInsertion();
}

} // namespace zd
