#pragma once
// The import source for myBase HTML exports: an HTML tree with its navigation page, a
// help-project layout with its table of contents, or one page that holds every item. Each
// item page or section becomes one imported note.
#include "import/other_apps/notes/note_import_source.h"
#include "import/other_apps/notes/sources/export_tree.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace zd {

class MarkdownRewriteContext;

class MybaseHtmlSource final : public NoteImportSource {
public:
    // Lower-cased relative path of a page to the item title the navigation gives it.
    using TitleMap = QHash<QString, QString>;
    // The "att://" URL of an entry, named after the item's attachment list.
    using AttachmentFn = std::function<QString(const ExportEntryPtr &)>;

    enum class Layout { htmlTree, chm };

    // One entry of the navigation.
    struct Item {
        int level = 0;
        QString title;
        std::optional<QString> href;
        QStringList attachNames;
        QStringList folderPath;
        bool isEmptyLeaf = false;
        std::optional<QString> emptyKey;
    };

    bool mightHandle(const QString &path) const override;
    QCoro::Task<NoteImportDetectionPtr> detect(const QString &path) const override;

    static bool isSinglePageFile(const QString &path);
    static std::optional<std::vector<Item>> parseNav(const QString &html);
    static std::vector<Item> parseHhc(const QString &text);
    static void assignFolders(std::vector<Item> &items);
    static std::unique_ptr<ImportedNoteStream> read(ExportTreePtr tree, Layout layout, std::vector<Item> items,
                                                   std::optional<qint64> navTimeMs);
    static QCoro::Task<ImportedNote> readItem(ExportTreePtr tree, Layout layout, Item item, TitleMap titleMap);
    static QString importKey(Layout layout, const Item &item);
    static bool isPage(const QString &path);
    static QMap<QString, QString> originalNames(const ExportTree &tree, const ExportEntry &page,
                                                const QStringList &attachNames);
    static std::optional<QString> itemCode(const QString &fileName);
    static QString escapeLinkText(const QString &text);
    static QCoro::Task<NoteImportDetectionPtr> detectSinglePage(QString file);
    static const QRegularExpression &singlePageSplit();

    // One item page of a site export as Markdown; throws when the page cannot be read or
    // converted. `ctx` must outlive the task.
    static QCoro::Task<QString> pageToMarkdown(ExportTreePtr tree, ExportEntryPtr page, MarkdownRewriteContext &ctx,
                                               QString itemTitle, TitleMap titleMap, AttachmentFn attachment);
    // One section of a single-page export; a failure counts "unreadable" and gives no body.
    static QString sectionToMarkdown(const QString &sectionHtml, const QString &sectionTitle, MarkdownRewriteContext &ctx);
};

} // namespace zd
