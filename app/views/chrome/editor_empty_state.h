#pragma once
// What the editor area shows while no note is open: a welcome while no vault is open, a
// spinner while a sync fills an empty vault, the first note's invitation in an empty vault, and
// "Select a Note" in a vault with notes. The host gives the situation and the actions; the view
// follows the sync status itself.
#include <QWidget>

#include <functional>

namespace zd {

namespace sync {
class SyncStatusService;
struct SyncStatus;
} // namespace sync

struct EditorEmptyStateConfig {
    bool vaultOpen = false;
    bool libraryEmpty = true;
    std::function<void()> onNewNote;
    // Absent: the button is not shown.
    std::function<void()> onOpenExampleVault;
    std::function<void()> onOpenUserGuide;
    bool showFirstUseHints = true;
    // The session's sync status; none: never syncing.
    sync::SyncStatusService *syncStatus = nullptr;
};

class EditorEmptyState : public QWidget {
    Q_OBJECT
public:
    enum class Variant { welcome, syncing, firstNote, selectNote };

    explicit EditorEmptyState(EditorEmptyStateConfig config, QWidget *parent = nullptr);
    ~EditorEmptyState() override;

    void setConfig(EditorEmptyStateConfig config);
    Variant variant() const { return m_variant; }
    bool isSyncing() const { return m_isSyncing; }
    static Variant variantFor(bool vaultOpen, bool libraryEmpty, bool syncing);
    // The command palette hint's shortcut, in its macOS form on every platform.
    static QString paletteShortcut();

private:
    void rebuild();
    void listen();
    QWidget *buildWelcome(QWidget *parent);
    QWidget *buildSyncing(QWidget *parent);
    QWidget *buildFirstNote(QWidget *parent);
    QWidget *buildSelectNote(QWidget *parent);

    EditorEmptyStateConfig m_config;
    Variant m_variant = Variant::welcome;
    bool m_isSyncing = false;
    int m_listener = 0;
    sync::SyncStatusService *m_listening = nullptr;
    QWidget *m_content = nullptr;
};

} // namespace zd
