// Bytes read as an Evernote export: the body and resource diverter fed whole and in two
// chunks must give the same stream and records, every record's raw text decodes, and the
// streaming reader either refuses the file or reads it; when the scan accepts the file, the
// reading gives exactly the notes the scan counted, each of which extracts.
#include "support/fuzz/fuzz_support.h"
#include "import/other_apps/notes/sources/enex_source.h"
#include "import/other_apps/notes/sources/enex_xml_reader.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace {

using zd::fuzz::check;

struct Diverted {
    QByteArray stream;
    std::vector<zd::EnexDataDiverter::Record> records;
};

Diverted divert(const QByteArray &bytes, qsizetype cut, qint64 keepLimit) {
    zd::EnexDataDiverter diverter(keepLimit);
    Diverted d;
    d.stream = diverter.filter(bytes.left(cut));
    d.stream += diverter.filter(bytes.mid(cut));
    while (auto r = diverter.take())
        d.records.push_back(*r);
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zd::fuzz::silenceLogs();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The diverter keeps no state that depends on where a chunk ends.
    const qint64 keepLimit = 512;
    const Diverted whole = divert(bytes, bytes.size(), keepLimit);
    const Diverted split = divert(bytes, size ? qsizetype(data[0]) % (bytes.size() + 1) : 0, keepLimit);
    check(whole.stream == split.stream, "the diverted stream depends on the chunks");
    check(whole.records.size() == split.records.size(), "the records depend on the chunks");
    for (size_t i = 0; i < whole.records.size(); ++i) {
        const auto &a = whole.records[i];
        const auto &b = split.records[i];
        check(a.length == b.length && a.dropped == b.dropped && a.bytes == b.bytes, "a record depends on the chunks");
        check(a.dropped ? a.bytes.isEmpty() : a.bytes.size() == a.length, "a record's bytes do not match its length");
        (void)zd::decodeEnexText(a.bytes);
    }
    (void)zd::decodeEnexText(bytes);

    QTemporaryDir dir;
    if (!dir.isValid())
        return 0;
    const QString path = dir.filePath(QStringLiteral("fuzz.enex"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 0;
    }
    zd::EnexLimits limits;
    limits.maxNoteBytes = 1 << 20;
    limits.maxBase64Chars = 1 << 18;
    limits.maxDecodedBytes = 1 << 17;
    limits.maxDepth = 32;
    std::optional<int> scanned;
    try {
        zd::EnexXmlReader reader(path, limits);
        scanned = reader.scan().count;
    } catch (const std::exception &) {
    }
    int read = 0;
    bool failed = false;
    try {
        zd::EnexXmlReader reader(path, limits);
        while (auto tree = reader.nextNote()) {
            ++read;
            check(!tree->elements.empty(), "a note without its element");
            for (const zd::EnexElement &e : tree->elements)
                for (int c : e.children)
                    check(c > 0 && size_t(c) < tree->elements.size(), "a child index outside the note");
            const zd::RawEnexNote raw = zd::EnexSource::extractRaw(*tree, limits);
            check(raw.failureKey.has_value() || !tree->truncated, "a truncated note extracted");
            (void)zd::serializeEnexNote(*tree);
        }
    } catch (const std::exception &) {
        failed = true;
    }
    if (scanned)
        check(!failed && read == *scanned, "the reading disagrees with the scan");
    return 0;
}
