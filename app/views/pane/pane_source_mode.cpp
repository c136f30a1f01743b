#include "views/pane/pane_source_mode.h"

#include "core/diagnostics/diagnostic_log.h"
#include "theme/colors.h"
#include "views/pane/rich_body.h"
#include "views/source/markdown_source_editor.h"

#include <QApplication>
#include <QLayout>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <exception>

namespace zd {

PaneSourceMode::PaneSourceMode(QWidget *column, Host host) : QObject(column), m_host(std::move(host)) {
    m_editor = new MarkdownSourceEditor(column);
    m_editor->hide();
    m_editor->setReadOnly(true);
    if (column->layout())
        column->layout()->addWidget(m_editor);
    m_applyTimer = new QTimer(this);
    m_applyTimer->setSingleShot(true);
    m_applyTimer->setInterval(kApplyDelayMs);
    connect(m_applyTimer, &QTimer::timeout, this, &PaneSourceMode::applyPending);
    m_fillPoll = new QTimer(this);
    m_fillPoll->setInterval(25);
    connect(m_fillPoll, &QTimer::timeout, this, &PaneSourceMode::fillFromBody);
    connect(m_editor, &MarkdownSourceEditor::sourceEdited, this, &PaneSourceMode::onEdited);
    // The hidden rich body never keeps the keyboard: a body built or focused while the source
    // shows (a note opened, the page focusing its editor) hands it to the source editor.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (m_active && now && bodyHolds(now))
            m_editor->setFocus(Qt::OtherFocusReason);
    });
}

bool PaneSourceMode::bodyHolds(const QWidget *widget) const {
    RichBody *body = m_host.body ? m_host.body() : nullptr;
    return body && widget && (widget == body || body->isAncestorOf(widget));
}

PaneSourceMode::~PaneSourceMode() = default;

void PaneSourceMode::setActive(bool active) {
    if (active == m_active)
        return;
    if (!active) {
        applyPending();
        m_active = false;
        m_fillPoll->stop();
        m_editor->hide();
        if (RichBody *body = m_host.body ? m_host.body() : nullptr)
            body->show();
        return;
    }
    m_active = true;
    m_filled = false;
    m_editor->setReadOnly(true);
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
        m_applyTimer->start();
        return;
    }
    m_filled = false;
    m_applyTimer->stop();
    m_editor->setReadOnly(true);
    fillFromBody();
}

void PaneSourceMode::noteSwitched() {
    m_applyTimer->stop();
    m_pending = false;
    m_filled = false;
    m_synced.clear();
    m_editor->setReadOnly(true);
    m_editor->loadText(QString());
}

void PaneSourceMode::fillFromBody() {
    if (!m_active)
        return;
    RichBody *body = m_host.body ? m_host.body() : nullptr;
    if (!body || body->loading()) {
        if (!m_fillPoll->isActive())
            m_fillPoll->start();
        return;
    }
    m_fillPoll->stop();
    try {
        m_synced = body->exportMarkdown();
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[PaneSourceMode] the note's Markdown could not be made: %1")
                                             .arg(QString::fromUtf8(e.what())));
        return;
    }
    m_editor->loadText(m_synced);
    m_pending = false;
    m_filled = true;
    m_editor->setReadOnly(false);
    emit filledFromBody();
}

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
    if (text == m_synced)
        return;
    try {
        if (buildView)
            body->replaceMarkdown(text);
        else
            body->replaceMarkdownWithoutView(text);
        m_synced = text;
    } catch (const std::exception &e) {
        m_pending = true;
        DiagnosticLog::instance().record(QStringLiteral("[PaneSourceMode] the source could not be handed to the note: %1")
                                             .arg(QString::fromUtf8(e.what())));
    }
}

void PaneSourceMode::setColors(const QString &paperHex, const QString &inkHex) {
    const QColor paper = paperHex.isEmpty() ? QColor(Qt::white) : QXcolorFromHex(paperHex);
    const QColor ink = inkHex.isEmpty() ? QColor(Qt::black) : QXcolorFromHex(inkHex);
    m_editor->setColors(paper, ink);
}

void PaneSourceMode::setFont(const QString &family, double pixelSize) {
    QFont font = m_editor->font();
    if (!family.isEmpty())
        font.setFamily(family);
    if (pixelSize > 0)
        font.setPixelSize(int(std::lround(pixelSize)));
    m_editor->setFont(font);
}

} // namespace zd
