#pragma once
// The list editor shown in place of the agenda's entries in edit mode: one row per reminder
// of the edit session with a completion circle, the title (editable for standalone and new
// reminders), the time and repeat chips and a delete button, then a button that adds a row.
// Changes go into the edit session only; the host stores them with `onSave`.
#include "main/agenda/agenda_edit_session.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;
class QVBoxLayout;

namespace zd {

class Clock;

class AgendaQuickEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOneLineWidth = 420;

    struct Callbacks {
        std::function<QCoro::Task<void>(std::shared_ptr<AgendaEditSession>)> onSave;
        std::function<void()> onCancel;
        std::function<void()> onChanged;
    };

    AgendaQuickEditor(std::shared_ptr<AgendaEditSession> session, Callbacks callbacks, const Clock *clock = nullptr,
                      QWidget *parent = nullptr);
    ~AgendaQuickEditor() override;

    const std::shared_ptr<AgendaEditSession> &session() const { return m_session; }
    bool saving() const { return m_saving; }
    int dirtyCount() const { return m_session->dirtyCount(); }

    QCoro::Task<void> handleSave();
    QCoro::Task<void> handleCancel();
    void addNewRow();
    void deleteRow(const QString &id);
    void toggleComplete(const QString &id);
    // The title field of the row, or null when it has none.
    QLineEdit *titleField(const QString &id) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildRows();
    QWidget *buildRow(const EditableReminderRowPtr &row, bool oneLine);
    void focusTitle(const QString &id);
    void titleEntered(const QString &id);
    void notifyParent();

    std::shared_ptr<AgendaEditSession> m_session;
    Callbacks m_callbacks;
    const Clock *m_clock;
    bool m_saving = false;
    bool m_oneLine = true;
    QString m_fadingRow; // the row whose completion just changed
    QVBoxLayout *m_list = nullptr;
    QWidget *m_rows = nullptr;
    QHash<QString, QPointer<QLineEdit>> m_titles;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
