#pragma once
// The small questions the settings pages ask: a name, a yes/no confirmation, a folder and a
// time. Each asks through the dialog's input when the host gave one (tests do), else with
// the window's own dialog.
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

} // namespace zd
