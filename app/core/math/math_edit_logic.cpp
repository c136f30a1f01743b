/*
 * Works out what the formula dialog says, completes and where it sits, as functions that keep no
 * state between calls beyond constant tables. mathDialogTexts() takes a locale name and reduces it
 * through mathDialogLanguage(), while humanizeMathError() and mathSlotStatusText() expect the
 * reduced code. For placement, anchorInOverlaySpace() yields the coordinates AnchoredDialogLayout
 * works in; defaultTopLeft() then picks a side and clamp() pulls the panel inside the margins.
 */
#include "core/math/math_edit_logic.h"

#include "core/math/latex_placeholder.h"

#include <QStringList>
#include <algorithm>

namespace zd {

QString mathDialogLanguage(const QString &localeName) {
    // "de_AT" becomes "de". French is kept as "fr" even though most texts fall back to English,
    // because mathDialogTexts() still needs to recognise it.
    const QString code = localeName.left(2).toLower();
    if (code == u"zh" || code == u"de" || code == u"fr") {
        return code;
    }
    return QStringLiteral("en");
}

namespace {

struct HumanizedRow {
    // Must be lower case, since they are looked up in the lowered message.
    QStringList fragments;
    const char16_t *english;
    const char16_t *chinese;
    const char16_t *german;
};

QString pickLanguage(const QString &language, const char16_t *english, const char16_t *chinese,
                     const char16_t *german) {
    if (language == u"zh") {
        return QString::fromUtf16(chinese);
    }
    if (language == u"de") {
        return QString::fromUtf16(german);
    }
    return QString::fromUtf16(english);
}

} // namespace

QString humanizeMathError(const QString &message, const QString &language) {
    // Each row's first fragments are the usual TeX wording; the rest are how our typesetter
    // says the same thing.
    static const HumanizedRow rows[] = {
        {{QStringLiteral("undefined control sequence"), QStringLiteral("unknown environment")},
         u"A command is misspelled or unsupported", u"有一个命令拼写不对或不支持",
         u"Ein Befehl ist falsch geschrieben oder wird nicht unterstützt"},
        {{QStringLiteral("expected group"), QStringLiteral("expected node"), QStringLiteral("missing argument"),
          QStringLiteral("missing or unrecognized delimiter"), QStringLiteral("superscript or subscript argument"),
          QStringLiteral("missing open brace for")},
         u"A brace argument is missing here", u"这里缺少花括号参数",
         u"Hier fehlt ein Argument in geschweiften Klammern"},
        {{QStringLiteral("got 'eof'"), QStringLiteral("end of input"), QStringLiteral("unexpected end")},
         u"The formula ends here \u2014 something is missing", u"公式在这里就断了，还缺内容",
         u"Die Formel endet hier \u2013 es fehlt etwas"},
        {{QStringLiteral("\\right"), QStringLiteral("\\end"), QStringLiteral("unclosed"),
          QStringLiteral("missing close brace")},
         u"A bracket or environment is not closed", u"有括号或环境没有闭合",
         u"Eine Klammer oder Umgebung ist nicht geschlossen"},
    };
    const QString lower = message.toLower();
    // The first matching row wins, so the order decides when a message fits several: "Expected
    // group, got 'EOF'" reports the missing brace argument and not the early end.
    for (const HumanizedRow &row : rows) {
        for (const QString &fragment : row.fragments) {
            if (lower.contains(fragment)) {
                return pickLanguage(language, row.english, row.chinese, row.german);
            }
        }
    }
    return pickLanguage(language, u"Something is wrong at this position", u"这个位置的写法有问题",
                        u"An dieser Stelle stimmt etwas nicht");
}

bool shouldAutoClose(const QString &text, int offset) {
    // Tested first so that an empty text at offset 0 gives true; together with the next check it
    // keeps the index below in range.
    if (offset >= text.size()) {
        return true;
    }
    if (offset < 0) {
        return false;
    }
    static const QString closers = QStringLiteral(" \n})]$&") + kLatexPlaceholder;
    return closers.contains(text[offset]);
}

std::optional<QString> autocompletePrefixBefore(const QString &text, int caret) {
    if (caret < 0 || caret > text.size()) {
        return std::nullopt;
    }
    int i = caret - 1;
    while (i >= 0) {
        const QChar c = text[i];
        const bool asciiLetter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!asciiLetter) {
            break;
        }
        --i;
    }
    // Rejects a run of letters with no backslash before it, and a caret with no letter directly
    // before it. The test for i < 0 has to come first, as the walk may have passed the start of
    // the text.
    if (i < 0 || text[i] != u'\\' || i == caret - 1) {
        return std::nullopt;
    }
    // For "x\fra" with the caret at 5, i stops at 1 and this takes three letters from 2: "fra".
    // Letters after the caret are ignored.
    return text.mid(i + 1, caret - i - 1);
}

