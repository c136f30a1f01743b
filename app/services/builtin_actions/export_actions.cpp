/*
 * Three coroutine handlers do the work, and exportActions wraps them in action definitions. Export
 * and import pass the real job to host callbacks found in the workspace context, while the package
 * action awaits an injected reader and turns what it gets into JSON. Expected problems come back
 * as failed results; what the awaited work throws is caught, sanitized, logged and answered as a
 * failure too. The previews read the same parameters as the handlers and change nothing. The
 * format and file-name functions stand apart from the actions and share no state with them.
 */
#include "services/builtin_actions/export_actions.h"

#include "core/actions/action_executor.h"
#include "core/actions/workspace_context.h"
#include "services/builtin_actions/decoration_params.h"
#include "services/builtin_actions/action_vault.h"
#include "services/builtin_actions/note_package_reader.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Counted in UTF-16 code units, as QString sizes are. The number and the extension come on top:
// the longest docx name is 120 + 7 for " (1000)" + 5 for ".docx" = 132.
constexpr qsizetype kMaxStemLength = 120;
// Bounds the search in claimFreeExportPath; the last name tried ends in " (1000)".
constexpr int kMaxNameAttempts = 1000;

// A missing key, an explicit null and parameters that are no object all give the fallback. An
// empty string is a value and is returned as it is, so {"format": ""} does not become "pdf". Any
// other type throws, as with {"format": 3}; the handlers call this outside their try blocks, so
// that error reaches whoever awaits the task instead of becoming a failed result.
QString exportTextParam(const Json &params, const char *key, const QString &fallback) {
    if (!params.is_object())
        return fallback;
    const auto it = params.find(key);
    if (it == params.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw FormatError(QStringLiteral("Parameter \"") + QString::fromLatin1(key) + QStringLiteral("\" must be a string."));
    return fromStd(it->get<std::string>());
}

// Rethrows the stored exception to get back at its type; one that does not derive from
// std::exception has no text to read and gets a fixed one. The pointer must not be null, which the
// callers check first.
QString exportErrorText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return ActionExecutor::sanitizeError(errorMessage(e));
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Splits at both kinds of slash whatever the platform, so "C:\in\a.md" gives "a.md" on Linux too.
// A path that ends in a separator gives the empty string.
QString fileNameOf(const QString &path) {
    const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    return parts.isEmpty() ? QString() : parts.last();
}

// The note id a call of export_note means: "current" is the open note.
QString exportNoteId(const Json &params, const WorkspaceContext &context) {
    // Empty when the parameter is missing, and also for "current" while no note is open;
    // exportNote answers both with the same failure. A missing id is not taken to mean the open
    // note.
    QString id = exportTextParam(params, "noteId", QString());
    if (id == QLatin1String("current"))
        id = context.currentNoteId.value_or(QString());
    return id;
}

// Only the open note can be shown by its title, which the context carries; any other note appears
// under the id that was passed.
QCoro::Task<ActionPreview> exportPreview(SharedJson params, WorkspaceContext context) {
    QString name = exportTextParam(params.get(), "noteId", QString());
    if (name == QLatin1String("current"))
        name = context.currentNoteTitle.value_or(QStringLiteral("current note"));
    // The default must match the one in exportNote, or the user would approve another format than
    // the one that runs. Upper case is for display only.
    const QString format = exportTextParam(params.get(), "format", QStringLiteral("pdf")).toUpper();
    ActionPreview p;
    p.description = QStringLiteral("Export \"") + name + QStringLiteral("\" as ") + format +
                    QStringLiteral(" to Downloads folder.");
    p.descriptionZh = QStringLiteral("将「") + name + QStringLiteral("」导出为 ") + format + QStringLiteral(" 到下载文件夹。");
    co_return p;
}

// Parameters are taken by value because a coroutine keeps its own copies in its frame; references
// could dangle once it suspends. The id, the read permission and the callback are checked in that
// order, before the host is asked to do anything.
QCoro::Task<ActionResult> exportNote(SharedJson params, WorkspaceContext context) {
    const QString noteId = exportNoteId(params.get(), context);
    const QString format = exportTextParam(params.get(), "format", QStringLiteral("pdf"));
    if (noteId.isEmpty())
        co_return ActionResult::failure(QStringLiteral("No note specified and no note is currently open."));
    // The file's content ends up where the AI can have it read back: a note it may not
    // read is not exported either, and answers as if it did not exist.
    if (!context.canReadNoteContent(noteId))
        co_return ActionResult::failure(QStringLiteral("Note not found: ") + noteId);
    // Used again after the suspension below; the context it comes from lives in this coroutine's
    // frame until the end.
    const WorkspaceCallbacks &callbacks = context.callbacks();
    if (!callbacks.exportNote)
        co_return ActionResult::failure(QStringLiteral("Export not available. Use the export button in the toolbar."));
    std::exception_ptr error;
    std::optional<QString> path;
    try {
        path = co_await callbacks.exportNote(noteId, format);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const QString message = exportErrorText(error);
        qWarning().noquote() << "[ExportActions] export_note failed:" << message;
        co_return ActionResult::failure(QStringLiteral("Export failed: ") + message);
    }
    // The host can report a cancelled export without throwing: no path and an empty path are both
    // taken as that.
    if (!path || path->isEmpty())
        co_return ActionResult::failure(QStringLiteral("Export was cancelled or failed."));
    ActionResult r;
    r.success = true;
    r.resultType = ActionResultType::exported;
    // The format goes back in the caller's own spelling; only the message shows it in upper case.
    r.data = SharedJson(Json{{"noteId", toStd(noteId)}, {"format", toStd(format)}, {"path", toStd(*path)}});
    r.message = QStringLiteral("Exported as ") + format.toUpper() + QStringLiteral(": ") + *path;
    co_return r;
}

QCoro::Task<ActionPreview> importPreview(SharedJson params, WorkspaceContext) {
    // The whole path, folder included: the user approves where the file is read from, not
    // only its name.
    const QString path = exportTextParam(params.get(), "filePath", QString());
    ActionPreview p;
    p.description = QStringLiteral("Import notes from \"") + path + QStringLiteral("\".");
    p.descriptionZh = QStringLiteral("从「") + path + QStringLiteral("」导入笔记。");
    co_return p;
}

// Takes the path check before looking for the callback, so a climbing path is refused even where
// the host offers no import.
QCoro::Task<ActionResult> importNotes(SharedJson params, WorkspaceContext context) {
    const QString path = exportTextParam(params.get(), "filePath", QString());
    if (path.isEmpty())
        co_return ActionResult::failure(QStringLiteral("filePath is required."));
    // The executor refuses such a path before any handler runs; a caller that reaches the
    // handler some other way meets the same check.
    if (ActionExecutor::pathClimbs(path))
        co_return ActionResult::failure(QStringLiteral("Invalid parameter \"filePath\": path traversal not allowed."));
    const WorkspaceCallbacks &callbacks = context.callbacks();
    if (!callbacks.importNotes)
        co_return ActionResult::failure(QStringLiteral("Import not available. Use File → Import in the menu."));
    std::exception_ptr error;
    int count = 0;
    try {
        count = co_await callbacks.importNotes(path);
        // Optional, unlike importNotes itself. It runs after the import so that the host refreshes
        // with the new notes already in place.
        if (callbacks.notesChanged)
            co_await callbacks.notesChanged();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const QString message = exportErrorText(error);
        qWarning().noquote() << "[ExportActions] import_notes of" << fileNameOf(path) << "failed:" << message;
        co_return ActionResult::failure(QStringLiteral("Import failed: ") + message);
    }
    ActionResult r;
    r.success = true;
    r.data = SharedJson(Json{{"filePath", toStd(path)}, {"importedCount", count}});
    // A count of 1 gives "Imported 1 note."; 0 is still a success and gives "Imported 0 notes."
    r.message = QStringLiteral("Imported ") + QString::number(count) + QStringLiteral(" note") +
                (count == 1 ? QString() : QStringLiteral("s")) + QLatin1Char('.');
    co_return r;
}

// name -> {"bytes"} or {"bytes", "base64"}; `budget` is what may still go inline.
Json describeBytes(const QMap<QString, QByteArray> &items, bool includeBytes, qsizetype &budget, QStringList &omitted) {
    // Starts as an object so that an empty map is answered as {} and not as null.
    Json out = Json::object();
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
        Json entry{{"bytes", qint64(it.value().size())}};
        if (includeBytes) {
            // The budget counts raw bytes; base64 text is about a third longer. An item that does
            // not fit is passed over and smaller ones after it may still go in: with 8 MiB left
            // and items of 5, 4 and 2 MiB, the first and third are included and 1 MiB remains.
            // QMap iterates by key, so the same package always gives the same choice.
            if (it.value().size() <= budget) {
                budget -= it.value().size();
                entry["base64"] = it.value().toBase64().toStdString();
            } else {
                // Set only when bytes were asked for and did not fit. Without includeBytes the
                // entries carry just their size and the omitted list stays empty.
                entry["omitted"] = true;
                omitted.append(it.key());
            }
        }
        out[toStd(it.key())] = std::move(entry);
    }
    return out;
}

