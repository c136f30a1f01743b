#pragma once
// Texts of the onboarding screens that differ by the window's language.
#include <QString>

class QWidget;

namespace zd {

// "Cancel" in the language of the window holding `context` (the interface language
// when it has no scope of its own).
QString onboardingCancelText(const QWidget *context);

} // namespace zd
