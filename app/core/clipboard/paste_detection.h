#pragma once
// Whether pasted plain text is Markdown, or one display formula.
#include <QString>

#include <optional>

namespace zd {

bool hasDisplayMathFencePair(const QString &text);
bool looksLikeMarkdownForPaste(const QString &text);
std::optional<QString> soleDisplayMathLatex(const QString &text);

} // namespace zd
