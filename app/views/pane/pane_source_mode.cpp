/*
 * Keeps a Markdown text field in step with a rich document that stays loaded but hidden beneath
 * it. Text flows in when the document's Markdown is exported into the field, polled for while the
 * document loads, and flows back when a pause in typing or an explicit call hands it over.
 * m_filled tells whether the field shows the current document and gates typing, m_pending marks
 * typing not yet handed back, and m_synced holds the text both sides last agreed on. A rendered
 * preview can take the field's place and is drawn from the field's text. On a note switch, pending
 * text has to be handed over before noteSwitched, which discards it.
 */
#include "views/pane/pane_source_mode.h"
#include "views/links/markdown_preview_view.h"

#include "core/clipboard/html_to_markdown.h"
#include "core/diagnostics/diagnostic_log.h"
#include "theme/colors.h"
#include "views/pane/rich_body.h"
#include "views/source/markdown_source_editor.h"
#include "views/math/markdown_latex_hover_preview.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QLayout>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <exception>

namespace zd {

// The field starts hidden and read-only; fillFromBody makes it writable once it holds a document's
// text.
PaneSourceMode::PaneSourceMode(QWidget *column, Host host) : QObject(column), m_host(std::move(host)), m_column(column) {
    m_editor = new MarkdownSourceEditor(column);
    m_editor->hide();
    m_editor->setReadOnly(true);
    if (column->layout())
        column->layout()->addWidget(m_editor);
    m_applyTimer = new QTimer(this);
    // Each edit restarts this timer, so it counts from the last one: edits at 0, 300 and 500 ms
    // are handed over at 1100 ms.
    m_applyTimer->setSingleShot(true);
    m_applyTimer->setInterval(kApplyDelayMs);
    connect(m_applyTimer, &QTimer::timeout, this, &PaneSourceMode::applyPending);
    m_fillPoll = new QTimer(this);
    m_fillPoll->setInterval(25);
    connect(m_fillPoll, &QTimer::timeout, this, &PaneSourceMode::fillFromBody);
    connect(m_editor, &MarkdownSourceEditor::sourceEdited, this, &PaneSourceMode::onEdited);
    m_editor->setKeyAction(MarkdownSourceEditor::kPaste, [this] { pasteFromKeyboard(); });
    m_latexPreview = new MarkdownLatexHoverPreview(this);
    m_latexPreview->attachTo(m_editor, [this] {
        return m_paperHex.isEmpty() ? QColor(Qt::white) : colorOfHex(m_paperHex);
    });
    // The hidden rich body never keeps the keyboard: a body built or focused while the source
    // shows (a note opened, the page focusing its editor) hands it to the source editor.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (m_active && now && bodyHolds(now))
            m_editor->setFocus(Qt::OtherFocusReason);
    });
}

// With m_host emptied, each callback test fails and the body counts as absent. Pending typing can
// no longer be handed over after this, so applyPendingWithoutView has to come first.
void PaneSourceMode::detachHost() {
    disconnect(m_focusWatch);
    m_applyTimer->stop();
    m_fillPoll->stop();
    m_host = {};
}

// isAncestorOf is false for the widget itself, hence the separate comparison.
bool PaneSourceMode::bodyHolds(const QWidget *widget) const {
    RichBody *body = m_host.body ? m_host.body() : nullptr;
    return body && widget && (widget == body || body->isAncestorOf(widget));
}

PaneSourceMode::~PaneSourceMode() = default;

void PaneSourceMode::setActive(bool active) {
    if (active == m_active)
        return;
    if (!active) {
        // Handed over before the body shows again, so it appears with the typed text. If the body
        // is still loading, the apply timer is restarted and goes on after the mode is left, since
        // handOver does not look at m_active.
        applyPending();
        m_active = false;
        m_fillPoll->stop();
        m_editor->hide();
        if (m_preview)
            m_preview->hide();
        if (RichBody *body = m_host.body ? m_host.body() : nullptr)
            body->show();
        return;
    }
    m_active = true;
    m_filled = false;
    m_editor->setReadOnly(true);
    // Read before the body is hidden, because hiding a widget that holds the focus takes the focus
    // from it.
    const bool hadKeyboard = bodyHolds(QApplication::focusWidget());
    if (RichBody *body = m_host.body ? m_host.body() : nullptr)
        body->hide();
    m_editor->show();
    if (hadKeyboard)
        m_editor->setFocus(Qt::OtherFocusReason);
    fillFromBody();
}

