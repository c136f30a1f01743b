#pragma once
// Keyboard focus of one widget as the editor sees it: primary focus when the widget itself
// holds the application's focus, focus when the focus widget is it or one of its children.
// Listeners hear every focus change that concerns the widget.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

namespace folivane {

class FocusNode final : public QObject {
    Q_OBJECT
public:
    explicit FocusNode(QWidget *widget, QObject *parent = nullptr);

    QWidget *widget() const { return m_widget; }
    bool hasPrimaryFocus() const;
    bool hasFocus() const;
    void requestFocus(Qt::FocusReason reason = Qt::OtherFocusReason);
    void unfocus();

    using ListenerId = quint64;
    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);

signals:
    void focusChanged();

private:
    void onApplicationFocusChanged(QWidget *old, QWidget *now);

    QPointer<QWidget> m_widget;
    std::map<ListenerId, std::function<void()>> m_listeners;
    ListenerId m_nextId = 1;
};

} // namespace folivane