// The reader is taken by value too, so the function object stays alive in the frame while its task
// is awaited.
QCoro::Task<ActionResult> exportPackage(NotePackageReader readPackage, SharedJson params, WorkspaceContext context) {
    const std::optional<QString> id = resolveNoteId(params.get(), context);
    if (!id)
        co_return ActionResult::failure(QStringLiteral("noteId is required (and no current note in context)."));
    if (!context.canReadNoteContent(*id))
        co_return ActionResult::failure(QStringLiteral("Note not found: ") + *id);
    const Json &p = params.get();
    const auto flag = p.is_object() ? p.find("includeAttachmentBytes") : p.end();
    // Only a real JSON true counts. The string "true" or the number 1 reads as false and raises no
    // error, unlike a text parameter of the wrong type.
    const bool includeBytes = p.is_object() && flag != p.end() && flag->is_boolean() && flag->get<bool>();
    const QString prefix = QStringLiteral("Could not read note ") + *id + QStringLiteral(" as a package: ");
    // A default-constructed std::function is empty, and calling it would throw
    // std::bad_function_call; the check gives a readable reason instead.
    if (!readPackage)
        co_return ActionResult::failure(prefix + QStringLiteral("no vault is open."));
    std::exception_ptr error;
    NoteTransferPackage package;
    try {
        package = co_await readPackage(*id, context);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const QString message = exportErrorText(error);
        qWarning().noquote() << "[ExportActions] export_note_package failed:" << message;
        co_return ActionResult::failure(prefix + message);
    }
    // One budget serves both calls below, and their order sets the priority: attachments that use
    // 7 MiB leave 1 MiB for the decoration blobs.
    qsizetype budget = kMaxPackageInlineBytes;
    QStringList omitted;
    Json attachments = describeBytes(package.attachments, includeBytes, budget, omitted);
    Json blobs = describeBytes(package.decorationBlobs, includeBytes, budget, omitted);
    Json data = Json::object();
    data["noteId"] = toStd(*id);
    data["primaryJson"] = package.primaryJson.get();
    data["attachments"] = std::move(attachments);
    data["decorationBlobs"] = std::move(blobs);
    // Repeats what was requested, not that all bytes are present; omittedBytes names the items
    // that were left out.
    data["includedAttachmentBytes"] = includeBytes;
    // Both keys are absent when everything fitted or no bytes were asked for, so their presence
    // alone tells the caller that the copy is incomplete.
    if (!omitted.isEmpty()) {
        data["omittedBytes"] = toJsonArray(omitted);
        data["inlineByteLimit"] = qint64(kMaxPackageInlineBytes);
    }
    data["title"] = toStd(package.title);
    data["tags"] = toJsonArray(package.tagIds);
    data["kind"] = toStd(package.kind);
    data["pinned"] = package.pinned;
    data["createdMs"] = package.createdMs;
    QString message = QStringLiteral("Read \"") + package.title + QStringLiteral("\" as a package (") +
                      QString::number(package.attachments.size()) + QStringLiteral(" attachment(s), ") +
                      QString::number(package.decorationBlobs.size()) + QStringLiteral(" decoration blob(s)).");
    // The limit is printed by integer division, 8 for the present constant; a limit that is not a
    // whole number of MiB would be shown rounded down.
    if (!omitted.isEmpty())
        message += QStringLiteral(" The bytes of ") + QString::number(omitted.size()) +
                   QStringLiteral(" item(s) were left out: one answer carries at most ") +
                   QString::number(kMaxPackageInlineBytes / (1024 * 1024)) + QStringLiteral(" MiB.");
    ActionResult r;
    r.success = true;
    r.data = SharedJson(std::move(data));
    r.message = message;
    co_return r;
}