void PaneSourceMode::bodyBuilt() {
    if (!m_active)
        return;
    if (RichBody *body = m_host.body ? m_host.body() : nullptr)
        body->hide();
    // Edits not handed over yet win over the rebuilt document: they go to it once it loaded.
    if (m_pending) {
        // The field keeps its text and stays writable. While the document loads, handOver finds it
        // busy and starts the timer again, so it is retried about every 600 ms.
        m_applyTimer->start();
        return;
    }
    m_filled = false;
    m_applyTimer->stop();
    // Refused until the refill, so nothing is typed into text that is about to be replaced.
    m_editor->setReadOnly(true);
    fillFromBody();
}

// Drops pending typing without handing it over, so the flush for the old note must have run
// before. The field then stays empty and read-only until the next fill.
void PaneSourceMode::noteSwitched() {
    m_latexPreview->onExit();
    m_applyTimer->stop();
    m_pending = false;
    m_filled = false;
    m_synced.clear();
    m_editor->setReadOnly(true);
    m_editor->loadText(QString());
}

// Called directly and by the poll timer: while there is no body or it is loading, the 25 ms poll
// is kept running and calls this again.
void PaneSourceMode::fillFromBody() {
    if (!m_active)
        return;
    RichBody *body = m_host.body ? m_host.body() : nullptr;
    if (!body || body->loading()) {
        if (!m_fillPoll->isActive())
            m_fillPoll->start();
        return;
    }
    // Stopped before the export, so a failing export is logged once and not repeated every 25 ms.
    // The field then stays read-only and unfilled.
    m_fillPoll->stop();
    try {
        m_synced = body->exportMarkdown();
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[PaneSourceMode] the note's Markdown could not be made: %1")
                                             .arg(QString::fromUtf8(e.what())));
        return;
    }
    // m_filled is still false during the load, so an edit signal raised by it is ignored in
    // onEdited and not taken for typing.
    m_editor->loadText(m_synced);
    m_pending = false;
    m_filled = true;
    m_editor->setReadOnly(false);
    syncPreview();
    emit filledFromBody();
}

// Edits count only while the mode is active and the field shows the document; the field's own
// loading and clearing are no typing.
void PaneSourceMode::onEdited() {
    if (!m_active || !m_filled)
        return;
    m_pending = true;
    m_applyTimer->start();
    if (m_host.onChanged)
        m_host.onChanged();
}

void PaneSourceMode::applyPending() { handOver(true); }

void PaneSourceMode::applyPendingWithoutView() { handOver(false); }

// Shared by both apply calls. With a view, a body that is not ready is tried again by the timer;
// without one there is a single attempt, because the pane is going.
void PaneSourceMode::handOver(bool buildView) {
    if (!m_pending)
        return;
    m_applyTimer->stop();
    RichBody *body = m_host.body ? m_host.body() : nullptr;
    if (!body || body->loading()) {
        // Kept for when the document is there; nothing is dropped.
        if (buildView)
            m_applyTimer->start();
        else
            DiagnosticLog::instance().record(QStringLiteral("[PaneSourceMode] torn down before the note's document loaded: "
                                                            "the typing since it showed is not handed over"));
        return;
    }
    const QString text = m_editor->text();
    m_pending = false;
    // A character typed and deleted again leaves the text equal to m_synced, and the document is
    // not touched.
    if (text == m_synced)
        return;
    try {
        if (buildView)
            body->replaceMarkdown(text);
        else
            body->replaceMarkdownWithoutView(text);
        // Set only after the replacement went through, so a failed one is not mistaken for an
        // exchanged text.
        m_synced = text;
    } catch (const std::exception &e) {
        // The text counts as unsaved typing again, but the timer is not restarted: the next edit
        // or the next explicit apply makes the new attempt.
        m_pending = true;
        DiagnosticLog::instance().record(QStringLiteral("[PaneSourceMode] the source could not be handed to the note: %1")
                                             .arg(QString::fromUtf8(e.what())));
    }
}

