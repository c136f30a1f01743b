#include "import/other_apps/notes/sources/enex_xml_reader.h"

#include "import/import_text.h"
#include "utils/errors.h"

namespace zd {
namespace {

constexpr qint64 kChunkBytes = 1 << 20;
// Titles longer than this are cut while the file is scanned.
constexpr qsizetype kMaxTitleChars = 65536;

QString escapeXml(const QString &s, bool attribute) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"':
            if (attribute) {
                out += QLatin1String("&quot;");
                break;
            }
            [[fallthrough]];
        default: out += c;
        }
    }
    return out;
}

} // namespace

QString serializeEnexNote(const EnexNoteTree &tree) {
    QString out;
    if (tree.elements.empty())
        return out;
    struct Step {
        int index;
        bool leaving;
    };
    std::vector<Step> stack{{0, false}};
    while (!stack.empty()) {
        const Step s = stack.back();
        stack.pop_back();
        const EnexElement &e = tree.elements[size_t(s.index)];
        if (s.leaving) {
            out += QLatin1String("</") + e.name + QLatin1Char('>');
            continue;
        }
        out += QLatin1Char('<') + e.name;
        for (const auto &[name, value] : e.attributes)
            out += QLatin1Char(' ') + name + QLatin1String("=\"") + escapeXml(value, true) + QLatin1Char('"');
        out += QLatin1Char('>');
        out += escapeXml(e.text, false);
        out += QString::fromLatin1(e.data);
        stack.push_back({s.index, true});
        for (auto it = e.children.rbegin(); it != e.children.rend(); ++it)
            stack.push_back({*it, false});
    }
    return out;
}

EnexXmlReader::EnexXmlReader(const QString &path, const EnexLimits &limits) : m_file(path), m_limits(limits) {
    if (!m_file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("cannot open ") + path + QStringLiteral(": ") + m_file.errorString());
    m_xml.setNamespaceProcessing(false);
}

void EnexXmlReader::close() {
    std::lock_guard lock(m_closeMutex);
    m_closed = true;
    m_file.close();
}

void EnexXmlReader::feed() {
    QByteArray chunk;
    {
        std::lock_guard lock(m_closeMutex);
        if (m_closed)
            throw StateError(QStringLiteral("the file was closed"));
        chunk = m_file.read(kChunkBytes);
    }
    if (chunk.isEmpty())
        throw StateError(QStringLiteral("read error: ") + m_file.errorString());
    (void)m_utf8.decode(chunk);
    if (m_utf8.hasError())
        throw StateError(QStringLiteral("the file is not valid UTF-8"));
    m_xml.addData(chunk);
}

QXmlStreamReader::TokenType EnexXmlReader::readToken() {
    for (;;) {
        const QXmlStreamReader::TokenType t = m_xml.readNext();
        switch (t) {
        case QXmlStreamReader::Invalid:
            if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
                if (!m_file.atEnd()) {
                    feed();
                    continue;
                }
                // Fed data never ends the document by itself: the root closed is the end.
                if (m_sawRoot && m_depth == 0)
                    return QXmlStreamReader::EndDocument;
                throw StateError(QStringLiteral("the file ends inside the document"));
            }
            throw StateError(QStringLiteral("malformed XML at line %1: %2").arg(m_xml.lineNumber()).arg(m_xml.errorString()));
        case QXmlStreamReader::DTD:
            // Only the five predefined entities are known: a document type that declares
            // anything of its own (entities, an internal subset) is refused before use.
            if (!m_xml.entityDeclarations().isEmpty() || !m_xml.notationDeclarations().isEmpty() ||
                m_xml.text().contains(QLatin1Char('[')))
                throw StateError(QStringLiteral("the document type declares entities"));
            continue;
        case QXmlStreamReader::StartElement:
            if (m_depth == 0) {
                if (m_sawRoot)
                    throw StateError(QStringLiteral("a second document element"));
                m_sawRoot = true;
            }
            ++m_depth;
            return t;
        case QXmlStreamReader::EndElement:
            --m_depth;
            return t;
        default:
            return t;
        }
    }
}

