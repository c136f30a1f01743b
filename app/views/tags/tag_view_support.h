#pragma once
// Small pieces the tag controls share: their wording in the interface languages, a wrap
// layout for rows of chips, icon glyph labels, and the start of a task nobody waits for.
#include <QCoro/QCoroTask>
#include <QColor>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QString>
#include <QStringList>

namespace zd {

// The text for the current interface language (English when none is chosen yet).
QString tagText(const char16_t *english, const char16_t *german, const char16_t *chinese);

// "Belongs to" in the current interface language.
QString tagBelongsToText();
// The manual parents of a tag of the open vault (none for a tag the graph lacks).
QStringList tagParentsOf(const QString &tagId);

// Runs `task` to its end without a caller; an exception is logged with `what`.
void runTagTaskDetached(QCoro::Task<void> task, const QString &what);

// A label drawing one glyph of the icon font in a colour.
QLabel *tagIconLabel(char32_t codePoint, int pixelSize, const QColor &color, QWidget *parent = nullptr);

// Lays its items out left to right and wraps them onto further lines; `spacing` apart both
// ways.
class TagWrapLayout : public QLayout {
public:
    explicit TagWrapLayout(QWidget *parent, int spacing);
    ~TagWrapLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_gap;
};

} // namespace zd
