/*
 * Carries the visual styling of HTML text through a conversion to Markdown. Before conversion,
 * apply walks the body, resolves one style per text node from the CSS and tags above it, reduces
 * that style to a short key and wraps the text in tokens numbered by key. After conversion,
 * restore swaps the tokens for the markup built from those keys. The two calls share the returned
 * key list, so restore needs the object from the apply call that marked that same document. The
 * CSS parsers lower-case their input and yield "none" for values they cannot read.
 */
#include "import/other_apps/notes/sources/mybase_inline_styles.h"

#include "import/other_apps/notes/sources/html_dom.h"
#include "import/import_text.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

#include <cmath>
#include <vector>

namespace zd {
namespace {

// Names are looked up in lower case, and a name not listed here counts as no colour. Values stay
// lower case because hexColor compares with "#ffffff" before it upper-cases the result.
const QHash<QString, QString> &namedColors() {
    static const QHash<QString, QString> colors{
        {QStringLiteral("black"), QStringLiteral("#000000")},   {QStringLiteral("white"), QStringLiteral("#ffffff")},
        {QStringLiteral("red"), QStringLiteral("#ff0000")},     {QStringLiteral("green"), QStringLiteral("#008000")},
        {QStringLiteral("blue"), QStringLiteral("#0000ff")},    {QStringLiteral("yellow"), QStringLiteral("#ffff00")},
        {QStringLiteral("orange"), QStringLiteral("#ffa500")},  {QStringLiteral("purple"), QStringLiteral("#800080")},
        {QStringLiteral("gray"), QStringLiteral("#808080")},    {QStringLiteral("grey"), QStringLiteral("#808080")},
        {QStringLiteral("maroon"), QStringLiteral("#800000")},  {QStringLiteral("navy"), QStringLiteral("#000080")},
        {QStringLiteral("olive"), QStringLiteral("#808000")},   {QStringLiteral("teal"), QStringLiteral("#008080")},
        {QStringLiteral("silver"), QStringLiteral("#c0c0c0")},  {QStringLiteral("lime"), QStringLiteral("#00ff00")},
        {QStringLiteral("aqua"), QStringLiteral("#00ffff")},    {QStringLiteral("fuchsia"), QStringLiteral("#ff00ff")},
        {QStringLiteral("crimson"), QStringLiteral("#dc143c")}, {QStringLiteral("darkred"), QStringLiteral("#8b0000")},
        {QStringLiteral("darkblue"), QStringLiteral("#00008b")}, {QStringLiteral("darkgreen"), QStringLiteral("#006400")},
        {QStringLiteral("brown"), QStringLiteral("#a52a2a")},   {QStringLiteral("pink"), QStringLiteral("#ffc0cb")},
        {QStringLiteral("magenta"), QStringLiteral("#ff00ff")}, {QStringLiteral("cyan"), QStringLiteral("#00ffff")},
        {QStringLiteral("gold"), QStringLiteral("#ffd700")},    {QStringLiteral("violet"), QStringLiteral("#ee82ee")},
        {QStringLiteral("indigo"), QStringLiteral("#4b0082")},  {QStringLiteral("darkmagenta"), QStringLiteral("#8b008b")},
        {QStringLiteral("mediumvioletred"), QStringLiteral("#c71585")},
    };
    return colors;
}

// Sizes are absolute points, so these keywords ignore the body's size, unlike "smaller" and
// "larger" in fontSizePt.
const QHash<QString, double> &sizeKeywords() {
    static const QHash<QString, double> sizes{
        {QStringLiteral("xx-small"), 7},   {QStringLiteral("x-small"), 7.5}, {QStringLiteral("small"), 10},
        {QStringLiteral("medium"), 12},    {QStringLiteral("large"), 13.5},  {QStringLiteral("x-large"), 18},
        {QStringLiteral("xx-large"), 24},  {QStringLiteral("xxx-large"), 36},
    };
    return sizes;
}

// Pixels of the `font` element's size attribute 1..7.
constexpr double kFontSizePx[] = {10, 13, 16, 18, 24, 32, 48};

// What one element, or the chain of elements above a text run, sets. Each optional field is
// decided by the nearest element that sets it; the tag marks collect over all of them.
struct RunStyle {
    // Tag marks are kept apart from the CSS fields because keyOf leaves out a trait that a tag
    // already expresses; restore would otherwise add a second pair of Markdown marks around it.
    bool boldTag = false;
    bool italicTag = false;
    bool strikeTag = false;
    // Unset means no element has decided yet, while false is a decision: an inner
    // "font-weight:normal" gives false and so stops an outer bold.
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> strike;
    std::optional<bool> underline;
    std::optional<QString> color;
    std::optional<QString> background;
    std::optional<double> sizePt;
};

// Fills the fields of `s` that are still open from element `e`.
void fillFrom(RunStyle &s, const HtmlNode *e, double basePt) {
    // Works on a fresh style, as apply uses it, or on one that nearer elements have partly filled,
    // as styleKey does. Set fields must therefore never be overwritten here.
    const QString &tag = e->tag();
    if (e->isAnyOf({u"b", u"strong", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"th"}))
        s.boldTag = true;
    if (e->isAnyOf({u"i", u"em"}))
        s.italicTag = true;
    if (e->isAnyOf({u"s", u"strike", u"del"}))
        s.strikeTag = true;
    // Read before the style attribute, so on a u element the tag decides underline and its
    // text-decoration no longer can.
    if (tag == u"u" && !s.underline)
        s.underline = true;
    const QString style = e->attribute(u"style");
    const QMap<QString, QString> d = MybaseInlineStyles::decl(style);
    if (!s.bold && d.contains(QStringLiteral("font-weight"))) {
        const QString w = d.value(QStringLiteral("font-weight"));
        bool ok = false;
        const int n = w.toInt(&ok);
        // Numeric weights count as bold from 600 up: "700" is bold, "500" is not. Words such as
        // "normal" fail the number test and settle the field as false.
        s.bold = w == u"bold" || w == u"bolder" || (ok && n >= 600);
    }
    if (!s.italic && d.contains(QStringLiteral("font-style"))) {
        const QString v = d.value(QStringLiteral("font-style"));
        s.italic = v == u"italic" || v == u"oblique";
    }
    {
        // The longhand property wins when both are present. One declaration settles both traits,
        // so "text-decoration:none" sets underline and strike to false and shields the text from
        // outer elements.
        const QString key = d.contains(QStringLiteral("text-decoration-line")) ? QStringLiteral("text-decoration-line")
                                                                               : QStringLiteral("text-decoration");
        if (d.contains(key)) {
            const QString v = d.value(key);
            if (!s.underline)
                s.underline = v.contains(QLatin1String("underline"));
            if (!s.strike)
                s.strike = v.contains(QLatin1String("line-through"));
        }
    }
    if (tag == u"font") {
        if (!s.color && e->hasAttribute(u"color"))
            if (auto c = MybaseInlineStyles::hexColor(e->attribute(u"color")))
                s.color = *c;
        if (!s.sizePt && e->hasAttribute(u"size")) {
            bool ok = false;
            const int n = e->attribute(u"size").trimmed().toInt(&ok);
            // Out-of-range sizes are clamped to the table, and 0.75 turns pixels into points: size
            // 5 gives 24 px, hence 18 pt.
            if (ok)
                s.sizePt = kFontSizePx[std::clamp(n, 1, 7) - 1] * 0.75;
        }
    }
    if (!s.color && d.contains(QStringLiteral("color")))
        if (auto c = MybaseInlineStyles::hexColor(d.value(QStringLiteral("color"))))
            s.color = *c;
    // Limited to inline elements, so the background of a table cell or div does not become a
    // highlight on its text. White is dropped, as is a value that hexColor cannot read.
    if (!s.background && e->isAnyOf({u"span", u"font", u"mark", u"a", u"b", u"strong", u"i", u"em", u"u"})) {
        const QString v = d.contains(QStringLiteral("background-color")) ? d.value(QStringLiteral("background-color"))
                                                                         : d.value(QStringLiteral("background"));
        if (auto c = MybaseInlineStyles::hexColor(v, true))
            s.background = *c;
        if (!s.background && tag == u"mark")
            s.background = QStringLiteral("#FFFF00");
    }
    // An unreadable size leaves the field unset, so an outer element can still supply it.
    if (!s.sizePt && d.contains(QStringLiteral("font-size")))
        s.sizePt = MybaseInlineStyles::fontSizePt(d.value(QStringLiteral("font-size")), basePt);
}

// The chain of `outer` (an ancestor's resolved style) under the nearer element's own style.
RunStyle under(const RunStyle &own, const RunStyle &outer) {
    // Must give the same result as calling fillFrom up the parent chain, since styleKey takes that
    // route and apply takes this one. A new RunStyle field has to be merged here too, or it would
    // stop at the element that sets it.
    RunStyle s = own;
    s.boldTag = own.boldTag || outer.boldTag;
    s.italicTag = own.italicTag || outer.italicTag;
    s.strikeTag = own.strikeTag || outer.strikeTag;
    if (!s.bold) s.bold = outer.bold;
    if (!s.italic) s.italic = outer.italic;
    if (!s.strike) s.strike = outer.strike;
    if (!s.underline) s.underline = outer.underline;
    if (!s.color) s.color = outer.color;
    if (!s.background) s.background = outer.background;
    if (!s.sizePt) s.sizePt = outer.sizePt;
    return s;
}

// The key has seven fields split by bars: bold, italic, strike, underline, colour, background,
// size. With a 9 pt base, bold red 12 pt text gives "1|0|0|0|#FF0000||1.2". The order must match
// what markup reads.
QString keyOf(const RunStyle &s, double basePt, const QSet<QString> &defaultInks) {
    const bool bold = s.bold.value_or(false) && !s.boldTag;
    const bool italic = s.italic.value_or(false) && !s.italicTag;
    const bool strike = s.strike.value_or(false) && !s.strikeTag;
    const bool underline = s.underline.value_or(false);
    QString color = s.color.value_or(QString());
    // Compared after nesting is resolved, so black text inside a red element loses the red and
    // also carries no colour of its own.
    if (defaultInks.contains(color))
        color.clear();
    const QString background = s.background.value_or(QString());
    QString size;
    // Sizes fall into a few steps so that small differences add no markup. Against a 9 pt base, 8
    // pt (0.89) gives 0.85, 9.75 pt (1.08) gives none, 12 pt (1.33) gives 1.2 and 18 pt gives 1.5.
    // The check on basePt avoids dividing by zero when the body's size is 0.
    if (s.sizePt && basePt > 0) {
        const double ratio = *s.sizePt / basePt;
        if (ratio < 0.92)
            size = QStringLiteral("0.85");
        else if (ratio < 1.1)
            size.clear();
        else if (ratio < 1.35)
            size = QStringLiteral("1.2");
        else
            size = QStringLiteral("1.5");
    }
    // An empty key tells apply to leave the text unmarked.
    if (!bold && !italic && !strike && !underline && color.isEmpty() && background.isEmpty() && size.isEmpty())
        return {};
    const auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    return QStringList{flag(bold), flag(italic), flag(strike), flag(underline), color, background, size}.join(
        QLatin1Char('|'));
}

bool setsFont(const HtmlNode *e) {
    return e->attribute(u"style").toLower().contains(QLatin1String("font-family")) || e->hasAttribute(u"face");
}

} // namespace

QMap<QString, QString> MybaseInlineStyles::decl(const QString &style) {
    QMap<QString, QString> out;
    if (style.isEmpty())
        return out;
    for (const QString &part : style.split(QLatin1Char(';'))) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        // Skips parts with no colon, such as the empty one after a final semicolon, and parts with
        // nothing before the colon.
        if (colon < 1)
            continue;
        const QString prop = importTrim(part.left(colon)).toLower();
        QString value = part.mid(colon + 1);
        value.remove(QStringLiteral("!important"));
        // A repeated property replaces the earlier one, as in CSS. "Color: Red !important" is
        // stored as "color" with the value "red".
        out.insert(prop, importTrim(value).toLower());
    }
    return out;
}

