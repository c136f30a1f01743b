/*
 * Converts the main part of a Word document to Markdown and collects the pictures it links.
 * FlatXml parses a part into a flat node list; DocxConverter first reads the document, then the
 * relationships and numbering, and only then walks the body, because links, pictures and list
 * marks are looked up in those two tables. Paragraphs and tables append to one output string,
 * while resolveImage adds to the picture list as references are met. A missing or unreadable main
 * part gives no result, whereas relationships and numbering may be missing or read in part.
 */
#include "import/docx_to_markdown.h"

#include "import/import_text.h"
#include "utils/errors.h"
#include "utils/zip/zip_reader.h"

#include <QBuffer>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace zd {

namespace {

// The parts as a flat tree in document order: the descendants of node i are the nodes
// i+1 .. end-1, so every "anywhere below" search is a scan of one range and no walk
// recurses.
class FlatXml {
public:
    // For a run holding one text element with "Hi", the run is node 0, the text element node 1 and
    // the text node 2, and all three have end 3. Attributes are a range in m_attrs and text is a
    // range in m_text.
    struct Node {
        int name = -1; // interned qualified name; -1 for text
        int end = 0;   // one past the last descendant
        int attrBegin = 0;
        int attrCount = 0;
        qsizetype textBegin = 0;
        qsizetype textLength = 0;
    };

    // Document order is what makes the ranges work: inserting, removing or sorting nodes after
    // parse() would break every end value.
    std::vector<Node> nodes;

    // Interned id of a qualified name, or -1 when the part never uses it.
    int id(const QString &qname) const { return m_names.value(qname, -1); }
    // Needs the id of an element. Text nodes have -1, so callers test the name before they come
    // here or to localName().
    const QString &nameOf(int nameId) const { return m_nameList[size_t(nameId)]; }
    // Without a colon indexOf gives -1, and the name is returned whole; "w:tbl" gives "tbl".
    QString localName(int node) const {
        const QString &q = nameOf(nodes[size_t(node)].name);
        return q.mid(q.indexOf(u':') + 1);
    }
    // An absent attribute and an empty one both answer an empty string; hasAttr() tells them
    // apart. A name id of -1 matches nothing, since stored ids start at 0.
    QString attr(int node, int attrName) const {
        const Node &n = nodes[size_t(node)];
        for (int a = n.attrBegin; a < n.attrBegin + n.attrCount; ++a)
            if (m_attrs[size_t(a)].first == attrName)
                return m_attrs[size_t(a)].second;
        return QString();
    }
    bool hasAttr(int node, int attrName) const {
        const Node &n = nodes[size_t(node)];
        for (int a = n.attrBegin; a < n.attrBegin + n.attrCount; ++a)
            if (m_attrs[size_t(a)].first == attrName)
                return true;
        return false;
    }
    // The view points into m_text, so it must not be held while parse() is still adding to it.
    QStringView text(int node) const {
        const Node &n = nodes[size_t(node)];
        return QStringView(m_text).mid(n.textBegin, n.textLength);
    }
    // Finds the first match at any depth, not just among direct children. The test for -1 is
    // needed because text nodes carry that value as their name and would match a name the part
    // never uses.
    int first(int under, int name) const {
        if (name < 0)
            return -1;
        for (int i = under + 1; i < nodes[size_t(under)].end; ++i)
            if (nodes[size_t(i)].name == name)
                return i;
        return -1;
    }
    // The nodes named `name` below `under` that stand inside no other such node, nor inside a
    // node named `skip` (when not -1). One scan of the range: each node is looked at once, so
    // nested matches cost no more than flat ones.
    std::vector<int> outermost(int under, int name, int skip = -1) const {
        std::vector<int> out;
        if (name < 0)
            return out;
        const int end = nodes[size_t(under)].end;
        for (int i = under + 1; i < end;) {
            const Node &node = nodes[size_t(i)];
            if (node.name == name)
                out.push_back(i);
            // Jumping to the node's end skips everything inside a match or a skipped node; the
            // maximum with i + 1 makes sure the scan always moves forward.
            i = node.name == name || (skip >= 0 && node.name == skip) ? std::max(i + 1, node.end) : i + 1;
        }
        return out;
    }
    // Steps from sibling to sibling by jumping to each node's end. Text nodes are included, so
    // callers that want elements must test the name.
    std::vector<int> children(int under) const {
        std::vector<int> out;
        for (int i = under + 1; i < nodes[size_t(under)].end; i = nodes[size_t(i)].end)
            out.push_back(i);
        return out;
    }
    // Every text below the node, in order.
    QString innerText(int under) const {
        QString out;
        for (int i = under + 1; i < nodes[size_t(under)].end; ++i)
            if (nodes[size_t(i)].name < 0)
                out += text(i);
        return out;
    }

