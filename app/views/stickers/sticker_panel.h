#pragma once
// The sticker panel: a header with a close button, the optional AI suggestions for the open
// note, a row of chips (recently used, the user's library, one per pack) and the chosen tab's
// scrolling content; a pack laid out in titled sections gets a jump bar above it. Choosing a
// sticker reports itself; placing it is the opener's business. The style switch (filled or
// outline) restyles every icon tile and is kept as the default for the next panel.
#include "views/stickers/group_jump_bar.h"
#include "views/stickers/sticker_panel_sections.h"
#include "views/stickers/sticker_services.h"
#include "views/stickers/sticker_tile.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace zd {

class StickerStyleSegmented;

struct StickerPanelInputs {
    QString paperColorHex;
    StickerPick onPick;
    QStringList favoritePackIds;
    bool showGrabber = false;
    bool showBottomFade = false;
    std::optional<QString> noteTitle;
    std::optional<QString> noteContent;
    std::optional<QString> noteKind;
    std::function<void()> onOpenVaultCenter;
    // The library tab and the suggestion strip; neither shows without it.
    std::shared_ptr<StickerPanelSections> sections;
    StickerServices services;
    // Jumps scroll at once instead of over 260 ms.
    bool disableAnimations = false;
};

enum class TabKind { recent, library, pack };

struct PanelTab {
    static inline const QString kRecentId = QStringLiteral("__recent__");
    static inline const QString kLibraryId = QStringLiteral("__library__");
    TabKind kind = TabKind::pack;
    QString id;
    QString title;
    StickerGlyph icon;
    std::optional<StickerPack> pack;
};

// A pack tab's content: its stickers split into icon stickers and the others, and its titled
// sections when it is grouped.
struct PackLayout {
    QList<StickerSpec> iconSpecs;
    QList<StickerSpec> otherSpecs;
    bool grouped = false;
    QList<StickerSection> sections; // empty unless grouped
};

class CategoryChip : public QAbstractButton {
    Q_OBJECT
public:
    CategoryChip(const PanelTab &tab, bool selected, QColor ink, QColor muted, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QFont titleFont() const;
    StickerGlyph m_icon;
    QColor m_ink;
    QColor m_muted;
};

class StickerPanel : public StickerStyleScope {
    Q_OBJECT
public:
    explicit StickerPanel(StickerPanelInputs inputs, QWidget *parent = nullptr);
    ~StickerPanel() override;

    // The tabs for these packs, in chip order.
    static QList<PanelTab> assembleTabs(const QList<StickerPack> &packs, bool hasRecents);
    // The tab the user chose when it is still there, else recent, else the first pack, else the first.
    static std::optional<PanelTab> resolveSelected(const QList<PanelTab> &tabs, const std::optional<QString> &selectedTabId);
    static PackLayout layoutPack(const StickerPack &pack, const QString &localeName);

    const QList<PanelTab> &tabs() const { return m_tabs; }
    std::optional<QString> selectedTab() const;
    const QStringList &sectionIds() const { return m_sectionIds; }
    int activeSection() const { return m_activeSection; }
    bool outlineTouched() const { return m_outlineTouched; }
    QScrollArea *scrollArea() const { return m_scroll; }
    GroupJumpBar *jumpBar() const { return m_jumpBar; }
    QWidget *sectionHeader(const QString &sectionId) const;
    QWidget *aiSuggestions() const { return m_suggestions; }
    // Chooses a tab as a tap on its chip does.
    void selectTab(const QString &tabId);
    // Sets the style as the style control does: kept for the next panel.
    void setOutlineByUser(bool outline);
    void jumpToSection(int index);
    void onContentScroll();
    std::optional<int> sectionAtViewportTop() const;
    bool jumpRunning() const { return m_programmaticScroll; }

signals:
    void activeSectionChanged(int index);
    // The packs or recent stickers the panel was waiting for have arrived and are shown.
    void contentRebuilt();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    void refreshSources();
    QCoro::Task<void> loadScored();
    QCoro::Task<void> loadRecents();
    QCoro::Task<void> loadOutlineDefault();
    void rebuild();
    QString tabsSignature() const;
    QWidget *buildPackContent(const StickerPack &pack);
    QWidget *buildSpecGrid(const QList<StickerSpec> &specs, QWidget *parent);
    QWidget *buildIconsRow(QWidget *parent, bool withTitle);
    QWidget *styleControl(QWidget *parent);
    void setActiveSection(int index);
    void picked(const StickerSpec &spec);
    void placeFade();

    StickerPanelInputs m_inputs;
    QColor m_paper;
    QColor m_ink;
    QColor m_muted;
    QString m_locale;
    bool m_outlineTouched = false;
    std::optional<QString> m_selectedTabId;
    QList<StickerPack> m_packs;
    bool m_hasRecents = false;
    int m_sourceGeneration = 0;
    QList<PanelTab> m_tabs;
    QString m_shownSignature;
    QStringList m_sectionIds;
    QHash<QString, QPointer<QWidget>> m_sectionHeaders;
    int m_activeSection = 0;
    bool m_programmaticScroll = false;
    std::optional<double> m_jumpSettledPixels;
    QPointer<QVariantAnimation> m_jump;
    QPointer<QWidget> m_library;
    bool m_libraryUnavailable = false;
    QWidget *m_suggestions = nullptr;
    QVBoxLayout *m_packsView = nullptr;
    QWidget *m_chips = nullptr;
    QPointer<GroupJumpBar> m_jumpBar;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_fade = nullptr;
    QList<QPointer<StickerStyleSegmented>> m_styleControls;
};

} // namespace zd
