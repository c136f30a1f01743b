/*
 * Asks the user for a text, a confirmation, a folder or a time, and hands the answer back as a
 * coroutine task. The settingsXxx functions only pass the question on to the inputs of the
 * dialog's state, so whoever supplies those inputs decides how it is asked. The xxxInWindow
 * functions ask for real: three build a small box and wait for showFixedDialog(), and the folder
 * question uses Qt's own directory dialog. A dismissed question gives nullopt, or false for the
 * confirmation.
 */
#include "views/settings/settings_prompts.h"

#include "l10n/localization_scope.h"
#include "ui/common/movable_dialog.h"
#include "views/settings/settings_dialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace zd {

namespace {
// The common frame of the three built dialogs, kept between 320 and 420 pixels wide. The caller
// adds the layout and the buttons.
QWidget *box(QWidget *parent) {
    auto *w = new QFrame(parent);
    w->setObjectName(QStringLiteral("settingsPrompt"));
    w->setAutoFillBackground(true);
    w->setMaximumWidth(420);
    w->setMinimumWidth(320);
    return w;
}
} // namespace

// Not a coroutine itself: it returns the task of the inputs directly, so no extra coroutine frame
// is made, and the strings are moved on because they are not needed here again. The three
// functions below work the same way.
QCoro::Task<std::optional<QString>> settingsAskText(SettingsDialogState &state, QWidget *context, QString label,
                                                    QString hint, QString initial) {
    return state.inputs().askText(context, std::move(label), std::move(hint), std::move(initial));
}

QCoro::Task<bool> settingsConfirm(SettingsDialogState &state, QWidget *context, QString question, QString yes,
                                  QString no) {
    return state.inputs().confirm(context, std::move(question), std::move(yes), std::move(no));
}

QCoro::Task<std::optional<QString>> settingsPickFolder(SettingsDialogState &state, QWidget *context, QString start) {
    return state.inputs().pickFolder(context, std::move(start));
}

QCoro::Task<std::optional<std::pair<int, int>>> settingsPickTime(SettingsDialogState &state, QWidget *context,
                                                                 int hour, int minute) {
    return state.inputs().pickTime(context, hour, minute);
}

// Returns the trimmed text, or nullopt when the dialog closes without an answer. The two differ:
// confirming a field that holds only spaces gives an empty string, not nullopt, so a caller that
// needs a name has to check for that too.
QCoro::Task<std::optional<QString>> askTextInWindow(QWidget *context, QString label, QString hint, QString initial) {
    // Captures the texts by value, so the builder does not depend on the lifetime of the
    // parameters.
    DialogBuilder builder = [=](QWidget *parent) {
        QWidget *w = box(parent);
        auto *col = new QVBoxLayout(w);
        col->addWidget(new QLabel(label, w));
        auto *edit = new QLineEdit(initial, w);
        edit->setObjectName(QStringLiteral("settingsPromptField"));
        edit->setPlaceholderText(hint);
        col->addWidget(edit);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *cancel = new QPushButton(S::current().setdlg_cancel(), w);
        auto *ok = new QPushButton(S::current().setdlg_ok(), w);
        ok->setDefault(true);
        row->addWidget(cancel);
        row->addWidget(ok);
        col->addLayout(row);
        QObject::connect(cancel, &QPushButton::clicked, w, [w] { DialogRoute::pop(w); });
        // Shared by the OK button and the Return key in the field, so both give the same trimmed
        // answer.
        auto accept = [w, edit] { DialogRoute::pop(w, QVariant(edit->text().trimmed())); };
        QObject::connect(ok, &QPushButton::clicked, w, accept);
        QObject::connect(edit, &QLineEdit::returnPressed, w, accept);
        edit->setFocus();
        return w;
    };
    const std::optional<QVariant> answer = co_await showFixedDialog(context, builder);
    if (!answer)
        co_return std::nullopt;
    co_return answer->toString();
}

// Both buttons pop an explicit bool, and closing the dialog in another way may leave no value at
// all.
QCoro::Task<bool> confirmInWindow(QWidget *context, QString question, QString yes, QString no) {
    DialogBuilder builder = [=](QWidget *parent) {
        QWidget *w = box(parent);
        auto *col = new QVBoxLayout(w);
        auto *text = new QLabel(question, w);
        // The box is at most 420 pixels wide, so a long question has to wrap to stay readable.
        text->setWordWrap(true);
        col->addWidget(text);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *cancel = new QPushButton(no, w);
        auto *ok = new QPushButton(yes, w);
        row->addWidget(cancel);
        row->addWidget(ok);
        col->addLayout(row);
        QObject::connect(cancel, &QPushButton::clicked, w, [w] { DialogRoute::pop(w, QVariant(false)); });
        QObject::connect(ok, &QPushButton::clicked, w, [w] { DialogRoute::pop(w, QVariant(true)); });
        return w;
    };
    const std::optional<QVariant> answer = co_await showFixedDialog(context, builder);
    // A missing answer counts as no, so only a click on the yes button gives true.
    co_return answer && answer->toBool();
}

QCoro::Task<std::optional<QString>> pickFolderInWindow(QWidget *context, QString start) {
    // Runs its own event loop and returns when the user is done, so nothing is awaited here. The
    // function is a coroutine only to match the type of the other questions.
    const QString chosen = QFileDialog::getExistingDirectory(context, QString(), start);
    // Qt reports a cancelled choice as an empty string, which becomes nullopt here.
    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen;
}

// Expects an hour from 0 to 23 and a minute from 0 to 59, as QTime is invalid outside them. For
// example, 7 and 5 show as 07:05, and OK without an edit returns the pair (7, 5).
QCoro::Task<std::optional<std::pair<int, int>>> pickTimeInWindow(QWidget *context, int hour, int minute) {
    DialogBuilder builder = [=](QWidget *parent) {
        QWidget *w = box(parent);
        auto *col = new QVBoxLayout(w);
        auto *edit = new QTimeEdit(QTime(hour, minute), w);
        edit->setDisplayFormat(QStringLiteral("HH:mm"));
        col->addWidget(edit);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *cancel = new QPushButton(S::current().setdlg_cancel(), w);
        auto *ok = new QPushButton(S::current().setdlg_ok(), w);
        row->addWidget(cancel);
        row->addWidget(ok);
        col->addLayout(row);
        QObject::connect(cancel, &QPushButton::clicked, w, [w] { DialogRoute::pop(w); });
        // The time travels as a QTime inside the QVariant and is read back with toTime() after the
        // wait.
        QObject::connect(ok, &QPushButton::clicked, w, [w, edit] { DialogRoute::pop(w, QVariant(edit->time())); });
        return w;
    };
    const std::optional<QVariant> answer = co_await showFixedDialog(context, builder);
    if (!answer)
        co_return std::nullopt;
    const QTime t = answer->toTime();
    co_return std::make_pair(t.hour(), t.minute());
}

} // namespace zd
