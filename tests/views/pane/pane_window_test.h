#pragma once

// A note of a fresh vault opened in an editor pane inside an 800 x 420 window on screen.
#include "views/pane/editor_pane.h"

#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "support/wait_until.h"
#include "vault_note_test.h"

#include <QVBoxLayout>
#include <QWidget>

#include <chrono>

namespace zd::test {

class PaneWindowTest : public VaultNoteTest {
protected:
    using VaultNoteTest::VaultNoteTest;
    void TearDown() override {
        delete m_window;
        VaultNoteTest::TearDown();
    }
    // Opens the note in a pane on the test's clock; true once its body has loaded.
    bool openPane(EditorPaneInputs inputs) {
        using namespace std::chrono_literals;
        m_window = new QWidget;
        auto *layout = new QVBoxLayout(m_window);
        inputs.clock = &m_clock;
        if (!inputs.vault)
            inputs.vault = zd::test::openedPaneVault();
        m_pane = new EditorPane(m_note.entry, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
        layout->addWidget(m_pane);
        m_window->resize(800, 420);
        m_window->show();
        return waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s);
    }
    ManualClock m_clock;
    QWidget *m_window = nullptr;
    EditorPane *m_pane = nullptr;
};

} // namespace zd::test
