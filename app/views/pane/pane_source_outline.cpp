#include "views/pane/pane_source_outline.h"

#include "views/pane/pane_source_mode.h"
#include "views/source/markdown_source_editor.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

namespace zd {

PaneSourceOutline::PaneSourceOutline(PaneSourceMode *mode, Host host, QObject *parent)
    : QObject(parent), m_mode(mode), m_host(std::move(host)) {
    m_outlineTimer = new QTimer(this);
    m_outlineTimer->setSingleShot(true);
    m_outlineTimer->setInterval(kOutlineDelayMs);
    connect(m_outlineTimer, &QTimer::timeout, this, &PaneSourceOutline::refreshOutline);
    connect(mode->editor(), &MarkdownSourceEditor::sourceEdited, this, [this] {
        if (!live())
            return;
        syncTitle();
        m_outlineTimer->start();
    });
    // The source shows a note (opened, switched to, or source mode entered). Its title is
    // taken from the source only once the user edits it: this editor keeps the title apart from
    // the text, so a first heading that differs from it is no rename the user asked for.
    connect(mode, &PaneSourceMode::filledFromBody, this, [this] {
        m_outlineTimer->stop();
        refreshOutline();
    });
}

bool PaneSourceOutline::live() const { return m_mode && m_mode->active() && m_mode->filled() && m_host.title; }

void PaneSourceOutline::syncTitle() {
    if (!live())
        return;
    // Only the first line with anything on it counts: the rest of the text is not copied.
    QString firstLine;
    for (QTextBlock block = m_mode->editor()->document()->firstBlock(); block.isValid(); block = block.next()) {
        firstLine = block.text();
        if (!firstLine.trimmed().isEmpty())
            break;
    }
    const std::optional<QString> title = titleFromSource(firstLine);
    if (title && *title != m_host.title())
        m_host.retitle(*title);
}

void PaneSourceOutline::refreshOutline() {
    if (!live())
        return;
    m_host.setHeadings(sourceHeadings(m_mode->editor()->text()));
}

void PaneSourceOutline::detachHost() {
    m_outlineTimer->stop();
    m_host = {};
}

} // namespace zd
