#pragma once
// Imports one picked or dropped path as another notes app's export: detection, the import
// service inside the vault sink's batch, progress events for the import dialog, and the
// result turned into short sentences and failure rows.
#include "import/other_apps/notes/note_import_registry.h"
#include "import/other_apps/notes/note_import_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class EncryptedRepo;
class TagService;

struct ImportFailure {
    QString name;   // the file name or note title
    QString reason; // shown beside it
};

// One event of an import run's progress stream.
struct ImportProgress {
    int total = 0;
    int done = 0;
    QString currentTitle;
    bool finished = false;
    QStringList imported;
    QList<ImportFailure> failures;
    QString detail;
    bool cancellable = false;
    std::optional<ImportResultTip> tip;
};

using ImportProgressSink = std::function<void(const ImportProgress &)>;

struct NoteImportFlowResult {
    bool recognized = false;
    QStringList noteIds;
    QStringList titles;
    QList<ImportFailure> failures;
    QStringList tips;
    bool offerMybasePlugin = false;
};

class NoteImportFlow {
public:
    static constexpr int kLargeImportNotes = 200;
    static constexpr qint64 kLargeImportBytes = 104'857'600;

    struct Request {
        QString path;
        int fileIndex = 0;
        QString fileName;
        int fileCount = 1;
        QStringList inheritTags;
        std::function<bool()> isCancelled;
        bool nestFolders = true;
        ImportProgressSink progress;
    };

    // The parts of a run; the defaults are the application's (registry, vault sink,
    // transcoder, tag hierarchy).
    struct Services {
        const NoteImportRegistry *registry = nullptr;
        std::function<std::unique_ptr<NoteImportSink>()> makeSink;
        NoteImportService::Transcoder transcoder;
        NoteImportService::TagPaths tagPaths;
    };
    static Services defaultServices(EncryptedRepo &store, TagService &tags);

    static QCoro::Task<NoteImportFlowResult> tryImport(Request request, Services services);

    static QCoro::Task<std::optional<QByteArray>> defaultTranscoder(QString fileName, QByteArray bytes);
    static QCoro::Task<QStringList> defaultTagPaths(QStringList paths, TagService *tags);

    // "Recognized as a … export with N notes".
    static QString detectionMessage(const QString &name, int count);
    // The result sentences of an outcome, in their fixed order.
    static QStringList tipsFor(const NoteImportOutcome &outcome);
    static QString failureReason(const QString &reason);
    // "Formatting could not be read in N places; the text was kept as plain text".
    static QString degradedTip(int count);
};

} // namespace zd
