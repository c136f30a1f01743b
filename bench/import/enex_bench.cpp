// Reading an Evernote export into imported notes (the worker's XML reading, resource decoding
// and each body's conversion to Markdown) against a bare QXmlStreamReader pass over the same
// file that only reads every token. For 200 and 2,000 notes (the cost must grow with the size
// and no faster) and for the worst shape a user can export: one note whose body is 5 MB.
#include "import/other_apps/notes/sources/enex_source.h"

#include "support/ratio_reporter.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace zd;

// Builds one note as the export holds it. The body sits in CDATA, so an XML reader over the file
// meets it as plain text, while the import has to parse that text a second time to turn it into
// Markdown. With zero paragraphs the checklist line still gives the note some content.
QByteArray noteXml(int index, int paragraphs, const QByteArray &resourceBase64) {
    QByteArray body;
    for (int p = 0; p < paragraphs; ++p)
        body += "<div>Paragraph " + QByteArray::number(p) + " of note " + QByteArray::number(index) +
                " with <b>bold</b>, <span style=\"color:#ff0000\">red</span> and a <a href=\"https://example.com\">link</a>.</div>";
    QByteArray xml = "<note><title>Note " + QByteArray::number(index) + "</title><created>20240102T030405Z</created><tag>t" +
                     QByteArray::number(index % 7) + "</tag><content><![CDATA[<en-note><div><en-todo checked=\"true\"/>done</div>" +
                     body + "</en-note>]]></content>";
    // The one-note shapes pass no resource bytes, so their base64 is empty and the element is left
    // out altogether.
    if (!resourceBase64.isEmpty())
        xml += "<resource><data encoding=\"base64\">" + resourceBase64 + "</data><mime>image/png</mime></resource>";
    return xml + "</note>\n";
}

// Writes the export anew, replacing a file of the same name, and returns a null path if it cannot
// be opened. All notes carry the same resource: 24 * 1024 bytes become 32,768 base64 characters in
// each of them.
QString writeExport(const QString &path, int notes, int paragraphs, int resourceBytes) {
    QByteArray resource;
    for (int i = 0; i < resourceBytes; ++i)
        resource += char(i * 31);
    const QByteArray base64 = resource.toBase64(QByteArray::Base64Encoding);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export>\n");
    for (int i = 0; i < notes; ++i)
        f.write(noteXml(i, paragraphs, base64));
    f.write("</en-export>\n");
    return path;
}

// Takes the path by value because a coroutine can outlive the caller's argument. Asking each note
// for its Markdown makes the conversion part of the measured work, and a note that converts to
// nothing is left out of the count.
QCoro::Task<int> importAll(QString path) {
    auto stream = EnexSource::read(path, {});
    int count = 0;
    while (auto note = co_await stream->next())
        count += note->markdown().isEmpty() ? 0 : 1;
    co_return count;
}

int bareXmlPass(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QXmlStreamReader xml(&f);
    int tokens = 0;
    // atEnd() also turns true on a parse error, so malformed XML ends the loop instead of hanging
    // it.
    while (!xml.atEnd()) {
        xml.readNext();
        ++tokens;
    }
    return tokens;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = zd::bench::roundsArgument(argc, argv, 5);
    QTemporaryDir dir;
    zd::bench::RatioReporter reporter;
    struct Shape {
        const char *name;
        int notes;
        int paragraphs;
        int resourceBytes;
    };
    // A paragraph takes roughly 140 bytes, so 4,000 of them make about 0.55 MB and 40,000 about
    // 5.5 MB.
    const Shape shapes[] = {{"200 notes of 20 paragraphs and a 24 KB image", 200, 20, 24 * 1024},
                            {"2000 notes of 20 paragraphs and a 24 KB image", 2000, 20, 24 * 1024},
                            {"one note with a 0.5 MB body", 1, 4000, 0},
                            {"one note with a 5 MB body", 1, 40000, 0}};
    // --shape=TEXT runs only the shapes whose name holds TEXT (for profiling one of them).
    std::string only;
    // The last --shape= wins, and an empty text selects everything. The same filter is applied to
    // the labels of the growth runs below.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--shape=", 8) == 0)
            only = argv[i] + 8;
    for (const Shape &shape : shapes) {
        if (!only.empty() && std::string(shape.name).find(only) == std::string::npos)
            continue;
        const QString path = writeExport(dir.filePath(QStringLiteral("bench.enex")), shape.notes, shape.paragraphs, shape.resourceBytes);
        // One untimed import first checks that all notes arrive with text. Without it, an import
        // that drops notes would simply look faster.
        const int imported = QCoro::waitFor(importAll(path));
        if (imported != shape.notes) {
            std::fprintf(stderr, "%s: %d of %d notes came in\n", shape.name, imported, shape.notes);
            return 1;
        }
        std::printf("%s: %lld bytes\n", shape.name, static_cast<long long>(QFile(path).size()));
        const std::string name = std::string("ENEX import ") + shape.name;
        // The two names given here are repeated in printRatio below, so both places must be
        // changed together.
        zd::bench::interleave(
            reporter, name, [&] { return QCoro::waitFor(importAll(path)); }, name + " (bare XML)",
            [&] { return bareXmlPass(path); }, rounds);
        reporter.printRatio(name, "ENEX import", name + " (bare XML)", "bare QXmlStreamReader pass");
        std::fflush(stdout);
    }
    // Growth: the import of ten times the notes, and of a body ten times as long, timed in
    // turns with the smaller one.
    const struct {
        const char *label;
        int notes;
        int paragraphs;
        int resourceBytes;
        bool growNotes;
    } growths[] = {{"ENEX import, notes of 20 paragraphs and a 24 KB image", 200, 20, 24 * 1024, true},
                   {"ENEX import, one note's body", 1, 4000, 0, false}};
    for (const auto &g : growths) {
        if (!only.empty() && std::string(g.label).find(only) == std::string::npos)
            continue;
        int files = 0;
        // Writing the file belongs to the preparation, and only the returned function imports it.
        // The counter gives each size its own file, since both must exist while they are timed in
        // turns; the path is captured by value because it outlives this call.
        const std::function<std::function<int()>(int)> prepare = [&](int n) -> std::function<int()> {
            const QString path = writeExport(dir.filePath(QStringLiteral("growth%1.enex").arg(files++)), g.growNotes ? n : g.notes,
                                             g.growNotes ? g.paragraphs : n, g.resourceBytes);
            return [path] { return QCoro::waitFor(importAll(path)); };
        };
        // Growth starts from the notes or the paragraphs, whichever is being scaled. The rounds
        // are about halved but never below three: 5 gives 3, and 9 gives 5.
        zd::bench::printGrowthRatio<int>(g.label, prepare, g.growNotes ? g.notes : g.paragraphs, std::max(3, rounds / 2 + 1),
                                         12);
        std::fflush(stdout);
    }
    return 0;
}
