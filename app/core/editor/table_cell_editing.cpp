/*
 * Keeps the styled text of a table cell in step with a plain edit value while the cell is being
 * typed in. A changed string is compared with the previous one and the difference is mirrored into
 * the attributed model, while commands such as math and link insertion change the model first and
 * write its string back under a flag that stops the mirroring. Styles toggled at a bare caret wait
 * as pending until the next insertion. A session loads one cell and sends its changed content to
 * the editor as a request, and a registry can run the commit callbacks of the open edits.
 */
#include "core/editor/table_cell_editing.h"

#include "core/editor/cell_markup.h"
#include "core/editor/table_node.h"

#include "folivane/editor/editor.h"

#include <QUrl>

#include <algorithm>

namespace zd {

using folivane::AttributedText;
using folivane::AttributionSet;

namespace {

bool isLink(const AttributionPtr &a) {
    return folivane::attributionCast<folivane::LinkAttribution>(a) || folivane::attributionCast<WikiLinkAttribution>(a);
}

// Symmetric difference: base {bold, italics} with toggles {bold} gives {italics}, and with toggles
// {code} gives all three.
AttributionSet flipped(const AttributionSet &base, const AttributionSet &toggles) {
    AttributionSet out = base;
    for (const auto &t : toggles)
        if (!out.remove(t))
            out.insert(t);
    return out;
}

// Clears a flag when leaving the scope, also by an exception.
struct FlagGuard {
    bool &flag;
    explicit FlagGuard(bool &f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

} // namespace

void CellEditingController::notify() {
    for (const auto &l : m_listeners)
        l();
}

void CellEditingController::setValue(const CellEditValue &value) {
    if (!m_applyingModel) {
        if (value.text == m_value.text) {
            // Pending styles belong to one caret position, so moving the caret or selection
            // without changing the text drops them.
            if ((value.selectionBase != m_value.selectionBase || value.selectionExtent != m_value.selectionExtent) &&
                !m_pendingStyles.isEmpty())
                m_pendingStyles.clear();
        } else {
            // The mirroring reads the pending styles, so they are cleared only afterwards. Later
            // characters no longer need them, since they inherit from the one just typed.
            mirrorTextChange(m_value.text, value.text);
            m_pendingStyles.clear();
        }
    }
    m_value = value;
    notify();
}

// Finds one changed region between the common prefix p and the common suffix s. For "abcd" to
// "abXd", p is 2 and s is 1, so [2, 3) is removed and "X" is inserted at 2. Text outside the
// region keeps its attributions.
void CellEditingController::mirrorTextChange(const QString &oldText, const QString &newText) {
    const int oldLen = int(oldText.size()), newLen = int(newText.size());
    int p = 0;
    while (p < oldLen && p < newLen && oldText[p] == newText[p])
        ++p;
    // Stops the suffix from overlapping the prefix. For "aa" to "aaa", p is 2 and the limit 0,
    // which leaves one "a" inserted at 2.
    const int maxSuffix = std::min(oldLen, newLen) - p;
    int s = 0;
    while (s < maxSuffix && oldText[oldLen - 1 - s] == newText[newLen - 1 - s])
        ++s;
    const QString inserted = newText.mid(p, newLen - s - p);
    if (m_model.text() != oldText)
        m_model = AttributedText(oldText); // out of step: start again from the plain text
    // Worked out before the removal below, because p must be looked up beside the old characters:
    // overwriting a character inside a link then keeps the link. Text that starts with "=" gets no
    // styles.
    AttributionSet styles;
    if (!inserted.isEmpty() && !newText.startsWith(u'='))
        styles = flipped(inheritAt(p), m_pendingStyles);
    if (oldLen - s > p)
        m_model = m_model.removeRegion(p, oldLen - s);
    if (!inserted.isEmpty())
        m_model = m_model.insertString(p, inserted, styles);
}

// Styles that text inserted at index takes over, read from the character before it, or from the
// first character at index 0. An empty model or an index too far past the end gives none.
AttributionSet CellEditingController::inheritAt(int index) const {
    AttributionSet out;
    const int before = std::max(index - 1, 0);
    if (m_model.isEmpty() || before >= m_model.length())
        return out;
    const AttributionSet here = index >= 0 && index < m_model.length() ? m_model.getAllAttributionsAt(index) : AttributionSet();
    for (const auto &a : m_model.getAllAttributionsAt(before)) {
        if (!cellAttributionIsRoundTrippable(a))
            continue;
        // A link continues only if the character at index carries it too. With a link on
        // characters 0 to 3, typing at 2 extends it and typing at 4 does not.
        if (isLink(a) && !here.contains(a))
            continue;
        out.insert(a);
    }
    return out;
}

// For callers that have already updated m_model. The flag skips the mirroring, which would apply
// the change twice, and also the clearing of pending styles, so callers do that themselves.
void CellEditingController::setOwnValue(const CellEditValue &value) {
    FlagGuard guard(m_applyingModel);
    setValue(value);
}

void CellEditingController::setModel(const AttributedText &model) {
    m_model = model;
    m_pendingStyles.clear();
    setOwnValue(CellEditValue::caretAt(model.text(), model.length()));
}

void CellEditingController::loadCell(const AttributedText &cell) { setModel(cellEditModel(cell)); }

void CellEditingController::loadPlain(const QString &text) { setModel(AttributedText(text)); }

AttributedText CellEditingController::commitModel() const { return cellCommitEditModel(m_model); }

AttributionSet CellEditingController::stylesAtCaret() const {
    if (isFormula() || !m_value.selectionValid())
        return {};
    if (!m_value.collapsed())
        return inheritAt(m_value.selectionStart());
    // The same combination that mirrorTextChange gives to inserted text, so the reported styles
    // match what typing would produce.
    return flipped(inheritAt(m_value.selectionBase), m_pendingStyles);
}

bool CellEditingController::toggleStyle(const AttributionPtr &style) {
    if (isFormula() || !cellAttributionIsRoundTrippable(style) || !m_value.selectionValid())
        return false;
    // At a caret nothing in the model changes: the toggle is remembered for the next insertion,
    // and a second toggle of the same style cancels it.
    if (m_value.collapsed()) {
        if (!m_pendingStyles.remove(style))
            m_pendingStyles.insert(style);
    } else {
        const int start = std::clamp(m_value.selectionStart(), 0, m_model.length());
        const int end = std::clamp(m_value.selectionEnd(), 0, m_model.length());
        if (end > start) {
            AttributedText copy = m_model;
            // SpanRange includes its end, unlike the selection: a selection from 2 to 5 becomes
            // {2, 4}.
            const folivane::SpanRange range{start, end - 1};
            // The style is removed only when the whole range has it, so a partly bold selection
            // first becomes fully bold.
            if (copy.hasAttributionsThroughout(AttributionSet{style}, range))
                copy.removeAttribution(style, range);
            else
                copy.addAttribution(style, range);
            m_model = copy;
        }
    }
    notify();
    return true;
}

// Rebuilds the model from the text before the range, an optional placeholder and the text after
// it. Without math the range is simply deleted. The ends may come in either order and are clamped
// to the model.
void CellEditingController::replaceRangeWithMath(int startIn, int endIn, const std::optional<InlineMathPlaceholder> &math) {
    const int start = std::clamp(std::min(startIn, endIn), 0, m_model.length());
    const int end = std::clamp(std::max(startIn, endIn), 0, m_model.length());
    AttributedText result = m_model.copyText(0, start);
    if (math) {
        AttributedText piece = AttributedText::placeholder(QVariant::fromValue(*math));
        if (!isFormula())
            for (const auto &a : inheritAt(start))
                piece.addAttribution(a, {0, 0});
        result = result.copyAndAppend(piece);
    }
    m_model = result.copyAndAppend(m_model.copyText(end));
    m_pendingStyles.clear();
    // A placeholder takes up one character, so the caret lands right behind it.
    const int caret = start + (math ? 1 : 0);
    setOwnValue(CellEditValue::caretAt(m_model.text(), caret));
}

void CellEditingController::insertMath(const QString &latex) {
    const QString trimmed = latex.trimmed();
    if (trimmed.isEmpty())
        return;
    int start = m_value.selectionStart(), end = m_value.selectionEnd();
    // Without a valid selection the formula is appended at the end.
    if (!m_value.selectionValid())
        start = end = m_model.length();
    replaceRangeWithMath(start, end, InlineMathPlaceholder{trimmed});
}

void CellEditingController::replaceMathAt(int index, const QString &latex) {
    if (index < 0 || index >= m_model.length())
        return;
    const auto it = m_model.placeholders().find(index);
    // The exact type is checked as well, because a QVariant can be convertible to a type it does
    // not hold.
    if (it == m_model.placeholders().end() || !it->canConvert<InlineMathPlaceholder>() ||
        it->metaType() != QMetaType::fromType<InlineMathPlaceholder>())
        return;
    const QString trimmed = latex.trimmed();
    // Blank input passes no math, which deletes the formula's single character.
    replaceRangeWithMath(index, index + 1, trimmed.isEmpty() ? std::nullopt : std::optional(InlineMathPlaceholder{trimmed}));
}

void CellEditingController::applyLink(const QString &display, bool isWiki, const QString &targetIn) {
    const QString target = targetIn.trimmed();
    if (target.isEmpty())
        return;
    const QString label = display.trimmed().isEmpty() ? target : display.trimmed();
    int start = m_value.selectionStart(), end = m_value.selectionEnd();
    if (!m_value.selectionValid())
        start = end = m_model.length();
    start = std::clamp(start, 0, m_model.length());
    // Clamped from start upwards, so the range cannot turn negative.
    end = std::clamp(end, start, m_model.length());
    AttributedText model = end > start ? m_model.removeRegion(start, end) : m_model;
    AttributionPtr link = isWiki ? AttributionPtr(folivane::makeAttribution<WikiLinkAttribution>(target))
                                 : AttributionPtr(folivane::makeAttribution<folivane::LinkAttribution>(target));
    m_model = model.insertString(start, label, AttributionSet{link});
    m_pendingStyles.clear();
    setOwnValue(CellEditValue::caretAt(m_model.text(), start + int(label.size())));
}

CellTextSpan CellEditingController::buildTextSpan(const QTextCharFormat &baseIn, const QColor &ink, const QColor &accent,
                                                     bool withComposing) const {
    CellTextSpan span;
    span.base = baseIn;
    if (!span.base.hasProperty(QTextFormat::FontPointSize))
        span.base.setFontPointSize(14);
    if (!span.base.hasProperty(QTextFormat::ForegroundBrush))
        span.base.setForeground(ink);
    const QString &text = m_value.text;
    // The model's indices only fit a string equal to its own, so otherwise the caller gets just
    // the base format and the plain flag.
    if (text.isEmpty() || m_model.text() != text) {
        span.plain = true;
        return span;
    }
    QColor codeBackground = baseIn.hasProperty(QTextFormat::ForegroundBrush) ? baseIn.foreground().color() : QColor(Qt::black);
    codeBackground.setAlphaF(0.08f);
    const bool formula = isFormula();
    const bool composingValid = withComposing && m_value.composingStart >= 0 && m_value.composingEnd > m_value.composingStart;
    auto composingAt = [&](int i) { return composingValid && i >= m_value.composingStart && i < m_value.composingEnd; };
    std::vector<AttributionPtr> runStyles;
    bool runComposing = false;
    int runStart = -1;
    // Emits the open run [runStart, end) and marks none as open; -1 means no run, so the next
    // ordinary character starts one.
    auto close = [&](int end) {
        if (runStart >= 0 && end > runStart) {
            QTextCharFormat f = cellRunStyle(runStyles, span.base, codeBackground, accent);
            if (runComposing)
                f.setFontUnderline(true);
            span.runs.push_back({runStart, end - runStart, f});
        }
        runStart = -1;
    };
    // Compares regardless of order. Equal sizes plus finding each old style among the new ones is
    // enough when neither list has duplicates.
    auto differs = [](const std::vector<AttributionPtr> &old, const std::vector<AttributionPtr> &now) {
        if (old.size() != now.size())
            return true;
        for (const auto &o : old)
            if (std::none_of(now.begin(), now.end(), [&o](const AttributionPtr &n) { return n->equals(*o); }))
                return true;
        return false;
    };
    for (int i = 0; i < int(text.size()); ++i) {
        const auto ph = m_model.placeholders().find(i);
        if (ph != m_model.placeholders().end() && ph->metaType() == QMetaType::fromType<InlineMathPlaceholder>()) {
            // A formula splits the text around it: with one at index 1 of three equally styled
            // characters, the runs are {0, 1} and {2, 1}, and the formula is listed separately.
            close(i);
            span.formulas.emplace_back(i, ph->value<InlineMathPlaceholder>());
            continue;
        }
        std::vector<AttributionPtr> styles;
        if (!formula)
            for (const auto &a : m_model.getAllAttributionsAt(i))
                if (cellAttributionIsRoundTrippable(a))
                    styles.push_back(a);
        const bool composing = composingAt(i);
        // A composing boundary splits a run even when the styles agree: composing 1 to 3 in plain
        // "abcd" gives runs at 0, 1 and 3.
        if (runStart < 0 || differs(runStyles, styles) || composing != runComposing) {
            close(i);
            runStart = i;
            runStyles = std::move(styles);
            runComposing = composing;
        }
    }
    // The last run has no following change to end it.
    close(int(text.size()));
    return span;
}

// ---- session

CellEditSession::CellEditSession(QString tableId, int row, int col, const AttributedText &content)
    : m_tableId(std::move(tableId)), m_row(row), m_col(col), m_contentBeforeEdit(content) {
    m_controller.loadCell(content);
}

// Returns whether a request was sent. The committed content becomes the new baseline, so
// committing again unchanged sends nothing and cancel returns to the last commit.
bool CellEditSession::commit(folivane::Editor &editor) {
    const AttributedText edited = m_controller.commitModel();
    if (cellContentEquals(edited, m_contentBeforeEdit))
        return false;
    editor.execute(std::make_shared<UpdateTableCellAttributedTextRequest>(m_tableId, m_row, m_col, edited));
    m_contentBeforeEdit = edited;
    return true;
}

void CellEditSession::cancel() { m_controller.loadCell(m_contentBeforeEdit); }

// ---- registry

int OpenCellEditRegistry::open(Commit commit) {
    const int token = m_next++;
    m_open.emplace(token, std::move(commit));
    return token;
}

void OpenCellEditRegistry::close(int token) { m_open.erase(token); }

void OpenCellEditRegistry::commitAll() {
    // A commit may close its own edit (or others): walk a copy of the tokens.
    std::vector<int> tokens;
    for (const auto &[t, _] : m_open)
        tokens.push_back(t);
    for (int t : tokens) {
        // Looked up again because an earlier commit may have closed this edit. Edits opened during
        // the walk are not committed.
        auto it = m_open.find(t);
        if (it != m_open.end()) {
            // Called through a copy, since the callback may close its own entry and destroy the
            // stored one while it runs.
            Commit c = it->second;
            c();
        }
    }
}

} // namespace zd
