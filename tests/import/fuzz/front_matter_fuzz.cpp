// Bytes read as a Markdown file's front matter: the tags are trimmed, without leading "#",
// never empty and never repeated; the body is the end of the text; the one-line values read
// only when there is a front matter.
#include "support/fuzz/fuzz_support.h"
#include "import/import_text.h"
#include "import/markdown_front_matter.h"
#include "import/other_apps/notes/sources/front_matter_scalars.h"

#include <QSet>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using zd::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto fm = zd::parseImportFrontMatter(text);
    const QMap<QString, QString> scalars = zd::frontMatterScalars(text);
    if (!fm) {
        check(scalars.isEmpty(), "values read without a front matter");
        return 0;
    }
    QSet<QString> seen;
    for (const QString &tag : fm->tags) {
        check(!tag.isEmpty() && zd::importTrim(tag) == tag && !tag.startsWith(u'#'), "a tag that is not clean");
        check(!seen.contains(tag), "a tag twice");
        seen.insert(tag);
    }
    check(text.endsWith(fm->body), "the body is not the end of the text");
    const QString firstLine = fm->body.section(u'\n', 0, 0);
    check(fm->body.isEmpty() || !zd::importTrim(firstLine).isEmpty(), "the body starts with a blank line");
    for (auto it = scalars.cbegin(); it != scalars.cend(); ++it)
        check(it.key() == it.key().toLower(), "a key that is not lower case");
    (void)zd::firstTimestamp(scalars, {QStringLiteral("date"), QStringLiteral("created")});
    return 0;
}
