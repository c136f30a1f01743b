#pragma once
// What a myBase folder export tells about its items: the sidecars the system's own myBase
// export plug-in writes, item names, the index of item titles and myBase's internal
// "nyf://entry" links.
#include "import/other_apps/notes/sources/export_tree.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zd {

struct MybaseSidecar {
    QString title;
    QStringList labels;
    int missingAttachments = 0;
    std::optional<QString> noteFile;
    std::optional<qint64> created;
    std::optional<qint64> modified;

    // None when the top level is not an object; throws FormatError for text that is no JSON.
    static std::optional<MybaseSidecar> parse(const QString &text);
};

struct MybaseExportInfo {
    QMap<QString, MybaseSidecar> sidecars; // by the folder that holds them
    QSet<QString> itemDirs;
    QSet<QString> filledDirs;
    QList<QPair<QString, ExportEntryPtr>> emptyItems;
};

// The information stored for a tree, without keeping the tree alive; null for a tree of
// another flavour.
std::shared_ptr<const MybaseExportInfo> mybaseInfoOf(const ExportTree &tree);
void setMybaseInfo(const ExportTreePtr &tree, MybaseExportInfo info);
// The live myBase tree that holds `entry` (one of its files or empty items), or null.
ExportTreePtr mybaseTreeHolding(const ExportEntryPtr &entry);

// The title of the item in `folder` (the empty path for the root).
QString mybaseItemName(const ExportTree &tree, const QString &folder);
// The key under which titles and link texts are compared.
QString mybaseLinkKey(const QString &text);
// Link key to item title, built from the item folders in candidate order.
using MybaseTitleIndex = QHash<QString, QString>;
MybaseTitleIndex mybaseTitleIndex(const ExportTree &tree, const QStringList &itemFolders);
// The parameters of an "nyf://entry?..." link, or none for any other target.
std::optional<QMap<QString, QString>> nyfEntryQuery(const QString &target);

// A resolved myBase link: exactly one side is set.
struct NyfLinkTarget {
    std::optional<QString> title;
    ExportEntryPtr entry;
};
std::optional<NyfLinkTarget> resolveNyfLink(const ExportTree &tree, const QString &target, const QString &linkText,
                                            const MybaseTitleIndex &titleIndex);

} // namespace zd

#include "import/other_apps/notes/sources/markdown_folder_source.h"

namespace zd {

// Builds the export information of a myBase tree (sidecars, item folders, empty items).
QCoro::Task<void> loadMybaseInfo(ExportTreePtr tree);
MarkdownFolderSource::Candidates mybaseCandidates(const ExportTree &tree);
QStringList mybaseFolderPath(const ExportTree &tree, const MarkdownFolderSource::Candidate &candidate);
bool isDaveruzPluginExport(const ExportTree &tree);
// One item of a myBase folder export as an imported note.
QCoro::Task<ImportedNote> readMybase(ExportTreePtr tree, NotesExportFlavor flavor, MarkdownFolderSource::Candidate candidate,
                                     std::shared_ptr<const MybaseTitleIndex> titleIndex);
// Hands the folder source its myBase reader; call once before imports run.
void installMybaseFolderReader();

} // namespace zd