    // Parses `xml`; answers false on an XML error, a DTD, an entity reference or a limit.
    // Nodes read before an error stay (readers of optional parts keep what they saw).
    bool parse(const QString &xml, const DocxLimits &limits, const QSet<QString> &keptAttrs, const QString &textElement,
               QString *error) {
        QXmlStreamReader reader(xml);
        // Names stay as written, prefix included, which is why the converter searches for "w:p" or
        // "r:id" and not for a namespace.
        reader.setNamespaceProcessing(false);
        std::vector<int> open;
        int textDepth = 0; // open elements whose text is kept
        // Interned up front so that the test at each start and end tag compares two numbers.
        const int keptText = intern(textElement);
        // Gives each element still open an end at the last node read. Without it their end would
        // stay 0, and searches of a partly read part would find nothing below them or jump back to
        // the start.
        auto closeAll = [&] {
            for (int n : open)
                nodes[size_t(n)].end = int(nodes.size());
        };
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            switch (token) {
            // Reading stops before any content, so entities declared by the document are never
            // expanded.
            case QXmlStreamReader::DTD:
                *error = QStringLiteral("document type declarations are not read");
                closeAll();
                return false;
            // Built-in entities such as &amp; and character references do not come here; the
            // reader delivers them as ordinary characters.
            case QXmlStreamReader::EntityReference:
                *error = QStringLiteral("entity references are not read");
                closeAll();
                return false;
            case QXmlStreamReader::StartElement: {
                // Tested before the element is added: with a maxDepth of 3, a third nested element
                // is accepted and a fourth ends the parse.
                if (int(open.size()) >= limits.maxDepth || int(nodes.size()) >= limits.maxNodes) {
                    *error = QStringLiteral("XML nested too deep or too large");
                    closeAll();
                    return false;
                }
                Node n;
                n.name = intern(reader.qualifiedName().toString());
                n.attrBegin = int(m_attrs.size());
                for (const QXmlStreamAttribute &a : reader.attributes()) {
                    const QString q = a.qualifiedName().toString();
                    // Attributes outside the kept set are not stored, which keeps memory down on
                    // parts full of formatting attributes.
                    if (!keptAttrs.contains(q))
                        continue;
                    m_attrs.emplace_back(intern(q), a.value().toString());
                }
                n.attrCount = int(m_attrs.size()) - n.attrBegin;
                // The index is noted before the node is added, so it is the node's own position;
                // its end is filled in at the closing tag.
                open.push_back(int(nodes.size()));
                nodes.push_back(n);
                if (n.name == keptText)
                    ++textDepth;
                break;
            }
            case QXmlStreamReader::EndElement: {
                // The stack cannot be empty here, since the reader reports an unmatched closing
                // tag as an error and not as an end element.
                const int n = open.back();
                open.pop_back();
                // Whatever was added since the start tag lies below this element, so the current
                // size is one past its last descendant.
                nodes[size_t(n)].end = int(nodes.size());
                if (nodes[size_t(n)].name == keptText)
                    --textDepth;
                break;
            }
            case QXmlStreamReader::Characters:
                // Only text inside the kept element becomes a node; line breaks and indentation
                // between other tags are dropped.
                if (textDepth > 0 && int(nodes.size()) < limits.maxNodes) {
                    Node t;
                    t.textBegin = m_text.size();
                    const QStringView chars = reader.text();
                    // The characters are copied because the reader's view is valid only until the
                    // next token. One string may arrive as several text nodes, which innerText()
                    // joins again.
                    m_text += chars;
                    t.textLength = chars.size();
                    t.end = int(nodes.size()) + 1;
                    nodes.push_back(t);
                }
                break;
            default:
                break;
            }
        }
        if (reader.hasError()) {
            *error = reader.errorString();
            closeAll();
            return false;
        }
        return true;
    }

private:
    // Ids are handed out from 0 in order of first use, so an id is also the name's index in
    // m_nameList. Elements and attributes share the numbering.
    int intern(const QString &q) {
        const auto it = m_names.constFind(q);
        if (it != m_names.cend())
            return it.value();
        const int id = int(m_nameList.size());
        m_names.insert(q, id);
        m_nameList.push_back(q);
        return id;
    }