// Leaves the type at the default of ActionParam; the format and includeAttachmentBytes parameters
// overwrite it afterwards.
ActionParam stringParam(const char *name, QString description, bool required) {
    ActionParam p;
    p.name = QString::fromLatin1(name);
    p.description = std::move(description);
    p.required = required;
    return p;
}

} // namespace

// Never fails: " DOCX " gives docx, while "txt" and the empty name give pdf. A caller that wants
// to refuse unknown names has to check them before.
ExportFormat exportFormatFromName(const QString &name) {
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("docx") || n == QLatin1String("word") || n == QLatin1String("doc"))
        return ExportFormat::docx;
    if (n == QLatin1String("html"))
        return ExportFormat::html;
    if (n == QLatin1String("markdown") || n == QLatin1String("md"))
        return ExportFormat::markdown;
    return ExportFormat::pdf;
}

// Has no default label, so a compiler that warns about unhandled enumerators points here when a
// format is added.
QString exportFileExtension(ExportFormat format) {
    switch (format) {
    case ExportFormat::docx: return QStringLiteral("docx");
    case ExportFormat::html: return QStringLiteral("html");
    case ExportFormat::markdown: return QStringLiteral("md");
    case ExportFormat::pdf: break;
    }
    return QStringLiteral("pdf");
}

