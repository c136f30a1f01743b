#pragma once
// The kinds of notes export the app reads, in the order they are asked: a quick test that
// routes dropped and picked paths, and the detection that names the source and its notes.
// Also the offer shown after a myBase import that lacks dates and labels.
#include "import/other_apps/notes/note_import_source.h"

#include <QCoro/QCoroTask>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

class AppLocalizations;

class NoteImportRegistry {
public:
    // Evernote files, myBase HTML exports, then Markdown folders and archives.
    static const NoteImportRegistry &instance();
    explicit NoteImportRegistry(std::vector<std::shared_ptr<const NoteImportSource>> sources);

    // True when any source may handle the path (no parsing, at most a small peek).
    bool mightHandle(const QString &path) const;
    // The first detection a source gives, asking only sources whose quick test holds; null
    // when none recognises the path. Errors of a source pass on to the caller.
    QCoro::Task<NoteImportDetectionPtr> detect(QString path) const;

private:
    std::vector<std::shared_ptr<const NoteImportSource>> m_sources;
};

// An offer shown with an import's result. The action gets the button's rectangle on the
// screen (none before it is laid out) and may answer a text that replaces the message.
struct ImportResultTip {
    QString message;
    QString actionLabel;
    std::function<QCoro::Task<std::optional<QString>>(std::optional<QRect> buttonRect)> action;
};

// Asks where to save a file: dialog title, suggested name, allowed extensions; none when cancelled.
using PluginSavePathPicker =
    std::function<QCoro::Task<std::optional<QString>>(QString title, QString suggestedName, QStringList extensions)>;
// The picker the plug-in offer saves through; set by the window at start-up (tests set their own).
void setPluginSavePathPicker(PluginSavePathPicker picker);
// Reads the plug-in script; the default reads the application's resource.
void setMybasePluginScriptReader(std::function<QString()> reader);
QString mybasePluginResourcePath();

ImportResultTip mybasePluginTip();
// Saves the myBase export plug-in where the user chooses; the answer replaces the tip's message,
// none when the user cancelled.
QCoro::Task<std::optional<QString>> saveMybasePlugin(std::optional<QRect> buttonRect);

// The translations of the display language (Chinese, German, else English).
std::unique_ptr<AppLocalizations> importTexts();

} // namespace zd
