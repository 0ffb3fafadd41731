/*
 * Turns a key press into a player action by walking a fixed table from top to bottom. actionFor()
 * takes the first row whose mode, key and repeat condition fit, so the order of rows is part of
 * the behaviour. A row with Swallow still counts as a match, which differs from finding no row.
 */
#include "player/player_keys.h"

#include "shell/common.h"

namespace vesko::player {

const QList<KeyRule> &keyRules()
{
    using enum Action;
    using enum Repeat;
    constexpr Mode L = Mode::Live;
    constexpr Mode V = Mode::Video;
    // Built on the first call and kept, so the returned reference stays valid.
    static const QList<KeyRule> rules = {
        // Page and channel keys zap on every repeat; the arrows move one channel per press.
        {L, Qt::Key_PageUp, Any, PreviousChannel},
        {L, Qt::Key_ChannelUp, Any, PreviousChannel},
        {L, Qt::Key_PageDown, Any, NextChannel},
        {L, Qt::Key_ChannelDown, Any, NextChannel},
        {L, Qt::Key_MediaTogglePlayPause, Any, TogglePause},
        {L, Qt::Key_Space, Any, TogglePause},
        {L, Qt::Key_Up, First, PreviousChannel},
        {L, Qt::Key_Up, Repeated, Swallow},
        {L, Qt::Key_Down, First, NextChannel},
        {L, Qt::Key_Down, Repeated, Swallow},
        {L, kOkKeys, Any, OpenPanel},
        {L, Qt::Key_Left, Any, OpenPanel},
        {L, Qt::Key_Right, Any, OpenPanel},
        {L, Qt::Key_Menu, Any, OpenPanel},

        {V, Qt::Key_PageUp, Any, Swallow},
        {V, Qt::Key_ChannelUp, Any, Swallow},
        {V, Qt::Key_PageDown, Any, Swallow},
        {V, Qt::Key_ChannelDown, Any, Swallow},
        {V, Qt::Key_MediaTogglePlayPause, Any, TogglePause},
        {V, Qt::Key_Space, Any, TogglePause},
        {V, kOkKeys, Any, TogglePause},
        {V, Qt::Key_Left, First, SeekBack10},
        {V, Qt::Key_Left, Repeated, SeekBack30},
        {V, Qt::Key_AudioRewind, First, SeekBack10},
        {V, Qt::Key_AudioRewind, Repeated, SeekBack30},
        {V, Qt::Key_Right, First, SeekForward10},
        {V, Qt::Key_Right, Repeated, SeekForward30},
        {V, Qt::Key_AudioForward, First, SeekForward10},
        {V, Qt::Key_AudioForward, Repeated, SeekForward30},
        {V, Qt::Key_Up, Any, ShowInfo},
        {V, Qt::Key_Down, Any, ShowInfo},
        {V, Qt::Key_MediaNext, Any, NextVideo},
    };
    return rules;
}

std::optional<Action> actionFor(Mode mode, int qtKey, bool autoRepeat)
{
    for (const KeyRule &rule : keyRules()) {
        if (rule.mode != mode)
            continue;
        // kOkKeys is a marker and not a key code, so such a row asks Common::isOk instead of
        // comparing numbers.
        if (rule.key == kOkKeys ? !Common::isOk(qtKey) : rule.key != qtKey)
            continue;
        // Holding Up in Live mode: the press matches the First row and gives PreviousChannel; the
        // repeats skip that row and reach Swallow. Without the Swallow row they would end as
        // nullopt, as if the key were not the player's.
        if ((rule.repeat == Repeat::First && autoRepeat) || (rule.repeat == Repeat::Repeated && !autoRepeat))
            continue;
        return rule.action;
    }
    return std::nullopt;
}

} // namespace vesko::player
