/*
 * Connects the properties, links and page style tabs of the toolbox to their pane. PaneToolboxTabs
 * gathers each tab's inputs from the note, the settings and the vault, and hands the tab a host
 * object through which its edits come back. The hosts change the note or the settings, or call the
 * callbacks in the pane's inputs. Many of them end with refreshSoon(), because the tab whose
 * handler is running would otherwise get new inputs in the middle of its own call. The pages keep
 * plain pointers to the hosts, so this object has to outlive them.
 */
#include "views/pane/pane_toolbox_tabs.h"

#include "core/ai/embedding_service.h"
#include "core/derived/derived_service.h"
#include "core/editor/wys_chrome.h"
#include "core/editor/wys_controller.h"
#include "core/editor/wys_links.h"
#include "core/overlay/app_toast.h"
#include "core/page_style/page_style_values.h"
#include "models/note/note_style_override.h"
#include "theme/colors.h"
#include "views/source/markdown_source_editor.h"
#include "views/pane/editor_pane.h"
#include "views/editor/rich_doc_editor.h"
#include "l10n/localization_scope.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_decorations.h"
#include "views/pane/pane_note_meta.h"
#include "views/pane/pane_paper.h"
#include "views/pane/pane_shown_text.h"
#include "views/pane/pane_source_mode.h"
#include "views/pane/pane_toolbox.h"
#include "views/reminders/note_reminder_dialog.h"
#include "views/toolbox/page_tab/page_tab.h"
#include "utils/detached_task.h"

#include <QDir>
#include <QFileInfo>
#include <QTextCursor>

namespace zd {

namespace {

// Gives the override as a plain optional value, so that a stored and a new style can be compared
// in the same form.
std::optional<NoteStyleOverride> storedOverride(const NoteMeta &meta) {
    if (!meta.styleOverride)
        return std::nullopt;
    return *meta.styleOverride;
}

// A kind without an entry has no style of its own. An entry that cannot be parsed is logged and
// treated the same way, so one bad setting does not keep the page tab from opening.
std::optional<NoteStyleOverride> kindStyleOf(const AppSettings &settings, NoteKind kind) {
    const auto theme = settings.kindThemes.constFind(noteKindName(kind));
    if (theme == settings.kindThemes.constEnd())
        return std::nullopt;
    try {
        return NoteStyleOverride::fromJson(theme->get());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Toolbox] the style of the note's kind is unreadable: ") +
                                    QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

} // namespace

// The host changes the note after a wait: the header and the tabs show it once it has.
void PanePropertiesHost::refreshOnNextChange(EditorPane &pane, NoteEntry &note) {
    QPointer<EditorPane> shown(&pane);
    // The handler needs its own connection to end it, but the connection exists only after
    // onChanged() returns. The shared holder is captured first and filled afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = note.onChanged(&pane, [shown, connection] {
        // Disconnecting first makes this a single shot: the next change of the note, whatever
        // caused it, is the one that refreshes.
        QObject::disconnect(*connection);
        if (shown) {
            shown->refreshHeader();
            shown->toolbox().refreshSoon();
        }
    });
}

qint64 attachmentBytesForNote(const QString &notePath, const QString &noteId) {
    // The id names one folder: nothing that could lead elsewhere.
    if (notePath.isEmpty() || noteId.isEmpty() || noteId.contains(QLatin1Char('/')) || noteId.contains(QLatin1Char('\\')) ||
        noteId == QLatin1String(".") || noteId == QLatin1String(".."))
        return 0;
    // The folder sits beside the note's file: /notes/a.md with the id a1 leads to
    // /notes/attachments/a1.
    const QDir folder(QFileInfo(notePath).absoluteDir().filePath(QStringLiteral("attachments/") + noteId));
    if (!folder.exists())
        return 0;
    // Adds up the files directly in the folder, hidden ones included, without going into
    // subfolders. Two files of 100 and 250 bytes give 350.
    qint64 total = 0;
    for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        total += std::max<qint64>(0, file.size());
    return total;
}

// ---- the style tab

