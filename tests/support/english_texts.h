#pragma once
// The interface texts in English for as long as the object lives: a test fixture that holds
// one reads the translation table as an English user sees it.
#include "l10n/localization_scope.h"

#include <QLocale>
#include <QObject>

#include <memory>

namespace zd::test {

class EnglishTexts {
public:
    EnglishTexts() : m_root(std::make_unique<QObject>()) {
        auto *scope = new LocalizationScope(m_root.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(m_root.get());
    }
    ~EnglishTexts() { S::resetForTesting(); }
    EnglishTexts(const EnglishTexts &) = delete;
    EnglishTexts &operator=(const EnglishTexts &) = delete;

private:
    std::unique_ptr<QObject> m_root;
};

} // namespace zd::test
