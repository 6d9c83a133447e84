// The option parser: reads the options and their values into the search configuration.
#pragma once

// Reads argv[first] onwards; ends the run through msg_fatal on an error.
void parse_options(char** argv, int first);