EnexSource::ScanResult EnexXmlReader::scan() {
    EnexSource::ScanResult result;
    bool valid = false;
    bool capturing = false;
    QString buffer;
    for (;;) {
        const auto t = readToken();
        if (t == QXmlStreamReader::EndDocument)
            break;
        if (t == QXmlStreamReader::StartElement) {
            const int depth = m_depth - 1;
            const QStringView name = m_xml.qualifiedName();
            if (depth == 0)
                valid = name == u"en-export";
            else if (depth == 1 && name == u"note")
                ++result.count;
            else if (depth == 2 && name == u"title") {
                capturing = true;
                buffer.clear();
            }
        } else if (t == QXmlStreamReader::EndElement) {
            if (m_depth + 1 == 3 && capturing && m_xml.qualifiedName() == u"title") {
                capturing = false;
                result.titles.insert(importTrim(buffer));
            }
        } else if (t == QXmlStreamReader::Characters && capturing && buffer.size() < kMaxTitleChars) {
            buffer += m_xml.text().left(kMaxTitleChars - buffer.size());
        }
    }
    if (!valid)
        throw StateError(QStringLiteral("the document element is not en-export"));
    return result;
}

std::optional<EnexNoteTree> EnexXmlReader::nextNote() {
    {
        std::lock_guard lock(m_closeMutex);
        if (m_closed)
            return std::nullopt;
    }
    if (m_ended)
        return std::nullopt;
    for (;;) {
        const auto t = readToken();
        if (t == QXmlStreamReader::EndDocument) {
            m_ended = true;
            return std::nullopt;
        }
        if (t != QXmlStreamReader::StartElement)
            continue;
        const int depth = m_depth - 1;
        if (depth == 0 && m_xml.qualifiedName() != u"en-export")
            throw StateError(QStringLiteral("the document element is not en-export"));
        if (depth == 1 && m_xml.qualifiedName() == u"note")
            break;
    }

    EnexNoteTree tree;
    const auto startElement = [&]() {
        EnexElement e;
        e.name = m_xml.qualifiedName().toString();
        for (const QXmlStreamAttribute &a : m_xml.attributes())
            e.attributes.append({a.qualifiedName().toString(), a.value().toString()});
        tree.elements.push_back(std::move(e));
        return int(tree.elements.size() - 1);
    };
    std::vector<int> open{startElement()};
    qint64 bytes = 0;
    int skipping = 0; // depth inside a subtree nested too deep to keep
    for (;;) {
        const auto t = readToken();
        switch (t) {
        case QXmlStreamReader::StartElement: {
            if (skipping > 0 || int(open.size()) >= m_limits.maxDepth) {
                ++skipping;
                tree.truncated = true;
                break;
            }
            const int index = startElement();
            tree.elements[size_t(open.back())].children.push_back(index);
            open.push_back(index);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (skipping > 0) {
                --skipping;
                break;
            }
            open.pop_back();
            if (open.empty())
                return tree;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference: {
            if (skipping > 0)
                break;
            const QString text = t == QXmlStreamReader::Characters
                                     ? m_xml.text().toString()
                                     : QLatin1Char('&') + m_xml.name().toString() + QLatin1Char(';');
            EnexElement &e = tree.elements[size_t(open.back())];
            const bool isData = e.name == u"data" && open.size() >= 2 &&
                                tree.elements[size_t(open[open.size() - 2])].name == u"resource";
            if (isData) {
                if (e.dropped)
                    break;
                const qint64 add = text.size();
                if (e.data.size() + add >= m_limits.maxBase64Chars || bytes + add > m_limits.maxNoteBytes) {
                    bytes -= e.data.size();
                    e.data = QByteArray();
                    e.dropped = true;
                    break;
                }
                e.data += text.toLatin1();
                bytes += add;
            } else {
                const qint64 add = qint64(text.size()) * 2;
                if (bytes + add > m_limits.maxNoteBytes) {
                    tree.truncated = true;
                    break;
                }
                e.text += text;
                bytes += add;
            }
            break;
        }
        case QXmlStreamReader::EndDocument:
            throw StateError(QStringLiteral("the file ends inside a note"));
        default:
            break;
        }
    }
}

} // namespace zd
