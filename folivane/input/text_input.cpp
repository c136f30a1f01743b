/*
 * Builds the four kinds of input-method delta, replays a delta on a plain editing value and picks
 * the text-input service in use. Each factory fills the fields its kind needs and leaves the
 * others at their defaults; apply() switches on the kind to know which of them to read.
 */
#include "folivane/input/text_input.h"

#include "folivane/input/qt_text_input.h"

namespace folivane {

TextEditingDelta TextEditingDelta::insertion(QString oldText, QString inserted, int offset,
                                             TextSelection selection, TextEditingRange composing) {
    TextEditingDelta d;
    d.kind = Kind::insertion;
    d.oldText = std::move(oldText);
    d.text = std::move(inserted);
    d.insertionOffset = offset;
    // The collapsed range repeats the offset, so code that reads only the range still finds the
    // insertion point.
    d.range = TextEditingRange::collapsed(offset);
    d.selection = selection;
    d.composing = composing;
    return d;
}

TextEditingDelta TextEditingDelta::deletion(QString oldText, TextEditingRange deleted,
                                            TextSelection selection, TextEditingRange composing) {
    TextEditingDelta d;
    d.kind = Kind::deletion;
    d.oldText = std::move(oldText);
    d.range = deleted;
    d.selection = selection;
    d.composing = composing;
    return d;
}

TextEditingDelta TextEditingDelta::replacement(QString oldText, TextEditingRange replaced,
                                               QString replacement, TextSelection selection,
                                               TextEditingRange composing) {
    TextEditingDelta d;
    d.kind = Kind::replacement;
    d.oldText = std::move(oldText);
    d.range = replaced;
    d.text = std::move(replacement);
    d.selection = selection;
    d.composing = composing;
    return d;
}

TextEditingDelta TextEditingDelta::nonTextUpdate(QString oldText, TextSelection selection,
                                                 TextEditingRange composing) {
    TextEditingDelta d;
    d.kind = Kind::nonTextUpdate;
    d.oldText = std::move(oldText);
    d.selection = selection;
    d.composing = composing;
    return d;
}

// Offsets count UTF-16 units and oldText is not compared with the value. On "abcd", inserting "X"
// at 2 gives "abXcd", deleting {1, 3} gives "ad", and replacing {1, 3} with "X" gives "aXd".
TextEditingValue TextEditingDelta::apply(const TextEditingValue &value) const {
    TextEditingValue result = value;
    switch (kind) {
    case Kind::insertion:
        result.text.insert(insertionOffset, text);
        break;
    case Kind::deletion:
        result.text.remove(range.start, range.end - range.start);
        break;
    case Kind::replacement:
        result.text.replace(range.start, range.end - range.start, text);
        break;
    case Kind::nonTextUpdate:
        break;
    }
    // Taken from the delta for each kind, and the only change a nonTextUpdate makes.
    result.selection = selection;
    result.composing = composing;
    return result;
}

namespace {
// Not owned: whoever sets it keeps the service alive until it is replaced. Null selects the Qt
// service.
TextInputService *g_service = nullptr;
}

TextInputService &TextInputService::instance() {
    if (g_service)
        return *g_service;
    return QtTextInputService::instance();
}

void TextInputService::setInstance(TextInputService *service) { g_service = service; }

} // namespace folivane
