#include "core/find/find_panel_texts.h"

#include "l10n/localization_scope.h"

#include <QKeySequence>

namespace zd {

namespace {

QString pickFindText(const char16_t *english, const char16_t *german, const char16_t *chinese) {
    return S::pick(QString::fromUtf16(english), QString::fromUtf16(german), QString::fromUtf16(chinese));
}

// The key names as every other screen writes them ("Ctrl+H", "Shift+F3"): the portable form,
// which Qt's translations leave as it is ("Strg" in German would differ from the cheat sheet).
QString nativeKeys(QKeyCombination keys) { return QKeySequence(keys).toString(QKeySequence::PortableText); }

} // namespace

namespace FindPanelTexts {
QString find() { return pickFindText(u"Find", u"Suchen", u"\u67E5\u627E"); }
QString replace() { return pickFindText(u"Replace", u"Ersetzen", u"\u66FF\u6362"); }
QString previous() { return pickFindText(u"Previous", u"Zur\u00FCck", u"\u4E0A\u4E00\u6B65"); }
QString next() { return pickFindText(u"Next", u"Weiter", u"\u4E0B\u4E00\u6B65"); }
QString close() {
    if (S::current().localeName.startsWith(QLatin1String("fr")))
        return QStringLiteral("Fermer");
    return pickFindText(u"Close", u"Schlie\u00DFen", u"\u5173\u95ED");
}
QString caseSensitive() {
    return pickFindText(u"Case Sensitive", u"Gro\u00DF-/Kleinschreibung", u"\u533A\u5206\u5927\u5C0F\u5199");
}
QString wholeWord() { return pickFindText(u"Whole Word", u"Ganzes Wort", u"\u5168\u8BCD\u5339\u914D"); }
QString regex() {
    return pickFindText(u"Regex (Regular Expression)", u"Regex (regul\u00E4rer Ausdruck)", u"\u6B63\u5219\u8868\u8FBE\u5F0F");
}
QString replaceAll() { return pickFindText(u"Replace All", u"Alle ersetzen", u"\u66FF\u6362\u5168\u90E8"); }
} // namespace FindPanelTexts

namespace FindPanelKeys {
QString find() { return nativeKeys(Qt::CTRL | Qt::Key_F); }
QString replace() { return nativeKeys(Qt::CTRL | Qt::Key_H); }
QString previous() { return nativeKeys(Qt::SHIFT | Qt::Key_F3); }
QString next() { return nativeKeys(QKeyCombination(Qt::Key_F3)); }
QString close() { return nativeKeys(QKeyCombination(Qt::Key_Escape)); }
} // namespace FindPanelKeys

QString findPanelShortcut(const QString &label, const QString &keys) {
    return label + QStringLiteral(" (") + keys + QLatin1Char(')');
}

QString findMatchCounterText(int matchCount, int currentIndex) {
    if (matchCount < 1 || currentIndex < 0)
        return QStringLiteral("0/0");
    return QString::number(currentIndex + 1) + QLatin1Char('/') + QString::number(matchCount);
}

} // namespace zd
