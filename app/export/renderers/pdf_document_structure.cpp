/*
 * Appends one incremental update to a finished PDF: corrected character maps, link annotations, an
 * outline and document information. PdfReader turns the last cross-reference table into object
 * bodies, from which the catalog and the page list are read first; a structure that cannot be read
 * ends the work there, before output is composed. After that, new objects take numbers from a
 * counter that starts at the old /Size, while revised objects keep theirs and so replace the old
 * ones without a change to what points at them. The offset of each written object is recorded, and
 * the closing table is made from those records.
 */
#include "export/renderers/pdf_document_structure.h"

#include "export/renderers/pdf_unicode_radicals.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <map>
#include <set>
#include <vector>

namespace zd {

namespace {

// A text string as UTF-16 with its byte-order mark, in hexadecimal: any character, no escapes.
QByteArray textString(const QString &text) {
    QByteArray out = "<FEFF";
    // The padding keeps each UTF-16 unit at four digits: "Aé" becomes <FEFF004100E9>. A character
    // beyond U+FFFF comes out as its two surrogates.
    for (const QChar c : text) out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    out += '>';
    return out;
}

// Fixed notation, because PDF numbers have no exponent form.
QByteArray number(double v) { return QByteArray::number(v, 'f', 2); }

// The generation is written as 0, which is also the only one that the reading patterns below
// accept.
QByteArray ref(int object) { return QByteArray::number(object) + " 0 R"; }

// What the update needs of the original file, read from its last cross-reference table.
class PdfReader {
public:
    explicit PdfReader(const QByteArray &pdf) : m_pdf(pdf) {}

    // Must succeed before the other methods are of use. Only the table named by the last
    // "startxref" is read and /Prev is not followed, so objects listed just in an earlier table
    // stay unknown.
    bool read() {
        const qsizetype startAt = m_pdf.lastIndexOf("startxref");
        if (startAt < 0) return false;
        static const QRegularExpression startRe(QStringLiteral("^startxref\\s+(\\d+)"));
        const auto start = startRe.match(QString::fromLatin1(m_pdf.mid(startAt, 64)));
        if (!start.hasMatch()) return false;
        m_xrefAt = start.captured(1).toLongLong();
        // A cross-reference stream begins with an object header instead of "xref" and is refused
        // here, as is an offset at or behind "startxref".
        if (m_xrefAt <= 0 || m_xrefAt >= startAt || !m_pdf.mid(m_xrefAt).startsWith("xref")) return false;
        const qsizetype trailerAt = m_pdf.indexOf("trailer", m_xrefAt);
        if (trailerAt < 0 || trailerAt > startAt) return false;
        // simplified() makes single spaces of the line ends, so the table becomes a flat run of
        // tokens: a first number and a count, then three tokens per entry. "3 2" followed by six
        // tokens describes objects 3 and 4.
        const QList<QByteArray> tokens = m_pdf.mid(m_xrefAt + 4, trailerAt - m_xrefAt - 4).simplified().split(' ');
        for (qsizetype i = 0; i + 1 < tokens.size();) {
            bool ok1 = false, ok2 = false;
            const int first = tokens[i].toInt(&ok1);
            const int count = tokens[i + 1].toInt(&ok2);
            // Checks that the whole section is present before its entries are indexed. The product
            // is formed in qsizetype so that a huge count cannot overflow an int.
            if (!ok1 || !ok2 || count < 0 || i + 2 + qsizetype(count) * 3 > tokens.size()) return false;
            i += 2;
            for (int k = 0; k < count; ++k, i += 3)
                if (tokens[i + 2] == "n") m_offsets[first + k] = tokens[i].toLongLong();
        }
        const QString trailer = QString::fromLatin1(m_pdf.mid(trailerAt, startAt - trailerAt));
        static const QRegularExpression sizeRe(QStringLiteral("/Size\\s+(\\d+)"));
        static const QRegularExpression rootRe(QStringLiteral("/Root\\s+(\\d+)\\s+0\\s+R"));
        const auto size = sizeRe.match(trailer);
        const auto root = rootRe.match(trailer);
        if (!size.hasMatch() || !root.hasMatch()) return false;
        m_size = size.captured(1).toInt();
        m_root = root.captured(1).toInt();
        // toInt() yields 0 for a number that does not fit, so the test for a positive size covers
        // that case too.
        return m_size > 0 && m_offsets.contains(m_root);
    }

