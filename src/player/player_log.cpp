/*
 * Defines the player page's log category, which starts at warning level.
 */
#include "player/player_log.h"

namespace vesko {
Q_LOGGING_CATEGORY(lcPlayerPage, "vesko.playerpage", QtWarningMsg)
}
