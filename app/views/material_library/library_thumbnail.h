#pragma once
// One image of the material library in the section's grid: a 56-pixel square that loads the
// image from the store and shows it (a spinner while loading, a broken-image glyph when the
// store has no bytes or they do not decode), picks it when tapped and shows a round remove
// badge over its top-right corner while the pointer is over it. Also the confirmation asked
// before an image leaves the library.
#include "core/stickers/material_library_service.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace zd {

class BusySpinner;

class RemoveBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 20;
    static constexpr QRgb kHoverRed = 0xFFE5484D;
    RemoveBadge(QColor color, std::function<void()> onTap, QWidget *parent = nullptr);
    bool hovered() const { return m_hovered; }
    QColor fillColor() const;

signals:
    void hoverChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor m_color;
    std::function<void()> m_onTap;
    bool m_hovered = false;
};

class MaterialLibraryThumbnail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 56;
    enum class Content { loading, image, broken };

    // The badge is placed on `badgeHost` (the grid), so the tile does not clip it.
    MaterialLibraryThumbnail(MaterialLibraryService &library, MaterialLibraryItem item, QColor inkColor,
                             std::function<void()> onTap, std::function<void()> onRemove, QWidget *parent = nullptr);
    ~MaterialLibraryThumbnail() override;

    // Another item: a different resource id drops the image and loads the new one.
    void setItem(const MaterialLibraryItem &item);
    const MaterialLibraryItem &item() const { return m_item; }
    bool hovered() const { return m_hovered; }
    bool missing() const { return m_missing; }
    Content content() const;
    RemoveBadge *badge() const { return m_badge; }

signals:
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<void> load();
    void setHovered(bool hovered);
    void placeBadge();
    void refreshHover();

    MaterialLibraryService &m_library;
    MaterialLibraryItem m_item;
    QColor m_ink;
    std::function<void()> m_onTap;
    std::function<void()> m_onRemove;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_loadSerial = 0;

    bool m_hovered = false;
    std::optional<QByteArray> m_bytes;
    bool m_missing = false;
    QImage m_picture;
    bool m_undecodable = false;
    double m_fill = 0;
    BusySpinner *m_spinner;
    QPointer<RemoveBadge> m_badge;
    QVariantAnimation *m_fillAnimation;
};

// The removal question over the window, tinted with the paper colour; true only for "Remove".
QCoro::Task<bool> confirmLibraryRemoval(QWidget *context, QString paperColorHex);

} // namespace zd
