/*
 * Gives storage to the global `run` that run.h declares extern.
 */
#include "run/run.h"

Run run;
