#pragma once
// A compact strip from which the user inserts LaTeX symbols and formula templates, Unicode
// characters, today's date or the time, and keeps favourite symbols: three tabs (LaTeX,
// Unicode, favourites), a search field, a row of category chips and a wrapping grid of symbol
// chips. The host decides where the text goes and stores the favourites; the panel keeps a
// working copy of them and reports every change.
#include "core/math/latex_symbol_database.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QLayout;
class QLineEdit;
class QScrollArea;
class QTabBar;
class QTimer;
class QToolButton;

namespace zd {

// What the host gives the panel.
struct SymbolFormulaPanel {
    // Inserts the text; `isLatex` is true for LaTeX code, false for plain characters.
    std::function<void(const QString &text, bool isLatex)> onInsert;
    QStringList favoriteIds;
    std::function<void(const QStringList &favoriteIds)> onFavoritesChanged;
    // Closes the panel; without it no close button shows.
    std::function<void()> onClose;
    // 0 LaTeX, 1 Unicode, 2 favourites; clamped.
    int initialTab = 0;
    // The canvas colour the panel sits on; its ink is the subtle ink for it.
    QColor canvasColor = QColor(Qt::white);
};

class SymbolChip;

class SymbolFormulaPanelState : public QWidget {
    Q_OBJECT
public:
    // Throws the missing-translations error when no translations are loaded.
    explicit SymbolFormulaPanelState(SymbolFormulaPanel config, QWidget *parent = nullptr);
    ~SymbolFormulaPanelState() override;

    enum Tab { latexTab = 0, unicodeTab = 1, favoritesTab = 2 };

    // ---- state
    const QString &query() const { return m_query; }
    const std::optional<QString> &selectedCategory() const { return m_selectedCategory; }
    int currentTab() const { return m_currentTab; }
    const QStringList &localFavIds() const { return m_localFavIds; }
    QColor inkColor() const { return m_ink; }

    // ---- operations
    std::vector<SymbolEntry> getSymbolsForCurrentTab() const;
    void onSymbolTap(const SymbolEntry &entry);
    void toggleFavorite(const QString &id);
    // Called by the tab bar when its index changes.
    void onTabChanged(int index);
    // The host passed a favourites list: a different one replaces the working copy.
    void setFavoriteIds(const QStringList &favoriteIds);

    // ---- what shows (read by tests and the host)
    QTabBar *tabBar() const { return m_tabs; }
    QLineEdit *searchField() const { return m_search; }
    QToolButton *closeButton() const { return m_close; }
    // The chips of the shown chip row (categories, then the date and time chips on Unicode).
    QList<QAbstractButton *> rowChips() const;
    QList<SymbolChip *> symbolChips() const;
    // The empty grid's message; empty while chips show.
    QString emptyMessage() const;
    QScrollArea *chipRowArea() const { return m_rowArea; }
    QScrollArea *gridArea() const { return m_gridArea; }

private:
    void buildCategoryChips();
    void buildUnicodeSubHeader();
    void buildSymbolGrid();
    void rebuildRow();
    void selectCategory(const QString &id);
    void resetFavorites(const QStringList &favoriteIds);
    static std::optional<QString> defaultCategoryFor(int tab);

    SymbolFormulaPanel m_config;
    QColor m_ink;
    QString m_query;
    std::optional<QString> m_selectedCategory;
    int m_currentTab = 0;
    QStringList m_localFavIds;
    QSet<QString> m_favSet; // the same ids, for lookups

    QTabBar *m_tabs = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_close = nullptr;
    QScrollArea *m_rowArea = nullptr;
    QWidget *m_rowSpacerTop = nullptr;
    QWidget *m_rowSpacerBottom = nullptr;
    QScrollArea *m_gridArea = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_grid = nullptr;
    QLayout *m_flow = nullptr;
    // Every chip made so far by entry id, and the ones the grid shows, in order.
    QHash<QString, SymbolChip *> m_chips;
    QList<SymbolChip *> m_shownChips;
};

// One shown entry: its text, a star when it is a favourite, a tap to insert and a right
// click or long press to flip the favourite.
class SymbolChip : public QWidget {
    Q_OBJECT
public:
    SymbolChip(const SymbolEntry &entry, bool isFavorite, const QColor &inkColor, std::function<void()> onTap,
               std::function<void()> onToggleFavorite, QWidget *parent = nullptr);
    ~SymbolChip() override;

    const SymbolEntry &entry() const { return m_entry; }
    bool isFavorite() const { return m_favorite; }
    void setFavorite(bool favorite);
    bool hovered() const { return m_hovered; }
    // The tooltip's text: what the entry is, then how to flip the favourite.
    static QString tooltipMessage(const SymbolEntry &entry, bool isFavorite);
    // The tooltip shows after the pointer rested this long on the chip.
    static constexpr int kTooltipDelayMs = 600;
    static constexpr int kLongPressMs = 500;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    QFont chipFont() const;

    SymbolEntry m_entry;
    bool m_favorite;
    QColor m_ink;
    std::function<void()> m_onTap;
    std::function<void()> m_onToggleFavorite;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_longPressFired = false;
    QTimer *m_tooltipTimer;
    QTimer *m_longPressTimer;
};

// The date or time chip of the Unicode row.
class DateTimeChip : public QWidget {
    Q_OBJECT
public:
    DateTimeChip(QString label, QString tooltip, char32_t icon, const QColor &inkColor, std::function<void()> onTap,
                 QWidget *parent = nullptr);
    const QString &label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_label;
    char32_t m_icon;
    QColor m_ink;
    std::function<void()> m_onTap;
};

// The panel's texts in the current interface language.
namespace SymbolPanelTexts {
QString favorites();
QString searchHint();
QString close();
QString noFavorites();
QString noMatch();
QString removeFavorite();
QString addFavorite();
QString date();
QString insertDate();
QString time();
QString insertTime();
} // namespace SymbolPanelTexts

} // namespace zd
