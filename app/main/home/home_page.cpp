#include "main/home/home_page.h"
#include "services/reminders/reminder_history.h"
#include "main/home/home_created_date.h"
#include "main/home/home_note_reminders.h"
#include "views/pane/pane_toolbox.h"
#include "core/derived/derived_service.h"
#include "main/home/home_page_conflicts.h"

#include "main/home/file_drag_overlay.h"
#include "main/home/home_in_app_reminder_page.h"
#include "main/home/home_in_app_reminders.h"
#include "views/reminder_panel/reminder_floating_panel.h"
#include "main/home/search_hit_reveal.h"
#include "main/library/search_highlight_dialog.h"
#include "main/home/home_global_commands.h"
#include "main/home/home_shortcut_keys.h"
#include "main/home/home_page_note_creation.h"
#include "main/home/home_focus_area.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page_ai.h"
#include "main/home/home_page_maintenance.h"
#include "main/vault/vault_gates.h"
#include "main/library/library_note_actions.h"
#include "views/editor/rich_doc_editor.h"
#include "core/editor/rich_doc_editor_state.h"
#include "main/wiring/review_prompt_wiring.h"
#include "main/wiring/agent_api_wiring.h"
#include "main/wiring/backup_wiring.h"
#include "main/home/home_page_nearby.h"
#include "main/home/home_page_data_section.h"
#include "main/home/home_page_trash_section.h"
#include "main/home/home_page_security.h"
#include "main/home/home_page_repair_section.h"
#include "main/home/home_page_history.h"
#include "core/nearby/nearby_transfer_service.h"
#include "main/startup/launch_context.h"
#include "import/other_apps/notes/sources/zip_copies_folder.h"

#include "core/http/platform_paths.h"
#include "core/overlay/app_toast.h"
#include "main/startup/app_exit.h"
#include "main/startup/app_startup.h"
#include "main/wiring/derived_index_wiring.h"
#include "main/vault/example_vault_open.h"
#include "main/home/home_page_sync.h"
#include "main/pages/user_guide_entry.h"
#include "views/chrome/editor_empty_state.h"
#include "main/wiring/embedding_wiring.h"
#include "main/wiring/ink_text_wiring.h"
#include "main/wiring/lan_hub_wiring.h"
#include "services/lan_hub/lan_hub_service.h"
#include "main/wiring/reminder_wiring.h"
#include "main/home/home_page_legacy_keys.h"
#include "main/wiring/sync_wiring.h"
#include "main/wiring/sticker_wiring.h"
#include "main/wiring/thumbnail_wiring.h"
#include "main/vault/launch_vault_services.h"
#include "main/library/library_controls.h"
#include "main/library/library_note_menu.h"
#include "main/library/library_search_bar.h"
#include "main/library/library_sidebar.h"
#include "main/pages/about_entry.h"
#include "main/pages/graph_page_entry.h"
#include "main/pages/tag_center_entry.h"
#include "main/startup/main_window_setup.h"
#include "main/vault/vault_reinit.h"
#include "main/vault/vault_labels.h"
#include "main/vault/vault_switcher_sheet.h"
#include "services/notes/note_service.h"
#include "core/settings/settings_service.h"
#include "utils/errors.h"
#include "services/saving/ink_stroke_store.h"
#include "services/saving/note_drafts.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_ai.h"
#include "views/pane/rich_body.h"
#include "services/saving/secure_temp_manager.h"
#include "core/tags/tag_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault_registry/vault_registry.h"
#include "ui/library/library_list_body.h"
#include "main/agenda/agenda_view.h"
#include "main/home/home_page_agenda.h"
#include "main/home/home_page_cards.h"
#include "main/calendar/calendar_month_view.h"
#include "main/calendar/date_tree_view.h"
#include "main/home/home_page_calendar.h"
#include "main/home/library_body_slot.h"
#include "main/home/home_page_import.h"
#include "services/saving/pane_save_road.h"
#include "main/pages/help_menu_entry.h"
#include "main/pages/settings_center_entry.h"
#include "utils/detached_task.h"
#include "main/home/home_page_child_windows.h"
#include "main/home/home_page_tabs.h"
#include "main/home/home_page_vault_transfer.h"
#include "main/home/note_tabs.h"
#include "core/decorations/decoration_list.h"
#include "views/pane/pane_decorations.h"
#include "views/material_library/material_library_panel_sections.h"
#include "services/windows/window_bus.h"
#include "main/startup/launch_context.h"

#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <QDebug>
#include <QHBoxLayout>
#include <QImage>
#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

