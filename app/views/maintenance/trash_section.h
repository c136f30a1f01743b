#pragma once
// The Vault Center's trash section: the open vault's trashed notes, each of which the user
// can read, put back or delete for good, and the whole trash emptied. Like the rest of the
// centre it calls no store: the five actions come from its inputs, and its results and
// failures go to the section's feedback line.
#include "views/maintenance/maintenance_center.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace zd {

struct ColorScheme;

// One trashed note: its id, title (may be empty), when it was trashed (its record's update
// time, milliseconds) and its tag names.
struct TrashItem {
    QString id;
    QString title;
    qint64 updated = 0;
    QStringList tags;
    bool operator==(const TrashItem &) const = default;
};

struct TrashSectionInputs {
    // The trashed notes in the vault's index order, asking for the vault password first when
    // the vault is locked.
    std::function<QCoro::Task<QList<TrashItem>>()> onLoadTrash;
    // The stored plain text of a trashed note; none when there is none, it cannot be read or
    // a note password prompt was cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString id)> onPreviewTrashItem;
    // Each changes the vault and rescans the library; each raises what the store refused.
    std::function<QCoro::Task<void>(QString id)> onRestoreTrashItem;
    std::function<QCoro::Task<void>(QString id)> onDeleteTrashItemForever;
    std::function<QCoro::Task<void>()> onEmptyTrash;
};

namespace trash_section {
// "Today", "Yesterday", "3 days ago" by whole 24-hour periods before `now`; from seven on
// the short date.
QString formatDate(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTime());
// The row's subtitle: the date, " · ", then the tags or "No tags".
QString subtitle(const TrashItem &item, const QDateTime &now = QDateTime::currentDateTime());
} // namespace trash_section

class TrashSection : public QObject {
    Q_OBJECT
public:
    TrashSection(MaintenanceCenterPanelState &state, TrashSectionInputs inputs);

    // Registers the section's builder on the panel; the section becomes a child of its state
    // and loads the trash whenever the user switches to it while its list is empty.
    static TrashSection *install(MaintenanceCenterPanel &panel, TrashSectionInputs inputs);

    const QList<TrashItem> &items() const { return m_items; }
    bool loading() const { return m_loading; }
    int loads() const { return m_loads; }

    QWidget *buildTrashContent(const ColorScheme &scheme, QWidget *parent);

    QCoro::Task<void> loadTrash();
    // Each raises nothing: results and failures go to the feedback line. `context` is where
    // the confirmation or the preview opens.
    QCoro::Task<void> previewTrashItem(TrashItem item, QWidget *context);
    QCoro::Task<void> restoreTrashItem(TrashItem item);
    QCoro::Task<void> permanentDeleteItem(TrashItem item, QWidget *context);
    QCoro::Task<void> emptyTrash(QWidget *context);

private:
    void onStateChanged();
    void showFeedback(bool isError, QString message);
    QWidget *buildRow(const TrashItem &item, const ColorScheme &scheme, QWidget *parent);

    MaintenanceCenterPanelState &m_state;
    TrashSectionInputs m_inputs;
    QList<TrashItem> m_items;
    bool m_loading = false;
    int m_loads = 0;
    std::optional<VaultSection> m_lastSection;
};

} // namespace zd
