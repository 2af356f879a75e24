#include "support/helpers.h"

// Written by the foundation work; this stub only keeps the build whole.
