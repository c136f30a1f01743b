#pragma once
// The home page's AI start-up: the provider keys move out of the settings file into the
// keychain (and come back from it into the page's record), then the AI service is set up
// from the record. The page owns this part and hands it out (`state.ai()`).
#include <QCoro/QCoroTask>

namespace zd {

class HomePageState;

class HomePageAi {
public:
    explicit HomePageAi(HomePageState &state);

    // Sets the AI service up from the page's settings (returns at once; failures are logged).
    void initAiService();
    // What the AI may see: the open vault's hidden and note-password notes stay out of its
    // reach, its keyword search reads the derived index, and revealing hidden notes in the
    // library reveals them to the in-app assistant.
    void connectAiNoteVisibility();
    // The launch step: the AI keys move out of the settings file into the keychain and come
    // back into the page's record from there, then the AI service is set up.
    QCoro::Task<void> migrateAiKeys();

private:
    HomePageState &m_state;
};

} // namespace zd