void PanePageStyleHost::handleNoteStyleChanged(const NoteStyleOverride &style) {
    // Held for the whole method, so the note stays alive while the callbacks below run.
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    if (!note)
        return;
    NoteMeta &meta = note->meta();
    // A style with nothing set is stored as no override at all, so clearing the last value removes
    // it from the note.
    const std::optional<NoteStyleOverride> next = style.isEmpty() ? std::nullopt : std::optional<NoteStyleOverride>(style);
    // Styles are compared in their canonical text form. Until the override has been loaded, an
    // empty one in memory says nothing about the stored note, so the comparison counts only after
    // loading.
    if (meta.styleOverrideLoaded && canonicalStyleText(storedOverride(meta)) == canonicalStyleText(next))
        return;
    // Taken before the override changes, as shownText() gives the size in effect at the time of
    // the call. If it goes from 16 to 18 the editor gets 18; if it stays at 16 the editor's size
    // is left alone.
    const double sizeBefore = m_pane.shownText().fontSize;
    meta.styleOverride = next;
    meta.styleOverrideLoaded = true;
    // Marked before the listeners run, so that they already see the note as changed.
    note->setDirty(true);
    note->notifyChanged();
    // The note's text, paper and page follow its own style at once.
    if (m_pane.m_body) {
        if (const double size = m_pane.shownText().fontSize; size != sizeBefore)
            m_pane.m_body->setFontSize(size);
    }
    m_pane.applyPaper();
    m_pane.applyLayout();
    if (m_pane.m_inputs.onChanged)
        m_pane.m_inputs.onChanged();
    // The stored document carries the override.
    m_pane.saveRoad().flushMetaChange();
    m_pane.toolbox().refreshSoon();
}

void PanePageStyleHost::handleKindStyleChanged(const std::optional<NoteStyleOverride> &style) {
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    if (!note)
        return;
    // The change is made on a copy and handed over whole, so that it can be compared with the
    // current settings before anything is applied.
    AppSettings next = m_pane.settings();
    const QString kind = noteKindName(note->meta().kind);
    // No style and an empty style both remove the entry. Otherwise an empty object would stay
    // behind for the kind and count as a style.
    if (!style || style->isEmpty())
        next.kindThemes.remove(kind);
    else
        next.kindThemes.insert(kind, JsonBox(style->toJson()));
    if (next == m_pane.settings())
        return;
    handleSettingsChanged(next);
}

void PanePageStyleHost::handleSettingsChanged(const AppSettings &settings) {
    // Equal settings stop here, which saves the pane an update and the tabs a refresh. The kind
    // style and the page layout pass through this method too.
    if (settings == m_pane.settings())
        return;
    m_pane.handleSettingsChanged(settings);
    m_pane.toolbox().refreshSoon();
}

void PanePageStyleHost::handleHeaderStyleChanged(HeaderStyle style) {
    m_pane.noteMeta().handleHeaderStyleChanged(style);
    m_pane.toolbox().refreshSoon();
}

void PanePageStyleHost::handleDropCapChanged(bool enabled) {
    m_pane.noteMeta().handleDropCapChanged(enabled);
    m_pane.toolbox().refreshSoon();
}

void PanePageStyleHost::handlePageLayoutChanged(const PageLayoutUpdate &layout) {
    // Starts from the current settings, so only the page fields are replaced. A layout equal to
    // the present one is dropped by handleSettingsChanged().
    AppSettings next = m_pane.settings();
    next.pageSizeMode = layout.sizeMode;
    next.pagePaperPreset = layout.paperPreset;
    next.pageOrientation = layout.orientation;
    next.pageMarginMm = layout.marginMm;
    next.pageMarginTopMm = layout.marginTopMm;
    next.pageMarginRightMm = layout.marginRightMm;
    next.pageMarginBottomMm = layout.marginBottomMm;
    next.pageMarginLeftMm = layout.marginLeftMm;
    next.pageWidthMm = layout.widthMm;
    next.pageHeightMm = layout.heightMm;
    next.pageLimitLineWidth = layout.limitLineWidth;
    handleSettingsChanged(next);
}

void PanePageStyleHost::handleRelayoutLockedNote() {
    // The task runs on its own and this call does not wait for it; the text names it in the log.
    runDetachedTask(m_pane.decorations().relayoutLockedNote(), QStringLiteral("[Toolbox] laying the locked note out again"));
}

// ---- the properties tab

void PanePropertiesHost::noteChanged() {
    // The tabs are not refreshed here: the header and the pane's owner are the ones that have to
    // learn of the change.
    m_pane.refreshHeader();
    if (m_pane.m_inputs.onChanged)
        m_pane.m_inputs.onChanged();
}

