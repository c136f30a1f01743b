#pragma once
// A tag drawn as a small rounded label in its primary colour, with a scale, a selected
// state and a click signal; the tag menus and the tag center's views show tags with it.
#include <QLabel>
#include <QString>

namespace zd {

class TagChipLabel : public QLabel {
    Q_OBJECT
public:
    struct Options {
        bool dense = false;
        bool selected = false;
        double scale = 1.0;
    };
    TagChipLabel(QString tagId, const QString &name, QWidget *parent, Options options);

    const QString &tagId() const { return m_tagId; }
    double scale() const { return m_options.scale; }
    bool isSelected() const { return m_options.selected; }

signals:
    void clicked();
    void contextMenuAt(QPoint globalPos);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QString m_tagId;
    Options m_options;
};

} // namespace zd
