/*
 * Reads an ENEX file as a stream, one chunk at a time, and yields either a count with titles or
 * one bounded tree per note. Each chunk is checked as UTF-8, then passed through EnexDataDiverter,
 * which takes the text of data and content elements out of the byte stream into records, so that
 * large bodies do not go through QXmlStreamReader. The XML reader sees the remaining markup;
 * readToken pairs each such element with its record in document order, and nextNote puts the text
 * back into the tree. A reader keeps its position in the file, so one instance serves either
 * scan() or repeated nextNote() calls.
 */
#include "import/other_apps/notes/sources/enex_xml_reader.h"

#include "import/import_text.h"
#include "utils/errors.h"

#include <algorithm>
#include <cstring>

namespace zd {
namespace {

// The amount read from the file per feed() call, 1 MiB.
constexpr qint64 kChunkBytes = 1 << 20;
// Titles longer than this are cut while the file is scanned.
constexpr qsizetype kMaxTitleChars = 65536;

// Quotes are escaped in attribute values only; in element text they fall through and are written
// as they are.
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

// What one resource may hold before its Base64 text is let go: below every cap that would
// refuse it anyway (with room for line breaks in the Base64 text).
qint64 keepLimitFor(const EnexLimits &limits) {
    // With the default limits this is 279620264 characters of Base64 plus 13107200 and 1024 for
    // line breaks, 292728488 in all, which is below both other caps and so is the limit in force.
    const qint64 decodedAsText = limits.maxDecodedBytes / 3 * 4 + limits.maxDecodedBytes / 16 + 1024;
    return std::min({limits.maxBase64Chars, limits.maxNoteBytes, decodedAsText});
}

// The tail holds the last four bytes seen, the newest in the lowest bits. Comparing against it
// finds an end mark even when a chunk boundary cuts through it.
bool endsWith(quint32 tail, const char *end, int n) {
    for (int i = 0; i < n; ++i)
        if (char((tail >> (8 * (n - 1 - i))) & 0xff) != end[i])
            return false;
    return true;
}

} // namespace

// Chooses the state after a tag's closing bracket. An opening data or content tag gets a record
// even if it closes itself, because readToken takes one record for every such start element;
// skipping one would shift all later records.
void EnexDataDiverter::endTag() {
    const bool closing = m_tagName.startsWith('/');
    if (!closing && (m_tagName == "data" || m_tagName == "content")) {
        m_current = std::make_shared<Record>();
        m_records.push_back(m_current);
        // A slash just before the bracket means an element without text: its record stays empty
        // and nothing is diverted.
        if (m_prev == '/')
            m_state = State::Text;
        else
            m_state = m_tagName == "data" ? State::Divert : State::Content;
        return;
    }
    m_state = State::Text;
}

// Adds bytes to the current record until the limit is reached, then frees what was held. The
// length goes on counting after that, so it tells the full size and not the kept one.
void EnexDataDiverter::keep(const char *bytes, qsizetype n) {
    Record &r = *m_current;
    r.length += n;
    if (!r.dropped && r.length >= m_keepLimit) {
        r.dropped = true;
        r.bytes = QByteArray();
    }
    if (!r.dropped)
        r.bytes.append(bytes, n);
}

// Gives the text of a diverted body: CDATA is taken literally, comments and child tags are
// dropped, and references are resolved in plain text only. Cutting at ASCII marks never splits a
// UTF-8 character, so the pieces can be decoded one by one.
QString decodeEnexText(const QByteArray &raw) {
    QString out;
    qsizetype i = 0;
    const qsizetype n = raw.size();
    const auto decodeText = [&out](const QByteArray &text) {
        const QString t = QString::fromUtf8(text);
        qsizetype k = 0;
        while (k < t.size()) {
            const qsizetype amp = t.indexOf(QLatin1Char('&'), k);
            if (amp < 0) {
                out += QStringView(t).mid(k);
                break;
            }
            // The scan continues behind each replacement and never reads it again, so "&amp;lt;"
            // becomes "&lt;" and not "<".
            out += QStringView(t).mid(k, amp - k);
            const qsizetype semi = t.indexOf(QLatin1Char(';'), amp);
            const QString name = semi > amp ? t.mid(amp + 1, semi - amp - 1) : QString();
            QString replacement;
            if (name == u"amp") replacement = QStringLiteral("&");
            else if (name == u"lt") replacement = QStringLiteral("<");
            else if (name == u"gt") replacement = QStringLiteral(">");
            else if (name == u"quot") replacement = QStringLiteral("\"");
            else if (name == u"apos") replacement = QStringLiteral("'");
            else if (name.startsWith(QLatin1Char('#')) && name.size() > 1) {
                bool ok = false;
                const uint code = name.at(1) == u'x' || name.at(1) == u'X' ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
                // Zero, surrogates and values above the Unicode range are refused and stay in the
                // text as written. Codes above 0xFFFF become a surrogate pair.
                if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                    const char32_t c = char32_t(code);
                    replacement = QString::fromUcs4(&c, 1);
                }
            }
            // An unknown or unfinished reference is kept literally: the ampersand is written and
            // the scan goes on right after it.
            if (replacement.isNull() || semi < 0) {
                out += QLatin1Char('&');
                k = amp + 1;
            } else {
                out += replacement;
                k = semi + 1;
            }
        }
    };
    while (i < n) {
        if (raw.mid(i, 9) == "<![CDATA[") {
            const qsizetype end = raw.indexOf("]]>", i + 9);
            // A section without an end mark takes the rest of the bytes, as a length of -1 means
            // up to the end.
            out += QString::fromUtf8(raw.mid(i + 9, end < 0 ? -1 : end - i - 9));
            if (end < 0)
                break;
            i = end + 3;
        } else if (raw.mid(i, 4) == "<!--") {
            const qsizetype end = raw.indexOf("-->", i + 4);
            if (end < 0)
                break;
            i = end + 3;
        } else if (raw.at(i) == '<') {
            // Markup of child elements: only their text counts.
            const qsizetype end = raw.indexOf('>', i + 1);
            if (end < 0)
                break;
            i = end + 1;
        } else {
            qsizetype next = raw.indexOf('<', i);
            if (next < 0)
                next = n;
            decodeText(raw.mid(i, next - i));
            i = next;
        }
    }
    return out;
}