    QHash<QString, int> m_names;
    std::vector<QString> m_nameList;
    std::vector<std::pair<int, QString>> m_attrs;
    QString m_text;
};

// An attribute the converter is to read must be listed here, or attr() will answer empty for it
// even when the document has it.
const QSet<QString> &keptAttributes() {
    static const QSet<QString> names{QStringLiteral("w:val"),   QStringLiteral("r:id"),   QStringLiteral("r:embed"),
                                     QStringLiteral("Id"),      QStringLiteral("Target"), QStringLiteral("Type"),
                                     QStringLiteral("w:abstractNumId"), QStringLiteral("w:numId")};
    return names;
}

struct DocxRel {
    QString target;
    QString kind; // "hyperlink", "image" or "other"
};

// Reads a part as strict UTF-8 within the cap; nothing when it is missing, too large or
// not UTF-8.
std::optional<QString> readXmlPart(ZipReader &zip, const QString &name, const DocxLimits &limits) {
    const int index = zip.indexOf(name);
    if (index < 0 || !zip.members()[size_t(index)].isFile)
        return std::nullopt;
    ZipMemberRead read = zip.read(index, limits.maxXmlBytes);
    if (read.truncated) {
        qWarning().noquote() << "[DocxImport]" << name << "is larger than" << limits.maxXmlBytes << "bytes; not read";
        return std::nullopt;
    }
    // Stateless makes a sequence cut off at the end count as an error; otherwise the decoder would
    // wait for more bytes and report none.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(read.bytes);
    // Frees the raw bytes once the text exists, so a large part is not held twice while it is
    // parsed.
    read.bytes.clear();
    if (decoder.hasError()) {
        qWarning().noquote() << "[DocxImport]" << name << "is not UTF-8";
        return std::nullopt;
    }
    return text;
}

// Keeps references to the archive and the limits, so both must outlive it. Output and pictures
// pile up in the members, so one object serves one run().
class DocxConverter {
public:
    DocxConverter(ZipReader &zip, const DocxLimits &limits) : m_zip(zip), m_limits(limits) {}

    std::optional<DocumentParseResult> run() {
        const std::optional<QString> documentText = readXmlPart(m_zip, QStringLiteral("word/document.xml"), m_limits);
        if (!documentText)
            return std::nullopt;
        QString error;
        if (!m_doc.parse(*documentText, m_limits, keptAttributes(), QStringLiteral("w:t"), &error)) {
            qWarning().noquote() << "[DocxImport] word/document.xml not read:" << error;
            return std::nullopt;
        }
        // Both tables must be filled before the body is walked; a paragraph converted earlier
        // would lose its link addresses and pictures and get bullets in place of numbers.
        readRelationships();
        readNumbering();
        if (m_doc.nodes.empty())
            return std::nullopt;
        // first() looks only below its node, so the root itself has to be tested separately.
        const int body = m_doc.nodes[0].name == m_doc.id(QStringLiteral("w:body")) ? 0 : m_doc.first(0, m_doc.id(QStringLiteral("w:body")));
        if (body < 0)
            return std::nullopt;
        // Only paragraphs and tables standing directly in the body are converted, in document
        // order. Paragraphs inside a table are reached through processTable().
        for (int child : m_doc.children(body)) {
            if (m_doc.nodes[size_t(child)].name < 0)
                continue;
            const QString local = m_doc.localName(child);
            if (local == QLatin1String("p"))
                processParagraph(child);
            else if (local == QLatin1String("tbl"))
                processTable(child);
        }
        return DocumentParseResult{m_out, m_images};
    }

private:
    // Gives -1 for a name the document never uses, which the searches and attribute reads of
    // FlatXml answer with nothing found, so callers need no test of their own.
    int n(const char *qname) const { return m_doc.id(QString::fromLatin1(qname)); }