namespace {

// A window not shown within this time sets up its child windows' channels anyway.
constexpr int kChildWindowListenLatestMs = 1000;

// Stores the favourite LaTeX symbols in the settings file, changing nothing else in it.
QCoro::Task<void> storeLatexFavorites(QStringList ids) {
    try {
        QCoro::Task<> updating = SettingsService::instance().updateApp([ids](AppSettings &stored) {
            stored.latexFavoriteIds = ids;
            return true;
        });
        co_await std::move(updating);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[HomePage] saving the LaTeX favourites failed: ") + QString::fromUtf8(e.what());
    }
}

// What the pane changed in the settings (its page ink strip, hints seen, the AI switches, the
// toolbox's tab, the style tab's choices), laid over the stored settings: only the fields
// that differ from the settings the pane started from are written.
QCoro::Task<void> storePaneSettings(AppSettings before, AppSettings after) {
    try {
        QCoro::Task<> updating = SettingsService::instance().updateApp([before, after](AppSettings &stored) {
            const AppSettings next = stored.withChanges(before, after);
            if (next == stored)
                return false;
            stored = next;
            return true;
        });
        co_await std::move(updating);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[HomePage] saving the editor's settings failed: ") + QString::fromUtf8(e.what());
    }
}

QWidget *centredText(const QString &name, const QString &text, QWidget *parent, QLabel **label = nullptr) {
    auto *page = new QWidget(parent);
    page->setObjectName(name);
    auto *layout = new QVBoxLayout(page);
    auto *l = new QLabel(text, page);
    l->setAlignment(Qt::AlignCenter);
    layout->addWidget(l);
    if (label)
        *label = l;
    return page;
}

// The cross-fade of a body change over the arriving body: the leaving body's picture fades
// out with an ease-in cubic curve while the arriving one fades in (from the page colour)
// with an ease-out cubic curve. It takes no input.
class BodyFade : public QWidget {
public:
    BodyFade(QPixmap picture, QColor page, QWidget *parent)
        : QWidget(parent), m_picture(std::move(picture)), m_page(page) {
        setObjectName(QStringLiteral("bodyCrossFade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void setProgress(double progress) {
        m_progress = progress;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        QColor veil = m_page;
        veil.setAlphaF(1.0 - QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_progress));
        painter.fillRect(rect(), veil);
        painter.setOpacity(1.0 - QEasingCurve(QEasingCurve::InCubic).valueForProgress(m_progress));
        painter.drawPixmap(rect(), m_picture);
    }

private:
    QPixmap m_picture;
    QColor m_page;
    double m_progress = 0.0;
};

} // namespace

HomePage::HomePage(AppSettings settings, std::unique_ptr<PageHomePageHost> host, Clock *clock, QWidget *parent)
    : QWidget(parent), m_clock(clock ? clock : &Clock::system()), m_host(std::move(host)),
      m_state(new HomePageState(std::move(settings), *m_host, clock, this)),
      m_stack(new QStackedLayout(this)) {
    m_host->m_page = this;
    setObjectName(QStringLiteral("homePage"));
    m_import = std::make_unique<HomePageImport>(*m_state);
    // The main window starts, lists and hears its child windows.
    if (!runningInChildWindow())
        m_childWindows = new HomePageChildWindows(*this);
    m_import->setView(this);
    installImportSaveDialog(this);
    setAcceptDrops(true);
    QLabel *vaultLabel = nullptr;
    m_vaultView = new QWidget(this);
    m_vaultView->setObjectName(QStringLiteral("vaultView"));
    m_vaultView->hide();
    auto *vaultLayout = new QVBoxLayout(m_vaultView);
    auto *mainColumn = centredText(QStringLiteral("vaultMain"), QString(), m_vaultView, &vaultLabel);
    vaultLayout->addWidget(mainColumn, 1);
    m_vaultLabel = vaultLabel;
    m_vaultLabel->setObjectName(QStringLiteral("vaultName"));
    // The editor area of the open vault: the current note's pane fills it once a note is
    // current; until then the vault's name stays centred.
    m_editorArea = new QWidget(mainColumn);
    m_editorArea->setObjectName(QStringLiteral("editorArea"));
    auto *editorLayout = new QVBoxLayout(m_editorArea);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    static_cast<QVBoxLayout *>(mainColumn->layout())->addWidget(m_editorArea, 1);
    m_editorArea->hide();
    // While no note is open the editor area's place tells what to do next.
    m_emptyState = new EditorEmptyState({}, mainColumn);
    static_cast<QVBoxLayout *>(mainColumn->layout())->addWidget(m_emptyState, 1);
    m_emptyState->hide();
    // The note tabs head the editor area.
    m_tabs = new HomePageTabs(*this, mainColumn);
    static_cast<QVBoxLayout *>(mainColumn->layout())->insertWidget(0, m_tabs->bar());
    // The library's search bar and sort button head the open vault.
    LibraryControls::Hooks library;
    library.saveNavPrefs = [this] { saveNavPrefs(); };
    library.selectLibraryActivity = [this] { sidebar()->setActiveActivity(ActivityItem::library); };
    library.isPhoneLayout = [this] { return sidebar()->isPhoneLayout(); };
    library.showSnack = [](const QString &text, qint64 durationMs) {
        SnackBarDescription snack;
        snack.content = text;
        snack.durationMs = durationMs;
        AppToast::instance().showLegacySnackBar(snack, durationMs);
    };
    m_libraryControls = new LibraryControls(*m_state, clock, std::move(library), this);
    // Control+P, Control+S, ... for the presses nothing else on the page used.
    installHomeShortcutKeys(*this);
    connect(m_state, &HomePageState::currentNoteChanged, this, &HomePage::showCurrentNote);
    // The empty editor follows the library (a first note, a vault opened or closed).
    connect(m_state, &HomePageState::rebuilt, this, [this] {
        if (!m_state->currentNote())
            refreshEmptyState();
    });
    // The open note's pane follows the settings as they change.
    connect(m_state, &HomePageState::settingsChanged, this, [this] {
        if (m_pane)
            m_pane->setSettings(m_state->settings());
    });
    connect(m_state, &HomePageState::rebuilt, this, &HomePage::build);
    // The window's toast host draws it.
    connect(m_state, &HomePageState::toastShown, this, [](const QString &message) { AppToast::instance().show(message); });
    watchNoteSaves(NoteService::instance());
    watchInkSaves(InkStrokeStore::instance());
    AppExitController::Hooks exit;
    exit.flushes =
        standardWriteFlushes([state = QPointer<HomePageState>(m_state)] { return state ? state->session() : nullptr; });
    exit.mainWindow = [this]() -> QWidget * { return window(); };
    exit.shown = [this] { return m_state->shown(); };
    exit.currentNoteDirty = [this] { return m_state->currentNoteDirty(); };
    exit.saveCurrentNote = [this] { return m_state->save(true); };
    exit.flushAllActiveEditorDrafts = [this] { m_editors.flushAllActiveEditorDrafts(); };
    exit.saveNavPrefs = [this] { saveNavPrefs(); };
    // The open note's conversation, when it changed within the chat's save delay.
    exit.flushes.append({QStringLiteral("chat"), [page = QPointer<HomePage>(this)]() -> QCoro::Task<void> {
                             if (page && page->m_pane)
                                 co_await page->m_pane->ai().flushChat();
                         }});
    if (m_childWindows) {
        // Child windows hide and close on this message; their last edits reach the vault
        // through this window, so quitting waits until they are gone.
        exit.broadcastMainWindowClosing = [] {
            WindowMessageBus::instance().broadcastNow(WindowMessage(QStringLiteral("main_window_closing"), {}, 0));
        };
        exit.flushes.append({QStringLiteral("child windows"),
                             [windows = QPointer<HomePageChildWindows>(m_childWindows)]() -> QCoro::Task<void> {
                                 if (windows)
                                     co_await windows->waitForChildWindowsToClose();
                             }});
        connect(m_state, &HomePageState::vaultAutoLocked, this, [] {
            WindowMessageBus::instance().broadcastNow(WindowMessage(QStringLiteral("vault_auto_locked"), {}, 0));
        });
        connect(m_state, &HomePageState::allNotesLocked, this, [] {
            WindowMessageBus::instance().broadcastNow(WindowMessage(QStringLiteral("lock_all_notes"), {}, 0));
        });
    }
    m_exit = new AppExitController(std::move(exit), clock, this);
    // Switching vaults finishes the open vault's writes against its own store first.
    VaultReinitHooks reinit;
    reinit.flushOpenVault = [this] { return flushOpenVault(); };
    // The opened vault's library is listed and its last note shown.
    reinit.scan = [this]() -> QCoro::Task<void> {
        QPointer<HomePage> page(this);
        try {
            co_await m_state->scan();
        } catch (const std::exception &e) {
            if (page)
                qWarning().noquote() << QStringLiteral("[Scan] the library of the opened vault could not be listed: ") +
                                            errorMessage(e);
        }
    };
    m_state->vaultReinit().setHooks(std::move(reinit));
    // The derived index follows the open vault and the note saves.
    m_state->vaultReinit().addService(derivedIndexVaultService(*m_state));
    // Handwriting is read into text after the derived index is set up for the vault.
    m_state->vaultReinit().addService(inkTextVaultService([this] { return m_state->settings().inkTextRecognition; }));
    // Recently used stickers belong to the vault; the material library to the machine.
    m_state->vaultReinit().addService(stickerVaultService());
    // Note thumbnails keep no copy of a note the vault no longer has.
    m_state->vaultReinit().addService(thumbnailVaultService(*m_state));
    // Reminders follow the open vault; clicks on their notifications open the note.
    m_state->vaultReinit().addService(reminderVaultService(*m_state));
    // The LAN hub keeps its folder apart from the open vault and follows the settings.
    m_state->vaultReinit().addService(lanHubVaultService(*m_state, LanHubService::instance()));
    // Right after them, the work over the vault's earlier master-key copies (not waited for).
    m_state->vaultReinit().addService(legacyKeyCopyVaultService(*m_state));
    // Sync follows the open vault too.
    m_state->vaultReinit().addService(syncVaultService(*m_state));
    // So do its automatic backups, which finish the vault's pending writes first.
    m_state->vaultReinit().addService(
        backupVaultService(*m_state, [page = QPointer<HomePage>(this)]() -> QCoro::Task<QStringList> {
            if (!page)
                co_return QStringList{QStringLiteral("the page closed")};
            QCoro::Task<QStringList> flushing = page->flushOpenVault();
            const QStringList errors = co_await std::move(flushing);
            co_return errors;
        }));
    // A version the conflict dialogs put into a note's file goes over settled words only.
    m_state->conflicts().setSettleEdits([page = QPointer<HomePage>(this)]() -> QCoro::Task<QStringList> {
        if (!page)
            co_return QStringList{QStringLiteral("the page closed")};
        QCoro::Task<QStringList> flushing = page->flushOpenVault();
        const QStringList errors = co_await std::move(flushing);
        co_return errors;
    });
    buildReminderPanel();
    connectReminderNotifications(this, *m_inAppReminders);
    connectDerivedIndex(*m_state);
    m_state->ai().connectAiNoteVisibility();
    // Notes are embedded per vault once handwriting is read; the library searches by meaning.
    m_state->vaultReinit().addService(embeddingVaultService(*m_state));
    connectEmbeddings(*m_state, *m_libraryControls);
    // The rating prompt follows this page's sync status.
    startReviewPrompt(*this);
    followUpdateCheckTimes(*this);
    build();
}

bool HomePage::phoneLayout() const { return m_sidebar && m_sidebar->isPhoneLayout(); }

const HomePage &HomePage::workspace() const {
    if (!m_sidebar)
        const_cast<HomePage *>(this)->buildWorkspace();
    return *this;
}

void HomePage::drawWorkspaceUnseen() {
    // Laid out at the size it will show at and drawn once into a picture nobody sees: its
    // layouts, fonts and icons are ready when the vault opens, and its first frame only draws.
    const QRect area = m_bodyView ? m_bodyView->geometry() : QRect();
    if (area.isEmpty())
        return;
    m_sidebar->setGeometry(area);
    const qreal dpr = devicePixelRatioF();
    QImage picture(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    m_sidebar->render(&picture);
}

void HomePage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The open vault's body is built while a start-up view is on screen (the user types the
    // password, the key is derived), once that view has drawn: opening the vault then only
    // switches to it.
    if (m_sidebar || m_workspaceQueued)
        return;
    m_workspaceQueued = true;
    runAfterFirstFrame(*window(), [page = QPointer<HomePage>(this)] {
        if (page && !page->m_sidebar) {
            page->buildWorkspace();
            // Styled now too, not as it first shows, and the list's rows drawn once unseen.
            page->m_sidebar->ensurePolished();
            page->drawWorkspaceUnseen();
            page->m_library->prepareRows();
        }
    });
}

void HomePage::buildWorkspace() {
    // The open vault's body: activity bar, library sidebar (search bar on top, the list
    // body under the list-mode row) and the main area with the vault's name or the editor.
    LibrarySidebar::Hooks sidebarHooks;
    sidebarHooks.saveNavPrefs = [this] { saveNavPrefs(); };
    sidebarHooks.openVaultCenter = [this] { m_state->maintenance().runOpenMaintenanceCenter(); };
    installHomePageDataSection(*m_state, this);
    installHomePageTrashSection(*m_state);
    installHomePageSecuritySection(*m_state);
    m_sidebar = new LibrarySidebar(*m_libraryControls, std::move(sidebarHooks), this);
    m_sidebar->addActivityFooterButton(makeSettingsButton(*this, m_sidebar));
    m_sidebar->addActivityFooterButton(makeHelpMenuButton(*this, m_sidebar));
    m_sidebar->hide();
    m_searchBar = new LibrarySearchBar(*m_libraryControls, m_sidebar->libraryPane());
    m_sidebar->headerSlot()->addWidget(m_searchBar);
    // New Note beside the search field makes a note on top of the list and opens it.
    m_searchBar->setNewNoteFlow([this] { m_state->noteCreation().runNewNoteFlow(); });
    m_sidebar->setSortButton(new LibrarySortButton(*m_libraryControls, m_sidebar->libraryPane()));
    m_sidebar->addHeaderButton(makeTagCenterButton(*m_state, m_sidebar->libraryPane()));
    m_sidebar->addHeaderButton(makeGraphPageButton(*m_state, this, m_sidebar->libraryPane()));
    m_sidebar->addHeaderButton(makeImportButton(*m_import, m_sidebar->libraryPane()));
    m_sidebar->setMainContent(m_vaultView);
    m_vaultView->show();
    // The activity bar's lower group: receiving notes from a nearby device, with a vault open.
    LibrarySidebar::BottomItem receive;
    receive.icon = U'\uF223';
    receive.tooltip = [] { return S::current().home_receive_from_device(); };
    receive.shown = [this] { return m_state->vaultFolder().has_value(); };
    receive.onTap = [this] {
        runDetachedTask(openHomeNearbyReceivePanel(*m_state, NearbyTransferService::instance()),
                        QStringLiteral("[NearbyReceive] the receive panel"));
    };
    m_sidebar->setBottomItem(LibrarySidebar::BottomSlot::receive, std::move(receive));
    // The activity bar's vault button opens the vault switcher, with a vault open.
    LibrarySidebar::BottomItem switchVault;
    switchVault.name = QStringLiteral("activity_switch_vault");
    switchVault.icon = U'\uEBBD';
    switchVault.tooltip = [this] {
        const std::optional<QString> &folder = m_state->vaultFolder();
        return S::current().vsw_activity_tooltip(folder ? VaultLabels::readVaultLabelSync(*folder) : QString());
    };
    switchVault.shown = [this] { return m_state->vaultFolder().has_value(); };
    switchVault.onTap = [this] {
        runDetachedTask(showExplorerVaultSwitcherSheet(QPointer<HomePage>(this)),
                        QStringLiteral("[VaultSwitcher] the vault switcher"));
    };
    m_sidebar->setBottomItem(LibrarySidebar::BottomSlot::switchVault, std::move(switchVault));
    // The library's list of notes, under the sidebar's list-mode row.
    LibraryListBodyHooks listHooks;
    // A listed note opens in its tab, a new tab, or the live child window holding it.
    // Opened from a search: once it is open, its editor shows where the search text is.
    listHooks.openNoteTask = [this](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
        return [](QPointer<HomePage> page, std::shared_ptr<NoteEntry> n) -> QCoro::Task<void> {
            if (!page)
                co_return;
            const QString query = page->m_state->searchText();
            const QString id = n ? n->id() : QString();
            QCoro::Task<void> opening = page->m_state->tabs().openNoteInTab(std::move(n));
            co_await std::move(opening);
            if (page && !id.isEmpty() && !query.trimmed().isEmpty() && page->m_state->searchText() == query)
                startSearchHitReveal(*page, id, query);
        }(QPointer<HomePage>(this), std::move(note));
    };
    listHooks.openNote = [open = listHooks.openNoteTask](std::shared_ptr<NoteEntry> note) {
        runDetachedTask(open(std::move(note)), QStringLiteral("[HomePage] opening a listed note"));
    };
    listHooks.rebuildPage = [page = QPointer<HomePage>(this)] {
        if (page && page->m_state)
            page->m_state->rebuildWith({});
    };
    listHooks.currentNote = [this] { return m_state->currentNote(); };
    listHooks.vaultOpen = [this] { return m_state->vaultFolder().has_value(); };
    listHooks.searchEmptyStateShown = [] { return listMode != ListMode::calendar; };
    listHooks.noteMenu = [this](std::shared_ptr<NoteEntry> note, QPoint globalPos) {
        runDetachedTask(m_noteActions->showNoteContextMenu(globalPos, std::move(note)), QStringLiteral("[NoteMenu] the note menu"));
    };
    // A note with an open sync conflict carries a marker that opens its compare dialog.
    listHooks.hasConflict = [this](const NoteEntry &note) { return m_state->conflicts().hasConflict(note); };
    listHooks.showConflict = [this](std::shared_ptr<NoteEntry> note) {
        runDetachedTask(m_state->conflicts().showConflictForNote(std::move(note)), QStringLiteral("[Conflicts] a note's conflict"));
    };
    const auto openListedNote = listHooks.openNote;
    const auto openListedNoteTask = listHooks.openNoteTask;
    const auto rebuildAfterOpen = listHooks.rebuildPage;
    m_library = new LibraryListBody(*m_state, std::move(listHooks), m_sidebar->libraryPane());
    connect(&m_state->conflicts(), &HomePageConflicts::pathsChanged, m_library, [list = QPointer<LibraryListBody>(m_library)] {
        if (list && list->titlesView())
            list->titlesView()->viewport()->update();
    });
    // The search field's settings and the list's highlight colour, once the root handed them.
    setSearchHighlightSettings(m_searchHighlight);
    LibraryNoteActions::Hooks actionHooks;
    m_noteReminders = new HomeNoteReminders(std::make_unique<HomePageReminderHost>(*m_state), m_clock, this);
    actionHooks.setReminder = [reminders = QPointer<HomeNoteReminders>(m_noteReminders)](
                                  std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
        if (!reminders)
            co_return;
        QCoro::Task<void> setting = reminders->setReminderForNote(std::move(note));
        co_await std::move(setting);
    };
    actionHooks.importDocuments = [this]() -> QCoro::Task<void> { co_await m_import->importDocumentsFlow(); };
    actionHooks.changeCreatedAt = [page = QPointer<HomePage>(this)](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
        if (!page)
            co_return;
        QCoro::Task<void> switching = page->m_state->switchToNote(std::move(note));
        co_await std::move(switching);
        if (!page)
            co_return;
        QCoro::Task<void> changing = changeCurrentCreatedAt(*page->m_state, page->m_pane);
        co_await std::move(changing);
    };
    // The note menu's "Properties": the note opens, then its editor's toolbox on that tab.
    actionHooks.openProperties = [page = QPointer<HomePage>(this)](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
        if (!page || !note)
            co_return;
        const QString file = note->file();
        QCoro::Task<void> switching = page->m_state->switchToNote(std::move(note));
        co_await std::move(switching);
        if (page && page->m_pane && page->m_pane->entry() && page->m_pane->entry()->file() == file)
            page->m_pane->toolbox().controller().openProperties();
    };
    actionHooks.viewHistory = [page = QPointer<HomePage>(this)](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
        QCoro::Task<void> viewing = viewNoteHistory(page, std::move(note));
        co_await std::move(viewing);
    };
    if (m_childWindows) {
        actionHooks.openInNewWindow = [windows = QPointer<HomePageChildWindows>(m_childWindows)](
                                          std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
            if (windows)
                co_await windows->windows().openNoteInNewWindow(std::move(note));
        };
        actionHooks.mergeAllWindows = [windows = QPointer<HomePageChildWindows>(m_childWindows)]() -> QCoro::Task<void> {
            if (windows)
                co_await windows->windows().mergeAllWindows();
        };
    }
    actionHooks.repairEditorLinks = [this](const QString &oldTitle, const QString &newTitle) {
        if (m_pane && m_pane->body() && m_pane->body()->editor())
            m_pane->body()->editor()->state().liveText().updateWikiLinkTargets(oldTitle, newTitle);
    };
    // Moving and copying notes into another vault, from the note menus.
    HomePageVaultTransfer::Hooks transferHooks;
    transferHooks.flushEditorOf = [tabs = QPointer<HomePageTabs>(m_tabs)](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
        if (!tabs)
            co_return;
        QCoro::Task<void> flushing = tabs->flushEditorOf(std::move(note));
        co_await std::move(flushing);
    };
    auto *transfer = new HomePageVaultTransfer(*m_state, this, std::move(transferHooks), this);
    transfer->setObjectName(QStringLiteral("homePageVaultTransfer"));
    actionHooks.transferToVault = [transfer = QPointer<HomePageVaultTransfer>(transfer)](
                                      std::shared_ptr<NoteEntry> note, VaultTransferMode mode) -> QCoro::Task<void> {
        if (!transfer)
            co_return;
        QCoro::Task<void> moving = transfer->moveOrCopyToVault(std::move(note), mode);
        co_await std::move(moving);
    };
    actionHooks.batchTransferToVault = [transfer = QPointer<HomePageVaultTransfer>(transfer)](
                                           NoteList notes, VaultTransferMode mode) -> QCoro::Task<void> {
        if (!transfer)
            co_return;
        QCoro::Task<void> moving = transfer->batchMoveOrCopyToVault(std::move(notes), mode);
        co_await std::move(moving);
    };
    m_noteActions = new LibraryNoteActions(*m_state, m_library, m_library, std::move(actionHooks), this);
    installHomePageRepairSection(*m_state, m_noteActions);
    m_sidebar->listBodySlot()->addWidget(m_library, 1);
    // The focus area in the empty editor area and the signals bar under the list.
    HomeFocusArea::Hooks focusHooks;
    focusHooks.openNote = openListedNote;
    focusHooks.navPrefs = [this]() -> NavPrefs & { return m_navPrefs; };
    focusHooks.saveNavPrefs = [this] { saveNavPrefs(); };
    m_focusArea = new HomeFocusArea(*m_state, *m_sidebar, *static_cast<QVBoxLayout *>(m_vaultLabel->parentWidget()->layout()),
                                    std::move(focusHooks), *m_clock, this);
    m_stack->addWidget(m_sidebar);
    // The list body shows one of its bodies (titles list, cards, calendar, date tree, agenda)
    // by the list mode. The titles list is refreshed at every placing, whichever body shows:
    // the choice and the card grid read it. The tiles take paper colours from the kind
    // themes and the editor's paper.
    auto *bodies = new LibraryBodySlot(*m_state, *m_sidebar, this);
    bodies->addTitlesList(
        m_library,
        [this] {
            m_library->setSettings(m_state->settings());
            m_library->rebuild();
        },
        [this] { return m_library->shown() == LibraryListBody::Shown::SearchEmpty; });
    m_agenda = attachAgenda(*m_state, *m_sidebar, *bodies, m_clock, m_noteReminders);
    attachCardGrid(*m_state, *m_sidebar, *bodies, *m_library,
                   HomeCardGridHooks{openListedNoteTask, rebuildAfterOpen,
                                     [this](std::shared_ptr<NoteEntry> note, QPoint globalPos) {
                                         runDetachedTask(m_noteActions->showNoteContextMenu(globalPos, std::move(note)),
                                                         QStringLiteral("[NoteMenu] the note menu"));
                                     }});
    // The calendar month view and the date tree take the list's place in their list modes.
    const CalendarViews calendarViews = attachCalendarViews(*m_state, *m_sidebar, *bodies, m_clock, openListedNote,
                        [this](std::shared_ptr<NoteEntry> note, QPoint globalPos) {
                            runDetachedTask(m_noteActions->showNoteContextMenu(globalPos, std::move(note)),
                                            QStringLiteral("[NoteMenu] the note menu"));
                        },
                        m_noteReminders, m_agenda ? m_agenda->actions() : nullptr,
                        m_agenda ? m_agenda->adding() : nullptr);
    // Their notes are pinned, renamed and trashed by the library's own actions.
    calendarViews.month->setNoteActions(m_noteActions);
    calendarViews.dateTree->setNoteActions(m_noteActions);
    bodies->place();
    installHomeNearbyHooks(*m_state, NearbyTransferService::instance());
    // How the user left the library, when it was read before the sidebar existed.
    if (m_navPrefsLoaded) {
        m_sidebar->restore(m_navPrefs);
        m_focusArea->greetIfDue(m_navPrefs);
    }
}

QCoro::Task<QStringList> HomePage::flushOpenVault() {
    QPointer<HomePage> page(this);
    if (m_pane)
        co_await m_pane->flushAndWait();
    if (!page)
        co_return QStringList{QStringLiteral("the page closed")};
    m_editors.flushAllActiveEditorDrafts();
    const QStringList errors = co_await m_exit->flushBeforeLock();
    co_return errors;
}

void HomePage::loadNavPrefs(std::function<QCoro::Task<std::optional<NavPrefs>>()> read) {
    [](QPointer<HomePage> page, std::function<QCoro::Task<std::optional<NavPrefs>>()> reader) -> QCoro::Task<void> {
        QCoro::Task<std::optional<NavPrefs>> reading = reader ? reader() : NavPrefs::load();
        const std::optional<NavPrefs> prefs = co_await std::move(reading);
        if (!page || !prefs)
            co_return;
        page->m_navPrefs = *prefs;
        page->m_state->setLastWelcomePanelDate(prefs->lastWelcomePanelDate);
        page->m_state->setSearchBarHidden(prefs->searchBarHidden);
        page->m_navPrefsLoaded = true;
        if (page->m_sidebar)
            page->m_sidebar->restore(*prefs);
        if (page->m_focusArea)
            page->m_focusArea->greetIfDue(*prefs);
    }(this, std::move(read));
}

void HomePage::saveNavPrefs() {
    m_navPrefs.lastWelcomePanelDate = m_state->lastWelcomePanelDate();
    m_navPrefs.searchBarHidden = m_state->searchBarHidden();
    if (m_sidebar)
        m_sidebar->storeInto(m_navPrefs);
    NavPrefs::save(m_navPrefs);
}

void HomePage::watchInkSaves(InkStrokeStore &store) {
    connect(&store, &InkStrokeStore::writeFailureChanged, this, [this](bool failing, const QString &error) {
        m_state->showToast(failing ? S::current().home_ink_not_saved(error) : S::current().home_ink_saved_again());
    });
}

void HomePage::watchNoteSaves(NoteService &service) {
    connect(&service, &NoteService::saveFailureChanged, this, [this](bool failing, const QString &error) {
        m_state->showToast(failing ? S::current().home_changes_not_saved(error)
                                  : S::current().home_changes_saved_again());
    });
}

void HomePage::dragEnterEvent(QDragEnterEvent *event) {
    // Taken also without an open vault, so that the drop can say why nothing happens.
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    if (!m_dragOverlay) {
        m_dragOverlay = new FileDragOverlay(this);
        m_dragOverlay->show();
        m_dragOverlay->raise();
    }
}

FileDragOverlay *HomePage::fileDragOverlay() const { return static_cast<FileDragOverlay *>(m_dragOverlay.data()); }

void HomePage::dragLeaveEvent(QDragLeaveEvent *event) {
    QWidget::dragLeaveEvent(event);
    if (m_dragOverlay)
        m_dragOverlay->deleteLater();
    m_dragOverlay = nullptr;
}

void HomePage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_dragOverlay)
        m_dragOverlay->setGeometry(rect());
}