std::optional<QString> MybaseInlineStyles::hexColor(const QString &value, bool dropWhite) {
    if (value.isNull())
        return std::nullopt;
    const QString v = importTrim(value).toLower();
    if (v.isEmpty() || v == u"transparent" || v == u"inherit" || v == u"initial" || v.startsWith(QLatin1String("url(")))
        return std::nullopt;
    // Splits at spaces except those inside parentheses, so the first word of "rgb(255, 0, 0) none"
    // is the whole rgb call. This lets a background shorthand pass when its colour comes first.
    static const QRegularExpression splitter(withImportSpaces("\\s+(?![^(]*\\))"));
    const QString word = v.split(splitter).value(0);
    static const QRegularExpression rgb(withImportSpaces(
        "^rgba?\\(\\s*([\\d.]+)\\s*,\\s*([\\d.]+)\\s*,\\s*([\\d.]+)\\s*(?:,\\s*([\\d.]+)\\s*)?\\)$"));
    static const QRegularExpression hex6(QStringLiteral("^#[0-9a-f]{6}$"));
    static const QRegularExpression hex3(QStringLiteral("^#[0-9a-f]{3}$"));
    QString out;
    if (const auto m = rgb.match(word); m.hasMatch()) {
        // Zero alpha is invisible and counts as no colour. Other alpha values are discarded:
        // "rgba(255,0,0,0.5)" becomes "#FF0000".
        if (m.hasCaptured(4)) {
            bool ok = false;
            const double alpha = m.captured(4).toDouble(&ok);
            if (ok && alpha == 0)
                return std::nullopt;
        }
        out = QStringLiteral("#");
        for (int g = 1; g <= 3; ++g) {
            bool ok = false;
            const double c = m.captured(g).toDouble(&ok);
            if (!ok)
                return std::nullopt;
            // Rounded, then clamped so each channel fits two hex digits: "rgb(300,128,0)" becomes
            // "#FF8000".
            const int n = std::clamp(int(std::round(c)), 0, 255);
            out += QStringLiteral("%1").arg(n, 2, 16, QLatin1Char('0'));
        }
    } else if (hex6.match(word).hasMatch()) {
        out = word;
    } else if (hex3.match(word).hasMatch()) {
        out = QStringLiteral("#");
        // Doubles each digit after the hash: "#f80" becomes "#ff8800".
        for (int i = 1; i < 4; ++i)
            out += QString(2, word.at(i));
    } else {
        out = namedColors().value(word);
        if (out.isEmpty())
            return std::nullopt;
    }
    // Each branch above yields lower case, so one comparison catches white however it was written.
    if (dropWhite && out == u"#ffffff")
        return std::nullopt;
    return out.toUpper();
}

