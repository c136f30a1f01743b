#pragma once
// What a drop cap is made of and how much text stands beside it in the vector PDF export.
#include "export/typography/pdf_font.h"

#include <QList>
#include <QString>

#include <optional>

namespace zd {

// The lead of a paragraph's drop cap: up to three opening marks and the first letter or digit
// (whole grapheme clusters), where the text beside it starts (after the lead and its blanks),
// and whether the letter reaches below the baseline or is CJK.
struct PdfDropCapSplit {
    QString lead;
    int restStart = 0;
    bool hasDescender = false;
    bool isCjk = false;
};

// None for an empty text, one that starts with an inline placeholder, or one with no letter or
// digit after at most three opening marks.
std::optional<PdfDropCapSplit> pdfSplitDropCap(const QString &text);

// Advance in em of the first TrueType font in the list that has the code point; 1.0 for a wide
// code point and 0.6 for any other when none has it.
double pdfRuneAdvanceEm(char32_t codePoint, const QList<PdfFontRef> &fonts);

// The UTF-16 index where the line after `mostLines` lines starts when the text is broken
// greedily into lines of `width`; the text's length when it all fits.
int pdfDropCapBreak(const QList<PdfFontRef> &fonts, int mostLines, const QString &text, double fontSize, double width);

} // namespace zd
