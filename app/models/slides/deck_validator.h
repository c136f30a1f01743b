#pragma once
// Checks a deck against the rules a presentable deck keeps (slide count, titles, bullet
// counts and lengths, speaker notes, image resource ids). Never throws, changes nothing.
#include "models/slides/deck_record.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

namespace zd {

struct DeckValidationError {
    QString path;
    QString message;
    bool operator==(const DeckValidationError &) const = default;
};

struct DeckValidationResult {
    QList<DeckValidationError> errors;

    bool isValid() const { return errors.isEmpty(); }
    // "path: message" of every error, joined by "; ".
    QString summary() const;
};

class DeckSpecValidator {
public:
    DeckSpecValidator() = delete;
    static DeckValidationResult validate(const DeckSpec &deck);
    static const QRegularExpression &resourceIdPattern();
};

} // namespace zd
