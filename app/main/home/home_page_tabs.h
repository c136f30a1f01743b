#pragma once
// The note tabs in the home page: the tab bar above the editor, its menus (the tab's own
// menu, the more menu and the "Opened Notes" list) and what the tab model asks of the
// window (its editor, its dialogs, its child windows and the window registry).
#include "main/home/note_tabs.h"
#include "ui/tabs/tab_bar.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

#include <QMenu>

namespace zd {

class HomePage;
struct LivePreviewBundle;

class HomePageTabs : public QObject, public NoteTabsView, public TabBarActions {
    Q_OBJECT
public:
    // The bar is made under `barParent`; the page serves the model for its lifetime.
    HomePageTabs(HomePage &page, QWidget *barParent);
    ~HomePageTabs() override;

    TabBar *bar() const { return m_bar; }
    NoteTabs &model() const;
    // The open menu of a tab or of the more button; none while closed.
    QMenu *openMenu() const { return m_menu; }
    // The "Opened Notes" list; does nothing without tabs.
    void showOpenedTabsList();
    void handleMoreMenu(const QString &id);
    // A new note with a whiteboard at its start: once its editor shows (at most 31 frames
    // later, else nothing more happens), a whiteboard block goes in at the caret.
    void newWhiteboardNote();

    // The preview of a tab the pointer rests on: shown after kPreviewDelayMs under the tab,
    // a card with the note's live preview or, when the note cannot be previewed, a label
    // with its title. Escape, leaving the tab, activating or closing a tab remove it.
    static constexpr int kPreviewDelayMs = 600;
    static constexpr double kPreviewWidth = 280;
    static constexpr double kPreviewScale = 0.75;
    void showTabPreview(int index);
    void dismissTabPreview();
    QWidget *shownPreview() const { return m_preview; }

    // NoteTabsView
    QCoro::Task<void> flushEditorOf(std::shared_ptr<NoteEntry> note) override;
    QCoro::Task<void> snapshotBeforeDiscard(std::shared_ptr<NoteEntry> note) override;
    QCoro::Task<UnsavedTabAnswer> askUnsavedChanges(std::shared_ptr<NoteEntry> note) override;
    QCoro::Task<bool> askCloseOthers(int unsaved) override;
    QCoro::Task<bool> focusChildWindowHolding(std::shared_ptr<NoteEntry> note) override;
    void registerInMainWindow(const QString &noteId) override;
    void unregisterWindowEntry(const QString &noteId) override;
    void endPresentation(const QString &noteId) override;
    void showTabClosed() override;

    // TabBarActions
    void activateTab(int index) override;
    void closeTab(int index) override;
    void showTabMenu(int index, QPoint globalPos) override;
    void hoverTab(int index) override;
    void leaveTab(int) override { dismissTabPreview(); }
    void dropTab(int from, int onto) override;
    void tearOutTab(int index) override;
    void newNote() override;
    void showNewNoteMenu(QPoint globalPos) override;
    void showMoreMenu(QWidget *anchor) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void showPreviewNow();
    QCoro::Task<void> loadAndShowPreview(std::shared_ptr<NoteEntry> note, QString path, int serial);
    void showPreview(const NoteEntry &note, std::shared_ptr<const LivePreviewBundle> bundle);
    QMenu *newMenu(const QString &objectName);

    QPointer<HomePage> m_page;
    // The state's tab model, which the page's teardown may delete before this object.
    QPointer<NoteTabs> m_model;
    TabBar *m_bar;
    QPointer<QMenu> m_menu;
    std::optional<QString> m_previewPath;
    QTimer *m_previewTimer;
    QPointer<QWidget> m_preview;
    // Counts the preview loads; only the latest one's result shows.
    int m_previewSerial = 0;
};

} // namespace zd
