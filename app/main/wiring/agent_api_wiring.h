#pragma once
// Starts or stops the local agent API server as the settings say, with a controller whose
// host reads the home page's notes and writes through the open editors.
#include <QCoro/QCoroTask>

namespace zd {

class HomePage;

void updateAgentApiServer(HomePage &home);
// Stops the server and starts it again from the home page's current settings (port, token,
// remote access); nothing runs afterwards while the assistant or the agent API is off.
// Completes once it listens; raises the start's error.
QCoro::Task<void> restartAgentApiServer(HomePage &home);
void disposeAgentApi();

} // namespace zd
