/*
 * Declares the settings logging category so that several source files can share it.
 */
#pragma once

#include <QLoggingCategory>

namespace vesko {
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
}
