#pragma once

#include <QList>

#include <optional>

#include "vesko/app_export.h"

// The player's remote-control keys as data: a key (with whether it is an auto-repeat) maps to a
// named action per mode. The first rule that matches wins, so a key listed before the OK keys
// (Space, which Common::isOk accepts too) keeps its own meaning.
namespace vesko::player {

enum class Mode { Live, Video };

enum class Repeat {
    Any,      // the first press and every auto-repeat
    First,    // the first press only
    Repeated, // auto-repeats only
};

enum class Action {
    Swallow, // taken without doing anything
    PreviousChannel,
    NextChannel,
    TogglePause,
    OpenPanel,
    SeekBack10,
    SeekBack30,
    SeekForward10,
    SeekForward30,
    ShowInfo,
    NextVideo,
};

// Stands for every key that Common::isOk accepts.
inline constexpr int kOkKeys = -1;

struct KeyRule {
    Mode mode;
    int key; // a Qt::Key, or kOkKeys
    Repeat repeat;
    Action action;
};

VESKO_APP_EXPORT const QList<KeyRule> &keyRules();

// The action of a key-down or key-repeat; nothing when the key is not the player's.
VESKO_APP_EXPORT std::optional<Action> actionFor(Mode mode, int qtKey, bool autoRepeat);

} // namespace vesko::player