void PaneSourceMode::pasteFromKeyboard() {
    if (!m_active || !m_filled || m_editor->isReadOnly())
        return;
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data)
        return;
    // Copied HTML goes in as its Markdown; without any (or when it gives nothing), the plain text.
    if (data->hasHtml()) {
        const QString html = data->html();
        if (!html.trimmed().isEmpty()) {
            try {
                QString markdown = convertHtmlToMarkdownForPaste(html);
                // Only trailing white space is cut, so "a" followed by two line breaks goes in as
                // "a"; leading space stays, as it can carry meaning in Markdown.
                while (!markdown.isEmpty() && markdown.back().isSpace())
                    markdown.chop(1);
                if (!markdown.isEmpty()) {
                    insertAtCaret(markdown);
                    return;
                }
            } catch (const std::exception &e) {
                DiagnosticLog::instance().record(QStringLiteral("[PaneSourceMode] the copied HTML could not be made Markdown, "
                                                                "its plain text is pasted: %1")
                                                     .arg(QString::fromUtf8(e.what())));
            }
        }
    }
    const QString text = data->hasText() ? data->text() : QString();
    if (!text.trimmed().isEmpty())
        insertAtCaret(text);
}

// In "hello" with characters 1 to 3 selected, inserting "XY" joins "h", "XY" and "lo" to "hXYlo"
// and puts the caret at 1 + 2 = 3. Without a valid selection the text is added at the end. The
// composing range is cleared, since its positions belonged to the old text.
void PaneSourceMode::insertAtCaret(const QString &text) {
    m_editor->apply([&text](const SourceTextValue &v) {
        SourceTextValue next = v;
        const int at = v.selectionValid() ? v.start() : int(v.text.size());
        const int end = v.selectionValid() ? v.end() : at;
        next.text = v.text.left(at) + text + v.text.mid(end);
        next.base = next.extent = at + int(text.size());
        next.composingStart = next.composingEnd = -1;
        return next;
    });
}

// The preview is built the first time it is wanted and reused afterwards. The choice is remembered
// outside the mode too and takes effect when the field is next filled.
void PaneSourceMode::setPreviewShown(bool shown) {
    m_previewShown = shown;
    if (shown && !m_preview) {
        m_preview = new MarkdownPreviewView(m_column);
        m_preview->hide();
        if (m_column->layout())
            m_column->layout()->addWidget(m_preview);
        m_preview->loadAttachment = [this](const QString &reference, std::function<void(QByteArray)> done) {
            if (m_host.loadAttachment)
                m_host.loadAttachment(reference, std::move(done));
            else
                done({});
        };
        m_preview->onLinkTap = [this](const QString &url) {
            if (m_host.onLinkTap)
                m_host.onLinkTap(url);
        };
        m_preview->onWikiLinkTap = [this](const QString &target) {
            if (m_host.onWikiLinkTap)
                m_host.onWikiLinkTap(target);
        };
    }
    syncPreview();
}

// Exactly one of field and preview is shown while the mode is active and a preview exists. The
// preview gets the field's text anew on each call, so it includes typing not yet handed to the
// document.
void PaneSourceMode::syncPreview() {
    if (!m_preview)
        return;
    const bool show = m_active && m_previewShown;
    if (show) {
        MarkdownPreviewStyle style;
        style.paperColorHex = m_paperHex;
        style.fontColorHex = m_inkHex;
        style.fontFamily = m_fontFamily;
        // A size of 0 means none was set, and the style keeps its own default.
        if (m_fontSize > 0)
            style.fontSize = m_fontSize;
        m_preview->setStyle(style);
        m_preview->setMarkdown(m_editor->text(), m_host.findText ? m_host.findText().trimmed() : QString());
        m_editor->hide();
        m_preview->show();
    } else {
        m_preview->hide();
        if (m_active)
            m_editor->show();
    }
}

// The hex strings are kept for the preview, which takes them at its next syncPreview, while the
// field is coloured at once. An empty string stands for white paper or black ink.
void PaneSourceMode::setColors(const QString &paperHex, const QString &inkHex) {
    m_paperHex = paperHex;
    m_inkHex = inkHex;
    const QColor paper = paperHex.isEmpty() ? QColor(Qt::white) : colorOfHex(paperHex);
    const QColor ink = inkHex.isEmpty() ? QColor(Qt::black) : colorOfHex(inkHex);
    m_editor->setColors(paper, ink);
}

// An empty family or a size of 0 or less leaves that part of the field's font as it is. The size
// is rounded to whole pixels, so 17.6 becomes 18.
void PaneSourceMode::setFont(const QString &family, double pixelSize) {
    m_fontFamily = family;
    m_fontSize = pixelSize;
    QFont font = m_editor->font();
    if (!family.isEmpty())
        font.setFamily(family);
    if (pixelSize > 0)
        font.setPixelSize(int(std::lround(pixelSize)));
    m_editor->setFont(font);
}

} // namespace zd
