#pragma once
// The floating panel in which the user edits a sticker made from one of their own images:
// its photo effect, the instant-photo frame and, while the frame is on, the caption. Changes
// are shown at once (preview); the caption is stored when flushed (Enter, losing the focus,
// the panel going), a choice as soon as it is picked. Escape cancels: the host drops the
// preview and closes the panel, and caption text typed since the last flush is discarded.
#include "views/decoration/decoration_field_panel.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace zd {

class ChipShell;
class FxChip;

struct PolaroidEditValues {
    std::optional<QString> caption;
    std::optional<bool> frameOn;
    std::optional<QString> filter;
};

struct PolaroidEditPanelInputs {
    QString paperColorHex;
    std::optional<QString> caption;
    bool frameOn = false;
    std::optional<QString> filter;
    std::function<void(const PolaroidEditValues &)> onCommit;
    std::function<void(const PolaroidEditValues &)> onPreview;
    std::function<void()> onCancel;
};

class PolaroidEditPanel : public DecorationFieldPanel {
    Q_OBJECT
public:
    static constexpr int kWidth = 268;
    static constexpr int kMaxCaptionLength = 28;
    static const QStringList &filters();
    static QString fxLabel(const QString &filter);

    explicit PolaroidEditPanel(PolaroidEditPanelInputs inputs, QWidget *parent = nullptr);
    ~PolaroidEditPanel() override;

    void setInputs(PolaroidEditPanelInputs inputs);

    bool frameOn() const { return m_frameOn; }
    const QString &filter() const { return m_filter; }
    FxChip *fxChip(const QString &filter) const;
    ChipShell *frameChip(bool frame) const;

    void pickFrame(bool frameOn);
    void pickFilter(const QString &filter);

protected:
    void commitFieldText(const QString &text) override;
    void reportCancel() override;

private:
    void build();
    void commitChoice(PolaroidEditValues values);

    PolaroidEditPanelInputs m_inputs;
    bool m_frameOn = false;
    QString m_filter;
    QWidget *m_chips = nullptr;
};

} // namespace zd
