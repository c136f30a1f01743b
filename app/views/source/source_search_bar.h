#pragma once
// The search bar of the Markdown source editor: the find text with a match counter ("3/12"),
// previous, next and close; below it, while shown, the replacement with Replace and Replace All.
// Escape in either field closes it.
// The bar only reports what the user does; its owner runs the search.
#include <QColor>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class QPushButton;

namespace zd {

class SourceSearchBar : public QWidget {
    Q_OBJECT
public:
    explicit SourceSearchBar(QWidget *parent = nullptr);

    QLineEdit *queryField() const { return m_query; }
    QLineEdit *replacementField() const { return m_replacement; }
    QString counterText() const;
    bool replaceRowShown() const { return m_replaceRowShown; }

    // Shows the replace row or hides it.
    void setReplaceRowShown(bool shown);
    // The number of matches and the current one.
    void setMatches(int count, int index);
    // Sets the find text without reporting it as typed.
    void setQuery(const QString &query);
    void setReplacement(const QString &replacement);
    // The bar's surface and its ink.
    void setColors(const QColor &background, const QColor &ink);

signals:
    void queryEdited(const QString &query);
    void replacementEdited(const QString &replacement);
    void nextRequested();
    void previousRequested();
    void replaceOneRequested();
    void replaceAllRequested();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restyle();

    QLineEdit *m_query = nullptr;
    QLabel *m_counter = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_close = nullptr;
    QWidget *m_replaceRow = nullptr;
    QLineEdit *m_replacement = nullptr;
    QPushButton *m_replaceOne = nullptr;
    QPushButton *m_replaceAll = nullptr;
    QColor m_background = Qt::white;
    QColor m_ink = Qt::black;
    bool m_replaceRowShown = false;
};

} // namespace zd
