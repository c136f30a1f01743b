#pragma once
// The bar above a pack that is laid out in titled sections: one button per section, showing
// the section's first sticker (or the icon section's glyph) over a small mark under the
// section now at the top. The panel decides what a tap does and which section is marked.
#include "core/stickers/sticker_pack.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace zd {

class DecorationPainter;

// One titled section of a pack tab: a group, or the icon stickers ("__icons__").
struct StickerSection {
    static inline const QString kIconsId = QStringLiteral("__icons__");
    QString id;
    QString title;
    QList<StickerSpec> items;
    std::optional<StickerSpec> previewSpec; // none for the icon section
    std::optional<char32_t> icon;           // only for the icon section
};

// How the bar places `count` items in `width` px: items per row and each item's width.
struct JumpBarGeometry {
    int perRow = 0;
    int rows = 0;
    double itemWidth = 0;
};
JumpBarGeometry jumpBarGeometry(double width, int count);

class GroupJumpItem : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    GroupJumpItem(StickerSection section, bool selected, double width, QColor ink, QString paperColorHex,
                  std::function<void()> onTap, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return isChecked(); }
    // The indicator under the preview: 16 px wide when selected, else 0.
    double indicatorWidth() const { return selected() ? 16 : 0; }
    void setItemWidth(double width);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    StickerSection m_section;
    double m_width;
    QColor m_ink;
    QString m_paperColorHex;
    DecorationPainter *m_painter = nullptr;
};

class GroupJumpBar : public QWidget {
    Q_OBJECT
public:
    GroupJumpBar(QList<StickerSection> sections, int activeSection, QColor ink, QString paperColorHex,
                 std::function<void(int)> onJump, QWidget *parent = nullptr);
    void setActiveSection(int index);
    int activeSection() const { return m_active; }
    const QList<GroupJumpItem *> &items() const { return m_items; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QList<GroupJumpItem *> m_items;
    int m_active = 0;
};

} // namespace zd