// Characters are replaced before trimming, so "a/b: c?" becomes "a_b_ c_", and a leading tab turns
// into "_" and stays.
QString exportFileStem(const QString &title) {
    QString stem = title;
    for (QChar &c : stem)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"<>:\"/\\|?*").contains(c))
            c = QLatin1Char('_');
    stem = stem.trimmed();
    if (stem.size() > kMaxStemLength) {
        qsizetype cut = kMaxStemLength;
        // If the last unit kept is the first half of a surrogate pair, the cut moves to 119, so
        // the whole character is dropped instead of leaving half of it. The stem is trimmed again
        // because the cut may fall right after a space.
        if (stem[cut - 1].isHighSurrogate())
            --cut;
        stem = stem.left(cut).trimmed();
    }
    // A name of dots alone would mean this or the parent folder on some systems.
    if (stem.isEmpty() || stem.count(QLatin1Char('.')) == stem.size())
        stem = QStringLiteral("Untitled");
    return stem;
}

// The empty file stays behind as the claim on the name. The caller writes into it, and has to
// remove it if the export then fails.
std::optional<QString> claimFreeExportPath(const QString &folder, const QString &title, const QString &extension) {
    const QDir dir(folder);
    const QString stem = exportFileStem(title);
    // The extension is given without its dot; an empty one adds no dot either.
    const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    for (int n = 1; n <= kMaxNameAttempts; ++n) {
        // The first try carries no number: "Plan.pdf", then "Plan (2).pdf", "Plan (3).pdf".
        const QString name = stem + (n == 1 ? QString() : QStringLiteral(" (") + QString::number(n) + QLatin1Char(')')) + suffix;
        const QString path = dir.filePath(name);
        QFile file(path);
        // NewOnly makes the check and the creation one step. Testing for the file first and
        // opening it afterwards would leave a gap in which another program could take the name.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            return path;
        }
        // Tells the two reasons for a failed open apart. If the path exists, the name is taken and
        // the next one is tried; if not, the folder itself refuses, and further names would fail
        // the same way.
        if (!QFileInfo::exists(path)) {
            qWarning().noquote() << "[ExportActions] cannot create an export file in" << folder << ":" << file.errorString();
            return std::nullopt;
        }
    }
    qWarning().noquote() << "[ExportActions] no free export file name for" << stem << "in" << folder;
    return std::nullopt;
}