    void readRelationships() {
        const std::optional<QString> text = readXmlPart(m_zip, QStringLiteral("word/_rels/document.xml.rels"), m_limits);
        if (!text)
            return;
        FlatXml rels;
        QString error;
        // A parse that fails midway is only logged: the relationships seen up to that point still
        // serve, and a link without one falls back to plain text.
        if (!rels.parse(*text, m_limits, keptAttributes(), QString(), &error))
            qWarning().noquote() << "[DocxImport] relationships read in part:" << error;
        const int rel = rels.id(QStringLiteral("Relationship"));
        const int idA = rels.id(QStringLiteral("Id")), targetA = rels.id(QStringLiteral("Target")),
                  typeA = rels.id(QStringLiteral("Type"));
        for (size_t i = 0; i < rels.nodes.size(); ++i) {
            // The test for a negative id comes first because a text node's name is -1 too. An
            // entry without an id or a target is passed over.
            if (rel < 0 || rels.nodes[i].name != rel || !rels.hasAttr(int(i), idA) || !rels.hasAttr(int(i), targetA))
                continue;
            const QString type = rels.attr(int(i), typeA);
            // The type is matched by a word it contains, so the full type name need not be known.
            // An entry of kind "other" is never used as a link or a picture.
            const QString kind = type.contains(QLatin1String("hyperlink")) ? QStringLiteral("hyperlink")
                                 : type.contains(QLatin1String("image"))   ? QStringLiteral("image")
                                                                           : QStringLiteral("other");
            m_rels.insert(rels.attr(int(i), idA), DocxRel{rels.attr(int(i), targetA), kind});
        }
    }

    // Works in two steps: each abstract definition is marked as ordered or not, then each w:num
    // takes over the mark of the definition it points to. If definition 3 is "decimal" and number
    // 5 refers to 3, then 5 goes into m_orderedNumIds.
    void readNumbering() {
        const std::optional<QString> text = readXmlPart(m_zip, QStringLiteral("word/numbering.xml"), m_limits);
        if (!text)
            return;
        FlatXml num;
        QString error;
        if (!num.parse(*text, m_limits, keptAttributes(), QString(), &error))
            qWarning().noquote() << "[DocxImport] numbering read in part:" << error;
        // "w:abstractNumId" is looked up for both an element and an attribute; the two ids are
        // equal because names share one table, and the calls on them keep the uses apart.
        const int abstractNum = num.id(QStringLiteral("w:abstractNum")), lvl = num.id(QStringLiteral("w:lvl")),
                  numFmt = num.id(QStringLiteral("w:numFmt")), numEl = num.id(QStringLiteral("w:num")),
                  abstractRef = num.id(QStringLiteral("w:abstractNumId")), val = num.id(QStringLiteral("w:val")),
                  abstractIdA = num.id(QStringLiteral("w:abstractNumId")), numIdA = num.id(QStringLiteral("w:numId"));
        QHash<QString, bool> ordered;
        // Definitions nested inside definitions are passed over, so each node is read once.
        const auto outermostOf = [&num](int name) {
            std::vector<int> out;
            for (int i = 0; name >= 0 && i < int(num.nodes.size());) {
                if (num.nodes[size_t(i)].name == name) {
                    out.push_back(i);
                    i = std::max(i + 1, num.nodes[size_t(i)].end);
                } else {
                    ++i;
                }
            }
            return out;
        };
        for (const int i : outermostOf(abstractNum)) {
            const QString abstractId = num.attr(i, abstractIdA);
            // The first level found decides for the whole list; a definition without levels is
            // left out and later counts as a bullet list.
            const int level = num.first(i, lvl);
            if (level < 0)
                continue;
            const int fmt = num.first(level, numFmt);
            // A missing format counts as a bullet. Any format other than "bullet" and "none",
            // letters and roman numerals included, makes the list ordered.
            const QString format = fmt < 0 || !num.hasAttr(fmt, val) ? QStringLiteral("bullet") : num.attr(fmt, val);
            ordered.insert(abstractId, format != QLatin1String("bullet") && format != QLatin1String("none"));
        }
        for (const int i : outermostOf(numEl)) {
            if (!num.hasAttr(i, numIdA))
                continue;
            bool ok = false;
            const int numId = num.attr(i, numIdA).toInt(&ok);
            if (!ok)
                continue;
            const int ref = num.first(i, abstractRef);
            const QString abstractId = ref < 0 ? QString() : num.attr(ref, val);
            // An unknown or missing definition answers false, so such a list gets dashes.
            if (ordered.value(abstractId, false))
                m_orderedNumIds.insert(numId);
        }
    }

