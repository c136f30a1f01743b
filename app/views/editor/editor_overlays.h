#pragma once
// The small transient views of the rich editor: its toast, the one-line prompt, the radio
// option row of editor dialogs, the action button of editor notices and the loading overlay
// of a large document. Colours come from the note's paper and a contrasting ink.
#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QRadioButton>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QHBoxLayout;

namespace zd {

// The toast's background: the paper when one is set, else the surface given.
QColor editorToastPaper(const QString &paperColorHex, const QColor &surface);

// The toast layer: a box of the editor's width whose top sits at 0.4 of the editor's height,
// with the toast centred in it. It ignores the pointer, so clicks reach the editor.
class EditorToastLayer : public QWidget {
    Q_OBJECT
public:
    // box is in the coordinates of `window`, the layer's parent.
    EditorToastLayer(QWidget *window, const QRectF &box, const QString &message, int icon, const QColor &paper);
    QWidget *toast() const { return m_toast; }
    QColor background() const { return m_background; }
    QColor ink() const { return m_ink; }
    QString message() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_toast = nullptr;
    QColor m_background;
    QColor m_ink;
};

// The one-line prompt over the whole window: Return confirms, a click outside the panel
// confirms the text typed so far, Escape dismisses. `done` runs once.
class InlineTextPrompt : public QWidget {
    Q_OBJECT
public:
    InlineTextPrompt(QWidget *window, const QPointF &position, const QString &hint, const QString &initialText,
                     const QColor &paper, std::function<void(std::optional<QString>)> done);
    ~InlineTextPrompt() override;
    QWidget *panel() const { return m_panel; }
    QLineEdit *field() const { return m_field; }
    // Left and top of the panel in a window of the given size.
    static QPoint clampedPosition(const QPointF &position, const QSize &window);
    void finish(std::optional<QString> text);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_panel = nullptr;
    QLineEdit *m_field = nullptr;
    std::function<void(std::optional<QString>)> m_done;
};

// A 20 px radio button and a 12 px label; a tap anywhere on the row reports the value.
QWidget *buildRadioOptionRow(QRadioButton *radio, const QString &label, const QColor &labelColor,
                             const QColor &activeColor, std::function<void()> onTap);

template <typename T>
QWidget *buildRadioOption(const T &value, const std::optional<T> &groupValue, const QString &label,
                          const QColor &labelColor, const QColor &activeColor, std::function<void(const T &)> onChanged) {
    auto *radio = new QRadioButton;
    radio->setChecked(groupValue && *groupValue == value);
    QWidget *row = buildRadioOptionRow(radio, label, labelColor, activeColor, [onChanged, value] {
        if (onChanged)
            onChanged(value);
    });
    QObject::connect(radio, &QRadioButton::toggled, row, [onChanged, value](bool on) {
        if (on && onChanged)
            onChanged(value);
    });
    return row;
}

// The action button of an editor notice.
class NoticeActionButton : public QWidget {
    Q_OBJECT
public:
    NoticeActionButton(const QString &label, const QColor &color, std::function<void()> onTap, QWidget *parent = nullptr);
    bool hovered() const { return m_hovered; }
    QString label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_label;
    QColor m_color;
    std::function<void()> m_onTap;
    bool m_hovered = false;
    double m_fill = 0.08;
};

// The overlay over an editor whose document is still loading; `characters` is the length
// of the Markdown being loaded. It ignores the pointer.
QWidget *buildLoadingHudOverlay(const QColor &ink, const QColor &paper, qsizetype characters, QWidget *parent = nullptr);

} // namespace zd