// Hands out records in the order of their start tags. The filter works ahead of the XML reader by
// up to a chunk, so several may wait here, and the one handed out may still be filling; it is
// complete once the XML reader reports the end tag.
std::shared_ptr<EnexDataDiverter::Record> EnexDataDiverter::take() {
    if (m_records.empty())
        return nullptr;
    std::shared_ptr<Record> r = std::move(m_records.front());
    m_records.pop_front();
    return r;
}

// Returns the part of a chunk that the XML reader should see and diverts the rest. It is a
// byte-wise state machine whose state, partial prefix and tail are members, so a tag or mark may
// be split between chunks. A chunk that lies wholly inside a diverted element gives an empty
// result.
QByteArray EnexDataDiverter::filter(const QByteArray &chunk) {
    QByteArray out;
    out.reserve(chunk.size());
    const char *p = chunk.constData();
    const qsizetype n = chunk.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char b = p[i];
        switch (m_state) {
        case State::Text: {
            const void *lt = memchr(p + i, '<', size_t(n - i));
            const qsizetype at = lt ? static_cast<const char *>(lt) - p : n;
            out.append(p + i, at - i);
            i = at;
            if (at < n) {
                // The bracket is held back in the prefix until the following bytes show what kind
                // of markup it opens; the loop's own step moves past it.
                m_state = State::Open;
                m_prefix = "<";
            }
            break;
        }
        // Diverts the text of a data element up to its first markup. If that is a child, a comment
        // or CDATA, the state afterwards is Text, so the remaining text reaches the XML reader and
        // nextNote has to join both parts.
        case State::Divert: {
            const void *lt = memchr(p + i, '<', size_t(n - i));
            const qsizetype at = lt ? static_cast<const char *>(lt) - p : n;
            Record &r = *m_current;
            r.length += at - i;
            if (!r.dropped && r.length >= m_keepLimit) {
                r.dropped = true;
                r.bytes = QByteArray();
            }
            if (!r.dropped)
                r.bytes.append(p + i, at - i);
            i = at;
            if (at < n) {
                m_state = State::Open;
                m_prefix = "<";
            }
            break;
        }
        // Unlike data, a content element is diverted with all its inner markup until its own end
        // tag; decodeEnexText sorts that markup out later.
        case State::Content: {
            const void *lt = memchr(p + i, '<', size_t(n - i));
            const qsizetype at = lt ? static_cast<const char *>(lt) - p : n;
            keep(p + i, at - i);
            i = at;
            if (at < n) {
                m_state = State::ContentOpen;
                m_prefix = "<";
            }
            break;
        }
        case State::ContentOpen: {
            m_prefix += b;
            static const QByteArray cdata("<![CDATA["), comment("<!--"), end("</content");
            // Inside CDATA or a comment an end tag of content is just text, so these sections are
            // followed to their own end mark.
            if (m_prefix == cdata || m_prefix == comment) {
                keep(m_prefix.constData(), m_prefix.size());
                m_state = m_prefix == cdata ? State::ContentCData : State::ContentComment;
                m_tail = 0;
            } else if (m_prefix.size() == end.size() + 1 && m_prefix.startsWith(end)) {
                // The byte after the name decides: a bracket or white space ends the element,
                // while a longer name such as "</contents" is kept as part of the body.
                if (b == '>' || b == ' ' || b == '\t' || b == '\n' || b == '\r') {
                    // The element ends: the XML reader gets its end tag.
                    out += m_prefix;
                    if (b == '>') {
                        m_state = State::Text;
                    } else {
                        // White space may stand before the bracket, so the rest of the end tag is
                        // read by the Tag state, set up as if it had read the name itself.
                        m_state = State::Tag;
                        m_tagName = "/content";
                        m_nameDone = true;
                        m_quote = 0;
                        m_prev = b;
                    }
                } else {
                    keep(m_prefix.constData(), m_prefix.size());
                    m_state = State::Content;
                }
            } else if (!cdata.startsWith(m_prefix) && !comment.startsWith(m_prefix) && !end.startsWith(m_prefix)) {
                keep(m_prefix.constData(), m_prefix.size());
                m_state = State::Content;
            }
            break;
        }
        case State::ContentCData:
        case State::ContentComment: {
            // Copy up to the next byte that can end the section in one go.
            const char stop = m_state == State::ContentCData ? ']' : '-';
            if (b != stop && b != '>') {
                const void *hit = memchr(p + i, stop, size_t(n - i));
                const qsizetype at = hit ? static_cast<const char *>(hit) - p : n;
                keep(p + i, at - i);
                // One ordinary byte in the tail is enough to break up a half-seen end mark, so the
                // skipped bytes need not all be shifted in.
                m_tail = (m_tail << 8) | quint8(p[at - 1]);
                i = at - 1;
                break;
            }
            keep(&b, 1);
            m_tail = (m_tail << 8) | quint8(b);
            if ((m_state == State::ContentCData && endsWith(m_tail, "]]>", 3)) ||
                (m_state == State::ContentComment && endsWith(m_tail, "-->", 3)))
                m_state = State::Content;
            break;
        }
        case State::Open: {
            m_prefix += b;
            static const QByteArray comment("<!--"), cdata("<![CDATA[");
            if (m_prefix == comment) {
                out += m_prefix;
                m_state = State::Comment;
                m_tail = 0;
            } else if (m_prefix == cdata) {
                out += m_prefix;
                m_state = State::CData;
                m_tail = 0;
            } else if (comment.startsWith(m_prefix) || cdata.startsWith(m_prefix)) {
                // still undecided
            } else if (m_prefix.at(1) == '!') {
                out += m_prefix;
                m_state = State::Decl;
                // Brackets seen in the prefix count too. A closing angle bracket ends the
                // declaration only outside square brackets, so the declarations of an internal
                // subset do not end it early.
                m_declDepth = 0;
                for (char c : m_prefix)
                    m_declDepth += c == '[' ? 1 : c == ']' ? -1 : 0;
                if (b == '>' && m_declDepth <= 0)
                    m_state = State::Text;
            } else if (m_prefix.at(1) == '?') {
                out += m_prefix;
                m_state = State::Pi;
                m_tail = 0;
            } else {
                out += m_prefix;
                m_state = State::Tag;
                m_tagName.clear();
                m_nameDone = false;
                m_quote = 0;
                m_prev = 0;
                // The name's first byte is taken back from both input and output, so that the Tag
                // state writes it once and also collects it.
                --i; // read this byte again as part of the tag
                out.chop(1);
            }
            break;
        }
        case State::Tag:
            out += b;
            // Inside quotes a closing angle bracket is part of the value and must not end the tag.
            if (m_quote) {
                if (b == m_quote)
                    m_quote = 0;
            } else if (b == '"' || b == '\'') {
                m_quote = b;
                m_nameDone = true;
            } else if (b == '>') {
                endTag();
                break;
            } else if (!m_nameDone) {
                // A slash ends the name only when something precedes it: "data/" gives "data",
                // while a leading slash stays and marks an end tag as "/data".
                if (b == ' ' || b == '\t' || b == '\n' || b == '\r' || (b == '/' && !m_tagName.isEmpty()))
                    m_nameDone = true;
                else
                    m_tagName += b;
            }
            m_prev = b;
            break;
        case State::Comment:
        case State::CData:
        case State::Pi:
            out += b;
            m_tail = (m_tail << 8) | quint8(b);
            if ((m_state == State::Comment && endsWith(m_tail, "-->", 3)) ||
                (m_state == State::CData && endsWith(m_tail, "]]>", 3)) ||
                (m_state == State::Pi && endsWith(m_tail, "?>", 2)))
                m_state = State::Text;
            break;
        case State::Decl:
            out += b;
            if (b == '[')
                ++m_declDepth;
            else if (b == ']')
                --m_declDepth;
            else if (b == '>' && m_declDepth <= 0)
                m_state = State::Text;
            break;
        }
    }
    return out;
}

