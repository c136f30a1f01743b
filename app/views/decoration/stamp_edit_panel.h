#pragma once
// The floating panel in which the user edits the selected stamp: its text, then its shape,
// font, text position and seal style as chips. Every change is shown on the stamp at once
// (preview); the text is stored when it is flushed (Enter, the field losing the focus, the
// panel going) and a choice as soon as it is picked (commit). Escape cancels: the host drops
// the preview and closes the panel, and text typed since the last flush is discarded.
#include <QPointer>
#include "views/decoration/decoration_field_panel.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace zd {

class ChipShell;

// What a stamp edit hands on; only the given values change.
struct StampEditValues {
    std::optional<QString> text, shape, font, pos, ink;
};

struct StampEditPanelInputs {
    QString paperColorHex;
    std::optional<QString> text, shape, font, pos, ink;
    std::function<void(const StampEditValues &)> onCommit;
    std::function<void(const StampEditValues &)> onPreview;
    std::function<void()> onCancel;
};

class StampEditPanel : public DecorationFieldPanel {
    Q_OBJECT
public:
    static constexpr int kWidth = 268;
    static constexpr int kMaxTextLength = 24;
    static const QStringList &shapes();
    static const QStringList &fonts();
    static const QStringList &positions();
    static const QStringList &inks();
    static bool isCircleShape(const QString &shape) { return shape == QLatin1String("circle"); }
    static QString shapeLabel(const QString &shape);
    static QString fontLabel(const QString &font);
    static QString posLabel(const QString &pos);
    static QString inkLabel(const QString &ink);
    static QFont specimenStyle(const QString &font);

    explicit StampEditPanel(StampEditPanelInputs inputs, QWidget *parent = nullptr);
    ~StampEditPanel() override;

    // The paper colour and the callbacks are taken anew; the panel keeps its own choices.
    void setInputs(StampEditPanelInputs inputs);

    const QString &shape() const { return m_shape; }
    const QString &font() const { return m_font; }
    const QString &pos() const { return m_pos; }
    const QString &ink() const { return m_ink; }
    // The position shown: the chosen one on a circle, else "center".
    QString shownPos() const { return isCircleShape(m_shape) ? m_pos : QStringLiteral("center"); }
    // The chip of a value in its section ("shape", "font", "pos", "ink").
    ChipShell *chip(const QString &section, const QString &value) const;

    void pickShape(const QString &v);
    void pickFont(const QString &v);
    void pickPos(const QString &v);
    void pickInk(const QString &v);

protected:
    void commitFieldText(const QString &text) override;
    void reportCancel() override;

private:
    void build();
    void pick(QString StampEditPanel::*field, StampEditValues &values, std::optional<QString> StampEditValues::*slot,
              const QString &v);

    StampEditPanelInputs m_inputs;
    QString m_shape, m_font, m_pos, m_ink;
    QWidget *m_chips = nullptr;
};

} // namespace zd
