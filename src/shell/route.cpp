#include "shell/route.h"

namespace vesko {

Route::Route(QQuickItem *parent) : QQuickItem(parent)
{
    // A route keeps the focus of its own controls apart from the routes under it.
    setFlag(ItemIsFocusScope, true);
}

void Route::setPage(bool page)
{
    if (m_page == page)
        return;
    m_page = page;
    emit pageChanged();
}

void Route::setDismissible(bool dismissible)
{
    if (m_dismissible == dismissible)
        return;
    m_dismissible = dismissible;
    emit dismissibleChanged();
}

void Route::setCanPop(bool canPop)
{
    if (m_canPop == canPop)
        return;
    m_canPop = canPop;
    emit canPopChanged();
}

bool Route::back()
{
    BackEvent event;
    emit backRequested(&event);
    return event.accepted();
}

} // namespace vesko
