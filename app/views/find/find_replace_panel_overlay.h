#pragma once
// The floating find and replace bar of the rich editor. It holds no search state: the editor
// gives it the texts, the options, the match count and index and the error on every change
// (`setConfig`) and hears every user action through the callbacks. The editor places it on
// a frosted panel at the top right corner of its visible area; the rest of that area stays
// the editor's, so clicks and scrolling beside the bar reach the document.
#include <QColor>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QLabel;
class QAbstractButton;

namespace zd {

class FrostedPanel;
class FindPanelChip;
class FindPanelIconButton;
class FindPanelErrorText;
class FindPanelGrip;
class FindCounterChip;

struct FindReplacePanelConfig {
    QColor surfaceColor = Qt::white;
    QColor inkColor = Qt::black;
    // The colour of the error text.
    QColor errorColor = QColor(0xB3, 0x26, 0x1E);
    // The editor's query and replacement texts; a field is written only when they differ from
    // what it shows, so the caret and selection of a field being typed in stay.
    QString queryText;
    QString replacementText;
    bool showReplace = false;
    int matchCount = 0;
    int currentIndex = -1;
    bool caseSensitive = false;
    bool wholeWord = false;
    bool useRegex = false;
    std::optional<QString> errorText;

    std::function<void()> onClose;
    std::function<void()> onToggleReplace;
    std::function<void(const QString &)> onQueryChanged;
    std::function<void(const QString &)> onQuerySubmitted;
    std::function<void()> onPrevious;
    std::function<void()> onNext;
    std::function<void()> onToggleCase;
    std::function<void()> onToggleWholeWord;
    std::function<void()> onToggleRegex;
    std::function<void()> onReplace;
    std::function<void()> onReplaceAll;
    // The replacement text changed (every keystroke); the editor keeps it.
    std::function<void(const QString &)> onReplacementChanged;
    std::function<void(QPointF)> onDrag;
    // The key bindings around the bar that are not buttons: Ctrl+F and Ctrl+H (the editor
    // switches the mode, searches again and selects the query).
    std::function<void()> onFindKey;
    std::function<void()> onReplaceKey;
};

class FindReplacePanelOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 420;
    static constexpr int kMaxWidth = 620;
    static constexpr int kMargin = 12;
    static constexpr int kTopInset = 10;
    static constexpr int kRightInset = 24;
    static constexpr double kCornerRadius = 14;

    // Throws StateError when no translations are set.
    explicit FindReplacePanelOverlay(FindReplacePanelConfig config, QWidget *parent = nullptr);

    // The bar on its frosted panel, a child of `parent`; the panel is what the editor places.
    static FrostedPanel *build(FindReplacePanelConfig config, QWidget *parent);
    // The bar inside a panel made by `build`.
    static FindReplacePanelOverlay *of(FrostedPanel *panel);

    // "label (keys)": the tooltips of the buttons that have a key.
    static QString shortcut(const QString &label, const QString &keys);

    // Where the panel of the given height stands in the overlay rectangle (the editor's
    // visible area, already shifted by the drag offset): its top right corner 10 px from the
    // top and 24 px from the right, 420 to 620 px wide.
    static QRect panelGeometry(const QRect &overlay, int height);

    void setConfig(FindReplacePanelConfig config);
    const FindReplacePanelConfig &config() const { return m_config; }

    QLineEdit *queryField() const { return m_query; }
    QLineEdit *replaceField() const { return m_replace; }
    // Focuses the query field with its whole text selected.
    void focusQuery();
    QString counterText() const;
    // The match counter's chip.
    QWidget *counterChip() const;

    QAbstractButton *modeToggle() const;
    QAbstractButton *previousButton() const;
    QAbstractButton *nextButton() const;
    QAbstractButton *closeButton() const;
    QAbstractButton *caseChip() const;
    QAbstractButton *wholeWordChip() const;
    QAbstractButton *regexChip() const;
    QAbstractButton *replaceButton() const;
    QAbstractButton *replaceAllButton() const;
    QWidget *grip() const;
    QWidget *replaceRow() const { return m_replaceRow; }
    // The error text as shown: at most two lines, the last one ended with "…" when cut.
    QStringList errorLines() const;
    QWidget *errorLabel() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void sync();
    // A key the bar's bindings take; true when it acted.
    bool handleBinding(const QKeyEvent &event);
    static void run(const std::function<void()> &callback);

    FindReplacePanelConfig m_config;
    FindPanelGrip *m_grip = nullptr;
    FindPanelIconButton *m_mode = nullptr;
    QLineEdit *m_query = nullptr;
    FindCounterChip *m_counter = nullptr;
    FindPanelIconButton *m_previous = nullptr;
    FindPanelIconButton *m_next = nullptr;
    FindPanelIconButton *m_close = nullptr;
    FindPanelChip *m_case = nullptr;
    FindPanelChip *m_word = nullptr;
    FindPanelChip *m_regex = nullptr;
    FindPanelErrorText *m_error = nullptr;
    QWidget *m_replaceRow = nullptr;
    QLineEdit *m_replace = nullptr;
    FindPanelIconButton *m_replaceOne = nullptr;
    FindPanelIconButton *m_replaceAll = nullptr;
};

} // namespace zd
