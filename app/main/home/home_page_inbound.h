#pragma once
// The home page's side of notes packages handed to the application from outside: the inbound
// file service learns from the page whether a vault is ready, asks it to unlock, shows the
// import sheet for an accepted file and the notice for a refused one; the page's launch
// arguments are passed on. The Open of the sheet opens the first imported note.
#include "core/inbound/inbound_file_service.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QStringList>

namespace zd {

class HomePageState;

// Sets the service's four callbacks to reach this page (each does nothing once the page is
// gone), starts the service and, unless this is a child window, hands it the arguments.
void wireInboundService(HomePageState &state, InboundFileService &service, QStringList launchArguments);

// The sheet's import action: the new notes' ids, or InboundImportFailure with the message.
QCoro::Task<QStringList> importInboundPackage(HomePageState &state, QByteArray bytes);

} // namespace zd
