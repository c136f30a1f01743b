#pragma once
// Removing a note's own password: the user first proves the note's password in the master
// password dialog, then confirms what removal means. Only the answer comes back; the
// caller removes the password.
#include "views/vault/password_form_parts.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;

namespace zd {

// The confirmation's body: amber without a paper colour, in the note's paper and ink with one.
class RemoveNotePasswordConfirm : public QWidget {
    Q_OBJECT
public:
    RemoveNotePasswordConfirm(std::optional<QString> paperColorHex, QWidget *parent = nullptr);
    bool paperColoured() const { return m_paper; }
    QPushButton *removeButton() const { return m_remove; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    bool m_paper;
    QPushButton *m_remove = nullptr;
    QPushButton *m_cancel = nullptr;
};

// True only when the right note password was typed and "Remove Password" pressed. Nothing
// is shown after a cancelled password step or once `context` is gone.
QCoro::Task<bool> showRemoveNotePasswordDialog(QWidget *context, PasswordCheck validate, std::optional<QString> passwordHint,
                                               std::optional<QString> paperColorHex = std::nullopt);

} // namespace zd
