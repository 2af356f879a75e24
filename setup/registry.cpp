#include "setup/registry.h"
