#include "setup/package.h"
