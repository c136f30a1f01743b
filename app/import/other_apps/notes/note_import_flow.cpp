/*
 * Runs one path through detection, import and reporting. tryImport asks the registry what the path
 * is, builds a sink and a service from the given Services, runs the import inside the sink's
 * batch, and turns the outcome into result sentences and failure rows. Progress goes out through
 * the request's callback: once on recognition, then whenever the service reports a note. The
 * sentence table is joined to the service by the warning keys alone, so a count under a key
 * without a sentence goes unmentioned.
 */
#include "import/other_apps/notes/note_import_flow.h"

#include "core/tags/tag_hierarchy_transfer.h"
#include "l10n/app_localizations.h"
#include "core/tags/tag_service.h"
#include "services/files/image_transcode_service.h"
#include "utils/date_display.h"
#include "utils/errors.h"

#include <QDebug>
#include <QPointer>

#include <utility>

namespace zd {

namespace {

enum class Lang { en, zh, de };

// Matches by prefix, so a region does not matter: "de_AT" gives German. A locale that is neither
// Chinese nor German falls back to English.
Lang displayLang() {
    const QString locale = displayLocale();
    if (locale.startsWith(QLatin1String("zh")))
        return Lang::zh;
    if (locale.startsWith(QLatin1String("de")))
        return Lang::de;
    return Lang::en;
}

// One counted sentence: the count, then the one/other piece and the tail of the language.
struct TipText {
    // The pieces are glued directly behind the number, so each brings its own leading space. Where
    // singular and plural differ to the end of the sentence, the tail is empty.
    const char *enOne;
    const char *enOther;
    const char *enTail;
    const char *deOne;
    const char *deOther;
    const char *deTail;
    // Chinese has no plural form here, so one piece serves every count.
    const char *zh;
};

// With kSkipped in English, a count of 1 gives "1 note was already in the vault and skipped" and 3
// gives "3 notes were already in the vault and skipped". The pieces hold non-ASCII text and
// therefore go through fromUtf8.
QString counted(int count, const TipText &t) {
    const QString n = QString::number(count);
    switch (displayLang()) {
    case Lang::zh:
        return n + QString::fromUtf8(t.zh);
    case Lang::de:
        return n + QString::fromUtf8(count == 1 ? t.deOne : t.deOther) + QString::fromUtf8(t.deTail);
    case Lang::en:
        break;
    }
    return n + QString::fromUtf8(count == 1 ? t.enOne : t.enOther) + QString::fromUtf8(t.enTail);
}

struct KeyedTip {
    QLatin1String key;
    TipText text;
};

const TipText kSkipped{" note was", " notes were", " already in the vault and skipped",
                       " Notiz war", " Notizen waren", " schon im Tresor und wurden übersprungen",
                       " 篇已在库里，跳过"};

// Rows 2 to 14 of the result sentences, counted under warning keys.
const KeyedTip kKeyed[] = {
    {ImportWarning::attachmentsMissing,
     {" attachment was", " attachments were", " referenced but not found in the export", " Anhang wurde",
      " Anhänge wurden", " verwendet, aber im Export nicht gefunden", " 个附件在导出里找不到"}},
    {ImportWarning::attachmentsUnreadable,
     {" attachment is in the export but could not be read (the file may be damaged), so it was left out",
      " attachments are in the export but could not be read (the files may be damaged), so they were left out", "",
      " Anhang ist im Export, konnte aber nicht gelesen werden (die Datei ist vielleicht beschädigt) und wurde "
      "weggelassen",
      " Anhänge sind im Export, konnten aber nicht gelesen werden (die Dateien sind vielleicht beschädigt) und "
      "wurden weggelassen",
      "", " 个附件在导出里有、但读不出来（文件可能已损坏），没有导入"}},
    {ImportWarning::attachmentsTooLarge,
     {" attachment was", " attachments were", " larger than 200 MB and left out", " Anhang war", " Anhänge waren",
      " größer als 200 MB und wurden weggelassen", " 个附件超过 200 MB，没有导入"}},
    {ImportWarning::attachmentsMovedToEnd,
     {" attachment could not stay where it was in the original and was added at the end of its note",
      " attachments could not stay where they were in the original and were added at the end of their notes", "",
      " Anhang konnte nicht an seiner Stelle im Original bleiben und steht am Ende seiner Notiz",
      " Anhänge konnten nicht an ihrer Stelle im Original bleiben und stehen am Ende ihrer Notizen", "",
      " 个附件没能留在原来的位置，已放到所在笔记的末尾"}},
    {ImportWarning::encrypted,
     {" encrypted passage", " encrypted passages", " could not be read and got a placeholder instead",
      " verschlüsselte Passage", " verschlüsselte Passagen",
      " konnten nicht gelesen werden und wurden durch einen Platzhalter ersetzt",
      " 处加密内容读不出来，已用占位文字代替"}},
    {ImportWarning::encryptedNotesSkipped,
     {" encrypted note was", " encrypted notes were",
      " not imported: the export holds only the locked content. Unlock them in the original app and export again "
      "to bring them over",
      " verschlüsselte Notiz wurde", " verschlüsselte Notizen wurden",
      " nicht importiert: Der Export enthält nur den gesperrten Inhalt. Entsperren Sie sie in der ursprünglichen "
      "App und exportieren Sie erneut, um sie zu übernehmen",
      " 篇加密笔记没有导入：导出里只有加密后的内容。在原来的应用里解锁后再导出一次，就能导进来"}},
    {ImportWarning::trashedNotesSkipped,
     {" note was", " notes were", " in the original app's trash and not imported", " Notiz war", " Notizen waren",
      " im Papierkorb der ursprünglichen App und wurden nicht importiert", " 篇在原来应用的回收站里，没有导入"}},
    {ImportWarning::linksUnresolved,
     {" link", " links", " pointed to notes that are not in this export and stayed plain text", " Link", " Links",
      " zeigten auf Notizen, die nicht in diesem Export sind, und blieben einfacher Text",
      " 个链接指向这份导出里没有的笔记，已保留为文字"}},
    {ImportWarning::fontsDropped,
     {" note used", " notes used",
      " a font on part of the text; notes keep one font per note, so that text shows in the note's font",
      " Notiz nutzte", " Notizen nutzten",
      " eine Schrift für einen Teil des Textes; Notizen haben eine Schrift je Notiz, daher erscheint dieser Text in "
      "der Schrift der Notiz",
      " 篇笔记里有局部指定的字体；笔记只能整篇用一种字体，这些文字改用笔记的字体显示"}},
    {ImportWarning::imageSizesDropped,
     {" note had", " notes had",
      " an image sized only by height or in a relative unit such as percent; notes size images by width, so those "
      "images show at their original size",
      " Notiz hatte", " Notizen hatten",
      " ein Bild, das nur über die Höhe oder in einer relativen Einheit wie Prozent bemessen war; Notizen bemessen "
      "Bilder über die Breite, daher erscheinen diese Bilder in Originalgröße",
      " 篇笔记里有图片只给了高度、或按百分比这类相对单位定尺寸；笔记的图片只按宽度定大小，这些图片按原图大小显示"}},
    {ImportWarning::truncated,
     {" note was", " notes were", " longer than 8 MB and cut off", " Notiz war", " Notizen waren",
      " länger als 8 MB und wurden gekürzt", " 篇超过 8 MB，被截断"}},
    {ImportWarning::enexTaskDetailsDropped,
     {" task had", " tasks had",
      " a flag, a repeat or more than one reminder; notes have no place for these, so the tasks came in without them",
      " Aufgabe hatte", " Aufgaben hatten",
      " eine Markierung, eine Wiederholung oder mehr als eine Erinnerung; Notizen haben dafür keinen Platz, daher "
      "kamen die Aufgaben ohne sie",
      " 条任务带旗标、完成后重复或不止一个提醒；笔记里没有这些，任务导入时不带它们"}},
    {ImportWarning::enexPlainTextFallback,
     {" note", " notes", " could not be converted with formatting and came in as plain text", " Notiz", " Notizen",
      " konnten nicht mit Formatierung umgewandelt werden und kamen als einfacher Text",
      " 篇笔记没能连格式一起转换，按纯文字导入"}},
};

} // namespace

QString NoteImportFlow::degradedTip(int count) { return importTexts()->import_formatting_not_read(count); }

QString NoteImportFlow::detectionMessage(const QString &name, int count) {
    return importTexts()->import_recognized_export(name, count);
}

QStringList NoteImportFlow::tipsFor(const NoteImportOutcome &outcome) {
    QStringList tips;
    if (outcome.skippedExisting > 0)
        tips.append(counted(outcome.skippedExisting, kSkipped));
    // The order of the table rows is the order of the sentences. The key "unreadable" has no row,
    // because importNotes lists those notes as failures.
    for (const KeyedTip &row : kKeyed) {
        const int count = outcome.warnings.value(QString(row.key));
        if (count > 0)
            tips.append(counted(count, row.text));
    }
    // Kept out of the table because its sentence comes from the translations and not from a
    // TipText.
    if (const int degraded = outcome.warnings.value(QString(ImportWarning::degraded)); degraded > 0)
        tips.append(degradedTip(degraded));
    if (outcome.cancelled)
        tips.append(importTexts()->import_canceled_notes_already_imported_were());
    // Either limit is enough: 200 written notes, or 104,857,600 attachment bytes, which is 100
    // times 1,048,576. The bytes are those of written notes, measured after any transcoding.
    if (outcome.noteIds.size() >= kLargeImportNotes || outcome.attachmentBytes >= kLargeImportBytes)
        tips.append(importTexts()->import_a_large_import_takes_a());
    return tips;
}

// importNotes stores either the key "unreadable" or a raw error text as the reason. Only the key
// has its own sentence; an error text is replaced by the general one about saving and does not
// reach the user.
QString NoteImportFlow::failureReason(const QString &reason) {
    if (reason == QLatin1String("unreadable"))
        return importTexts()->import_this_note_could_not_be();
    return importTexts()->import_saving_the_note_failed_so();
}

// No value tells writeOne to keep the original bytes. An error while transcoding is logged and
// ends the same way, so one bad picture does not cost the user the note.
QCoro::Task<std::optional<QByteArray>> NoteImportFlow::defaultTranscoder(QString fileName, QByteArray bytes) {
    try {
        QCoro::Task<std::optional<ImageTranscodeResult>> transcoding =
            ImageTranscodeService::instance().transcodeToJpegIfNeeded(std::move(bytes), fileName);
        const std::optional<ImageTranscodeResult> result = co_await transcoding;
        // An empty result counts as no result; otherwise the attachment would be replaced by
        // nothing.
        if (result && !result->bytes.isEmpty())
            co_return result->bytes;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotesImport] transcode failed for " + fileName + ": " + errorMessage(e);
    }
    co_return std::nullopt;
}

