#pragma once
// One colour the note-list search highlight offers: its "#RRGGBB" text and its name in the
// interface language.
#include <QColor>
#include <QString>

#include <functional>
#include <utility>

namespace zd {

class HighlightColorOption {
public:
    HighlightColorOption(QString hex, std::function<QString()> label) : m_hex(std::move(hex)), m_label(std::move(label)) {}

    const QString &hex() const { return m_hex; }
    // The name in the current interface language, asked anew on every call.
    QString label() const { return m_label ? m_label() : QString(); }
    // The colour as the app's hex parser reads `hex`: opaque grey 0xFF9E9E9E when it does not
    // parse.
    QColor color() const;
    // Whether this is the colour now in use: the same 32-bit ARGB value.
    bool isChosenFor(const QColor &current) const { return color().rgba() == current.rgba(); }

private:
    QString m_hex;
    std::function<QString()> m_label;
};

} // namespace zd