std::optional<double> MybaseInlineStyles::fontSizePt(const QString &value, double basePt) {
    const QString v = importTrim(value).toLower();
    if (v.isEmpty())
        return std::nullopt;
    if (const auto it = sizeKeywords().constFind(v); it != sizeKeywords().constEnd())
        return *it;
    if (v == u"smaller")
        return basePt / 1.2;
    if (v == u"larger")
        return basePt * 1.2;
    // A number without a unit is taken as points. With a 9 pt base, "16px" gives 12 and "150%"
    // gives 13.5; em and rem both use basePt, not the parent element's size.
    static const QRegularExpression re(withImportSpaces("^([\\d.]+)\\s*(pt|px|em|rem|%)?$"));
    const auto m = re.match(v);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double n = m.captured(1).toDouble(&ok);
    // The pattern accepts text with several dots, such as "1.2.3", which the number conversion
    // then refuses.
    if (!ok)
        return std::nullopt;
    const QString unit = m.captured(2);
    if (unit == u"px")
        return n * 0.75;
    if (unit == u"em" || unit == u"rem")
        return n * basePt;
    if (unit == u"%")
        return n / 100 * basePt;
    return n;
}

QString MybaseInlineStyles::styleKey(const HtmlNode *text, double basePt, const QSet<QString> &defaultInks) {
    RunStyle s;
    // Goes from the nearest element outwards, so the first to set a field keeps it. The walk ends
    // at the body, whose size is already the base, and a null text node gives an empty key.
    for (const HtmlNode *e = text ? text->parent() : nullptr; e && e->isElement(); e = e->parent()) {
        if (e->is(u"body") || e->is(u"html"))
            break;
        fillFrom(s, e, basePt);
    }
    return keyOf(s, basePt, defaultInks);
}

