/*
 * Builds real .docx packages in a temporary directory, converts their bytes to Markdown and
 * compares text and pictures with what is expected. Documents come from three sources:
 * python-docx, LibreOffice, and hand-written XML parts zipped by a Python snippet, the last giving
 * control over odd or damaged input. Later tests measure resident memory and elapsed time around
 * the conversion, so that large, misdescribed or deeply nested packages stay within bounds. A
 * refused package yields no value, which is distinct from a value with empty Markdown.
 */
#include "import/docx_to_markdown.h"

#include "qstring_print.h"
#include "zip_fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace zd {
namespace {

// EXPECT is used because ASSERT cannot stand in a function that returns a value; after a failed
// open the caller goes on with an empty array.
QByteArray readAll(const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

::testing::AssertionResult runPython(const QString &script, const QStringList &args) {
    // With -c, Python puts the first extra argument at sys.argv[1], which is where the scripts
    // look for their paths.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    // This is false after two minutes, and also when the interpreter could not be started at all.
    if (!python.waitForFinished(120000))
        return ::testing::AssertionFailure() << "python did not finish";
    if (python.exitCode() != 0)
        return ::testing::AssertionFailure() << python.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

// A small PNG written by hand (python-docx reads its size from the header).
const char *kPngMaker = R"(
import struct, zlib
def png(path, w=4, h=3):
    raw = b''.join(b'\x00' + b'\xff\x00\x00' * w for _ in range(h))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)
)";

// GoogleTest makes a new fixture object for each test, so each one has its own directory, removed
// with its contents when the fixture is destroyed.
class Docx : public ::testing::Test {
protected:
    QString path(const char *name) { return m_dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir m_dir;
};

TEST_F(Docx, PythonDocxDocumentReadsAsMarkdown) {
    // The PNG helper is put in front so that the script can call png(). item() writes the
    // numbering properties by hand to choose list level and number id; the expected text relies on
    // id 5 being a numbered list and id 1 a bulleted one in the python-docx default template.
    const QString script = QString::fromUtf8(kPngMaker) + QStringLiteral(R"(
import sys, docx
from docx.oxml.ns import qn
from docx.oxml import OxmlElement
out, pic = sys.argv[1], sys.argv[2]
png(pic)
d = docx.Document()
d.add_paragraph('Report', style='Title')
d.add_heading('Intro', level=1)
d.add_heading('Details', level=2)
p = d.add_paragraph('Plain ')
p.add_run('bold').bold = True
p.add_run(' ')
p.add_run('it').italic = True
p.add_run(' ')
r = p.add_run('both'); r.bold = True; r.italic = True
p.add_run(' ')
r = p.add_run('gone'); r.font.strike = True; r.bold = True; r.underline = True
p.add_run(' and ')
rid = d.part.relate_to('https://example.com/a', docx.opc.constants.RELATIONSHIP_TYPE.HYPERLINK, is_external=True)
h = OxmlElement('w:hyperlink'); h.set(qn('r:id'), rid)
hr = OxmlElement('w:r'); t = OxmlElement('w:t'); t.text = 'site'; hr.append(t); h.append(hr); p._p.append(h)
def item(text, style, level, num):
    q = d.add_paragraph(text, style=style)
    pPr = q._p.get_or_add_pPr()
    numPr = OxmlElement('w:numPr')
    il = OxmlElement('w:ilvl'); il.set(qn('w:val'), str(level)); numPr.append(il)
    ni = OxmlElement('w:numId'); ni.set(qn('w:val'), str(num)); numPr.append(ni)
    pPr.append(numPr)
item('one', 'List Number', 0, 5)
item('two', 'List Number', 1, 5)
item('dot', 'List Bullet', 0, 1)
d.add_paragraph('After')
d.add_paragraph('')
tb = d.add_table(rows=3, cols=2)
tb.cell(0, 0).text = 'A'; tb.cell(0, 1).text = 'B'
tb.cell(1, 0).text = '1'; tb.cell(1, 1).text = '2|3'
c = tb.cell(2, 0); c.text = 'x'; c.add_paragraph('y')
d.add_picture(pic)
d.add_picture(pic)
d.save(out)
)");
    ASSERT_TRUE(runPython(script, {path("a.docx"), path("pic.png")}));
    const auto result = parseDocxToMarkdown(readAll(path("a.docx")));
    ASSERT_TRUE(result.has_value());
    // A Title becomes a level six heading. List items end in a single newline, with two spaces of
    // indent per level, so "After" follows the last item directly. The empty paragraph leaves
    // nothing; the extra newline before the table belongs to the table. Inside a cell a pipe is
    // escaped and a second paragraph is joined with <br>.
    EXPECT_EQ(result->markdown,
              QStringLiteral("###### Report\n\n# Intro\n\n## Details\n\n"
                             "Plain **bold** *it* ***both*** ~~**<u>gone</u>**~~ and [site](https://example.com/a)\n\n"
                             "1. one\n  1. two\n- dot\nAfter\n\n"
                             "\n| A | B |\n| --- | --- |\n| 1 | 2\\|3 |\n| x<br>y |  |\n\n"
                             "![](att://image1.png)\n\n![](att://image1.png)\n\n"));
    // The picture was added twice, yet it is returned once and both links name it.
    ASSERT_EQ(result->images.size(), 1);
    EXPECT_EQ(result->images[0].name, QStringLiteral("image1.png"));
    EXPECT_EQ(result->images[0].bytes, readAll(path("pic.png")));
}

TEST_F(Docx, LibreOfficeDocumentFromHtmlReadsAsMarkdown) {
    ASSERT_TRUE(runPython(QString::fromUtf8(kPngMaker) + QStringLiteral("\nimport sys\npng(sys.argv[1], 8, 8)\n"), {path("pic.png")}));
    QFile html(path("doc.html"));
    ASSERT_TRUE(html.open(QIODevice::WriteOnly));
    html.write("<html><body><h1>Title One</h1><h2>Part Two</h2>"
               "<p>Some <b>bold</b> and <i>italic</i> text with a <a href=\"https://example.org/x\">link</a>.</p>"
               "<ul><li>apple</li><li>pear</li></ul><ol><li>first</li><li>second</li></ol>"
               "<table border=\"1\"><tr><td>H1</td><td>H2</td></tr><tr><td>c1</td><td>c2</td></tr></table>"
               "<p><img src=\"data:image/png;base64," + readAll(path("pic.png")).toBase64() + "\" width=\"8\" height=\"8\"></p>"
               "<p><img src=\"data:image/png;base64," + readAll(path("pic.png")).toBase64() + "\" width=\"8\" height=\"8\"></p>"
               "</body></html>");
    html.close();
    QProcess office;
    office.setWorkingDirectory(m_dir.path());
    // A profile inside the temporary directory keeps this run apart from the user's own settings
    // and from a LibreOffice that is already open, which could otherwise take over the command.
    office.start(QStringLiteral("libreoffice"),
                 {QStringLiteral("-env:UserInstallation=file://") + path("lo-profile"), QStringLiteral("--headless"),
                  QStringLiteral("--convert-to"), QStringLiteral("docx:MS Word 2007 XML"), QStringLiteral("--outdir"),
                  m_dir.path(), path("doc.html")});
    ASSERT_TRUE(office.waitForFinished(180000)) << "libreoffice did not finish";
    // Success is judged by the output file being there; both output streams go into the message to
    // show why it is not.
    ASSERT_TRUE(QFile::exists(path("doc.docx"))) << office.readAllStandardError().toStdString()
                                                  << office.readAllStandardOutput().toStdString();
    const auto result = parseDocxToMarkdown(readAll(path("doc.docx")));
    ASSERT_TRUE(result.has_value());
    const QString md = result->markdown;
    // LibreOffice decides the finer structure of the document, so fragments are looked for instead
    // of comparing the whole text.
    EXPECT_TRUE(md.contains(QStringLiteral("# Title One\n"))) << md.toStdString();
    EXPECT_TRUE(md.contains(QStringLiteral("## Part Two\n"))) << md.toStdString();
    EXPECT_TRUE(md.contains(QStringLiteral("**bold**"))) << md.toStdString();
    EXPECT_TRUE(md.contains(QStringLiteral("*italic*"))) << md.toStdString();
    EXPECT_TRUE(md.contains(QStringLiteral("[link](https://example.org/x)"))) << md.toStdString();
    EXPECT_TRUE(md.contains(QStringLiteral("- apple\n- pear\n"))) << md.toStdString();
    EXPECT_TRUE(md.contains(QStringLiteral("1. first\n1. second\n"))) << md.toStdString();
    EXPECT_TRUE(md.contains(QStringLiteral("| H1 | H2 |\n| --- | --- |\n| c1 | c2 |\n"))) << md.toStdString();
    // The image name is taken from the result because LibreOffice chooses it. The HTML embeds the
    // same bytes twice, and one stored image must serve both links.
    ASSERT_EQ(result->images.size(), 1) << md.toStdString();
    EXPECT_EQ(md.count(QStringLiteral("![](att://") + result->images[0].name + u')'), 2) << md.toStdString();
}

// A package from the given parts; values are written as they stand.
::testing::AssertionResult makePackage(const QString &out, const std::string &parts) {
    // The parts string is the source of a Python dict, evaluated by the interpreter, so callers
    // can repeat strings, pass bytes literals or join pieces with +. XML placed between triple
    // quotes must not contain them itself.
    return test::makeZip(out, "parts = " + parts + "\nfor n, v in parts.items():\n    z.writestr(n, v)");
}

// The w and r prefixes are bound to short stand-alone names, not the long namespace URIs of real
// documents, so these tests need a reader that does not insist on those URIs. The XML declaration
// must be the first thing in the part, so nothing may be put before this text.
const char *kDocHead = R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="w" xmlns:r="r"><w:body>)";

TEST_F(Docx, ElementsAndEdgeCasesFollowTheRules) {
    // Each paragraph tries one rule. A numbered paragraph with a heading style becomes a list
    // item, a link with only an anchor becomes plain text, and a picture whose relationship is
    // missing leaves no trace. Text within w:ins is left out, as is the paragraph inside w:sectPr.
    const std::string doc = std::string(kDocHead) +
                            R"(<w:p><w:pPr><w:pStyle w:val="Heading10"/></w:pPr><w:r><w:t>H10</w:t></w:r></w:p>)"
                            R"(<w:p><w:pPr><w:pStyle w:val="Heading2"/><w:numPr><w:numId w:val="7"/></w:numPr></w:pPr><w:r><w:t>li</w:t></w:r></w:p>)"
                            R"(<w:p><w:r><w:rPr><w:b w:val="0"/><w:u w:val="none"/></w:rPr><w:t xml:space="preserve"> off </w:t></w:r></w:p>)"
                            R"(<w:p><w:hyperlink w:anchor="x"><w:r><w:t>anchor</w:t></w:r></w:hyperlink></w:p>)"
                            R"(<w:p><w:ins><w:r><w:t>inserted</w:t></w:r></w:ins><w:r><w:t>kept</w:t></w:r></w:p>)"
                            R"(<w:p><w:r><w:drawing><a:blip xmlns:a="a" r:embed="rMissing"/></w:drawing></w:r></w:p>)"
                            R"(<w:p><w:r><w:pict><v:imagedata xmlns:v="v" r:id="rImg"/></w:pict></w:r></w:p>)"
                            R"(<w:p><w:r><w:t>Ⅰ<![CDATA[<cdata>]]></w:t></w:r></w:p>)"
                            R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc><w:tc/><w:tc/></w:tr>)"
                            R"(<w:tr><w:tc/><w:tc><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc></w:tr>)"
                            R"(<w:tr><w:tc/><w:tc/><w:tc/><w:tc><w:p><w:r><w:t>lost</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)"
                            R"(<w:sectPr><w:p><w:r><w:t>never</w:t></w:r></w:p></w:sectPr></w:body></w:document>)";
    // No element in the body refers to rBad, whose target climbs out of the package, so only p.gif
    // may appear among the images.
    const std::string rels = R"(<Relationships><Relationship Id="rImg" Type="http://x/image" Target="media/p.gif"/>)"
                             R"(<Relationship Id="rBad" Type="http://x/image" Target="../../etc/passwd"/></Relationships>)";
    // The list kind is found in two steps: number id 7 leads to abstract definition 3, whose level
    // is decimal, hence "1. li". Neither the paragraph nor the level states an index, and the item
    // comes out at the top level.
    const std::string numbering = R"(<w:numbering xmlns:w="w"><w:abstractNum w:abstractNumId="3"><w:lvl><w:numFmt w:val="decimal"/></w:lvl></w:abstractNum>)"
                                  R"(<w:num w:numId="7"><w:abstractNumId w:val="3"/></w:num></w:numbering>)";
    ASSERT_TRUE(makePackage(path("e.docx"), "{'word/document.xml': '''" + doc + "''', 'word/_rels/document.xml.rels': '''" +
                                                rels + "''', 'word/numbering.xml': '''" + numbering +
                                                "''', 'word/media/p.gif': b'GIF89a'}"));
    const auto result = parseDocxToMarkdown(readAll(path("e.docx")));
    ASSERT_TRUE(result.has_value());
    // The first row fixes the table at three columns. The second row has two cells and is padded
    // to three; the third has four, and the text of its last cell is dropped, leaving a blank row.
    EXPECT_EQ(result->markdown, QStringLiteral("# H10\n\n1. li\n** off **\n\nanchor\n\nkept\n\n![](att://p.gif)\n\n"
                                               "Ⅰ<cdata>\n\n\n| a |  |  |\n| --- | --- | --- |\n|  | b |  |\n|  |  |  |\n\n"));
    ASSERT_EQ(result->images.size(), 1);
    EXPECT_EQ(result->images[0].bytes, QByteArray("GIF89a"));
}

