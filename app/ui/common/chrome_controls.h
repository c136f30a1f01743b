#pragma once
// Small controls several screens place over their content: the empty state of a search that
// finds nothing, the round full-screen toggle and the button that leaves focus mode.
#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace zd {

class AppLocalizations;

// A glyph drawn from the icon font into an icon (empty when the font is missing).
QIcon glyphIcon(char32_t glyph, int pixelSize, const QColor &colour);

// "No notes match “…”" with a button that clears the search.
class SearchNoResults : public QWidget {
    Q_OBJECT
public:
    SearchNoResults(std::function<void()> onClear, double topInset = 0, QWidget *parent = nullptr);

    void setQuery(const QString &query);
    // The same in the wording of `texts` (a list that follows a language of its own).
    void setQuery(const QString &query, const AppLocalizations &texts);
    void setTopInset(double topInset);
    QLabel *message() const { return m_message; }
    QPushButton *clearButton() const { return m_clear; }

private:
    QLabel *m_message;
    QPushButton *m_clear;
};

// The round button in the top-right corner of a canvas that opens (`enter`) or closes its
// full-screen view; `place` keeps it 12 pixels from its parent's top and right edges.
class FullscreenToggleButton : public QAbstractButton {
    Q_OBJECT
public:
    FullscreenToggleButton(bool enter, std::function<void()> onPressed, const QColor &background, const QColor &foreground,
                           QWidget *parent = nullptr);

    bool enter() const { return m_enter; }
    void setEnter(bool enter);
    void place();
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_enter;
    QColor m_background, m_foreground;
};

// The small square that leaves the editor's focus mode.
class FocusModeExitButton : public QAbstractButton {
    Q_OBJECT
public:
    FocusModeExitButton(const QColor &inkColor, std::function<void()> onTap, QWidget *parent = nullptr);

    void setInkColor(const QColor &inkColor);
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_ink;
};

} // namespace zd
