#pragma once
// A slide deck reduced to a typed outline of non-empty lines, with a one-line label and a
// plain-text form, for formats that cannot show slides.
#include "utils/json_util.h"

#include <QList>
#include <QString>

namespace zd {

enum class DeckOutlineKind { deckTitle, deckSubtitle, slideTitle, slideSubtitle, bullet, body, emphasis, caption, speakerNotes, tableRow };

struct DeckOutlineLine {
    DeckOutlineKind kind;
    QString text; // trimmed, never empty
    bool operator==(const DeckOutlineLine &) const = default;
};

struct DeckOutline {
    QString title;
    int slideCount = 0;
    QList<DeckOutlineLine> lines;
    bool operator==(const DeckOutline &) const = default;
};

// The outline of a deck object; the empty outline when it cannot be read (logged).
DeckOutline buildDeckOutline(const Json &deckJson);
// Presentation: "Title" (N slides).
QString deckOutlineLabel(const DeckOutline &outline);
// The label followed by every line, titles set apart by a blank line, bullets and speaker
// notes indented.
QString deckOutlinePlainText(const DeckOutline &outline);

} // namespace zd
