/*
 * Connects one text client at a time to Qt's input method. The editor pushes its value,
 * configuration and caret rectangle through the connection, and the service then has Qt query that
 * state again. In the other direction, input-method events and typed keys become deltas against
 * the connection's m_value. deliver() applies them to that copy before it calls the client, so the
 * next event is computed against the updated text. The event and key handlers act only for the
 * client of the attached connection, and a detached connection ignores further updates from the
 * editor.
 */
#include "folivane/input/qt_text_input.h"

#include "folivane/input/mac_key_bindings.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWidget>

namespace folivane {

// Service and client are borrowed pointers that the connection never deletes, so both must outlive
// its attachment.
QtTextInputConnection::QtTextInputConnection(QtTextInputService *service,
                                             DeltaTextInputClient *client,
                                             TextInputConfiguration configuration)
    : m_service(service), m_client(client), m_configuration(std::move(configuration)) {}

void QtTextInputConnection::show() {
    if (!m_attached)
        return;
    ++m_showCount;
    if (auto *im = QGuiApplication::inputMethod())
        im->show();
}

void QtTextInputConnection::close() {
    if (!m_attached)
        return;
    // Cleared first, so a repeated close() returns early. The service call comes last because it
    // drops a shared reference to this object, which may be the final one.
    m_attached = false;
    m_service->connectionClosedByEditor(this);
}

void QtTextInputConnection::setEditingState(const TextEditingValue &value) {
    if (!m_attached)
        return;
    ++m_setCount;
    // This value becomes the base for the next event's deltas; the client gets no callback for it.
    m_value = value;
    m_service->notifyInputMethod();
}

void QtTextInputConnection::updateConfig(const TextInputConfiguration &configuration) {
    if (!m_attached)
        return;
    m_configuration = configuration;
    m_service->notifyInputMethod();
}

void QtTextInputConnection::setCaretRect(const QRectF &rect) {
    // An unchanged rectangle returns early and so causes no new round of queries.
    if (!m_attached || rect == m_caretRect)
        return;
    m_caretRect = rect;
    m_service->notifyInputMethod();
}

void QtTextInputConnection::setEditableSizeAndTransform(const QSizeF &size,
                                                        const QTransform &transform) {
    if (!m_attached)
        return;
    // Stored without notifying; the transform is used the next time the caret rectangle is
    // queried.
    m_size = size;
    m_transform = transform;
}

QtTextInputService &QtTextInputService::instance() {
    static QtTextInputService service;
    return service;
}

TextInputConnectionPtr QtTextInputService::attach(DeltaTextInputClient *client,
                                                  const TextInputConfiguration &configuration) {
    // An editor may still hold the old connection. With the flag cleared, its later close() does
    // nothing and cannot hide the input method for the new client.
    if (m_current && m_current->m_attached) {
        // One client at a time: the previous connection is detached without a close call.
        m_current->m_attached = false;
    }
    m_current = std::make_shared<QtTextInputConnection>(this, client, configuration);
    if (auto *im = QGuiApplication::inputMethod())
        im->reset();
    return m_current;
}

std::shared_ptr<QtTextInputConnection> QtTextInputService::current() const {
    if (m_current && m_current->m_attached)
        return m_current;
    return nullptr;
}

bool QtTextInputService::isCurrentClient(const DeltaTextInputClient *client) const {
    auto c = current();
    return c && c->m_client == client;
}

void QtTextInputService::connectionClosedByEditor(QtTextInputConnection *connection) {
    if (m_current.get() == connection) {
        m_current.reset();
        if (auto *im = QGuiApplication::inputMethod()) {
            im->reset();
            im->hide();
        }
    }
}

void QtTextInputService::closeFromPlatform() {
    auto c = current();
    if (!c)
        return;
    // Flag and m_current are cleared before the callbacks, so the client may attach again from
    // connectionClosed() without losing the new connection here. The local c keeps the old object
    // alive until both callbacks have run.
    c->m_attached = false;
    m_current.reset();
    c->m_client->connectionClosed();
    if (c->m_onClosedByPlatform)
        c->m_onClosedByPlatform();
}

void QtTextInputService::notifyInputMethod() const {
    if (auto *im = QGuiApplication::inputMethod())
        im->update(Qt::ImQueryInput | Qt::ImCursorRectangle | Qt::ImHints);
}

void QtTextInputService::deliver(QtTextInputConnection *connection,
                                 std::vector<TextEditingDelta> deltas) {
    if (deltas.empty())
        return;
    // Each delta builds on the result of the one before. All are applied before the client is
    // called, so a setEditingState() made from the callback has the last word on m_value.
    for (const auto &delta : deltas)
        connection->m_value = delta.apply(connection->m_value);
    // Keep the connection alive while the client reacts (it may close it).
    auto keep = m_current;
    connection->m_client->updateEditingValueWithDeltas(deltas);
}

// Yields at most one delta. The replaced range refers to the old text, the caret and composing
// range to the new one. With "abc" and the caret at 3, a preedit of "k" is inserted at 3, giving
// caret 4 and composing range 3 to 4. Committing "K" next replaces 3 to 4, clears the composing
// range and leaves the caret at 4.
std::vector<TextEditingDelta> deltasForInputMethodEvent(const TextEditingValue &value,
                                                        const QInputMethodEvent &event) {
    const QString &text = value.text;
    const int length = int(text.size());
    const auto clamp = [length](int v) { return std::clamp(v, 0, length); };

    // The text the event replaces: the composing text, else the selection.
    int start;
    int end;
    if (value.composing.isValid()) {
        start = clamp(value.composing.start);
        end = clamp(value.composing.end);
    } else if (value.selection.isValid()) {
        start = clamp(value.selection.start());
        end = clamp(value.selection.end());
    } else {
        // With neither composing text nor a selection, new text goes at the end.
        start = end = length;
    }
    // The replacement offset counts from the start found above, and the range grows to cover both.
    // With the caret at 5, an offset of -2 and a length of 2 give 3 to 5, so the two characters
    // before the caret are replaced.
    if (event.replacementLength() > 0 || event.replacementStart() != 0) {
        const int from = clamp(start + event.replacementStart());
        const int to = clamp(from + event.replacementLength());
        start = std::min(start, from);
        end = std::max(end, to);
    }

    const QString commit = event.commitString();
    const QString preedit = event.preeditString();
    const QString inserted = commit + preedit;

    // The caret sits at the end of the preedit unless a Cursor attribute places it elsewhere
    // within it.
    int cursorInPreedit = int(preedit.size());
    for (const auto &attribute : event.attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            cursorInPreedit = std::clamp(attribute.start, 0, int(preedit.size()));
    }
    // Committed text precedes the preedit. With start 2, commit "ab" and preedit "xyz", the caret
    // is 2 + 2 + 3 = 7 and the composing range is 4 to 7.
    const int caret = start + int(commit.size()) + cursorInPreedit;
    const TextSelection selection = TextSelection::collapsed(caret);
    const TextEditingRange composing = preedit.isEmpty()
        ? TextEditingRange::empty()
        : TextEditingRange{start + int(commit.size()), start + int(inserted.size())};

    if (start == end) {
        if (inserted.isEmpty()) {
            // Nothing changed at all, so the empty list makes deliver() return without calling the
            // client.
            if (selection == value.selection && composing == value.composing)
                return {};
            return {TextEditingDelta::nonTextUpdate(text, selection, composing)};
        }
        return {TextEditingDelta::insertion(text, inserted, start, selection, composing)};
    }
    if (inserted.isEmpty())
        return {TextEditingDelta::deletion(text, {start, end}, selection, composing)};
    // Committing the preedit unchanged leaves the text alone; only the caret and composing range
    // are reported.
    if (text.mid(start, end - start) == inserted)
        return {TextEditingDelta::nonTextUpdate(text, selection, composing)};
    return {TextEditingDelta::replacement(text, {start, end}, inserted, selection, composing)};
}

bool QtTextInputService::handleInputMethodEvent(const DeltaTextInputClient *client,
                                                QInputMethodEvent *event) {
    auto c = current();
    if (!c || c->m_client != client)
        return false;
    deliver(c.get(), deltasForInputMethodEvent(c->m_value, *event));
    // True means the event belonged to this client, even if it produced no delta.
    return true;
}

bool QtTextInputService::handleUnconsumedKey(const DeltaTextInputClient *client,
                                             QKeyEvent *event) {
    auto c = current();
    if (!c || c->m_client != client)
        return false;
    // Looked up before the modifier test below, so a Command or Control combination with a
    // selector still runs.
    const QStringList selectors = macEditingSelectorsForKey(event->key(), event->modifiers());
    if (!selectors.isEmpty()) {
        for (const auto &name : selectors) {
            // A selector may lead the client to close the connection; the remaining ones are then
            // skipped, and c keeps the object valid for this check.
            if (!c->m_attached)
                break;
            c->m_client->performSelector(name);
        }
        return true;
    }
    // Typed text: Command or Control combinations are shortcuts, never text.
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const QString typed = event->text();
    if (typed.isEmpty())
        return false;
    for (const QChar ch : typed) {
        if (ch.category() == QChar::Other_Control)
            return false;
    }
    // Typed text takes the path of a commit and so replaces composing text or the selection.
    // Typing "x" over 1 to 3 of "abcd" gives "axd" with the caret at 2.
    QInputMethodEvent commit;
    commit.setCommitString(typed);
    deliver(c.get(), deltasForInputMethodEvent(c->m_value, commit));
    return true;
}

QVariant QtTextInputService::inputMethodQuery(const DeltaTextInputClient *client,
                                              Qt::InputMethodQuery query,
                                              const QVariant &argument, QWidget *widget) const {
    Q_UNUSED(argument)
    auto c = current();
    const bool mine = c && c->m_client == client;
    // These two queries are answered even for a client without the attached connection; the ones
    // further down need its value and return an empty variant instead.
    switch (query) {
    case Qt::ImEnabled:
        return mine;
    case Qt::ImHints: {
        Qt::InputMethodHints hints = Qt::ImhMultiLine;
        if (mine && !c->m_configuration.autocorrect)
            hints |= Qt::ImhNoPredictiveText;
        return int(hints);
    }
    default:
        break;
    }
    if (!mine)
        return {};
    const TextEditingValue &v = c->m_value;
    switch (query) {
    case Qt::ImCursorRectangle: {
        // The mapped rectangle is treated as global and moved into the widget's coordinates. Only
        // its corner is converted, rounded to whole pixels; the size stays as transformed.
        QRectF rect = c->m_transform.mapRect(c->m_caretRect);
        if (widget)
            rect.moveTopLeft(widget->mapFromGlobal(rect.topLeft().toPoint()));
        return rect;
    }
    case Qt::ImSurroundingText:
        return v.text;
    case Qt::ImCursorPosition:
        return std::max(0, v.selection.extentOffset);
    case Qt::ImAnchorPosition:
        return std::max(0, v.selection.baseOffset);
    case Qt::ImCurrentSelection:
        if (!v.selection.isValid())
            return QString();
        return v.text.mid(v.selection.start(), v.selection.end() - v.selection.start());
    case Qt::ImMaximumTextLength:
        return QVariant();
    case Qt::ImReadOnly:
        return c->m_configuration.readOnly;
    default:
        return {};
    }
}

} // namespace folivane
