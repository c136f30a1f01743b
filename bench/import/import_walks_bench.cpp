// How the walks over imported trees grow: each reader of outside input (an Evernote body
// through the whole ENEX import, an ENML body alone, HTML to Markdown, a Word document's body,
// front matter, comma-separated tables) on its worst shapes (deep nesting, many siblings,
// long lines) at size N and 10N. The 10N run is timed against the N run, interleaved, and
// "ratio: X" is the median of the rounds' ratios: linear work gives about 10, and the goal is
// at most 12.
#include "core/clipboard/html_to_markdown.h"
#include "import/document_parsers.h"
#include "import/docx_to_markdown.h"
#include "import/markdown_front_matter.h"
#include "import/other_apps/notes/sources/enex_source.h"
#include "import/other_apps/notes/sources/export_tree.h"
#include "import/other_apps/notes/sources/markdown_rewrite.h"

#include "support/ratio_reporter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <quazip.h>
#include <quazipfile.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace zd;

// The bound is tight enough to tell growth rates apart: from 2,000 to 20,000, work of n log n
// would give about 13 and quadratic work 100.
constexpr double kGoal = 12.0;

QByteArray repeated(const QByteArray &part, int n) { return part.repeated(n); }

// A body nested `depth` elements deep with a word at the top, in the middle and at the bottom.
QByteArray nested(const QByteArray &open, const QByteArray &close, int depth) {
    // The second half takes depth - depth / 2 openings so that odd depths stay balanced: 5 gives
    // two openings, "middle", three openings, "bottom" and five closings. Depth here counts
    // repeats of the given part, so callers whose part opens several elements divide their size
    // first.
    QByteArray body = "top";
    body += repeated(open, depth / 2) + "middle" + repeated(open, depth - depth / 2) + "bottom";
    body += repeated(close, depth);
    return body;
}

QString writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    return path;
}

QByteArray enexOf(const QByteArray &notes) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export>" + notes + "</en-export>\n";
}

// The body is a whole XML document of its own inside CDATA. It must not contain the sequence that
// ends a CDATA section, or the outer file would break there.
QByteArray enexNote(const QByteArray &enml) {
    return "<note><title>Deep</title><content><![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\"><en-note>" +
           enml + "</en-note>]]></content></note>";
}

// The path is taken by value so that it lives as long as the coroutine. Summing the sizes makes
// every note's Markdown be produced.
QCoro::Task<qsizetype> importAll(QString path) {
    auto stream = EnexSource::read(path, {});
    qsizetype size = 0;
    while (auto note = co_await stream->next())
        size += note->markdown().size();
    co_return size;
}

// Calls the body conversion directly, without the file and the outer XML. The context is built
// afresh on each call, so nothing gathered in one round can make the next one cheaper or dearer.
qsizetype enmlOnce(const QString &enml, const std::vector<RawEnexTask> &tasks = {}) {
    MarkdownRewriteContext ctx(QStringLiteral("enex"), {}, ExportTree::empty(QStringLiteral("enex")));
    return EnexSource::enmlToMarkdown(
               enml, {}, {}, [](QLatin1String) {}, tasks, ctx, [](const QString &id) { return id; })
        .size();
}

// `n` tasks in `n` groups, each group with its place in the body.
std::function<qsizetype()> enmlWithTasks(int n) {
    std::vector<RawEnexTask> tasks(static_cast<size_t>(n));
    QString body = QStringLiteral("<en-note>");
    for (int i = 0; i < n; ++i) {
        tasks[size_t(i)].title = QStringLiteral("task %1").arg(i);
        tasks[size_t(i)].groupId = QStringLiteral("g%1").arg(i);
        tasks[size_t(i)].sortWeight = QString::number(i);
        // The places are written in the reverse order of the tasks: for three groups the body
        // names g2, g1, g0. Walking both lists in step therefore finds nothing, and each place
        // needs a real look-up. Scanning from the front every time would take about 12.5 million
        // comparisons for 5,000 groups.
        body += QStringLiteral("<div style=\"--en-task-group:true;--en-id:g%1\"></div>").arg(n - 1 - i);
    }
    body += QStringLiteral("</en-note>");
    // The tasks and the body are copied into the returned function, since the locals are gone by
    // the time it is timed.
    return [tasks, body] { return enmlOnce(body, tasks); };
}