bool PanePropertiesHost::hasFlagToggles() const {
    // Both callbacks have to be there, as one answer covers the pin and the hidden flag together.
    return !m_pane.m_inputs.childWindow && m_pane.m_inputs.onTogglePin && m_pane.m_inputs.onToggleHidden;
}

// The tab has already flipped the flag in the note when this runs. With no note or no callback
// nothing is touched, so the flag keeps the tab's value.
void PanePropertiesHost::handFlagToHost(bool pin) {
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    auto &action = pin ? m_pane.m_inputs.onTogglePin : m_pane.m_inputs.onToggleHidden;
    if (!note || !action)
        return;
    // One way stores the flags, the same the note header and the library take: it flips the
    // flag as it writes it, so the tab's flip is undone first.
    NoteMeta &meta = note->meta();
    // For a note that was not pinned, the tab has set true, this line goes back to false, and the
    // action's own flip ends at true. Without it the action would start from true and end at
    // false.
    if (pin)
        meta.pinned = !meta.pinned;
    else
        meta.hidden = !meta.hidden;
    // Listens before the action is called, as the action may report the change before it returns.
    refreshOnNextChange(m_pane, *note);
    action(note);
}

void PanePropertiesHost::pinToggled() { handFlagToHost(true); }
void PanePropertiesHost::hiddenToggled() { handFlagToHost(false); }

void PanePropertiesHost::kindChanged(NoteKind kind) {
    m_pane.header()->handleNoteKindChanged(kind);
    m_pane.toolbox().refreshSoon();
}

// A separate editor window does not offer this. The same rule holds for picking the date and
// viewing the history, and each command checks it again before it calls out.
bool PanePropertiesHost::canToggleLock() const { return !m_pane.m_inputs.childWindow && bool(m_pane.m_inputs.onToggleLock); }
void PanePropertiesHost::toggleLock() {
    if (canToggleLock() && m_pane.entry())
        m_pane.m_inputs.onToggleLock(m_pane.entry());
}

bool PanePropertiesHost::canPickCreatedDate() const { return !m_pane.m_inputs.childWindow && bool(m_pane.m_inputs.onPickDate); }
void PanePropertiesHost::pickCreatedDate() {
    if (canPickCreatedDate() && m_pane.entry())
        m_pane.m_inputs.onPickDate(m_pane.entry());
}

bool PanePropertiesHost::canViewHistory() const { return !m_pane.m_inputs.childWindow && bool(m_pane.m_inputs.onShowHistory); }
void PanePropertiesHost::viewHistory() {
    if (canViewHistory() && m_pane.entry())
        m_pane.m_inputs.onShowHistory(m_pane.entry());
}

void PanePropertiesHost::titleChanged(const QString &title) {
    m_pane.header()->commitTitle(title);
    m_pane.toolbox().refreshSoon();
}

void PanePropertiesHost::tagsChanged(const QStringList &tags) {
    m_pane.applyTagsFromPopover(tags);
    m_pane.toolbox().refreshSoon();
}

bool PanePropertiesHost::takesReminderResults() const { return bool(m_pane.m_inputs.onReminderResult); }

void PanePropertiesHost::reminderResult(const NoteReminderResult &result) {
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    if (!note || !m_pane.m_inputs.onReminderResult)
        return;
    // Set up before the callback, so that a result stored at once is not missed.
    refreshOnNextChange(m_pane, *note);
    m_pane.m_inputs.onReminderResult(note, result);
}

// Prefers the text in the editor, which may be ahead of the note. If that is empty, the title and
// text are joined by a line break: Trip and Pack bags give two lines. If one is missing the other
// stands alone, and with both missing the result is empty.
QString PanePropertiesHost::plainText() {
    const QString live = m_pane.header()->controller().chrome().getLivePlainText();
    if (!live.isEmpty())
        return live;
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    if (!note)
        return {};
    const QString title = note->title();
    const QString text = note->text();
    if (!title.isEmpty() && !text.isEmpty())
        return title + QLatin1Char('\n') + text;
    return title.isEmpty() ? text : title;
}

QString PanePropertiesHost::handwritingText() { return m_pane.header()->controller().chrome().handwritingText(); }

