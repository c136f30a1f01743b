#pragma once
// The sticker picker: the sticker panel in a dialog that fills a narrow window (below 600 px)
// and floats as a frosted panel (at most 640 × 720 px) on a wider one. It completes with the
// chosen sticker, or with none when it is closed otherwise.
#include "core/decorations/decoration.h"
#include "core/stickers/sticker_pack.h"
#include "views/stickers/sticker_panel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace zd {

class DialogRoute;

struct StickerPickerInputs {
    QStringList favoritePackIds;
    std::function<void()> onOpenVaultCenter;
    QString paperColorHex;
    std::optional<QString> noteTitle;
    std::optional<QString> noteContent;
    std::optional<QString> noteKind;
    std::shared_ptr<StickerPanelSections> sections;
    StickerServices services;
};

// What the dialog shows: the panel, laid out for the size of the window it covers, built
// anew when the window crosses between narrow and wide.
class StickerPickerShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNarrowBelow = 600;
    static constexpr int kMaxWidth = 640;
    static constexpr int kMaxHeight = 720;
    static constexpr int kMargin = 24;

    StickerPickerShell(StickerPickerInputs inputs, StickerPick onPick, QWidget *parent = nullptr);
    bool narrow() const { return m_narrow; }
    StickerPanel *panel() const { return m_panel; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QSize windowSize() const;
    void follow();
    void build();

    StickerPickerInputs m_inputs;
    StickerPick m_onPick;
    QColor m_paper;
    QColor m_ink;
    bool m_narrow = false;
    bool m_built = false;
    QPointer<QWidget> m_watched;
    QPointer<StickerPanel> m_panel;
    QPointer<QWidget> m_body;
};

// Opens the picker over `context`'s window; `done` runs once with the chosen sticker (for icon
// stickers in the chosen style), or none when the picker is dismissed or cannot open.
DialogRoute *openStickerPicker(QWidget *context, StickerPickerInputs inputs,
                               std::function<void(std::optional<StickerSpec>)> done);
QCoro::Task<std::optional<StickerSpec>> showStickerPickerDialog(QWidget *context, StickerPickerInputs inputs);
// The picker without favourite packs, vault centre or note (so without AI suggestions); the
// chosen sticker as a decoration ready to be placed, none when nothing was chosen.
QCoro::Task<std::optional<Decoration>> pickDecorationFromStickerPanel(QWidget *context, QString paperColorHex,
                                                                      StickerServices services = {});

} // namespace zd