void HomePage::setSearchHighlightSettings(std::shared_ptr<SearchHighlightSettings> settings) {
    m_searchHighlight = std::move(settings);
    if (m_library && m_searchHighlight)
        m_library->setHighlightColor(m_searchHighlight->highlightColor());
    if (!m_searchBar)
        return;
    if (!m_searchHighlight) {
        m_searchBar->setSearchSettingsAction({});
        return;
    }
    m_searchBar->setSearchSettingsAction([this, root = std::weak_ptr<SearchHighlightSettings>(m_searchHighlight)](QWidget *anchor) {
        if (const std::shared_ptr<SearchHighlightSettings> held = root.lock())
            runDetachedTask([](QPointer<HomePage> page, QPointer<QWidget> at,
                               std::shared_ptr<SearchHighlightSettings> r) -> QCoro::Task<void> {
                if (page && at)
                    co_await openSearchSettingsMenu(*page, at, *r);
            }(QPointer<HomePage>(this), QPointer<QWidget>(anchor), held),
                            QStringLiteral("[HomePage] search settings"));
    });
}

void HomePage::dropEvent(QDropEvent *event) {
    qDebug().noquote() << QStringLiteral("[X7P3] dragDone main t=%1").arg(QDateTime::currentMSecsSinceEpoch());
    if (m_dragOverlay)
        m_dragOverlay->deleteLater();
    m_dragOverlay = nullptr;
    event->acceptProposedAction();
    if (!m_state->vaultFolder()) {
        m_state->showToast(S::current().home_please_open_a_vault_first());
        return;
    }
    // A drop on the open note's editor attaches the files to that note where it landed; it is
    // never imported as notes.
    const QPoint at = event->position().toPoint();
    if (m_state->vaultFolder() && m_state->currentNote() && m_pane && m_pane->isVisible() && m_pane->body() &&
        m_pane->rect().contains(m_pane->mapFrom(this, at))) {
        QStringList paths;
        for (const QUrl &url : event->mimeData()->urls())
            if (const QString path = url.toLocalFile(); !path.isEmpty())
                paths << path;
        event->acceptProposedAction();
        if (paths.isEmpty())
            return;
        const QPoint global = mapToGlobal(at);
        QPointer<EditorPane> pane(m_pane);
        // After the drag's own events, as a drop on a separate editor window.
        constexpr int kEditorDropDelayMs = 120;
        QTimer::singleShot(kEditorDropDelayMs, this, [pane, paths, global] {
            if (!pane || !pane->body())
                return;
            if (!pane->body()->insertFilesAsAttachmentsAt(paths, global))
                qWarning().noquote() << QStringLiteral("[HomePage] none of the %1 file(s) dropped on the note could be inserted")
                                            .arg(paths.size());
        });
        return;
    }
    QStringList files;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile() && HomePageImport::isSupportedImportFile(url.toLocalFile()))
            files.append(url.toLocalFile());
    event->acceptProposedAction();
    if (files.isEmpty()) {
        runDetachedTask(m_import->showImportNotice(importNoFilesFoundText()), QStringLiteral("[Import] drop notice"));
        return;
    }
    runDetachedTask(m_import->importFilesFromDrop(files, {}), QStringLiteral("[Import] drop import"));
}

