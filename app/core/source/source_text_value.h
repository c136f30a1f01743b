#pragma once
// The editing value of the Markdown source editor: its text, its selection (base and extent,
// −1 when there is none) and the input method's composing range. Offsets count UTF-16 code
// units, as QString does.
#include <QString>

#include <algorithm>

namespace zd {

struct SourceTextValue {
    QString text;
    int base = -1;
    int extent = -1;
    int composingStart = -1;
    int composingEnd = -1;

    int start() const { return std::min(base, extent); }
    int end() const { return std::max(base, extent); }
    bool selectionValid() const { return base >= 0 && extent >= 0; }
    bool collapsed() const { return base == extent; }
    QString selectedText() const {
        if (!selectionValid() || end() > text.size())
            return {};
        return text.mid(start(), end() - start());
    }
    static SourceTextValue withCaret(QString text, int caret) {
        SourceTextValue v;
        v.text = std::move(text);
        v.base = v.extent = caret;
        return v;
    }
    bool operator==(const SourceTextValue &) const = default;
};

} // namespace zd
