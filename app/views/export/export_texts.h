#pragma once
// The wording of the export dialogs in the interface language, and their counted texts.
#include <QString>

namespace zd::exporttext {

// English, German, Chinese; French shows the English text unless `french` is given.
QString pick(const char16_t *english, const char16_t *german, const char16_t *chinese, const char16_t *french = nullptr);
// Whether `count` takes the singular by the current language's rules (English and German:
// only 1; French: 0 and 1).
bool singular(long long count);
// count + the singular or plural text (Chinese has one form).
QString counted(long long count, const char16_t *enOne, const char16_t *enMany, const char16_t *deOne,
                const char16_t *deMany, const char16_t *zh);

} // namespace zd::exporttext
