#pragma once
// The platform text-input contract the editor speaks: a plain-text editing value, the
// deltas an input method reports against it, the client that receives them and the
// connection that carries values, configuration and geometry back to the platform.
#include "folivane/model/node_position.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace folivane {

// A range of offsets in the editing value; the empty range is (-1, -1).
struct TextEditingRange {
    int start = -1;
    int end = -1;

    static TextEditingRange empty() { return {}; }
    static TextEditingRange collapsed(int offset) { return {offset, offset}; }
    bool isValid() const { return start >= 0 && end >= 0; }
    bool isCollapsed() const { return start == end; }
    bool operator==(const TextEditingRange &) const = default;
};

struct TextSelection {
    int baseOffset = -1;
    int extentOffset = -1;
    TextAffinity affinity = TextAffinity::downstream;

    static TextSelection collapsed(int offset, TextAffinity affinity = TextAffinity::downstream) {
        return {offset, offset, affinity};
    }
    int start() const { return std::min(baseOffset, extentOffset); }
    int end() const { return std::max(baseOffset, extentOffset); }
    bool isValid() const { return baseOffset >= 0 && extentOffset >= 0; }
    bool isCollapsed() const { return baseOffset == extentOffset; }
    bool operator==(const TextSelection &) const = default;
};

struct TextEditingValue {
    QString text;
    TextSelection selection;
    TextEditingRange composing;

    bool operator==(const TextEditingValue &) const = default;
};

// One change reported by the input method against the value it holds.
struct TextEditingDelta {
    enum class Kind { insertion, deletion, replacement, nonTextUpdate };

    Kind kind = Kind::nonTextUpdate;
    QString oldText;
    // insertion: the inserted text; replacement: the replacement text.
    QString text;
    // insertion: the offset; deletion and replacement: the affected range.
    int insertionOffset = -1;
    TextEditingRange range;
    TextSelection selection;
    TextEditingRange composing;

    static TextEditingDelta insertion(QString oldText, QString inserted, int offset,
                                      TextSelection selection, TextEditingRange composing);
    static TextEditingDelta deletion(QString oldText, TextEditingRange deleted, TextSelection selection,
                                     TextEditingRange composing);
    static TextEditingDelta replacement(QString oldText, TextEditingRange replaced, QString replacement,
                                        TextSelection selection, TextEditingRange composing);
    static TextEditingDelta nonTextUpdate(QString oldText, TextSelection selection,
                                          TextEditingRange composing);

    // The value that results from applying this delta to `value`.
    TextEditingValue apply(const TextEditingValue &value) const;
};

enum class TextInputAction { none, done, go, newline, next, previous, search, send };
enum class KeyboardAppearance { light, dark };
enum class TextCapitalization { none, words, sentences, characters };

struct TextInputConfiguration {
    qint64 viewId = 0;
    bool multiline = true;
    TextInputAction inputAction = TextInputAction::newline;
    KeyboardAppearance keyboardAppearance = KeyboardAppearance::light;
    bool autocorrect = true;
    bool enableSuggestions = true;
    TextCapitalization textCapitalization = TextCapitalization::sentences;
    bool enableDeltaModel = true;
    bool smartDashes = true;
    bool smartQuotes = true;
    bool readOnly = false;
    bool obscureText = false;
    bool enableInteractiveSelection = true;
    bool enableIMEPersonalizedLearning = true;

    bool operator==(const TextInputConfiguration &) const = default;
};

enum class FloatingCursorDragState { start, update, end };

struct RawFloatingCursorPoint {
    FloatingCursorDragState state = FloatingCursorDragState::start;
    QPointF offset;
};

// What the platform calls on the editor side.
class DeltaTextInputClient {
public:
    virtual ~DeltaTextInputClient() = default;
    virtual TextEditingValue *currentTextEditingValue() = 0;
    virtual void updateEditingValue(const TextEditingValue &value) = 0;
    virtual void updateEditingValueWithDeltas(const std::vector<TextEditingDelta> &deltas) = 0;
    virtual void performAction(TextInputAction action) = 0;
    virtual void performSelector(const QString &selectorName) = 0;
    virtual void performPrivateCommand(const QString &action) { Q_UNUSED(action) }
    virtual void updateFloatingCursor(const RawFloatingCursorPoint &point) = 0;
    virtual void showAutocorrectionPromptRect(int start, int end) { Q_UNUSED(start) Q_UNUSED(end) }
    virtual void showToolbar() {}
    virtual void insertTextPlaceholder(const QSizeF &size) { Q_UNUSED(size) }
    virtual void removeTextPlaceholder() {}
    virtual void didChangeInputControl() {}
    virtual void connectionClosed() = 0;
};

// What the editor calls on the platform side.
class TextInputConnection {
public:
    virtual ~TextInputConnection() = default;
    virtual bool attached() const = 0;
    virtual void show() = 0;
    virtual void close() = 0;
    virtual void setEditingState(const TextEditingValue &value) = 0;
    virtual void updateConfig(const TextInputConfiguration &configuration) = 0;
    virtual void setCaretRect(const QRectF &rect) = 0;
    virtual void setEditableSizeAndTransform(const QSizeF &size, const QTransform &transform) = 0;
    // Called when the platform drops the connection on its own.
    virtual void setOnClosedByPlatform(std::function<void()> callback) { Q_UNUSED(callback) }
};

using TextInputConnectionPtr = std::shared_ptr<TextInputConnection>;

// The platform's text-input service: one attached client at a time.
class TextInputService {
public:
    virtual ~TextInputService() = default;
    virtual TextInputConnectionPtr attach(DeltaTextInputClient *client,
                                          const TextInputConfiguration &configuration) = 0;
    // The service the editor uses; tests may replace it.
    static TextInputService &instance();
    static void setInstance(TextInputService *service);
};

} // namespace folivane
