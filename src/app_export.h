/*
 * Exports the marked symbols while the library itself is built and imports them elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(VESKO_APP_LIBRARY)
#define VESKO_APP_EXPORT Q_DECL_EXPORT
#else
#define VESKO_APP_EXPORT Q_DECL_IMPORT
#endif