// Checks each byte against the range allowed at its place, and keeps the open sequence between
// calls. Diverted bytes never reach the XML reader, so this is the check that covers them. For E2
// 82 AC the need goes 2, 1, 0.
bool Utf8Validator::feed(const QByteArray &chunk) {
    for (const char ch : chunk) {
        const quint8 b = quint8(ch);
        if (m_need > 0) {
            if (b < m_low || b > m_high)
                return false;
            // The narrowed range applies to the second byte of a sequence only; later ones may be
            // anything from 80 to BF.
            m_low = 0x80;
            m_high = 0xBF;
            --m_need;
            continue;
        }
        if (b < 0x80)
            continue;
        // C0 and C1 could only start overlong forms. The narrowed ranges below refuse the other
        // overlong forms (after E0 and F0), surrogates (after ED) and codes above 10FFFF (after
        // F4).
        if (b >= 0xC2 && b <= 0xDF) {
            m_need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            m_need = 2;
            if (b == 0xE0)
                m_low = 0xA0;
            else if (b == 0xED)
                m_high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            m_need = 3;
            if (b == 0xF0)
                m_low = 0x90;
            else if (b == 0xF4)
                m_high = 0x8F;
        } else {
            return false;
        }
    }
    return true;
}

// Writes each element's text before its children, so mixed content is not restored in its original
// order. The result is a stable text to hash for a failed note; an empty tree gives an empty
// string.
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
        // The end tag is pushed before the children and so is popped after them.
        stack.push_back({s.index, true});
        for (auto it = e.children.rbegin(); it != e.children.rend(); ++it)
            stack.push_back({*it, false});
    }
    return out;
}