QCoro::Task<QStringList> NoteImportFlow::defaultTagPaths(QStringList paths, TagService *tags) {
    QCoro::Task<QStringList> importing = importTagsFromMarkdownFrontMatter(std::move(paths), tags);
    co_return co_await importing;
}

// The sink factory holds plain references, so the repo and the tag service must outlive the
// returned Services and the sinks made from it. The tag function holds a QPointer instead, which
// turns null when the tag service is destroyed.
NoteImportFlow::Services NoteImportFlow::defaultServices(EncryptedRepo &store, TagService &tags) {
    Services services;
    services.registry = &NoteImportRegistry::instance();
    services.makeSink = [&store, &tags] { return std::make_unique<EncryptedRepoNoteImportSink>(store, tags); };
    services.transcoder = [](QString name, QByteArray bytes) { return defaultTranscoder(std::move(name), std::move(bytes)); };
    services.tagPaths = [tags = QPointer<TagService>(&tags)](QStringList paths) {
        return defaultTagPaths(std::move(paths), tags.data());
    };
    return services;
}

// Both parameters are taken by value, so they live in the coroutine frame and the lambdas below
// may refer to them across each co_await. Errors from detection or from the import are not caught
// here and reach the caller.
QCoro::Task<NoteImportFlowResult> NoteImportFlow::tryImport(Request request, Services services) {
    NoteImportFlowResult result;
    const NoteImportRegistry &registry = services.registry ? *services.registry : NoteImportRegistry::instance();
    QCoro::Task<NoteImportDetectionPtr> detecting = registry.detect(request.path);
    NoteImportDetectionPtr detection = co_await detecting;
    // recognized is still false here, which tells the caller that this path is no known export. No
    // sink has been made and no progress sent.
    if (!detection)
        co_return result;

    // The first inherited tag that is not blank becomes the root above the imported folders, and
    // the detection's label stands in when there is none. From {" ", " Work ", "Home"} the root is
    // "Work".
    QString rootLabel;
    for (const QString &tag : request.inheritTags)
        if (!tag.trimmed().isEmpty()) {
            rootLabel = tag.trimmed();
            break;
        }
    if (rootLabel.isEmpty())
        rootLabel = detection->label;
    const QString message = detectionMessage(detection->label, detection->noteCount);

    auto send = [&request](ImportProgress event) {
        if (request.progress)
            request.progress(event);
    };
    {
        // Sent before the import starts, so the recognised format shows while the first note is
        // still being read. total and done count files, not notes: for the second of three files
        // they stay at 3 and 1 for the whole import.
        ImportProgress first;
        first.total = request.fileCount;
        first.done = request.fileIndex;
        first.currentTitle = request.fileName;
        first.detail = message;
        first.cancellable = true;
        send(std::move(first));
    }

    // The service is given a reference to the sink, so the sink is declared first and destroyed
    // last.
    std::unique_ptr<NoteImportSink> sink = services.makeSink();
    NoteImportService service(*sink, services.transcoder, services.tagPaths);
    // Note progress appears only in the detail text, for example "<message> · 4 / 57". The index
    // starts at 0, and the service's closing call passes the count itself with an empty title,
    // which gives "57 / 57" beside the file name.
    auto onProgress = [&request, &send, message](int index, int count, const QString &title) {
        ImportProgress event;
        event.total = request.fileCount;
        event.done = request.fileIndex;
        event.currentTitle = title.isEmpty() ? request.fileName : title;
        event.detail = message + QStringLiteral(" · ") + QString::number(index) + QStringLiteral(" / ") +
                       QString::number(count);
        event.cancellable = true;
        send(std::move(event));
    };
    NoteImportOutcome outcome;
    const bool nest = request.nestFolders;
    std::function<bool()> cancelled = request.isCancelled;
    // The lambda is itself a coroutine and reaches its captures through the function object. That
    // object must stay alive until the batch has finished, and the captured locals do so because
    // this frame awaits the run below.
    std::function<QCoro::Task<void>()> batch = [&]() -> QCoro::Task<void> {
        QCoro::Task<NoteImportOutcome> importing =
            service.importNotes(detection, cancelled, nest, onProgress, rootLabel);
        outcome = co_await importing;
    };
    // outcome is filled in by the batch, so it may be read only after this await. If the batch
    // throws, the lines below do not run and the caller gets the error instead of a partial
    // result.
    QCoro::Task<void> running = sink->runBatch(std::move(batch));
    co_await running;

    // Set even when no note was written or the user cancelled: it states that the format was
    // known, not that the import succeeded.
    result.recognized = true;
    result.noteIds = outcome.noteIds;
    result.titles = outcome.titles;
    result.tips = tipsFor(outcome);
    for (const NoteImportFailure &f : outcome.failures)
        result.failures.append(ImportFailure{f.title, failureReason(f.reason)});
    result.offerMybasePlugin = detection->offerMybasePlugin;
    co_return result;
}

} // namespace zd
