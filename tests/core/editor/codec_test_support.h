/*
 * Builds styled nodes for tests and turns nodes back into stable text, so that a test can compare
 * a whole document with one string literal. The list dumps go through dumpNode, which joins the
 * id, a head that depends on the node type, and the metadata. Text inside a head comes from
 * dumpText, which names its spans through describe.
 */
#pragma once
// Canonical text dumps of nodes for whole-state comparisons in the codec tests.
#include "core/editor/inline_attributions.h"
#include "core/editor/metadata_json.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/table_node.h"

#include <QStringList>

#include <initializer_list>
#include <tuple>

namespace zd::test {

// The zero-width space the codec puts in empty text blocks.
inline const QString Z = QString(QChar(0x200B));

inline AttributedText styledText(const QString &s, std::initializer_list<std::tuple<AttributionPtr, int, int>> spans,
                                 QMap<int, QVariant> placeholders = {}) {
    AttributedText t(s, {}, placeholders);
    for (const auto &[a, st, en] : spans)
        t.addAttribution(a, {st, en});
    return t;
}

inline DocumentNodePtr para(const QString &id, const AttributedText &t, QVariantMap meta = {}) {
    return std::make_shared<folivane::ParagraphNode>(id, t, meta);
}

inline QString describe(const AttributionPtr &a) {
    if (auto w = attrAs<WikiLinkAttribution>(a))
        return QStringLiteral("wiki(") + w->target() + QLatin1Char(')');
    // linkText() gives the link's target here: [site](a_(b)) is expected to dump as link(a_(b)).
    if (auto l = attrAs<folivane::LinkAttribution>(a))
        return QStringLiteral("link(") + l->linkText() + QLatin1Char(')');
    if (attrAs<WikiSyntaxAttribution>(a))
        return QStringLiteral("wikiSyntax");
    return a->toString();
}

// Invisible characters and line breaks are written as escapes, which keeps a dump on one line.
// Span and placeholder offsets still count the original text, so they don't line up with the dump
// after an escape.
inline QString dumpText(const AttributedText &t) {
    QString s = t.text();
    s.replace(QChar(0x200B), QStringLiteral("\\u200B"));
    s.replace(QChar(0xFFFC), QStringLiteral("\\uFFFC"));
    s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    QStringList spans;
    for (const auto &sp : t.spans())
        spans << QStringLiteral("%1 %2-%3").arg(describe(sp.attribution)).arg(sp.start).arg(sp.end);
    // This sorts strings, not positions: "link(a_(b)) 17-20" comes before "wiki(Plan) 4-11", and
    // "bold 10-12" before "bold 2-3".
    spans.sort();
    QStringList ph;
    for (auto it = t.placeholders().begin(); it != t.placeholders().end(); ++it)
        ph << QString::number(it.key()) + QLatin1Char(':') + placeholderToString(it.value());
    QString out = QLatin1Char('"') + s + QLatin1Char('"');
    if (!spans.isEmpty())
        out += QStringLiteral(" {") + spans.join(QStringLiteral(", ")) + QLatin1Char('}');
    if (!ph.isEmpty())
        out += QStringLiteral(" <") + ph.join(QStringLiteral(", ")) + QLatin1Char('>');
    return out;
}

// Metadata as sorted `key=value` pairs, values as their JSON.
QString dumpMeta(const QVariantMap &m);

inline QString dumpNode(const DocumentNodePtr &n) {
    using namespace folivane;
    QString head;
    // A node type without a branch below is dumped by its type name alone, so differences in its
    // content don't show.
    if (auto p = nodeAs<ParagraphNode>(n))
        head = QStringLiteral("paragraph ") + dumpText(p->text());
    else if (auto l = nodeAs<ListItemNode>(n))
        head = QStringLiteral("list.%1 indent=%2 ").arg(l->type() == ListItemType::ordered ? "ordered" : "unordered").arg(l->indent()) +
               dumpText(l->text());
    else if (auto t = nodeAs<TaskNode>(n))
        head = QStringLiteral("task%1 indent=%2 ").arg(t->isComplete() ? " done" : "").arg(t->indent()) + dumpText(t->text());
    else if (auto i = nodeAs<ImageNode>(n))
        head = QStringLiteral("image <%1> alt=\"%2\"").arg(i->imageUrl(), i->altText());
    else if (auto c = nodeAs<CollapsibleBlockNode>(n))
        head = QStringLiteral("collapsible%1 ").arg(c->isExpanded() ? " open" : "") + dumpText(c->titleText()) +
               QStringLiteral(" / ") + dumpText(c->contentText());
    else if (auto tb = nodeAs<TableNode>(n)) {
        // A table of two rows and two columns reads: table ["a" | "b" / "c" | "d"]. A cell with an
        // image gets +img: and the image after its text.
        QStringList rows;
        for (int r = 0; r < tb->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < tb->colCount(); ++c)
                cells << dumpText(tb->cell(r, c)) + (tb->cellImage(r, c).isEmpty() ? QString() : QStringLiteral("+img:") + tb->cellImage(r, c));
            rows << cells.join(QStringLiteral(" | "));
        }
        head = QStringLiteral("table [") + rows.join(QStringLiteral(" / ")) + QLatin1Char(']');
    } else
        head = n->typeName();
    // Empty metadata leaves out the separator too, so expected strings have no trailing bar.
    const QString meta = dumpMeta(n->metadata());
    return QLatin1Char('#') + n->id() + QLatin1Char(' ') + head + (meta.isEmpty() ? QString() : QStringLiteral(" | ") + meta);
}

inline QString dumpNodes(const NodeList &nodes) {
    QStringList lines;
    for (const auto &n : nodes)
        lines << dumpNode(n);
    return lines.join(QLatin1Char('\n'));
}

inline QString dumpNodeShapes(const NodeList &nodes) {
    // Without ids, for Markdown round trips where ids are new.
    QStringList lines;
    for (const auto &n : nodes) {
        QString d = dumpNode(n);
        // dumpNode begins with "#id ", so cutting after the first blank drops the id. This relies
        // on ids without blanks.
        d = d.mid(d.indexOf(QLatin1Char(' ')) + 1);
        lines << d;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace zd::test
