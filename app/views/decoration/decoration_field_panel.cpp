/*
 * Decides when the text of an edit panel's field gets stored. Enter, focus loss and removal all
 * lead to flushField, which compares the text with the last stored one; once the panel is
 * cancelled or marked as removed, nothing more is flushed. Storing and reporting the cancel are
 * left to the subclass.
 */
#include "views/decoration/decoration_field_panel.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace zd {

DecorationFieldPanel::DecorationFieldPanel(QWidget *parent) : QWidget(parent) {}

DecorationFieldPanel::~DecorationFieldPanel() {
    // The children go after this: none of their events reaches the panel any more, whose
    // subclass is gone already.
    m_removed = true;
    for (QObject *o : findChildren<QObject *>())
        o->removeEventFilter(this);
    // Enter arrives by signal rather than through the event filter, so it has to be cut
    // separately.
    if (m_field)
        m_field->disconnect(this);
}

void DecorationFieldPanel::adoptField(QLineEdit *field, const QString &committed) {
    m_field = field;
    m_committed = committed;
    connect(m_field, &QLineEdit::returnPressed, this, &DecorationFieldPanel::flushField);
    m_field->installEventFilter(this);
}

void DecorationFieldPanel::flushField() {
    if (m_cancelled || m_removed || !m_field)
        return;
    const QString text = m_field->text();
    if (text == m_committed)
        return;
    // Recorded before the call, so a flush set off from inside commitFieldText finds no difference
    // and does not store twice.
    m_committed = text;
    commitFieldText(text);
}

void DecorationFieldPanel::cancel() {
    if (m_cancelled)
        return;
    // Set before reporting, so that a focus loss while the panel closes cannot store the dropped
    // text.
    m_cancelled = true;
    reportCancel();
}

void DecorationFieldPanel::aboutToRemove() {
    if (m_removed)
        return;
    // Must come before the flag is set, since flushField does nothing once m_removed is true.
    flushField();
    m_removed = true;
}

bool DecorationFieldPanel::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    // Accepting the override makes Qt deliver Escape as a key press, which the branch above
    // handles, instead of firing a shortcut bound to it.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    if (watched == m_field && event->type() == QEvent::FocusOut && !m_removed)
        flushField();
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
