#pragma once
// The theme colour picker: sixteen named preset colours and a field for a hexadecimal
// colour. It holds the current colour as text ("#RRGGBB" upper case, or whatever it was
// opened with, upper-cased); the field follows the user's typing and changes the current
// colour only while it holds a valid one.
#include <QCoro/QCoroTask>
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QVariantAnimation;

namespace zd {

struct ThemeColorPreset {
    const char *hex;
    QString (*name)();
};

// The presets, in the order they are shown.
const QList<ThemeColorPreset> &themeColorPresets();

// "#" removed everywhere; six digits RRGGBB opaque, eight AARRGGBB; anything else grey.
QColor themeColorFromHex(const QString &text);

class ThemeColorPicker : public QWidget {
public:
    static constexpr int kMaxWidth = 420;

    explicit ThemeColorPicker(const QString &initialHex, QWidget *parent = nullptr);
    const QString &currentHex() const { return m_current; }
    QColor previewColor() const { return m_preview; }
    // Called with the current hex on a confirmation, with none when closed without one.
    std::function<void(std::optional<QString>)> onDone;

    // What the field's text makes of the current hex: the normalised text when it is a
    // colour of six hexadecimal digits, else none.
    static std::optional<QString> validHex(const QString &typed);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setCurrent(const QString &hex);
    void confirm();

    QString m_current;
    QColor m_preview;
    QLineEdit *m_field;
    QWidget *m_previewDot;
    QVariantAnimation *m_fade;
    QList<QWidget *> m_swatches;
};

// Shows the picker over `context` and answers the chosen "#RRGGBB", or none.
QCoro::Task<std::optional<QString>> pickThemeColorHex(QWidget *context, QString currentHex);

} // namespace zd
