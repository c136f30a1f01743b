#pragma once
// The page-margin control shared by the export panel, the print preview and the page
// layout: one chip per margin preset, an optional "Custom" chip that opens a four-side
// editor in millimetres, and hints telling how the margins relate to a preset or to the
// editor's own margins. It holds the one matcher from margins to a preset.
#include "export/models/page_setup.h"

#include <QColor>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace zd {

// The preset's name in the current interface language (French shows the English one).
QString printMarginLocalizedLabel(PrintMargin margin);
// Four sides with one decimal each, "/" between them: "20.0/15.0/20.0/15.0".
QString marginValuesText(const PageMargins &margins);

// A labelled millimetre field: typing sends readable values (clamped to 0..50), leaving the
// field or pressing Return tidies the text, the wheel steps by 1 (5 with Shift).
class MmField : public QWidget {
    Q_OBJECT
public:
    MmField(const QString &label, double value, const QColor &onSurface, const QColor &accent,
            std::function<void(double)> onChanged, int width, QWidget *parent = nullptr);

    // A value from outside: shown unless the user is typing in the field.
    void setValue(double value);
    double value() const { return m_value; }
    void setFieldWidth(int width);
    QLineEdit *edit() const { return m_edit; }

    static constexpr double kMax = 50;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void typed(const QString &text);
    void commit();
    void send(double value);

    double m_value;
    std::function<void(double)> m_onChanged;
    QLineEdit *m_edit;
};

// Four millimetre fields around a lock button that links the sides.
class FourSideMarginEditor : public QWidget {
    Q_OBJECT
public:
    FourSideMarginEditor(const PageMargins &margins, const QColor &onSurface, const QColor &accent, QWidget *parent = nullptr);

    void setMargins(const PageMargins &margins);
    void setLinked(bool linked);
    // Without it the lock button is disabled.
    void setOnLinkedChanged(std::function<void(bool)> onLinkedChanged);
    void setOnChanged(std::function<void(PageMargins)> onChanged) { m_onChanged = std::move(onChanged); }

    MmField *field(const char *side) const;
    QToolButton *lockButton() const { return m_lock; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sideChanged(int side, double value);
    void refreshLock();

    PageMargins m_margins;
    bool m_linked = false;
    QColor m_onSurface, m_accent;
    std::function<void(bool)> m_onLinkedChanged;
    std::function<void(PageMargins)> m_onChanged;
    MmField *m_top, *m_right, *m_bottom, *m_left;
    QToolButton *m_lock;
};

class MarginPresetChips : public QWidget {
    Q_OBJECT
public:
    struct Config {
        PageMargins margins = PageMargins::fromPrintMargin(PrintMargin::standard);
        std::function<void(PageMargins)> onChanged;
        bool allowCustom = false;
        bool linked = false;
        std::function<void(bool)> onLinkedChanged;
        std::optional<PageMargins> editorMargins;
        std::optional<QColor> onSurface, accent;
        // The chips are named `<name>_<preset>`, "_custom", the hint's link "_reset".
        QString name = QStringLiteral("marginChips");
    };

    explicit MarginPresetChips(Config config, QWidget *parent = nullptr);

    void setMargins(const PageMargins &margins);
    void setEditorMargins(const std::optional<PageMargins> &margins);
    void setLinked(bool linked);
    const PageMargins &margins() const { return m_config.margins; }
    bool customMode() const { return m_customMode; }

    // Uniform margins (spread under 0.05 mm) match the preset of their mean; others none.
    static std::optional<PrintMargin> matchPreset(const PageMargins &margins);
    // The first preset within 0.05 mm of `mm`.
    static std::optional<PrintMargin> matchPresetMm(double mm);
    // Every side within 0.05 mm.
    static bool marginsApproxEqual(const PageMargins &a, const PageMargins &b);

    QPushButton *chip(PrintMargin preset) const;
    QPushButton *customChip() const { return m_custom; }
    FourSideMarginEditor *editor() const { return m_editor; }
    QLabel *offPresetLine() const { return m_offPreset; }
    QWidget *diffHint() const { return m_diff; }
    QLabel *diffText() const { return m_diffText; }
    QPushButton *resetLink() const { return m_reset; }

private:
    void refresh();
    void send(const PageMargins &margins);

    Config m_config;
    QColor m_onSurface, m_accent;
    bool m_customMode = false;
    QList<QPushButton *> m_chips;
    QPushButton *m_custom = nullptr;
    FourSideMarginEditor *m_editor = nullptr;
    QLabel *m_offPreset;
    QWidget *m_diff;
    QLabel *m_diffText;
    QPushButton *m_reset;
};

} // namespace zd
