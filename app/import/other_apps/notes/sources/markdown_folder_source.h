#pragma once
// The import source for folders and ZIP archives of Markdown notes written by other apps
// (Obsidian, Notion, Bear, Apple Notes, plain collections): which app wrote the export,
// which files become notes, their folder paths, and reading them into imported notes.
#include "import/other_apps/notes/note_import_source.h"
#include "import/other_apps/notes/sources/export_tree.h"
#include "import/other_apps/notes/sources/markdown_rewrite.h"

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QPair>

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

enum class NotesExportFlavor { markdown, obsidian, notion, appleNotes, bear, mybase };

QString notesExportFlavorSourceId(NotesExportFlavor flavor);
QString notesExportFlavorLabel(NotesExportFlavor flavor);

class MarkdownFolderSource : public NoteImportSource {
public:
    // One file (or myBase item) that becomes one note.
    struct Candidate {
        enum class Kind { markdown = 0, textbundle = 1, mybaseItem = 2, csvTable = 3 };
        ExportEntryPtr entry;              // the file holding the note's text
        std::optional<QString> bundleDir;  // for a Textbundle: its folder
        Kind kind = Kind::markdown;
        std::optional<QString> itemPath;   // for a myBase item: its folder
        std::vector<ExportEntryPtr> itemEntries;
        bool hasNoteFile = true;
    };
    using Candidates = std::vector<Candidate>;

    // The link-rewriting settings of one export, handed to every note's rewrite context.
    struct Dialect {
        bool bearSyntax = false;
        bool obsidianSyntax = false;
        std::optional<QSet<QString>> knownTitles;
        std::function<bool(const ExportEntry &)> isNoteEntry;
        std::function<ExportEntryPtr(const QString &)> resolveFallback;
    };

    // What myBase folder exports add to this source; set by the myBase reader when it is
    // linked in. Without it a myBase export yields no detection.
    struct MybaseHooks {
        std::function<QCoro::Task<void>(ExportTreePtr)> loadInfo;
        std::function<Candidates(const ExportTree &)> collectCandidates;
        std::function<QStringList(const ExportTree &, const Candidate &)> folderPathFor;
        std::function<bool(const ExportTree &)> isPluginExport;
        std::function<QString(const Candidate &)> itemName;
        // Built once per reading run from the candidates; handed to every readItem.
        std::function<std::shared_ptr<const void>(const ExportTree &, const Candidates &)> titleIndex;
        std::function<QCoro::Task<ImportedNote>(ExportTreePtr, NotesExportFlavor, Candidate, std::shared_ptr<const void>)> readItem;
    };
    static void setMybaseHooks(MybaseHooks hooks);
    static const MybaseHooks &mybaseHooks();

    bool mightHandle(const QString &path) const override;
    QCoro::Task<NoteImportDetectionPtr> detect(const QString &path) const override;

    // Detection.
    static NotesExportFlavor detectFlavor(const ExportTree &tree);
    static QCoro::Task<bool> looksLikeObsidian(ExportTreePtr tree);
    static Candidates collectCandidates(const ExportTree &tree, NotesExportFlavor flavor);
    static QStringList folderPathFor(const ExportTree &tree, const Candidate &candidate, NotesExportFlavor flavor);
    static std::optional<QString> textbundleDirOf(const QString &relPath);
    static bool inSkippedDir(const QString &relPath);
    static QString notionStrip(const QString &name);
    // A file name as myBase names its note files ("__defnote.x" reads as "defnote.x").
    static QString mybaseNoteName(const QString &fileName);
    static bool isMybaseNote(const QString &fileName);

    // Reading.
    static std::unique_ptr<ImportedNoteStream> read(ExportTreePtr tree, NotesExportFlavor flavor, Candidates candidates);
    static Dialect dialectFor(NotesExportFlavor flavor, const Candidates &candidates);
    static MarkdownRewriteContext rewriteContext(ExportTreePtr tree, NotesExportFlavor flavor,
                                                 const Candidate &candidate, const Dialect &dialect);
    static QString titleForEntry(const ExportEntry &entry, NotesExportFlavor flavor);
    static QString importKeyFor(const Candidate &candidate, NotesExportFlavor flavor, const QString &bearNoteId = {});
    static QCoro::Task<ImportedNote> readMarkdown(ExportTreePtr tree, NotesExportFlavor flavor, Candidate candidate,
                                                  Dialect dialect);
    static QCoro::Task<ImportedNote> readTextbundle(ExportTreePtr tree, NotesExportFlavor flavor, Candidate candidate,
                                                    Dialect dialect);
    static QCoro::Task<ImportedNote> readCsv(ExportTreePtr tree, NotesExportFlavor flavor, Candidate candidate);
    // Scalars of a JSON document in document order, a null value as a null QVariant.
    using JsonScalars = QList<QPair<QString, QVariant>>;
    static bool bearFlag(const QVariant &value);
    // Adds every scalar found at any depth under its key unless the key is there already.
    static void flattenJson(const nlohmann::ordered_json &value, JsonScalars &into);
};

} // namespace zd
