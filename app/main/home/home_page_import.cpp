/*
 * Turns files from the picker, a drop or a given path into notes of the open vault. The picker and
 * drop entries pass gate(), then runImport() opens the progress dialog and drives runBody(), which
 * sends archives and other apps' exports to NoteImportFlow and other files through
 * parseImportFile(), createImportedNote() and writeImportedAttachments(). After the files, the
 * library is reloaded before the derived index is updated. The dialog and the run share an event
 * stream and a cancel flag. importNotesFromPath() takes one file without any dialog and raises
 * what fails.
 */
#include "main/home/home_page_import.h"
#include "services/files/file_service.h"
#include "l10n/app_localizations.h"

#include "core/derived/derived_service.h"
#include "core/tags/tag_hierarchy_transfer.h"
#include "import/docx_to_markdown.h"
#include "import/imported_note_writer.h"
#include "import/markdown_front_matter.h"
#include "import/other_apps/notes/note_import_flow.h"
#include "import/other_apps/notes/note_import_registry.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/vault/attachment_ids.h"
#include "services/vault/auto_lock_activity.h"
#include "core/tags/tag_service.h"
#include "services/vault/encrypted_repo.h"
#include "ui/common/movable_dialog.h"
#include "utils/date_display.h"
#include "utils/errors.h"
#include "views/import/import_progress_dialog.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"

