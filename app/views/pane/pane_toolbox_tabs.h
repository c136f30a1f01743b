#pragma once
// The toolbox's properties, links and style tabs over the open note: their pages, made when
// the drawer is built and given new inputs at every refresh of the pane, and the pane's side
// of each tab (what it reads of the note, where its edits go). A part of the pane's toolbox.
#include "core/backlinks/pane_backlinks.h"
#include "core/editor/wys_links.h"
#include "views/toolbox/links/links_tab.h"
#include "views/toolbox/page_tab/page_tab_host.h"
#include "views/toolbox/properties/properties_tab.h"

#include <QPointer>

#include <memory>

namespace zd {

class EditorPane;
class PageTab;

// The style tab's writes: the note's own override into its document, the kind's style and
// every other choice into the settings.
class PanePageStyleHost final : public PageTabHost {
public:
    explicit PanePageStyleHost(EditorPane &pane) : m_pane(pane) {}
    void handleNoteStyleChanged(const NoteStyleOverride &style) override;
    void handleKindStyleChanged(const std::optional<NoteStyleOverride> &style) override;
    void handleSettingsChanged(const AppSettings &settings) override;
    void handleHeaderStyleChanged(HeaderStyle style) override;
    void handleDropCapChanged(bool enabled) override;
    void handlePageLayoutChanged(const PageLayoutUpdate &layout) override;
    void handleRelayoutLockedNote() override;

private:
    EditorPane &m_pane;
};

class PanePropertiesHost final : public PropertiesTabHost {
public:
    explicit PanePropertiesHost(EditorPane &pane) : m_pane(pane) {}
    void noteChanged() override;
    bool hasFlagToggles() const override;
    void pinToggled() override;
    void hiddenToggled() override;
    void kindChanged(NoteKind kind) override;
    bool canToggleLock() const override;
    void toggleLock() override;
    bool canPickCreatedDate() const override;
    void pickCreatedDate() override;
    bool canViewHistory() const override;
    void viewHistory() override;
    void titleChanged(const QString &title) override;
    void tagsChanged(const QStringList &tags) override;
    bool takesReminderResults() const override;
    void reminderResult(const NoteReminderResult &result) override;
    QString plainText() override;
    QString handwritingText() override;
    QString noteContent() override;
    qint64 attachmentBytes(const QString &notePath, const QString &noteId) override;

private:
    // The tab flipped the flag already; the host's action flips it again as it stores it.
    void handFlagToHost(bool pin);
    static void refreshOnNextChange(EditorPane &pane, NoteEntry &note);
    EditorPane &m_pane;
};

class PaneLinksHost final : public LinksTabHost, public PaneLinkEditor {
public:
    explicit PaneLinksHost(EditorPane &pane) : m_pane(pane) {}
    // ---- the links tab
    void openNote(const std::shared_ptr<NoteEntry> &note) override;
    bool canOpenNoteAtBlock() const override;
    void openNoteAtBlock(const std::shared_ptr<NoteEntry> &note, const QString &blockId) override;
    void applySuggestion(const QString &mention, int occurrence, const QString &title, const QString &before,
                         const QString &after) override;
    void openNoteById(const QString &noteId) override;
    QStringList backlinksByTitle(const QString &title) override;
    QCoro::Task<RelatedNoteHits> findRelated(QString noteId) override;
    // ---- converting a mention
    bool isRichMode() const override;
    bool addWikiLinkToText(const QString &mention, const QString &title, const QString &before,
                           const QString &after) override;
    QString sourceBody() const override;
    void storeSourceBody(const QString &body) override;
    void refresh() override;
    void notifyChanged() override;
    bool isShown() const override;
    void showToast(const QString &text) override;
    void showNotice(const QString &text, int durationMs) override;

    // Writes a related note's link proposed by the knowledge graph into the open note: its
    // first linkable mention becomes the link, else a "Related: " line is added. `notReady`
    // (nothing changed) unless the rich editor shows the note's loaded draft, built since the
    // last accepted reload, driven by the pane's controller.
    AdoptLinkResult adoptInferredLink(const QString &mention, const QString &title);

private:
    EditorPane &m_pane;
};

// The total size of the files directly inside the note's attachments folder (beside the note
// file, "attachments/<note id>"); 0 when there is none or it cannot be read.
qint64 attachmentBytesForNote(const QString &notePath, const QString &noteId);

class PaneToolboxTabs {
public:
    explicit PaneToolboxTabs(EditorPane &pane);
    ~PaneToolboxTabs();
    PaneToolboxTabs(const PaneToolboxTabs &) = delete;
    PaneToolboxTabs &operator=(const PaneToolboxTabs &) = delete;

    // The page of the properties, links or style tab (none for another tab).
    QWidget *pageFor(int tab, QWidget *parent);
    // The pane changed: the pages show the note as it now stands.
    void refresh();

    PropertiesTab *propertiesTab() const { return m_properties.data(); }
    LinksTab *linksTab() const { return m_links.data(); }
    PageTab *pageTab() const;
    PanePageStyleHost &pageStyleHost() { return m_pageStyleHost; }
    PanePropertiesHost &propertiesHost() { return m_propertiesHost; }
    PaneLinksHost &linksHost() { return m_linksHost; }

private:
    PropertiesTabInputs propertiesInputs();
    LinksTabInputs linksInputs();
    PageTabInputs pageInputs();

    EditorPane &m_pane;
    PanePageStyleHost m_pageStyleHost;
    PanePropertiesHost m_propertiesHost;
    PaneLinksHost m_linksHost;
    QPointer<PropertiesTab> m_properties;
    QPointer<LinksTab> m_links;
    QPointer<QWidget> m_page;
};

} // namespace zd
