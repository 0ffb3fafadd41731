/*
 * Defines the films' logging category, with warnings as its default threshold.
 */
#include "movies/movies_log.h"

namespace vesko {
Q_LOGGING_CATEGORY(lcMovies, "vesko.movies", QtWarningMsg)
}