    // Joins the run's texts and wraps them from the inside out: underline, then bold and italic,
    // then strike. A bold, underlined and struck "x" becomes ~~**<u>x</u>**~~.
    QString processRun(int run) const {
        QString text;
        for (int t : m_doc.outermost(run, n("w:t")))
            text += m_doc.innerText(t);
        // Returning before the marks are added keeps an empty bold run from leaving a bare "****"
        // in the note.
        if (text.isEmpty())
            return text;
        const int rPr = m_doc.first(run, n("w:rPr"));
        if (rPr < 0)
            return text;
        const bool bold = m_doc.first(rPr, n("w:b")) >= 0 || m_doc.first(rPr, n("w:bCs")) >= 0;
        const bool italic = m_doc.first(rPr, n("w:i")) >= 0 || m_doc.first(rPr, n("w:iCs")) >= 0;
        const bool strike = m_doc.first(rPr, n("w:strike")) >= 0 || m_doc.first(rPr, n("w:dstrike")) >= 0;
        const int u = m_doc.first(rPr, n("w:u"));
        // An underline element with no value counts as "single"; only the value "none" turns it
        // off.
        const QString uVal = u < 0 ? QString() : (m_doc.hasAttr(u, n("w:val")) ? m_doc.attr(u, n("w:val")) : QStringLiteral("single"));
        const bool underline = u >= 0 && uVal != QLatin1String("none");
        // The underline tag goes innermost: the text between "<u>" and "</u>" reaches the note
        // as it stands, so Markdown marks inside it would stay literal characters.
        if (underline)
            text = QStringLiteral("<u>") + text + QStringLiteral("</u>");
        if (bold && italic)
            text = QStringLiteral("***") + text + QStringLiteral("***");
        else if (bold)
            text = QStringLiteral("**") + text + QStringLiteral("**");
        else if (italic)
            text = u'*' + text + u'*';
        if (strike)
            text = QStringLiteral("~~") + text + QStringLiteral("~~");
        return text;
    }

    // Answers the Markdown link of a picture and stores its bytes on the first reference. With
    // nothing returned, imageOfRun() tries the next candidate.
    std::optional<QString> resolveImage(const QString &relId) {
        const auto rel = m_rels.constFind(relId);
        if (rel == m_rels.cend() || rel->kind != QLatin1String("image"))
            return std::nullopt;
        const QString target = rel->target;
        // Only targets below the "word/" folder are followed: "media/image1.png" is looked up as
        // "word/media/image1.png", while a leading slash or a ".." step gives no picture.
        if (target.startsWith(u'/') || target.split(u'/').contains(QStringLiteral("..")))
            return std::nullopt;
        const int index = m_zip.indexOf(QStringLiteral("word/") + target);
        if (index < 0 || !m_zip.members()[size_t(index)].isFile)
            return std::nullopt;
        const QString name = target.mid(target.lastIndexOf(u'/') + 1);
        // A picture used several times is read and stored once; later references only repeat the
        // link.
        if (!m_imageNames.contains(name)) {
            ZipMemberRead read;
            // Caught here so that one unreadable picture is left out and the rest of the document
            // still comes in. An exception while reading an XML part is not caught until
            // parseDocxToMarkdown(), where it ends the import.
            try {
                read = m_zip.read(index, m_limits.maxImageBytes);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[DocxImport] picture" << target << "not read:" << errorMessage(e);
                return std::nullopt;
            }
            if (read.truncated) {
                qWarning().noquote() << "[DocxImport] picture" << target
                                     << (read.overRatio ? "inflates far beyond its stored size; left out" : "too large; left out");
                return std::nullopt;
            }
            // Keeps the rule that an ExtractedImage is never empty.
            if (read.bytes.isEmpty())
                return std::nullopt;
            m_images.append(ExtractedImage{name, std::move(read.bytes)});
            // The name is noted only after the bytes are stored, so a link is never written for a
            // picture missing from the result.
            m_imageNames.insert(name);
        }
        return QStringLiteral("![](att://") + name + u')';
    }

