#pragma once
// The dialog in which the user describes a sticker, chooses 4, 7 or 10 variants and has them
// generated into the material library; it shows the wait with a cancel, and every failure as
// a localised text with a retry. It answers the generator's result, none when closed before
// any run.
#include "core/decorations/image_sticker_generator.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace zd {

class BusySpinner;

// The user text of a generator error code in the interface's language.
QString mapImageStickerErrorToText(const QString &code);

// One choice of count with its time hint under the number.
class CountChip : public QWidget {
    Q_OBJECT
public:
    CountChip(int count, bool selected, QColor ink, QColor secondary, QColor outline, std::function<void()> onTap,
              QWidget *parent = nullptr);
    int count() const { return m_count; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    static QString timeHint(int count);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_count;
    bool m_selected;
    QColor m_ink;
    QColor m_secondary;
    QColor m_outline;
    std::function<void()> m_onTap;
};

class AiStickerDialog : public QWidget {
    Q_OBJECT
public:
    enum class DialogStatus { prompting, loading, error };

    AiStickerDialog(QString paperColorHex, ImageStickerGenerator &generator, QWidget *parent = nullptr);
    ~AiStickerDialog() override;

    DialogStatus status() const { return m_status; }
    int chosenCount() const { return m_count; }
    const std::optional<ImageStickerResult> &lastResult() const { return m_last; }
    QColor ink() const { return m_ink; }

    // Called with the result the dialog closes with.
    std::function<void(std::optional<ImageStickerResult>)> onClose;

    QCoro::Task<void> run();
    void cancelInFlight();
    void close();

private:
    void setStatus(DialogStatus status);
    void refresh();

    QString m_paperColorHex;
    ImageStickerGenerator &m_generator;
    QColor m_ink;
    QColor m_secondary;
    QColor m_outline;
    int m_count = 4;
    DialogStatus m_status = DialogStatus::prompting;
    std::optional<ImageStickerResult> m_last;
    std::shared_ptr<ImageStickerCancelToken> m_token;
    int m_runSerial = 0;
    bool m_closed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QToolButton *m_closeButton;
    QWidget *m_loading;
    QWidget *m_form;
    QPlainTextEdit *m_field;
    QLabel *m_counter;
    QList<CountChip *> m_chips;
    QWidget *m_errorRow;
    QLabel *m_errorText;
    QPushButton *m_retry;
};

// Shows the dialog over `context`'s window (movable; neither a tap outside nor Escape
// closes it) and answers the result it closed with.
QCoro::Task<std::optional<ImageStickerResult>> showAiStickerDialog(QWidget *context, QString paperColorHex,
                                                                   ImageStickerGenerator &generator);

} // namespace zd
