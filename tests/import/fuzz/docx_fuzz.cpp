// Bytes read as a Word document: the reader never throws; what it answers links only pictures
// it took out, each once, under a plain file name and with bytes; and it answers the same
// again for the same bytes.
#include "support/fuzz/fuzz_support.h"
#include "import/docx_to_markdown.h"

#include <QSet>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using zd::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zd::fuzz::silenceLogs();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    zd::DocxLimits limits;
    limits.maxXmlBytes = 4 << 20;
    limits.maxImageBytes = 1 << 20;
    limits.maxNodes = 1 << 18;
    const auto result = zd::parseDocxToMarkdown(bytes, limits);
    const auto again = zd::parseDocxToMarkdown(bytes, limits);
    check(result.has_value() == again.has_value(), "the reader is not repeatable");
    if (!result)
        return 0;
    check(again->markdown == result->markdown && again->images.size() == result->images.size(),
          "the reader is not repeatable");
    QSet<QString> names;
    for (const zd::ExtractedImage &image : result->images) {
        check(!image.bytes.isEmpty() && image.bytes.size() <= limits.maxImageBytes, "a picture without bytes or too large");
        check(!image.name.isEmpty() && !image.name.contains(u'/'), "a picture named with a folder");
        check(!names.contains(image.name), "a picture taken out twice");
        names.insert(image.name);
        check(result->markdown.contains(QStringLiteral("![](att://") + image.name + u')'), "a picture nothing links");
    }
    return 0;
}
