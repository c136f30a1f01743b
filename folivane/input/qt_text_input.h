#pragma once
// The text-input service on top of Qt: the editor widget hands it the input-method events
// and queries Qt sends to the focused widget, and the keys the editor left unconsumed.
// Input-method events become deltas against the value the platform holds; unconsumed
// keys become the named editing selectors of the macOS bindings or typed text.
#include "folivane/input/text_input.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

class QInputMethodEvent;
class QKeyEvent;


namespace folivane {

class QtTextInputService;

class QtTextInputConnection final : public TextInputConnection {
public:
    QtTextInputConnection(QtTextInputService *service, DeltaTextInputClient *client,
                          TextInputConfiguration configuration);

    bool attached() const override { return m_attached; }
    void show() override;
    void close() override;
    void setEditingState(const TextEditingValue &value) override;
    void updateConfig(const TextInputConfiguration &configuration) override;
    void setCaretRect(const QRectF &rect) override;
    void setEditableSizeAndTransform(const QSizeF &size, const QTransform &transform) override;
    void setOnClosedByPlatform(std::function<void()> callback) override { m_onClosedByPlatform = std::move(callback); }

    DeltaTextInputClient *client() const { return m_client; }
    const TextInputConfiguration &configuration() const { return m_configuration; }
    // What the platform holds: the last value set, advanced by every delta it reported.
    const TextEditingValue &platformValue() const { return m_value; }
    QRectF caretRect() const { return m_caretRect; }
    QTransform editableTransform() const { return m_transform; }
    QSizeF editableSize() const { return m_size; }
    int showCount() const { return m_showCount; }
    int setEditingStateCount() const { return m_setCount; }

private:
    friend class QtTextInputService;
    QtTextInputService *m_service;
    DeltaTextInputClient *m_client;
    TextInputConfiguration m_configuration;
    bool m_attached = true;
    TextEditingValue m_value;
    QRectF m_caretRect;
    QSizeF m_size;
    QTransform m_transform;
    int m_showCount = 0;
    int m_setCount = 0;
    std::function<void()> m_onClosedByPlatform;
};

class QtTextInputService final : public TextInputService {
public:
    static QtTextInputService &instance();

    TextInputConnectionPtr attach(DeltaTextInputClient *client,
                                  const TextInputConfiguration &configuration) override;

    // The connection currently attached, if any.
    std::shared_ptr<QtTextInputConnection> current() const;
    // True when `client` is the client of the attached connection.
    bool isCurrentClient(const DeltaTextInputClient *client) const;

    // An input-method event sent to the focused editor widget; false when the widget's
    // client holds no attached connection.
    bool handleInputMethodEvent(const DeltaTextInputClient *client, QInputMethodEvent *event);
    // Answers an input-method query for the attached connection of `client`.
    QVariant inputMethodQuery(const DeltaTextInputClient *client, Qt::InputMethodQuery query,
                              const QVariant &argument, QWidget *widget) const;
    // A key the editor left unconsumed: editing selectors or typed text for the client.
    bool handleUnconsumedKey(const DeltaTextInputClient *client, QKeyEvent *event);

    // The platform drops the connection (the input method went away).
    void closeFromPlatform();

    // Widget whose coordinates the caret rectangle is reported in.
    void setFocusWidget(QWidget *widget) { m_widget = widget; }

private:
    friend class QtTextInputConnection;
    void connectionClosedByEditor(QtTextInputConnection *connection);
    void deliver(QtTextInputConnection *connection, std::vector<TextEditingDelta> deltas);
    void notifyInputMethod() const;

    std::shared_ptr<QtTextInputConnection> m_current;
    QPointer<QWidget> m_widget;
};

// The deltas a Qt input-method event amounts to against `value`.
std::vector<TextEditingDelta> deltasForInputMethodEvent(const TextEditingValue &value,
                                                        const QInputMethodEvent &event);

} // namespace folivane