QList<QPair<QString, QString>> MybaseInlineStyles::markup(const QString &key) {
    QList<QPair<QString, QString>> out;
    const QStringList f = key.split(QLatin1Char('|'));
    // Also covers the empty key, which splits into a single field.
    if (f.size() != 7)
        return out;
    if (f[0] == u"1")
        out.append({QStringLiteral("**"), QStringLiteral("**")});
    if (f[1] == u"1")
        out.append({QStringLiteral("*"), QStringLiteral("*")});
    if (f[2] == u"1")
        out.append({QStringLiteral("~~"), QStringLiteral("~~")});
    if (!f[4].isEmpty() || !f[5].isEmpty() || !f[6].isEmpty()) {
        QStringList decls;
        if (!f[4].isEmpty())
            decls << QStringLiteral("color:") + f[4];
        if (!f[5].isEmpty())
            decls << QStringLiteral("background-color:") + f[5];
        if (!f[6].isEmpty())
            decls << QStringLiteral("font-size:") + f[6] + QStringLiteral("em");
        out.append({QStringLiteral("<span style=\"") + decls.join(QLatin1Char(';')) + QStringLiteral("\">"),
                    QStringLiteral("</span>")});
    }
    // Appended last although underline is the fourth field, because list order is nesting order:
    // the underline tags sit innermost, inside the span.
    if (f[3] == u"1")
        out.append({QStringLiteral("<u>"), QStringLiteral("</u>")});
    return out;
}