void HomePage::buildReminderPanel() {
    m_inAppReminderPage = std::make_unique<HomeInAppReminderPage>(*m_state, this, m_clock);
    m_inAppReminders = new InAppReminders(*m_inAppReminderPage, m_clock, this);
    const QPointer<InAppReminders> reminders(m_inAppReminders);
    m_reminderPanel = new ReminderFloatingPanel(
        [reminders](const InAppReminderInfo &entry, const QString &action) {
            if (reminders)
                reminders->handleFloatingReminderAction(entry, action);
        },
        [reminders](const InAppReminderInfo &entry, SnoozeDuration duration) {
            if (reminders)
                reminders->handleFloatingReminderSnooze(entry, duration);
        },
        m_clock, this);
    // Above the page's body and below the drop overlay while files are dragged in.
    connect(m_inAppReminders, &InAppReminders::changed, m_reminderPanel, [this] {
        m_reminderPanel->setEntries(m_inAppReminders->list());
        if (m_dragOverlay)
            m_dragOverlay->raise();
    });
}

HomePage::~HomePage() {
    if (m_inAppReminders)
        m_inAppReminders->dispose();
    stopReviewPrompt(*this);
    if (m_childWindows)
        m_childWindows->dispose();
    disposeAgentApi();
    // The open note's edits go to the note service before the pane goes.
    delete m_pane;
    m_pane = nullptr;
    m_state->dispose();
    m_exit->dispose();
}

