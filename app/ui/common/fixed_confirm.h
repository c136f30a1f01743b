#pragma once
// A small confirmation over the window: a title, a text, "Cancel" (or another no) and an
// emphasised yes, at most `maxWidth` wide, drawn on the surface colour. A tap outside or
// Escape counts as no.
#include <QCoro/QCoroTask>
#include <QColor>
#include <QString>

class QWidget;

namespace zd {

struct FixedConfirmTexts {
    QString title;
    QString text;
    QString no;
    QString yes;
    // Names of the dialog and its two buttons: `name`, `name` + "Yes", `name` + "No".
    QString objectName;
    int maxWidth = 400;
    // The yes button's text colour for an action that cannot be undone; the default when invalid.
    QColor yesColor;
};

// True only when the yes button closed it.
QCoro::Task<bool> askFixedConfirm(QWidget *context, FixedConfirmTexts texts);

} // namespace zd