#include <QToolButton>

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace zd {

namespace {

// The texts are fetched at each use and not kept, so they come from the localization in force at
// that moment.
QString couldNotRead() { return importTexts()->home_import_could_not_read_this_file(); }
QString noContent() { return importTexts()->home_import_file_has_no_readable_content(); }
QString openVaultFirst() { return importTexts()->home_import_please_open_a_vault_first(); }
QString unlockPrompt() {
    return importTexts()->home_import_enter_vault_password_to_import();
}
QString notRecognized() {
    return importTexts()->home_import_not_a_notes_export_this();
}

// An outcome with `failure` set has no content; callers test `failure` before they read `content`.
ImportParseOutcome failed(const QString &title, const QString &reason) {
    ImportParseOutcome out;
    out.title = title;
    out.failure = reason;
    return out;
}

// Cuts the last extension alone: "report.v2.docx" gives "report.v2". A name whose sole dot comes
// first, such as ".notes", stays whole, so the title is not empty.
QString baseTitle(const QString &path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

// Keeps a reference, so the page state must outlive this object.
HomePageImport::HomePageImport(HomePageState &state) : m_state(state) {}

void installImportSaveDialog(QWidget *parent) {
    // The picker stays installed after this call and may be used when the parent is gone; the
    // guarded pointer then gives the dialog no parent.
    const QPointer<QWidget> owner = parent;
    setPluginSavePathPicker([owner](QString title, QString suggested, QStringList extensions)
                                -> QCoro::Task<std::optional<QString>> {
        // The extensions become one filter: "md" and "zip" give "*.md *.zip".
        QStringList patterns;
        for (const QString &ext : extensions)
            patterns.append(QStringLiteral("*.") + ext);
        const QString path = QFileDialog::getSaveFileName(owner, title, suggested, patterns.join(QLatin1Char(' ')));
        if (path.isEmpty())
            co_return std::nullopt;
        co_return path;
    });
}

QString importNoFilesFoundText() {
    return importTexts()->home_import_no_supported_files_found_in();
}

QToolButton *makeImportButton(HomePageImport &imports, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("importButton"));
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    button->setFont(MaterialIcons::font(18));
    button->setText(MaterialIcons::text(0xF090)); // download
    button->setToolTip(importTexts()->home_import_import_documents());
    // The click handler keeps a bare pointer, so `imports` must outlive the button.
    HomePageImport *target = &imports;
    QObject::connect(button, &QToolButton::clicked, button, [target] {
        // A click while an import runs is ignored, so the button does not start a second run
        // beside it.
        if (target->running())
            return;
        runDetachedTask(target->importDocumentsFlow(), QStringLiteral("[Import] documents flow"));
    });
    return button;
}

const QStringList &HomePageImport::imageExtensions() {
    // Lower case and with the dot, the form extensionOf() answers, so that a plain contains() can
    // compare them.
    static const QStringList list{QStringLiteral(".png"),  QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                  QStringLiteral(".gif"),  QStringLiteral(".webp"), QStringLiteral(".bmp"),
                                  QStringLiteral(".svg")};
    return list;
}

const QStringList &HomePageImport::supportedDocumentExtensions() {
    // Only the formats a converter exists for; Office slides, PDF, HTML pages and TeX join
    // the list with their converters.
    static const QStringList list = [] {
        QStringList l{QStringLiteral(".docx"), QStringLiteral(".txt"), QStringLiteral(".md"),
                      QStringLiteral(".markdown"), QStringLiteral(".csv"), QStringLiteral(".tsv")};
        // A text format is listed when it has a code fence language. parseImportFile() makes the
        // same test, so the list and the parser agree on these formats.
        for (const char *ext : {".json", ".yaml", ".yml", ".xml", ".toml", ".ini", ".cfg", ".conf", ".log", ".py",
                                ".js", ".mjs", ".cjs", ".ts", ".dart", ".java", ".c", ".h", ".cpp", ".cc", ".cxx",
                                ".hpp", ".cs", ".go", ".rs", ".rb", ".php", ".swift", ".kt", ".kts", ".sh", ".bash",
                                ".bat", ".ps1", ".sql", ".r", ".lua", ".scala", ".pl"})
            if (codeFenceLanguageForExt(QString::fromLatin1(ext)))
                l.append(QString::fromLatin1(ext));
        l += imageExtensions();
        return l;
    }();
    return list;
}

QStringList HomePageImport::pickerExtensions() {
    QStringList out;
    // Pickers want extensions without the dot: ".docx" becomes "docx".
    for (const QString &ext : supportedDocumentExtensions())
        out.append(ext.mid(1));
    // Archives and other apps' exports are offered beside the documents; runBody() sends them to
    // the notes import and not to the document parser.
    out << QStringLiteral("zip") << QStringLiteral("enex") << QStringLiteral("bear2bk");
    return out;
}

// Answers the last extension in lower case with its dot: "Plan.v2.DOCX" gives ".docx". "README"
// and ".env" give an empty string, because a dot at the start does not begin an extension.
QString HomePageImport::extensionOf(const QString &fileName) {
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return QString();
    return name.mid(dot).toLower();
}

// These two get a message of their own in parseImportFile() instead of the one for unknown types.
bool HomePageImport::isLegacyOfficeFormat(const QString &extension) {
    return extension == QLatin1String(".doc") || extension == QLatin1String(".ppt");
}

// A file passes by its extension or because a registered notes importer may handle it. The second
// test is a first guess; the import itself can still find the file not recognized.
bool HomePageImport::isSupportedImportFile(const QString &path) {
    if (supportedDocumentExtensions().contains(extensionOf(path)))
        return true;
    return NoteImportRegistry::instance().mightHandle(path);
}

// Malformed bytes do not stop an import: the bytes 61 FF 62 read as "a", U+FFFD, "b". A file that
// cannot be opened raises, which parseImportFile() turns into a failure.
QString HomePageImport::readTextLenient(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(file.errorString());
    const QByteArray bytes = file.readAll();
    QString text = QString::fromUtf8(bytes); // malformed sequences become U+FFFD
    // A byte order mark left at the start would stand before the front matter or the first table
    // cell.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Answers either content or a failure text and writes nothing to the vault. Exceptions inside the
// conversion are logged and become the general "could not read" failure, so one bad file does not
// end a run over several.
QCoro::Task<ImportParseOutcome> HomePageImport::parseImportFile(QString path) {
    const QString title = baseTitle(path);
    const QString ext = extensionOf(path);
    // Directories and missing paths stop here, before the extension is looked at.
    if (!QFileInfo(path).isFile())
        co_return failed(title, couldNotRead());
    if (isLegacyOfficeFormat(ext))
        co_return failed(title, importTexts()->home_import_legacy_doc_ppt_format_is());
    ImportParseOutcome out;
    out.title = title;
    try {
        QString body;
        if (imageExtensions().contains(ext)) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                throw IoError(f.errorString());
            QByteArray bytes = f.readAll();
            if (bytes.isEmpty())
                co_return failed(title, noContent());
            // An image becomes a note whose whole body is a link to a fresh resource id. The bytes
            // travel under that same id, and writeImportedAttachments() later saves them by it;
            // with different names the link would find nothing.
            const QString resource = newAttachmentResourceId(QFileInfo(path).fileName());
            body = QStringLiteral("![](att://") + resource + QStringLiteral(")");
            out.images.append(ExtractedImage{resource, std::move(bytes)});
        } else if (ext == QLatin1String(".md") || ext == QLatin1String(".markdown")) {
            const QString text = readTextLenient(path);
            // The tags of the front matter travel apart from the text, and the block itself is
            // left out of the body.
            if (const std::optional<MarkdownFrontMatter> fm = parseImportFrontMatter(text)) {
                out.frontMatterTags = fm->tags;
                body = fm->body;
            } else {
                body = text;
            }
        } else if (ext == QLatin1String(".txt")) {
            body = readTextLenient(path);
            // Tells the note writer to take the body as plain text and not as Markdown.
            out.plainText = true;
        } else if (ext == QLatin1String(".csv") || ext == QLatin1String(".tsv")) {
            // Both table formats share one converter; the flag tells it that the file is a .tsv.
            DocumentParseResult r = convertCsvToMarkdown(readTextLenient(path), ext == QLatin1String(".tsv"));
            body = r.markdown;
            out.images = r.images;
        } else if (ext == QLatin1String(".docx")) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                throw IoError(f.errorString());
            const std::optional<DocumentParseResult> r = parseDocxToMarkdown(f.readAll());
            // Tested before the general check below, so an empty Word file gets its own message.
            if (!r || r->markdown.trimmed().isEmpty())
                co_return failed(title, importTexts()->home_import_word_content_is_empty_or());
            body = r->markdown;
            out.images = r->images;
        } else if (const std::optional<QString> language = codeFenceLanguageForExt(ext)) {
            DocumentParseResult r = convertTextToCodeBlock(readTextLenient(path), *language);
            body = r.markdown;
        } else {
            co_return failed(title, importTexts()->home_import_this_file_type_is_not());
        }
        // Whitespace alone counts as no content. An image file passes, since its body holds the
        // link.
        if (body.trimmed().isEmpty())
            co_return failed(title, noContent());
        out.content = body;
        co_return out;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[Import] Failed to parse " + path + ": " + errorMessage(e);
    }
    co_return failed(title, couldNotRead());
}

// A folder without a session does not count as open, because writing a note needs the session's
// store and tags.
bool HomePageImport::vaultOpen() const { return m_state.vaultFolder().has_value() && m_state.session(); }

// Writes one note and answers its id, or none when no vault is open; a failed write raises.
// `onDegraded` is handed on to the writer.
QCoro::Task<std::optional<QString>> HomePageImport::createImportedNote(QString title, QString body,
                                                                        QStringList frontMatterTags, bool plainText,
                                                                        QStringList inheritTags,
                                                                        std::function<void()> onDegraded) {
    if (!vaultOpen())
        co_return std::nullopt;
    // A blank title is replaced by the current date and time with " (Imported)" after it.
    QString name = title.trimmed();
    if (name.isEmpty())
        name = dateTimeText(QDateTime::currentDateTime()) + QStringLiteral(" (Imported)");
    QStringList tags;
    for (const QString &tag : inheritTags)
        if (!tag.trimmed().isEmpty())
            tags.append(tag);
    // The default tag depends on the inherited tags alone. A note with front matter tags but
    // nothing inherited therefore gets both the default tag and its own.
    if (tags.isEmpty())
        tags.append(importTexts()->home_import_imported());
    if (!frontMatterTags.isEmpty()) {
        VaultSession *open = m_state.session();
        QCoro::Task<QStringList> merging = importTagsFromMarkdownFrontMatter(frontMatterTags, open ? &open->tags() : nullptr);
        const QStringList names = co_await merging;
        // Skips names already present: inherited "Work" with merged names "Work" and "Ideas" gives
        // "Work", "Ideas".
        for (const QString &n : names)
            if (!tags.contains(n))
                tags.append(n);
    }
    // Asked for again instead of reusing `open`, as the vault may have closed while the tags were
    // merged.
    VaultSession &session = requireSession(m_state.session());
    QCoro::Task<QString> writing = writeImportedNotePrimaryJson(session.store(), session.tags(), body,
                                                                std::move(onDegraded), plainText, tags, name);
    const QString id = co_await writing;
    co_return id;
}

// Saves the images under the names the body links to. A failed one is logged and the others still
// follow, so the note stays even when a picture is missing.
QCoro::Task<void> HomePageImport::writeImportedAttachments(QString noteId, QList<ExtractedImage> images) {
    for (const ExtractedImage &image : images) {
        try {
            QCoro::Task<QString> saving = FileService::instance().repo().saveAttachment(image.bytes, noteId, image.name);
            co_await saving;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[Import] Failed to write attachment " + image.name + ": " + errorMessage(e);
        }
    }
}

QCoro::Task<void> HomePageImport::indexImportedNotes(QStringList noteIds) {
    DerivedService &derived = DerivedService::instance();
    if (!derived.isInitialized() || noteIds.isEmpty())
        co_return;
    // A large import rebuilds the whole index once instead of updating note by note: 500 notes
    // mean 500 updates, 501 mean one rebuild.
    if (noteIds.size() > 500) {
        try {
            co_await derived.rebuildAll();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[Import] derived index rebuild failed: " + errorMessage(e);
        }
        co_return;
    }
    // Failures are caught per note, so one that cannot be indexed does not keep the rest out.
    for (const QString &id : noteIds) {
        try {
            co_await derived.updateNote(id);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[Import] derived index update failed for " + id + ": " + errorMessage(e);
        }
    }
}

// Imports one file without a notice or progress dialog and answers 1. Problems are raised with the
// localized text, so the caller decides how to show them.
QCoro::Task<int> HomePageImport::importNotesFromPath(QString path) {
    if (!vaultOpen())
        throw StateError(openVaultFirst());
    co_await requireSession(m_state.session()).store().ensureUnlocked(unlockPrompt());
    if (!QFileInfo::exists(path))
        throw StateError(couldNotRead());
    const ImportParseOutcome outcome = co_await parseImportFile(path);
    if (outcome.failure)
        throw StateError(*outcome.failure);
    QCoro::Task<std::optional<QString>> creating =
        createImportedNote(outcome.title, *outcome.content, outcome.frontMatterTags, outcome.plainText);
    // None here means that the vault closed after the first check.
    const std::optional<QString> id = co_await creating;
    if (!id)
        throw StateError(couldNotRead());
    if (!outcome.images.isEmpty())
        co_await writeImportedAttachments(*id, outcome.images);
    // The index and the library are loaded again before the derived index is updated, in the same
    // order as in runBody().
    co_await requireSession(m_state.session()).store().index().loadIndex();
    co_await m_state.scan();
    const QStringList written{*id};
    co_await indexImportedNotes(written);
    co_return 1;
}

QCoro::Task<void> HomePageImport::showImportNotice(QString message) {
    // Without a window the message goes to the log and the caller continues.
    if (!m_view) {
        qWarning().noquote() << "[Import] notice without a view:" << message;
        co_return;
    }
    DialogBuilder builder = [message](QWidget *parent) -> QWidget * {
        auto *box = new QWidget(parent);
        box->setObjectName(QStringLiteral("importNotice"));
        box->setAutoFillBackground(true);
        box->setMinimumWidth(300);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(20, 18, 20, 16);
        auto *title = new QLabel(importTexts()->home_import_hint(), box);
        QFont f = title->font();
        f.setPixelSize(17);
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        v->addWidget(title);
        auto *text = new QLabel(message, box);
        text->setObjectName(QStringLiteral("importNoticeMessage"));
        text->setWordWrap(true);
        v->addWidget(text);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *ok = new QPushButton(importTexts()->home_import_ok(), box);
        ok->setObjectName(QStringLiteral("importNoticeOk"));
        // Popping the route ends the dialog, and with it the wait at the end of this coroutine.
        QObject::connect(ok, &QPushButton::clicked, box, [box] { DialogRoute::pop(box); });
        row->addWidget(ok);
        v->addLayout(row);
        return box;
    };
    const FixedDialogOptions options;
    QCoro::Task<std::optional<QVariant>> showing = showFixedDialog(m_view, std::move(builder), options);
    co_await showing;
}

// Answers true when notes can be written now. On false the user has been told why, except when no
// vault is open and the caller asked for silence.
QCoro::Task<bool> HomePageImport::gate(bool silentWithoutVault) {
    if (!vaultOpen()) {
        if (!silentWithoutVault)
            co_await showImportNotice(openVaultFirst());
        co_return false;
    }
    // A coroutine cannot await inside a catch block, so the handler sets a flag and the notice is
    // awaited after it.
    bool unlocked = true;
    try {
        co_await requireSession(m_state.session()).store().ensureUnlocked(unlockPrompt());
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Import] unlock before import failed:" << errorMessage(e);
        unlocked = false;
    }
    if (!unlocked) {
        co_await showImportNotice(importTexts()->home_import_not_unlocked_import_canceled());
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> HomePageImport::importDocumentsFlow(QStringList inheritTags) {
    if (!vaultOpen()) {
        // Shown without waiting for it.
        auto notice = showImportNotice(openVaultFirst());
        // A QCoro task starts when it is called and runs on after its handle is gone, so the
        // notice stays up while this flow ends.
        Q_UNUSED(notice);
        co_return;
    }
    const bool unlocked = co_await gate(false);
    if (!unlocked)
        co_return;
    std::optional<QStringList> files;
    bool pickerFailed = false;
    try {
        // A picker set on the object replaces Qt's own dialog. With either one, none or an empty
        // list means that the user cancelled.
        if (m_picker) {
            QCoro::Task<std::optional<QStringList>> picking = m_picker(pickerExtensions());
            files = co_await picking;
        } else {
            QStringList patterns;
            for (const QString &ext : pickerExtensions())
                patterns.append(QStringLiteral("*.") + ext);
            const QStringList chosen = QFileDialog::getOpenFileNames(
                m_view, importTexts()->home_import_import(), QString(),
                importTexts()->home_import_documents() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")"));
            if (!chosen.isEmpty())
                files = chosen;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Import] file picker failed:" << errorMessage(e);
        // Remembered for after the catch block, where the notice can be awaited.
        pickerFailed = true;
    }
    if (pickerFailed) {
        co_await showImportNotice(importTexts()->home_import_dialog_launch_failed_filename_contains());
        co_return;
    }
    if (!files || files->isEmpty())
        co_return;
    // Folders inside an export are nested, and the current note stays open after the import.
    co_await runImport(*files, inheritTags, true, false);
}

QCoro::Task<void> HomePageImport::importFilesFromDrop(QStringList files, QStringList inheritTags) {
    // A drop without an open vault is ignored silently, while a refused unlock still shows its
    // notice.
    const bool unlocked = co_await gate(true);
    if (!unlocked)
        co_return;
    // Unlike the picker's import, a drop opens the first imported note when it is done.
    co_await runImport(files, inheritTags, true, true);
}

// Handles the files one after another and collects notes, failures and notices for one closing
// event. A file that fails is recorded and the loop goes on. The first note's id goes back through
// `firstId`, which the caller reads after the run.
QCoro::Task<void> HomePageImport::runBody(QStringList files, QStringList inheritTags, bool nestFolders,
                                          std::shared_ptr<bool> cancelled, std::shared_ptr<ImportProgressStream> stream,
                                          std::shared_ptr<std::optional<QString>> firstId) {
    const int total = int(files.size());
    QStringList imported;
    QList<ImportFailure> failures;
    QStringList notices;
    QStringList ids;
    int degraded = 0;
    bool pluginTip = false;
    {
        ImportProgress start;
        start.total = total;
        // An opening event with nothing done yet gives the dialog its total before the first file
        // is touched.
        stream->send(start);
    }
    for (int i = 0; i < total; ++i) {
        const QString path = files[i];
        const QString name = QFileInfo(path).fileName();
        {
            ImportProgress e;
            e.total = total;
            // Counts the files already behind: with three files, the second one starts at 1 of 3.
            e.done = i;
            e.currentTitle = name;
            stream->send(e);
        }
        const QString ext = extensionOf(path);
        // A .zip goes to the notes import even when no registered importer claims it. If its
        // content is not recognized either, it is reported as such below.
        const bool notesExport = ext == QLatin1String(".zip") || NoteImportRegistry::instance().mightHandle(path);
        if (notesExport) {
            NoteImportFlow::Request request;
            request.path = path;
            request.fileIndex = i;
            request.fileName = name;
            request.fileCount = total;
            request.inheritTags = inheritTags;
            // Reads the flag shared with the progress dialog, so a cancel pressed during a long
            // export is seen at the flow's next check.
            request.isCancelled = [cancelled] { return *cancelled; };
            request.nestFolders = nestFolders;
            request.progress = [stream](const ImportProgress &e) { stream->send(e); };
            NoteImportFlowResult result;
            QString error;
            try {
                VaultSession &session = requireSession(m_state.session());
                QCoro::Task<NoteImportFlowResult> importing = NoteImportFlow::tryImport(
                    std::move(request), NoteImportFlow::defaultServices(session.store(), session.tags()));
                result = co_await importing;
            } catch (const std::exception &e) {
                error = errorMessage(e);
            }
            if (!error.isEmpty()) {
                qWarning().noquote() << "[Import] notes export" << name << "failed:" << error;
                failures.append(ImportFailure{name, couldNotRead()});
                continue;
            }
            // The flow ran without error but knows no such export; this gets a different message
            // from a file that could not be read.
            if (!result.recognized) {
                failures.append(ImportFailure{name, notRecognized()});
                continue;
            }
            // Set once for the whole run, by whichever file brings the first note.
            if (!result.noteIds.isEmpty() && !*firstId)
                *firstId = result.noteIds.first();
            // One export can bring many notes and still list failures of its own, so both are
            // taken over.
            ids += result.noteIds;
            imported += result.titles;
            failures += result.failures;
            notices += result.tips;
            pluginTip = pluginTip || result.offerMybasePlugin;
            continue;
        }
        const ImportParseOutcome outcome = co_await parseImportFile(path);
        if (outcome.failure) {
            failures.append(ImportFailure{name, *outcome.failure});
            continue;
        }
        std::optional<QString> id;
        QString error;
        try {
            // The callback refers to a local counter; this works because the task is awaited
            // before the counter goes out of scope.
            QCoro::Task<std::optional<QString>> creating = createImportedNote(
                outcome.title, *outcome.content, outcome.frontMatterTags, outcome.plainText, inheritTags,
                [&degraded] { ++degraded; });
            id = co_await creating;
        } catch (const std::exception &e) {
            error = errorMessage(e);
        }
        if (!error.isEmpty())
            qWarning().noquote() << "[Import] note of" << name << "not written:" << error;
        // Covers both a raised error, already logged, and a vault that closed in between.
        if (!id) {
            failures.append(ImportFailure{name, couldNotRead()});
            continue;
        }
        co_await writeImportedAttachments(*id, outcome.images);
        if (!*firstId)
            *firstId = *id;
        ids.append(*id);
        imported.append(outcome.title);
    }
    // The notes are written by now, so a failed reload is logged and the summary still goes out.
    try {
        co_await requireSession(m_state.session()).store().index().loadIndex();
        co_await m_state.scan();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Import] library reload after import failed:" << errorMessage(e);
    }
    co_await indexImportedNotes(ids);
    if (degraded > 0)
        notices.append(NoteImportFlow::degradedTip(degraded));
    // The closing event counts failed files as done: three documents of which one failed give 3 of
    // 3, two titles and one failure.
    ImportProgress last;
    last.total = total;
    last.done = total;
    last.finished = true;
    last.imported = imported;
    last.failures = failures;
    last.detail = notices.join(QLatin1Char('\n'));
    if (pluginTip)
        last.tip = mybasePluginTip();
    stream->send(last);
    // Closed after the last event; runImport() looks at this to avoid sending a second one.
    stream->close();
}