void HomePage::onApplyDecorationsExternally(const QString &noteId, const DecorationList &decorations) {
    if (!m_state->shown())
        return;
    for (const std::shared_ptr<NoteEntry> &entry : m_state->notes()) {
        if (entry && entry->id() == noteId) {
            entry->meta().decorations = decorations.toStored();
            break;
        }
    }
    // The single editor shows the note only while it is the current one.
    if (!m_pane || !m_state->currentNote() || m_state->currentNote()->id() != noteId || !m_pane->body())
        return;
    m_pane->decorations().applyExternalDecorations(decorations);
}

void HomePage::start() {
    QWidget *top = window();
    m_exit->installHostQuitHandler();
    m_exit->followApplicationState();
    if (m_childWindows && top) {
        // Child windows and later launches reach this window through its socket and the
        // windows' shared file, and retry a window that is still starting: both are set up
        // once the first frame is out (or soon, for a window not shown yet).
        const QPointer<HomePageChildWindows> windows(m_childWindows);
        const auto listen = [windows] {
            if (windows)
                windows->startListening();
        };
        runAfterFirstFrame(*top, listen);
        QTimer::singleShot(kChildWindowListenLatestMs, m_childWindows, listen);
    } else if (m_childWindows) {
        m_childWindows->startListening();
    }
    m_state->initState(top && top->isVisible() ? top : nullptr);
}

