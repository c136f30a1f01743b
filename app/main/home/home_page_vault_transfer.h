#pragma once
// Moving and copying notes of the open vault into another vault on this computer, which stays
// closed: the user picks the target and proves its password in the vault picker, each note is
// read out of the open vault and written as a new note into the target folder, read back
// there, and only then (for a move) sent to the open vault's trash and its tab closed. One
// toast tells the outcome; there is no progress view.
#include "import/cross_vault/cross_vault_transfer.h"
#include "models/note/note_entry.h"
#include "views/note_list_menu/multi_select_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace zd {

class HomePageState;
struct VaultPickerResult;

class HomePageVaultTransfer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kResultToastMs = 2'000;
    static constexpr qint64 kReportToastMs = 5'000;

    struct Hooks {
        // Waits until the editor showing the note (if any) has written what it holds.
        std::function<QCoro::Task<void>(std::shared_ptr<NoteEntry>)> flushEditorOf;
        // The picker (empty: the vault picker dialog over the page's view).
        std::function<QCoro::Task<std::optional<VaultPickerResult>>(QString currentVault, VaultTransferMode mode, int noteCount)>
            pickTarget;
    };

    HomePageVaultTransfer(HomePageState &state, QWidget *view, Hooks hooks, QObject *parent = nullptr);
    ~HomePageVaultTransfer() override;

    QCoro::Task<void> moveOrCopyToVault(std::shared_ptr<NoteEntry> note, VaultTransferMode mode);
    QCoro::Task<void> batchMoveOrCopyToVault(NoteList notes, VaultTransferMode mode);

    // Up to three names joined with ", "; with more, the first three and "…".
    static QString formatNameList(const QStringList &names);
    // The text of the last toast this flow showed (also while no window shows toasts).
    const QString &lastMessage() const { return m_lastMessage; }

private:
    QCoro::Task<std::optional<VaultPickerResult>> pick(VaultTransferMode mode, int noteCount);
    // Writes what the note's editor holds (and what a child window handed over), so that the
    // copy carries the latest text.
    QCoro::Task<void> flushNote(std::shared_ptr<NoteEntry> note);
    // The moved note's editor lets go before its files move to the trash.
    QCoro::Task<void> trashSource(std::shared_ptr<NoteEntry> note);
    QCoro::Task<void> closeTabsOfMoved(QSet<QString> movedPaths);
    QCoro::Task<void> rememberBrowsed(QString folder);
    void toast(const QString &text, qint64 durationMs = 0);

    HomePageState &m_state;
    QPointer<QWidget> m_view;
    Hooks m_hooks;
    QString m_lastMessage;
};

} // namespace zd