// Runs one import from the first event until the user closes the dialog, then opens the first note
// if asked. The stream, the cancel flag and the first id are shared pointers, because the dialog's
// callbacks and the run both hold them.
QCoro::Task<void> HomePageImport::runImport(QStringList files, QStringList inheritTags, bool nestFolders, bool openFirst) {
    if (files.isEmpty())
        co_return;
    auto stream = std::make_shared<ImportProgressStream>();
    auto cancelled = std::make_shared<bool>(false);
    auto firstId = std::make_shared<std::optional<QString>>();
    m_running = true;
    std::optional<QCoro::Task<void>> dialog;
    const QPointer<QWidget> view = m_view;
    // Started but not awaited yet, so the dialog is on screen while the files are worked through.
    // Without a view the import runs with no dialog.
    if (view)
        dialog.emplace(ImportProgressDialog::show(view, [cancelled] { *cancelled = true; }, stream));
    std::exception_ptr failure;
    try {
        // Captures by reference, which holds because this coroutine's frame lives on while the
        // guarded body is awaited.
        auto body = [&]() { return runBody(files, inheritTags, nestFolders, cancelled, stream, firstId); };
        co_await AutoLockActivity::instance().guard(QStringLiteral("import"), body, true);
    } catch (...) {
        // Kept for after the try, so a failed run still waits for the dialog and resets the
        // running flag.
        failure = std::current_exception();
    }
    if (failure) {
        // The run stopped before its last event: the dialog still gets one, so Done closes it.
        qWarning().noquote() << "[Import] import run failed:" << errorMessage(failure);
        // If the run closed the stream before it failed, the dialog already has its closing event.
        if (!stream->isClosed()) {
            ImportProgress last;
            last.total = last.done = int(files.size());
            last.finished = true;
            // The file name is empty because the error belongs to the run and not to one file.
            last.failures.append(ImportFailure{QString(), errorMessage(failure)});
            stream->send(last);
            stream->close();
        }
    }
    if (dialog)
        co_await std::move(*dialog);
    // Reset after the dialog has closed, so the import button stays inactive while the summary is
    // still shown.
    m_running = false;
    // `view` is tested again because the window may have been destroyed during the import; the
    // library list can also be empty.
    if (openFirst && *firstId && view && !m_state.notes().isEmpty()) {
        std::shared_ptr<NoteEntry> target;
        for (const auto &note : m_state.notes())
            if (NoteEntry::idFromFile(note->file()) == **firstId) {
                target = note;
                break;
            }
        // When the new note is not in the list, for instance after a failed reload, the first
        // listed note is opened instead.
        if (!target)
            target = m_state.notes().first();
        co_await m_state.switchToNote(target);
    }
}

} // namespace zd
