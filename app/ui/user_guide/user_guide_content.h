#pragma once
// The user guide page: a hero, one card per section, a footer, a side navigation that marks
// the section being read and jumps to any section, and a search that narrows the navigation.
// It shows its own English or Chinese texts (GuideContent) and reads and writes no stored
// data. `UserGuideContent` is the view; `UserGuideContentState` holds what it shows and
// builds its pieces.
#include "theme/color_scheme.h"
#include "ui/user_guide/guide_section.h"

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace zd {

class GuideContent;
class QuenLeafIcon;
class UserGuideContent;

class UserGuideContentState : public QObject {
    Q_OBJECT
public:
    static constexpr int kWideBreakpoint = 900;
    static constexpr int kSideNavWidth = 260;
    static constexpr int kTrackingLine = 200;
    static constexpr int kEndSlack = 80;
    static constexpr int kScrollMs = 400;
    static constexpr int kScrollTopInset = 16;
    static constexpr int kCardGap = 32;

    // The guide language, "en" or "zh": the locked locale of the build decides, else the
    // setting ("system" or none follows the language in effect), Chinese for "zh…".
    static QString guideLanguageFor(const std::optional<QString> &localeSetting, const QString &effectiveLanguage,
                                    const std::optional<QLocale> &lockedLocale);

    UserGuideContentState(UserGuideContent &view, const GuideContent &content);
    ~UserGuideContentState() override;

    QString locale() const { return m_locale; }
    QString activeSectionId() const { return m_activeSectionId; }
    QString searchQuery() const { return m_searchQuery; }
    bool isProgrammaticScroll() const { return m_isProgrammaticScroll; }
    QScrollArea *scrollController() const { return m_scroll; }
    QLineEdit *searchController() const { return m_search; }

    // The section list for the guide language, built again only when the language, the
    // primary colour or the brightness changed.
    const QList<GuideSection> &sections();
    QList<const GuideSection *> filteredSections();
    // How many times the section bodies were built (tests of the cache).
    int sectionBuilds() const { return m_sectionBuilds; }

    void scrollToSection(const QString &id);
    QPointer<QWidget> &getKeyForSection(const QString &id);
    void onScroll();
    void setSearchQuery(const QString &text);

    // Lifecycle.
    void initState();
    void didChangeDependencies();
    void didChangeAppLifecycleState(Qt::ApplicationState state);
    void dispose();
    // Lays the page out for its width (wide with the side navigation, else narrow).
    void build();

    // The pieces.
    QWidget *buildSideNav(const ColorScheme &scheme, bool dark);
    QLineEdit *buildSearchField(const ColorScheme &scheme);
    QWidget *buildNavItem(const GuideSection &section, bool active, const ColorScheme &scheme, bool dark,
                          std::function<void()> onTapOverride = {});
    QWidget *buildHero(const ColorScheme &scheme, bool dark, bool wide);
    QWidget *buildFooter(const ColorScheme &scheme);
    QWidget *buildSectionCard(const GuideSection &section, const ColorScheme &scheme, bool dark);
    QWidget *buildFeaturePill(char32_t icon, const QString &label, const ColorScheme &scheme, bool dark);
    void showMobileTocSheet();

    // The catalogue in each language, every body built at once.
    QList<GuideSection> buildEnglishSections();
    QList<GuideSection> buildChineseSections();

    // The section bodies.
    QWidget *buildInterfaceSection(const ColorScheme &scheme, bool chinese);
    QWidget *buildWritingSection(const ColorScheme &scheme, bool dark, bool chinese);
    QWidget *buildTagsSection(const ColorScheme &scheme, bool chinese);
    QWidget *buildRemindersSection(const ColorScheme &scheme, bool chinese);
    QWidget *buildAdvancedSection(const ColorScheme &scheme, bool chinese);
    QWidget *buildSectionsSection(const ColorScheme &scheme, bool chinese);
    QWidget *buildCanvasSection(const ColorScheme &scheme, bool chinese);
    QWidget *buildInkCanvasSection(const ColorScheme &scheme, bool chinese);
    QWidget *buildPageInkSection(const ColorScheme &scheme, bool chinese);
    QWidget *buildDecorationSection(const ColorScheme &scheme, bool chinese);
    QWidget *buildGraphSection(const ColorScheme &scheme, bool chinese);
    QWidget *buildSearchSection(const ColorScheme &scheme, bool dark, bool chinese);
    QWidget *buildVaultSection(const ColorScheme &scheme, bool dark, bool chinese);
    QWidget *buildSecuritySection(const ColorScheme &scheme, bool chinese);
    QWidget *buildSyncSection(const ColorScheme &scheme, bool chinese);
    QWidget *buildNearbySection(const ColorScheme &scheme, bool chinese);
    QWidget *buildExportSection(const ColorScheme &scheme, bool chinese);
    QWidget *buildImportSection(const ColorScheme &scheme, bool chinese);
    QWidget *buildAiSection(const ColorScheme &scheme, bool chinese);
    QWidget *buildNoteStyleSection(const ColorScheme &scheme, bool chinese);
    QWidget *buildShortcutsSection(const ColorScheme &scheme, bool dark, bool chinese);

    bool wideLayout() const;

signals:
    void activeSectionChanged(const QString &id);

private:
    QWidget *buildBody(const QString &id, const ColorScheme &scheme, bool dark, bool chinese);
    QList<GuideSection> buildSections(bool chinese);
    QString text(const char *key) const;
    void setActiveSectionId(const QString &id);
    void rebuildColumn();
    void rebuildNavList();
    void applySideNavTexts();
    void styleSideNav(const ColorScheme &scheme);
    void styleSearchField(QLineEdit *field, const ColorScheme &scheme);

    UserGuideContent &m_view;
    const GuideContent &m_content;
    QString m_locale;
    QString m_activeSectionId;
    QHash<QString, QPointer<QWidget>> m_sectionKeys;
    QString m_searchQuery;
    bool m_isProgrammaticScroll = false;
    std::optional<QList<GuideSection>> m_cachedSections;
    std::optional<QString> m_cachedLocale;
    std::optional<QString> m_cachedThemeKey;
    int m_sectionBuilds = 0;
    bool m_initialised = false;
    bool m_disposed = false;
    std::optional<bool> m_builtWide;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QWidget *m_sideNav = nullptr;
    QLineEdit *m_search = nullptr;
    QAction *m_clearAction = nullptr;
    QAction *m_searchIconAction = nullptr;
    QFrame *m_logoTile = nullptr;
    QuenLeafIcon *m_logoLeaf = nullptr;
    QFrame *m_navDivider = nullptr;
    QWidget *m_navList = nullptr;
    QVBoxLayout *m_navLayout = nullptr;
    QLabel *m_sideNavName = nullptr;
    QToolButton *m_tocButton = nullptr;
    QPointer<QWidget> m_tocSheet;
    QPointer<QPropertyAnimation> m_scrollAnimation;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class UserGuideContent : public QWidget {
    Q_OBJECT
public:
    // `content` none: the guide's bundled texts.
    UserGuideContent(std::optional<QString> localeSetting, bool forceWideLayout, QWidget *parent = nullptr,
                     const GuideContent *content = nullptr);
    ~UserGuideContent() override;

    const std::optional<QString> &localeSetting() const { return m_localeSetting; }
    bool forceWideLayout() const { return m_forceWideLayout; }
    UserGuideContentState &state() { return *m_state; }

    // The theme in effect; a change of primary colour or brightness builds the bodies again.
    void setColorScheme(const ColorScheme &scheme);
    const ColorScheme &colorScheme() const { return m_scheme; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    std::optional<QString> m_localeSetting;
    bool m_forceWideLayout;
    ColorScheme m_scheme;
    bool m_focusedOnce = false;
    std::unique_ptr<UserGuideContentState> m_state;
};

} // namespace zd
