/*
 * Checks a parsed deck and gathers the broken rules into one list instead of stopping at the
 * first. Each finding pairs a path such as slides[2].bullets[0], counted from zero, with a
 * message; deck-wide findings come first, then those of the slides in order. The layout sets and
 * the id pattern are built on first use and shared by later calls.
 */
#include "models/slides/deck_validator.h"

#include <QSet>

namespace zd {

namespace {

constexpr int kMaxSlides = 200;
constexpr int kMaxBullets = 5;
// Compared with QString::size(), which counts UTF-16 units, so an emoji outside the basic plane
// takes two of the 80. The message in validate() spells the number out and has to change with it.
constexpr int kMaxBulletLength = 80;

const QSet<QString> &layoutIds() {
    static const QSet<QString> ids{QStringLiteral("cover"),      QStringLiteral("section"),  QStringLiteral("bullets"),
                                   QStringLiteral("image_text"), QStringLiteral("two_column"), QStringLiteral("quote"),
                                   QStringLiteral("table"),      QStringLiteral("emphasis"), QStringLiteral("closing")};
    return ids;
}

// Cover, table and closing slides pass without notes. An unknown layout is not in this set either,
// so it gives the layout error without a second one about notes.
const QSet<QString> &layoutsNeedingNotes() {
    static const QSet<QString> ids{QStringLiteral("section"),    QStringLiteral("bullets"), QStringLiteral("image_text"),
                                   QStringLiteral("two_column"), QStringLiteral("quote"),   QStringLiteral("emphasis")};
    return ids;
}

} // namespace

QString DeckValidationResult::summary() const {
    QStringList parts;
    parts.reserve(errors.size());
    for (const DeckValidationError &e : errors)
        parts.append(e.path + QStringLiteral(": ") + e.message);
    return parts.join(QStringLiteral("; "));
}

const QRegularExpression &DeckSpecValidator::resourceIdPattern() {
    // \A and \z tie the match to the whole text; a closing $ would also accept a trailing line
    // break.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_\\-.]{1,128}\\z"));
    return pattern;
}

DeckValidationResult DeckSpecValidator::validate(const DeckSpec &deck) {
    DeckValidationResult result;
    auto add = [&](QString path, QString message) { result.errors.append({std::move(path), std::move(message)}); };
    const auto count = deck.slides.size();
    if (count == 0)
        add(QStringLiteral("slides"), QStringLiteral("deck must contain at least one slide"));
    // The slides are still checked one by one after this, so 201 slides give this error plus their
    // own.
    if (count > kMaxSlides)
        add(QStringLiteral("slides"), QStringLiteral("too many slides (%1 > %2)").arg(count).arg(kMaxSlides));
    for (qsizetype i = 0; i < count; ++i) {
        const DeckSlide &s = deck.slides.at(i);
        const QString p = QStringLiteral("slides[%1]").arg(i);
        if (!layoutIds().contains(s.layout))
            add(p + QStringLiteral(".layout"), QStringLiteral("unknown layout \"%1\"").arg(s.layout));
        if (s.title.trimmed().isEmpty())
            add(p + QStringLiteral(".title"), QStringLiteral("title is required (single-claim headline)"));
        if (s.bullets.size() > kMaxBullets)
            add(p + QStringLiteral(".bullets"),
                QStringLiteral("too many bullets (%1 > %2) \u2014 split the slide").arg(s.bullets.size()).arg(kMaxBullets));
        for (qsizetype j = 0; j < s.bullets.size(); ++j)
            if (s.bullets.at(j).text.size() > kMaxBulletLength)
                add(p + QStringLiteral(".bullets[%1]").arg(j),
                    QStringLiteral("bullet too long (> 80 chars) \u2014 move detail to speaker notes"));
        if (layoutsNeedingNotes().contains(s.layout) && s.speakerNotes.trimmed().isEmpty())
            add(p + QStringLiteral(".speaker_notes"), QStringLiteral("speaker_notes is required for content layouts"));
        // An image is optional, but one with an empty id fails here, as the pattern needs at least
        // one character; the raw check in the sanitizer skips that case.
        if (s.media && !resourceIdPattern().match(s.media->resourceId).hasMatch())
            add(p + QStringLiteral(".media.resource_id"),
                QStringLiteral("invalid resource id (must match ^[A-Za-z0-9_-.]{1,128}$)"));
    }
    return result;
}

} // namespace zd