void HomePage::showCurrentNote() {
    const std::shared_ptr<NoteEntry> &note = m_state->currentNote();
    m_editors.setCurrentNotePath(note ? std::optional<QString>(note->file()) : std::nullopt);
    if (!note) {
        delete m_pane;
        m_pane = nullptr;
        m_editorArea->hide();
        m_vaultLabel->show();
        refreshEmptyState();
        return;
    }
    if (m_pane) {
        m_pane->switchNote(note);
    } else {
        EditorPaneInputs inputs;
        inputs.settings = m_state->settings();
        inputs.childWindow = runningInChildWindow();
        // The pane reaches the open vault through the page's session, asked at each use.
        struct SessionVault final : PaneVault {
            explicit SessionVault(HomePageState &page) : page(&page) {}
            TagService *tags() override {
                VaultSession *session = page ? page->session() : nullptr;
                return session ? &session->tags() : nullptr;
            }
            NoteIndex *noteIndex() override {
                EncryptedRepo *open = store();
                return open ? &open->index() : nullptr;
            }
            EncryptedRepo *store() override { return storeOf(page ? page->session() : nullptr); }
            const DerivedService *derived() override {
                return page && page->session() && DerivedService::instance().isInitialized() ? &DerivedService::instance() : nullptr;
            }
            QPointer<HomePageState> page;
        };
        inputs.vault = std::make_shared<SessionVault>(*m_state);
        // The sticker library's way to the vault centre, as the sidebar's.
        inputs.onOpenVaultCenter = [this] { m_state->maintenance().runOpenMaintenanceCenter(); };
        // The sticker picker's library tab and AI suggestions, over the app's library and AI.
        inputs.stickerSections = std::shared_ptr<StickerPanelSections>(makeMaterialLibraryPanelSections());
        // A note the footer lists: opened, at the linked block when the link names one.
        inputs.onOpenLinkedNote = [this](const QString &noteId, const QString &blockId) {
            std::shared_ptr<NoteEntry> target;
            for (const std::shared_ptr<NoteEntry> &n : m_state->notes())
                if (n->id() == noteId)
                    target = n;
            if (!target)
                return;
            m_pendingScrollBlockId = blockId.isEmpty() ? std::nullopt : std::optional<QString>(blockId);
            runDetachedTask(
                [](HomePage *self, QPointer<HomePage> page, std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
                    co_await self->m_state->switchToNote(std::move(note));
                    if (page && page->m_pendingScrollBlockId)
                        page->consumePendingScroll(50);
                }(this, QPointer<HomePage>(this), std::move(target)),
                QStringLiteral("[NoteFooter] opening a linked note"));
        };
        // The note header's pin and hide act like the library's note menu.
        inputs.onTogglePin = [this](std::shared_ptr<NoteEntry> note) {
            if (m_noteActions && m_noteActions->callbacks().onTogglePin)
                runDetachedTask(m_noteActions->callbacks().onTogglePin(std::move(note)), QStringLiteral("[NoteHeader] pinning the note"));
        };
        inputs.onToggleHidden = [this](std::shared_ptr<NoteEntry> note) {
            if (m_noteActions && m_noteActions->callbacks().onToggleHidden)
                runDetachedTask(m_noteActions->callbacks().onToggleHidden(std::move(note)), QStringLiteral("[NoteHeader] hiding the note"));
        };
        // The header's lock sets the note's own password, or removes the one it has.
        inputs.onToggleLock = [this](std::shared_ptr<NoteEntry> note) {
            if (!note)
                return;
            if (note->meta().hasNp)
                runDetachedTask(clearNotePasswordFlow(*m_state, std::move(note), NoteLockOrigin::editor),
                                QStringLiteral("[NoteHeader] removing the note password"));
            else
                runDetachedTask(setNotePasswordFlow(*m_state, std::move(note), NoteLockOrigin::editor),
                                QStringLiteral("[NoteHeader] locking the note"));
        };
        inputs.onPickDate = [this](std::shared_ptr<NoteEntry> note) {
            if (m_pane && note && m_pane->entry() == note)
                runDetachedTask(pickCreatedDateInPane(*m_pane), QStringLiteral("[NoteHeader] changing the creation date"));
        };
        inputs.onChanged = [this] { m_state->markDirtyAndDebounce(); };
        inputs.onManualSaveDone = [this](bool ok, const QString &message) {
            if (!ok)
                m_state->showToast(message);
        };
        inputs.onSaveError = [this](const QString &message) { m_state->showToast(message); };
        inputs.onOpenLink = [this](const QString &text) { openLinkFromPane(text); };
        // The editor's "Note History" opens the same viewer as the library's note menu.
        inputs.onShowHistory = [page = QPointer<HomePage>(this)](std::shared_ptr<NoteEntry> note) {
            runDetachedTask(viewNoteHistory(page, std::move(note)), QStringLiteral("[NoteHistory] the editor's history"));
        };
        inputs.onOpenReminder = [reminders = QPointer<HomeNoteReminders>(m_noteReminders)](std::shared_ptr<NoteEntry> note) {
            if (reminders)
                runDetachedTask(reminders->setReminderForNote(std::move(note)), QStringLiteral("[NoteReminder] the header's reminder"));
        };
        inputs.onReminderResult = [reminders = QPointer<HomeNoteReminders>(m_noteReminders)](std::shared_ptr<NoteEntry> note,
                                                                                             const NoteReminderResult &result) {
            if (reminders)
                runDetachedTask(reminders->storeReminderResult(std::move(note), result),
                                QStringLiteral("[NoteReminder] the properties' reminder"));
        };
        inputs.reminderHistory = &ReminderHistoryService::instance();
        // A title typed in the note header renames the current note like the title field does.
        inputs.onRenameNote = [this](const QString &previous, const QString &next) {
            m_state->setTitleField(next);
            // Wiki links in other notes and the resolver follow the committed title.
            if (m_noteActions && m_state->currentNote())
                runDetachedTask(m_noteActions->checkAndTriggerRefactor(previous, next, m_state->currentNote()),
                                QStringLiteral("[WikiLink] following a renamed title"));
        };
        inputs.importNotes = [this](QString path) { return m_import->importNotesFromPath(std::move(path)); };
        // The side panel's backlinks name the library's notes and open one in a tab.
        inputs.allNotes = [this] { return m_state->notes(); };
        inputs.onOpenNote = [this](std::shared_ptr<NoteEntry> target) {
            runDetachedTask(m_state->tabs().openNoteInTab(std::move(target)), QStringLiteral("[outline] open a backlink"));
        };
        inputs.onApplyDecorationsExternally = [this](const QString &noteId, const SharedJson &decorations) {
            onApplyDecorationsExternally(noteId, DecorationList::fromJson(decorations.get()));
        };
        inputs.onLatexFavoritesChanged = [this](const QStringList &ids) {
            AppSettings settings = m_state->settings();
            settings.latexFavoriteIds = ids;
            m_state->setSettings(settings);
            storeLatexFavorites(ids);
        };
        // Settings the pane changed itself (the page ink strip's place, hints seen, the AI
        // menu's switches, the toolbox and its style tab).
        inputs.onSettingsChanged = [this](const AppSettings &settings) {
            const AppSettings before = m_state->settings();
            m_state->setSettings(settings);
            runDetachedTask(storePaneSettings(before, settings), QStringLiteral("[HomePage] storing the editor's settings"));
        };
        inputs.onFontSizeChanged = [this](double size) {
            AppSettings settings = m_state->settings();
            settings.editorFontSize = size;
            m_state->setSettings(settings);
            m_state->host().setEditorFontSize(size);
        };
        m_pane = new EditorPane(note, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_editorArea);
        // "View my version" on the notice of a version moved into a conflict copy: the
        // conflict manager, revealing that copy's conflict. The notice goes with the conflict.
        m_pane->noticeOpenConflicts = [this](const QString &copyRef) { m_state->conflicts().runOpenConflictManager(copyRef); };
        connect(&m_state->conflicts(), &HomePageConflicts::pathsChanged, m_pane, [this, pane = QPointer<EditorPane>(m_pane)] {
            if (pane && pane->entry())
                pane->syncDisplacedNoticeWithConflictState(m_state->conflicts().hasConflict(*pane->entry()));
        });
        m_editorArea->layout()->addWidget(m_pane);
        m_editors.setSingleEditor([pane = QPointer<EditorPane>(m_pane)]() -> EditorPaneSaveRoad * {
            return pane ? &pane->saveRoad() : nullptr;
        });
    }
    m_vaultLabel->hide();
    m_emptyState->hide();
    m_editorArea->show();
}