TEST_F(Docx, EmptyBodyGivesEmptyMarkdownAndMissingPartsGiveNothing) {
    // Paragraphs that are empty or hold only spaces write nothing, but the body exists, so the
    // result has a value with empty Markdown.
    ASSERT_TRUE(makePackage(path("empty.docx"), "{'word/document.xml': '''" + std::string(kDocHead) +
                                                    "<w:p/><w:p><w:r><w:t> </w:t></w:r></w:p></w:body></w:document>'''}"));
    const auto empty = parseDocxToMarkdown(readAll(path("empty.docx")));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->markdown.isEmpty());
    // The next three inputs give no value at all: a package without word/document.xml, a document
    // without a body, and bytes that are not a zip.
    ASSERT_TRUE(makePackage(path("none.docx"), "{'word/other.xml': '<x/>'}"));
    EXPECT_FALSE(parseDocxToMarkdown(readAll(path("none.docx"))).has_value());
    ASSERT_TRUE(makePackage(path("nobody.docx"), "{'word/document.xml': '<w:document xmlns:w=\"w\"/>'}"));
    EXPECT_FALSE(parseDocxToMarkdown(readAll(path("nobody.docx"))).has_value());
    EXPECT_FALSE(parseDocxToMarkdown(QByteArray("not a zip at all")).has_value());
}

