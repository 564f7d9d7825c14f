// The library's one logger, made by OrnInitLogger and reached by the rest of the
// library through GetLogger.
#ifndef ORN_GLOBAL_LOGGER_H
#define ORN_GLOBAL_LOGGER_H

#include "ILogger.h"

// The global logger, or null before the first OrnInitLogger (or after one that
// could not allocate it). Test for null before each use. The library's own lines
// use the six-argument Log with flag word 0, so the file holds bare lines. Valid
// until the next OrnInitLogger, which the host never runs alongside a logging call.
ILogger* GetLogger();

#endif  // ORN_GLOBAL_LOGGER_H
