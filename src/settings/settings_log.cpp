/*
 * Defines the settings logging category; debug and info messages are off by default.
 */
#include "settings/settings_log.h"

namespace vesko {
Q_LOGGING_CATEGORY(lcSettings, "vesko.settings", QtWarningMsg)
}