void HomePage::refreshEmptyState() {
    if (m_state->currentNote()) {
        m_emptyState->hide();
        return;
    }
    EditorEmptyStateConfig c;
    c.vaultOpen = m_state->vaultFolder().has_value();
    c.libraryEmpty = m_state->notes().isEmpty();
    c.onNewNote = [this] { m_state->noteCreation().runNewNoteFlow(); };
    if (exampleVaultAvailable())
        c.onOpenExampleVault = [this] { runOpenExampleVault(*m_state); };
    c.onOpenUserGuide = [this] { openHelpPage(*this); };
    c.showFirstUseHints = m_state->settings().firstUseHintsEnabled;
    c.syncStatus = &m_state->vaultSync().syncStatus();
    m_emptyState->setConfig(std::move(c));
    m_emptyState->show();
}

void HomePage::build() {
    const auto &vault = m_state->vaultFolder();
    if (vault) {
        m_vaultLabel->setText(readVaultDisplayLabelSync(*vault));
        m_vaultLabel->setToolTip(*vault);
    }
    const HomePageState::BodyKind kind = m_state->gates().bodyKind();
    switch (kind) {
    case HomePageState::BodyKind::bootstrapUnlock:
        m_body = Body::Unlock;
        break;
    case HomePageState::BodyKind::bootstrapSplash:
        m_body = Body::Splash;
        break;
    case HomePageState::BodyKind::vaultSwitching:
        m_body = Body::Switching;
        break;
    case HomePageState::BodyKind::autoLocked:
        m_body = Body::AutoLocked;
        break;
    case HomePageState::BodyKind::vaultGate:
        m_body = Body::VaultGate;
        break;
    case HomePageState::BodyKind::workspace:
        m_body = Body::Vault;
        break;
    }
    // The views keep no state of their own: one is built whenever the kind of body changes
    // (each kind has its own identity key) and stays while it does not.
    if (m_bodyKind == kind)
        return;
    const bool first = !m_bodyKind.has_value();
    m_bodyKind = kind;
    QWidget *next = nullptr;
    switch (kind) {
    case HomePageState::BodyKind::bootstrapUnlock:
        next = m_state->gates().buildBootstrapUnlockScreen();
        break;
    case HomePageState::BodyKind::bootstrapSplash:
        next = m_state->gates().buildBootstrapSplash();
        break;
    case HomePageState::BodyKind::vaultSwitching:
        next = m_state->gates().buildVaultSwitchingSplash();
        break;
    case HomePageState::BodyKind::autoLocked:
        next = m_state->gates().buildAutoLockedPanel();
        break;
    case HomePageState::BodyKind::vaultGate:
        next = m_state->gates().buildFullScreenVaultGate();
        break;
    case HomePageState::BodyKind::workspace:
        next = sidebar();
        break;
    }
    // The full-window views fill the page with the brand page colour themselves. The start-up's
    // bodies, and those shown right after it, arrive without a fade.
    const bool instant = m_state->gates().takeBodySwitchInstant();
    setBody(next, !first && !instant);
}

