#pragma once
// The import source for myBase HTML exports: the item pages of an HTML site export and the
// sections of a single-page export, each into one imported note.
#include "import/other_apps/notes/sources/export_tree.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <functional>

namespace zd {

class MarkdownRewriteContext;

class MybaseHtmlSource {
public:
    // Lower-cased relative path of a page to the item title the navigation gives it.
    using TitleMap = QHash<QString, QString>;
    // The "att://" URL of an entry, named after the item's attachment list.
    using AttachmentFn = std::function<QString(const ExportEntryPtr &)>;

    // One item page of a site export as Markdown; throws when the page cannot be read or
    // converted. `ctx` must outlive the task.
    static QCoro::Task<QString> pageToMarkdown(ExportTreePtr tree, ExportEntryPtr page, MarkdownRewriteContext &ctx,
                                               QString itemTitle, TitleMap titleMap, AttachmentFn attachment);
    // One section of a single-page export; a failure counts "unreadable" and gives no body.
    static QString sectionToMarkdown(const QString &sectionHtml, const QString &sectionTitle, MarkdownRewriteContext &ctx);
};

} // namespace zd
