/*
 * Turns the application-wide focus signal into notifications for one widget and its descendants.
 * Registered listeners run first, then the Qt signal is emitted; once the widget is destroyed,
 * queries answer false and nothing is sent.
 */
#include "folivane/input/focus_node.h"

#include <QApplication>

namespace folivane {

FocusNode::FocusNode(QWidget *widget, QObject *parent) : QObject(parent), m_widget(widget) {
    connect(qApp, &QApplication::focusChanged, this, &FocusNode::onApplicationFocusChanged);
}

bool FocusNode::hasPrimaryFocus() const {
    return m_widget && QApplication::focusWidget() == m_widget;
}

bool FocusNode::hasFocus() const {
    QWidget *focus = QApplication::focusWidget();
    // isAncestorOf is false for the widget itself, hence the separate comparison.
    return m_widget && focus && (focus == m_widget || m_widget->isAncestorOf(focus));
}

void FocusNode::requestFocus(Qt::FocusReason reason) {
    if (m_widget && !hasPrimaryFocus())
        m_widget->setFocus(reason);
}

void FocusNode::unfocus() {
    // The focus may sit on a child, so the focused widget is cleared and not m_widget.
    if (m_widget && hasFocus())
        QApplication::focusWidget()->clearFocus();
}

FocusNode::ListenerId FocusNode::addListener(std::function<void()> listener) {
    const ListenerId id = m_nextId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void FocusNode::removeListener(ListenerId id) { m_listeners.erase(id); }

void FocusNode::onApplicationFocusChanged(QWidget *old, QWidget *now) {
    if (!m_widget)
        return;
    const auto concerns = [this](QWidget *w) {
        return w && (w == m_widget || m_widget->isAncestorOf(w));
    };
    if (!concerns(old) && !concerns(now))
        return;
    // Listeners may add or remove listeners while being told.
    const auto snapshot = m_listeners;
    for (const auto &[id, listener] : snapshot) {
        // Skips a listener removed by an earlier one in this round; newly added ones wait for the
        // next change.
        if (m_listeners.count(id))
            listener();
    }
    emit focusChanged();
}

} // namespace folivane
