#pragma once
// Visual styling of imported HTML (text colour, highlight, relative size, and bold, italic,
// strike-through and underline set through CSS or old `font` elements) carried through the
// HTML-to-Markdown step: `apply` wraps every styled text run in numbered start and end
// tokens, and `restore` turns the tokens in the converted Markdown into Markdown emphasis and
// the `span` and `u` markup the note format reads.
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

class HtmlDocument;
class HtmlNode;

struct MybaseInlineStyles {
    // Style keys; a key's position is its number in the tokens.
    QStringList keys;
    // Elements that set a font family (a note has one font, so these are dropped).
    int fontsDropped = 0;

    struct ApplyOptions {
        // Upper-case colours that count as no colour.
        QSet<QString> defaultInks{QStringLiteral("#000000")};
    };

    static MybaseInlineStyles apply(HtmlDocument &document, const ApplyOptions &options);
    static MybaseInlineStyles apply(HtmlDocument &document);
    static QString restore(const MybaseInlineStyles &styles, const QString &markdown);

    // The declarations of a `style` attribute: lower-cased property to lower-cased value.
    static QMap<QString, QString> decl(const QString &style);
    // A CSS colour as upper-case "#RRGGBB", or none.
    static std::optional<QString> hexColor(const QString &value, bool dropWhite = false);
    // A CSS font size in points, relative units measured against `basePt`.
    static std::optional<double> fontSizePt(const QString &value, double basePt);
    // The style key of one text node; `basePt` is the body's size in points.
    static QString styleKey(const HtmlNode *text, double basePt, const QSet<QString> &defaultInks);
    // The opening and closing markup of a key, in list order.
    static QList<QPair<QString, QString>> markup(const QString &key);
    static QString openMarkup(const QString &key);
    static QString closeMarkup(const QString &key);

    static QString startToken(int number);
    static QString endToken(int number);
};

} // namespace zd
