/*
 * Repairs and screens batches of text edits from the input method before the base decorator
 * applies them. A batch passes through fixed stages: ranges are clamped to the text each delta
 * would produce, smart punctuation is optionally made plain, and the result is checked against the
 * text the client holds now. A batch that fails this check is refused whole and reported through
 * the corruption callback, as is a standard exception thrown while applying. The free functions at
 * the end do the offset arithmetic for the check and describe a batch for the report.
 */
#include "views/editor/ime_interceptor.h"

#include <QDebug>

namespace zd {

using namespace folivane;
using Kind = TextEditingDelta::Kind;

namespace {

const char *kindName(Kind kind) {
    switch (kind) {
    case Kind::insertion: return "insertion";
    case Kind::deletion: return "deletion";
    case Kind::replacement: return "replacement";
    case Kind::nonTextUpdate: return "nonTextUpdate";
    }
    return "unknown";
}

} // namespace

// Built once, on the first call, as an alternation of single characters. Each match is therefore
// exactly one character, which `deSmartPunctuation` relies on when it looks only at the first one.
const QRegularExpression &DaveruzImeDeltaInterceptor::smartPattern() {
    static const QRegularExpression re([] {
        QStringList parts;
        for (char16_t c : {u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2014', u'\u2013', u'\u2026'})
            parts << QRegularExpression::escape(QString(QChar(c)));
        return parts.join(QLatin1Char('|'));
    }());
    return re;
}

QString DaveruzImeDeltaInterceptor::deSmartPunctuation(const QRegularExpressionMatch &match) {
    const QString m = match.captured(0);
    if (m.isEmpty())
        return m;
    switch (m.at(0).unicode()) {
    case 0x2018:
    case 0x2019: return QStringLiteral("'");
    case 0x201C:
    case 0x201D: return QStringLiteral("\"");
    case 0x2014: return QStringLiteral("--");
    case 0x2013: return QStringLiteral("-");
    case 0x2026: return QStringLiteral("...");
    // A character added to the pattern without a case here passes through unchanged.
    default: return m;
    }
}

// Works from the delta's own `oldText`, not the client's text. Replacing [1,3) of "abcd" with "X"
// gives "aXd". Offsets outside `oldText` give no preview, and the caller then forwards the delta
// unclamped.
std::optional<QString> DaveruzImeDeltaInterceptor::previewNewText(const Delta &d) {
    const QString &t = d.oldText;
    const int n = int(t.size());
    switch (d.kind) {
    case Kind::nonTextUpdate: return t;
    case Kind::insertion:
        if (d.insertionOffset < 0 || d.insertionOffset > n)
            return std::nullopt;
        return t.left(d.insertionOffset) + d.text + t.mid(d.insertionOffset);
    case Kind::deletion:
    case Kind::replacement: {
        const int s = d.range.start, e = d.range.end;
        if (s < 0 || s > e || e > n)
            return std::nullopt;
        return t.left(s) + (d.kind == Kind::replacement ? d.text : QString()) + t.mid(e);
    }
    }
    return std::nullopt;
}

TextEditingDelta DaveruzImeDeltaInterceptor::rebuildDeltaWithRanges(const Delta &d, const TextSelection &selection,
                                                                   const TextEditingRange &composing) {
    Delta r = d;
    r.selection = selection;
    r.composing = composing;
    return r;
}

// A lone line break does not count as text, so a batch holding just that, deletions or selection
// moves leaves the applying flag false.
bool DaveruzImeDeltaInterceptor::batchInsertsText(const std::vector<Delta> &deltas) {
    for (const auto &d : deltas)
        if ((d.kind == Kind::insertion || d.kind == Kind::replacement) && !d.text.isEmpty() &&
            d.text != QStringLiteral("\n"))
            return true;
    return false;
}

void DaveruzImeDeltaInterceptor::setApplying(bool on) {
    applyingTextBatch = on;
    if (onTextBatchChanged)
        onTextBatchChanged();
}

void DaveruzImeDeltaInterceptor::updateEditingValueWithDeltas(const std::vector<Delta> &input) {
    if (onBeforeDeltaBatch)
        onBeforeDeltaBatch();
    std::vector<Delta> deltas;
    deltas.reserve(input.size());
    for (const auto &d : input) {
        const auto preview = previewNewText(d);
        if (!preview) {
            deltas.push_back(d);
            continue;
        }
        const int L = int(preview->size());
        const auto &c = d.composing;
        const auto &s = d.selection;
        // Negative offsets mean there is no region, so they are neither tested nor clamped.
        // Deleting [3,5) from "hello" leaves three characters, so a composing region of [0,5] is
        // out of range and becomes [0,3].
        const bool badComposing = c.start >= 0 && c.end >= 0 && c.end > L;
        const bool badSelection = s.start() >= 0 && s.end() >= 0 && (s.end() > L || s.start() > s.end());
        if (!badComposing && !badSelection) {
            deltas.push_back(d);
            continue;
        }
        TextSelection sel = s;
        if (sel.baseOffset >= 0 && sel.baseOffset > L)
            sel.baseOffset = L;
        if (sel.extentOffset >= 0 && sel.extentOffset > L)
            sel.extentOffset = L;
        TextEditingRange comp = c;
        if (c.start >= 0 && c.end >= 0)
            comp = {std::min(c.start, L), std::min(c.end, L)};
        qDebug().noquote() << QStringLiteral("[IME-GUARD-macOS] Clamp invalid delta: composing=[%1,%2]→[%3,%4] "
                                             "sel=[%5,%6]→[%7,%8] newTextLen=%9 type=%10")
                                  .arg(c.start).arg(c.end).arg(comp.start).arg(comp.end)
                                  .arg(s.start()).arg(s.end()).arg(sel.start()).arg(sel.end())
                                  .arg(L).arg(QLatin1String(kindName(d.kind)));
        deltas.push_back(rebuildDeltaWithRanges(d, sel, comp));
    }
    // Runs after clamping because the limits above were measured with the text as received; the
    // replacements below can lengthen it.
    if (undoSmartPunctuation) {
        for (auto &d : deltas) {
            if ((d.kind != Kind::insertion && d.kind != Kind::replacement) || !d.text.contains(smartPattern()))
                continue;
            QString plain;
            int last = 0;
            auto it = smartPattern().globalMatch(d.text);
            while (it.hasNext()) {
                const auto m = it.next();
                // Copies the untouched stretch since the previous match, then the plain form; the
                // tail after the last match is added once the loop ends.
                plain += d.text.mid(last, m.capturedStart() - last) + deSmartPunctuation(m);
                last = m.capturedEnd();
            }
            plain += d.text.mid(last);
            const int grow = int(plain.size() - d.text.size());
            d.text = plain;
            // An em dash becomes two hyphens, so `grow` is 1 and a caret at 1 moves to 2. Curly
            // quotes and en dashes keep their length, so the selection stays as it was.
            if (grow != 0)
                d.selection = TextSelection::collapsed(d.selection.baseOffset + grow);
        }
    }
    // Without a current editing value there is nothing to compare with, and the check is skipped.
    if (auto *value = client() ? client()->currentTextEditingValue() : nullptr) {
        if (imeDeltasReferenceOutOfRange(deltas, value->text)) {
            const auto &first = deltas.front();
            const int maxRef = maxImeOffsetReferencedByDelta(first).value_or(-1);
            qDebug().noquote() << QStringLiteral("[IME-DESYNC] Dropping delta batch: ourTextLen=%1 maxRef=%2 oldTextLen=%3 type=%4")
                                      .arg(value->text.size()).arg(maxRef).arg(first.oldText.size())
                                      .arg(QLatin1String(kindName(first.kind)));
            if (onImeCorruption)
                onImeCorruption(QStringLiteral("guard: ourTextLen=%1 maxRef=%2 oldTextLen=%3 batch=%4")
                                    .arg(value->text.size()).arg(maxRef).arg(first.oldText.size()).arg(deltas.size()));
            // Leaves before the applying flag is touched, so a refused batch sends no
            // `onTextBatchChanged`, though `onBeforeDeltaBatch` has already run.
            return;
        }
    }
    setApplying(batchInsertsText(deltas));
    // Clears the flag on every way out from here, including the early return and an exception, so
    // listeners cannot be left thinking a batch is still running.
    struct Reset {
        DaveruzImeDeltaInterceptor *self;
        ~Reset() { self->setApplying(false); }
    } reset{this};
    if (!client())
        return;
    try {
        DeltaTextInputClientDecorator::updateEditingValueWithDeltas(deltas);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[IME-DESYNC] folivane threw while applying deltas: %1\n")
                                  .arg(QString::fromUtf8(e.what()));
        // The flag is still set while this callback runs, since `reset` is destroyed only when the
        // function ends.
        if (onImeCorruption)
            onImeCorruption(QStringLiteral("exception: %1 | deltas=%2")
                                .arg(QString::fromUtf8(e.what()), describeImeDeltaShapes(deltas)));
    }
}

std::optional<int> maxImeOffsetReferencedByDelta(const TextEditingDelta &d) {
    switch (d.kind) {
    case Kind::insertion: return d.insertionOffset;
    case Kind::deletion:
    case Kind::replacement: return d.range.end;
    case Kind::nonTextUpdate:
        if (d.selection.baseOffset >= 0 && d.selection.extentOffset >= 0)
            return d.selection.end();
        // No valid selection means no offset to check, so such a delta cannot cause a refusal by
        // its position.
        return std::nullopt;
    }
    return std::nullopt;
}

// Signed change in length: deleting [2,5) gives -3, and replacing it with two characters gives -1.
int imeDeltaLengthChange(const TextEditingDelta &d) {
    switch (d.kind) {
    case Kind::insertion: return int(d.text.size());
    case Kind::deletion: return d.range.start - d.range.end;
    case Kind::replacement: return int(d.text.size()) + d.range.start - d.range.end;
    case Kind::nonTextUpdate: return 0;
    }
    return 0;
}

// Each delta is checked against the length left by those before it. With "abc", inserting two
// characters at 3 raises `n` to 5, so a following deletion ending at 5 is accepted although it
// lies beyond the original text.
bool imeDeltasReferenceOutOfRange(const std::vector<TextEditingDelta> &deltas, const QString &text) {
    int n = int(text.size());
    for (const auto &d : deltas) {
        if (const auto m = maxImeOffsetReferencedByDelta(d); m && *m > n)
            return true;
        n += imeDeltaLengthChange(d);
        if (n < 0)
            return true;
    }
    return false;
}

// Records kinds, offsets and lengths but none of the typed text: replacing [2,5) with two
// characters reads "rep[2,5)+2".
QString describeImeDeltaShapes(const std::vector<TextEditingDelta> &deltas) {
    QStringList parts;
    for (const auto &d : deltas) {
        switch (d.kind) {
        case Kind::nonTextUpdate: parts << QStringLiteral("nontext"); break;
        case Kind::replacement:
            parts << QStringLiteral("rep[%1,%2)+%3").arg(d.range.start).arg(d.range.end).arg(d.text.size());
            break;
        case Kind::deletion: parts << QStringLiteral("del[%1,%2)").arg(d.range.start).arg(d.range.end); break;
        case Kind::insertion: parts << QStringLiteral("ins@%1+%2").arg(d.insertionOffset).arg(d.text.size()); break;
        }
    }
    return parts.join(QLatin1Char(','));
}

} // namespace zd
