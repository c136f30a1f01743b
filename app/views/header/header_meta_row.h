#pragma once
// The note header's metadata row: the fold toggle, the kind icon with its menu, the tag chips
// (or the add-tag button) and, at its end, the actions area with the creation date, the quick
// lock, pin, hide and reminder actions, their status icons and the backlink badge. On a narrow
// window the actions collapse into one "More" button with a bottom sheet. Every press goes to
// the header's callbacks; the row itself stores nothing.
#include "models/note/note_meta.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace zd {

class NoteHeaderComponentState;

// A small pressable glyph or text on the header: an icon-font glyph or a text, an optional
// dot before it, a translucent pill behind it; a click cursor only when it does something.
class HeaderGlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        std::optional<char32_t> glyph;
        bool filled = false;
        int glyphSize = 14;
        QString text;
        double textSize = 11;
        int textWeight = 400;
        bool upperCase = false;
        double letterSpacing = 0;
        std::optional<QString> fontFamily;
        QColor ink;
        std::optional<QColor> dot;
        std::optional<QColor> pill;
        int padX = 4;
        int padY = 3;
        int maxWidth = 0; // 0: not limited
        double rotation = 0; // quarter turns of the glyph, clockwise
    };
    HeaderGlyphButton(Look look, QString tooltip, std::function<void()> onPress, QWidget *parent);
    const Look &look() const { return m_look; }
    // Whether pressing does something.
    bool pressable() const { return bool(m_onPress); }
    // The text as drawn (cut with an ellipsis when it does not fit).
    QString shownText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont textFont() const;
    Look m_look;
    std::function<void()> m_onPress;
};

// The actions area: built again on every change; the pointer over it sets the header's actions
// hovered flag.
class HeaderActionsArea : public QWidget {
    Q_OBJECT
public:
    HeaderActionsArea(NoteHeaderComponentState &state, QWidget *parent);
    // Makes the buttons again from the header's values, flags and callbacks.
    void rebuild(const QColor &base);
    // The buttons shown, left to right.
    std::vector<HeaderGlyphButton *> buttons() const;
    HeaderGlyphButton *button(const QString &objectName) const;
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    NoteHeaderComponentState &m_state;
    std::vector<QPointer<HeaderGlyphButton>> m_buttons;
};

class HeaderMetaRow : public QWidget {
    Q_OBJECT
public:
    enum class Form { normal, centered, compact };
    HeaderMetaRow(NoteHeaderComponentState &state, QWidget *parent);

    void setForm(Form form);
    Form form() const { return m_form; }
    // Makes the row's controls again from the header's values and flags.
    void rebuild();
    // Lays the row out at a width (pixels) and answers its height.
    int layoutAt(int width);
    int heightAt(int width) const;

    HeaderGlyphButton *foldToggle() const { return m_fold; }
    HeaderGlyphButton *kindIcon() const { return m_kind; }
    // The tag chips shown (in the compact form: the one group), the overflow chip or count, the
    // add-tag button (or, compact, the dash).
    std::vector<HeaderGlyphButton *> tagChips() const;
    HeaderGlyphButton *overflowChip() const { return m_overflow; }
    HeaderGlyphButton *addTagButton() const { return m_addTag; }
    // The actions area at the row's end; none in the centred form.
    HeaderActionsArea *actionsArea() const;
    // Whether the row's content (the part that fades) shows now.
    bool contentShown() const;

private:
    int place(int width, bool apply) const;
    void clearControls();

    NoteHeaderComponentState &m_state;
    Form m_form = Form::normal;
    QPointer<HeaderGlyphButton> m_fold;
    QPointer<HeaderGlyphButton> m_kind;
    std::vector<QPointer<HeaderGlyphButton>> m_tags;
    QPointer<HeaderGlyphButton> m_overflow;
    QPointer<HeaderGlyphButton> m_addTag;
    HeaderActionsArea *m_actions = nullptr;
};

// Display name and icon of a note kind.
QString headerKindDisplayName(NoteKind kind);
char32_t headerKindGlyph(NoteKind kind);

} // namespace zd
