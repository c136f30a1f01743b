/*
 * Decides which source reads a path, and offers the myBase export plug-in for saving. A path is
 * tested by each source in list order: the quick test filters, the full detection decides, and the
 * first hit wins. The plug-in offer is a tip whose action loads the script and saves it through a
 * picker that must have been set beforehand. Picker and script reader are process-wide settings
 * held in function-local statics.
 */
#include "import/other_apps/notes/note_import_registry.h"

#include "export/text_export.h"
#include "l10n/app_localizations.h"
#include "import/other_apps/notes/sources/enex_source.h"
#include "import/other_apps/notes/sources/markdown_folder_source.h"
#include "import/other_apps/notes/sources/mybase_folder_export.h"
#include "import/other_apps/notes/sources/mybase_html_source.h"
#include "utils/date_display.h"
#include "utils/errors.h"

#include <QDebug>
#include <QFile>

#include <mutex>
#include <utility>

namespace zd {

namespace {

PluginSavePathPicker &savePicker() {
    static PluginSavePathPicker picker;
    return picker;
}

std::function<QString()> &scriptReader() {
    static std::function<QString()> reader;
    return reader;
}

// An empty resource is treated as an error like a missing one, so the user is not given a useless
// file.
QString readPluginResource() {
    QFile file(mybasePluginResourcePath());
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("plug-in script not found: ") + file.errorString());
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        throw IoError(QStringLiteral("plug-in script is empty"));
    return QString::fromUtf8(bytes);
}

} // namespace

// Only the language part of the locale is used, so "de_AT" becomes "de". The caller owns the
// returned object, and each call makes a new request for one.
std::unique_ptr<AppLocalizations> importTexts() {
    const QString language = displayLocale().left(2);
    return localizationsOrEnglish(QLocale(language));
}

NoteImportRegistry::NoteImportRegistry(std::vector<std::shared_ptr<const NoteImportSource>> sources)
    : m_sources(std::move(sources)) {}

const NoteImportRegistry &NoteImportRegistry::instance() {
    // The folder reader is installed before the registry is built, so it is in place for any
    // detection made through this instance.
    static std::once_flag once;
    std::call_once(once, [] { installMybaseFolderReader(); });
    // The order matters: a path that two sources would recognise goes to the earlier one.
    static const NoteImportRegistry registry({std::make_shared<EnexSource>(), std::make_shared<MybaseHtmlSource>(),
                                              std::make_shared<MarkdownFolderSource>()});
    return registry;
}

bool NoteImportRegistry::mightHandle(const QString &path) const {
    for (const auto &source : m_sources)
        if (source->mightHandle(path))
            return true;
    return false;
}

// A source may pass its quick test and still return null; the search then goes on with the next
// one. The path is taken by value because the coroutine uses it again after a suspension.
QCoro::Task<NoteImportDetectionPtr> NoteImportRegistry::detect(QString path) const {
    for (const auto &source : m_sources) {
        if (!source->mightHandle(path))
            continue;
        QCoro::Task<NoteImportDetectionPtr> detecting = source->detect(path);
        NoteImportDetectionPtr detection = co_await detecting;
        if (detection)
            co_return detection;
    }
    co_return NoteImportDetectionPtr{};
}

void setPluginSavePathPicker(PluginSavePathPicker picker) { savePicker() = std::move(picker); }
void setMybasePluginScriptReader(std::function<QString()> reader) { scriptReader() = std::move(reader); }
QString mybasePluginResourcePath() { return QStringLiteral(":/tools/mybase_export_plugin/daveruz_export.js"); }

namespace {
QString pluginActionLabel() {
    return importTexts()->import_save_mybase_export_plugin();
}
} // namespace

ImportResultTip mybasePluginTip() {
    ImportResultTip tip;
    tip.message = importTexts()->import_mybases_built_in_export_doesnt();
    tip.actionLabel = pluginActionLabel();
    tip.action = [](std::optional<QRect> rect) { return saveMybasePlugin(rect); };
    return tip;
}

// The returned text is for the user in both cases, success or failure: standard exceptions are
// logged and become the "could not save" sentence.
QCoro::Task<std::optional<QString>> saveMybasePlugin(std::optional<QRect> buttonRect) {
    Q_UNUSED(buttonRect);
    QString failure;
    try {
        // Read afresh each time: nothing of the script is cached.
        const QString script = scriptReader() ? scriptReader()() : readPluginResource();
        // A missing picker takes the same way out as a failed save, through the handler below.
        if (!savePicker())
            throw StateError(QStringLiteral("no save dialog available"));
        SaveTextExportArgs args;
        args.allowedExtensions = {QStringLiteral("js")};
        args.dialogTitle = pluginActionLabel();
        args.fileName = QStringLiteral("daveruz_export.js");
        args.text = script;
        QCoro::Task<std::optional<TextExportResult>> saving = saveTextExport(std::move(args), savePicker());
        const std::optional<TextExportResult> saved = co_await saving;
        // Cancelling is no failure: without a text the tip keeps its message.
        if (!saved)
            co_return std::nullopt;
        co_return importTexts()->import_plugin_saved_put_daveruz_export();
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    qWarning().noquote() << "[MybasePlugin] save failed: " + failure;
    co_return importTexts()->import_couldnt_save_the_plugin_try();
}

} // namespace zd
