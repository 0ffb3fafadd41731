/*
 * Defines the TV logging category, silent below warnings unless logging rules say otherwise.
 */
#include "tv/tv_log.h"

namespace vesko {
Q_LOGGING_CATEGORY(lcTv, "vesko.tv", QtWarningMsg)
}