EnexXmlReader::EnexXmlReader(const QString &path, const EnexLimits &limits)
    : m_diverter(keepLimitFor(limits)), m_file(path), m_limits(limits) {
    if (!m_file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("cannot open ") + path + QStringLiteral(": ") + m_file.errorString());
    // Names are compared with their prefix as written, and a prefix that was never declared is not
    // an error.
    m_xml.setNamespaceProcessing(false);
}

// Shares a lock with the read in feed(), so the file is never closed in the middle of a read. A
// feed() after this throws.
void EnexXmlReader::close() {
    std::lock_guard lock(m_closeMutex);
    m_closed = true;
    m_file.close();
}

// Moves one chunk from the file to the XML reader. Call it only when the file is not at its end,
// since an empty chunk counts as a read error. The UTF-8 check comes first, as the filter passes
// on and stores bytes unchecked.
void EnexXmlReader::feed() {
    QByteArray chunk;
    {
        // The stop flag is tested once per chunk, so a stop request takes effect at the next read
        // and ends the reading with an exception.
        std::lock_guard lock(m_closeMutex);
        if (m_closed || (m_stop && m_stop->load()))
            throw StateError(QStringLiteral("the file was closed"));
        chunk = m_file.read(kChunkBytes);
    }
    if (chunk.isEmpty())
        throw StateError(QStringLiteral("read error: ") + m_file.errorString());
    // A character may be cut by a chunk boundary, but not by the end of the file.
    if (!m_utf8.feed(chunk) || (m_file.atEnd() && !m_utf8.atBoundary()))
        throw StateError(QStringLiteral("the file is not valid UTF-8"));
    m_xml.addData(m_diverter.filter(chunk));
}