void HomePage::setBody(QWidget *next, bool animate) {
    QWidget *previous = m_bodyView;
    // The leaving view is kept as a picture that fades out over the arriving one.
    QPixmap picture;
    if (animate && previous && previous->isVisible() && isVisible() && width() > 0 && height() > 0)
        picture = previous->grab();
    if (m_stack->indexOf(next) < 0)
        m_stack->addWidget(next);
    m_stack->setCurrentWidget(next);
    // The floating reminders stay over whichever body shows.
    if (m_reminderPanel && m_reminderPanel->isVisible())
        m_reminderPanel->raise();
    m_bodyView = next;
    if (previous && previous != m_sidebar && previous != next) {
        m_stack->removeWidget(previous);
        previous->hide();
        // Taken apart once the events already waiting are handled, the arriving view's first
        // drawing among them: a start-up view takes a while to tear down.
        QTimer::singleShot(0, previous, [previous] { previous->deleteLater(); });
    }
    delete m_fade;
    m_fade = nullptr;
    if (picture.isNull())
        return;
    auto *fade = new BodyFade(picture, palette().color(QPalette::Window), this);
    fade->setGeometry(previous->geometry());
    fade->show();
    fade->raise();
    m_fade = fade;
    auto *animation = new QVariantAnimation(fade);
    animation->setDuration(kBodyFadeMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, fade, [fade](const QVariant &value) { fade->setProgress(value.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, [this, fade] {
        if (m_fade == fade)
            m_fade = nullptr;
        fade->hide();
        fade->deleteLater();
    });
    animation->start();
}

// ---------------------------------------------------------------- the page's host

void PageHomePageHost::showAndFocusWindow() {
    QWidget *top = m_page->window();
    // A window shown now opens on top; raising is for one already open (and is a
    // warning on platforms that cannot raise).
    const bool wasShown = top->isVisible();
    top->show();
    if (wasShown)
        top->raise();
    top->activateWindow();
}

QCoro::Task<bool> PageHomePageHost::isMacSandbox() { return zd::isMacSandbox(); }

// Private temporary files: an earlier run's are deleted at start, this run's whenever
// the open vault changes or none opens. Copies of nested import archives that an ended
// run left behind go at start as well.
void PageHomePageHost::cleanupSecureTempOrphans() {
    SecureTempManager::instance().cleanupOrphans();
    ZipCopiesFolder::sweepStale();
}

void PageHomePageHost::releaseVaultLeftovers() {
    SecureTempManager::instance().cleanupAll();
    DerivedService::instance().reset();
}

QCoro::Task<void> PageHomePageHost::cleanupStaleWindowRegistry() {
    HomePage *home = m_page;
    if (home->m_childWindows)
        co_await home->m_childWindows->windows().cleanupStaleWindowRegistry();
}

QCoro::Task<void> PageHomePageHost::migrateAiKeysAndConnections() {
    if (m_page->m_state)
        return m_page->m_state->ai().migrateAiKeys();
    return []() -> QCoro::Task<void> { co_return; }();
}

QCoro::Task<QList<qint64>> PageHomePageHost::separateWindowIds() {
    HomePage *home = m_page;
    QList<qint64> ids;
    if (home->m_childWindows)
        ids = co_await home->m_childWindows->platform().childWindowIds();
    co_return ids;
}

QCoro::Task<void> PageHomePageHost::openSettingsCenter(std::optional<QString> initialSection) {
    return zd::openSettingsCenter(*m_page, initialSection);
}

void PageHomePageHost::updateAgentApiServer() { zd::updateAgentApiServer(*m_page); }

void PageHomePageHost::startUpdateCheck() { startAutomaticUpdateCheck(); }

bool PageHomePageHost::flushCurrentEditor() {
    EditorPane *pane = m_page->m_pane;
    if (!pane)
        return false;
    pane->saveRoad().flushSaveChain();
    // The flush handed the last rich edits to the document: a Markdown note takes them into
    // its body now, before the page saves or shows another note.
    return pane->markdownExport().flushWysMarkdownBeforeLeave();
}

void PageHomePageHost::loadNavPrefs() {
    m_page->loadNavPrefs([this] { return readNavPrefs(); });
}

void PageHomePageHost::reloadEditorsOfNotes(const QSet<QString> &noteIds) {
    for (const QString &id : noteIds)
        if (EditorPaneSaveRoad *road = m_page->editors().findMountedEditorState(id))
            runDetachedTask(road->reloadFromPrimaryJson(), QStringLiteral("[SyncReload] reload ") + id);
}

void PageHomePageHost::bindGlobalCommands() { m_commands = HomeGlobalCommands::bindTo(page()); }

bool PageHomePageHost::showDisplacedNotice(const QString &noteId, const QString &copyPath) {
    EditorPane *pane = m_page->m_pane;
    if (!pane || !pane->isVisible() || !pane->entry() || pane->entry()->id() != noteId)
        return false;
    pane->showDisplacedByConflictNotice(copyPath);
    return pane->displacedNoticeRef().has_value();
}

bool PageHomePageHost::focusActiveEditor() {
    EditorPane *pane = m_page->m_pane;
    if (!pane)
        return false;
    if (RichBody *body = pane->body())
        body->focusAtEnd();
    else
        QObject::connect(pane, &EditorPane::bodyBuilt, pane, [pane] { pane->body()->focusAtEnd(); }, Qt::SingleShotConnection);
    return true;
}

void PageHomePageHost::openBlankEditor() {
    EditorPane *pane = m_page->m_pane;
    if (!pane || pane->body())
        return;
    pane->buildRichEditorAnew();
}

QCoro::Task<std::optional<QString>> PageHomePageHost::lastUsedVault() { return registryLastUsed(); }

QCoro::Task<bool> PageHomePageHost::beginScopedAccess(QString path) { return registryBeginScopedAccess(std::move(path)); }

QCoro::Task<void> PageHomePageHost::beginScopedAccessForAllBookmarks() { return registryBeginAllScopedAccess(); }

QCoro::Task<void> PageHomePageHost::setupVault(QString path) {
    QPointer<HomePage> page(m_page);
    // What the open vault still holds is written before another one opens.
    const QStringList errors = co_await page->exitController().flushBeforeLock();
    if (!page)
        co_return;
    if (!errors.isEmpty())
        page->m_state->showToast(S::current().home_some_changes_not_saved(errors.join(QStringLiteral("; "))));
    SecureTempManager::instance().cleanupAll();
    NoteService::instance().resetSwapReconcileState();
    if (page->m_state)
        co_await setupLaunchVault(*page->m_state, std::move(path));
}

} // namespace zd
