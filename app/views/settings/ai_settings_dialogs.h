#pragma once
// The two dialogs of the AI pages: the AI data-flow consent asked before outside AI clients
// may read notes, and the one-button result dialog of connecting an outside client.
#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace zd {

// True only when the user ticked the acknowledgement and chose "Enable AI Access"; a click
// beside the dialog does not close it.
QCoro::Task<bool> showAiDataFlowConsentDialog(QWidget *context);
// A fixed dialog, 280 to 560 wide, with the title, the text and "OK"; not awaited.
void showAiResultDialog(QWidget *context, QString title, QString text);

} // namespace zd
