#pragma once
// Starts or stops the local agent API server as the settings say, with a controller whose
// hooks read the home page's notes and write through the open editors.
namespace zd {

class HomePage;

void updateAgentApiServer(HomePage &home);
void disposeAgentApi();

} // namespace zd