// The lambda is a coroutine without captures, so its task does not depend on the function object
// living on. The vault is looked up on each call from the context passed in, and an error from
// that lookup surfaces at the co_await in exportPackage, inside its try.
NotePackageReader currentVaultNotePackageReader() {
    return [](QString noteId, WorkspaceContext context) -> QCoro::Task<NoteTransferPackage> {
        co_return co_await readNotePackage(builtin::vaultStoreOf(context), std::move(noteId));
    };
}

// Builds new definitions on each call, because the package action keeps the reader it was given.
ActionList exportActions(NotePackageReader readPackage) {
    auto exportAction = std::make_shared<ActionDef>();
    exportAction->name = QStringLiteral("export_note");
    exportAction->description =
        QStringLiteral("Export a note to PDF, DOCX, HTML, or Markdown format. Saves to Downloads folder.");
    exportAction->category = ActionCategory::export_;
    exportAction->safety = ActionSafety::confirmation;
    ActionParam noteId = stringParam(
        "noteId", QStringLiteral("The note ID to export (use \"current\" for the current note)"), true);
    ActionParam format = stringParam("format", QStringLiteral("Export format"), true);
    format.type = ActionParamType::enum_;
    // exportFormatFromName understands each of these names; a name added here needs a case there,
    // or it falls back to PDF.
    format.enumValues = QStringList{QStringLiteral("pdf"), QStringLiteral("docx"), QStringLiteral("html"),
                                    QStringLiteral("markdown")};
    exportAction->params = {noteId, format};
    exportAction->handler = [](SharedJson p, WorkspaceContext c) { return exportNote(std::move(p), std::move(c)); };
    exportAction->preview = [](SharedJson p, WorkspaceContext c) { return exportPreview(std::move(p), std::move(c)); };

    auto importAction = std::make_shared<ActionDef>();
    importAction->name = QStringLiteral("import_notes");
    importAction->description =
        QStringLiteral("Import notes from a file (Markdown, DOCX, PDF, HTML, or .qxn package).");
    importAction->category = ActionCategory::note;
    importAction->safety = ActionSafety::confirmation;
    importAction->params = {stringParam("filePath", QStringLiteral("Path to the file to import"), true)};
    importAction->handler = [](SharedJson p, WorkspaceContext c) { return importNotes(std::move(p), std::move(c)); };
    importAction->preview = [](SharedJson p, WorkspaceContext c) { return importPreview(std::move(p), std::move(c)); };

    auto packageAction = std::make_shared<ActionDef>();
    packageAction->name = QStringLiteral("export_note_package");
    packageAction->description = QStringLiteral(
        "Read one note as a complete, lossless snapshot: the FULL Primary JSON (all sections — meta / doc / security / "
        "resources / refs / tags), plus its attachments and decoration blobs. Read-only; writes nothing. Use this "
        "instead of get_note when you need an exact copy: get_note's `blocks` covers only the `doc` section, so "
        "decorations, page ink, cover image, page styling and tag provenance are silently absent from it. Attachment "
        "bytes are omitted unless includeAttachmentBytes is true — ids and sizes are always returned.");
    packageAction->category = ActionCategory::export_;
    packageAction->safety = ActionSafety::safe;
    packageAction->mcpExposed = true;
    ActionParam packageNoteId =
        stringParam("noteId", QStringLiteral("The note id. Optional — if omitted, the current note is used."), false);
    packageNoteId.descriptionZh = QStringLiteral("笔记 ID。可选 —— 省略时使用当前笔记。");
    ActionParam includeBytes = stringParam(
        "includeAttachmentBytes",
        QStringLiteral("Include base64 attachment / decoration-blob bytes in the response. Defaults to false — a note "
                       "with images can be many megabytes."),
        false);
    includeBytes.type = ActionParamType::bool_;
    includeBytes.descriptionZh =
        QStringLiteral("响应里是否带上 base64 的附件与装饰图字节。默认 false —— 带图的笔记可能有好几 MB。");
    packageAction->params = {packageNoteId, includeBytes};
    // This lambda is not a coroutine itself: it copies the captured reader into exportPackage and
    // returns the task, so the running task does not refer to the closure.
    packageAction->handler = [readPackage](SharedJson p, WorkspaceContext c) {
        return exportPackage(readPackage, std::move(p), std::move(c));
    };

    return {exportAction, importAction, packageAction};
}

} // namespace zd
