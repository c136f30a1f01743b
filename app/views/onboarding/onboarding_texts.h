#pragma once
// Texts of the onboarding screens that differ by the window's language.
#include <QString>

class QWidget;

namespace zd {

// "Cancel"; "Annuler" in a window whose language is French.
QString onboardingCancelText(const QWidget *context);

} // namespace zd
