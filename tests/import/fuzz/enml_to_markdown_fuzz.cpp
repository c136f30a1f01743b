// Bytes read as an Evernote note body (ENML) with one known attachment, two note titles and
// two tasks: the conversion to Markdown either throws (and the plain-text form is taken, as the
// import does) or answers; both are the same when run again (but for the ids of attachments
// made from data addresses), and no checkbox token is left.
#include "support/fuzz/fuzz_support.h"
#include "import/other_apps/notes/sources/enex_source.h"
#include "import/other_apps/notes/sources/export_tree.h"
#include "import/other_apps/notes/sources/markdown_rewrite.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

using zd::fuzz::check;

QString convert(const QString &enml, bool *threw) {
    zd::MarkdownRewriteOptions options;
    options.inlineImagePrefix = QStringLiteral("evernote_inline");
    zd::MarkdownRewriteContext ctx(QStringLiteral("enex"), {}, zd::ExportTree::empty(QStringLiteral("enex")), options);
    const QHash<QString, QString> md5{{QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("m_fimage.png")}};
    const QSet<QString> titles{QStringLiteral("Recipes"), QStringLiteral("x")};
    std::vector<zd::RawEnexTask> tasks(2);
    tasks[0].title = QStringLiteral("call");
    tasks[0].groupId = QStringLiteral("g1");
    tasks[0].dueDate = QStringLiteral("20240102T000000Z");
    tasks[0].dueDateOnly = true;
    tasks[1].title = QStringLiteral("write");
    tasks[1].completed = true;
    int clones = 0;
    try {
        *threw = false;
        return zd::EnexSource::enmlToMarkdown(
            enml, md5, titles, [](QLatin1String) {}, tasks, ctx,
            [&clones](const QString &id) { return id + QStringLiteral("#copy") + QString::number(++clones); });
    } catch (const std::exception &) {
        *threw = true;
        return zd::EnexSource::enmlToPlainText(enml);
    }
}

// Attachments made from data addresses get fresh ids each run.
QString withoutIds(QString md) {
    static const QRegularExpression id(QStringLiteral("att://[^)\\s\"]*"));
    return md.replace(id, QStringLiteral("att://#"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zd::fuzz::silenceLogs();
    const QString enml = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    bool threw = false, threwAgain = false;
    const QString md = convert(enml, &threw);
    check(withoutIds(convert(enml, &threwAgain)) == withoutIds(md) && threw == threwAgain,
          "the conversion is not repeatable");
    if (!threw && !enml.contains(QLatin1String("daveruznotes"), Qt::CaseInsensitive))
        check(!md.contains(QLatin1String("daveruznotesTODO")), "a checkbox token was left in the Markdown");
    return 0;
}