// Gives the next token and feeds the file as needed. It also keeps the depth and pairs records
// with elements, so all reading has to go through it. After a start element its own depth is
// m_depth - 1; after an end element it is m_depth.
QXmlStreamReader::TokenType EnexXmlReader::readToken() {
    for (;;) {
        const QXmlStreamReader::TokenType t = m_xml.readNext();
        switch (t) {
        case QXmlStreamReader::Invalid:
            // Running out of input is reported as an error but can be continued after more data.
            // This may repeat for many chunks while a long body is being diverted and nothing
            // reaches the XML reader.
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
            if (m_xml.qualifiedName() == u"data" || m_xml.qualifiedName() == u"content") {
                // The name test must match that of EnexDataDiverter::endTag, or elements would get
                // each other's text.
                auto record = m_diverter.take();
                if (!record)
                    throw StateError(QStringLiteral("resource data out of step"));
                m_openData.push_back(std::move(record));
            }
            return t;
        case QXmlStreamReader::EndElement:
            --m_depth;
            if ((m_xml.qualifiedName() == u"data" || m_xml.qualifiedName() == u"content") && !m_openData.empty()) {
                // The record is complete now, because the filter let the end tag through only
                // after the text. It is valid until the next such end element, so callers take it
                // at once. The stack allows for nested elements.
                m_lastData = std::move(*m_openData.back());
                m_openData.pop_back();
            }
            return t;
        default:
            return t;
        }
    }
}

// Reads to the end of the file, so damage at any place makes it throw. Titles form a set: notes
// with equal titles are counted separately but add one entry.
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
            // The depth has already been lowered for this end tag, so adding 1 and comparing with
            // 3 matches the start test for depth 2.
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

// Skips to the next note directly below the root and collects it up to its end tag, where the
// following call continues. No value means the end of the export or a closed reader; damaged input
// throws. Lost body text or nesting marks the whole tree truncated, while an oversized attachment
// marks just its own element dropped.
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
    // The path from the note to the current element, as indexes: the vector of elements grows
    // while it is being read, which would invalidate pointers into it.
    std::vector<int> open{startElement()};
    qint64 bytes = 0;
    int skipping = 0; // depth inside a subtree nested too deep to keep
    for (;;) {
        const auto t = readToken();
        switch (t) {
        case QXmlStreamReader::StartElement: {
            // At the default depth of 256 the note itself counts as the first level. Deeper
            // elements are still read and counted, so that their end tags match up, but nothing of
            // them is kept.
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
            if (tree.elements[size_t(open.back())].name == u"content") {
                // The diverted body, complete now that its end was read.
                EnexElement &e = tree.elements[size_t(open.back())];
                EnexDataDiverter::Record record = std::move(m_lastData);
                m_lastData = {};
                // Each UTF-8 byte gives at most one UTF-16 unit, so twice the byte length is an
                // upper bound that can be tested before decoding. The real size is what gets added
                // to the budget.
                if (record.dropped || bytes + record.length * 2 > m_limits.maxNoteBytes) {
                    tree.truncated = true;
                } else {
                    const QString text = decodeEnexText(record.bytes);
                    bytes += qint64(text.size()) * 2;
                    e.text.prepend(text);
                }
            }
            if (tree.elements[size_t(open.back())].name == u"data") {
                // The diverted text of the element, complete now that its end was read.
                EnexElement &e = tree.elements[size_t(open.back())];
                EnexDataDiverter::Record record = std::move(m_lastData);
                m_lastData = {};
                // The diverter goes by the name alone, so a data element elsewhere is diverted
                // too; its text is put back as ordinary text.
                const bool isResourceData =
                    open.size() >= 2 && tree.elements[size_t(open[open.size() - 2])].name == u"resource";
                if (!isResourceData) {
                    e.text += QString::fromLatin1(record.bytes);
                } else if (record.dropped || e.dropped || bytes + record.length + e.data.size() > m_limits.maxNoteBytes) {
                    // Dropping an attachment returns its share of the budget, so later parts of
                    // the note can still fit.
                    bytes -= e.data.size();
                    e.data = QByteArray();
                    e.dropped = true;
                } else {
                    bytes += record.bytes.size();
                    // Text that came through the XML reader follows the first markup inside the
                    // element, so the diverted part belongs in front of it.
                    e.data.prepend(record.bytes);
                }
            }
            open.pop_back();
            if (open.empty())
                return tree;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference: {
            if (skipping > 0)
                break;
            // A reference that the XML reader could not resolve is written back as it stood, so it
            // is not lost from the text.
            const QString text = t == QXmlStreamReader::Characters
                                     ? m_xml.text().toString()
                                     : QLatin1Char('&') + m_xml.name().toString() + QLatin1Char(';');
            EnexElement &e = tree.elements[size_t(open.back())];
            const bool isData = e.name == u"data" && open.size() >= 2 &&
                                tree.elements[size_t(open[open.size() - 2])].name == u"resource";
            if (isData) {
                if (e.dropped)
                    break;
                // Base64 is held as one byte per character and is counted so; ordinary text below
                // counts two bytes per UTF-16 unit.
                const qint64 add = text.size();
                // Stops at the cap before appending. The element stays dropped from then on, and
                // its further pieces are ignored.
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
