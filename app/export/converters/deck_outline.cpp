/*
 * Reduces a slide deck to a flat list of typed text lines and renders that list as plain text.
 * buildDeckOutline parses the JSON, walks the slides in order and passes each text through one
 * filter; deckOutlinePlainText starts with the line from deckOutlineLabel and adds the outline's
 * lines after it.
 */
#include "export/converters/deck_outline.h"

#include "models/slides/deck_record.h"
#include "utils/errors.h"

#include <QDebug>
#include <nlohmann/json.hpp>

namespace zd {

DeckOutline buildDeckOutline(const Json &deckJson) {
    DeckSpec deck;
    try {
        deck = DeckSpec::fromJson(deckJson);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[DeckOutline] deck unreadable, exported as an empty outline:" << errorMessage(e);
        return {};
    }
    DeckOutline out;
    // Keeps the promise that a line's text is trimmed and not empty: a blank subtitle or note
    // leaves no line at all.
    auto add = [&out](DeckOutlineKind kind, const QString &text) {
        const QString t = text.trimmed();
        if (!t.isEmpty())
            out.lines.append({kind, t});
    };
    add(DeckOutlineKind::deckTitle, deck.title);
    add(DeckOutlineKind::deckSubtitle, deck.subtitle.value_or(QString()));
    for (const DeckSlide &s : deck.slides) {
        add(DeckOutlineKind::slideTitle, s.title);
        add(DeckOutlineKind::slideSubtitle, s.subtitle.value_or(QString()));
        for (const DeckBullet &b : s.bullets)
            add(DeckOutlineKind::bullet, b.text);
        add(DeckOutlineKind::body, s.body.value_or(QString()));
        if (s.emphasis) {
            const QString label = s.emphasis->label.value_or(QString());
            add(DeckOutlineKind::emphasis,
                label.isEmpty() ? s.emphasis->value : s.emphasis->value + QStringLiteral(" \u2014 ") + label);
        }
        if (s.media)
            add(DeckOutlineKind::caption, s.media->caption.value_or(QString()));
        if (s.table) {
            auto rows = s.table->get().find("rows");
            if (rows != s.table->get().end() && rows->is_array())
                for (const Json &row : *rows) {
                    if (!row.is_array())
                        continue;
                    // Blank texts keep their place between the bars as long as another cell has
                    // text: "a", "" and "b" give "a |  | b". A row of blank cells is left out.
                    QStringList cells;
                    bool any = false;
                    for (const Json &cell : row)
                        if (cell.is_string()) {
                            const QString c = fromStd(cell.get<std::string>()).trimmed();
                            any = any || !c.isEmpty();
                            cells.append(c);
                        }
                    if (any)
                        add(DeckOutlineKind::tableRow, cells.join(QStringLiteral(" | ")));
                }
        }
        add(DeckOutlineKind::speakerNotes, s.speakerNotes);
    }
    // The title is kept apart from the lines for the label, and slides without text are counted
    // too.
    out.title = deck.title.trimmed();
    out.slideCount = int(deck.slides.size());
    return out;
}

QString deckOutlineLabel(const DeckOutline &o) {
    const QString title = o.title.isEmpty() ? QStringLiteral("Untitled") : o.title;
    return QStringLiteral("Presentation: \"%1\" (%2 %3)")
        .arg(title)
        .arg(o.slideCount)
        .arg(o.slideCount == 1 ? QStringLiteral("slide") : QStringLiteral("slides"));
}

// Each separator goes in front of its line, so the text has no trailing line break. A deck "Plan"
// with one slide "Intro" and the bullet "Goals" gives the label, a blank line, Plan, a blank line,
// Intro, and then the indented bullet.
QString deckOutlinePlainText(const DeckOutline &o) {
    QString out = deckOutlineLabel(o);
    for (const DeckOutlineLine &l : o.lines) {
        switch (l.kind) {
        case DeckOutlineKind::deckTitle:
        case DeckOutlineKind::slideTitle: out += QStringLiteral("\n\n"); break;
        case DeckOutlineKind::bullet: out += QStringLiteral("\n  \u2022 "); break;
        case DeckOutlineKind::speakerNotes: out += QStringLiteral("\n  "); break;
        default: out += QLatin1Char('\n'); break;
        }
        out += l.text;
    }
    return out;
}

} // namespace zd
