#pragma once

#include <QObject>

#include "vesko/app_export.h"

namespace vesko {

class Shell;

// What a key press means for going back, decided before any control sees the key.
enum class BackKey {
    None,    // not a Back key here: the key goes on to the controls
    Back,    // Back: the top route handles it or closes
    Dismiss, // close the dismissible dialog on top
};

// The keyboard's Back keys: the remote's Back everywhere; Escape dismisses a dismissible dialog and
// is Back when none is open; Backspace is Back outside text fields (inside one it deletes); and
// Alt+Left is Back everywhere.
VESKO_APP_EXPORT BackKey backKeyFor(int qtKey, Qt::KeyboardModifiers modifiers, bool inTextField,
                                    bool dismissibleOnTop);

// Window-wide input rules that no single screen owns: Back from the keyboard, a remote and the
// mouse's secondary and "back" buttons; arrows and page keys that move a list's or grid's own
// current index and leave it only at its edges; arrows that leave text fields; and a Tab chain
// that stays inside an open dialog.
class VESKO_APP_EXPORT InputFilter : public QObject
{
    Q_OBJECT
public:
    explicit InputFilter(Shell *shell, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Shell *m_shell;
};

} // namespace vesko
