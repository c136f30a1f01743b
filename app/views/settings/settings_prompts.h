#pragma once
// The small questions the settings pages ask: a name, a yes/no confirmation, a folder and a
// time. Each asks through the dialog's inputs; the home page's answer with the window's own
// dialogs below.
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <utility>

class QWidget;

namespace zd {

class SettingsDialogState;

QCoro::Task<std::optional<QString>> settingsAskText(SettingsDialogState &state, QWidget *context, QString label,
                                                    QString hint, QString initial);
QCoro::Task<bool> settingsConfirm(SettingsDialogState &state, QWidget *context, QString question, QString yes,
                                  QString no);
QCoro::Task<std::optional<QString>> settingsPickFolder(SettingsDialogState &state, QWidget *context, QString start);
QCoro::Task<std::optional<std::pair<int, int>>> settingsPickTime(SettingsDialogState &state, QWidget *context,
                                                                 int hour, int minute);

// The window's own dialogs for those questions, over `context`.
QCoro::Task<std::optional<QString>> askTextInWindow(QWidget *context, QString label, QString hint, QString initial);
QCoro::Task<bool> confirmInWindow(QWidget *context, QString question, QString yes, QString no);
QCoro::Task<std::optional<QString>> pickFolderInWindow(QWidget *context, QString start);
QCoro::Task<std::optional<std::pair<int, int>>> pickTimeInWindow(QWidget *context, int hour, int minute);

} // namespace zd
