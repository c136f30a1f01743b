#pragma once
// Bringing files into the open vault from the home page: one document becomes one note
// (by its extension, through the document converters), and an import run routes each
// picked or dropped file to the notes-app importer or the document import, shows the
// import progress dialog and brings the library and the derived index up to date.
#include "import/document_parsers.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QToolButton;

namespace zd {

class HomePageState;
class ImportProgressStream;

struct ImportParseOutcome {
    std::optional<QString> content;
    std::optional<QString> failure;
    QStringList frontMatterTags;
    QList<ExtractedImage> images;
    bool plainText = false;
    QString title;
};

class HomePageImport {
public:
    // Asks for files to import: allowed extensions without their dots; none when cancelled.
    // Throws when the picker cannot be shown.
    using FilePicker = std::function<QCoro::Task<std::optional<QStringList>>(QStringList extensions)>;

    explicit HomePageImport(HomePageState &state);

    // The view the dialogs open over (the home page); without one no dialog is shown.
    void setView(QWidget *view) { m_view = view; }
    QWidget *view() const { return m_view; }
    void setFilePicker(FilePicker picker) { m_picker = std::move(picker); }

    // Lower-case extensions with their dot that a document import reads: the ones a converter
    // exists for, in their fixed order.
    static const QStringList &supportedDocumentExtensions();
    static const QStringList &imageExtensions();
    // What the picker offers: the document extensions without dots, then zip, enex, bear2bk.
    static QStringList pickerExtensions();
    static QString extensionOf(const QString &fileName);
    static bool isLegacyOfficeFormat(const QString &extension);
    static bool isSupportedImportFile(const QString &path);

    static QCoro::Task<ImportParseOutcome> parseImportFile(QString path);
    static QString readTextLenient(const QString &path);

    QCoro::Task<std::optional<QString>> createImportedNote(QString title, QString body, QStringList frontMatterTags,
                                                            bool plainText, QStringList inheritTags = {},
                                                            std::function<void()> onDegraded = {});
    static QCoro::Task<void> writeImportedAttachments(QString noteId, QList<ExtractedImage> images);
    static QCoro::Task<void> indexImportedNotes(QStringList noteIds);
    // One file by path (the assistant's import action): the number of notes imported, or a
    // StateError with the localised reason.
    QCoro::Task<int> importNotesFromPath(QString path);

    QCoro::Task<void> runImport(QStringList files, QStringList inheritTags = {}, bool nestFolders = true,
                                bool openFirst = false);
    QCoro::Task<void> importDocumentsFlow(QStringList inheritTags = {});
    QCoro::Task<void> importFilesFromDrop(QStringList files, QStringList inheritTags = {});
    QCoro::Task<void> showImportNotice(QString message);

    bool running() const { return m_running; }

private:
    bool vaultOpen() const;
    // Makes sure the vault is unlocked; false (after the notice) when it is not.
    QCoro::Task<bool> gate(bool silentWithoutVault);
    QCoro::Task<void> runBody(QStringList files, QStringList inheritTags, bool nestFolders,
                              std::shared_ptr<bool> cancelled, std::shared_ptr<ImportProgressStream> stream,
                              std::shared_ptr<std::optional<QString>> firstId);

    HomePageState &m_state;
    QPointer<QWidget> m_view;
    FilePicker m_picker;
    bool m_running = false;
};

// The save dialog the import's result offers save through (over `parent`).
void installImportSaveDialog(QWidget *parent);
// "No supported files found in dropped items".
QString importNoFilesFoundText();
// The library header's Import button: opens the file picker of the documents flow.
QToolButton *makeImportButton(HomePageImport &imports, QWidget *parent);

} // namespace zd
