#pragma once
// A slide deck as stored in a note's deck block ("content"."deck_data"): the deck, its slides,
// bullets, emphasis figure, image and table, with their JSON. Reading fails with a FormatError
// only when a known key holds a value of the wrong JSON type; elements of the wrong kind in
// lists are skipped, unknown keys are dropped (except inside a slide's table, kept as read).
#include "utils/json_util.h"
#include "utils/owned_json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

struct DeckBullet {
    QString text;
    int level = 0;

    static DeckBullet fromJson(const Json &json);
    // A text element or a bullet object as a bullet; none for one to drop.
    static std::optional<DeckBullet> fromAny(const Json &value);
    Json toJson() const;
    bool operator==(const DeckBullet &) const = default;
};

struct DeckEmphasis {
    QString value;
    std::optional<QString> label;

    static DeckEmphasis fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const DeckEmphasis &) const = default;
};

struct DeckMedia {
    QString resourceId;
    std::optional<QString> mime;
    std::optional<QString> caption;
    QString fit = QStringLiteral("contain");

    static DeckMedia fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const DeckMedia &) const = default;
};

struct DeckSlideArgs {
    QString title;
    std::optional<QString> subtitle;
    QList<DeckBullet> bullets;
    std::optional<QString> body;
    std::optional<DeckEmphasis> emphasis;
    std::optional<DeckMedia> media;
    std::optional<OwnedJson> table;
    QString speakerNotes;
    QStringList sourceNoteIds;
    QStringList sourceBlockIds;
};

struct DeckSlide {
    QString id;
    QString layout = QStringLiteral("bullets");
    QString title;
    std::optional<QString> subtitle;
    QList<DeckBullet> bullets;
    std::optional<QString> body;
    std::optional<DeckEmphasis> emphasis;
    std::optional<DeckMedia> media;
    std::optional<OwnedJson> table; // the table object as read, "rows" among its keys
    QString speakerNotes;
    QStringList sourceNoteIds;
    QStringList sourceBlockIds;

    DeckSlide() = default;
    DeckSlide(QString id, QString layout, DeckSlideArgs args = {});

    static DeckSlide fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const DeckSlide &) const = default;
};

struct DeckSpec {
    int version = 1;
    QString title;
    std::optional<QString> subtitle;
    QString theme = QStringLiteral("editorial");
    QString aspectRatio = QStringLiteral("16:9");
    std::optional<QString> audience;
    QList<DeckSlide> slides;

    static DeckSpec fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const DeckSpec &) const = default;
};

// The deck object of a stored note document: the first block of "doc"."blocks" whose "type" is
// "deck", whose "content" is an object and whose "deck_data" is an object; null when none is.
const Json *deckDataOfDocument(const Json &primary);

// Moves the slide at `from` so that it lands before the slide that stood at `to`; gives its
// new index (`from` unchanged when it is out of range).
int reorderDeckSlides(QList<DeckSlide> &slides, int from, int to);

// A table of three rows of two empty cells.
Json newDeckTable();
// Operations on a table's "rows" list, in place; elements that are not arrays are left alone.
int deckTableColumnCount(const Json &rows);
void addDeckTableRow(Json &rows);
void addDeckTableColumn(Json &rows);
void removeDeckTableRow(Json &rows, int index);
void removeDeckTableColumn(Json &rows, int index);

} // namespace zd