QByteArray zipOf(const QByteArray &documentXml) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        return {};
    // An archive can have only one entry open for writing at a time, so each is closed before the
    // next is added.
    const auto add = [&zip](const char *name, const QByteArray &data) {
        QuaZipFile f(&zip);
        f.open(QIODevice::WriteOnly, QuaZipNewInfo(QString::fromLatin1(name)));
        f.write(data);
        f.close();
    };
    add("[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>");
    add("word/document.xml", documentXml);
    // Closing writes the archive's central directory, so the bytes are not a readable ZIP until
    // this has run.
    zip.close();
    return bytes;
}

QByteArray docxBody(const QByteArray &inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
           "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           inner + "</w:body></w:document>";
}

// The preparing function receives the size and builds the input; only the function it returns does
// the reading that is compared. Costly setup therefore belongs outside the returned function.
void growth(const std::string &label, const std::function<std::function<qsizetype()>(int)> &prepare, int n, int rounds) {
    zd::bench::printGrowthRatio(label, prepare, n, rounds, kGoal);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = zd::bench::roundsArgument(argc, argv, 5);
    QTemporaryDir dir;
    int file = 0;
    // Each input gets a new file name, because the small and the large file are imported in turns
    // and must both stay on disk.
    const auto enexFileImport = [&](const QByteArray &bytes) {
        const QString path = writeFile(dir.filePath(QStringLiteral("walk%1.enex").arg(++file)), bytes);
        return std::function<qsizetype()>([path] { return QCoro::waitFor(importAll(path)); });
    };
    const auto enexImport = [&](const QByteArray &enml) { return enexFileImport(enexOf(enexNote(enml))); };
    const auto enml = [](const QByteArray &body) {
        const QString text = QStringLiteral("<en-note>") + QString::fromUtf8(body) + QStringLiteral("</en-note>");
        return std::function<qsizetype()>([text] { return enmlOnce(text); });
    };
    const auto html = [](const QByteArray &body) {
        const QString text = QStringLiteral("<html><body>") + QString::fromUtf8(body) + QStringLiteral("</body></html>");
        return std::function<qsizetype()>([text] { return convertHtmlToMarkdownForPaste(text).size(); });
    };
    // Packing the document is done beforehand, while unpacking it is part of each parse. A
    // document that is refused yields -1 in place of a size.
    const auto docx = [](const QByteArray &inner) {
        const QByteArray bytes = zipOf(docxBody(inner));
        return std::function<qsizetype()>([bytes] {
            const auto r = parseDocxToMarkdown(bytes);
            return r ? r->markdown.size() : qsizetype(-1);
        });
    };
    const auto frontMatter = [](const QByteArray &text) {
        const QString t = QString::fromUtf8(text);
        return std::function<qsizetype()>([t] {
            const auto fm = parseImportFrontMatter(t);
            return fm ? fm->tags.size() + fm->body.size() : qsizetype(-1);
        });
    };
    const auto csv = [](const QByteArray &text) {
        const QString t = QString::fromUtf8(text);
        return std::function<qsizetype()>([t] { return convertCsvToMarkdown(t, false).markdown.size(); });
    };

    growth("ENEX import, nested div", [&](int n) { return enexImport(nested("<div>", "</div>", n)); }, 2000, rounds);
    // Each repeat opens two elements, so half the repeats keep the depth at n: 1,000 pairs are
    // 2,000 elements.
    growth("ENEX import, nested span and div", [&](int n) { return enexImport(nested("<span><div>", "</div></span>", n / 2)); }, 2000, rounds);
    growth("ENEX import, sibling paragraphs", [&](int n) { return enexImport(repeated("<div>word <b>bold</b></div>", n)); }, 2000, rounds);
    // Starts at 200 because the unit here is a whole note with its own inner document, not a
    // single element.
    growth("ENEX import, many notes", [&](int n) { return enexFileImport(enexOf(repeated(enexNote("<div>a <b>b</b></div>"), n))); }, 200, rounds);
    // The deep tree lies in a part of the note outside its body, and that note has no content at
    // all. The ordinary note after it makes the reader get past the tree and carry on.
    growth("ENEX import, nested note attributes", [&](int n) {
        return enexFileImport(enexOf("<note><title>t</title><note-attributes>" + nested("<x>", "</x>", n) +
                                     "</note-attributes></note>" + enexNote("ok")));
    }, 2000, rounds);
    // Without CDATA the body is decoded twice. The outer reader turns &lt;div&gt; into a tag and
    // &amp;amp; into &amp;, which the body's own parse then turns into a single ampersand.
    growth("ENEX import, body written with entities", [&](int n) {
        return enexFileImport(enexOf("<note><title>t</title><content>&lt;en-note&gt;" +
                                     repeated("&lt;div&gt;a &amp;amp; &#x2713;&lt;/div&gt;", n) +
                                     "&lt;/en-note&gt;</content></note>"));
    }, 2000, rounds);
    // The title is six characters repeated ten times n, so it grows from 120,000 to 1.2 million
    // characters.
    growth("ENEX import, long title", [&](int n) {
        return enexFileImport(enexOf("<note><title>" + repeated("title ", n * 10) + "</title><content>x</content></note>"));
    }, 2000, rounds);
    growth("ENML, many task groups", [&](int n) { return enmlWithTasks(n); }, 500, rounds);
    growth("ENML, nested div", [&](int n) { return enml(nested("<div>", "</div>", n)); }, 2000, rounds);
    growth("ENML, nested bold", [&](int n) { return enml(nested("<b>", "</b>", n)); }, 2000, rounds);
    growth("ENML, nested lists", [&](int n) { return enml(nested("<ul><li>", "</li></ul>", n / 2)); }, 2000, rounds);
    // The checkbox closes itself and adds no depth, so n is not halved here, yet every level has a
    // checkbox of its own to place.
    growth("ENML, nested checklist", [&](int n) { return enml(nested("<div><en-todo/>", "</div>", n)); }, 2000, rounds);
    growth("ENML, nested links", [&](int n) { return enml(nested("<a href=\"evernote:///x\">", "</a>", n)); }, 2000, rounds);
    growth("ENML, sibling checkboxes", [&](int n) { return enml(repeated("<div><en-todo checked=\"true\"/><b>x</b></div>", n)); }, 2000, rounds);
    // No block element breaks the text, so the whole body of 34,000 characters at the smaller size
    // becomes one line with 2,000 bold parts.
    growth("ENML, one long line", [&](int n) { return enml(repeated("word <b>bold</b> ", n)); }, 2000, rounds);
    growth("HTML, nested div", [&](int n) { return html(nested("<div>", "</div>", n)); }, 2000, rounds);
    growth("HTML, nested span", [&](int n) { return html(nested("<span>", "</span>", n)); }, 2000, rounds);
    growth("HTML, nested blockquote", [&](int n) { return html(nested("<blockquote>", "</blockquote>", n)); }, 2000, rounds);
    // A nested table costs three elements, so dividing by three gives 666 tables and a depth of
    // 1,998 at the smaller size.
    growth("HTML, nested table", [&](int n) { return html(nested("<table><tr><td>", "</td></tr></table>", n / 3)); }, 2000, rounds);
    // Neither tag is ever closed. In HTML a new paragraph ends the one before it, but an open bold
    // carries on into the next, so open bolds can pile up across the paragraphs.
    growth("HTML, bold left open in paragraphs", [&](int n) { return html(repeated("<p><b>", n) + "x"); }, 2000, rounds);
    // The tags inside the comment and the script, and the a<b, are only text. If one were taken
    // for an element, the n closing tags would no longer match the n real openings.
    growth("HTML, nested scripts and comments", [&](int n) {
        return html(nested("<div><!-- <div> --><script>if (a<b) x = '<div>';</script>", "</div>", n));
    }, 2000, rounds);
    growth("HTML, sibling paragraphs", [&](int n) { return html(repeated("<p>word <i>it</i></p>", n)); }, 2000, rounds);
    // Word documents deeper than 512 elements are refused, so depth grows from N to 10N within
    // that bound, repeated.
    growth("DOCX, nested tables", [&](int n) {
        // At ten times the size there are 150 tables of three elements each. With the document,
        // the body and the paragraph's own elements the depth is 455, which stays under the bound;
        // raising the starting 15 much would cross it.
        const QByteArray one = repeated("<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p>", n) +
                               repeated("</w:tc></w:tr></w:tbl>", n);
        // So shallow a document is quick to read, and the 50 copies add work at both sizes without
        // adding depth.
        return docx(repeated(one, 50));
    }, 15, rounds);
    growth("DOCX, nested runs in links", [&](int n) {
        // The larger size nests 400 runs. With the four elements around them and the text inside,
        // the depth is 405.
        return docx(repeated("<w:p><w:hyperlink>" + repeated("<w:r><w:t>x</w:t>", n) + repeated("</w:r>", n) +
                                 "</w:hyperlink></w:p>", 100));
    }, 40, rounds);
    growth("DOCX, nested drawings", [&](int n) {
        return docx(repeated("<w:p><w:r>" + repeated("<w:drawing><a:blip r:embed=\"none\"/>", n) +
                                 repeated("</w:drawing>", n) + "<w:t>x</w:t></w:r></w:p>", 100));
    }, 40, rounds);
    growth("DOCX, sibling paragraphs", [&](int n) {
        return docx(repeated("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>word</w:t></w:r></w:p>", n));
    }, 2000, rounds);
    growth("front matter, many tags", [&](int n) {
        QByteArray tags;
        // For three tags this gives t0, t1, t2. They are all different, so a check for duplicates
        // that compares each tag with those already kept would show as quadratic growth.
        for (int i = 0; i < n; ++i)
            tags += (i ? ", t" : "t") + QByteArray::number(i);
        return frontMatter("---\ntags: [" + tags + "]\n---\nbody\n");
    }, 2000, rounds);
    growth("front matter, many lines", [&](int n) {
        // The opposite case to the list above: the same key and the same tag come back n times, so
        // repeats have to be handled at every line.
        return frontMatter("---\n" + repeated("key: value\n", n) + "tags:\n" + repeated("- tag\n", n) + "---\nbody\n");
    }, 2000, rounds);
    // One letter, then 20,000 or 200,000 spaces and no colon. A pattern that tried again from each
    // space to reach the end of the line would grow with the square of the length.
    growth("front matter, long line", [&](int n) { return frontMatter("---\na" + QByteArray(n * 10, ' ') + "\n---\nbody\n"); }, 2000, rounds);
    // The middle cell is quoted and holds doubled quotes, each pair standing for one: it reads b
    // "q".
    growth("CSV, many rows", [&](int n) { return csv(repeated("a,\"b \"\"q\"\"\",c\n", n)); }, 2000, rounds);
    // A single row whose last comma leaves an empty cell at the end, so 2,000 repeats make 2,001
    // columns. This stresses the work per column, where the case above stresses the rows.
    growth("CSV, long line", [&](int n) { return csv(repeated("cell,", n) + "\n"); }, 2000, rounds);
    return 0;
}