struct HostileCase {
    const char *name;
    std::string parts;
};

// Docx already derives from the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class HostileDocx : public Docx, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileDocx, IsRefusedWithoutAResult) {
    ASSERT_TRUE(makePackage(path("h.docx"), GetParam().parts));
    EXPECT_FALSE(parseDocxToMarkdown(readAll(path("h.docx"))).has_value());
}

// The entities expand to just 10 x 10 x 10 = 1,000 letters, so size is not what gets that document
// refused. The nesting case is 10,002 elements deep, against the 455 levels that a later test
// requires to be readable. The bad UTF-8 part is a bytes literal because Python would encode an
// ordinary string correctly.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileDocx,
    ::testing::Values(
        HostileCase{"entity_bomb", R"({'word/document.xml': '<?xml version="1.0"?><!DOCTYPE w:document [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><w:document xmlns:w="w"><w:body><w:p><w:r><w:t>&c;</w:t></w:r></w:p></w:body></w:document>'})"},
        HostileCase{"external_entity", R"({'word/document.xml': '<?xml version="1.0"?><!DOCTYPE d [<!ENTITY x SYSTEM "file:///etc/passwd">]><w:document xmlns:w="w"><w:body><w:p><w:r><w:t>&x;</w:t></w:r></w:p></w:body></w:document>'})"},
        HostileCase{"deep_nesting", R"({'word/document.xml': '<w:document xmlns:w="w"><w:body>' + '<w:p>' * 10000 + '</w:p>' * 10000 + '</w:body></w:document>'})"},
        HostileCase{"bad_utf8", R"({'word/document.xml': b'<w:document xmlns:w="w"><w:body><w:p><w:r><w:t>\xff\xfe</w:t></w:r></w:p></w:body></w:document>'})"},
        HostileCase{"not_well_formed", R"({'word/document.xml': '<w:document xmlns:w="w"><w:body><w:p>'})"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Docx, DocumentPartClaimingGigabytesIsStoppedAtTheCapInBoundedMemory) {
    // 100 MiB of white space inside the body, its listed size then patched to claim 4 GiB.
    ASSERT_TRUE(test::makeZip(path("bomb.docx"), R"(with z.open('word/document.xml', 'w') as w:
    w.write(b'<w:document xmlns:w="w"><w:body><w:p><w:r><w:t>x</w:t></w:r></w:p>')
    block = b' ' * (1 << 20)
    for _ in range(100):
        w.write(block)
    w.write(b'</w:body></w:document>'))"));
    // Python's zipfile records true sizes, so they are overwritten afterwards, at offset 24 of the
    // central record and 22 of the local header. The package has one entry, so the first signature
    // found is the right one. 0xFFFFFFF0 stays below 0xFFFFFFFF, the value that would tell a zip
    // reader to look for a ZIP64 size instead.
    ASSERT_TRUE(runPython(QStringLiteral(R"(
import sys, struct
p = sys.argv[1]
b = bytearray(open(p, 'rb').read())
i = b.find(b'PK\x01\x02')
# the uncompressed size of the central record
assert struct.unpack('<I', b[i+24:i+28])[0] > 90 << 20
b[i+24:i+28] = struct.pack('<I', 0xFFFFFFF0)
# and of the local header, so both claim 4 GiB
j = b.find(b'PK\x03\x04')
b[j+22:j+26] = struct.pack('<I', 0xFFFFFFF0)
open(p, 'wb').write(bytes(b))
)"),
                          {path("bomb.docx")}));
    const QByteArray bytes = readAll(path("bomb.docx"));
    // Taken after the file is in memory, so that the growth counts the conversion and not the
    // package bytes.
    const qint64 before = test::residentBytes();
    EXPECT_FALSE(parseDocxToMarkdown(bytes).has_value());
    const qint64 growth = test::residentBytes() - before;
    // The bound follows the default cap, so it moves along if that limit is changed.
    EXPECT_LT(growth, 3 * DocxLimits{}.maxXmlBytes) << "resident memory grew by " << growth;
    // The same document under the cap reads.
    DocxLimits roomy;
    // 256 MiB holds the real 100 MiB but not the claimed 4 GiB. A successful read therefore shows
    // that the actual length decides, and that the refusal above came from the cap and not from
    // the patched header.
    roomy.maxXmlBytes = 256LL * 1024 * 1024;
    const auto read = parseDocxToMarkdown(bytes, roomy);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->markdown, QStringLiteral("x\n\n"));
}

// A picture of 150 MiB of zeros (about a thousand to one, under the picture cap) is left out
// without being inflated; the document and its other picture read.
TEST_F(Docx, PictureInflatingFarBeyondItsStoredSizeIsLeftOutUnread) {
    // The oversized picture comes first, so the test also shows that skipping it does not stop the
    // conversion before the second one.
    const std::string doc = std::string(kDocHead) +
                            R"(<w:p><w:r><w:pict><v:imagedata xmlns:v="v" r:id="rBig"/></w:pict></w:r></w:p>)"
                            R"(<w:p><w:r><w:pict><v:imagedata xmlns:v="v" r:id="rOk"/></w:pict></w:r></w:p>)"
                            R"(</w:body></w:document>)";
    const std::string rels = R"(<Relationships><Relationship Id="rBig" Type="http://x/image" Target="media/big.png"/>)"
                             R"(<Relationship Id="rOk" Type="http://x/image" Target="media/ok.gif"/></Relationships>)";
    ASSERT_TRUE(makePackage(path("pictures.docx"), "{'word/document.xml': '''" + doc + "''', 'word/_rels/document.xml.rels': '''" +
                                                       rels + "''', 'word/media/big.png': bytes(150 << 20), 'word/media/ok.gif': b'GIF89a'}"));
    const QByteArray bytes = readAll(path("pictures.docx"));
    // Confirms that the zeros really were compressed: at about a thousand to one, 150 MiB shrinks
    // to roughly 150 KiB.
    ASSERT_LT(bytes.size(), 1 << 20);
    // Were the cap below 150 MiB, the picture would be dropped for its size alone and its
    // compression ratio would go untested.
    ASSERT_LT(150LL << 20, DocxLimits{}.maxImageBytes) << "the picture is within the picture cap";
    const qint64 before = test::residentBytes();
    const auto result = parseDocxToMarkdown(bytes);
    const qint64 growth = test::residentBytes() - before;
    ASSERT_TRUE(result.has_value());
    // The omitted picture leaves neither a link nor an empty paragraph behind.
    EXPECT_EQ(result->markdown, QStringLiteral("![](att://ok.gif)\n\n"));
    ASSERT_EQ(result->images.size(), 1);
    EXPECT_EQ(result->images[0].name, QStringLiteral("ok.gif"));
    // Inflating the large picture in full would take 150 MiB, which is more than this allows.
    EXPECT_LT(growth, 100LL << 20) << "resident memory grew by " << growth;
}

TEST_F(Docx, DeepButAllowedNestingIsReadOnceInLinearTime) {
    // Within the depth cap, nesting must not multiply the work or the text: tables nested 150
    // deep with 500 paragraphs in the innermost cell, and links whose runs nest 400 deep. Each
    // word comes out exactly once (a nested table is flattened into the cell holding it).
    struct Case {
        const char *name;
        std::string body; // a Python expression
        const char *word;
        int count;
    };
    // The table case reaches 150 x 3 elements plus document, body, paragraph, run and text, 455
    // levels in all. The link case holds 200 paragraphs of 400 runs, which gives 80,000 letters.
    const Case cases[] = {
        {"nested tables",
         "'<w:tbl><w:tr><w:tc>' * 150 + '<w:p><w:r><w:t>word</w:t></w:r></w:p>' * 500 + '</w:tc></w:tr></w:tbl>' * 150",
         "word", 500},
        {"nested runs in links",
         "('<w:p><w:hyperlink>' + '<w:r><w:t>x</w:t>' * 400 + '</w:r>' * 400 + '</w:hyperlink></w:p>') * 200", "x", 80000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The opening XML is closed as a Python string before the body, because the body is an
        // expression to be joined on with + and not literal text.
        ASSERT_TRUE(makePackage(path("nested.docx"), "{'word/document.xml': '''" + std::string(kDocHead) + "''' + " + c.body +
                                                         " + '</w:body></w:document>'}"));
        const QByteArray bytes = readAll(path("nested.docx"));
        // Started once the package is built and loaded, so Python and the disk are not timed.
        QElapsedTimer clock;
        clock.start();
        const auto result = parseDocxToMarkdown(bytes);
        const qint64 ms = clock.elapsed();
        ASSERT_TRUE(result.has_value());
        // An exact count catches both lost and repeated text. A reader that visited each nested
        // cell twice would double the work at every level, 2 to the power of 150 for the tables.
        EXPECT_EQ(result->markdown.count(QString::fromLatin1(c.word)), c.count) << result->markdown.size() << " characters";
        // Twenty seconds is loose enough for a slow machine while still exposing work that
        // multiplies with depth.
        EXPECT_LT(ms, 20000) << "took " << ms << " ms";
    }
}

} // namespace
} // namespace zd
