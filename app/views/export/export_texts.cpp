/*
 * Chooses among wordings that the caller passes in, by the current interface language, and falls
 * back to English while no localization is set.
 */
#include "views/export/export_texts.h"

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"

namespace zd::exporttext {

namespace {

bool isFrench() { return S::hasCurrent() && S::current().localeName.startsWith(QLatin1String("fr")); }

} // namespace

QString pick(const char16_t *english, const char16_t *german, const char16_t *chinese, const char16_t *french) {
    if (!S::hasCurrent())
        return QString::fromUtf16(english);
    if (french && isFrench())
        return QString::fromUtf16(french);
    return S::pick(QString::fromUtf16(english), QString::fromUtf16(german), QString::fromUtf16(chinese));
}

bool singular(long long count) { return isFrench() ? (count == 0 || count == 1) : count == 1; }

QString counted(long long count, const char16_t *enOne, const char16_t *enMany, const char16_t *deOne,
                const char16_t *deMany, const char16_t *zh) {
    const bool one = singular(count);
    // The number and the text are joined without a separator, so a text that needs a space must
    // begin with one: 3 and " notes" give "3 notes".
    return QString::number(count) + pick(one ? enOne : enMany, one ? deOne : deMany, zh);
}

} // namespace zd::exporttext