// With an editor body the Markdown is exported from it, so edits not yet in the note are included;
// otherwise the note's own text is used.
QString PanePropertiesHost::noteContent() {
    if (m_pane.body())
        return m_pane.body()->exportMarkdown();
    return m_pane.entry() ? m_pane.entry()->text() : QString();
}

qint64 PanePropertiesHost::attachmentBytes(const QString &notePath, const QString &noteId) {
    return attachmentBytesForNote(notePath, noteId);
}

// ---- the links tab

void PaneLinksHost::openNote(const std::shared_ptr<NoteEntry> &note) {
    if (note && m_pane.m_inputs.onOpenNote)
        m_pane.m_inputs.onOpenNote(note);
}

bool PaneLinksHost::canOpenNoteAtBlock() const { return bool(m_pane.m_inputs.onOpenLinkedNote); }

void PaneLinksHost::openNoteAtBlock(const std::shared_ptr<NoteEntry> &note, const QString &blockId) {
    // The link is passed on as a note id and a block id, not as the entry that openNote() hands
    // over.
    if (note && m_pane.m_inputs.onOpenLinkedNote)
        m_pane.m_inputs.onOpenLinkedNote(EditorPaneSaveRoad::noteIdFromPath(note->file()), blockId);
}

void PaneLinksHost::applySuggestion(const QString &mention, int occurrence, const QString &title, const QString &before,
                                    const QString &after) {
    // The host passes itself, so the shared routine reads and changes the pane through this
    // class's other methods.
    applySuggestedLink(*this, mention, occurrence, title, before, after);
}

void PaneLinksHost::openNoteById(const QString &noteId) {
    if (!m_pane.m_inputs.allNotes || !m_pane.m_inputs.onOpenNote)
        return;
    // Stops at the first note whose file name gives the id. If none does, nothing is opened.
    for (const std::shared_ptr<NoteEntry> &note : m_pane.m_inputs.allNotes())
        if (note && EditorPaneSaveRoad::noteIdFromPath(note->file()) == noteId) {
            m_pane.m_inputs.onOpenNote(note);
            return;
        }
}

