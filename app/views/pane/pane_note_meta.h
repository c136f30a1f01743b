#pragma once
// The pane's handlers of the open note's metadata edited outside the text: the cover image
// (imported, picked, removed), the header style, the drop cap, the task status and priority
// and the due date. Header fields are stored with the note's document (the save road writes
// the metadata as it stands); the task fields and the due date also live in the vault's note
// index, which is written before the host is told. When that write fails, the field returns
// to its previous value and the user is told why: nothing is shown that is not stored.
#include "core/header/header_style.h"
#include "core/media/cover_image_source.h"
#include "views/reminders/due_date_picker_dialog.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class EncryptedRepo;
class NoteEntry;
class PaneResources;

class PaneNoteMeta {
public:
    struct Host {
        std::function<std::shared_ptr<NoteEntry>()> note;
        // Shows the note's metadata as it now stands.
        std::function<void()> refresh;
        // The pane's host is told the note changed.
        std::function<void()> onChanged;
        // The stored document is queued for saving with the metadata as it now stands.
        std::function<void()> triggerSettingsSave;
        // The rich editor writes its draft now, then is built anew (the drop cap changes how
        // the first paragraph is laid out).
        std::function<void()> flushDraftNow;
        std::function<void()> rebuildEditor;
        // The open vault's store; none while no vault is open.
        std::function<EncryptedRepo *()> store;
        // Lets the user choose one image file; empty when cancelled.
        std::function<void(bool imagesOnly, std::function<void(const QStringList &paths)> done)> pickFiles;
        PaneResources *resources = nullptr;
        // Tells the user why a change could not be stored (a toast when none).
        std::function<void(const QString &message)> showError;
    };
    explicit PaneNoteMeta(Host host);
    ~PaneNoteMeta();
    PaneNoteMeta(const PaneNoteMeta &) = delete;
    PaneNoteMeta &operator=(const PaneNoteMeta &) = delete;

    // ---- the cover image
    // The new cover's resource id made from the source; none when nothing could be imported
    // (logged), the cover then stays as it was.
    QCoro::Task<std::optional<QString>> handleCoverImageImport(CoverImageSource source);
    QCoro::Task<std::optional<QString>> handleCoverImagePick();
    // The note has no cover any more; its attachment stays.
    void handleCoverImageRemove();

    // ---- the header
    void handleHeaderStyleChanged(HeaderStyle style);
    void handleDropCapChanged(bool on);

    // ---- task and due date (stored in the note index too)
    QCoro::Task<void> handleTaskStatusChanged(QString status);
    QCoro::Task<void> handleTaskPriorityChanged(QString priority);
    // None or a cleared result removes the due date, its lead time and the reminder time.
    QCoro::Task<void> handleDueDateChanged(std::optional<DueDateResult> result);

private:
    // Steps after a header field took its new value: dirty, refresh, host, save.
    void afterHeaderFieldChange(NoteEntry &note);
    QCoro::Task<void> storeTaskField(QString value, bool status);
    void fail(const QString &what, const QString &error);
    Host m_host;
    // Cleared when the handlers go: a handler still awaiting the store then stops.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
