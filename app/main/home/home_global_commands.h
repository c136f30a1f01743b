#pragma once
// What the window-wide commands do on the home page, and their key combinations on it.
#include "core/commands/command_binding_context.h"

#include <QPointer>
#include <QSet>

#include <memory>

class QShortcut;

namespace zd {

class HomePage;

class HomeGlobalCommands final : public GlobalCommandHandlers {
public:
    explicit HomeGlobalCommands(HomePage &page) : m_page(&page) {}

    // The commands whose screens are not there yet: tabs, focus mode, the toolbox, the note
    // history viewer, the knowledge organizer and the tag palette; and the example vault in a
    // build that ships none.
    static const QSet<QString> &notYetOffered();
    bool offers(const QString &id) const override;

    // Binds the handlers (the catalogue is registered first when it is not yet) and gives
    // the page a shortcut for each window-wide combination that has a handler.
    static std::shared_ptr<HomeGlobalCommands> bindTo(HomePage &page);

    void newNote() override;
    void saveNote() override;
    void exportNote() override;
    void printNote() override;
    void sendToDevice() override;
    void receiveFromDevice() override;
    void viewHistory() override;
    void openSettings() override;
    void nextTab() override;
    void previousTab() override;
    void closeTab() override;
    void renameNote() override;
    void copyNoteLink() override;
    void duplicateNote() override;
    void toggleSidebar() override;
    void toggleFocusMode() override;
    void toggleToolbox() override;
    void toggleFilterPanel() override;
    void quickOpen() override;
    void showGraphView() override;
    void switchVault() override;
    void createVault() override;
    void syncVault() override;
    void backupVault() override;
    void openKnowledgeOrganizer() override;
    void lockAllNotes() override;
    void manageTags() override;
    void addTagToNote() override;
    void showCommandPalette() override;
    void showShortcuts() override;
    void openUserGuide() override;
    void showAbout() override;
    void openExampleLibrary() override;
    void openAiSettings() override;

private:
    QPointer<HomePage> m_page;
};

} // namespace zd