    // Tries the w:drawing pictures first and the older w:pict form after them; the first reference
    // that resolves is the answer.
    std::optional<QString> imageOfRun(int run) {
        for (int drawing : m_doc.outermost(run, n("w:drawing")))
            for (int blip : m_doc.outermost(drawing, n("a:blip")))
                if (auto ref = resolveImage(m_doc.attr(blip, n("r:embed"))))
                    return ref;
        for (int pict : m_doc.outermost(run, n("w:pict")))
            for (int data : m_doc.outermost(pict, n("v:imagedata")))
                if (auto ref = resolveImage(m_doc.attr(data, n("r:id"))))
                    return ref;
        return std::nullopt;
    }

    // Goes through the direct children in order, so text, links and pictures keep their sequence.
    // Resolving a picture also adds it to m_images, so this must be called once per paragraph.
    QString paragraphText(int paragraph) {
        QString out;
        for (int child : m_doc.children(paragraph)) {
            if (m_doc.nodes[size_t(child)].name < 0)
                continue;
            const QString local = m_doc.localName(child);
            QString piece;
            if (local == QLatin1String("hyperlink")) {
                const auto rel = m_rels.constFind(m_doc.attr(child, n("r:id")));
                const QString address = rel != m_rels.cend() && rel->kind == QLatin1String("hyperlink") ? rel->target : QString();
                QString text;
                for (int run : m_doc.outermost(child, n("w:r")))
                    text += processRun(run);
                // A link needs both an address and a text; without an address, as when its
                // relationship is missing, the words stay as plain text.
                piece = !address.isEmpty() && !text.isEmpty() ? u'[' + text + QStringLiteral("](") + address + u')' : text;
            } else if (local == QLatin1String("r")) {
                if (auto image = imageOfRun(child))
                    piece = *image;
                else
                    piece = processRun(child);
            }
            out += piece;
        }
        return out;
    }

    // Paragraph properties choose the prefix: numbering makes a list item, and the style is looked
    // at only when there is none, so the two prefixes never meet.
    void processParagraph(int paragraph) {
        QString headingPrefix;
        QString listPrefix;
        bool listItem = false;
        const int pPr = m_doc.first(paragraph, n("w:pPr"));
        if (pPr >= 0) {
            const int numPr = m_doc.first(pPr, n("w:numPr"));
            if (numPr >= 0) {
                listItem = true;
                const int ilvl = m_doc.first(numPr, n("w:ilvl"));
                // An unreadable level reads as 0, and the clamp keeps a negative or huge value
                // from asking for a wrong indent; at most 18 spaces come out.
                const int level = std::clamp(ilvl < 0 ? 0 : m_doc.attr(ilvl, n("w:val")).toInt(), 0, 9);
                const int numIdEl = m_doc.first(numPr, n("w:numId"));
                bool ok = true;
                const int numId = numIdEl < 0 ? 0 : m_doc.attr(numIdEl, n("w:val")).toInt(&ok);
                // Two spaces per level: level 2 of an ordered list gives four spaces and "1. ".
                // The same number on each item is fine, as Markdown counts on from the first.
                listPrefix = QString(level * 2, u' ') + (ok && m_orderedNumIds.contains(numId) ? QStringLiteral("1. ") : QStringLiteral("- "));
            } else {
                const int style = m_doc.first(pPr, n("w:pStyle"));
                const QString styleId = style < 0 ? QString() : m_doc.attr(style, n("w:val")).toLower();
                if (styleId.contains(QLatin1String("heading")) || styleId.contains(QLatin1String("title"))) {
                    headingPrefix = QStringLiteral("###### ");
                    // Digits are tried from 1 to 5: "heading2" gives "## ", while "heading6"
                    // matches none of them and keeps the six marks set above.
                    for (int level = 1; level <= 5; ++level)
                        if (styleId.contains(QChar(u'0' + level))) {
                            headingPrefix = QString(level, u'#') + u' ';
                            break;
                        }
                }
            }
        }
        const QString text = paragraphText(paragraph);
        // Blank paragraphs, often used as spacing in Word, leave no trace; trimming is only for
        // this test and the text is written as it is.
        if (importTrim(text).isEmpty())
            return;
        m_out += listPrefix + headingPrefix + text + u'\n';
        // The blank line keeps neighbouring paragraphs from running together in Markdown. List
        // items go without it so that they stay one list.
        if (!listItem)
            m_out += u'\n';
    }

