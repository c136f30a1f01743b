#pragma once
// The material library tab of the sticker panel: a header, then the migration note while a
// vault's older library is copied in, the empty-library row, or the backup reminder and the
// grid of the library's images with the add, paste and AI generate tiles; under it an
// inline error line that clears after 4 seconds. The section keeps no copy of the library:
// every list reload asks the store, which caches the list.
#include "core/decorations/image_sticker_generator.h"
#include "core/stickers/material_library_service.h"
#include "views/stickers/sticker_panel_sections.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace zd {

class AiService;
class AiGenerateTile;
class AddPngTile;
class LibraryPillButton;
class MaterialLibraryThumbnail;
class PasteFromClipboardTile;
class RecentUsageService;
class SettingsService;

// What the section works with, given by whoever builds it.
struct MaterialLibrarySectionServices {
    MaterialLibraryService *library = nullptr;
    SettingsService *settings = nullptr;
    RecentUsageService *recents = nullptr;
    // Whether AI is configured (a primary provider is present); none: never.
    AiService *ai = nullptr;
    ImageStickerGenerator *generator = nullptr;
    // The single-file image chooser; answers the chosen path, none when cancelled. Empty:
    // the platform's file-open dialog.
    std::function<QCoro::Task<std::optional<QString>>(QWidget *context)> chooseImageFile;
    // Opens the AI sticker dialog and answers when it closed. Empty: showAiStickerDialog.
    std::function<QCoro::Task<std::optional<ImageStickerResult>>(QWidget *context, QString paperColorHex)> openAiDialog;
};

class MaterialLibrarySectionWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kErrorMs = 4000;
    static constexpr int kGeneratePauseMs = 2000;
    static constexpr int kBackupHintAt = 4;

    MaterialLibrarySectionWidget(LibrarySectionInputs config, MaterialLibrarySectionServices services,
                                 QWidget *parent = nullptr);
    ~MaterialLibrarySectionWidget() override;

    const LibrarySectionInputs &config() const { return m_config; }

    // Shows a text in the inline error line for 4 seconds; a newer one replaces it.
    void showError(const QString &text);
    void onExternalRevisionChange();
    QCoro::Task<void> loadBackupHintState();
    QCoro::Task<void> dismissBackupHint();
    QCoro::Task<void> handleAiGenerate();
    QCoro::Task<void> handleAddPng();
    QCoro::Task<void> handlePaste();
    QCoro::Task<void> handleRemove(MaterialLibraryItem item);
    // The user text of a store error token.
    static QString mapError(const QString &token);

    // State, for the views of the section and its tests.
    bool isAdding() const { return m_isAdding; }
    bool isPasting() const { return m_isPasting; }
    bool isGenerating() const { return m_isGenerating; }
    std::optional<QString> errorText() const { return m_errorText; }
    int listRevision() const { return m_listRevision; }
    std::optional<bool> backupHintDismissed() const { return m_backupHintDismissed; }
    // The last list answer; none while the loader of this revision waits.
    const std::optional<QList<MaterialLibraryItem>> &loadedItems() const { return m_items; }
    QList<MaterialLibraryThumbnail *> thumbnails() const;
    bool backupHintShown() const;

signals:
    // The list of the current revision was read and shown.
    void listShown();

private:
    bool aiConfigured() const;
    void raiseListRevision();
    void startListLoad();
    void rebuildBody();
    void updateBusy();
    void setErrorText(std::optional<QString> text);
    void pick(const MaterialLibraryItem &item);
    QCoro::Task<std::optional<QString>> chooseFile();

    QWidget *buildHeader();
    QWidget *buildMigratingPlaceholder(QWidget *parent);
    QWidget *buildEmptyState(QWidget *parent);
    QWidget *buildBackupHint(QWidget *parent);
    QWidget *buildGrid(QWidget *parent);
    QWidget *buildInlineError();
    LibraryPillButton *buildAddButton(QWidget *parent);
    LibraryPillButton *buildPasteButton(QWidget *parent);
    LibraryPillButton *buildAiGenerateButton(QWidget *parent);

    const LibrarySectionInputs m_config;
    MaterialLibrarySectionServices m_services;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    bool m_isAdding = false;
    bool m_isPasting = false;
    bool m_isGenerating = false;
    std::optional<QDateTime> m_lastGenerateEndedAt;
    std::optional<QString> m_errorText;
    QTimer *m_errorTimer = nullptr;
    int m_listRevision = 0;
    std::optional<bool> m_backupHintDismissed;
    std::optional<QList<MaterialLibraryItem>> m_items;

    QVBoxLayout *m_column = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_errorLine = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_backupHint = nullptr;
    QPointer<LibraryPillButton> m_addButton;
    QPointer<LibraryPillButton> m_pasteButton;
    QPointer<LibraryPillButton> m_aiButton;
    QPointer<AddPngTile> m_addTile;
    QPointer<PasteFromClipboardTile> m_pasteTile;
    QPointer<AiGenerateTile> m_aiTile;
};

} // namespace zd