std::optional<MathErrorExcerpt> mathErrorExcerpt(const QString &input, int offset) {
    const int length = static_cast<int>(input.size());
    if (offset < 0 || offset > length) {
        return std::nullopt;
    }
    MathErrorExcerpt excerpt;
    // `start` and `end` index the input, not the excerpt. With offset 20 in 40 characters they are
    // 8 and 32, and the leading ellipsis puts the fault at 13 in the excerpt's text.
    excerpt.start = std::max(offset - 12, 0);
    excerpt.end = std::min(offset + 12, length);
    excerpt.text = input.mid(excerpt.start, excerpt.end - excerpt.start);
    if (excerpt.start > 0) {
        excerpt.text.prepend(QChar(0x2026));
    }
    if (excerpt.end < length) {
        excerpt.text.append(QChar(0x2026));
    }
    return excerpt;
}

QString mathSlotStatusText(int count, bool warning, const QString &language) {
    const QString n = QString::number(count);
    if (language == u"zh") {
        return warning ? QStringLiteral("请先填完剩下的 %1 个空槽").arg(n)
                       : QStringLiteral("还有 %1 个空槽未填，按 Tab 逐个跳转").arg(n);
    }
    if (language == u"de") {
        if (warning) {
            return count == 1 ? QStringLiteral("Fülle zuerst den übrigen Platzhalter aus")
                              : QStringLiteral("Fülle zuerst die übrigen %1 Platzhalter aus").arg(n);
        }
        return count == 1 ? QStringLiteral("Noch %1 leerer Platzhalter \u2013 mit Tab springst du dorthin").arg(n)
                          : QStringLiteral("Noch %1 leere Platzhalter \u2013 mit Tab springst du von einem zum nächsten")
                                .arg(n);
    }
    return warning ? QStringLiteral("Fill the remaining %1 slot(s) first").arg(n)
                   : QStringLiteral("%1 empty slot(s) left \u2014 press Tab to jump").arg(n);
}

MathDialogTexts mathDialogTexts(const QString &localeName) {
    const QString language = mathDialogLanguage(localeName);
    if (language == u"zh") {
        // Filled by position in the field order of MathDialogTexts; all are strings, so a swap
        // would compile.
        return {QStringLiteral("公式块"), QStringLiteral("行内公式"), QStringLiteral("例如"), QStringLiteral("取消"),
                QStringLiteral("确定"), QStringLiteral("输入 LaTeX 公式以预览"), QStringLiteral("跳到空槽")};
    }
    if (language == u"de") {
        return {QStringLiteral("Formelblock"), QStringLiteral("Inline-Formel"), QStringLiteral("z. B."),
                QStringLiteral("Abbrechen"), QStringLiteral("OK"), QStringLiteral("Gib LaTeX ein, um die Vorschau zu sehen"),
                QStringLiteral("Zum Platzhalter")};
    }
    MathDialogTexts english{QStringLiteral("Block Math"), QStringLiteral("Inline Math"), QStringLiteral("e.g."),
                            QStringLiteral("Cancel"),     QStringLiteral("OK"),          QStringLiteral("Type LaTeX to preview"),
                            QStringLiteral("Go to slot")};
    if (language == u"fr") {
        english.cancel = QStringLiteral("Annuler");
    }
    return english;
}

// Tries right, left, below and above the anchor, checking room only along the direction of the
// move; clamp() settles the other axis. In an overlay 1000 wide with a panel of 300, an anchor
// ending at 600 needs 936 and gets x = 612.
QPointF AnchoredDialogLayout::defaultTopLeft(const QSizeF &overlay, const QSizeF &panel) const {
    const double W = overlay.width();
    const double H = overlay.height();
    const double w = panel.width();
    const double h = panel.height();
    if (!anchorRect) {
        return {W - w - kMargin, (H - h) / 2};
    }
    const QRectF &r = *anchorRect;
    if (r.right() + kGap + w + kMargin <= W) {
        return {r.right() + kGap, r.top()};
    }
    if (r.left() - kGap - w >= kMargin) {
        return {r.left() - kGap - w, r.top()};
    }
    if (r.bottom() + kGap + h + kMargin <= H) {
        return {r.left(), r.bottom() + kGap};
    }
    if (r.top() - kGap - h >= kMargin) {
        return {r.left(), r.top() - kGap - h};
    }
    // No side has room, so this may lie outside the overlay; after clamp() the panel can cover the
    // anchor.
    return {r.right() + kGap, r.top()};
}

QPointF AnchoredDialogLayout::clamp(const QPointF &topLeft, const QSizeF &overlay, const QSizeF &panel) const {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A panel of 400 in an overlay of 300 would give -124, so it sits at the margin, 24.
    const double x = std::clamp(topLeft.x(), kMargin, std::max(kMargin, overlay.width() - panel.width() - kMargin));
    const double y = std::clamp(topLeft.y(), kMargin, std::max(kMargin, overlay.height() - panel.height() - kMargin));
    return {x, y};
}

std::optional<QRectF> anchorInOverlaySpace(const std::optional<QRectF> &globalAnchor,
                                           const std::optional<QPointF> &overlayOrigin) {
    if (!globalAnchor || *globalAnchor == QRectF(0, 0, 0, 0)) {
        return std::nullopt;
    }
    if (!overlayOrigin) {
        return globalAnchor;
    }
    // Only shifts, without scaling: a corner at (500, 300) with the overlay at (100, 50) becomes
    // (400, 250).
    const QPointF a = globalAnchor->topLeft() - *overlayOrigin;
    const QPointF b = globalAnchor->bottomRight() - *overlayOrigin;
    return QRectF(a, b).normalized();
}

} // namespace zd