    // The text between "N 0 obj" and "endobj"; none for an object the table does not name.
    std::optional<QByteArray> body(int object) const {
        const auto it = m_offsets.find(object);
        if (it == m_offsets.end()) return std::nullopt;
        // The offset counts only when the expected header stands there. One past the end of the
        // file gives an empty slice and fails the same comparison.
        const QByteArray head = QByteArray::number(object) + " 0 obj";
        if (!m_pdf.mid(it->second, head.size()).startsWith(head)) return std::nullopt;
        const qsizetype from = it->second + head.size();
        const qsizetype to = m_pdf.indexOf("endobj", from);
        if (to < 0) return std::nullopt;
        return m_pdf.mid(from, to - from).trimmed();
    }

    int size() const { return m_size; }
    int root() const { return m_root; }
    qsizetype xrefAt() const { return m_xrefAt; }

private:
    // A reference, not a copy: the bytes given to the constructor must outlive the reader.
    const QByteArray &m_pdf;
    // Holds only entries marked "n", so free objects are treated like unknown ones.
    std::map<int, qsizetype> m_offsets;
    qsizetype m_xrefAt = 0;
    int m_size = 0;
    int m_root = 0;
};

// The first indirect reference that directly follows the key: "/Pages 2 0 R" gives 2. A direct
// value, such as an inline array, gives none. The key goes into the pattern unescaped, so it must
// hold no special pattern characters.
std::optional<int> refAfter(const QByteArray &dict, const char *key) {
    const QRegularExpression re(QStringLiteral("/") + QLatin1String(key) + QStringLiteral("\\s+(\\d+)\\s+0\\s+R"));
    const auto m = re.match(QString::fromLatin1(dict));
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toInt();
}

// Keeps the order and any duplicates: "4 0 R 7 0 R" gives 4, 7. The page order and the annotation
// order rest on this.
std::vector<int> refsIn(const QByteArray &text) {
    static const QRegularExpression re(QStringLiteral("(\\d+)\\s+0\\s+R"));
    std::vector<int> out;
    auto it = re.globalMatch(QString::fromLatin1(text));
    while (it.hasNext()) out.push_back(it.next().captured(1).toInt());
    return out;
}

// The inside of a dictionary "<< ... >>".
std::optional<QByteArray> dictInside(const QByteArray &body) {
    // Takes the first "<<" and the last ">>", so nested dictionaries stay whole inside the result.
    const qsizetype open = body.indexOf("<<");
    const qsizetype close = body.lastIndexOf(">>");
    if (open < 0 || close < open) return std::nullopt;
    return body.mid(open + 2, close - open - 2);
}

// What is needed to place marks on a page and to write a revision of it. An inline /Annots array
// is cut out of dict, so that a revision can add the merged array without giving the key twice.
struct PageInfo {
    int object = 0;
    // Used to turn positions measured down from the page top into PDF coordinates, which rise from
    // the bottom.
    double height = 0;
    QByteArray dict;                     // inside of the page dictionary
    std::optional<int> annotsObject;     // an indirect annotation array
    // Repeated ahead of the new links when the array is rewritten; otherwise the revision would
    // drop them.
    std::vector<int> existingAnnots;
};

// A node of the outline tree. Nodes name each other by index into the items vector, since pointers
// would dangle when it grows. The mark points into the caller's list, which stays unchanged
// meanwhile.
struct OutlineItem {
    const PdfOutlineMark *mark = nullptr;
    int parent = -1;  // index, -1 for the outline root
    std::vector<int> children;
    // Stays 0 until the whole tree is known and numbers are handed out.
    int object = 0;
    int descendants = 0;
};


// UTF-16BE hexadecimal (as in a CMap's destination) to code points; none when it is not.
std::optional<std::vector<char32_t>> decodeHexUtf16(const QByteArray &hex) {
    // Refusing empty text means that a successful result holds at least one code point.
    if (hex.isEmpty() || hex.size() % 4 != 0) return std::nullopt;
    std::vector<char16_t> units;
    for (qsizetype i = 0; i < hex.size(); i += 4) {
        bool ok = false;
        const uint u = hex.mid(i, 4).toUInt(&ok, 16);
        if (!ok) return std::nullopt;
        units.push_back(char16_t(u));
    }
    std::vector<char32_t> out;
    for (size_t i = 0; i < units.size(); ++i) {
        // A surrogate pair becomes one code point: D83D DE00 gives U+1F600. A lone surrogate is
        // passed on as it is and encodes back to the same digits.
        if (QChar::isHighSurrogate(units[i]) && i + 1 < units.size() && QChar::isLowSurrogate(units[i + 1])) {
            out.push_back(QChar::surrogateToUcs4(units[i], units[i + 1]));
            ++i;
        } else {
            out.push_back(units[i]);
        }
    }
    return out;
}

// The reverse of decodeHexUtf16: U+2F00 gives "2F00" and U+1F600 gives "D83DDE00".
QByteArray encodeHexUtf16(const std::vector<char32_t> &points) {
    QByteArray out;
    const auto unit = [&out](uint u) { out += QByteArray::number(u, 16).rightJustified(4, '0').toUpper(); };
    for (const char32_t c : points) {
        if (QChar::requiresSurrogates(c)) {
            unit(QChar::highSurrogate(c));
            unit(QChar::lowSurrogate(c));
        } else {
            unit(c);
        }
    }
    return out;
}

// The destination with each radical replaced by its ideograph; `changed` set when one was.
QByteArray ideographDestination(const QByteArray &hex, bool &changed) {
    auto points = decodeHexUtf16(hex);
    // Text that cannot be decoded, or that holds no radical, comes back with its original digits.
    // The flag is only ever raised, so one variable can gather the result of several calls.
    if (!points) return hex;
    bool any = false;
    for (char32_t &c : *points)
        if (const auto ideograph = unifiedIdeographForRadical(c)) {
            c = *ideograph;
            any = true;
        }
    if (!any) return hex;
    changed = true;
    return encodeHexUtf16(*points);
}

// Qt's writer maps each glyph back to the first character it finds for it, and CJK fonts
// draw radicals and ideographs with one glyph: its map has radicals where the text had the
// ideographs. The map with those replaced; none when nothing changed.
std::optional<QByteArray> toUnicodeWithIdeographs(const QByteArray &cmap) {
    static const QRegularExpression hexRe(QStringLiteral("<([0-9A-Fa-f]+)>"));
    const QList<QByteArray> lines = cmap.split('\n');
    QByteArray out;
    bool changed = false;
    // Hexadecimal pairs mean a mapping only between the begin and end lines of a section;
    // elsewhere, as in the code space range, lines pass through untouched.
    enum class Section { none, chars, ranges } section = Section::none;
    for (const QByteArray &line : lines) {
        QByteArray result = line;
        // The begin line carries its entry count in front, as in "12 beginbfchar", hence the test
        // at the end of the line. Each input line yields one output line, so these counts remain
        // right.
        if (line.endsWith("beginbfchar")) section = Section::chars;
        else if (line.endsWith("beginbfrange")) section = Section::ranges;
        else if (line.startsWith("endbf")) section = Section::none;
        else if (section != Section::none) {
            std::vector<QByteArray> hexes;
            auto it = hexRe.globalMatch(QString::fromLatin1(line));
            while (it.hasNext()) hexes.push_back(it.next().captured(1).toLatin1());
            // A bfchar line holds a glyph code and its destination; only the second is text.
            if (section == Section::chars && hexes.size() == 2) {
                result = '<' + hexes[0] + "> <" + ideographDestination(hexes[1], changed) + '>';
            } else if (section == Section::ranges && hexes.size() >= 3) {
                // A bfrange line holds the first code, the last code and then either one starting
                // destination or a bracketed list with one for each code.
                bool okA = false, okB = false;
                const uint a = hexes[0].toUInt(&okA, 16), b = hexes[1].toUInt(&okB, 16);
                const bool array = line.contains('[');
                if (okA && okB && b >= a) {
                    std::vector<QByteArray> destinations(hexes.begin() + 2, hexes.end());
                    if (!array && b > a) {
                        // A running range: spelled out when any of its characters is a radical.
                        const auto first = decodeHexUtf16(destinations[0]);
                        // "<0003> <0005> <2F00>" is spelled out as 2F00, 2F01 and 2F02. Each must
                        // be looked up by itself, as the ideographs of neighbouring radicals need
                        // not be neighbours and could not be written as a running range.
                        if (first && first->size() == 1) {
                            destinations.clear();
                            for (uint k = 0; k <= b - a; ++k)
                                destinations.push_back(encodeHexUtf16({char32_t((*first)[0] + k)}));
                        }
                    }
                    // A flag for this line alone: when no destination changes, the spelled-out
                    // form is discarded and the line keeps its compact original.
                    bool lineChanged = false;
                    for (QByteArray &d : destinations) d = ideographDestination(d, lineChanged);
                    if (lineChanged) {
                        changed = true;
                        result = '<' + hexes[0] + "> <" + hexes[1] + "> ";
                        // A range of a single code can keep the plain form; several destinations
                        // need the bracketed list.
                        if (destinations.size() == 1 && !array && a == b) {
                            result += '<' + destinations[0] + '>';
                        } else {
                            result += '[';
                            for (const QByteArray &d : destinations) result += '<' + d + "> ";
                            result += ']';
                        }
                    }
                }
            }
        }
        out += result;
        out += '\n';
    }
    if (!changed) return std::nullopt;
    // Every line was given a newline, one more than split() removed: "a\nb" would otherwise end as
    // "a\nb\n".
    out.chop(1);
    return out;
}

} // namespace

// Accepts mail addresses with a recipient part and web addresses with a host. A text without a
// scheme, such as "example.org", parses as a mere path and is refused, as is any other scheme.
bool pdfLinkAllowed(const QString &url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid()) return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return !parsed.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
}