QString MybaseInlineStyles::openMarkup(const QString &key) {
    QString out;
    for (const auto &p : markup(key))
        out += p.first;
    return out;
}

QString MybaseInlineStyles::closeMarkup(const QString &key) {
    const auto pairs = markup(key);
    QString out;
    // Runs backwards so that the markup opened last closes first.
    for (qsizetype i = pairs.size(); i > 0; --i)
        out += pairs[i - 1].second;
    return out;
}

QString MybaseInlineStyles::startToken(int number) {
    // Plain letters and digits carry no Markdown meaning. The final "z" ends the number, so token
    // 1 before a text starting with "2" is not read as 12. The patterns in restore spell out this
    // same form and must change with it.
    return QStringLiteral("daveruznotesSTYo") + QString::number(number) + QLatin1Char('z');
}

QString MybaseInlineStyles::endToken(int number) {
    return QStringLiteral("daveruznotesSTYc") + QString::number(number) + QLatin1Char('z');
}

// Changes the text nodes of the document in place. A document without a body is left as it is and
// gives an empty key list, with which restore returns its input.
MybaseInlineStyles MybaseInlineStyles::apply(HtmlDocument &document, const ApplyOptions &options) {
    MybaseInlineStyles result;
    HtmlNode *body = document.body();
    if (!body)
        return result;
    constexpr double kDefaultBasePt = 9;
    double basePt = kDefaultBasePt;
    // Only the size is taken from the body; the walk itself starts from an empty style. A missing
    // or unreadable size falls back to the default.
    if (const QString bodySize = decl(body->attribute(u"style")).value(QStringLiteral("font-size")); !bodySize.isEmpty())
        basePt = fontSizePt(bodySize, kDefaultBasePt).value_or(kDefaultBasePt);

    // Walk below the body in document order, resolving each element's style once from its
    // own declarations and its parent's resolved style, so deep nesting stays linear.
    struct Frame {
        HtmlNode *node;
        RunStyle style;
    };
    std::vector<std::pair<HtmlNode *, QString>> runs;
    std::vector<Frame> stack;
    stack.push_back({body, RunStyle{}});
    while (!stack.empty()) {
        Frame frame = std::move(stack.back());
        stack.pop_back();
        std::vector<HtmlNode *> kids = frame.node->children();
        // Pushed in reverse so that the stack pops children in document order, which makes token
        // numbers follow first use in the text.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            HtmlNode *c = *it;
            if (c->isText()) {
                // Text is handled below, in order; push a frame without children.
                stack.push_back({c, frame.style});
                continue;
            }
            if (!c->isElement())
                continue;
            // Counted before the skip below, so a font set on a pre or code element is included,
            // while those inside it are not.
            if (setsFont(c))
                ++result.fontsDropped;
            // The subtree is not entered: markup restored inside code would show up as literal
            // characters.
            if (c->isAnyOf({u"pre", u"code"}))
                continue;
            RunStyle own;
            fillFrom(own, c, basePt);
            stack.push_back({c, under(own, frame.style)});
        }
        if (frame.node->isText())
            runs.emplace_back(frame.node, keyOf(frame.style, basePt, options.defaultInks));
    }

    QHash<QString, int> numbers;
    for (auto &[node, key] : runs) {
        if (key.isEmpty())
            continue;
        const QString &t = node->text();
        qsizetype a = 0, b = t.size();
        // Outer whitespace stays outside the tokens, because Markdown emphasis does not open
        // before a space or close after one. Text of whitespace alone gets no tokens.
        while (a < b && isImportSpace(t.at(a)))
            ++a;
        while (b > a && isImportSpace(t.at(b - 1)))
            --b;
        if (a == b)
            continue;
        // Equal keys share one number, which is the key's index in the list. Restore relies on
        // this both to look up keys and to join neighbouring runs.
        int number = numbers.value(key, -1);
        if (number < 0) {
            number = int(result.keys.size());
            result.keys << key;
            numbers.insert(key, number);
        }
        node->setText(t.left(a) + startToken(number) + t.mid(a, b - a) + endToken(number) + t.mid(b));
    }
    return result;
}

MybaseInlineStyles MybaseInlineStyles::apply(HtmlDocument &document) { return apply(document, ApplyOptions{}); }

QString MybaseInlineStyles::restore(const MybaseInlineStyles &styles, const QString &markdown) {
    if (styles.keys.isEmpty())
        return markdown;
    // An end token directly followed by a start token with the same number is removed. Two
    // adjacent bold runs thus become one, instead of leaving four asterisks between them.
    static const QRegularExpression joined(QStringLiteral("daveruznotesSTYc(\\d+)zdaveruznotesSTYo\\1z"));
    QString text = markdown;
    text.remove(joined);
    static const QRegularExpression token(QStringLiteral("daveruznotesSTY([oc])(\\d+)z"));
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        bool ok = false;
        const int n = m.captured(2).toInt(&ok);
        // A token whose number has no key is dropped from the output without markup, and the text
        // around it is kept.
        if (ok && n >= 0 && n < styles.keys.size()) {
            const QString &key = styles.keys.at(n);
            out += m.captured(1) == u"o" ? openMarkup(key) : closeMarkup(key);
        }
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace zd
