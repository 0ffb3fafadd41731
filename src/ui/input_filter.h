#pragma once

#include <QObject>

// Window-wide input rules that no single screen owns: Back from the mouse's secondary and "back"
// buttons and from a remote's Back key, Escape for dismissible dialogs, arrows that leave text
// fields, and a Tab chain that stays inside an open dialog.
class InputFilter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
