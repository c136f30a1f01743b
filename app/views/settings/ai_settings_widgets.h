#pragma once
// Small pieces the AI pages share: the busy ring of a running action, group headers,
// framed subgroup boxes, a switch row, and the colours of results on the page's surface.
#include "theme/color_scheme.h"

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

class QTimer;
class QVBoxLayout;

namespace zd {

// A small spinning ring shown while an action runs.
class AiBusyRing : public QWidget {
public:
    explicit AiBusyRing(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer;
    int m_angle = 0;
};

// A switch with a title and a subtitle line under it.
class AiSwitchRow : public QWidget {
public:
    AiSwitchRow(const QString &objectName, const QString &title, const QString &subtitle, QWidget *parent);
    QCheckBox *toggle() const { return m_toggle; }
    // The line under the title; null for a switch without one.
    QLabel *subtitle() const { return m_subtitle; }
    // Shows the value without reporting a change.
    void show(bool on);

private:
    QCheckBox *m_toggle;
    QLabel *m_subtitle = nullptr;
};

QLabel *aiGroupHeader(const QString &text, const ColorScheme &scheme, QWidget *parent);
QLabel *aiMutedLabel(const QString &text, const ColorScheme &scheme, QWidget *parent);
// A rounded, tinted box; its layout takes the children.
QWidget *aiFramedBox(const ColorScheme &scheme, QWidget *parent, QVBoxLayout **layout);
// A subgroup: a framed box headed by its mark and title, with a one-line description.
QWidget *aiSubgroup(const QString &mark, const QString &title, const QString &description, const ColorScheme &scheme,
                    QWidget *parent, QVBoxLayout **layout);
QColor aiSuccessColor(const ColorScheme &scheme);
// Elides a text to two lines of the label's width.
void aiSetTwoLineText(QLabel *label, const QString &text);

} // namespace zd
