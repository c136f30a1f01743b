/*
 * Builds a plain-text picture of a document, one line per node, with the caret or selection and
 * the composing region drawn in. dumpDocument first gathers the marks in a map keyed by node id
 * and then by place within the node, and only afterwards walks the nodes and writes their lines.
 * In a text node the place is a character offset and withMarks weaves the marks into the text; in
 * other nodes it is 0 or 1, before or after the content.
 */
#include "folivane/model/document_dump.h"

#include "folivane/model/document_inspect.h"
#include "folivane/model/mutable_document.h"

#include <QStringList>

#include <map>

namespace folivane {

namespace {

struct Marks {
    // offset (text) or 0/1 (block edges) → marks placed there, in insertion order
    std::map<int, QString> at;
};

// Gives text and edge positions one integer key, so both kinds fit the same map: offset 3 stays 3,
// an upstream edge becomes 0 and a downstream edge 1.
int markOffset(const NodePosition &p) {
    if (p.isText())
        return p.asText().offset();
    return p.asEdge().isUpstream() ? 0 : 1;
}

QString escape(QString s) {
    s.replace(QChar(0x200B), QStringLiteral("\\u200B"));
    s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return s;
}

// Cuts the text at its raw offsets and escapes each piece afterwards; escaping first would
// lengthen the text and shift later marks. "Hello" with "|" at 3 gives "Hel", the mark, then "lo".
QString withMarks(const QString &text, const std::map<int, QString> &marks) {
    QString out;
    int last = 0;
    for (const auto &[offset, mark] : marks) {
        // An offset past the text keeps its mark: 9 in a five-character text lands at the end. Map
        // keys ascend and clamping preserves that order, so o - last is never negative.
        const int o = std::clamp(offset, 0, int(text.size()));
        out += escape(text.mid(last, o - last)) + mark;
        last = o;
    }
    out += escape(text.mid(last));
    return out;
}

QString metadataSuffix(const DocumentNode &node, const QString &defaultBlockType) {
    QStringList parts;
    const QVariantMap m = node.metadata();
    // QVariantMap iterates in key order, so equal metadata gives the same suffix however it was
    // filled. A paragraph whose blockType is header1 gets " blockType=header1".
    for (auto it = m.begin(); it != m.end(); ++it) {
        if (it.key() == NodeMetadata::blockType && it.value().toString() == defaultBlockType)
            continue;
        parts << it.key() + QLatin1Char('=') + it.value().toString();
    }
    return parts.isEmpty() ? QString() : QLatin1Char(' ') + parts.join(QLatin1Char(' '));
}

} // namespace

QString dumpDocument(const MutableDocument &document, const std::optional<DocumentSelection> &selection,
                     const std::optional<DocumentRange> &composingRegion) {
    std::map<QString, std::map<int, QString>> marks;
    auto addMark = [&](const DocumentPosition &p, const QString &m) {
        if (!document.getNode(p))
            return;
        // Appending lets several marks share a place, in the order they are added. The region goes
        // in before the selection, so a region over 0-3 with the caret at 3 shows as <Hel>|lo.
        marks[p.nodeId()][markOffset(p.nodePosition())] += m;
    };
    // A selection or region naming a node that is gone is left out rather than guessed.
    auto known = [&](const DocumentPosition &a, const DocumentPosition &b) {
        return document.getNode(a) && document.getNode(b);
    };
    if (composingRegion && known(composingRegion->start(), composingRegion->end())) {
        const DocumentRange r = composingRegion->normalize(document);
        addMark(r.start(), QStringLiteral("<"));
        addMark(r.end(), QStringLiteral(">"));
    }
    if (selection && known(selection->base(), selection->extent())) {
        if (selection->isCollapsed()) {
            addMark(selection->extent(), QStringLiteral("|"));
        } else {
            // The brackets follow document order, not the direction of selecting: base 5 and
            // extent 2 in one text node still put "[" at 2 and "]" at 5.
            const bool down = selection->hasDownstreamAffinity(document);
            addMark(down ? selection->base() : selection->extent(), QStringLiteral("["));
            addMark(down ? selection->extent() : selection->base(), QStringLiteral("]"));
        }
    }

    QStringList lines;
    for (const auto &node : document) {
        const auto &m = marks[node->id()];
        QString head, body, defaultType;
        if (auto p = nodeAs<ParagraphNode>(node)) {
            head = QStringLiteral("paragraph");
            defaultType = BlockTypes::paragraph;
            if (p->indent())
                head += QStringLiteral(" indent=%1").arg(p->indent());
        } else if (auto l = nodeAs<ListItemNode>(node)) {
            head = l->type() == ListItemType::ordered ? QStringLiteral("listItem.ordered")
                                                      : QStringLiteral("listItem.unordered");
            defaultType = BlockTypes::listItem;
            if (l->indent())
                head += QStringLiteral(" indent=%1").arg(l->indent());
        } else if (auto t = nodeAs<TaskNode>(node)) {
            head = QStringLiteral("task");
            defaultType = BlockTypes::task;
            if (t->isComplete())
                head += QStringLiteral(" done");
            if (t->indent())
                head += QStringLiteral(" indent=%1").arg(t->indent());
        }
        if (head.isEmpty())
            head = node->typeName();
        if (auto tn = nodeAs<TextNode>(node)) {
            // The id belongs between kind and attributes, so the head is split at its first space:
            // "listItem.ordered indent=1" is written as "listItem.ordered", "#l1", " indent=1".
            const QString kind = head.section(QLatin1Char(' '), 0, 0);
            const QString rest = head.mid(kind.size());
            QString spans;
            QStringList parts;
            for (const auto &sp : tn->text().spans())
                parts << QStringLiteral("%1 %2-%3").arg(sp.attribution->toString()).arg(sp.start).arg(sp.end);
            if (!parts.isEmpty())
                spans = QStringLiteral(" {") + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
            lines << kind + QLatin1Char('#') + node->id() + rest + metadataSuffix(*node, defaultType) +
                         QStringLiteral(": ") + withMarks(tn->text().text(), m) + spans;
            continue;
        }
        QString content;
        if (auto img = nodeAs<ImageNode>(node)) {
            head = QStringLiteral("image");
            defaultType = BlockTypes::image;
            content = QLatin1Char('<') + img->imageUrl() + QLatin1Char('>');
        } else if (nodeAs<HorizontalRuleNode>(node)) {
            head = QStringLiteral("hr");
            defaultType = BlockTypes::horizontalRule;
            content = QStringLiteral("---");
        } else if (auto c = nodeAs<CollapsibleBlockNode>(node)) {
            head = QStringLiteral("collapsible");
            content = escape(c->titleText().text()) + QStringLiteral(" / ") + escape(c->contentText().text()) +
                      (c->isExpanded() ? QStringLiteral(" (open)") : QStringLiteral(" (closed)"));
        } else {
            head = node->typeName();
        }
        auto before = m.find(0), after = m.find(1);
        lines << head + QLatin1Char('#') + node->id() + metadataSuffix(*node, defaultType) + QStringLiteral(": ") +
                     (before != m.end() ? before->second : QString()) + content +
                     (after != m.end() ? after->second : QString());
    }
    // Joined without a final line feed, so a document with no nodes gives an empty string.
    return lines.join(QLatin1Char('\n'));
}

} // namespace folivane
