#pragma once
// Offers the interface language of a test and forgets it afterwards.
#include "l10n/localization_scope.h"

#include <QLocale>
#include <QObject>

namespace zd::test {

class InterfaceLanguage {
public:
    explicit InterfaceLanguage(const QLocale &locale) : m_scope(&m_root) {
        m_scope.load(locale);
        S::init(&m_root);
    }
    ~InterfaceLanguage() { S::resetForTesting(); }

private:
    QObject m_root;
    LocalizationScope m_scope;
};

} // namespace zd::test