QStringList PaneLinksHost::backlinksByTitle(const QString &title) {
    // While the link index is not loaded: the notes whose text holds a wiki link to the title.
    QStringList ids;
    if (title.trimmed().isEmpty() || !m_pane.m_inputs.allNotes)
        return ids;
    // Holds only the start of the link, as the title can be followed by more than the closing
    // brackets. The character after it is checked below.
    const QString open = QStringLiteral("[[") + title.trimmed();
    const QString self = m_pane.entry() ? m_pane.entry()->file() : QString();
    for (const std::shared_ptr<NoteEntry> &note : m_pane.m_inputs.allNotes()) {
        // The shown note does not count as a backlink to itself.
        if (!note || note->file() == self)
            continue;
        const QString &text = note->text();
        for (qsizetype at = text.indexOf(open, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(open, at + 1, Qt::CaseInsensitive)) {
            const qsizetype after = at + open.size();
            const QChar next = after < text.size() ? text.at(after) : QChar();
            // For the title Plan, [[Plan]], [[plan|our plan]] and [[Plan#Week]] count, as the case
            // is ignored. [[Planning]] does not, since an n follows, and neither does a text that
            // ends right after the title.
            if (next == QLatin1Char(']') || next == QLatin1Char('|') || next == QLatin1Char('#')) {
                ids << EditorPaneSaveRoad::noteIdFromPath(note->file());
                // One link is enough: the note is listed once, however many links it holds.
                break;
            }
        }
    }
    return ids;
}

// The id is taken by value because a coroutine can outlast the caller's string. Nothing of the
// host is read after the wait, so the answer does not depend on the pane still being there.
QCoro::Task<RelatedNoteHits> PaneLinksHost::findRelated(QString noteId) {
    QCoro::Task<EmbeddingService::Hits> asking = EmbeddingService::instance().findRelated(std::move(noteId));
    co_return co_await std::move(asking);
}

bool PaneLinksHost::isRichMode() const { return m_pane.isWysiwyg(); }

bool PaneLinksHost::addWikiLinkToText(const QString &mention, const QString &title, const QString &before,
                                      const QString &after) {
    return m_pane.header()->controller().links().addWikiLinkToText(mention, title, after, before);
}

// The source editor's text comes first, as it may be ahead of the note. Without an editor the
// note's text is used.
QString PaneLinksHost::sourceBody() const {
    if (PaneSourceMode *source = m_pane.sourceMode(); source && source->editor())
        return source->editor()->toPlainText();
    return m_pane.entry() ? m_pane.entry()->text() : QString();
}

// Writes both places that sourceBody() can read from, so the note and the editor hold the same
// text afterwards.
void PaneLinksHost::storeSourceBody(const QString &body) {
    if (const std::shared_ptr<NoteEntry> note = m_pane.entry())
        note->setBody(body);
    if (PaneSourceMode *source = m_pane.sourceMode(); source && source->editor()) {
        // One step of the editor's undo.
        QTextCursor cursor(source->editor()->document());
        // Replacing the whole selection through a cursor keeps the undo history, which
        // setPlainText() would clear.
        cursor.select(QTextCursor::Document);
        cursor.insertText(body);
    }
}

void PaneLinksHost::refresh() {
    // The pane is rebuilt at once and the tabs follow later, so they take their inputs from the
    // rebuilt pane.
    m_pane.rebuild();
    m_pane.toolbox().refreshSoon();
}

void PaneLinksHost::notifyChanged() {
    if (m_pane.m_inputs.onChanged)
        m_pane.m_inputs.onChanged();
}

bool PaneLinksHost::isShown() const { return m_pane.shown(); }

void PaneLinksHost::showToast(const QString &text) { AppToast::instance().show(text); }

void PaneLinksHost::showNotice(const QString &text, int durationMs) {
    ToastOptions options;
    options.durationMs = durationMs;
    AppToast::instance().show(text, options);
}

// Collects what has to hold before an inferred link may go into the rich text, and reports
// notReady if it does not, without touching the note.
AdoptLinkResult PaneLinksHost::adoptInferredLink(const QString &mention, const QString &title) {
    InferredLinkReadiness ready;
    ready.richMode = m_pane.isWysiwyg();
    // Either form of the draft is enough.
    ready.draftLoaded = m_pane.saveRoad().draftPayloadText.has_value() || m_pane.saveRoad().draftPayloadMap.has_value();
    ready.editorBuildGeneration = m_pane.m_editorBuildGeneration;
    ready.reloadGeneration = m_pane.saveRoad().reloadGeneration;
    WysController &controller = m_pane.header()->controller();
    // Checks that the editor on screen is bound to the very controller that will make the edit.
    // Without a body or an editor this is false.
    ready.editorIsControllers = m_pane.body() && m_pane.body()->editor() &&
                                m_pane.body()->editor()->params().controller == &controller;
    if (!ready.ready())
        return AdoptLinkResult::notReady;
    return controller.links().adoptInferredLink(mention, title, S::current().linkadopt_related_prefix());
}

// ---- the pages

PaneToolboxTabs::PaneToolboxTabs(EditorPane &pane)
    : m_pane(pane), m_pageStyleHost(pane), m_propertiesHost(pane), m_linksHost(pane) {}

PaneToolboxTabs::~PaneToolboxTabs() = default;

// Null while the tab has not been made or after its drawer is gone, which refresh() relies on.
PageTab *PaneToolboxTabs::pageTab() const { return qobject_cast<PageTab *>(m_page.data()); }

PropertiesTabInputs PaneToolboxTabs::propertiesInputs() {
    PropertiesTabInputs in;
    in.note = m_pane.entry();
    in.paperColorHex = hexOfColor(m_pane.paperColor());
    in.host = &m_propertiesHost;
    // Without a vault the tags and the note index keep their defaults.
    if (const std::shared_ptr<PaneVault> &vault = m_pane.m_inputs.vault) {
        in.tags = vault->tags();
        in.noteIndex = vault->noteIndex();
    }
    in.reminderHistory = m_pane.m_inputs.reminderHistory;
    return in;
}

LinksTabInputs PaneToolboxTabs::linksInputs() {
    LinksTabInputs in;
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    in.noteTitle = note ? note->title() : QString();
    in.noteId = note ? EditorPaneSaveRoad::noteIdFromPath(note->file()) : QString();
    in.paperColorHex = hexOfColor(m_pane.paperColor());
    if (m_pane.m_inputs.allNotes)
        in.notes = m_pane.m_inputs.allNotes();
    in.noteIdOf = [](const QString &path) { return EditorPaneSaveRoad::noteIdFromPath(path); };
    // Taken from the controller, which lives longer than the page, so a page made later can start
    // on the segment kept there.
    in.initialSegment = m_pane.toolbox().controller().linksSegment();
    // Null without a vault, so the tab has to manage without the link index; backlinksByTitle()
    // covers that case from the notes' text.
    in.derived = m_pane.m_inputs.vault ? m_pane.m_inputs.vault->derived() : nullptr;
    in.tags = &paneTags(m_pane.m_inputs.vault);
    in.host = &m_linksHost;
    return in;
}

PageTabInputs PaneToolboxTabs::pageInputs() {
    PageTabInputs in;
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    // Light or dark is judged from the color of the pane's window, not from a setting.
    const bool dark = !isLightColor(m_pane.palette().color(QPalette::Window));
    in.globalSettings = m_pane.settings();
    // The tab gets both sets: the settings as stored above, and here the ones in effect once the
    // note's own style is taken into account. Without a note there is nothing to add.
    in.effectiveSettings = resolvePaneSettings(m_pane.settings(), note ? &note->meta() : nullptr, dark).real;
    in.panelColorHex = hexOfColor(m_pane.paperColor());
    // With no note open the fields below keep their defaults, and both the note and the kind scope
    // are off.
    if (note) {
        const NoteMeta &meta = note->meta();
        in.headerStyle = headerStyleOrDefault(std::optional<QString>(meta.headerPresetId));
        in.dropCapEnabled = meta.dropCapEnabled;
        in.kind = meta.kind;
        in.noteOverride = storedOverride(meta);
        in.kindStyle = kindStyleOf(m_pane.settings(), meta.kind);
        in.hasPageInkLayout = meta.pageInkLayoutWidth.has_value();
    }
    // A separate editor window keeps its changes to itself: only the note's own style.
    in.noteScopeAvailable = bool(note);
    in.kindScopeAvailable = bool(note) && !m_pane.m_inputs.childWindow;
    in.relayoutAvailable = !m_pane.m_inputs.childWindow;
    ToolboxController &controller = m_pane.toolbox().controller();
    // Pointers into the controller, so the page must not outlive it. PaneToolbox deletes the
    // drawer first for this reason.
    in.scopeRequest = &controller.scopeRequest;
    in.headerSegmentRequest = &controller.headerSegmentRequest;
    in.host = &m_pageStyleHost;
    return in;
}

// Makes a new page at each call and remembers it for refresh(). Any other tab gives null, which
// tells PaneToolbox to build the outline or the templates itself.
QWidget *PaneToolboxTabs::pageFor(int tab, QWidget *parent) {
    if (tab == kToolboxProperties) {
        auto *page = new PropertiesTab(propertiesInputs(), parent);
        m_properties = page;
        return page;
    }
    if (tab == kToolboxLinks) {
        auto *page = new LinksTab(linksInputs(), parent);
        m_links = page;
        // The tab follows the link index as it learns what the notes say.
        if (const DerivedService *derived = m_pane.m_inputs.vault ? m_pane.m_inputs.vault->derived() : nullptr)
            QObject::connect(derived, &DerivedService::updates, page, [page](const DerivedIndexEvent &event) {
                // Only events that can change what the notes link to are passed on. The page is
                // the connection's context, so Qt drops the connection when the page is deleted.
                if (event.type == DerivedIndexEventType::noteUpdated || event.type == DerivedIndexEventType::noteRemoved ||
                    event.type == DerivedIndexEventType::rebuildCompleted)
                    page->linkDataChanged(event.noteId);
            });
        return page;
    }
    if (tab == kToolboxPageStyle) {
        auto *page = new PageTab(pageInputs(), parent);
        m_page = page;
        return page;
    }
    return nullptr;
}

// Inputs are gathered only for pages that exist, so a tab that was never opened costs nothing
// here.
void PaneToolboxTabs::refresh() {
    if (PropertiesTab *page = m_properties.data())
        page->setInputs(propertiesInputs());
    if (LinksTab *page = m_links.data())
        page->setInputs(linksInputs());
    if (PageTab *page = pageTab())
        page->setInputs(pageInputs());
}

} // namespace zd