// None comes only from the reading phase. Once the output has been started, a mark that cannot be
// used is skipped by itself and the rest is still written.
std::optional<QByteArray> pdfWithDocumentStructure(const QByteArray &pdf, const PdfDocumentInfo &info,
                                                   const PdfMarks &marks) {
    PdfReader reader(pdf);
    if (!reader.read()) return std::nullopt;
    const auto catalogBody = reader.body(reader.root());
    if (!catalogBody) return std::nullopt;
    const auto catalog = dictInside(*catalogBody);
    if (!catalog) return std::nullopt;
    const auto pagesRoot = refAfter(*catalog, "Pages");
    if (!pagesRoot) return std::nullopt;
    const auto pagesBody = reader.body(*pagesRoot);
    if (!pagesBody) return std::nullopt;
    const qsizetype kidsAt = pagesBody->indexOf("/Kids");
    const qsizetype kidsOpen = pagesBody->indexOf('[', kidsAt);
    const qsizetype kidsClose = pagesBody->indexOf(']', kidsOpen);
    // Tested after all three searches: if "/Kids" is missing, the later positions mean nothing and
    // are dropped here.
    if (kidsAt < 0 || kidsOpen < 0 || kidsClose < 0) return std::nullopt;

    std::vector<PageInfo> pages;
    static const QRegularExpression mediaRe(
        QStringLiteral("/MediaBox\\s*\\[\\s*([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s*\\]"));
    // The kids are taken as the pages themselves, in order, and a mark's page number is an index
    // into this list. A kid without a MediaBox of its own, for instance one that inherits it, ends
    // the work with none.
    for (const int kid : refsIn(pagesBody->mid(kidsOpen + 1, kidsClose - kidsOpen - 1))) {
        const auto body = reader.body(kid);
        const auto dict = body ? dictInside(*body) : std::nullopt;
        if (!dict) return std::nullopt;
        PageInfo page;
        page.object = kid;
        page.dict = *dict;
        const auto media = mediaRe.match(QString::fromLatin1(*dict));
        if (!media.hasMatch()) return std::nullopt;
        // Upper edge minus lower edge: [0 0 595 842] gives 842.
        page.height = media.captured(4).toDouble() - media.captured(2).toDouble();
        page.annotsObject = refAfter(*dict, "Annots");
        // An array held as its own object can later be revised alone, leaving the page object as
        // it is. An inline array forces a revision of the page.
        if (page.annotsObject) {
            const auto array = reader.body(*page.annotsObject);
            if (!array) return std::nullopt;
            page.existingAnnots = refsIn(*array);
        } else if (const qsizetype at = dict->indexOf("/Annots"); at >= 0) {
            const qsizetype open = dict->indexOf('[', at);
            const qsizetype close = dict->indexOf(']', open);
            if (open < 0 || close < 0) return std::nullopt;
            page.existingAnnots = refsIn(dict->mid(open + 1, close - open - 1));
            page.dict = dict->left(at) + dict->mid(close + 1);
        }
        pages.push_back(std::move(page));
    }
    if (pages.empty()) return std::nullopt;
    const int pageCount = int(pages.size());

    QByteArray out = pdf;
    if (!out.endsWith('\n')) out += '\n';
    // Object number to offset, sorted by number, so the closing table lists its sections in
    // ascending order.
    std::map<int, qsizetype> written;
    int next = reader.size();
    // The offset is taken before the append, when the size of the output is exactly where the
    // object header will begin.
    const auto write = [&](int object, const QByteArray &body) {
        written[object] = out.size();
        out += QByteArray::number(object) + " 0 obj\n" + body + "\nendobj\n";
    };

    // Character maps of the fonts with ideographs in place of radicals. Qt writes them
    // uncompressed; any other is left as it is.
    {
        // A set, so a map shared by several fonts is revised once.
        std::set<int> maps;
        for (qsizetype at = pdf.indexOf("/ToUnicode "); at >= 0; at = pdf.indexOf("/ToUnicode ", at + 1)) {
            if (const auto object = refAfter(pdf.mid(at, 32), "ToUnicode")) maps.insert(*object);
        }
        for (const int object : maps) {
            const auto body = reader.body(object);
            if (!body) continue;
            const qsizetype streamAt = body->indexOf("stream");
            const qsizetype endAt = body->lastIndexOf("endstream");
            // A compressed stream would have to be unpacked before its lines could be read, so a
            // map with a /Filter is passed over.
            if (streamAt < 0 || endAt < streamAt || body->left(streamAt).contains("/Filter")) continue;
            // The data begins after the keyword's six letters and the line end that follows them,
            // which is CR LF or a lone LF.
            qsizetype dataAt = streamAt + 6;
            if (body->mid(dataAt, 2) == "\r\n") dataAt += 2;
            else if (body->at(dataAt) == '\n') dataAt += 1;
            const auto fixed = toUnicodeWithIdeographs(body->mid(dataAt, endAt - dataAt));
            if (!fixed) continue;
            // /Length covers the map alone; the line end added before "endstream" is not part of
            // the data.
            write(object, "<< /Length " + QByteArray::number(fixed->size()) + " >>\nstream\n" + *fixed + "\nendstream");
        }
    }

    // Link annotations, page by page.
    std::vector<std::vector<int>> newAnnots(static_cast<size_t>(pageCount));
    for (const PdfLinkMark &link : marks.links) {
        if (link.page < 0 || link.page >= pageCount) {
            qWarning() << "[PdfDocumentStructure] a link on page" << link.page + 1 << "of" << pageCount
                       << "pages is left out";
            continue;
        }
        if (!pdfLinkAllowed(link.url)) {
            qDebug() << "[PdfDocumentStructure] a link that is no web or mail address stays plain text:"
                     << link.url.left(80);
            continue;
        }
        const double h = pages[size_t(link.page)].height;
        // The vertical axis is flipped: on a page 842 high, a link from 100 to 120 below the top
        // gets the lower edge 722 and the upper edge 742. Normalizing first keeps the edges in
        // order for a rectangle of negative width or height.
        const QRectF r = link.rect.normalized();
        // Written below as a hexadecimal string, so parentheses and backslashes in the address
        // need no escapes.
        const QByteArray uri = QUrl(link.url.trimmed()).toEncoded();
        const int object = next++;
        write(object, "<<\n/Type /Annot\n/Subtype /Link\n/Rect [" + number(r.left()) + ' ' + number(h - r.bottom()) +
                          ' ' + number(r.right()) + ' ' + number(h - r.top()) + "]\n/Border [0 0 0]\n/F 4\n/P " +
                          ref(pages[size_t(link.page)].object) + "\n/A << /S /URI /URI <" + uri.toHex() + "> >>\n>>");
        newAnnots[size_t(link.page)].push_back(object);
    }
    for (int i = 0; i < pageCount; ++i) {
        const PageInfo &page = pages[size_t(i)];
        // Pages without a new link get no revision.
        if (newAnnots[size_t(i)].empty()) continue;
        QByteArray array = "[ ";
        for (const int a : page.existingAnnots) array += ref(a) + ' ';
        for (const int a : newAnnots[size_t(i)]) array += ref(a) + ' ';
        array += ']';
        if (page.annotsObject) write(*page.annotsObject, array);
        else write(page.object, "<<" + page.dict + "\n/Annots " + array + "\n>>");
    }

    // The outline: each heading under the nearest heading before it of a higher level.
    std::vector<OutlineItem> items;
    std::vector<int> topLevel;
    {
        // The chain of open headings, as indexes into items with levels strictly rising from
        // bottom to top. For the levels 1, 2, 3, 2 the last heading closes the 3 and the first 2
        // and goes under the 1. A first heading of level 3 simply becomes a top-level entry.
        std::vector<int> stack;
        for (const PdfOutlineMark &mark : marks.outline) {
            if (mark.page < 0 || mark.page >= pageCount) {
                qWarning() << "[PdfDocumentStructure] the heading" << mark.title.left(40) << "on page" << mark.page + 1
                           << "of" << pageCount << "pages is left out of the outline";
                continue;
            }
            while (!stack.empty() && items[size_t(stack.back())].mark->level >= mark.level) stack.pop_back();
            OutlineItem item;
            item.mark = &mark;
            item.parent = stack.empty() ? -1 : stack.back();
            const int index = int(items.size());
            items.push_back(item);
            if (item.parent < 0) topLevel.push_back(index);
            else items[size_t(item.parent)].children.push_back(index);
            stack.push_back(index);
        }
    }
    std::optional<int> outlineRoot;
    if (!items.empty()) {
        outlineRoot = next++;
        // Numbers are fixed before any body is written, because entries refer forward to siblings
        // and children.
        for (OutlineItem &item : items) item.object = next++;
        // Children come after their parent in the list, so going backward finds their totals
        // complete. For the levels 1, 2, 3 the last adds 1 to the middle one, which then adds 1 +
        // 1 to the first.
        for (int i = int(items.size()) - 1; i >= 0; --i) {
            const OutlineItem &item = items[size_t(i)];
            if (item.parent >= 0) items[size_t(item.parent)].descendants += 1 + item.descendants;
        }
        const auto siblingsOf = [&](const OutlineItem &item) -> const std::vector<int> & {
            return item.parent < 0 ? topLevel : items[size_t(item.parent)].children;
        };
        for (const OutlineItem &item : items) {
            const std::vector<int> &siblings = siblingsOf(item);
            // The position in the list comes from the item's address, so the loop must run over
            // references into items, not copies.
            const auto at = std::find(siblings.begin(), siblings.end(), int(&item - items.data())) - siblings.begin();
            const PageInfo &page = pages[size_t(item.mark->page)];
            // A heading 100 below the top of a page 842 high gets the target 742; a position
            // outside the page is held to its edge. The null in the destination leaves the
            // reader's zoom as it is.
            const double top = std::clamp(page.height - item.mark->y, 0.0, page.height);
            QByteArray body = "<<\n/Title " + textString(item.mark->title.simplified()) + "\n/Parent " +
                              ref(item.parent < 0 ? *outlineRoot : items[size_t(item.parent)].object) + "\n/Dest [" +
                              ref(page.object) + " /XYZ 0 " + number(top) + " null]\n";
            if (at > 0) body += "/Prev " + ref(items[size_t(siblings[size_t(at - 1)])].object) + '\n';
            if (size_t(at) + 1 < siblings.size()) body += "/Next " + ref(items[size_t(siblings[size_t(at + 1)])].object) + '\n';
            // A positive /Count shows the entry opened and counts descendants at all depths, not
            // just children. Entries without children carry none of these keys.
            if (!item.children.empty())
                body += "/First " + ref(items[size_t(item.children.front())].object) + "\n/Last " +
                        ref(items[size_t(item.children.back())].object) + "\n/Count " +
                        QByteArray::number(item.descendants) + '\n';
            write(item.object, body + ">>");
        }
        // With every entry open, the count of the root is simply the number of items.
        write(*outlineRoot, "<<\n/Type /Outlines\n/First " + ref(items[size_t(topLevel.front())].object) + "\n/Last " +
                                ref(items[size_t(topLevel.back())].object) + "\n/Count " +
                                QByteArray::number(qsizetype(items.size())) + "\n>>");
    }

    // The catalog revision: the original entries without any outline of their own.
    if (outlineRoot) {
        QByteArray entries = *catalog;
        static const QRegularExpression dropRe(QStringLiteral("/(Outlines\\s+\\d+\\s+0\\s+R|PageMode\\s*/\\w+)"));
        // Both keys are added again below and may stand only once in a dictionary. The trip
        // through Latin-1 maps each byte to one character and back, so other entries keep their
        // bytes.
        entries = QString::fromLatin1(entries).remove(dropRe).toLatin1();
        write(reader.root(), "<<" + entries + "\n/Outlines " + ref(*outlineRoot) + "\n/PageMode /UseOutlines\n>>");
    }

    // Written even when there are no usable marks, so the update has at least this object.
    const int infoObject = next++;
    write(infoObject, "<<\n/Title " + textString(info.title) + "\n/Author " + textString(info.author) + "\n/Creator " +
                          textString(info.creator) + "\n/Producer " +
                          textString(QStringLiteral("Qt ") + QString::fromLatin1(qVersion())) + "\n/CreationDate (D:" +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() +
                          "Z)\n>>");

    const qsizetype xrefAt = out.size();
    out += "xref\n";
    // One section per object, since revised and new numbers need not be adjacent. An object 7 at
    // offset 12345 gives "7 1" and then "0000012345 00000 n ".
    for (const auto &[object, offset] : written)
        out += QByteArray::number(object) + " 1\n" + QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // The counter now stands one above the highest number used, which is what /Size requires.
    // /Prev leads to the old table, where readers find the objects that were not revised.
    out += "trailer\n<<\n/Size " + QByteArray::number(next) + "\n/Root " + ref(reader.root()) + "\n/Info " +
           ref(infoObject) + "\n/Prev " + QByteArray::number(reader.xrefAt()) + "\n>>\nstartxref\n" +
           QByteArray::number(xrefAt) + "\n%%EOF\n";
    return out;
}

} // namespace zd
