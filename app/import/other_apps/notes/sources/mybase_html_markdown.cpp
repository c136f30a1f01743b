#include "import/other_apps/notes/sources/mybase_html_markdown.h"

#include "import/other_apps/notes/imported_note.h"
#include "import/other_apps/notes/sources/html_dom.h"
#include "import/import_text.h"
#include "import/other_apps/notes/sources/markdown_rewrite.h"

#include <QMap>
#include <QRegularExpression>

#include <cmath>

namespace zd {
namespace {

// Pixels per unit of an image width.
std::optional<double> unitFactor(const QString &unit) {
    if (unit.isEmpty() || unit == u"px")
        return 1.0;
    if (unit == u"pt")
        return 4.0 / 3.0;
    if (unit == u"pc")
        return 16.0;
    if (unit == u"in")
        return 96.0;
    if (unit == u"cm")
        return 96.0 / 2.54;
    if (unit == u"mm")
        return 96.0 / 25.4;
    return std::nullopt;
}

QMap<QString, QString> styleDeclarations(const QString &style) {
    QMap<QString, QString> out;
    for (const QString &part : style.split(QLatin1Char(';'))) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        if (colon < 1)
            continue;
        out.insert(importTrim(part.left(colon)).toLower(), importTrim(part.mid(colon + 1)).toLower());
    }
    return out;
}

// A present size: not null, not blank and not "auto".
std::optional<QString> present(const QString &v) {
    if (v.isNull())
        return std::nullopt;
    const QString t = importTrim(v);
    if (t.isEmpty() || t.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return t;
}

} // namespace

void stripMybasePageChrome(HtmlDocument &document) {
    HtmlNode *root = document.documentNode();
    for (HtmlNode *e : root->descendants({u"script", u"style", u"link", u"footer"}))
        e->remove();
    for (HtmlNode *a : root->descendants({u"a"})) {
        if (!a->isConnected() || !a->attribute(u"style").toLower().contains(QLatin1String("icon_attachment")))
            continue;
        if (a->parent() && a->parent()->is(u"div"))
            a->parent()->remove();
        else
            a->remove();
    }
    static const QRegularExpression langClass(QStringLiteral("^(?:language|lang)-([\\w+#.-]+)$"));
    const auto languageOf = [](const HtmlNode *e) -> QString {
        static const QRegularExpression spaces(QString::fromLatin1(kImportSpaceClass) + QLatin1Char('+'));
        for (const QString &cls : e->attribute(u"class").split(spaces, Qt::SkipEmptyParts))
            if (const auto m = langClass.match(cls); m.hasMatch())
                return m.captured(1);
        return {};
    };
    for (HtmlNode *pre : root->descendants({u"pre"})) {
        QString lang = languageOf(pre);
        if (lang.isEmpty())
            for (const HtmlNode *code : pre->descendants({u"code"}))
                if (lang = languageOf(code); !lang.isEmpty())
                    break;
        const QString text = pre->textContent();
        pre->removeAllChildren();
        HtmlNode *code = document.createElement(QStringLiteral("code"));
        code->appendChild(document.createText(text));
        if (!lang.isEmpty())
            code->setAttribute(QStringLiteral("class"), QStringLiteral("language-") + lang);
        pre->appendChild(code);
        pre->removeAttribute(u"class");
    }
}

MybaseImageSize mybaseImageSize(const HtmlNode *img) {
    const QMap<QString, QString> decls = styleDeclarations(img->attribute(u"style"));
    const auto width = present(decls.contains(QStringLiteral("width")) ? decls.value(QStringLiteral("width"))
                                                                       : img->attribute(u"width"));
    const auto height = present(decls.contains(QStringLiteral("height")) ? decls.value(QStringLiteral("height"))
                                                                         : img->attribute(u"height"));
    if (!width && !height)
        return {};
    if (width) {
        static const QRegularExpression re(withImportSpaces("^(\\d+(?:\\.\\d+)?|\\.\\d+)\\s*([a-z]*)$"));
        if (const auto m = re.match(width->toLower()); m.hasMatch()) {
            bool ok = false;
            const double n = m.captured(1).toDouble(&ok);
            const auto factor = unitFactor(m.captured(2));
            if (ok && factor && n * *factor >= 1)
                return {MybaseImageSize::Kind::Width, int(std::round(n * *factor))};
        }
    }
    return {MybaseImageSize::Kind::Dropped, 0};
}

void recordMybaseImageSize(const HtmlNode *img, const QString &src, MarkdownRewriteContext &ctx) {
    if (!src.startsWith(QLatin1String("att://")))
        return;
    const MybaseImageSize size = mybaseImageSize(img);
    const QString id = src.mid(6);
    if (size.kind == MybaseImageSize::Kind::Width) {
        if (!ctx.imageWidths().contains(id))
            ctx.setImageWidth(id, size.width);
    } else if (size.kind == MybaseImageSize::Kind::Dropped) {
        if (ctx.warnings().value(QString(ImportWarning::imageSizesDropped)) == 0)
            ctx.warn(QString(ImportWarning::imageSizesDropped));
    }
}

} // namespace zd
