#include "core/find/find_panel_texts.h"

#include "l10n/localization_scope.h"

#include <QKeySequence>

namespace zd {

namespace {

// The key names as every other screen writes them ("Ctrl+H", "Shift+F3"): the portable form,
// which Qt's translations leave as it is ("Strg" in German would differ from the cheat sheet).
QString nativeKeys(QKeyCombination keys) { return QKeySequence(keys).toString(QKeySequence::PortableText); }

} // namespace

namespace FindPanelTexts {
QString find() { return S::current().core_find_find(); }
QString replace() { return S::current().core_find_replace(); }
QString previous() { return S::current().core_find_previous(); }
QString next() { return S::current().core_find_next(); }
QString close() { return S::current().core_find_close(); }
QString caseSensitive() {
    return S::current().core_find_case_sensitive();
}
QString wholeWord() { return S::current().core_find_whole_word(); }
QString regex() {
    return S::current().core_find_regex_regular_expression();
}
QString replaceAll() { return S::current().core_find_replace_all(); }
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
