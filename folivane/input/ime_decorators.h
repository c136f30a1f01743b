/*
 * Gives each side of text input a stable object whose target can change underneath it. Callers
 * hold on to the decorator, while setClient or setConnection decides what their next call reaches.
 * The client side keeps a bare pointer that it never frees; the connection side takes the handle
 * it is given by move and lets go of the earlier one.
 */
#pragma once
// Replaceable links in the chain between the platform's text input and the editor: a delta
// client that forwards to a client swapped at run time, and a connection that forwards to
// a connection that may be absent.
#include "folivane/input/text_input.h"

namespace folivane {

class DeltaTextInputClientDecorator : public DeltaTextInputClient {
public:
    explicit DeltaTextInputClientDecorator(DeltaTextInputClient *client = nullptr) : m_client(client) {}

    DeltaTextInputClient *client() const { return m_client; }
    void setClient(DeltaTextInputClient *client) { m_client = client; }
    // Lets an owner remove just what it installed: once client A has been replaced by B,
    // isCurrentClient(A) is false and A must leave B in place.
    bool isCurrentClient(const DeltaTextInputClient *client) const { return m_client == client; }

    TextEditingValue *currentTextEditingValue() override;
    void updateEditingValue(const TextEditingValue &value) override;
    void updateEditingValueWithDeltas(const std::vector<TextEditingDelta> &deltas) override;
    void performAction(TextInputAction action) override;
    void performSelector(const QString &selectorName) override;
    void performPrivateCommand(const QString &action) override;
    void updateFloatingCursor(const RawFloatingCursorPoint &point) override;
    void showAutocorrectionPromptRect(int start, int end) override;
    void showToolbar() override;
    void insertTextPlaceholder(const QSizeF &size) override;
    void removeTextPlaceholder() override;
    void didChangeInputControl() override;
    void connectionClosed() override;

private:
    // Not owned. Whoever installed the client has to clear or replace it before destroying it, or
    // this pointer dangles.
    DeltaTextInputClient *m_client;
};

class TextInputConnectionDecorator : public TextInputConnection {
public:
    explicit TextInputConnectionDecorator(TextInputConnectionPtr connection = nullptr)
        : m_connection(std::move(connection)) {}

    const TextInputConnectionPtr &connection() const { return m_connection; }
    void setConnection(TextInputConnectionPtr connection) { m_connection = std::move(connection); }

    // Asked afresh on every call, so a connection that closes later is noticed; with none set, the
    // test stops before the dereference and yields false.
    bool attached() const override { return m_connection && m_connection->attached(); }
    void show() override;
    void close() override;
    void setEditingState(const TextEditingValue &value) override;
    void updateConfig(const TextInputConfiguration &configuration) override;
    void setCaretRect(const QRectF &rect) override;
    void setEditableSizeAndTransform(const QSizeF &size, const QTransform &transform) override;
    void setOnClosedByPlatform(std::function<void()> callback) override;

private:
    TextInputConnectionPtr m_connection;
};

// The connection kept by the shared input-method owner.
class ShowTrackingConnection final : public TextInputConnectionDecorator {
public:
    using TextInputConnectionDecorator::TextInputConnectionDecorator;
};

} // namespace folivane