    // The paragraphs of a cell, those of tables nested in it included: a nested table is
    // flattened into the cell that holds it, so every paragraph is read once.
    QString cellText(int cell) {
        QStringList parts;
        for (int p : m_doc.outermost(cell, n("w:p"))) {
            const QString t = importTrim(paragraphText(p));
            if (!t.isEmpty())
                parts.append(t);
        }
        // A Markdown table row must stay on one line, so paragraphs are joined with a tag. The
        // paragraphs "a" and "b|c" give a<br>b\|c.
        return parts.join(QStringLiteral("<br>")).replace(u'|', QStringLiteral("\\|"));
    }

    void processTable(int table) {
        const int tbl = n("w:tbl");
        // Passing the table name as the one to skip keeps rows of nested tables out of this table;
        // their text arrives through cellText() of the cell around them.
        const std::vector<int> rows = m_doc.outermost(table, n("w:tr"), tbl);
        if (rows.empty())
            return;
        // The first row sets the width for the whole table, and a row with fewer cells is filled
        // up with empty ones.
        const size_t columns = m_doc.outermost(rows.front(), n("w:tc"), tbl).size();
        if (columns == 0)
            return;
        // List items end with a single line end, so this makes the blank line that separates a
        // table from a list before it.
        m_out += u'\n';
        for (size_t r = 0; r < rows.size(); ++r) {
            const std::vector<int> cells = m_doc.outermost(rows[r], n("w:tc"), tbl);
            QStringList texts;
            for (size_t c = 0; c < columns; ++c)
                texts.append(c < cells.size() ? cellText(cells[c]) : QString());
            m_out += QStringLiteral("| ") + texts.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
            // Markdown recognises a table by the separator under its first row, so that row
            // becomes the header whatever it holds.
            if (r == 0) {
                QStringList separator;
                for (size_t c = 0; c < columns; ++c)
                    separator.append(QStringLiteral("---"));
                m_out += QStringLiteral("| ") + separator.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
            }
        }
        // Without a blank line the next paragraph would be read as one more row of the table.
        m_out += u'\n';
    }

    ZipReader &m_zip;
    const DocxLimits &m_limits;
    FlatXml m_doc;
    QHash<QString, DocxRel> m_rels;
    // Numbering ids, as paragraphs name them, whose list is ordered; an id that is not in here
    // gets a dash.
    QSet<int> m_orderedNumIds;
    QString m_out;
    QList<ExtractedImage> m_images;
    // The names already in m_images, kept as a set so that repeated references are found without a
    // scan of the list.
    QSet<QString> m_imageNames;
};

} // namespace

// The one entry point. Standard exceptions end here, so a damaged archive is logged and answered
// with nothing, as is a document without a readable body.
std::optional<DocumentParseResult> parseDocxToMarkdown(const QByteArray &bytes, const DocxLimits &limits) {
    try {
        QByteArray copy = bytes; // shared, not copied
        QBuffer device(&copy);
        if (!device.open(QIODevice::ReadOnly))
            return std::nullopt;
        // A part may inflate to the XML cap whatever its ratio (the cap alone bounds it); past
        // that, parts and images are held to the reader's ratio, each and all together.
        ZipInflateLimits inflate;
        // The maximum only raises the reader's own floors, so a small XML cap never makes the
        // reader stricter than its defaults.
        inflate.ratioFloorBytes = std::max(inflate.ratioFloorBytes, limits.maxXmlBytes);
        inflate.archiveFloorBytes = std::max(inflate.archiveFloorBytes, limits.maxXmlBytes);
        // The reader works on the open buffer while the converter runs, so the bytes, the buffer
        // and the reader are declared in this order and all live until run() has returned.
        ZipReader zip(&device, inflate);
        DocxConverter converter(zip, limits);
        return converter.run();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[DocxImport] not read:" << errorMessage(e);
        return std::nullopt;
    }
}

} // namespace zd
