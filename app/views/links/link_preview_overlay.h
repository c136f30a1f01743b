#pragma once
// The overlays of the link hover preview in the window's overlay: the one- to three-line
// tooltip of a link and the preview card of a linked note (its target, first tags and the
// start of its text rendered from Markdown, with no image or other resource loaded). Both
// tell the controller when the pointer enters and leaves them, so the user can move from
// the link into the overlay.
#include "core/links/link_hover.h"

#include <QColor>
#include <QPointer>
#include <QTextBrowser>

#include <functional>

class QFrame;

namespace zd {

// A read-only rich text view that never loads a resource: images and style sheets named by
// the text resolve to nothing (only `resolveAttachment`, when given, answers attachment
// addresses).
class ResourceFreeTextBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit ResourceFreeTextBrowser(QWidget *parent = nullptr);
    std::function<QVariant(int type, const QUrl &url)> resolveAttachment;
    // How many resources the text asked for (tests).
    int resourceRequests() const { return m_requests; }

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    int m_requests = 0;
};

class LinkPreviewOverlay final : public QObject, public LinkPreviewView {
    Q_OBJECT
public:
    LinkPreviewOverlay(LinkHoverController &controller, QWidget *editor);
    ~LinkPreviewOverlay() override;

    std::function<QString()> paperColorHex;
    std::function<QString()> fontColorHex;
    // A tag's name and dot colour; without it the id and grey.
    std::function<std::pair<QString, QColor>(const QString &tagId)> tagAppearance;

    void showTooltip(const QString &label, QPointF globalPosition, char32_t icon) override;
    void showCard(const QString &target, QPointF globalPosition, const QString &markdown,
                  const QStringList &tagIds) override;
    void removeOverlay() override;
    bool hasOverlay() const override { return !m_entry.isNull(); }

    // The overlay shown (tests).
    QWidget *entry() const { return m_entry.data(); }
    ResourceFreeTextBrowser *cardBody() const { return m_body.data(); }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *host() const;
    QColor paper() const;
    QColor ink() const;
    void insert(QWidget *entry);

    LinkHoverController &m_controller;
    QPointer<QWidget> m_editor;
    QPointer<QWidget> m_entry;
    QPointer<ResourceFreeTextBrowser> m_body;
};

} // namespace zd
