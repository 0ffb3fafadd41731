/*
 * Defines the vesko.news logging category; by default warnings and worse pass, info and debug
 * messages don't.
 */
#include "news/news_log.h"

namespace vesko {
Q_LOGGING_CATEGORY(lcNews, "vesko.news", QtWarningMsg)
}
